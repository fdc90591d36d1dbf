// The screen shown while shaders compile and the texture pack loads before
// the game starts.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "gfx/neighbours.h"
#include "menu/menu_internal.h"

namespace rt::gfx {

using namespace menu;

void drawShaderProgress(u32 done, u32 total, u64 texDone, u64 texTotal, u64 texBytes) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx || !ctx->WithinFrameScope) return;
  const State& st = state();
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  const float s = std::clamp(d.y / 1080.0f, 0.6f, 3.0f);
  const bool t = texTotal != 0;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->AddRectFilled({0, 0}, d, IM_COL32(0, 0, 0, 255));
  const char* title = t ? "PREPARING SHADERS AND TEXTURES" : "PREPARING SHADERS";
  const float tw = spacedWidth(st.fontBig, title, 38 * s, 5 * s);
  drawText(dl, st.fontBig, rgba(kPhosphor), title, 0, 38 * s, (d.x - tw) / 2, d.y / 2 - (t ? 120 : 80) * s, 5 * s);
  const float w = std::min(720 * s, d.x / 2), x0 = (d.x - w) / 2;
  auto bar = [&](const char* label, float cy, float fraction) {
    const float top = cy - 4 * s, bottom = cy + 4 * s;
    dl->AddRectFilled({x0, top}, {x0 + w, bottom}, rgba(0x183C28), 4 * s);
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    if (f > 0) dl->AddRectFilled({x0, top}, {x0 + w * f, bottom}, rgba(kCyan), 4 * s);
    const float lw = spacedWidth(st.font, label, 22 * s, 0);
    drawText(dl, st.font, rgba(kPale), label, 0, 22 * s, (d.x - lw) / 2, bottom + 14 * s, 0);
    return bottom;
  };
  char label[96];
  snprintf(label, sizeof label, "Shaders  %u / %u", done, total);
  float last = bar(label, t ? d.y / 2 - 40 * s : d.y / 2, total ? float(done) / float(total) : 1.0f);
  if (t) {
    snprintf(label, sizeof label, "Textures  %llu / %llu  (%.1f GiB)", (unsigned long long)texDone,
             (unsigned long long)texTotal, double(texBytes) / double(1ull << 30));
    last = bar(label, d.y / 2 + 50 * s, float(double(texDone) / double(texTotal)));
  }
  const char* l1 = t ? "Shaders the game has used on this PC compile and the texture pack loads into memory."
                     : "Every shader the game has used on this PC is compiled before it starts.";
  const char* l2 = "Shaders take long only after a graphics driver update.";
  const float w1 = spacedWidth(st.font, l1, 19 * s, 0), w2 = spacedWidth(st.font, l2, 19 * s, 0);
  drawText(dl, st.font, rgba(kDim), l1, 0, 19 * s, (d.x - w1) / 2, last + 66 * s, 0);
  drawText(dl, st.font, rgba(kDim), l2, 0, 19 * s, (d.x - w2) / 2, last + 92 * s, 0);
}

}  // namespace rt::gfx
