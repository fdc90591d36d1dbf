#pragma once
// The 2D renderer, as far as a window without a GPU device needs one.
#include "platform/sdl/properties.h"
#include "platform/sdl/video.h"

namespace sdl3 {

struct Renderer;

enum RendererLogicalPresentation {
  LOGICAL_PRESENTATION_DISABLED,
  LOGICAL_PRESENTATION_STRETCH,
  LOGICAL_PRESENTATION_LETTERBOX,
  LOGICAL_PRESENTATION_OVERSCAN,
  LOGICAL_PRESENTATION_INTEGER_SCALE,
};

constexpr const char* PROP_RENDERER_CREATE_WINDOW_POINTER = "SDL.renderer.create.window";
// 0 off, 1 every refresh, -1 adaptive (SDL2 has no adaptive: every refresh).
constexpr const char* PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER = "SDL.renderer.create.present_vsync";

Renderer* CreateRendererWithProperties(PropertiesID props);
void DestroyRenderer(Renderer* renderer);
// SDL2 scales one way only: any mode but DISABLED letterboxes.
bool SetRenderLogicalPresentation(Renderer* renderer, int w, int h, RendererLogicalPresentation mode);
bool SetRenderScale(Renderer* renderer, float scaleX, float scaleY);
bool RenderClear(Renderer* renderer);
bool RenderPresent(Renderer* renderer);

}  // namespace sdl3
