#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/sdl/init.h"

namespace sdl3 {
namespace {

// SDL3's implied sub-systems, which SDL2 does not all bring up by itself.
InitFlags withImplied(InitFlags flags) {
  if (flags & INIT_GAMEPAD) flags |= INIT_JOYSTICK;
  if (flags & (INIT_AUDIO | INIT_VIDEO | INIT_JOYSTICK | INIT_SENSOR | INIT_CAMERA)) flags |= INIT_EVENTS;
  return flags;
}

constexpr InitFlags kKnown =
    INIT_AUDIO | INIT_VIDEO | INIT_JOYSTICK | INIT_HAPTIC | INIT_GAMEPAD | INIT_EVENTS | INIT_SENSOR | INIT_CAMERA;

}  // namespace

void free(void* mem) { std::free(mem); }

bool InitSubSystem(InitFlags flags) {
  if (flags & ~kKnown) return SetError("Unknown sub-system flags %#x", unsigned(flags & ~kKnown));
  // SDL2 has no cameras.
  if (flags & INIT_CAMERA) return SetError("The camera sub-system is not available");
  const InitFlags wanted = withImplied(flags);
  const bool videoWasUp = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  // SDL3's gamepad buttons go by position (south, east, ...); SDL2's follow
  // the labels of Nintendo pads unless told otherwise.
  if (wanted & INIT_GAMEPAD) SDL_SetHintWithPriority("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0", SDL_HINT_OVERRIDE);
  // The values are SDL2's too (its game controller is SDL3's gamepad).
  if (SDL_InitSubSystem(wanted) != 0) return false;
  // SDL2 starts text input with its video on desktops; SDL3 waits until a
  // window asks for it.
  if ((wanted & INIT_VIDEO) && !videoWasUp) SDL_StopTextInput();
  return true;
}

bool Init(InitFlags flags) { return InitSubSystem(flags); }

void QuitSubSystem(InitFlags flags) { SDL_QuitSubSystem(withImplied(flags & kKnown & ~INIT_CAMERA)); }

InitFlags WasInit(InitFlags flags) { return SDL_WasInit(flags & kKnown) & kKnown; }

void Quit() { SDL_Quit(); }

const char* GetError() { return SDL_GetError(); }

bool SetError(const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  SDL_SetError("%s", text);
  return false;
}

bool ClearError() {
  SDL_ClearError();
  return true;
}

}  // namespace sdl3
