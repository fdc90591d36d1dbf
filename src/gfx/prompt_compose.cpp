// The text prompts drawn again at four times their size: pieces moved, an
// icon or key cap in place of the GameCube button, the torture prompt's
// boxes repainted; 16 samples a pixel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "gfx/prompt_files.h"
#include "gfx/prompt_text.h"
#include "gfx/tex_dump.h"
#include "runtime/base/log.h"

namespace rt::gfx::prompts {
namespace {

struct Pt {
  f32 x, y;
};
using Polyline = std::vector<Pt>;

// Strokes of each character in a box 5 wide and 6 high, y downwards. Only the characters of the
// key texts in this file are here, so a new key text needs its strokes added or it is drawn with
// gaps.
const std::map<char, std::vector<Polyline>>& glyphLines() {
  static const std::map<char, std::vector<Polyline>> kGlyphs = {
      {'U', {{{0, 0}, {0, 4.8f}, {1.2f, 6}, {3.8f, 6}, {5, 4.8f}, {5, 0}}}},
      {'E', {{{5, 0}, {0, 0}, {0, 6}, {5, 6}}, {{0, 3}, {4, 3}}}},
      {'S',
       {{{5, 0.8f},
         {4.2f, 0},
         {0.8f, 0},
         {0, 0.8f},
         {0, 2.2f},
         {0.8f, 3},
         {4.2f, 3},
         {5, 3.8f},
         {5, 5.2f},
         {4.2f, 6},
         {0.8f, 6},
         {0, 5.2f}}}},
      {'C', {{{5, 0.8f}, {4.2f, 0}, {0.8f, 0}, {0, 0.8f}, {0, 5.2f}, {0.8f, 6}, {4.2f, 6}, {5, 5.2f}}}},
      {'T', {{{0, 0}, {5, 0}}, {{2.5f, 0}, {2.5f, 6}}}},
      {'A', {{{0, 6}, {0, 1.5f}, {1.5f, 0}, {3.5f, 0}, {5, 1.5f}, {5, 6}}, {{0, 3.4f}, {5, 3.4f}}}},
      {'B', {{{0, 0}, {0, 6}, {4, 6}, {5, 5}, {5, 4}, {4, 3}, {0, 3}}, {{0, 0}, {4, 0}, {5, 1}, {5, 2}, {4, 3}}}},
      {'2', {{{0, 1}, {1, 0}, {4, 0}, {5, 1}, {5, 2.2f}, {0, 6}, {5, 6}}}},
  };
  return kGlyphs;
}

// Projects the point on the segment and clamps to its ends, so strokes get round caps. len is the
// squared length; a segment of no length gives u = 0 and the distance to its one point.
f32 segDist(f32 px, f32 py, f32 ax, f32 ay, f32 bx, f32 by) {
  const f32 ex = bx - ax, ey = by - ay, len = ex * ex + ey * ey;
  const f32 u = len > 0 ? std::clamp(((px - ax) * ex + (py - ay) * ey) / len, 0.0f, 1.0f) : 0.0f;
  const f32 dx = px - (ax + u * ex), dy = py - (ay + u * ey);
  return std::sqrt(dx * dx + dy * dy);
}

// Glyphs are 5u wide with gaps of 2.2u between them: three letters at u = 1 take 15 + 4.4 = 19.4.
// The step of 7.2u in keyIconPart must stay in line with this.
f32 textWidth(f32 u, size_t n) { return n ? u * 5 * f32(n) + u * 2.2f * f32(n - 1) : 0.0f; }

// Key texts by key index; layout B's third is the mouse.
KeyIcon keyFor(u32 keyIndex, i32 style) {
  // Style 2 takes kA, any other style kB. keyIndex is not checked and must be below 3; a null text
  // makes keyIconPart draw the mouse.
  static const char* const kA[3] = {"TAB", "ESC", "U"};
  static const char* const kB[3] = {"2", "TAB", nullptr};
  return {style == 2 ? kA[keyIndex] : kB[keyIndex]};
}

bool inRect(f32 x, f32 y, f32 x0, f32 y0, f32 x1, f32 y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; }

// x and y are in unscaled pixels from the icon's top left.
bool controllerCovers(i32 style, f32 x, f32 y) {
  if (style == 1)
    return inRect(x, y, 8, 2, 10, 8) || segDist(x, y, 3.5f, 3, 6.5f, 8) <= 1 || segDist(x, y, 14.5f, 3, 11.5f, 8) <= 1;
  const bool frontOuter = inRect(x, y, 6, 5, 18, 12);
  // The front frame's hollow hides the back frame, so this returns before the back one is tested:
  // (11, 8) lies on the back frame's edge but counts as uncovered.
  if (frontOuter) return !inRect(x, y, 8, 7, 16, 10);
  return inRect(x, y, 0, 2, 12, 9) && !inRect(x, y, 2, 4, 10, 7);
}

struct Rgb {
  u32 r, g, b;
};
constexpr Rgb kBlack{0, 0, 0};

const Rgb& boxColor(u32 i) {
  static const Rgb kColors[3] = {{30, 110, 217}, {224, 120, 190}, {165, 165, 165}};
  return kColors[i];
}

// Icon centres in unscaled picture pixels; keyCapIcon takes its top edge from the same y values.
constexpr f32 kBoxIconX[2] = {151.4f, 110.4f}, kBoxIconY[2] = {9.4f, 31.4f};
constexpr f32 kBoxRadius = 6.4f;
struct Rect {
  u32 x0, y0, x1, y1;
};
// Areas repainted for the icons, right and bottom edges excluded. The second must stay wide enough
// for a three-letter cap, which runs from x = 104 to about 131.7.
constexpr Rect kBoxClear[2] = {{144, 2, 160, 18}, {103, 19, 160, 41}};

bool within(f32 d, f32 r) { return d <= r; }

// The colour icon i gives the sample, or nothing when it does not cover it.
bool roundIcon(u32 i, i32 style, f32 x, f32 y, Rgb& out) {
  // From here on, t and v are measured in radii from the icon's centre, so the symbol sizes below
  // are fractions of the radius.
  const f32 t = (x - kBoxIconX[i]) / kBoxRadius, v = (y - kBoxIconY[i]) / kBoxRadius;
  if (t * t + v * v > 1) return false;
  const bool ps = style == 1;
  bool symbol;
  if (i == 0 && ps) {
    // The larger of the two distances is constant along a square, so a band of it gives a square
    // outline.
    const f32 m = std::max(std::abs(t), std::abs(v));
    symbol = m >= 0.28f && m <= 0.46f;
  } else if (i == 0) {
    symbol = within(segDist(t, v, -0.42f, -0.42f, 0.42f, 0.42f), 0.14f) ||
             within(segDist(t, v, -0.42f, 0.42f, 0.42f, -0.42f), 0.14f);
  } else if (ps) {
    symbol = within(segDist(t, v, 0, -0.55f, 0, 0.10f), 0.11f) ||
             within(segDist(t, v, -0.55f, -0.4f, -0.2f, 0.2f), 0.11f) ||
             within(segDist(t, v, 0.55f, -0.4f, 0.2f, 0.2f), 0.11f);
  } else {
    auto in = [&](f32 a0, f32 a1, f32 b0, f32 b1) { return t >= a0 && t <= a1 && v >= b0 && v <= b1; };
    const bool frontOuter = in(-0.2f, 0.55f, -0.15f, 0.45f);
    // As in controllerCovers, the front frame's whole area, hollow included, is kept free of the
    // back frame.
    const bool front = frontOuter && !in(-0.07f, 0.42f, -0.02f, 0.32f);
    const bool back = !frontOuter && in(-0.55f, 0.2f, -0.45f, 0.15f) && !in(-0.42f, 0.07f, -0.32f, 0.02f);
    symbol = front || back;
  }
  out = symbol ? kBlack : boxColor(i == 0 ? (ps ? 1 : 0) : 2);
  return true;
}

bool keyCapIcon(u32 i, i32 style, f32 x, f32 y, Rgb& out) {
  constexpr f32 H = 12.8f;
  // The same texts as keyFor gives for indices 2 and 1; change both together.
  const KeyIcon key = i == 0 ? KeyIcon{style == 2 ? "U" : nullptr} : KeyIcon{style == 2 ? "ESC" : "TAB"};
  const f32 top = kBoxIconY[i] - 6.4f, left = i == 0 ? 145.0f : 104.0f;
  const f32 u = H * 0.5f / 6;
  // Text caps are never narrower than high: "U" needs about 12.4 and gets 12.8. The mouse's 9.216
  // is 0.72 of the height, the ratio layoutFor uses too.
  const f32 width = key.text ? std::max(H, textWidth(u, std::strlen(key.text)) + 7.04f) : 9.216f;
  const u32 part = keyIconPart(key, x - left, y - top, width, H, true);
  if (part == 0) return false;
  out = part == 3 ? Rgb{255, 255, 255} : part == 1 ? (key.text ? Rgb{205, 205, 205} : Rgb{165, 165, 165}) : kBlack;
  return true;
}

// Bilinear enlargement of four-byte pixels; src must hold w * h * 4 bytes. A scale below 2 returns
// the picture unchanged.
std::vector<u8> enlarge(const std::vector<u8>& src, u32 w, u32 h, u32 s) {
  if (s < 2) return src;
  const u32 W = w * s, H = h * s;
  std::vector<u8> out(size_t(W) * H * 4);
  for (u32 y = 0; y < H; ++y) {
    // Maps pixel centres to pixel centres: at scale 4, row 6 gives 6.5 / 4 - 0.5 = 1.125, so row 1
    // counts 7/8 and row 2 counts 1/8. The clamp repeats the edge rows.
    const f32 sy = std::clamp((f32(y) + 0.5f) / f32(s) - 0.5f, 0.0f, f32(h - 1));
    const u32 y0 = u32(sy), y1 = std::min(y0 + 1, h - 1);
    const f32 fy = sy - f32(y0);
    for (u32 x = 0; x < W; ++x) {
      const f32 sx = std::clamp((f32(x) + 0.5f) / f32(s) - 0.5f, 0.0f, f32(w - 1));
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

}  // namespace

// A piece whose first is negative is the icon's slot; the others are column ranges of the source
// picture.
bool controllerIcon(const Prompt& row) {
  for (i32 i = 0; i < row.pieceCount; ++i)
    if (row.pieces[i].first < 0) return true;
  return false;
}

// Tells what lies at a point of the key cap or mouse: 0 outside, 1 the face, 2 lines and letters,
// 3 the left mouse button. Box mode leaves out the outline and draws the text larger.
u32 keyIconPart(const KeyIcon& key, f32 x, f32 y, f32 w, f32 h, bool boxMode) {
  const f32 hx = w / 2 - 0.3f, hy = h / 2 - 0.3f;
  const f32 radius = key.text ? 0.22f * h : 0.95f * hx;
  const f32 qx = std::abs(x - w / 2) - hx + radius, qy = std::abs(y - h / 2) - hy + radius;
  const f32 mx = std::max(qx, 0.0f), my = std::max(qy, 0.0f);
  // Signed distance to a rounded rectangle: negative inside, zero on the edge. The outline tests
  // below use it as depth.
  const f32 d = std::min(std::max(qx, qy), 0.0f) + std::sqrt(mx * mx + my * my) - radius;
  if (d > 0) return 0;
  if (!key.text) {
    // The line under the buttons and the one between them are tested before the left button, which
    // would otherwise paint over them.
    const f32 yd = 0.3f + 0.42f * h;
    if (std::abs(y - yd) <= 0.045f * h) return 2;
    if (y < yd && std::abs(x - w / 2) <= 0.045f * h) return 2;
    if (!boxMode && d > -0.09f * h) return 2;
    if (y < yd && x < w / 2) return 3;
    return 1;
  }
  if (!boxMode && d > -0.09f * h) return 2;
  const f32 g = boxMode ? 0.5f : 0.46f, stroke = boxMode ? 0.6f : 0.56f;
  const f32 u = h * g / 6;
  const size_t n = std::strlen(key.text);
  const f32 tw = textWidth(u, n);
  const auto& glyphs = glyphLines();
  for (size_t i = 0; i < n; ++i) {
    const auto it = glyphs.find(key.text[i]);
    // An unknown character still takes up its width, as textWidth counts characters and not
    // glyphs.
    if (it == glyphs.end()) continue;
    const f32 ox = w / 2 - tw / 2 + 7.2f * u * f32(i), oy = h / 2 - h * g / 2;
    for (const Polyline& line : it->second)
      for (size_t k = 0; k + 1 < line.size(); ++k)
        if (segDist(x, y, ox + u * line[k].x, oy + u * line[k].y, ox + u * line[k + 1].x, oy + u * line[k + 1].y) <=
            stroke * u)
          return 2;
  }
  return 1;
}

// Chooses the row's pieces for the style and draws the icon, if there is one, at full scale as
// white pixels with coverage in alpha. There is one icon buffer, so a layout may hold just one
// icon piece.
Layout layoutFor(const Prompt& row, i32 style, u32 scale, std::vector<u8>& icon, u32& iconWidth) {
  icon.clear();
  iconWidth = 0;
  Layout out;
  // Rows without key pieces keep the controller layout even in a keyboard style.
  const bool keys = style > 1 && row.keyPieceCount != 0;
  out.count = keys ? row.keyPieceCount : row.pieceCount;
  for (i32 i = 0; i < out.count; ++i) out.pieces[i] = keys ? row.keyPieces[i] : row.pieces[i];
  out.rightAligned = row.rightAligned;
  out.width = row.width;
  for (i32 i = 0; i < out.count; ++i) {
    Piece& piece = out.pieces[i];
    if (piece.first >= 0) continue;
    const f32 H = row.keyHeight;
    KeyIcon key;
    f32 K = 0;
    if (keys) {
      key = keyFor(row.keyIndex, style);
      K = key.text ? std::max(H, 0.55f * H + textWidth(0.46f * H / 6, std::strlen(key.text))) : 0.72f * H;
      // Two spare columns or a little more on each side. With H = 20, "TAB" gives K = 40.75 and a
      // slot of 41 + 4 = 45. mapColumn reads this width later, so it must be stored in the piece.
      piece.second = i32(std::ceil(K)) + 4;
    }
    iconWidth = u32(piece.second);
    const u32 W = iconWidth * scale, Hpx = row.height * scale;
    icon.assign(size_t(W) * Hpx * 4, 255);
    const f32 shift = (f32(iconWidth) - K) / 2;
    for (u32 r = 0; r < Hpx; ++r)
      for (u32 c = 0; c < W; ++c) {
        u32 n = 0;
        for (u32 m = 0; m < 4; ++m)
          for (u32 j = 0; j < 4; ++j) {
            const f32 x = (f32(c) + 0.125f + 0.25f * f32(j)) / f32(scale);
            const f32 y = (f32(r) + (f32(m) + 0.5f) / 4) / f32(scale);
            bool covered;
            if (keys) {
              // The face, part 1, stays transparent, so only lines, letters and the left mouse
              // button show.
              const u32 part = keyIconPart(key, x - shift, y - row.keyTop, K, H, false);
              covered = part == 2 || part == 3;
            } else {
              covered = controllerCovers(style, x, y);
            }
            n += covered;
          }
        // 8 of 16 samples give 127, all 16 give 255.
        icon[(size_t(r) * W + c) * 4 + 3] = u8(n * 255 / 16);
      }
  }
  return out;
}

// Finds what fills unscaled column c: 0 nothing, 1 a source column, 2 an icon column. column is
// set only for 1 and 2.
u32 mapColumn(const Layout& layout, u32 c, u32& column) {
  i32 total = 0;
  for (i32 i = 0; i < layout.count; ++i)
    total += layout.pieces[i].first < 0 ? layout.pieces[i].second : layout.pieces[i].second - layout.pieces[i].first;
  // Centred, width 160 with pieces {0, 40}, an icon of 45 and {60, 100} makes total 125 and offset
  // 17; column 60 then has p = 43 and falls on icon column 3.
  const i32 offset = layout.rightAligned ? i32(layout.width) - total : (i32(layout.width) - total) / 2;
  i32 p = i32(c) - offset;
  if (p < 0 || p >= total) return 0;
  for (i32 i = 0; i < layout.count; ++i) {
    const Piece& piece = layout.pieces[i];
    const i32 width = piece.first < 0 ? piece.second : piece.second - piece.first;
    if (p < width) {
      column = u32(piece.first < 0 ? p : piece.first + p);
      return piece.first < 0 ? 2 : 1;
    }
    p -= width;
  }
  return 0;
}

// Paints straight into the enlarged picture without bounds checks, so the row must be at least 160
// x 41 unscaled pixels.
void boxIcons(std::vector<u8>& picture, const Prompt& row, u32 scale, i32 style) {
  const u32 W = row.width * scale;
  const f32 s = f32(scale);
  for (const Rect& rect : kBoxClear)
    for (u32 py = rect.y0 * scale; py < rect.y1 * scale; ++py)
      for (u32 px = rect.x0 * scale; px < rect.x1 * scale; ++px) {
        u32 sum[3] = {0, 0, 0};
        for (u32 m = 0; m < 4; ++m)
          for (u32 j = 0; j < 4; ++j) {
            const f32 x = (f32(px) + (f32(j) + 0.5f) / 4) / s, y = (f32(py) + (f32(m) + 0.5f) / 4) / s;
            // Samples no icon covers stay black, which wipes the old picture within the rectangles
            // and blends the icons' edges into black.
            Rgb c = kBlack;
            for (u32 i = 0; i < 2; ++i)
              if (style < 2 ? roundIcon(i, style, x, y, c) : keyCapIcon(i, style, x, y, c)) break;
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
          }
        u8* d = &picture[(size_t(py) * W + px) * 4];
        for (u32 k = 0; k < 3; ++k) d[k] = u8(std::lround(f32(sum[k]) / 16));
        d[3] = 255;
      }
}

void compose(Variant& v, i32 style) {
  const Prompt& row = *v.row;
  const u32 s = v.scale, w = row.width, h = row.height, W = w * s, H = h * s;
  v.composedStyle = style;
  const std::vector<u8> source = enlarge(v.decoded, w, h, s);
  if (row.boxed) {
    v.composed = source;
    boxIcons(v.composed, row, s, style);
  } else {
    std::vector<u8> icon;
    u32 iconWidth = 0;
    const Layout layout = layoutFor(row, style, s, icon, iconWidth);
    v.composed.assign(size_t(W) * H * 4, 0);
    for (u32 c = 0; c < w; ++c) {
      u32 column = 0;
      const u32 kind = mapColumn(layout, c, column);
      for (u32 r = 0; r < H; ++r)
        for (u32 k = 0; k < s; ++k) {
          // Columns outside the layout repeat the source's first column, row by row, so the
          // background carries on there.
          const u8* from = kind == 2   ? &icon[(size_t(r) * iconWidth * s + column * s + k) * 4]
                           : kind == 1 ? &source[(size_t(r) * W + column * s + k) * 4]
                                       : &source[(size_t(r) * W + k) * 4];
          std::memcpy(&v.composed[(size_t(r) * W + c * s + k) * 4], from, 4);
        }
    }
  }
  // Packed only once composed is filled for this style.
  v.dds = packDds(v, style);
  if (const char* dir = texdump::directory()) {
    // The name's last four characters are cut off before the dump's own endings are added.
    const std::string base = std::string(dir) + "/prompt_" + v.name.substr(0, v.name.size() - 4);
    if (!texdump::writePng(base + ".png", W, H, v.composed.data()))
      logf("gfx", "could not write the prompt dump %s.png", base.c_str());
    if (!v.dds.empty() && !writeFile(base + ".dds", v.dds))
      logf("gfx", "could not write the prompt dump %s.dds", base.c_str());
  }
}

}  // namespace rt::gfx::prompts
