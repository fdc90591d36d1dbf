/*
 * Works out the EFB size and holds the state applied to the frame being recorded. The setters just
 * store settings under g_configMutex; compute_pending later joins them with the XFB target's size,
 * or the display size without a target, and runs calculate_size. prepare_frame resizes the render
 * targets to that result, captures them and, when asked, publishes the capture as the applied
 * state.
 */
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"

#include <cmath>
#include <mutex>
#include <optional>

#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace zezedo::gfx::efb {
namespace {

// Width and EFB height of the render mode the game configured last.
std::pair<uint32_t, uint32_t> configured_size() {
  // Packed with the width in the low half and the height in the high half: 640 by 480 arrives as
  // 480 * 2^32 + 640.
  const uint64_t size = vi::configured_fb_size();
  return {uint32_t(size), uint32_t(size >> 32)};
}

std::mutex g_configMutex;
ZezedoWindowSize g_displaySize{};
// Zero means no internal scale is set, and the size then follows the surface.
float g_scale = 0.0f;
bool g_aspectFit = false;
// Zero turns the display aspect off, a positive value is the ratio itself, and a negative one
// takes the surface's own ratio.
float g_displayAspect = 0.0f;
std::optional<State> g_applied;

bool usable(double v) { return v > 0.0 && std::isfinite(v); }

// Half away from zero, clamped to 1 … 2^32 − 1.
uint32_t size_of(double v) {
  const double r = std::round(v);
  // Written as a negated test so that NaN also ends here, as converting it to an integer is
  // undefined.
  if (!(r >= 1.0)) return 1;
  if (r >= 4294967295.0) return 4294967295u;
  return uint32_t(r);
}

uint32_t scaled_or_zero(uint32_t pixels, double sigma) { return pixels == 0 ? 0 : size_of(pixels / sigma); }

ZezedoWindowSize display_record(uint32_t width, uint32_t height, float scale) {
  const double sigma = usable(scale) ? scale : 1.0;
  return {scaled_or_zero(width, sigma), scaled_or_zero(height, sigma), 0, 0, width, height, float(sigma)};
}

struct Pending {
  ZezedoWindowSize size;
  present::TargetSnapshot snapshot;
};

// Must hold g_configMutex.
ZezedoWindowSize rule_locked(const ZezedoWindowSize& surface, uint32_t cw, uint32_t ch) {
  return calculate_size(surface, cw, ch, g_scale, g_aspectFit, g_displayAspect);
}

Pending compute_pending() {
  Pending p;
  // Taken before g_configMutex, so the target locks do not nest inside it.
  p.snapshot = present::snapshot(xfb_target(), true);
  const auto [cw, ch] = configured_size();
  std::lock_guard lock(g_configMutex);
  ZezedoWindowSize input = g_displaySize;
  if (p.snapshot.target) {
    input = p.snapshot.size;
  } else {
    if (input.nativeFbWidth == 0) input.nativeFbWidth = cw;
    if (input.nativeFbHeight == 0) input.nativeFbHeight = ch;
  }
  p.size = rule_locked(input, cw, ch);
  return p;
}

}  // namespace

// Sizes of zero in the surface fall back to the game's, and the game's are raised to at least 1,
// so no ratio divides by zero. The examples below take a 1920 by 1080 surface and a 640 by 480
// game.
ZezedoWindowSize calculate_size(const ZezedoWindowSize& R, uint32_t cw0, uint32_t ch0, float s, bool F, float A) {
  const double cw = std::max(cw0, 1u), ch = std::max(ch0, 1u);
  const double sigma = usable(R.scale) ? double(R.scale) : 1.0;
  ZezedoWindowSize out = R;
  out.scale = float(sigma);
  const double nw = R.nativeFbWidth ? R.nativeFbWidth : cw;
  const double nh = R.nativeFbHeight ? R.nativeFbHeight : ch;
  if (out.width == 0) out.width = size_of(nw / sigma);
  if (out.height == 0) out.height = size_of(nh / sigma);
  const double N = nw / nh, G = cw / ch;
  const bool scaled = usable(s);
  uint32_t w, h;
  if (A != 0.0f && std::isfinite(A)) {
    // Without a scale, A = 1.25 is narrower than the surface, so the height stays 1080 and the
    // width becomes 1350; with A = 2 the width stays 1920 and the height becomes 960.
    const double T = A > 0.0f ? double(A) : N;
    if (scaled) {
      h = size_of(ch * s);
      w = size_of(T * h);
    } else if (N > T) {
      h = size_of(nh);
      w = size_of(T * nh);
    } else {
      w = size_of(nw);
      h = size_of(nw / T);
    }
  } else if (scaled && F) {
    w = size_of(cw * s);
    h = size_of(ch * s);
  } else if (scaled) {
    // Keeps the surface's ratio with neither side below the game's scaled size: s = 2 gives 960
    // high and 1707 wide.
    if (N >= G) {
      h = size_of(ch * s);
      w = size_of(N * h);
    } else {
      w = size_of(cw * s);
      h = size_of(w / N);
    }
  } else if (!F) {
    w = size_of(nw);
    h = size_of(nh);
  } else if (N > G) {
    // The largest box of the game's ratio inside the surface: 1080 high, 1440 wide.
    h = size_of(nh);
    w = size_of(G * nh);
  } else {
    w = size_of(nw);
    h = size_of(nw / G);
  }
  out.fbWidth = w;
  out.fbHeight = h;
  return out;
}

