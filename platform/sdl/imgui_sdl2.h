#pragma once
// Dear ImGui's SDL2 platform back end on a window of this layer. Kept out
// of qv_sdl so that only what draws ImGui links ImGui.
#include "platform/sdl/events.h"
#include "platform/sdl/video.h"

namespace sdl3::imgui {

bool InitPlatform(Window* window);
void NewFrame();
void ShutdownPlatform();
// Hands one of the layer's events to the back end, as the SDL2 event it
// came from; true when the back end took it.
bool ProcessEvent(const Event& event);

}  // namespace sdl3::imgui
