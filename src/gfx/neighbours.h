#pragma once
// The bridge's steps that belong to the pieces above it: the menu, the
// launcher, the touch controls, HUD anchoring and the widescreen re-sends.
// Where a piece is missing its stand-in says once what it does not do.
#include <string>

#include "runtime/base/types.h"

namespace rt {
// The logo and intro skip hides the picture.
bool cinematicSkip();
}  // namespace rt

namespace rt::gfx {
// The menu's letterbox follows the XFB's line count.
void applyLetterboxFill();
// The menu's side of start-up and of each frame.
void menuImGuiInit(const void* windowSize);
int uberShaderMode();
void applyDisplaySettings();
// The launcher: the disc chosen at start-up and why; enters launcher mode;
// one launcher frame inside an open frame, true when the game is to start;
// the disc 1 it settled on.
void launcherSetDisc(const std::string& discPath, const std::string& note);
void launcherOpen();
bool launcherFrame();
std::string launcherDisc();
bool launcherShowing();
void drawShaderProgress(u32 built, u32 total, u64 filesDone, u64 filesTotal, u64 bytesHeld);
void menuDraw();
// An achievement pop-up waits to be shown or is on screen.
bool popupShowing();
void touchDraw();
void menuEvent(const void* sdlEvent);
void touchEvent(const void* sdlEvent);
// The touch controls are being arranged over the picture.
bool touchEditing();
// Hands the touch controls' merge to player input.
void touchRegister();
void touchScriptTick();
void hudFrameEnd(bool worldShown);
}  // namespace rt::gfx
