/*
 * Chooses a scale and offset for each draw when the render target and the logical frame differ in
 * shape, so that pictures and 2-D elements keep their proportions or stay at the screen edges.
 * place_draw gathers the target from global state and calls place_2d, which stores the chosen
 * adjustment in g_gxState.projAdjust and moves the scissor to match; fold_projection applies such
 * an adjustment to a matrix. Later decisions depend on earlier draws, through the boxes remembered
 * in sMem and the scene scale left by perspective draws, so draws must arrive in the order they
 * are drawn.
 */
#include "zezedo/lib/gx/placement/placement.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gx/placement/placement_memory.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"

namespace zezedo::gx::placement {

namespace {

constexpr Module Log{"zezedo::gx::fifo"};

constexpr uint32_t kQuads = 0x80;
constexpr uint32_t kLines = 0xA8;
constexpr uint32_t kLineStrip = 0xB0;

// x scale, y scale, z-column factor, x offset, y offset.
using Adjust = std::array<float, 5>;
constexpr Adjust kIdentity{1, 1, 1, 0, 0};

Adjust scaled(float sx, float ox = 0, float sy = 1, float oy = 0) { return {sx, sy, 1, ox, oy}; }

Memory sMem;

// Perspective draws of the current display-copy period.
uint32_t sPerspDraws = 0;
// The display copy count that sPerspDraws belongs to. When the current count differs, the tally is
// stale and reads as 0.
uint32_t sPerspCopy = 0;
// Scale given to the latest perspective draw with a nearly centred axis. 2-D markers use it to
// stay over the scene point they mark.
float sSceneX = 1, sSceneY = 1;

// The last widescreen factor with the four sizes it was computed from; a change in one of them
// forces a new computation.
struct FactorCache {
  uint32_t tw = 0, th = 0, lw = 0, lh = 0;
  float k = 1;
  bool valid = false;
} sFactor;

std::vector<webgpu::Viewport> sLoggedRenderToTexture;  // up to 8
bool sSaidLetterbox = false;
bool sSaidWholeFrame = false;

// The render scissor as the viewport mapping left it, while a draw has its own.
gfx::ClipRect sMappedScissor{};

double (*sNow)() = nullptr;
std::chrono::steady_clock::time_point sStart = std::chrono::steady_clock::now();
double sLogAfter = -1;  // J5_2D_LOG in seconds; -1 off
bool sLogRead = false;
// The display copy count whose draws are logged, -1 until one is picked. It then stays until
// reset, so one period is logged.
int64_t sLogFrame = -1;

double now_seconds() {
  if (sNow) return sNow();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - sStart).count();
}

void read_log_switch() {
  sLogRead = true;
  sLogAfter = -1;
  const char* v = std::getenv("J5_2D_LOG");
  if (!v || !*v) return;
  char* end = nullptr;
  double seconds = std::strtod(v, &end);
  // The whole text must be a number: "2.5" is accepted, while "2.5s" leaves the log off because
  // strtod stops at the s.
  if (end == v || *end != 0 || !std::isfinite(seconds)) {
    Log.warn("J5_2D_LOG: \"{}\" is not a number of seconds; the 2-D log stays off", v);
    return;
  }
  sLogAfter = seconds;
}

// ---- reading positions ----

uint8_t pos_comp_size(uint32_t compType) {
  static constexpr uint8_t kSize[] = {1, 1, 2, 2, 4};
  return compType < 5 ? kSize[compType] : 0;
}

uint32_t load(const uint8_t* p, uint32_t size, bool little) {
  uint32_t v = 0;
  // Assembles the value from its lowest byte up. The bytes 12 34 give 0x1234 when big-endian and
  // 0x3412 when little.
  for (uint32_t i = 0; i < size; ++i) v |= uint32_t(p[little ? i : size - 1 - i]) << (8 * i);
  return v;
}

float read_component(const uint8_t* p, uint32_t compType, uint8_t frac, bool little) {
  // frac is the number of fraction bits of the integer types: a raw 384 with frac 8 gives 1.5.
  // Type 4 is already a float and ignores it.
  const float scale = std::ldexp(1.0f, -int(frac));
  switch (compType) {
    case 0:
      return float(p[0]) * scale;
    case 1:
      return float(int8_t(p[0])) * scale;
    case 2:
      return float(uint16_t(load(p, 2, little))) * scale;
    case 3:
      return float(int16_t(load(p, 2, little))) * scale;
    case 4:
      return std::bit_cast<float>(load(p, 4, little));
    default:
      return 0;
  }
}

const Mtx34& matrix_for(uint32_t index) {
  static const Mtx34 kIdentityMtx{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const auto& s = g_gxState;
  // Indices 0-9 select position matrices and 10-19 the texture matrices; anything higher falls
  // back to identity, so a stray index cannot read past either array.
  if (index < 10) return s.pnMtx[index].pos;
  if (index < 20) return s.texMtxs[index - 10];
  return kIdentityMtx;
}

// x and y after the projection, divided by w when w is not 0.
std::pair<float, float> project(const Vec4& p) {
  const auto& m = g_gxState.proj;
  float x = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3] * p.w;
  float y = m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7] * p.w;
  float w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15] * p.w;
  if (w != 0) {
    x /= w;
    y /= w;
  }
  return {x, y};
}

