/*
 * Turns the game's logical viewports and scissors into rectangles on a render target of another
 * size and passes them to the renderer. A logical setter stores its rectangle, maps it with the
 * current scale and stores the result, while a render setter takes target pixels and skips the
 * mapping. The scale comes from the configured video mode, the target size and the viewport
 * policy. It is computed afresh for each mapping, so rectangles stored earlier do not follow a
 * later change of mode or policy.
 */
#include "zezedo/lib/gx/state/viewport.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "zezedo/lib/gfx/sink/frame_sink.hpp"

namespace zezedo::vi {

RenderMode g_renderMode;

// Packs the width into the low 32 bits and the height into the high 32, the layout scale()
// unpacks.
uint64_t configured_fb_size() {
  if (!g_renderMode.configured) return 640 | uint64_t(480) << 32;
  return g_renderMode.mode.fbWidth | uint64_t(g_renderMode.mode.efbHeight) << 32;
}

uint64_t render_mode_size() { return configured_fb_size(); }

// A null mode returns to 640x480. The result compares sizes, not modes, so going from no mode to a
// 640x480 one returns false.
bool configure(const GXRenderModeObj* mode) {
  uint64_t before = configured_fb_size();
  if (mode) {
    g_renderMode.mode = *mode;
    g_renderMode.configured = true;
  } else {
    g_renderMode.configured = false;
  }
  return configured_fb_size() != before;
}

}  // namespace zezedo::vi

namespace zezedo::gx {

namespace {

// Hands a policy from the caller to the frame start; -1 means none is waiting. Only the last value
// stored before update() counts, and the exchange there takes it exactly once.
std::atomic<int32_t> sPendingViewportPolicy{-1};

GXState& S() { return g_gxState; }

struct Scale {
  float sx = 1, sy = 1;
  uint32_t targetWidth = 0, targetHeight = 0;
  bool identity = true;
};

Scale scale() {
  uint64_t l = logical_fb_size(), t = gfx::get_render_target_size();
  Scale s;
  uint32_t lw = uint32_t(l), lh = uint32_t(l >> 32);
  s.targetWidth = uint32_t(t);
  s.targetHeight = uint32_t(t >> 32);
  // The target size is already filled in here, but the factors stay 1 and `identity` stays true. A
  // zero size leaves by this path too, which keeps the divisions below from dividing by zero.
  if (S().viewportPolicy == 2 || !lw || !lh || !s.targetWidth || !s.targetHeight) return s;
  s.sx = float(s.targetWidth) / float(lw);
  s.sy = float(s.targetHeight) / float(lh);
  s.identity = false;
  return s;
}

}  // namespace

void set_viewport_policy(int32_t policy) { sPendingViewportPolicy.store(policy); }

int32_t update() {
  int32_t policy = sPendingViewportPolicy.exchange(-1);
  if (policy >= 0) S().viewportPolicy = uint32_t(policy);
  return policy;
}

uint64_t logical_fb_size() {
  // An offscreen pass is its own logical space, so both factors become 1. Scissors are still
  // clamped to the target, because `identity` is false.
  if (gfx::is_offscreen()) return gfx::get_render_target_size();
  return vi::configured_fb_size();
}

// Recognises three fixed rectangles by position and size. Only y has a tolerance, of half a pixel;
// x, width and height must match exactly.
bool is_radar_camera_rect(float x, float y, float width, float height) {
  if (x == 376 && std::fabs(y - 30) <= 0.5f)
    return (width == 120 && height == 104) || (width == 60 && height == 52);
  return x == 378 && std::fabs(y - 32) <= 0.5f && width == 56 && height == 48;
}

webgpu::Viewport map_logical_viewport(const webgpu::Viewport& v) {
  Scale s = scale();
  if (s.identity) return v;
  webgpu::Viewport m{s.sx * v.left, s.sy * v.top, s.sx * v.width, s.sy * v.height, v.znear, v.zfar};
  // The radar keeps its shape on a wider target, anchored where the HUD is.
  if (is_radar_camera_rect(v.left, v.top, v.width, v.height) && !gfx::is_offscreen() && s.sx > s.sy * 1.002f) {
    // The distance from the anchor scales by sy instead of sx. With sx 3, sy 2 and the anchor at
    // 256, a left edge of 376 maps to 768 + 2 * 120 = 1008, and a width of 120 becomes 240, not
    // 360.
    float a = S().hudAnchoring ? 512 : 256;
    m.left = a * s.sx + s.sy * (v.left - a);
    m.width = s.sy * v.width;
  }
  return m;
}

gfx::ClipRect map_logical_scissor(const gfx::ClipRect& r) {
  Scale s = scale();
  if (s.identity) return r;
  // Rectangles from the stream may reach past int32 at their far edge.
  float left = s.sx * float(r.x), right = s.sx * float(int64_t(r.x) + r.width);
  // The horizontal edges are taken from the viewport mapping so that the scissor and the radar's
  // viewport cover the same columns.
  if (is_radar_camera_rect(float(r.x), float(r.y), float(r.width), float(r.height))) {
    webgpu::Viewport m = map_logical_viewport({float(r.x), float(r.y), float(r.width), float(r.height), 0, 1});
    left = m.left;
    right = m.left + m.width;
  }
  auto tw = int64_t(s.targetWidth), th = int64_t(s.targetHeight);
  int64_t top = std::clamp<int64_t>(int64_t(std::floor(s.sy * float(r.y))), 0, th);
  int64_t l = std::clamp<int64_t>(int64_t(std::floor(left)), 0, tw);
  auto bottom = int64_t(std::ceil(s.sy * float(int64_t(r.y) + r.height)));
  auto rt = int64_t(std::ceil(right));
  // Near edges round down and far edges up, so partly covered pixels stay in. At scale 2, x -10
  // and width 100 give edges -20 and 180, hence x 0 and width 180; a rectangle wholly left of the
  // target gets width 0.
  return {int32_t(l), int32_t(top), int32_t(rt < l ? 0 : std::min(rt, tw) - l),
          int32_t(bottom < top ? 0 : std::min(bottom, th) - top)};
}

void set_logical_viewport(const webgpu::Viewport& v) {
  GXState& s = S();
  // `o` refers to the state itself, so the comparison has to come before the assignment.
  const webgpu::Viewport& o = s.logicalViewport;
  if (v.left != o.left || v.width != o.width || v.height != o.height || v.znear != o.znear || v.zfar != o.zfar)
    s.dirty |= DirtyUniforms;
  s.logicalViewport = v;
  set_render_viewport(map_logical_viewport(v));
}

void set_render_viewport(const webgpu::Viewport& v) {
  GXState& s = S();
  const webgpu::Viewport& o = s.renderViewport;
  if (v.left != o.left || v.width != o.width || v.height != o.height) s.dirty |= DirtyUniforms;
  s.renderViewport = v;
  gfx::set_viewport(v);
}

void set_logical_scissor(const gfx::ClipRect& r) {
  GXState& s = S();
  s.logicalScissor = r;
  // A new logical scissor also ends any override. set_render_scissor leaves both flags and the
  // logical rectangle alone.
  s.scissorChanged = true;
  s.scissorOverridden = false;
  s.renderScissor = map_logical_scissor(r);
  gfx::set_scissor(s.renderScissor);
}

void set_render_scissor(const gfx::ClipRect& r) {
  g_gxState.renderScissor = r;
  gfx::set_scissor(r);
}

}  // namespace zezedo::gx
