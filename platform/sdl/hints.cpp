/*
 * Sets, resets and reads SDL2 hints for callers that use SDL3's names. Each call first looks the
 * name up in kRenames: a listed hint goes to SDL2's name or names, with its value flipped when the
 * meaning is opposite, and an unlisted one passes through unchanged. No state is kept here; SDL2
 * holds the values.
 */
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <strings.h>

#include <cstring>

#include "platform/sdl/hints.h"
#include "platform/sdl/init.h"

namespace sdl3 {
namespace {

// SDL3 hints that SDL2 knows under another name; `inverted` when SDL2's
// hint says the opposite. The window and input code add theirs here.
struct Rename {
  const char* sdl3;
  const char* sdl2;
  const char* sdl2Also;
  bool inverted;
};
constexpr Rename kRenames[] = {
    {"SDL_AUDIO_DRIVER", "SDL_AUDIODRIVER", nullptr, false},
    {"SDL_VIDEO_DRIVER", "SDL_VIDEODRIVER", nullptr, false},
    {"SDL_ORIENTATIONS", "SDL_IOS_ORIENTATIONS", nullptr, false},
    {"SDL_APP_ID", "SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS", false},
    {"SDL_WINDOW_ACTIVATE_WHEN_SHOWN", "SDL_WINDOW_NO_ACTIVATION_WHEN_SHOWN", nullptr, true},
};

const Rename* renamed(const char* name) {
  for (const Rename& r : kRenames)
    if (std::strcmp(r.sdl3, name) == 0) return &r;
  return nullptr;
}

// SDL's reading of a boolean hint: "0" and "false" are false.
bool truth(const char* value, bool fallback) {
  if (!value || !*value) return fallback;
  return !(std::strcmp(value, "0") == 0 || strcasecmp(value, "false") == 0);
}

// Null stays null, so an unset hint still reads as unset. Other values collapse to "0" or "1":
// SDL_WINDOW_ACTIVATE_WHEN_SHOWN set to "false" is stored as "1" under SDL2's name and read back
// as "0". The results are literals, so nothing needs freeing.
const char* invert(const char* value) { return value ? (truth(value, true) ? "0" : "1") : nullptr; }

SDL_HintPriority priority2(HintPriority p) {
  return p == HINT_OVERRIDE ? SDL_HINT_OVERRIDE : p == HINT_NORMAL ? SDL_HINT_NORMAL : SDL_HINT_DEFAULT;
}

}  // namespace

bool SetHintWithPriority(const char* name, const char* value, HintPriority priority) {
  if (!name || !*name) return SetError("Parameter 'name' is invalid");
  const Rename* r = renamed(name);
  if (!r) {
    // SDL2 refuses only when a stronger priority holds the hint.
    if (SDL_SetHintWithPriority(name, value, priority2(priority))) return true;
    return SetError("The hint %s is held at a higher priority", name);
  }
  const char* v = r->inverted ? invert(value) : value;
  bool ok = SDL_SetHintWithPriority(r->sdl2, v, priority2(priority));
  // The call stands before "&& ok" so that the second name is set even when the first was refused.
  if (r->sdl2Also) ok = SDL_SetHintWithPriority(r->sdl2Also, v, priority2(priority)) && ok;
  return ok ? true : SetError("The hint %s is held at a higher priority", name);
}

bool SetHint(const char* name, const char* value) { return SetHintWithPriority(name, value, HINT_NORMAL); }

bool ResetHint(const char* name) {
  if (!name || !*name) return SetError("Parameter 'name' is invalid");
  const Rename* r = renamed(name);
  if (!r) return SDL_ResetHint(name);
  bool ok = SDL_ResetHint(r->sdl2);
  if (r->sdl2Also) ok = SDL_ResetHint(r->sdl2Also) && ok;
  return ok;
}

const char* GetHint(const char* name) {
  if (!name) return nullptr;
  const Rename* r = renamed(name);
  if (!r) return SDL_GetHint(name);
  // Only the first SDL2 name is read; sdl2Also matters just for setting and resetting.
  const char* v = SDL_GetHint(r->sdl2);
  return r->inverted ? invert(v) : v;
}

// A null name or an unset or empty hint gives defaultValue; text other than "0" or "false" counts
// as true.
bool GetHintBoolean(const char* name, bool defaultValue) { return truth(GetHint(name), defaultValue); }

}  // namespace sdl3
