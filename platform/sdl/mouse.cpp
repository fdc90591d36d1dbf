/*
 * Carries SDL3's mouse and cursor calls out through SDL2. A Cursor is an SDL_Cursor cast to
 * another name, so handles pass between the two without any wrapper to allocate or free.
 */
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include "platform/sdl/init.h"
#include "platform/sdl/mouse.h"

namespace sdl3 {

MouseButtonFlags GetRelativeMouseState(float* x, float* y) {
  int dx = 0, dy = 0;
  // Without the video subsystem SDL2 is not asked, and the answer is no buttons and no motion.
  const Uint32 buttons = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetRelativeMouseState(&dx, &dy) : 0;
  if (x) *x = float(dx);
  if (y) *y = float(dy);
  return buttons;
}

bool ShowCursor() { return SDL_ShowCursor(SDL_ENABLE) >= 0; }
bool HideCursor() { return SDL_ShowCursor(SDL_DISABLE) >= 0; }
bool CursorVisible() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

Cursor* CreateSystemCursor(SystemCursor id) {
  // SDL2 has no "progress"; its wait-with-arrow is the same idea.
  static const SDL_SystemCursor kSdl2[SYSTEM_CURSOR_COUNT] = {
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_WAIT,   SDL_SYSTEM_CURSOR_CROSSHAIR,
      SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZEWE,
      SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_NO,     SDL_SYSTEM_CURSOR_HAND};
  if (id < 0 || id >= SYSTEM_CURSOR_COUNT) {
    SetError("Parameter 'id' is invalid");
    return nullptr;
  }
  // The table is indexed by the enum, so both must keep the same order: SYSTEM_CURSOR_TEXT is 1
  // and picks SDL_SYSTEM_CURSOR_IBEAM.
  return reinterpret_cast<Cursor*>(SDL_CreateSystemCursor(kSdl2[id]));
}

bool SetCursor(Cursor* cursor) {
  SDL_SetCursor(reinterpret_cast<SDL_Cursor*>(cursor));
  return true;
}

void DestroyCursor(Cursor* cursor) {
  if (cursor) SDL_FreeCursor(reinterpret_cast<SDL_Cursor*>(cursor));
}

bool SetWindowRelativeMouseMode(Window* window, bool enabled) {
  if (!window) return SetError("Invalid window");
  return SDL_SetRelativeMouseMode(enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

// A null window gives false, whatever the program-wide mode is.
bool GetWindowRelativeMouseMode(Window* window) { return window && SDL_GetRelativeMouseMode() == SDL_TRUE; }

}  // namespace sdl3