// The layout, checked against the draw's own vertex size so that no read
// leaves the draw's bytes.
PosLayout checked_layout(const Draw& d) {
  PosLayout l = pos_layout(d.fmt);
  if (!l.valid) return l;
  // Bytes the position takes in the vertex itself: the components when direct, otherwise a one- or
  // two-byte index. The array behind an index is checked in layout_position.
  const uint32_t bytes = l.type == 1 ? uint32_t(l.count) * l.compSize : l.type == 2 ? 1 : 2;
  if (l.offset + bytes > d.vtxSize || (l.pnmtxOffset >= 0 && uint32_t(l.pnmtxOffset) >= d.vtxSize)) l.valid = 0;
  return l;
}

bool point_at(const PosLayout& l, const Draw& d, uint32_t vertex, float& x, float& y) {
  Vec4 p;
  if (vertex >= d.count || !vertex_mv_pos(l, d.data + size_t(vertex) * d.vtxSize, p)) return false;
  std::tie(x, y) = project(p);
  return true;
}

// Bounding box of `n` vertices from `first`.
bool extent_of(const PosLayout& l, const Draw& d, uint32_t first, uint32_t n, Extent& e) {
  e = {1e30f, -1e30f, 1e30f, -1e30f};
  for (uint32_t i = first; i < first + n; ++i) {
    float x, y;
    // One unreadable vertex fails the whole box, so no rule decides on a partial extent.
    if (!point_at(l, d, i, x, y)) return false;
    e.x0 = std::min(e.x0, x);
    e.x1 = std::max(e.x1, x);
    e.y0 = std::min(e.y0, y);
    e.y1 = std::max(e.y1, y);
  }
  return true;
}

bool ortho_extent(const PosLayout& l, const Draw& d, uint32_t first, Extent& e) { return extent_of(l, d, first, 4, e); }

// The draw's extent, read once and only when a rule needs it.
struct DrawExtent {
  const PosLayout& l;
  const Draw& d;
  bool read = false, ok = false;
  Extent e;
  const Extent* get() {
    if (!read) {
      // Set before the attempt, so a failed read is remembered as well and not repeated by the
      // next rule.
      read = true;
      ok = d.data && extent_of(l, d, 0, d.count, e);
    }
    return ok ? &e : nullptr;
  }
};

// ---- textures ----

std::pair<uint32_t, uint32_t> texture_size(const GXTexObj_& t) {
  uint32_t w = t.width, h = t.height;
  // image0 holds width - 1 in its low 10 bits and height - 1 in the next 10: 0x7C3F means 64x32.
  // It is used only where the stored size is 0, and 0xFFFFFFFF yields 0.
  if (w == 0) w = t.image0 == 0xFFFFFFFF ? 0 : (t.image0 & 0x3FF) + 1;
  if (h == 0) h = t.image0 == 0xFFFFFFFF ? 0 : ((t.image0 >> 10) & 0x3FF) + 1;
  return {w, h};
}

bool stage_reads_texture(const TevStage& st) {
  // Colour inputs 8 and 9 are the texture's colour and alpha, and alpha input 4 is its alpha. A
  // stage can name a map without reading it, and such a stage must not count.
  return std::any_of(st.colorIn.begin(), st.colorIn.end(), [](uint32_t c) { return c == 8 || c == 9; }) ||
         std::any_of(st.alphaIn.begin(), st.alphaIn.end(), [](uint32_t a) { return a == 4; });
}

bool is_copy(const Target& t, const void* data) { return t.isCopyTexture && data && t.isCopyTexture(data); }

// Blend mode 1 is ordinary blending and destination factor 1 is one, so the draw adds to what is
// already there.
bool additive() { return g_gxState.blendMode == 1 && g_gxState.blendFacDst == 1; }

// Calls `f` with each texture a TEV stage in use samples, until it says stop.
template <typename F>
void for_each_sampled(F&& f) {
  const auto& s = g_gxState;
  const uint32_t stages = std::min<uint32_t>(s.numTevStages, 16);
  for (uint32_t i = 0; i < stages; ++i) {
    const TevStage& st = s.tevStages[i];
    if (st.texMapId > 7 || !stage_reads_texture(st)) continue;
    if (!f(s.textures[st.texMapId])) return;
  }
}

// A texture that may be a picture kept at 4:3: the first sampled one, unless
// it is an EFB copy or smaller than 16x16.
const void* picture_candidate(const Draw& d, const Target& t) {
  if (d.count > 4 || additive()) return nullptr;
  const void* found = nullptr;
  for_each_sampled([&](const GXTexObj_& tex) {
    auto [w, h] = texture_size(tex);
    if (!is_copy(t, tex.data) && w >= 16 && h >= 16) found = tex.data;
    return false;
  });
  return found;
}

bool whole_frame_texture(const Target& t) {
  const auto& v = g_gxState.logicalViewport;
  bool whole = false;
  for_each_sampled([&](const GXTexObj_& tex) {
    // An EFB copy ends the search with false, even if a later stage samples a large picture. A
    // texture that is merely too small lets the search go on; for a 640x480 viewport the limit is
    // 480x360.
    if (is_copy(t, tex.data)) return false;
    auto [w, h] = texture_size(tex);
    if (float(w) >= 0.75f * v.width && float(h) >= 0.75f * v.height) {
      whole = true;
      return false;
    }
    return true;
  });
  return whole;
}

