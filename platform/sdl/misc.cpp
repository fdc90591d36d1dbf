/*
 * Passes a URL to SDL2 and hands on its error text.
 */
#include "platform/sdl/misc.h"

#include <SDL.h>

#include "platform/sdl/init.h"

namespace sdl3 {

bool OpenURL(const char* url) {
  if (SDL_OpenURL(url) == 0) return true;
  SetError("%s", SDL_GetError());
  return false;
}

}  // namespace sdl3
