#pragma once
// The console's VI calls: the video mode sets the logical frame-buffer
// size; the window calls reach the host window.

#include <cstdint>

#include "zezedo/lib/gx/state/viewport.hpp"

extern "C" {

void VIInit();
void VIConfigure(const zezedo::vi::GXRenderModeObj* mode);
void VIConfigurePan(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void VIFlush();
uint32_t VIGetTvFormat();
void VISetWindowTitle(const char* title);
void VISetWindowFullscreen(bool fullscreen);
bool VIGetWindowFullscreen();
void VISetWindowSize(uint32_t width, uint32_t height);
void VISetWindowPosition(int32_t x, int32_t y);
void VICenterWindow();
void VISetFrameBufferScale(float scale);
}