bool solid_fill() {
  const auto& s = g_gxState;
  if (s.numTevStages == 0 || s.tevStages[0].texMapId >= 8) return true;
  auto [w, h] = texture_size(s.textures[s.tevStages[0].texMapId]);
  // A tiny texture is taken as a plain colour. A texture of unknown size reads as 0x0 and counts
  // as solid too.
  return w <= 8 && h <= 8;
}

// ---- the 2-D log ----

void log_draw(const PosLayout& l, const Draw& d, DrawExtent& extent) {
  if (!sLogRead) read_log_switch();
  if (sLogAfter < 0 || g_gxState.projType != 1) return;
  const uint32_t frame = g_gxState.dispCopyCount;
  // The first orthographic draw after the delay picks the current period, so that period's log may
  // start partway through it.
  if (sLogFrame < 0 && now_seconds() >= sLogAfter) {
    sLogFrame = frame;
    Log.info("2D log: the frame after display copy {}", frame);
  }
  if (sLogFrame != int64_t(frame) || !extent.get()) return;
  const Extent& e = *extent.get();
  const auto& s = g_gxState;
  uint32_t tw = 0, th = 0;
  const void* tex = nullptr;
  if (s.numTevStages > 0 && s.tevStages[0].texMapId < 8) {
    const GXTexObj_& t = s.textures[s.tevStages[0].texMapId];
    std::tie(tw, th) = texture_size(t);
    tex = t.data;
  }
  Log.info("2D prim {:02X} n {} x {:.3f}..{:.3f} y {:.3f}..{:.3f} blend {} {}/{} tex {}x{} {}", d.prim, d.count, e.x0,
           e.x1, e.y0, e.y1, s.blendMode, s.blendFacSrc, s.blendFacDst, tw, th, fmt::ptr(tex));
  if (d.prim != kQuads || d.count < 5 || d.count > 16) return;
  for (uint32_t q = 0; q + 4 <= d.count; q += 4) {
    Extent qe;
    if (ortho_extent(l, d, q, qe))
      Log.info("2D   quad {} x {:.3f}..{:.3f} y {:.3f}..{:.3f}", q / 4, qe.x0, qe.x1, qe.y0, qe.y1);
  }
}

// ---- the stage ----

bool letterbox_bars(const PosLayout& l, const Draw& d) {
  // Exactly two quads, one for each bar, in either order. Each must span nearly the full height
  // and lie against its own side, as with x -1..-0.75 and 0.75..1.
  if (d.prim != kQuads || d.count != 8) return false;
  Extent a, b;
  if (!ortho_extent(l, d, 0, a) || !ortho_extent(l, d, 4, b)) return false;
  auto tall = [](const Extent& e) { return e.y0 <= -0.95f && e.y1 >= 0.95f; };
  auto left = [](const Extent& e) { return e.x0 <= -0.98f && e.x1 <= -0.3f; };
  auto right = [](const Extent& e) { return e.x0 >= 0.3f && e.x1 >= 0.98f; };
  return tall(a) && tall(b) && ((left(a) && right(b)) || (left(b) && right(a)));
}

float widescreen_factor(const Target& t) {
  FactorCache& c = sFactor;
  if (c.valid && c.tw == t.width && c.th == t.height && c.lw == t.logicalWidth && c.lh == t.logicalHeight) return c.k;
  c = {t.width, t.height, t.logicalWidth, t.logicalHeight, 1, true};
  if (t.width && t.height && t.logicalWidth && t.logicalHeight) {
    // Target aspect over logical aspect: 1920x1080 for a 640x480 frame gives 1.333. Differences
    // below 0.2 percent, and sizes of zero, count as 1 so that decide leaves the draw alone.
    float k = (float(t.width) / float(t.height)) / (float(t.logicalWidth) / float(t.logicalHeight));
    if (std::fabs(k - 1) >= 0.002f) c.k = k;
  }
  return c.k;
}

// A viewport that renders into part of the frame for a texture that no copy
// has taken yet: widening it would stretch the texture.
bool render_to_texture_viewport(const Target& t) {
  const auto& s = g_gxState;
  const auto& v = s.logicalViewport;
  // Only viewports narrower than 90 percent of the logical width, reduced by the XFB scale, can
  // qualify. One that matches a recent copy source within 2 units is then excluded and goes on to
  // the usual scaling.
  if (!(v.width < 0.9f * float(t.logicalWidth) / std::max(s.xfbScaleX, 1.0f))) return false;
  for (const gfx::ClipRect& r : s.recentCopySrcs)
    if (std::fabs(v.left - r.x) <= 2 && std::fabs(v.top - r.y) <= 2 && std::fabs(v.width - r.width) <= 2 &&
        std::fabs(v.height - r.height) <= 2)
      return false;
  if (sLoggedRenderToTexture.size() < 8 &&
      std::find(sLoggedRenderToTexture.begin(), sLoggedRenderToTexture.end(), v) == sLoggedRenderToTexture.end()) {
    sLoggedRenderToTexture.push_back(v);
    Log.info("render-to-texture viewport {}x{} at ({}, {}): drawn without widescreen scaling", v.width, v.height,
             v.left, v.top);
  }
  return true;
}

bool within_rel(float a, float b, float rel) { return std::fabs(a - b) <= rel * std::fabs(b); }

