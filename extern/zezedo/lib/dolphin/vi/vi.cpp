/*
 * Maps the console's video calls onto the host: the render mode goes to the viewport state, window
 * calls go straight to the window layer, and the calls with no host counterpart do nothing or
 * return 0.
 */
#include "zezedo/lib/dolphin/vi/vi.hpp"

#include "zezedo/lib/shell/window.hpp"

extern "C" {

void VIInit() {}

void VIConfigure(const zezedo::vi::GXRenderModeObj* mode) {
  // Listeners hear of a change only when configure returns true.
  if (zezedo::vi::configure(mode)) zezedo::window::notify_frame_buffer_change();
}

void VIConfigurePan(uint16_t, uint16_t, uint16_t, uint16_t) {}
void VIFlush() {}
uint32_t VIGetTvFormat() { return 0; }
void VISetWindowTitle(const char* title) { zezedo::window::set_title(title); }
void VISetWindowFullscreen(bool fullscreen) { zezedo::window::set_fullscreen(fullscreen); }
bool VIGetWindowFullscreen() { return zezedo::window::get_fullscreen(); }
void VISetWindowSize(uint32_t width, uint32_t height) { zezedo::window::set_window_size(width, height); }
void VISetWindowPosition(int32_t x, int32_t y) { zezedo::window::set_window_position(x, y); }
void VICenterWindow() { zezedo::window::center_window(); }
void VISetFrameBufferScale(float scale) { zezedo::window::set_frame_buffer_scale(scale); }
}
