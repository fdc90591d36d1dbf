/*
 * Connects Dear ImGui's SDL2 back end to this layer by rebuilding an SDL2 event from each layer
 * event it handles. InitPlatform has to succeed before NewFrame or ProcessEvent is used, and
 * ShutdownPlatform ends that use. Keys, mouse buttons, the wheel and focus changes go through the
 * back end, while text goes directly to ImGui's input queue.
 */
#include "platform/sdl/imgui_sdl2.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

namespace sdl3::imgui {

// A Window pointer is an SDL_Window pointer under another type, so the cast is enough. A null
// window gives false before the back end is touched.
bool InitPlatform(Window* window) {
  return window && ImGui_ImplSDL2_InitForOpenGL(reinterpret_cast<SDL_Window*>(window), nullptr);
}

void NewFrame() { ImGui_ImplSDL2_NewFrame(); }

void ShutdownPlatform() { ImGui_ImplSDL2_Shutdown(); }

bool ProcessEvent(const Event& event) {
  // Zeroed, so fields that a case below doesn't fill reach the back end as 0.
  SDL_Event e{};
  switch (event.type) {
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP:
      // ImGui 1.86 keeps 512 keys.
      if (event.key.scancode >= 512) return false;
      e.type = event.type == EVENT_KEY_DOWN ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.windowID = event.key.windowID;
      e.key.state = event.key.down ? SDL_PRESSED : SDL_RELEASED;
      e.key.repeat = event.key.repeat;
      e.key.keysym.scancode = SDL_Scancode(event.key.scancode);
      e.key.keysym.sym = SDL_Keycode(event.key.key);
      e.key.keysym.mod = event.key.mod;
      break;
    case EVENT_TEXT_INPUT:
      // Longer than SDL2's event holds: straight to ImGui.
      if (event.text.text) ImGui::GetIO().AddInputCharactersUTF8(event.text.text);
      return true;
    case EVENT_MOUSE_BUTTON_DOWN:
    case EVENT_MOUSE_BUTTON_UP:
      e.type = event.type == EVENT_MOUSE_BUTTON_DOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.windowID = event.button.windowID;
      e.button.which = event.button.which;
      e.button.button = event.button.button;
      e.button.state = event.button.down ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = event.button.clicks;
      // SDL2's button positions are whole numbers, so the fraction is cut off: 12.75 becomes 12.
      e.button.x = int(event.button.x);
      e.button.y = int(event.button.y);
      break;
    case EVENT_MOUSE_WHEEL:
      e.type = SDL_MOUSEWHEEL;
      e.wheel.windowID = event.wheel.windowID;
      e.wheel.which = event.wheel.which;
      // Only the direction goes into the whole-number field, since a cast would turn a small
      // scroll of 0.25 into 0. The exact amount travels in preciseX and preciseY.
      e.wheel.x = event.wheel.x > 0 ? 1 : event.wheel.x < 0 ? -1 : 0;
      e.wheel.y = event.wheel.y > 0 ? 1 : event.wheel.y < 0 ? -1 : 0;
      e.wheel.preciseX = event.wheel.x;
      e.wheel.preciseY = event.wheel.y;
      break;
    case EVENT_WINDOW_FOCUS_GAINED:
    case EVENT_WINDOW_FOCUS_LOST:
      e.type = SDL_WINDOWEVENT;
      e.window.windowID = event.window.windowID;
      e.window.event = event.type == EVENT_WINDOW_FOCUS_GAINED ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
      break;
    default:
      // Other events, mouse motion among them, are not passed on and count as not taken.
      return false;
  }
  return ImGui_ImplSDL2_ProcessEvent(&e);
}

}  // namespace sdl3::imgui