uint32_t persp_draws_this_period() { return sPerspCopy == g_gxState.dispCopyCount ? sPerspDraws : 0; }

// k is the widescreen factor, u the enlargement that fills a letterboxed picture and L the logical
// aspect. Besides returning the adjustment, it counts the draw and may update the scene scale, so
// it must run once per perspective draw.
Adjust perspective(float k, float u, float L) {
  const auto& s = g_gxState;
  const auto& m = s.proj;
  const float m00 = m[0], m02 = m[2], m11 = m[5], m12 = m[6];
  if (sPerspCopy != s.dispCopyCount) {
    sPerspCopy = s.dispCopyCount;
    sPerspDraws = 1;
  } else {
    ++sPerspDraws;
  }
  float ox = 0;
  if (s.hudAnchoring && m00 != 0) {
    // An off-centre projection is a 3-D object placed to one side. A negative m02 puts it on the
    // right, because w is -z, and the offset moves it outwards with the HUD: 0.25 for k = 4/3.
    if (m02 < -0.45f)
      ox = 1 - 1 / k;
    else if (m02 > 0.45f)
      ox = -(1 - 1 / k);
  }
  bool widened = false;
  if (m00 != 0) {
    // m11 / m00 is the aspect the projection was made for. If it already matches the wide frame
    // within 1 percent, or a recorded widened aspect within 0.2 percent, scaling again would
    // squeeze the scene twice. An aspect equal to u * L is the letterbox shape and does not count
    // as widened.
    const float a = std::fabs(m11 / m00);
    if (u <= 1 || std::fabs(a - u * L) >= 0.002f * u * L) {
      widened = within_rel(a, k * L, 0.01f);
      for (uint32_t i = 0; i < std::min<uint32_t>(s.widenedAspectCount, 8) && !widened; ++i)
        widened = within_rel(a, s.widenedAspects[i], 0.002f);
    }
  }
  float sx = 1, sy = 1;
  if (!widened) {
    // Only one axis shrinks. With k = 1.333 and u = 1, x takes 0.75; with u = 1.5, x stays and y
    // takes 0.889.
    if (k / u >= 1)
      sx = u / k;
    else
      sy = k / u;
  }
  // Off-centre cameras are left out, since their scale does not describe the main scene that
  // markers must follow.
  if (std::fabs(m02) < 0.01f && std::fabs(m12) < 0.01f) {
    sSceneX = sx;
    sSceneY = sy;
  }
  return {sx, sy, 1, ox, 0};
}

// Maps [x0, x1] linearly onto [t0, t1].
Adjust stretch(float x0, float x1, float t0, float t1) {
  // Solves a * x + offset for both ends, so x0 and x1 must differ; the callers test for that
  // first.
  const float a = (t1 - t0) / (x1 - x0);
  return scaled(a, t0 - a * x0);
}

// The ordered rules for one orthographic draw while HUD anchoring is on. A side is -1 for left, 1
// for right and 0 for none. It holds references to the caller's objects and lives only for that
// one decision.
struct Chain {
  const Draw& d;
  const PosLayout& l;
  const Extent& e;
  const void* candidate;
  float k;

  // Offset that brings an edge back to the screen border after scaling by 1 / k. For k = 4/3 the
  // right side gets 0.25, so x = 1 becomes 0.75 + 0.25 = 1.
  float shift(int side) const { return side > 0 ? 1 - 1 / k : -(1 - 1 / k); }
  Adjust place(int side) const { return scaled(1 / k, shift(side)); }
  // Like place, but also records the box, so that later pieces can be recognised as belonging to
  // it. Callers use place alone where nothing new should be remembered.
  Adjust anchor(int side) const {
    sMem.note_anchored(side > 0, e, g_gxState.hudWindowSide);
    return place(side);
  }
  bool is_line() const { return d.prim == kLines || d.prim == kLineStrip; }

  std::optional<Adjust> solid() const {
    const float w = e.width();
    if (!(w > 0.2f && w < 1.9f) || d.count != 4 || !solid_fill()) return std::nullopt;
    if (e.x0 <= -0.95f && e.x1 < 0.95f) {
      // The outer edge lands on the screen border and the inner edge where centred content goes.
      // For x -1..0.4 and k = 4/3 the factor is 0.929, which gives -1..0.3.
      const float a = (e.x1 / k + 1) / w;
      return scaled(a, -1 - a * e.x0);
    }
    if (e.x1 >= 0.95f && e.x0 > -0.95f) {
      const float a = (1 - e.x0 / k) / w;
      return scaled(a, 1 - a * e.x1);
    }
    return std::nullopt;
  }

  std::optional<Adjust> window() const {
    const auto& s = g_gxState;
    const int side = s.hudWindowSide;
    if (side == 0) return std::nullopt;
    // A box that starts well inside the window's side and does not extend too far across is placed
    // directly. Smaller or more central pieces have to be tied to earlier boxes by the memory
    // checks below.
    const bool reaching = side < 0 ? (e.x0 <= -0.4f && e.x1 <= 0.8f) : (e.x1 >= 0.4f && e.x0 >= -0.8f);
    if (reaching) return anchor(side);
    if (sMem.contained_side(e) == side) return place(side);
    if (sMem.attached_side(e) == side) return anchor(side);
    if (sMem.row_side(e, side, s.hudWindowOpening) == side) return anchor(side);
    return std::nullopt;
  }

