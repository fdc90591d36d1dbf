#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include "platform/sdl/init.h"
#include "platform/sdl/input/keyboard.h"

namespace sdl3 {

Keymod GetModState() { return Keymod(SDL_GetModState()); }

// SDL2's array is one byte per key; it is copied into SDL3's bools on each
// call (main thread only, like SDL2's own).
const bool* GetKeyboardState(int* numkeys) {
  static bool keys[SCANCODE_COUNT];
  int n = 0;
  const Uint8* raw = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardState(&n) : nullptr;
  for (int i = 0; i < int(SCANCODE_COUNT); ++i) keys[i] = raw && i < n && raw[i] != 0;
  if (numkeys) *numkeys = int(SCANCODE_COUNT);
  return keys;
}

Window* GetKeyboardFocus() {
  return SDL_WasInit(SDL_INIT_VIDEO) ? reinterpret_cast<Window*>(SDL_GetKeyboardFocus()) : nullptr;
}

const char* GetScancodeName(Scancode scancode) {
  if (scancode >= SCANCODE_COUNT) {
    SetError("Parameter 'scancode' is invalid");
    return "";
  }
  const char* name = SDL_GetScancodeName(SDL_Scancode(scancode));
  return name ? name : "";
}

Scancode GetScancodeFromName(const char* name) {
  if (!name) {
    SetError("Parameter 'name' is invalid");
    return SCANCODE_UNKNOWN;
  }
  return Scancode(SDL_GetScancodeFromName(name));
}

// SDL2 maps a scancode by the keyboard's layout alone: the modifiers, and
// whether it is for a key event, change nothing.
Keycode GetKeyFromScancode(Scancode scancode, Keymod, bool) {
  if (scancode >= SCANCODE_COUNT) return 0;
  return Keycode(SDL_GetKeyFromScancode(SDL_Scancode(scancode)));
}

}  // namespace sdl3
