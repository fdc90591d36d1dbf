/*
 * Forwards a few 2D renderer calls to SDL2; a Renderer* is SDL2's SDL_Renderer* under another
 * type. Creation reads its window and vsync choice from a property set, and the calls on a
 * renderer refuse null before turning SDL2's zero-for-success into true.
 */
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include "platform/sdl/init.h"
#include "platform/sdl/render.h"

namespace sdl3 {
namespace {
SDL_Renderer* sdl2(Renderer* r) { return reinterpret_cast<SDL_Renderer*>(r); }
bool check(Renderer* r) { return r ? true : SetError("Parameter 'renderer' is invalid"); }
}  // namespace

Renderer* CreateRendererWithProperties(PropertiesID props) {
  auto* window = static_cast<SDL_Window*>(GetPointerProperty(props, PROP_RENDERER_CREATE_WINDOW_POINTER, nullptr));
  if (!window) {
    SetError("Parameter 'window' is invalid");
    return nullptr;
  }
  // Any value but 0 asks for vsync, so -1 turns it on just as 1 does.
  const Sint64 vsync = GetNumberProperty(props, PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER, 0);
  return reinterpret_cast<Renderer*>(SDL_CreateRenderer(window, -1, vsync != 0 ? SDL_RENDERER_PRESENTVSYNC : 0));
}

void DestroyRenderer(Renderer* renderer) {
  if (renderer) SDL_DestroyRenderer(sdl2(renderer));
}

bool SetRenderLogicalPresentation(Renderer* renderer, int w, int h, RendererLogicalPresentation mode) {
  if (!check(renderer)) return false;
  // SDL2 drops its logical size when given 0 by 0, so the caller's w and h must not get through.
  if (mode == LOGICAL_PRESENTATION_DISABLED) w = h = 0;
  return SDL_RenderSetLogicalSize(sdl2(renderer), w, h) == 0;
}

bool SetRenderScale(Renderer* renderer, float scaleX, float scaleY) {
  return check(renderer) && SDL_RenderSetScale(sdl2(renderer), scaleX, scaleY) == 0;
}

bool RenderClear(Renderer* renderer) { return check(renderer) && SDL_RenderClear(sdl2(renderer)) == 0; }

bool RenderPresent(Renderer* renderer) { return check(renderer) && (SDL_RenderPresent(sdl2(renderer)), true); }

}  // namespace sdl3
