#pragma once
// What the input layer needs of the shell above it (the window, its size,
// ImGui's cursor), as calls the shell fills in when it starts. Until then,
// and in tests of the input layer alone, there is no window.
#include "platform/sdl/video.h"
#include "zezedo/zezedo.h"

namespace zezedo::input::detail {

struct Host {
  sdl3::Window* (*window)() = nullptr;           // the program's SDL window, or null
  ZezedoWindowSize (*window_size)() = nullptr;   // width and height in window units
  void (*set_cursor_managed)(bool) = nullptr;    // true: ImGui leaves the cursor alone
};

void set_host(const Host& host);
sdl3::Window* host_window();
ZezedoWindowSize host_window_size();
void host_set_cursor_managed(bool managed);

}  // namespace zezedo::input::detail
