#pragma once
// The frame's life and the work at every retrace: rules kept apart from the
// window so they can be checked on their own.
#include <string>
#include <vector>

#include "platform/sdl/events.h"
#include "runtime/base/types.h"

namespace rt::gfx {

// Pumps zezedo's event list once: a closed window quits, F11 and
// Alt+Return toggle fullscreen.
void pollEvents();

// One J5_RESIZE item: the window's size once `due` ticks have passed.
struct Resize {
  u64 due;
  i32 width, height;
};
// "2:800x600,5:1024x768": items smaller than 160 x 120 or not three values are dropped.
std::vector<Resize> parseResizes(const char* text);

// F11, or Return with an Alt key, pressed (not a repeat).
bool togglesFullscreen(const sdl3::Event& event);

// J5_FRAME_LOG as seconds between frame-log lines; 0 = no log. Unset: 0;
// 2 or more: the value; anything else: 10.
u32 frameLogSeconds(const char* text);

}  // namespace rt::gfx
