#pragma once
// The keyboard: modifier state and scancode names. SDL2's scancodes,
// keycodes and modifier bits are SDL3's.
#include "platform/sdl/events.h"
#include "platform/sdl/stdinc.h"

namespace sdl3 {

using Scancode = Uint32;
constexpr Scancode SCANCODE_UNKNOWN = 0;
constexpr Scancode SCANCODE_A = 4;
constexpr Scancode SCANCODE_Z = 29;
constexpr Scancode SCANCODE_RETURN = 40;
constexpr Scancode SCANCODE_ESCAPE = 41;
constexpr Scancode SCANCODE_SPACE = 44;
constexpr Scancode SCANCODE_F1 = 58;
constexpr Scancode SCANCODE_RIGHT = 79;
constexpr Scancode SCANCODE_LEFT = 80;
constexpr Scancode SCANCODE_DOWN = 81;
constexpr Scancode SCANCODE_UP = 82;
constexpr Scancode SCANCODE_LSHIFT = 225;
constexpr Scancode SCANCODE_COUNT = 512;

struct Window;

Keymod GetModState();
// SCANCODE_COUNT entries, true for a key held down as of the last event
// pump; the array lives as long as the program.
const bool* GetKeyboardState(int* numkeys);
// The window with keyboard focus, or null.
Window* GetKeyboardFocus();
// "" for a scancode without a name.
const char* GetScancodeName(Scancode scancode);
// SCANCODE_UNKNOWN for a name SDL does not know.
Scancode GetScancodeFromName(const char* name);
Keycode GetKeyFromScancode(Scancode scancode, Keymod modstate, bool key_event);

}  // namespace sdl3