  std::optional<Adjust> scissor() const;

  // nullopt: not a marker; `skipLines`: go on past the line rule.
  std::optional<Adjust> aim(bool& skipLines) const {
    const float w = e.width(), h = e.height();
    const bool twoEnds = is_line() && d.count == 2;
    if (twoEnds && h < 0.005f) {
      // The outer end moves with the HUD and the inner end with the scene. With k = 4/3 and a
      // scene scale of 0.75, the ends -0.8 and -0.2 go to -0.85 and -0.15, so the line still meets
      // both.
      if (e.x0 < -0.45f && std::fabs(e.x1) < 0.45f) return stretch(e.x0, e.x1, e.x0 / k + shift(-1), e.x1 * sSceneX);
      if (e.x1 > 0.45f && std::fabs(e.x0) < 0.45f) return stretch(e.x0, e.x1, e.x0 * sSceneX, e.x1 / k + shift(1));
      return std::nullopt;
    }
    bool piece = false;
    if (is_line() && d.count > 7) {
      if (h < 0.15f) {
        skipLines = true;
        return std::nullopt;
      }
      piece = true;
    } else if (twoEnds) {
      piece = w > 0.01f && h > 0.01f;
    } else {
      piece = d.prim == kQuads && d.count == 4 && w <= 0.03f && h <= 0.04f;
    }
    if (!piece) return std::nullopt;
    // The shape scales by 1 / k while the centre moves to c * sSceneX. For c = 0.4, k = 4/3 and a
    // scene scale of 1 the offset is 0.1, and 0.3 + 0.1 puts the centre back at 0.4. A centre
    // returned by the memory takes precedence over the piece's own.
    const float c = sMem.note_marker_piece(e).value_or((e.x0 + e.x1) / 2);
    return scaled(1 / k, c * (sSceneX - 1 / k));
  }

  std::optional<Adjust> line() const {
    if (!is_line() || d.count != 2) return std::nullopt;
    float ax, ay, bx, by;
    if (!point_at(l, d, 0, ax, ay) || !point_at(l, d, 1, bx, by)) return std::nullopt;
    const int sa = sMem.line_end_side(ax, ay), sb = sMem.line_end_side(bx, by);
    // Ends that belong to opposite sides move separately, which lengthens the line. The minimum
    // distance keeps stretch from dividing by nearly zero.
    if (sa && sb && sa != sb && std::fabs(ax - bx) > 0.01f)
      return stretch(ax, bx, ax / k + shift(sa), bx / k + shift(sb));
    // With one end attached, the whole line follows that side and is recorded for lines that
    // continue it.
    const int side = sa ? sa : sb;
    if (!side) return std::nullopt;
    sMem.note_line(side > 0, ax, ay, bx, by);
    return place(side);
  }

  std::optional<Adjust> fixed() const {
    const float c = (e.x0 + e.x1) / 2, w = e.width(), h = e.height();
    int side = 0;
    // Sorts by position alone, so it comes after the rules that know a box's neighbours. x
    // 0.3..0.8 has its centre at 0.55 and goes right. The last two cases catch thin strips that
    // start at an edge but reach past the middle, such as x -0.95..0.4.
    if (e.x0 >= 0 && c > 0.45f)
      side = 1;
    else if (e.x1 <= 0 && c < -0.45f)
      side = -1;
    else if (e.x1 > 0.75f && e.x0 > -0.1f && c > 0.3f)
      side = 1;
    else if (e.x1 < 0.1f && e.x0 < -0.75f && c < -0.3f)
      side = -1;
    else if (h <= 0.1f && w > 0.2f && e.x1 <= 0.45f && e.x0 <= -0.9f)
      side = -1;
    else if (h <= 0.1f && w > 0.2f && e.x1 >= 0.9f && e.x0 >= -0.45f)
      side = 1;
    if (!side) return std::nullopt;
    return anchor(side);
  }

  // The first rule that matches wins, so the order is part of the behaviour: moving a rule changes
  // both the placement and what later draws find in sMem.
  Adjust run() const {
    sMem.anchored_frame();
    const bool known = sMem.x_place_known(e.x0, e.x1);
    if (auto a = solid()) return *a;
    if (auto a = window()) return *a;
    if (auto a = scissor()) return *a;
    bool skipLines = false;
    if (g_gxState.hudAimView && !known)
      if (auto a = aim(skipLines)) return *a;
    if (!skipLines)
      if (auto a = line()) return *a;
    // Has to precede fixed, which would pull the border of a centred box to the side by its
    // position and separate the two.
    if (sMem.border_of_kept(e)) return scaled(1 / k);
    if (auto a = fixed()) return *a;
    if (int side = sMem.contained_side(e)) return place(side);
    if (int side = sMem.chain_side(e)) return anchor(side);
    // No rule claimed the draw, so it stays centred at its original shape. The box and its picture
    // are noted so that later draws can be matched to them.
    sMem.note_kept(e);
    sMem.note_kept_image(candidate);
    return scaled(1 / k);
  }
};

