#pragma once
// Dear ImGui's SDL2 platform back end on a window of this layer. Kept out
// of qv_sdl so that only what draws ImGui links ImGui.
#include "platform/sdl/video.h"

namespace sdl3::imgui {

bool InitPlatform(Window* window);
void NewFrame();
void ShutdownPlatform();

}  // namespace sdl3::imgui