void initialize(const ZezedoSurfaceDesc& desc) {
  std::lock_guard lock(g_configMutex);
  g_displaySize = display_record(desc.width, desc.height, desc.scale);
  g_applied.reset();
  g_scale = 0.0f;
  g_aspectFit = false;
}

void shutdown() {
  // Declared before the lock so that it is destroyed after it: the texture handles are let go
  // outside the mutex.
  std::optional<State> dropped;
  std::lock_guard lock(g_configMutex);
  dropped.swap(g_applied);
}

void set_display_size(uint32_t width, uint32_t height, float scale) {
  std::lock_guard lock(g_configMutex);
  g_displaySize = display_record(width, height, scale);
}

bool set_scale(float scale) {
  // Unusable values are folded to 0 before the comparison; a NaN would otherwise count as a change
  // on each call.
  const float v = usable(scale) ? scale : 0.0f;
  std::lock_guard lock(g_configMutex);
  if (v == g_scale) return false;
  g_scale = v;
  return true;
}

bool set_display_aspect(float aspect) {
  const float v = std::isfinite(aspect) ? aspect : 0.0f;
  std::lock_guard lock(g_configMutex);
  if (v == g_displayAspect) return false;
  g_displayAspect = v;
  return true;
}

bool set_aspect_fit(bool fit) {
  std::lock_guard lock(g_configMutex);
  if (fit == g_aspectFit) return false;
  g_aspectFit = fit;
  return true;
}

ZezedoWindowSize resolve_size(const ZezedoWindowSize& surface) {
  const auto [cw, ch] = configured_size();
  std::lock_guard lock(g_configMutex);
  return rule_locked(surface, cw, ch);
}

ZezedoWindowSize pending_size() { return compute_pending().size; }

ZezedoWindowSize applied_size() {
  {
    std::lock_guard lock(g_configMutex);
    if (g_applied) return g_applied->size;
  }
  return pending_size();
}

State capture_state() {
  State state;
  {
    std::unique_lock lock(g_configMutex);
    if (g_applied) {
      state.size = g_applied->size;
    } else {
      // pending_size locks the same non-recursive mutex, so it has to be free first.
      lock.unlock();
      state.size = pending_size();
    }
  }
  // Only the frame thread replaces the four records, and this is it.
  state.frameBuffer = webgpu::g_frameBuffer;
  state.frameBufferResolved = webgpu::g_frameBufferResolved;
  state.depthBuffer = webgpu::g_depthBuffer;
  state.normalBuffer = webgpu::g_normalBuffer;
  state.layout = scene_render_target_layout();
  return state;
}

State prepare_frame(bool apply) {
  const Pending p = compute_pending();
  // GPU objects are made outside the lock.
  webgpu::resize_efb(p.size.fbWidth, p.size.fbHeight);
  set_default_target_size(p.size.fbWidth, p.size.fbHeight);
  // Captured after the resize to pick up the textures that resize_efb leaves in place. Its size
  // may still be that of the applied frame, so the pending size replaces it.
  State state = capture_state();
  state.size = p.size;
  state.xfbTarget = p.snapshot;
  if (apply) {
    std::lock_guard lock(g_configMutex);
    if (g_applied)
      *g_applied = state;
    else
      g_applied.emplace(state);
  }
  return state;
}

State applied_state() {
  std::lock_guard lock(g_configMutex);
  return g_applied ? *g_applied : State{};
}

}  // namespace zezedo::gfx::efb

bool operator==(const ZezedoWindowSize& a, const ZezedoWindowSize& b) {
  return a.width == b.width && a.height == b.height && a.fbWidth == b.fbWidth && a.fbHeight == b.fbHeight &&
         a.nativeFbWidth == b.nativeFbWidth && a.nativeFbHeight == b.nativeFbHeight && a.scale == b.scale;
}