// The logical scissor in the logical viewport's normalised coordinates.
std::optional<Extent> scissor_ndc() {
  const auto& s = g_gxState;
  const auto& v = s.logicalViewport;
  const auto& r = s.logicalScissor;
  if (!(v.width > 0 && v.height > 0)) return std::nullopt;
  // Screen y runs down and normalised y runs up, so the scissor's bottom edge gives y0. In a
  // viewport 640 wide from 0, a scissor at 480 of width 160 spans x 0.5..1.
  return Extent{(r.x - v.left) * 2 / v.width - 1, (r.x + r.width - v.left) * 2 / v.width - 1,
                1 - (r.y + r.height - v.top) * 2 / v.height, 1 - (r.y - v.top) * 2 / v.height};
}

int scissor_side() {
  auto n = scissor_ndc();
  // A wide scissor says nothing about a side. A narrower one must lie wholly in one half with its
  // centre beyond 0.45.
  if (!n || n->width() > 0.8f) return 0;
  const float c = (n->x0 + n->x1) / 2;
  if (c > 0.45f && n->x0 >= 0) return 1;
  if (c < -0.45f && n->x1 <= 0) return -1;
  return 0;
}

std::optional<Adjust> Chain::scissor() const {
  const int side = scissor_side();
  if (!side) return std::nullopt;
  const Extent n = *scissor_ndc();
  // Only the visible part is recorded; content scrolled outside the scissor would otherwise make
  // the remembered box too large.
  const Extent clipped{std::max(e.x0, n.x0), std::min(e.x1, n.x1), std::max(e.y0, n.y0), std::min(e.y1, n.y1)};
  sMem.note_anchored(side > 0, clipped, g_gxState.hudWindowSide);
  return place(side);
}

Adjust orthographic(const Draw& d, const Target& t, const PosLayout& l, DrawExtent& extent, float k, float u) {
  const auto& s = g_gxState;
  if (s.screenSpace2d) return kIdentity;
  if (s.screenSpace2dKept) return scaled(1 / k);
  if (!extent.get()) return kIdentity;
  const Extent& e = *extent.get();
  const void* candidate = picture_candidate(d, t);
  if (e.x0 <= -0.95f && e.x1 >= 0.95f) {
    // A full-screen picture keeps its shape only in a period with fewer than 20 perspective draws.
    // Over a 3-D scene the same quad is treated as an overlay and covers the whole width.
    if (e.y0 <= -0.95f && e.y1 >= 0.95f && d.count <= 4 && persp_draws_this_period() < 20 && !additive() &&
        s.numTevStages != 0 && whole_frame_texture(t)) {
      if (!sSaidWholeFrame) {
        sSaidWholeFrame = true;
        Log.info("whole-frame picture (a full-screen image): kept at its 4:3 shape");
      }
      return scaled(1 / k, 0, 1 / u);
    }
    // A picture that was kept at its shape while smaller keeps it when it grows to full width, and
    // noting it again extends that.
    if (sMem.kept_image_recently(candidate)) {
      sMem.note_kept_image(candidate);
      return scaled(1 / k, 0, 1 / u);
    }
    return kIdentity;
  }
  if (u > 1 && s.pixelFmt == 2) {
    const float kp = k / u;
    if (kp >= 1) return scaled(1 / kp);
    const auto& v = s.logicalViewport;
    // Shrinks y around logical row 132: the offset is (1 - kp) times that row's normalised y, so
    // the row itself does not move.
    const float oy = v.height > 0 ? (1 - kp) * (1 - (132 - v.top) * 2 / v.height) : 0;
    return scaled(1, 0, kp, oy);
  }
  const auto& m = s.proj;
  // An additive quad given directly in screen coordinates. In x its centre follows the scene to c
  // * sSceneX while its width takes 1 / k.
  if (d.prim == kQuads && d.count == 4 && m[0] == 1 && m[5] == 1 && m[3] == 0 && m[7] == 0 && additive()) {
    const float c = (e.x0 + e.x1) / 2, cy = (e.y0 + e.y1) / 2;
    return {1 / k, 1, 1, c * (sSceneX - 1 / k), cy * (sSceneY - 1 / u)};
  }
  if (!s.hudAnchoring) {
    sMem.note_kept_image(candidate);
    return scaled(1 / k);
  }
  return Chain{d, l, e, candidate, k}.run();
}

Adjust decide(const Draw& d, const Target& t, const PosLayout& l, DrawExtent& extent) {
  const auto& s = g_gxState;
  const float k = s.viewportPolicy == 2 ? 1 : widescreen_factor(t);
  if (k == 1) {
    // Without widening the scene scale must return to 1, or markers would go on using the one from
    // an earlier target size.
    sSceneX = sSceneY = 1;
    return kIdentity;
  }
  if (t.radarCamera && k > 1 && !t.offscreen) return kIdentity;
  if (render_to_texture_viewport(t)) return kIdentity;
  const float lh = float(t.logicalHeight);
  // Applies when fewer than 85 percent of the logical lines are copied to the display. For 480
  // lines with 360 copied, u is 1.333.
  const float u = s.letterboxFill == 1 && s.dispCopyLines != 0 && 0.85f * lh > float(s.dispCopyLines)
                      ? lh / float(s.dispCopyLines)
                      : 1;
  const float L = float(t.logicalWidth) / lh;
  if (s.projType == 0) return perspective(k, u, L);
  if (s.projType != 1) return kIdentity;
  return orthographic(d, t, l, extent, k, u);
}

