#pragma once
// What the layer remembers of each window: its property set, and the pixel
// size and scale last reported, from which SDL3's pixel-size and
// display-scale events are derived out of SDL2's size and display events.
#include "platform/sdl/video.h"

namespace sdl3::detail {

struct WindowFacts {
  PropertiesID props = 0;
  int pixelW = 0, pixelH = 0;
  float scale = 0.0f;
};

bool windowFacts(WindowID id, WindowFacts& out);
// Keeps the property set.
void updateWindowFacts(WindowID id, const WindowFacts& facts);
WindowFacts measure(Window* window);

}  // namespace sdl3::detail
