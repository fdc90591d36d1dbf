/* The demo's scenes, one frame at a time. */
#pragma once
#include "gx.h"

enum { kSceneMesh, kSceneOverlays, kSceneDepth, kSceneRenderToTexture, kScenes };

/* Sets up the graphics and loads the textures; returns how many loaded. */
int ScenesInit(void);
/* Draws one frame of a scene, copies it out and shows it from the next
   retrace; the stick moves the cube. */
void ScenesFrame(u32 frame, u32 scene, f32 stickX, f32 stickY);