// A scissored element that moves takes its scissor with it for this draw; the
// next draw that needs none gets the mapped one back.
void place_scissor(const Adjust& a, const Target& t) {
  auto& s = g_gxState;
  const auto& lv = s.logicalViewport;
  const auto& ls = s.logicalScissor;
  const bool moves = s.projType == 1 && (a[0] != 1 || a[3] != 0);
  // A scissor that spans the whole viewport width cuts nothing off sideways and can stay where it
  // is.
  const bool narrow = float(ls.x) > lv.left || float(ls.x + ls.width) < lv.left + lv.width;
  const auto& rv = s.renderViewport;
  // Normalised x through the adjustment to a target pixel. For x = 0.5, scale 0.75, offset 0.25
  // and a 1920-wide viewport at 0 the result is 1560.
  auto px = [&](float x) { return rv.left + (a[0] * x + a[3] + 1) / 2 * rv.width; };
  auto n = scissor_ndc();
  if (moves && narrow && n && t.width > 0 && std::isfinite(px(n->x0)) && std::isfinite(px(n->x1))) {
    // Saved only on the first override in a row, since after that renderScissor already holds a
    // moved rectangle.
    if (!s.scissorOverridden) sMappedScissor = s.renderScissor;
    const float width = float(t.width);
    // Rounds outwards so no partly covered column is lost. Clamping to the target, and right to at
    // least left, keeps the width from going negative.
    const int32_t left = int32_t(std::clamp(std::floor(px(n->x0)), 0.0f, width));
    const int32_t right = std::max(int32_t(std::clamp(std::ceil(px(n->x1)), 0.0f, width)), left);
    // Only a new rectangle is recorded: a scissor command ends draw merging.
    const gfx::ClipRect r{left, sMappedScissor.y, right - left, sMappedScissor.height};
    if (!s.scissorOverridden || r != s.renderScissor) set_render_scissor(r);
    s.scissorOverridden = true;
    return;
  }
  if (s.scissorOverridden) {
    if (s.renderScissor != sMappedScissor) set_render_scissor(sMappedScissor);
    s.scissorOverridden = false;
  }
}

}  // namespace

PosLayout pos_layout(uint32_t fmt) {
  const auto& s = g_gxState;
  PosLayout l;
  if (fmt >= 8) return l;
  for (uint32_t attr = GX_VA_PNMTXIDX; attr <= GX_VA_TEX7MTXIDX; ++attr) {
    // The matrix index attributes come before the position in the vertex, so their sizes add up to
    // its offset: two bytes for descriptor 3 and one for the others in use. valid stays 0 for a
    // bad format or a vertex without a position.
    const uint32_t desc = s.vtxDesc[attr];
    if (desc == 0) continue;
    if (attr == GX_VA_PNMTXIDX) l.pnmtxOffset = int32_t(l.offset);
    l.offset += desc == 3 ? 2 : 1;
  }
  const uint32_t desc = s.vtxDesc[GX_VA_POS];
  if (desc == 0) return l;
  const VtxAttrFmt& f = s.vtxFmts[fmt][GX_VA_POS];
  l.valid = 1;
  l.type = desc;
  l.compType = f.type;
  l.count = f.cnt == 0 ? 2 : 3;
  l.compSize = pos_comp_size(f.type);
  l.frac = f.frac;
  if (desc >= 2) {
    const ArrayState& a = s.arrays[GX_VA_POS];
    l.arrayData = a.data;
    l.arraySize = a.size;
    l.stride = a.stride;
    l.littleEndian = a.littleEndian;
  }
  return l;
}

// Checks only indexed positions against their array. For direct data the caller must already know
// that the vertex holds l.offset plus all the components, as checked_layout makes sure for the
// draws here.
bool layout_position(const PosLayout& l, const uint8_t* vertex, Vec4& out) {
  const uint8_t* p = vertex + l.offset;
  bool little = false;
  if (l.type >= 2) {
    const uint32_t index = l.type == 2 ? p[0] : load(p, 2, false);
    // The 64-bit product cannot wrap, so a large index fails here and does not land back inside
    // the array.
    if (!l.arrayData || uint64_t(index) * l.stride + uint64_t(l.count) * l.compSize > l.arraySize) return false;
    p = static_cast<const uint8_t*>(l.arrayData) + size_t(index) * l.stride;
    little = l.littleEndian;
  }
  const uint32_t s = l.compSize;
  out = {read_component(p, l.compType, l.frac, little), read_component(p + s, l.compType, l.frac, little),
         l.count == 3 ? read_component(p + 2 * s, l.compType, l.frac, little) : 0.0f, 1.0f};
  return true;
}

bool vertex_mv_pos(const PosLayout& l, const uint8_t* vertex, Vec4& out) {
  Vec4 p;
  if (!l.valid || !layout_position(l, vertex, p)) return false;
  // A matrix index in a vertex counts rows of three, so 3 means matrix 1 and 30 becomes index 10,
  // the first texture matrix.
  const uint32_t index = l.pnmtxOffset >= 0 ? vertex[l.pnmtxOffset] / 3 : g_gxState.currentPnMtx;
  const Mtx34& m = matrix_for(index);
  auto row = [&](int r) { return m[r][0] * p.x + m[r][1] * p.y + m[r][2] * p.z + m[r][3]; };
  out = {row(0), row(1), row(2), 1.0f};
  return true;
}

