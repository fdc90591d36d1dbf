#pragma once
// The two coordinate spaces: the game's logical frame buffer (the video
// mode's size, 640x480 unless told otherwise) and the render target of any
// size. Viewports and scissors are kept in both.

#include <cstdint>

#include "zezedo/gx.hpp"
#include "zezedo/lib/gx/state/gx.hpp"

namespace zezedo::vi {

// The console's render mode record, 60 bytes in its own layout.
struct GXRenderModeObj {
  uint32_t viTVmode;
  uint16_t fbWidth;
  uint16_t efbHeight;
  uint16_t xfbHeight;
  uint16_t viXOrigin;
  uint16_t viYOrigin;
  uint16_t viWidth;
  uint16_t viHeight;
  uint32_t xFBmode;
  uint8_t field_rendering;
  uint8_t aa;
  uint8_t sample_pattern[12][2];
  uint8_t vfilter[7];
};
static_assert(sizeof(GXRenderModeObj) == 60);

struct RenderMode {
  GXRenderModeObj mode{};
  bool configured = false;
};
extern RenderMode g_renderMode;

uint64_t render_mode_size();
// True when the reported size changed (the window must hear of it).
bool configure(const GXRenderModeObj* mode);

}  // namespace zezedo::vi

namespace zezedo::gx {

void set_viewport_policy(int32_t policy);
// At a frame start: applies a pending policy and returns it, else -1.
int32_t update();

uint64_t logical_fb_size();
bool is_radar_camera_rect(float x, float y, float width, float height);
webgpu::Viewport map_logical_viewport(const webgpu::Viewport& v);
gfx::ClipRect map_logical_scissor(const gfx::ClipRect& r);

void set_logical_viewport(const webgpu::Viewport& v);
void set_render_viewport(const webgpu::Viewport& v);
void set_logical_scissor(const gfx::ClipRect& r);
void set_render_scissor(const gfx::ClipRect& r);

}  // namespace zezedo::gx
