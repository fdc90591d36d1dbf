#pragma once
// The mouse cursor.
#include "platform/sdl/stdinc.h"

namespace sdl3 {

using MouseID = Uint32;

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

bool ShowCursor();
bool HideCursor();
bool CursorVisible();
Cursor* CreateSystemCursor(SystemCursor id);
bool SetCursor(Cursor* cursor);
void DestroyCursor(Cursor* cursor);

}  // namespace sdl3