// Reads three components whatever the format's count, so the caller must provide three times the
// component size in bytes. An unknown type returns zeros.
Vec4 read_components(const uint8_t* p, uint32_t compType, uint8_t frac, bool littleEndian) {
  const uint32_t s = pos_comp_size(compType);
  if (s == 0) return {};
  return {read_component(p, compType, frac, littleEndian), read_component(p + s, compType, frac, littleEndian),
          read_component(p + 2 * s, compType, frac, littleEndian), 0.0f};
}

std::array<Vec4, 4> fold_projection(const std::array<float, 16>& proj, const std::array<float, 5>& adjust) {
  auto row = [&](int r) { return Vec4{proj[r * 4], proj[r * 4 + 1], proj[r * 4 + 2], proj[r * 4 + 3]}; };
  Vec4 p0 = row(0), p1 = row(1), p2 = row(2), p3 = row(3);
  const auto [sx, sy, kz, ox, oy] = adjust;
  if (sx != 1 || kz != 1) p0 = {p0.x * sx, p0.y * sx, p0.z * sx * kz, p0.w * sx};
  // Adding ox times the w row shifts x by ox after the division by w. It follows the scaling, so
  // the offset itself is not scaled.
  if (ox != 0) p0 = {p0.x + ox * p3.x, p0.y + ox * p3.y, p0.z + ox * p3.z, p0.w + ox * p3.w};
  if (sy != 1) p1 = {p1.x * sy, p1.y * sy, p1.z * sy, p1.w * sy};
  if (oy != 0) p1 = {p1.x + oy * p3.x, p1.y + oy * p3.y, p1.z + oy * p3.z, p1.w + oy * p3.w};
  return {p0, p1, Vec4{-p2.x, -p2.y, -p2.z, -p2.w}, p3};
}

Verdict place_2d(const Draw& d, const Target& t) {
  auto& s = g_gxState;
  // The memory needs the current frame and window side before a rule asks it anything, so these
  // two calls stay ahead of decide.
  sMem.frame = s.dispCopyCount;
  sMem.sync_window_side(s.hudWindowSide);
  const PosLayout l = checked_layout(d);
  const bool ortho = s.projType == 1;
  DrawExtent extent{l, d, false, false, {}};
  log_draw(l, d, extent);
  if (s.noLetterbox && ortho && letterbox_bars(l, d)) {
    if (!sSaidLetterbox) {
      sSaidLetterbox = true;
      Log.info("letterbox bars left out");
    }
    // Returns before decide, so a dropped draw changes neither the stored adjustment nor the
    // scissor.
    return Verdict::Drop;
  }
  const Adjust a = decide(d, t, l, extent);
  // Uniforms are marked dirty only on a real change, so a run of draws with the same placement
  // causes no extra updates here.
  if (a != s.projAdjust) {
    s.projAdjust = a;
    s.dirty |= DirtyUniforms;
  }
  place_scissor(a, t);
  return Verdict::Draw;
}

bool place_draw(const DrawView& v) {
  const auto& s = g_gxState;
  const uint64_t target = gfx::get_render_target_size();
  const uint64_t logical = logical_fb_size();
  const auto& lv = s.logicalViewport;
  Target t;
  // Both sizes arrive packed, with the width in the low 32 bits and the height in the high 32.
  t.width = uint32_t(target);
  t.height = uint32_t(target >> 32);
  t.logicalWidth = uint32_t(logical);
  t.logicalHeight = uint32_t(logical >> 32);
  t.offscreen = gfx::is_offscreen();
  t.radarCamera = is_radar_camera_rect(lv.left, lv.top, lv.width, lv.height);
  t.isCopyTexture = [](const void* data) { return g_gxState.copyTextures.contains(uint64_t(uintptr_t(data))); };
  return place_2d({v.prim, v.fmt, v.vertexCount, v.vertexSize, v.bytes}, t) == Verdict::Draw;
}

Stats stats() {
  Stats st{};
  for (int i = 0; i < 3; ++i) st.anchored[i] = uint32_t(sMem.anchored[i].size());
  for (int i = 0; i < 2; ++i) {
    st.kept[i] = uint32_t(sMem.kept[i].size());
    st.lines[i] = uint32_t(sMem.lines[i].size());
    st.cornerBoxes[i] = uint32_t(sMem.cornerBoxes[i].size());
  }
  st.markerPieces = uint32_t(sMem.markerPieces.size());
  st.markerGroups = uint32_t(sMem.markerGroups.size());
  st.xPlaces = uint32_t(sMem.xPlaces.size());
  for (const auto& [key, place] : sMem.xPlaces) st.xPlacesKnown += place.known;
  st.windowPanels = uint32_t(sMem.windowPanels.size());
  st.perspDraws = persp_draws_this_period();
  st.sceneX = sSceneX;
  st.sceneY = sSceneY;
  st.k = sFactor.k;
  return st;
}

// Returns all state of this unit to its start and reads the log switch again. A null now selects
// the steady clock, counted from this call.
void reset(double (*now)()) {
  sMem = Memory{};
  sPerspDraws = sPerspCopy = 0;
  sSceneX = sSceneY = 1;
  sFactor = {};
  sLoggedRenderToTexture.clear();
  sSaidLetterbox = sSaidWholeFrame = false;
  sMappedScissor = {};
  sNow = now;
  sStart = std::chrono::steady_clock::now();
  read_log_switch();
  sLogFrame = -1;
}

}  // namespace zezedo::gx::placement
