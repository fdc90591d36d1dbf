/*
 * Turns the copy and clear state in GXState into requests for the gfx layer. Source rectangles go
 * from logical to render-target coordinates, and copy sizes are scaled to match unless
 * viewportPolicy is 2. copy_tex first tries to write into a taller texture copied earlier in the
 * same frame, and only when none fits does it take a copy texture for its own address. The clear
 * that may go with a copy is gated by the colour, alpha and depth update flags.
 */
#include "zezedo/lib/gx/draw/copies.hpp"

#include <cmath>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gx/state/pending.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"

namespace zezedo::gx {

namespace {

constexpr Module Log{"zezedo::gx"};

GXState& S() { return g_gxState; }


// Reverses the 24-bit depth: 0 becomes 1.0 and 16777215 becomes 0.0, so smaller console depths are
// larger on the host.
float host_depth(uint32_t depth) { return 1.0f - float(depth) / 16777215.0f; }

std::array<float, 4> clear_colour() {
  const Vec4& c = S().clearColor;
  return {c.x, c.y, c.z, c.w};
}

int64_t round_half_away(double v) { return int64_t(std::round(v)); }

// Fills the rows of an earlier, taller copy of this frame when this copy is
// a band of it; true when it did.
bool copy_into_earlier(uint64_t dest, const gfx::ClipRect& source, bool clear) {
  GXState& s = S();
  CopyBlock block;
  if (!copy_block(s.texCopyFmt, block) || s.copyTextures.empty()) return false;
  // Bytes of one row of blocks, with the width rounded up to whole blocks: a {4, 4, 32} block and
  // a width of 10 give 3 blocks, 96 bytes.
  uint64_t stride = uint64_t(block.bytes) * ((s.texCopyWidth + block.width - 1) / block.width);
  if (stride == 0) return false;
  uint64_t frame = texture::frame_count();
  GXState::CopyTextureRef* best = nullptr;
  uint64_t bestRow = 0;
  for (auto& [key, e] : s.copyTextures) {
    if (!e.texture || e.lastCopyFrame != frame || e.key.format != s.texCopyFmt || e.copyWidth != s.texCopyWidth ||
        e.copyHeight <= s.texCopyHeight || key > dest)
      continue;
    // The key > dest test above keeps this unsigned difference from wrapping. It must be a whole
    // number of block rows: with a stride of 96 and blocks 4 high, 192 bytes in is row 8.
    uint64_t d = dest - key;
    if (d % stride != 0) continue;
    uint64_t m = d / stride * block.height;
    if (m + s.texCopyHeight > e.copyHeight) continue;
    if (!best || e.copyHeight > best->copyHeight) {
      best = &e;
      bestRow = m;
    }
  }
  if (!best) return false;
  double r = double(best->texture->height) / double(best->copyHeight);
  // Both edges are rounded, not the height, so neighbouring bands meet exactly: at r = 1.5, rows
  // 0-3 and 3-6 land on 0-5 and 5-9.
  int64_t y0 = round_half_away(r * double(bestRow)), y1 = round_half_away(r * double(bestRow + s.texCopyHeight));
  if (y1 <= y0) return false;
  ++best->copyVersion;
  gfx::ResolveArgs a;
  a.destination = best->texture;
  a.source = source;
  a.clearColor = s.colorUpdate && clear;
  a.clearAlpha = clear && s.alphaUpdate && s.pixelFmt == 1;
  a.clearDepth = s.depthUpdate && clear;
  a.format = s.texCopyFmt;
  a.pixelFormat = s.pixelFmt;
  a.color = clear_colour();
  a.depth = host_depth(s.clearDepth);
  a.region = {0, int32_t(y0), int32_t(best->texture->width), int32_t(y1 - y0)};
  gfx::resolve_pass_into(a);
  texture::invalidate_bindings();
  return true;
}

}  // namespace

bool copy_block(uint32_t format, CopyBlock& out) {
  switch (format) {
    case 0x0: case 0x8: case 0xE: case 0x20: case 0x30:
      out = {8, 8, 32};
      return true;
    case 0x1: case 0x2: case 0x9: case 0x11: case 0x22: case 0x27: case 0x28: case 0x29: case 0x2A: case 0x39:
    case 0x3A:
      out = {8, 4, 32};
      return true;
    case 0x3: case 0x4: case 0x5: case 0xA: case 0x13: case 0x23: case 0x2B: case 0x2C: case 0x3C:
      out = {4, 4, 32};
      return true;
    case 0x6: case 0x16:
      out = {4, 4, 64};
      return true;
    default:
      return false;
  }
}

void copy_tex(void* dst, bool clear) {
  GXState& s = S();
  bool known = false;
  for (const gfx::ClipRect& r : s.recentCopySrcs) known |= r == s.texCopySrc;
  // A ring of eight source rectangles: a repeat adds nothing, and when it is full a new one
  // replaces the oldest.
  if (!known) s.recentCopySrcs[s.recentCopySrcNext++ % 8] = s.texCopySrc;

  gfx::ClipRect source = map_logical_scissor(s.texCopySrc);
  auto dest = uint64_t(reinterpret_cast<uintptr_t>(dst));
  if (copy_into_earlier(dest, source, clear)) return;

  uint32_t w = s.texCopyWidth, h = s.texCopyHeight;
  // Both sizes are packed with the width in the low 32 bits and the height in the high ones.
  uint64_t l = logical_fb_size(), t = gfx::get_render_target_size();
  uint32_t lw = uint32_t(l), lh = uint32_t(l >> 32), tw = uint32_t(t), th = uint32_t(t >> 32);
  if (s.viewportPolicy != 2 && lw && lh && tw && th) {
    // A 320-wide copy from a 640-wide logical frame becomes 640 wide on a 1280-wide target. The
    // floor of 1 keeps a tiny copy from rounding away to nothing.
    w = uint32_t(std::max<int64_t>(round_half_away(double(tw) / lw * w), 1));
    h = uint32_t(std::max<int64_t>(round_half_away(double(th) / lh * h), 1));
  }
  GXState::CopyTextureRef& e = resolve_copy_texture({dest, w, h, s.texCopyFmt});
  // The unscaled size is kept because copy_into_earlier compares later copies in console rows, not
  // in texture pixels.
  e.copyWidth = s.texCopyWidth;
  e.copyHeight = s.texCopyHeight;
  e.copyPixelFormat = s.pixelFmt;

  gfx::ResolveArgs a;
  a.destination = e.texture;
  a.source = source;
  a.clearColor = s.colorUpdate && clear;
  a.clearAlpha = clear && s.alphaUpdate && s.pixelFmt == 1;
  a.clearDepth = s.depthUpdate && clear;
  a.format = s.texCopyFmt;
  a.pixelFormat = s.pixelFmt;
  a.color = clear_colour();
  a.depth = host_depth(s.clearDepth);
  gfx::resolve_pass_into(a);
}

void copy_disp(bool clear) {
  if (!g_config.xfbEmulation) return;
  GXState& s = S();
  gfx::DisplayCopyArgs a;
  a.source = map_logical_scissor(s.dispCopySrc);
  if (s.dispCopyLines != 0 && s.dispCopySrc.height >= 1) {
    double scale = 1;
    uint32_t lh = uint32_t(logical_fb_size() >> 32), th = uint32_t(gfx::get_render_target_size() >> 32);
    if (s.viewportPolicy != 2 && lh && th) scale = double(th) / lh;
    a.firstLine = int32_t(std::trunc(s.dispCopyFirstLine * scale + 0.5));
    a.lines = uint32_t(std::trunc(s.dispCopyLines * scale + 0.5));
  }
  a.clearColor = clear && s.colorUpdate;
  a.clearAlpha = clear && s.alphaUpdate && s.pixelFmt == 1;
  a.clearDepth = clear && s.depthUpdate;
  a.color = clear_colour();
  a.depth = host_depth(s.clearDepth);
  gfx::copy_disp(a);
}

// Here the caller's flags alone choose what is cleared, apart from the pixel format test on alpha;
// the update flags that gate a copy's clear are not consulted.
void clear_efb(const gfx::ClipRect& rect, bool whole, bool color, bool alpha, bool depth, GXColor c,
               uint32_t depthValue) {
  gfx::ClearArgs a;
  if (whole) {
    uint64_t t = gfx::get_render_target_size();
    a.rect = {0, 0, int32_t(uint32_t(t)), int32_t(uint32_t(t >> 32))};
  } else {
    a.rect = map_logical_scissor(rect);
  }
  a.color = color;
  a.alpha = alpha && S().pixelFmt == 1;
  a.depth = depth;
  a.value = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
  a.depthValue = host_depth(depthValue);
  gfx::clear_rect(a);
}

}  // namespace zezedo::gx
