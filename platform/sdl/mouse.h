#pragma once
// The mouse: the cursor, relative mode and buttons.
#include "platform/sdl/stdinc.h"

namespace sdl3 {

struct Window;
using MouseID = Uint32;
// The mouse events SDL makes of touches carry this id.
constexpr MouseID TOUCH_MOUSEID = 0xFFFFFFFFu;

constexpr Uint8 BUTTON_LEFT = 1;
constexpr Uint8 BUTTON_MIDDLE = 2;
constexpr Uint8 BUTTON_RIGHT = 3;
constexpr Uint8 BUTTON_X1 = 4;
constexpr Uint8 BUTTON_X2 = 5;
constexpr Uint32 BUTTON_MASK(Uint8 button) { return 1u << (button - 1); }

struct Cursor;

enum SystemCursor {
  SYSTEM_CURSOR_DEFAULT,
  SYSTEM_CURSOR_TEXT,
  SYSTEM_CURSOR_WAIT,
  SYSTEM_CURSOR_CROSSHAIR,
  SYSTEM_CURSOR_PROGRESS,
  SYSTEM_CURSOR_NWSE_RESIZE,
  SYSTEM_CURSOR_NESW_RESIZE,
  SYSTEM_CURSOR_EW_RESIZE,
  SYSTEM_CURSOR_NS_RESIZE,
  SYSTEM_CURSOR_MOVE,
  SYSTEM_CURSOR_NOT_ALLOWED,
  SYSTEM_CURSOR_POINTER,
  SYSTEM_CURSOR_COUNT
};

using MouseButtonFlags = Uint32;
// The buttons held and the motion since the last call, in pixels.
MouseButtonFlags GetRelativeMouseState(float* x, float* y);

bool ShowCursor();
bool HideCursor();
bool CursorVisible();
Cursor* CreateSystemCursor(SystemCursor id);
bool SetCursor(Cursor* cursor);
void DestroyCursor(Cursor* cursor);

// SDL2's relative mode is one for the whole program, not per window: the
// window only has to exist. Fails where the video driver has none (SDL2's
// offscreen driver, for one).
bool SetWindowRelativeMouseMode(Window* window, bool enabled);
bool GetWindowRelativeMouseMode(Window* window);

}  // namespace sdl3
