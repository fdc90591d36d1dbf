// What only the command stream can tell zezedo about the game's widescreen
// picture: the marker windows around the overlay pass, the crawl view's
// ring and the scope mask, the screen-space 2-D mode, and the scissor box
// offset carried into scissor, viewport and projection.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gfx/bridge_internal.h"
#include "gfx/startup.h"
#include "runtime/base/log.h"
#include "runtime/hw/vi.h"
#include "zezedo/gx.hpp"

namespace rt::gfx {
namespace {

namespace fifo = zezedo::gx::fifo;

// ringDraw, scopeDraw and rewrite describe the current draw, ringDraws and scopeDraws the pass so
// far. The two SeenAt fields hold a retrace count, with 0 for not seen.
struct Overlay {
  bool screenSpaceAll = false, drop = false;
  bool ringDraw = false, scopeDraw = false, rewrite = false;
  u32 ringDraws = 0, scopeDraws = 0;
  u32 ringSeenAt = 0, scopeSeenAt = 0;
  u32 passLogs = 0, ringLogs = 0, scopeLogs = 0;
};
Overlay s_overlay;

struct Sent {
  u8 screenSpace = 0;
  bool fill = false;
  f32 fillShiftX = 0, fillShiftY = 0;
  u32 modeLogs = 0;
};
Sent s_sent;

// The offset in force and the part of it, in clip units, that sendViewport couldn't put into the
// viewport and sendProjection has to add.
struct Box {
  i32 offX = 0, offY = 0;
  bool biasSent = false;
  f32 shiftX = 0, shiftY = 0;
};
Box s_box;

u32 be16(const u8* p) { return u32(p[0]) << 8 | p[1]; }
u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
i32 s16(const u8* p) { return i16(be16(p)); }
void put16(u8* p, i32 v) {
  p[0] = u8(u32(v) >> 8);
  p[1] = u8(v);
}
f32 bef(const u8* p) { return std::bit_cast<f32>(be32(p)); }
void putf(u8* p, f32 v) {
  const u32 w = std::bit_cast<u32>(v);
  p[0] = u8(w >> 24), p[1] = u8(w >> 16), p[2] = u8(w >> 8), p[3] = u8(w);
}

u32 retraces() { return std::max<u32>(viRetraceCount(), 1); }
bool recentScope() { return s_overlay.scopeSeenAt != 0 && viRetraceCount() - s_overlay.scopeSeenAt <= 6; }

// Judges the pass as a whole: 16 or more ring-like quads count as the ring and set ringSeenAt,
// while 1 to 15 are merely logged. The counts then start again for the next pass.
void closePass(bool dropWindow) {
  Overlay& o = s_overlay;
  if (o.ringDraws >= 1 && o.ringDraws <= 15 && o.passLogs < 3) {
    ++o.passLogs;
    logf("gfx", "overlay pass: %u ring-like quads (not the crawl view's ring)", o.ringDraws);
  }
  if (o.ringDraws >= 16) {
    if (o.ringLogs < 3) {
      ++o.ringLogs;
      logf("gfx", "crawl view's ring: %u draws (%s)", o.ringDraws, dropWindow ? "left out" : "one layer");
    }
    o.ringSeenAt = retraces();
  }
  if (o.scopeDraws != 0) {
    if (o.scopeLogs < 3) {
      ++o.scopeLogs;
      logf("gfx", "scope mask: %u draws (kept round at 4:3)", o.scopeDraws);
    }
    o.scopeSeenAt = retraces();
  }
  o.ringDraws = o.scopeDraws = 0;
}

enum class Kind { Normal, Ring, Scope, ScopeRewrite };

bool black(const u8* vertex) { return vertex[4] == 0 && vertex[5] == 0 && vertex[6] == 0; }

// Vertices are 12 bytes: s16 x, y; RGBA8 colour; two texture coordinates.
Kind classify(const u8* cmd, u32 len) {
  const Shadow& s = shadow();
  const u32 vat = s.vatA[cmd[0] & 7];
  const u32 count = be16(cmd + 1);
  const bool rgba8 = (vat >> 14 & 7) == 5;
  const bool s16Pos = (vat & 0xF) == 6;
  const u8* v = cmd + 3;
  if ((cmd[0] & 0xF8) == 0xA8) {
    if (count == 2 && recentScope() && s16Pos && len == 27 && rgba8 && black(v) && black(v + 12) && v[7] == v[19])
      return Kind::Scope;
    return Kind::Normal;
  }
  if (cmd[0] > 0x87 || count != 4 || !s16Pos || len != 51 || !rgba8) return Kind::Normal;
  for (u32 i = 0; i < 4; ++i)
    if (!black(v + 12 * i)) return Kind::Normal;
  if (v[7] != v[19] || v[31] != v[43]) return Kind::Normal;
  const u8 a01 = v[7], a23 = v[31];
  // Alpha steps from one edge to the other tell the shapes apart: 0 to 0xA0 or 0xA0 to 0xFF is a
  // ring band, 0 to 0xFF belongs to the scope mask.
  if ((a01 == 0 && a23 == 0xA0) || (a01 == 0xA0 && a23 == 0xFF)) return Kind::Ring;
  if (a01 == 0 && a23 == 0xFF) return Kind::Scope;
  // A black quad of even alpha is part of the mask if it reaches far outside the picture. An
  // opaque one is to be rewritten by writeDraw; another counts if a scope was seen in the last 6
  // retraces.
  if (a01 != a23 || (vat >> 4 & 0x1F) != 0) return Kind::Normal;
  bool outside = false;
  for (u32 i = 0; i < 4; ++i) {
    const i32 x = s16(v + 12 * i), y = s16(v + 12 * i + 2);
    outside |= x < -256 || x > 8448 || y < -256 || y > 7424;
  }
  if (!outside) return Kind::Normal;
  if (a01 == 0xFF) return Kind::ScopeRewrite;
  return recentScope() ? Kind::Scope : Kind::Normal;
}

void writeXfHead(u32 count, u32 addr) {
  fifo::write_u8(0x10);
  fifo::write_u32((count - 1) << 16 | addr);
}

// NDC corners of a full-screen quad drawn in perspective, when it is one.
struct Corners {
  f32 x[4], y[4];
  f32 minX, maxX, minY, maxY;
};

bool fullScreenQuad(const u8* cmd, u32 len, u32 stride, Corners& c) {
  const Shadow& s = shadow();
  const f32* m = s.xfMtx + 4 * (s.cpMtxA & 0x3F);
  if (4 * (s.cpMtxA & 0x3F) + 12 > 256) return false;
  const f32* p = s.xfProj;
  for (u32 i = 0; i < 4; ++i) {
    const u8* v = cmd + 3 + stride * i;
    const f32 x = bef(v), y = bef(v + 4), z = bef(v + 8);
    const f32 ex = m[0] * x + m[1] * y + m[2] * z + m[3];
    const f32 ey = m[4] * x + m[5] * y + m[6] * z + m[7];
    const f32 ez = m[8] * x + m[9] * y + m[10] * z + m[11];
    // Points in front of the eye have negative z. The test is written as a negation so that NaN is
    // refused too.
    if (!(ez < 0)) return false;
    c.x[i] = (p[0] * ex + p[1] * ez) / -ez;
    c.y[i] = (p[2] * ey + p[3] * ez) / -ez;
  }
  c.minX = *std::min_element(c.x, c.x + 4), c.maxX = *std::max_element(c.x, c.x + 4);
  c.minY = *std::min_element(c.y, c.y + 4), c.maxY = *std::max_element(c.y, c.y + 4);
  return c.minX <= -0.98f && c.maxX >= 0.98f && c.minY <= -0.98f && c.maxY >= 0.98f;
}

}  // namespace

u32 shadeRingSeenAt() { return s_overlay.ringSeenAt; }

// Bit 0 opens or closes a window and the other bits choose it. Closing screenSpaceAll or drop ends
// an overlay pass, which closePass then judges; the screenSpace and fill windows end none.
void detail::markerWrite(u32 v) {
  const u32 m = v & 0xFFFFFE;
  const bool open = v & 1;
  if (m == 0x5C5200) {
    windows().screenSpace = open;
  } else if (m == 0x5C5210) {
    windows().fill = open;
  } else {
    bool& window = m == 0x5C5220 ? s_overlay.screenSpaceAll : s_overlay.drop;
    window = open;
    if (!open) closePass(m == 0x5C5230);
  }
}

// True tells the caller to leave the draw out: a ring quad inside the drop window. The flags set
// here are read by sendScreenMode and writeDraw, so this must come first for a draw.
bool detail::classifyOverlay(const u8* cmd, u32 len) {
  Overlay& o = s_overlay;
  o.rewrite = false;
  const Shadow& s = shadow();
  Kind k = Kind::Normal;
  // classify reads fixed byte offsets, so it gets just the layout with direct position, first
  // colour and first texture coordinate.
  if ((o.screenSpaceAll || o.drop) && s.vcdLo == 0x2200 && (s.vcdHi & 0xFFFF) == 1) k = classify(cmd, len);
  o.ringDraw = k == Kind::Ring;
  o.scopeDraw = k == Kind::Scope || k == Kind::ScopeRewrite;
  o.rewrite = k == Kind::ScopeRewrite;
  if (o.scopeDraw) ++o.scopeDraws;
  if (o.ringDraw) ++o.ringDraws;
  return o.ringDraw && o.drop;
}

// Modes are 0 off, 1 on and 2 kept, and a perspective draw gets 0. A scope draw is tested before
// the ring and the window, so an open window can't turn its mode into 1.
void detail::sendScreenMode() {
  const Shadow& s = shadow();
  u8 mode = 0;
  if (projection() == Projection::Orthographic) {
    if (radioPictureDraw())
      mode = 1;
    else if (s_overlay.scopeDraw)
      mode = 2;
    else if (s_overlay.ringDraw || (windows().screenSpace && s.xfProj[0] != 1.0f))
      mode = 1;
  }
  if (mode != s_sent.screenSpace) {
    s_sent.screenSpace = mode;
    aur(zezedo::gx::GX_ZEZEDO_SCREEN_SPACE_2D);
    fifo::write_u8(mode);
    if (startFlags().copyLog && s_sent.modeLogs < 20) {
      ++s_sent.modeLogs;
      static const char* const kNames[] = {"off", "on", "kept"};
      logf("gfx", "screen-space 2D %s (projection p0 %g)", kNames[mode], f64(s.xfProj[0]));
    }
  }
  const bool fill = windows().fill;
  const f32 sx = fill ? s_box.shiftX : 0, sy = fill ? s_box.shiftY : 0;
  if (fill != s_sent.fill || sx != s_sent.fillShiftX || sy != s_sent.fillShiftY) {
    s_sent.fill = fill;
    s_sent.fillShiftX = sx;
    s_sent.fillShiftY = sy;
    aur(zezedo::gx::GX_ZEZEDO_FILL_WINDOW);
    fifo::write_u8(fill);
    fifo::write_f32(sx);
    fifo::write_f32(sy);
  }
}

// False means nothing was written and the command still has to be sent.
bool detail::writeDraw(const u8* cmd, u32 len) {
  if (!s_overlay.rewrite || len != 51) return false;
  u8 copy[51];
  std::memcpy(copy, cmd, len);
  for (u32 i = 0; i < 4; ++i) {
    u8* v = copy + 3 + 12 * i;
    const i32 x = s16(v), y = s16(v + 2);
    if (x >= -2048 && x <= 10240 && y >= -1792 && y <= 8960) continue;
    // Moves the vertex to three times its distance from the centre 4096, 3584: x 12000 becomes 3 *
    // 12000 - 8192 = 27808. The bounds keep the result within s16.
    put16(v, x < -8192 ? -32768 : std::min(3 * x, 40959) - 8192);
    put16(v + 2, y < -8533 ? -32768 : std::min(3 * y, 39935) - 7168);
  }
  fifo::write_data(copy, len);
  return true;
}

void detail::extendFullScreenQuad(const u8* cmd, u32 len) {
  const Shadow& s = shadow();
  if (cmd[0] != 0x80 || be16(cmd + 1) != 4 || projection() != Projection::Perspective) return;
  // No matrix indices and no indexed attributes: the vertex itself must hold its data, since the
  // strips are made by editing a copy of it.
  if ((s.vcdLo & 0x1FF) != 0 || (s.vcdLo & 0x15600) != 0x200 || (s.vcdHi & 0xAAAA) != 0) return;
  if ((s.vatA[0] & 0xF) != 9 || len < 3 + 48) return;
  const u32 stride = (len - 3) / 4;
  Corners c;
  if (!fullScreenQuad(cmd, len, stride, c)) return;
  const f32 tx = 0.02f * (c.maxX - c.minX), ty = 0.02f * (c.maxY - c.minY);
  bool atMaxX[4], atMaxY[4];
  u32 corners = 0;
  for (u32 i = 0; i < 4; ++i) {
    const bool lowX = c.x[i] - c.minX <= tx, highX = c.maxX - c.x[i] <= tx;
    const bool lowY = c.y[i] - c.minY <= ty, highY = c.maxY - c.y[i] <= ty;
    if (!(lowX || highX) || !(lowY || highY)) return;
    atMaxX[i] = !lowX;
    atMaxY[i] = !lowY;
    corners |= 1u << (u32(atMaxX[i]) | u32(atMaxY[i]) << 1);
  }
  // Four different corners guarantee that the loops below find both partners for each vertex.
  if (corners != 0xF) return;
  u32 xPartner[4], yPartner[4];
  for (u32 i = 0; i < 4; ++i)
    for (u32 j = 0; j < 4; ++j) {
      if (atMaxY[j] == atMaxY[i] && atMaxX[j] != atMaxX[i]) xPartner[i] = j;
      if (atMaxX[j] == atMaxX[i] && atMaxY[j] != atMaxY[i]) yPartner[i] = j;
    }
  static std::vector<u8> scratch;
  // One strip per side: the far vertices take the edge's data, the edge's
  // own vertices move out four quad widths.
  auto strip = [&](bool alongX, bool beyondMax) {
    scratch.assign(cmd, cmd + len);
    const u32* partner = alongX ? xPartner : yPartner;
    const bool* atMax = alongX ? atMaxX : atMaxY;
    for (u32 i = 0; i < 4; ++i) {
      u8* v = scratch.data() + 3 + stride * i;
      const u8* own = cmd + 3 + stride * i;
      const u8* other = cmd + 3 + stride * partner[i];
      // For a quad from x -1 to 1, the strip beyond the maximum puts the left vertices at 1 and
      // the right ones at 1 + 4 * 2 = 9, with the right edge's colours and coordinates at both
      // ends.
      if (atMax[i] != beyondMax) {
        std::memcpy(v, other, stride);
      } else {
        for (u32 k = 0; k < 3; ++k) putf(v + 4 * k, bef(own + 4 * k) + 4 * (bef(own + 4 * k) - bef(other + 4 * k)));
      }
    }
    fifo::write_data(scratch.data(), len);
    fifo::finish_draw();
  };
  strip(true, false);
  strip(true, true);
  strip(false, true);
  strip(false, false);
}

// The shadow keeps the game's values, so the offset is taken off afresh each time; clamping keeps
// a result in its 11-bit field.
void detail::sendScissor() {
  const Shadow& s = shadow();
  auto clamp = [](i32 v) { return u32(std::clamp(v, 0, 2047)); };
  const u32 tl = s.bp[0x20], br = s.bp[0x21];
  const u32 top = clamp(i32(tl & 0x7FF) - s_box.offY), left = clamp(i32(tl >> 12 & 0x7FF) - s_box.offX);
  const u32 bottom = clamp(i32(br & 0x7FF) - s_box.offY), right = clamp(i32(br >> 12 & 0x7FF) - s_box.offX);
  bpFull(0x20000000 | left << 12 | top);
  bpFull(0x21000000 | right << 12 | bottom);
}

void detail::sendViewport() {
  const Shadow& s = shadow();
  if (s.viewportWords != 0x3F) return;
  const u64 fb = zezedo::vi::configured_fb_size();
  const f32 W = f32(u32(fb)), H = f32(u32(fb >> 32));
  f32 vp[6];
  std::memcpy(vp, s.xfVp, sizeof vp);
  s_box.shiftX = 0;
  // Move the viewport by the offset while it stays inside the picture; the
  // rest becomes a projection shift.
  auto place = [](f32& scale, f32& origin, i32 off, f32 size, bool flipped) -> f32 {
    if (off == 0 || !std::isfinite(origin - 340) || !std::isfinite(scale) || scale == 0) return 0;
    // A flipped viewport or one wider than the picture is not moved, so the whole offset goes into
    // the projection.
    if (flipped || 2 * std::fabs(scale) > size) return -f32(off) / scale;
    const f32 f = origin - 340 - f32(off);
    // With size 640, scale 100, origin 540 and offset 20, f is 180 and the origin simply becomes
    // 520. With scale 320 and origin 660, f is 300 but c must be 320, which leaves a shift of -20
    // / 320 = -0.0625.
    const f32 c = std::clamp(f, std::fabs(scale), size - std::fabs(scale));
    origin = c + 340;
    return (f - c) / scale;
  };
  s_box.shiftX = place(vp[0], vp[3], s_box.offX, W, vp[0] < 0);
  s_box.shiftY = place(vp[1], vp[4], s_box.offY, H, vp[1] > 0);
  writeXfHead(6, 0x101A);
  for (f32 v : vp) fifo::write_f32(v);
}

// Sends the game's projection with a temporary change; (false, 0, 0) puts it back. dx and mirror
// act on orthographic projections alone.
void detail::sendProjection(bool mirror, f32 dx, f32 centre) {
  const Shadow& s = shadow();
  if (s.projectionWords != 0x7F) return;
  f32 p[6];
  std::memcpy(p, s.xfProj, sizeof p);
  const u32 type = s.xfMem[0x1026];
  if (type != 0) {
    if (dx != 0) p[1] += dx;
    if (mirror) {
      p[0] = -p[0];
      p[1] = 2 * centre - p[1];
    }
  }
  if (s_box.shiftX != 0 || s_box.shiftY != 0) {
    // In perspective p[1] is multiplied by z and divided by -z, so it reaches the screen with its
    // sign reversed.
    const f32 sign = type != 0 ? 1.0f : -1.0f;
    p[1] += sign * s_box.shiftX;
    p[3] += sign * s_box.shiftY;
  }
  writeXfHead(7, 0x1020);
  for (f32 v : p) fifo::write_f32(v);
  fifo::write_u32(type);
}

void detail::boxOffsetWrite() {
  const u32 v = shadow().bp[0x59];
  // The fields hold half of the offset plus 340: 170 means no offset, 180 means 20.
  const i32 offX = i32(v & 0x3FF) * 2 - 340, offY = i32(v >> 10 & 0x3FF) * 2 - 340;
  if (offX == s_box.offX && offY == s_box.offY && s_box.biasSent) return;
  s_box.offX = offX;
  s_box.offY = offY;
  s_box.biasSent = true;
  bpFull(0x590D5B56);
  sendScissor();
  // The viewport goes before the projection because it works out the shifts that the projection
  // adds.
  sendViewport();
  sendProjection(false, 0, 0);
}

bool detail::boxOffsetActive() { return s_box.offX != 0 || s_box.offY != 0; }

void detail::xfLoadSent(const u8* cmd, u32 len, u32 addr, u32 words) {
  const f32 shiftX = s_box.shiftX, shiftY = s_box.shiftY;
  const bool offset = boxOffsetActive();
  const bool viewport = addr < 0x1020 && addr + words > 0x101A;
  const bool proj = addr < 0x1027 && addr + words > 0x1020;
  // A load of exactly the viewport is replaced; one that covers it in part or along with other
  // words is passed on and the viewport corrected after it.
  if (words == 6 && addr == 0x101A && offset) {
    sendViewport();
  } else {
    fifo::write_data(cmd, len);
    if (viewport && offset) sendViewport();
  }
  const bool shiftsChanged = shiftX != s_box.shiftX || shiftY != s_box.shiftY;
  const bool shifted = s_box.shiftX != 0 || s_box.shiftY != 0;
  const bool whole = addr <= 0x1020 && addr + words >= 0x1027;
  // A projection load has overwritten the shifted one, so it is sent again when a shift exists,
  // when a partial load meets an offset or when the shifts changed. After other loads only changed
  // shifts matter. The shadow must hold the new words by now.
  if (proj ? (shifted || (!whole && offset) || shiftsChanged) : shiftsChanged) sendProjection(false, 0, 0);
}

void detail::resetWidescreen() {
  s_overlay = Overlay{};
  s_sent = Sent{};
  s_box = Box{};
}

// Sends nothing; with biasSent false the next boxOffsetWrite goes through even for offset 0.
void detail::clearBoxOffset() { s_box = Box{}; }

}  // namespace rt::gfx
