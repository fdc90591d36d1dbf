// The face-button icons and the prompt line in the player's controller
// style, drawn here from colours and line segments.
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/bc.h"
#include "gfx/prompt_files.h"
#include "gfx/prompts.h"
#include "gfx/tex_dump.h"
#include "input/input.h"
#include "mods/textures/textures.h"
#include "runtime/base/log.h"
#include "runtime/settings/settings.h"
#include "zezedo/texture_replacement.hpp"

namespace rt::gfx {
namespace {

namespace zt = zezedo::texture;

constexpr u32 kRgba8Host = 0x46;  // zezedo's host RGBA8 texture format
constexpr i32 kPriority = 1000;
// The icons stand in for 32x32 textures, so this is four times their side, the same factor
// upscale4 uses for the prompt line.
constexpr u32 kIconSize = 128;
constexpr u32 kLineW = 608, kLineH = 48, kCmpr = 14;

// In the Xbox style the colour fills the disc under a pale glyph; in the PlayStation style it
// colours the glyph on a dark disc.
struct Face {
  i32 button;
  char glyph;
  const char* name;
  f32 r, g, b;
};

constexpr const char* kStyleNames[2] = {"Xbox", "PlayStation"};

// Indexed by style, then button. Each button number equals its column and must stay within 0 to 3,
// because picture() uses it as an array index.
constexpr Face kFaces[2][4] = {
    {{0, 'A', "A", 0.30f, 0.72f, 0.22f},
     {1, 'B', "B", 0.86f, 0.18f, 0.16f},
     {2, 'X', "X", 0.13f, 0.45f, 0.90f},
     {3, 'Y', "Y", 0.96f, 0.76f, 0.10f}},
    {{0, 'x', "cross", 0.49f, 0.71f, 0.93f},
     {1, 'o', "circle", 0.95f, 0.38f, 0.40f},
     {2, 's', "square", 0.87f, 0.55f, 0.84f},
     {3, 't', "triangle", 0.26f, 0.82f, 0.70f}},
};

// GameCube A, B, X, Y: the face shown when no binding decides.
constexpr i32 kDefaultFace[4] = {0, 2, 1, 3};

// A stroke's centre line in glyph units: origin at the button's centre, y downwards, shapes within
// about half a unit each way. drawButton sets the scale and the stroke width.
struct Seg {
  f32 x0, y0, x1, y1;
};

// Appends a curve as straight chords. Angles are radians from +x towards +y, so a positive step
// runs clockwise on screen; 48 chords of 2*pi/48 close a circle.
void arc(std::vector<Seg>& out, f32 cx, f32 cy, f32 r, u32 chords, f32 from, f32 step) {
  for (u32 k = 0; k < chords; ++k) {
    const f32 a = f32(k) * step + from, b = f32(k + 1) * step + from;
    out.push_back({cx + r * std::cos(a), cy + r * std::sin(a), cx + r * std::cos(b), cy + r * std::sin(b)});
  }
}

std::vector<Seg> glyphSegments(char glyph) {
  constexpr f32 pi = 3.14159265358979f;
  switch (glyph) {
    case 'A':
      return {{-0.40f, 0.50f, 0, -0.50f}, {0, -0.50f, 0.40f, 0.50f}, {-0.24f, 0.19f, 0.24f, 0.19f}};
    case 'B': {
      std::vector<Seg> s = {{-0.29f, -0.50f, -0.29f, 0.50f},
                            {-0.29f, -0.50f, 0.04f, -0.50f},
                            {-0.29f, -0.02f, 0.07f, -0.02f},
                            {-0.29f, 0.50f, 0.07f, 0.50f}};
      // Both bowls are right-hand half circles that must meet the bars: the upper spans y -0.26
      // -/+ 0.24, that is -0.50 to -0.02, the lower 0.24 -/+ 0.26, that is -0.02 to 0.50.
      arc(s, 0.04f, -0.26f, 0.24f, 14, -pi / 2, pi / 14);
      arc(s, 0.07f, 0.24f, 0.26f, 14, -pi / 2, pi / 14);
      return s;
    }
    case 'X':
      return {{-0.33f, -0.50f, 0.33f, 0.50f}, {0.33f, -0.50f, -0.33f, 0.50f}};
    case 'Y':
      return {{-0.34f, -0.50f, 0, 0.03f}, {0.34f, -0.50f, 0, 0.03f}, {0, 0.03f, 0, 0.50f}};
    case 'x':
      return {{-0.43f, -0.43f, 0.43f, 0.43f}, {0.43f, -0.43f, -0.43f, 0.43f}};
    case 'o': {
      std::vector<Seg> s;
      arc(s, 0, 0, 0.45f, 48, 0, 2 * pi / 48);
      return s;
    }
    case 's':
      return {{-0.40f, -0.40f, 0.40f, -0.40f},
              {0.40f, -0.40f, 0.40f, 0.40f},
              {0.40f, 0.40f, -0.40f, 0.40f},
              {-0.40f, 0.40f, -0.40f, -0.40f}};
    case 't':
      return {{0, -0.50f, 0.50f, 0.36f}, {0.50f, 0.36f, -0.50f, 0.36f}, {-0.50f, 0.36f, 0, -0.50f}};
    default:
      return {};
  }
}

// Projects the point on the segment and clamps to its ends, which gives strokes round caps. From
// (3,0) to the segment (0,0)-(2,0), u is 1.5, clamped to 1, so the distance is 1. A segment of no
// length counts as a point.
f32 segDistance(f32 px, f32 py, const Seg& s) {
  const f32 ex = s.x1 - s.x0, ey = s.y1 - s.y0, len = ex * ex + ey * ey;
  const f32 u = len > 0 ? std::clamp(((px - s.x0) * ex + (py - s.y0) * ey) / len, 0.0f, 1.0f) : 0.0f;
  const f32 dx = px - (s.x0 + u * ex), dy = py - (s.y0 + u * ey);
  return std::sqrt(dx * dx + dy * dy);
}

// Taking the nearest stroke merges them into one shape, so crossings are not blended twice. With
// no segments the result stays huge and no glyph is drawn.
f32 glyphDistance(f32 px, f32 py, const std::vector<Seg>& segs) {
  f32 best = 1e9f;
  for (const Seg& s : segs) best = std::min(best, segDistance(px, py, s));
  return best;
}

struct Paint {
  f32 r = 0, g = 0, b = 0, a = 0;
  // Straight-alpha over.
  void over(f32 cr, f32 cg, f32 cb, f32 t) {
    const f32 na = t + (1 - t) * a;
    // Both layers fully transparent: the divisions below would be by zero.
    if (na <= 0) return;
    r = (cr * t + r * a * (1 - t)) / na;
    g = (cg * t + g * a * (1 - t)) / na;
    b = (cb * t + b * a * (1 - t)) / na;
    a = na;
  }
};

u8 byteOf(f32 v) { return u8(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// What the prompt line was rebuilt from and what is registered.
struct Baked {
  // `source` stays as loaded and `composed` is copied from it for each rebuild, so an earlier
  // button never shows through a later one.
  std::vector<u8> source, composed;
  u32 width = 0, height = 0;
  // -1 while no replacement line is registered; otherwise the face drawn into `composed`.
  i32 shownFace = -1;
  i32 style = 0;
  zt::ReplacementRegistration reg;
};

struct State {
  Baked baked;
  // By style and face, drawn when first needed and kept until a reset, since registrations are
  // given pointers into these buffers.
  std::array<std::array<std::vector<u8>, 4>, 2> pixels;
  std::vector<zt::ReplacementRegistration> registered;
  bool on = false;
  // The face shown for GameCube A, B, X and Y, in that order.
  std::array<i32, 4> shown = {0, 0, 0, 0};
  i32 style = 0;
  bool previewed = false;
};
State s;

const Face& faceOf(i32 style, i32 button) {
  for (const Face& f : kFaces[style])
    if (f.button == button) return f;
  return kFaces[style][0];
}

const std::vector<u8>& picture(i32 style, i32 face) {
  std::vector<u8>& p = s.pixels[style][face];
  if (p.empty()) p = drawButton(style, face, kIconSize);
  return p;
}

// Four times each way, bilinear.
std::vector<u8> upscale4(const std::vector<u8>& src, u32 w, u32 h) {
  // Samples at pixel centres: output column 2 maps to 2.5 * 0.25 - 0.5 = 0.125, so seven eighths
  // of texel 0 and one eighth of texel 1. The clamps repeat the border texels.
  const u32 W = w * 4, H = h * 4;
  std::vector<u8> out(size_t(W) * H * 4);
  for (u32 y = 0; y < H; ++y) {
    const f32 sy = std::clamp((f32(y) + 0.5f) * 0.25f - 0.5f, 0.0f, f32(h - 1));
    const u32 y0 = u32(sy), y1 = std::min(y0 + 1, h - 1);
    const f32 fy = sy - f32(y0);
    for (u32 x = 0; x < W; ++x) {
      const f32 sx = std::clamp((f32(x) + 0.5f) * 0.25f - 0.5f, 0.0f, f32(w - 1));
      const u32 x0 = u32(sx), x1 = std::min(x0 + 1, w - 1);
      const f32 fx = sx - f32(x0);
      for (u32 c = 0; c < 4; ++c) {
        auto p = [&](u32 xx, u32 yy) { return f32(src[(size_t(yy) * w + xx) * 4 + c]); };
        const f32 v = (1 - fy) * ((1 - fx) * p(x0, y0) + fx * p(x1, y0)) + fy * ((1 - fx) * p(x0, y1) + fx * p(x1, y1));
        out[(size_t(y) * W + x) * 4 + c] = u8(std::lround(v));
      }
    }
  }
  return out;
}

u32 le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

// The pack's DXT1 or DXT5 prompt line, first level; false for anything else.
bool packSource(const std::string& fileName) {
  // On every false return `baked` is untouched, so the caller can fall back to the game's own
  // texture.
  if (mods::loadedTextureCount() == 0) return false;
  const std::string path = mods::findPackFile(fileName);
  if (path.empty()) return false;
  std::vector<u8> file;
  // A DDS file starts with a 4-byte magic and a 124-byte header; the size test must come before
  // the reads at fixed offsets below.
  if (!prompts::readFile(path, file) || file.size() < 128 || std::memcmp(file.data(), "DDS ", 4) != 0) return false;
  const bool dxt1 = std::memcmp(&file[84], "DXT1", 4) == 0, dxt5 = std::memcmp(&file[84], "DXT5", 4) == 0;
  const u32 h = le32(&file[12]), w = le32(&file[16]);
  if (!(dxt1 || dxt5) || h == 0 || h > prompts::kMaxDdsSide || w == 0 || w > prompts::kMaxDdsSide) return false;
  // Blocks cover 4x4 pixels, partial ones counting whole, at 8 bytes for DXT1 and 16 for DXT5. A
  // 608x48 DXT1 picture needs 128 + 152 * 12 * 8 = 14720 bytes.
  const u64 need = 128 + u64((w + 3) / 4) * ((h + 3) / 4) * (dxt1 ? 8 : 16);
  if (file.size() < need) return false;
  std::vector<u8> px = dxt1 ? bc::decodeBc1(&file[128], w, h) : bc::decodeBc3(&file[128], w, h);
  // Only whole multiples of the game's 608x48 are taken, such as 1216x96; the two factors may
  // differ, which is why composeBaked scales x and y apart.
  if (w % kLineW != 0 || h % kLineH != 0) return false;
  s.baked.source = std::move(px);
  s.baked.width = w;
  s.baked.height = h;
  logf("gfx", "button prompts: %s from the texture pack", fileName.c_str());
  return true;
}

// Brings the registered line in step with the current style and face. It does nothing until a
// source is loaded, so buttonIconsUpdate may call it at any time.
void composeBaked() {
  Baked& b = s.baked;
  if (b.source.empty()) return;
  // Element 2 is GameCube X, the one button this line shows.
  const i32 face = s.on ? s.shown[2] : -1;
  if (face == b.shownFace && s.style == b.style) return;
  // The old registration goes first, because the buffer it was given is rewritten below.
  zt::unregister_replacement(b.reg);
  b.reg = {};
  b.shownFace = face;
  b.style = s.style;
  if (face < 0) return;
  const u32 W = b.width, H = b.height;
  const f32 sx = f32(W) / kLineW, sy = f32(H) / kLineH;
  b.composed = b.source;
  // The GameCube button goes under the colour just left of it.
  const u32 r0 = u32(std::floor(17 * sy)), r1 = std::min(H, u32(std::floor(43 * sy)));
  const u32 c0 = u32(std::floor(12 * sx)), c1 = std::min(W, u32(std::floor(43 * sx)));
  const i64 fillCol = std::max<i64>(0, i64(c0) - 2);
  u8 fill[4];
  std::memcpy(fill, &b.source[(size_t(r0) * W + size_t(fillCol)) * 4], 4);
  for (u32 y = r0; y < r1; ++y)
    for (u32 x = c0; x < c1; ++x) std::memcpy(&b.composed[(size_t(y) * W + x) * 4], fill, 4);

  // Largest square icon that fits the box once narrowed: 26 is the box's height and 38.75 its
  // width of 31 times 1.25. At four times the size n is min(104, 155) = 104 and m below is 83.
  const u32 n = std::max<u32>(8, u32(std::floor(std::min(26 * sy, 38.75f * sx))));
  const std::vector<u8> icon = drawButton(s.style, face, n);
  // Narrower by 1.25, as the game's own button is drawn.
  const u32 m = std::max<u32>(4, u32(std::lround(f32(n) / 1.25f)));
  std::vector<u8> narrow(size_t(m) * n * 4);
  // Only columns are resampled; the height stays n.
  for (u32 j = 0; j < m; ++j) {
    const f32 f = std::clamp((f32(j) + 0.5f) * f32(n) / f32(m) - 0.5f, 0.0f, f32(n - 1));
    const u32 i0 = u32(f), i1 = std::min(i0 + 1, n - 1);
    const f32 w = f - f32(i0);
    for (u32 y = 0; y < n; ++y)
      for (u32 c = 0; c < 4; ++c) {
        const f32 v = (1 - w) * icon[(size_t(y) * n + i0) * 4 + c] + w * icon[(size_t(y) * n + i1) * 4 + c];
        narrow[(size_t(y) * m + j) * 4 + c] = u8(std::lround(v));
      }
  }
  const i64 left = i64(std::trunc(27.5f * sx - f32(m) / 2)), top = i64(std::trunc(30 * sy - f32(n) / 2));
  for (u32 y = 0; y < n; ++y)
    for (u32 x = 0; x < m; ++x) {
      const i64 tx = left + x, ty = top + y;
      // The minimum icon sizes and rounding could carry pixels past the picture, so those outside
      // are dropped.
      if (tx < 0 || ty < 0 || tx >= i64(W) || ty >= i64(H)) continue;
      const u8* p = &narrow[(size_t(y) * m + x) * 4];
      u8* d = &b.composed[(size_t(ty) * W + size_t(tx)) * 4];
      const f32 t = f32(p[3]) / 255.0f;
      for (u32 c = 0; c < 3; ++c) d[c] = u8(std::lround(t * p[c] + (1 - t) * d[c]));
      d[3] = std::max(d[3], p[3]);
    }
  // The key describes the game's texture, so it keeps 608x48 whatever the size of the
  // replacement's pixels.
  const zt::TextureSourceKey key{detail::promptHashes().line, 0, kLineW, kLineH, kCmpr, false};
  b.reg = zt::register_replacement(
      key,
      {b.composed.data(), b.composed.size(), W, H, 1, kRgba8Host, s.style == 1 ? "PlayStation prompt" : "Xbox prompt"},
      {kPriority});
  logf("gfx", "button prompts: %ux%u prompt texture rebuilt (%ux%u) with %s %s", kLineW, kLineH, W, H,
       kStyleNames[s.style], faceOf(s.style, face).name);
}

// With J5_BUTTON_PREVIEW set to a directory, writes all eight icons there as PNG. They go through
// picture(), so they are then already cached for use.
void preview() {
  const char* dir = std::getenv("J5_BUTTON_PREVIEW");
  if (!dir) return;
  for (i32 style = 0; style < 2; ++style)
    for (const Face& f : kFaces[style]) {
      const std::string path = std::string(dir) + (style ? "/playstation_" : "/xbox_") + f.name + ".png";
      if (!texdump::writePng(path, kIconSize, kIconSize, picture(style, f.button).data()))
        logf("gfx", "could not write the button preview %s", path.c_str());
    }
}

}  // namespace

namespace detail {

// Returned by mutable reference, so a caller can change the hashes matched from then on. `icons`
// follows the order GameCube A, B, X, Y.
PromptHashes& promptHashes() {
  static PromptHashes h = {
      {0x5327238285151b94ull, 0x3ca89f012e4cb21bull, 0xf9af139ad390db09ull, 0xffd2bf4300eed61aull},
      0x8ce44bb872a52261ull,
      {0x4b8d940e97a841a0ull, 0x78302bed346c8a6aull, 0x2503b2a6989bb963ull, 0xb7b7856369c1f517ull}};
  return h;
}

// The controller queries go through this changeable table instead of direct calls, so a caller can
// substitute its own answers.
PromptInputs& promptInputs() {
  static PromptInputs in = {input::kbmPromptsInUse, input::kbmLayout, input::kvr2LayoutInUse, input::port1PlayStation,
                            input::port1FaceButtons};
  return in;
}

// Registrations are withdrawn before the state is wiped, as the wipe frees their pixels and loses
// their handles. The preview is also written again at the next update.
void resetButtonPrompts() {
  zt::unregister_replacements(s.registered);
  zt::unregister_replacement(s.baked.reg);
  s = State{};
}

}  // namespace detail

// Each pixel is shaded from its distance to the disc's edge and to the glyph's strokes, so any
// size comes out smooth. Layers go on in a fixed order: disc, highlight, glyph shadow, glyph.
std::vector<u8> drawButton(i32 style, i32 faceButton, u32 size) {
  const Face& face = faceOf(style, faceButton);
  const bool xbox = style == 0;
  // R is the disc's radius, G the pixels per glyph unit and K half the stroke width. At size 128
  // in the Xbox style they are about 60.2, 58.9 and 8.2 pixels.
  const f32 N = f32(size), R = 0.47f * N, G = 0.46f * N, K = (xbox ? 0.064f : 0.056f) * N, rim = 0.045f * N;
  const f32 disc[3] = {xbox ? face.r : 0.16f, xbox ? face.g : 0.16f, xbox ? face.b : 0.18f};
  const f32 glyph[3] = {xbox ? 0.97f : face.r, xbox ? 0.97f : face.g, xbox ? 0.97f : face.b};
  const f32 shadow[3] = {xbox ? face.r * 0.25f : 0, xbox ? face.g * 0.25f : 0, xbox ? face.b * 0.25f : 0};
  // The rim factor darkens the coloured Xbox disc's edge but brightens that of the nearly black
  // PlayStation disc.
  const f32 rimFactor = xbox ? 0.62f : 2.3f, highlight = xbox ? 0.28f : 0.18f;
  const std::vector<Seg> segs = glyphSegments(face.glyph);
  std::vector<u8> out(size_t(size) * size * 4, 0);
  for (u32 y = 0; y < size; ++y)
    for (u32 x = 0; x < size; ++x) {
      const f32 dx = f32(x) + 0.5f - N / 2, dy = f32(y) + 0.5f - N / 2, d = std::sqrt(dx * dx + dy * dy);
      // Coverage falls from 1 to 0 across one pixel at the edge; a pixel centre exactly on the
      // radius gets 0.5.
      const f32 a = std::clamp(R - d + 0.5f, 0.0f, 1.0f);
      if (a == 0) continue;
      // Light from above: the factor is 1.00 at the centre, 0.98 at the top edge and 0.66 at the
      // bottom edge.
      f32 shade = std::clamp(0.82f - 0.16f * dy / R + 0.18f * (1 - d / R), 0.55f, 1.15f);
      if (d > R - rim) shade *= rimFactor;
      Paint p{std::min(disc[0] * shade, 1.0f), std::min(disc[1] * shade, 1.0f), std::min(disc[2] * shade, 1.0f), a};
      // A soft ellipse centred 0.42 R above the middle; it ends at the disc's centre line and
      // fades to nothing at its outline.
      const f32 hy = (dy + 0.42f * R) / (0.42f * R), hx = dx / (0.78f * R), h = 1 - hy * hy - hx * hx;
      if (h > 0) p.over(1, 1, 1, std::min(h, 1.0f) * highlight * a);
      // Subtracting the offset moves the shadow right and down. The distance is in glyph units, so
      // G turns it into pixels before it is compared with K.
      const f32 cs =
          std::clamp(K - G * glyphDistance((dx - 0.012f * N) / G, (dy - 0.022f * N) / G, segs) + 0.5f, 0.0f, 1.0f);
      if (cs > 0) p.over(shadow[0], shadow[1], shadow[2], 0.55f * cs * a);
      const f32 cg = std::clamp(K - G * glyphDistance(dx / G, dy / G, segs) + 0.5f, 0.0f, 1.0f);
      if (cg > 0) p.over(glyph[0], glyph[1], glyph[2], cg * a);
      u8* o = &out[(size_t(y) * size + x) * 4];
      o[0] = byteOf(p.r);
      o[1] = byteOf(p.g);
      o[2] = byteOf(p.b);
      o[3] = u8(std::lround(std::min(p.a, 1.0f) * 255.0f));
    }
  return out;
}

// Returns -1 for the game's own buttons, 0 for Xbox, 1 for PlayStation. The automatic case asks
// about port 1 at each call, so the answer can change during play.
i32 buttonPromptStyle() {
  switch (settings::get().button_prompts) {
    case settings::ButtonPrompts::GameCube:
      return -1;
    case settings::ButtonPrompts::PlayStation:
      return 1;
    case settings::ButtonPrompts::Xbox:
      return 0;
    default:
      return detail::promptInputs().port1PlayStation() ? 1 : 0;
  }
}

void buttonIconsNoteTexture(u32 format, u32 width, u32 height, const u8* data, u32 bytes) {
  // The cheap tests come first so that few textures are hashed, and once a source is held nothing
  // more is examined.
  if (format != kCmpr || width != kLineW || height != kLineH || !data || !s.baked.source.empty()) return;
  const u64 hash = XXH64(data, bytes, 0);
  if (hash != detail::promptHashes().line) return;
  char name[64];
  std::snprintf(name, sizeof name, "tex1_%ux%u_%016llx_%u.dds", kLineW, kLineH, (unsigned long long)hash, kCmpr);
  if (!packSource(name)) {
    std::vector<u8> px;
    // A failed decode leaves the source empty, so the next sight of the texture tries again.
    if (!texdump::decodeRgba(kCmpr, kLineW, kLineH, data, 0, nullptr, 0, px) || px.size() < size_t(kLineW) * kLineH * 4)
      return;
    s.baked.source = upscale4(px, kLineW, kLineH);
    s.baked.width = kLineW * 4;
    s.baked.height = kLineH * 4;
  }
  // With prompts on, -1 differs from the wanted face and forces the first build; with them off it
  // matches and the game's line stays.
  s.baked.shownFace = -1;
  composeBaked();
}

// Meant to be called repeatedly: it compares the wanted style and faces with those in place and
// re-registers only on a change.
void buttonIconsUpdate() {
  if (!s.previewed) {
    s.previewed = true;
    preview();
  }
  const i32 wanted = buttonPromptStyle();
  const bool on = wanted >= 0;
  const i32 style = on ? wanted : 0;
  std::array<i32, 4> faces = {0, 0, 0, 0};
  if (on) {
    faces = detail::promptInputs().port1FaceButtons();
    for (u32 i = 0; i < 4; ++i)
      if (faces[i] < 0) faces[i] = kDefaultFace[i];
  }
  if (on == s.on && faces == s.shown && style == s.style) return;
  zt::unregister_replacements(s.registered);
  s.registered.clear();
  s.on = on;
  s.shown = faces;
  s.style = style;
  // Reads the three fields just set, so it must follow them, and must precede the return below so
  // that switching off also withdraws the line.
  composeBaked();
  if (!on) {
    logf("gfx", "button prompts: GameCube");
    return;
  }
  for (u32 i = 0; i < 4; ++i) {
    // Two GameCube buttons may show the same face; both registrations then point at one cached
    // picture.
    const std::vector<u8>& p = picture(style, faces[i]);
    const zt::TextureSourceKey key{detail::promptHashes().icons[i], 0, 32, 32, 6, false};
    s.registered.push_back(zt::register_replacement(
        key,
        {p.data(), p.size(), kIconSize, kIconSize, 1, kRgba8Host, style == 1 ? "PlayStation button" : "Xbox button"},
        {kPriority}));
  }
  logf("gfx", "button prompts: %s (GameCube A/B/X/Y show %s %s %s %s)", kStyleNames[style],
       faceOf(style, faces[0]).name, faceOf(style, faces[1]).name, faceOf(style, faces[2]).name,
       faceOf(style, faces[3]).name);
}

}  // namespace rt::gfx
