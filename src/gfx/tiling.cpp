// Widescreen menu tiling: full-screen menu backgrounds drawn from runs of
// tile textures are drawn again beside the 4:3 picture, and the wide wing
// picture is mirrored to the other side.
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gfx/bridge_internal.h"
#include "gfx/seam.h"
#include "gfx/startup.h"
#include "runtime/cpu/memory.h"
#include "runtime/settings/settings.h"
#include "zezedo/GXZezedo.hpp"

namespace rt::gfx {
namespace {

namespace fifo = zezedo::gx::fifo;

// tileTex outlives the frame and remembers proven tiles; run is the row of tile draws still being
// tested, runLast the address of the latest, and runOk says that the row has passed.
struct Tiling {
  bool on = false;
  std::unordered_map<u64, u64> tileTex;  // tile key -> frame counter at its last use
  std::vector<u64> run;
  u32 runLast = 0;
  bool runOk = false;
  bool seamPending = false;
  bool wingSeen = false;
  f32 wingCenter = 0, wingOffset = 0;
  bool wingOffsetKnown = false;
};
Tiling s_tiling;

u32 be16(const u8* p) { return u32(p[0]) << 8 | p[1]; }
u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

constexpr u32 kCmpr = 14;

bool cmprMap0() { return (shadow().bp[0x88] >> 20 & 0xF) == kCmpr; }

// The key of a tile draw's texture, when the draw is one. The whole image
// register goes into the key: its format bits too.
std::optional<u64> tileKey() {
  // A tile draw is orthographic, has a first texture coordinate and at least one generated one,
  // and samples a CMPR texture from 16 to 512 texels a side.
  const Shadow& s = shadow();
  if (projection() != Projection::Orthographic || (s.vcdHi & 3) == 0 || (s.bp[0x00] & 0xF) == 0) return {};
  const u32 image = s.bp[0x88];
  const u32 w = (image & 0x3FF) + 1, h = (image >> 10 & 0x3FF) + 1;
  if (!cmprMap0() || w < 16 || w > 512 || h < 16 || h > 512) return {};
  // The low half is the address alone, which tileDraw cuts back out to compare neighbours.
  return u64(image & 0xFFFFFF) << 32 | u64((s.bp[0x94] & 0xFFFFFF) * 32);
}

f32 renderAspect() {
  const f32 chosen = settings::aspectValue(settings::get().aspect);
  if (chosen > 0) return chosen;
  u32 w = 0, h = 0;
  if (detail::startFlags().zezedoUp) ZezedoGetRenderSize(&w, &h);
  return h == 0 ? 4.0f / 3.0f : f32(w) / f32(h);
}

void drawAgain(const u8* cmd, u32 len) {
  fifo::write_data(cmd, len);
  fifo::finish_draw();
}

void markTile(u64 key) { s_tiling.tileTex[key] = frameCounter(); }

// Eight tiles whose addresses rise by at most 0x10000 a step prove a background. Their keys are
// then remembered, so the first seven, if not known before, are repeated from the next time they
// are drawn.
void tileDraw(const u8* cmd, u32 len, u64 key) {
  Tiling& t = s_tiling;
  const u32 a = u32(key);
  if (t.run.empty() || a != t.runLast) {
    if (!t.run.empty() && a > t.runLast && a - t.runLast <= 0x10000) {
      if (t.runOk)
        markTile(key);
      else
        t.run.push_back(key);
    } else {
      t.run.assign(1, key);
      t.runOk = false;
    }
    if (t.run.size() >= 8) {
      for (u64 k : t.run) markTile(k);
      t.runOk = true;
    }
  }
  t.runLast = a;
  if (!t.tileTex.contains(key)) return;
  markTile(key);
  const u32 n = tileCopies();
  if (n == 0) return;
  // The picture is 2 wide in clip space, so copy k lands k picture widths to the right and then to
  // the left.
  for (u32 k = 1; k <= n; ++k) {
    detail::sendProjection(false, 2.0f * f32(k), 0);
    drawAgain(cmd, len);
    detail::sendProjection(false, -2.0f * f32(k), 0);
    drawAgain(cmd, len);
  }
  // The game's own projection must be back before its next draw. The joins are blended later, once
  // the tiles have ended.
  detail::sendProjection(false, 0, 0);
  t.seamPending = true;
}

// Screen x of the draw's horizontal centre, when its positions can be read.
std::optional<f32> drawCentre(const u8* cmd, u32 len) {
  const Shadow& s = shadow();
  const u32 count = be16(cmd + 1);
  const u32 vat = s.vatA[cmd[0] & 7];
  const u32 fmt = vat >> 1 & 7, comps = vat & 1 ? 3 : 2, frac = vat >> 4 & 0x1F;
  const u32 mode = s.vcdLo >> 9 & 3;
  if (count == 0 || len < 3 || (len - 3) % count != 0 || fmt > 4) return {};
  const u32 stride = (len - 3) / count;
  // Texture matrix indices lie before the position, a byte each; wingDraw has already turned away
  // draws with a position matrix index, bit 0.
  const u32 offset = std::popcount(s.vcdLo >> 1 & 0xFF);
  static constexpr u32 kSize[5] = {1, 1, 2, 2, 4};
  const u32 bytes = kSize[fmt] * comps;
  const f32* row = s.xfMtx + 4 * (s.cpMtxA & 0x3F);
  // Integer positions carry fraction bits: with 4 of them a raw 320 stands for 20.
  const f32 scale = fmt == 4 ? 1.0f : std::ldexp(1.0f, -i32(frac));
  f32 lo = INFINITY, hi = -INFINITY;
  for (u32 i = 0; i < count; ++i) {
    const u8* v = cmd + 3 + stride * i + offset;
    const u8* p = v;
    if (mode >= 2) {
      if (offset + (mode == 2 ? 1 : 2) > stride) return {};
      const u32 index = mode == 2 ? v[0] : be16(v);
      const CpArray& arr = s.arrays[0];
      p = physPtr(arr.base + index * arr.stride, bytes);
      if (!p) return {};
    } else if (offset + bytes > stride) {
      return {};
    }
    f32 c[3] = {0, 0, 0};
    for (u32 k = 0; k < comps; ++k) {
      const u8* q = p + kSize[fmt] * k;
      switch (fmt) {
        case 0: c[k] = f32(q[0]) * scale; break;
        case 1: c[k] = f32(i8(q[0])) * scale; break;
        case 2: c[k] = f32(be16(q)) * scale; break;
        case 3: c[k] = f32(i16(be16(q))) * scale; break;
        default: c[k] = std::bit_cast<f32>(be32(q)); break;
      }
    }
    const f32 x = s.xfProj[0] * (row[0] * c[0] + row[1] * c[1] + row[2] * c[2] + row[3]) + s.xfProj[1];
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  return (lo + hi) / 2;
}

void wingDraw(const u8* cmd, u32 len) {
  const Shadow& s = shadow();
  const u32 image = s.bp[0x88] & 0xFFFFF;
  if (projection() != Projection::Orthographic || !cmprMap0() || (image != 0x27E2F && image != 0x3FCDF)) return;
  if (be16(cmd + 1) == 0 || (s.vcdLo & 1) || (s.vcdLo >> 9 & 3) == 0) return;
  const std::optional<f32> centre = drawCentre(cmd, len);
  if (!centre) return;
  Tiling& t = s_tiling;
  // The 224x256 picture gives the axis: its centre less the wing's is kept across frames, so
  // mirroring starts with the next wing drawn after both were seen.
  if (image == 0x3FCDF) {
    if (t.wingSeen) {
      t.wingOffset = *centre - t.wingCenter;
      t.wingOffsetKnown = true;
    }
    return;
  }
  t.wingSeen = true;
  t.wingCenter = *centre;
  if (!t.wingOffsetKnown || tileCopies() == 0) return;
  const u32 cull = s.bp[0x00] >> 14 & 3;
  // Mirroring reverses the winding, so culling 1 and 2 trade places; flipping both bits does that,
  // while 0 and 3 need no change.
  const bool swap = cull == 1 || cull == 2;
  if (swap) detail::bpFull(s.bp[0x00] ^ 0xC000);
  // With the wing centred at -1.2 and an offset of 1.2 the axis is 0, and the copy is centred at
  // 1.2.
  detail::sendProjection(true, 0, *centre + t.wingOffset);
  drawAgain(cmd, len);
  detail::sendProjection(false, 0, 0);
  if (swap) detail::bpFull(s.bp[0x00]);
}

}  // namespace

u32 tileCopies() {
  const f32 r = renderAspect() / (4.0f / 3.0f);
  if (r < 1.01f) return 0;
  // A 16:9 picture is 1.33 times as wide as 4:3 and leaves 0.17 widths a side, so 1 copy is
  // enough; 5:1 leaves 1.38 and takes 2.
  return u32((r - 1) * 0.5f) + 1;
}

void setMenuTiling(bool on) {
  Tiling& t = s_tiling;
  if (on == t.on) return;
  t.on = on;
  t.tileTex.clear();
  t.run.clear();
  t.runOk = t.seamPending = t.wingOffsetKnown = false;
}

bool menuTiling() { return s_tiling.on; }
size_t tileTextureCount() { return s_tiling.tileTex.size(); }

void detail::seamBlend() {
  s_tiling.seamPending = false;
  blendSeams();
}

void detail::seamBeforeDraw() {
  // Waits while tiles follow tiles, then blends before the first other draw can cover the joins.
  if (s_tiling.seamPending && !tileKey()) seamBlend();
}

void detail::seamBeforeCopy() {
  // The copy reads the picture, so pending joins have to be blended first.
  if (s_tiling.seamPending) seamBlend();
}

void detail::tilingAfterDraw(const u8* cmd, u32 len) {
  if (!s_tiling.on || len < 3) return;
  if (const std::optional<u64> key = tileKey()) tileDraw(cmd, len, *key);
  wingDraw(cmd, len);
}

void detail::tilingFrameEnded(u64 counterBefore) {
  Tiling& t = s_tiling;
  t.run.clear();
  t.runLast = 0;
  // A run can't span frames, but tileTex and the wing offset stay.
  t.runOk = t.seamPending = t.wingSeen = false;
  // Every 64 frames, tiles unused for 121 frames are forgotten.
  if (counterBefore % 64 != 0) return;
  std::erase_if(t.tileTex, [&](const auto& e) { return counterBefore - e.second >= 121; });
}

void detail::resetTiling() {
  s_tiling = Tiling{};
  resetSeams();
}

}  // namespace rt::gfx
