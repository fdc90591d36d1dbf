#include "platform/sdl/imgui_sdl2.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

namespace sdl3::imgui {

bool InitPlatform(Window* window) {
  return window && ImGui_ImplSDL2_InitForOpenGL(reinterpret_cast<SDL_Window*>(window), nullptr);
}

void NewFrame() { ImGui_ImplSDL2_NewFrame(); }

void ShutdownPlatform() { ImGui_ImplSDL2_Shutdown(); }

}  // namespace sdl3::imgui
