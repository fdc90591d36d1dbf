// The menu's drawing helpers: cut-corner panels, spaced and outlined text,
// key caps.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "menu/menu_internal.h"

namespace rt::gfx::menu {

namespace {

// Draws the menu's shapes and text straight into an ImGui draw list. panel blends its two colours
// by height through this function, one channel at a time, with t expected from 0 to 1 so that no
// channel spills into its neighbour. spacedWidth and drawText step through text by the same
// advance, which lets keyCap measure a label first and then centre it.
ImU32 lerpColour(ImU32 a, ImU32 b, float t) {
  auto ch = [&](int shift) {
    const float x = float((a >> shift) & 0xFF), y = float((b >> shift) & 0xFF);
    return ImU32(std::lround(x + (y - x) * t)) << shift;
  };
  return ch(IM_COL32_R_SHIFT) | ch(IM_COL32_G_SHIFT) | ch(IM_COL32_B_SHIFT) | ch(IM_COL32_A_SHIFT);
}

}  // namespace

void panel(ImDrawList* dl, ImVec2 p0, ImVec2 p1, float cut, ImU32 top, ImU32 bottom, ImU32 outline, float w) {
  // Clockwise from the top edge, with the top left and bottom right corners cut. The fan below
  // relies on this order.
  const ImVec2 pts[6] = {{p0.x + cut, p0.y}, {p1.x, p0.y}, {p1.x, p1.y - cut},
                         {p1.x - cut, p1.y}, {p0.x, p1.y}, {p0.x, p0.y + cut}};
  const float h = p1.y - p0.y;
  // A convex fan with each corner's colour from its height.
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // Must match what is written below exactly: four triangles of three indices, and six vertices.
  dl->PrimReserve(3 * 4, 6);
  // Read after PrimReserve, which may restart the numbering, and before PrimWriteVtx, which
  // advances it.
  const ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
  // A panel without height takes the top colour instead of dividing by zero.
  for (const ImVec2& p : pts) dl->PrimWriteVtx(p, uv, lerpColour(top, bottom, h > 0 ? (p.y - p0.y) / h : 0));
  // Gives the triangles 0-1-2, 0-2-3, 0-3-4 and 0-4-5.
  for (int i = 1; i < 5; ++i) {
    dl->PrimWriteIdx(base);
    dl->PrimWriteIdx(ImDrawIdx(base + i));
    dl->PrimWriteIdx(ImDrawIdx(base + i + 1));
  }
  if (!outline) return;
  // The glow goes from wide and faint to narrow, so the sharp line ends on top: for w = 2 the
  // strokes are 10, 5 and 2 wide.
  dl->AddPolyline(pts, 6, withAlpha(outline, 0x28), ImDrawFlags_Closed, 5 * w);
  dl->AddPolyline(pts, 6, withAlpha(outline, 0x46), ImDrawFlags_Closed, 2.5f * w);
  dl->AddPolyline(pts, 6, outline, ImDrawFlags_Closed, w);
}

float spacedWidth(ImFont* font, const char* text, float size, float spacing) {
  if (!font) font = ImGui::GetFont();
  float x = 0;
  int letters = 0;
  for (const char* p = text; *p;) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, nullptr);
    if (n <= 0) break;
    // Scales the advance from the font's own size to the wanted one.
    x += font->GetCharAdvance(ImWchar(c)) * size / font->FontSize;
    p += n;
    ++letters;
  }
  // Spacing lies between letters only: three letters at spacing 2 add 4, an empty text adds
  // nothing.
  return x + spacing * float(letters > 0 ? letters - 1 : 0);
}

// The outline is the same text drawn eight times in a circle, before the text itself covers the
// middle. An outline of 0 draws none.
void drawText(ImDrawList* dl, ImFont* font, ImU32 col, const char* text, ImU32 outline, float size, float x, float y,
              float spacing) {
  if (!font) font = ImGui::GetFont();
  auto once = [&](float ox, float oy, ImU32 c) {
    if (spacing == 0) {
      dl->AddText(font, size, {x + ox, y + oy}, c, text);
      return;
    }
    float px = x + ox;
    // Room for one UTF-8 character of up to four bytes and its terminator.
    char buf[8];
    for (const char* p = text; *p;) {
      unsigned int ch = 0;
      const int n = ImTextCharFromUtf8(&ch, p, nullptr);
      if (n <= 0) break;
      for (int i = 0; i < n; ++i) buf[i] = p[i];
      buf[n] = 0;
      dl->AddText(font, size, {px, y + oy}, c, buf);
      px += font->GetCharAdvance(ImWchar(ch)) * size / font->FontSize + spacing;
      p += n;
    }
  };
  if (outline) {
    // 5% of the size but at least one pixel: size 17 gives 1, size 40 gives 2.
    const float d = std::max(0.05f * size, 1.0f);
    for (int k = 0; k < 8; ++k) {
      const float a = float(k) * 3.14159265f / 4;
      once(d * std::cos(a), d * std::sin(a), outline);
    }
  }
  once(0, 0, col);
}

void keyCap(ImDrawList* dl, ImVec2 c, const char* text, bool lit) {
  const float s = state().ui;
  const float size = 17 * s;
  const float tw = spacedWidth(state().font, text, size, s);
  // Short labels share a minimum width: at scale 1, text 12 wide keeps half at 20, text 30 wide
  // makes it 25.
  const float half = std::max(20 * s, 10 * s + tw / 2);
  const ImVec2 p0{c.x - half, c.y - 15 * s}, p1{c.x + half, c.y + 15 * s};
  if (lit) {
    dl->AddRectFilled(p0, p1, rgba(kCyan, 0xC8), 6 * s);
    dl->AddRect(p0, p1, rgba(kPhosphor), 6 * s, 0, 1.5f * s);
  } else {
    dl->AddRectFilled(p0, p1, rgba(0x08180E, 0xDC), 6 * s);
    dl->AddRect(p0, p1, rgba(kPhosphor, 0x8C), 6 * s, 0, 1.5f * s);
  }
  // The spacing must equal the one measured above, or the label would sit off centre.
  drawText(dl, state().font, lit ? rgba(0x00140C) : rgba(kPhosphor), text, 0, size, c.x - tw / 2, c.y - size / 2, s);
}

}  // namespace rt::gfx::menu
