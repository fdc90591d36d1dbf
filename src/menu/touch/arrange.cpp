// Arrange mode's fingers and tool bar, on the overrides the layout keeps.
#include "menu/touch/arrange.h"

#include <algorithm>
#include <cmath>

namespace rt::gfx::touch {

namespace {

bool s_editing = false;
int s_editSel = -1;
Drag s_drag;

// The control to select at (x, y): any of 1 to 15 within 1.25 radii, hidden
// ones too, else the stick within its radius.
int pick(const Places& p, f32 x, f32 y) {
  const int c = hit(p, x, y, true);
  if (c >= 0) return c;
  if (p[0].radius > 0 && std::hypot(x - p[0].x, y - p[0].y) <= p[0].radius) return 0;
  return -1;
}

bool inside(const Rect& r, f32 x, f32 y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

}  // namespace

Rect toolButton(f32 w, f32 h, int j) {
  const f32 m = std::min(w, h);
  // Five buttons take 1.4 M: in a window narrower than that (4:3 and
  // taller) the bar shrinks to 96 % of the width, so DONE stays on it.
  const f32 k = std::min(1.0f, 0.96f * w / (1.4f * m));
  const f32 bw = 0.26f * m * k, bh = 0.085f * m * k, g = 0.025f * m * k;
  const f32 x0 = (w - (5 * bw + 4 * g)) / 2;
  return {x0 + f32(j) * (bw + g), h / 2 - bh / 2, bw, bh};
}

int toolAt(f32 w, f32 h, f32 x, f32 y) {
  for (int j = 0; j < 5; ++j)
    if (inside(toolButton(w, h, j), x, y)) return j;
  return -1;
}

bool toolEnabled(int j, int selected) {
  if (j == kToolSmaller || j == kToolBigger) return selected >= 0;
  if (j == kToolHide) return selected >= 0 && selected != 15;
  return true;
}

bool editing() { return s_editing; }
int editSelection() { return s_editSel; }
const Drag& editDrag() { return s_drag; }

void editBegin() {
  s_editing = true;
  s_editSel = -1;
  s_drag = {};
  dropFingers();
}

int editEnd() {
  s_editing = false;
  s_editSel = -1;
  s_drag = {};
  int n = 0;
  for (const TouchOverride& o : touchOverrides()) n += o.set;
  return n;
}

void editDown(const Places& p, f32 w, f32 h, u64 id, f32 x, f32 y) {
  // One finger at a time: a second one is ignored.
  if (s_drag.active) return;
  s_drag = {id, true, -1, -1, 0, 0};
  s_drag.tool = toolAt(w, h, x, y);
  if (s_drag.tool >= 0) return;
  const int c = pick(p, x, y);
  s_editSel = c;
  if (c < 0) return;
  s_drag.control = c;
  s_drag.dx = p[size_t(c)].x - x;
  s_drag.dy = p[size_t(c)].y - y;
}

void editMotion(f32 w, f32 h, u64 id, f32 x, f32 y) {
  if (!s_drag.active || s_drag.finger != id || s_drag.control < 0 || w <= 0 || h <= 0) return;
  TouchOverride& o = touchOverridesToEdit()[size_t(s_drag.control)];
  if (!o.set) o = {true, 0, 0, 1, false};  // an unchanged control is shown
  o.x = std::clamp((x + s_drag.dx) / w, 0.0f, 1.0f);
  o.y = std::clamp((y + s_drag.dy) / h, 0.0f, 1.0f);
}

bool editUp(const Places& p, f32 w, f32 h, u64 id, f32 x, f32 y, bool cancelled) {
  if (!s_drag.active || s_drag.finger != id) return false;
  const int tool = s_drag.tool;
  s_drag = {};
  // A finger that left the button before it was lifted does nothing.
  if (cancelled || tool < 0 || toolAt(w, h, x, y) != tool) return false;
  if (tool == kToolDone) return true;
  TouchOverrides& over = touchOverridesToEdit();
  if (tool == kToolReset) {
    over = {};
    s_editSel = -1;
    return false;
  }
  if (s_editSel < 0 || w <= 0 || h <= 0) return false;
  TouchOverride& o = over[size_t(s_editSel)];
  const Place& c = p[size_t(s_editSel)];
  if (!o.set) o = {true, c.x / w, c.y / h, 1, false};
  if (tool == kToolSmaller) o.scale = std::max(o.scale - 0.1f, 0.4f);
  if (tool == kToolBigger) o.scale = std::min(o.scale + 0.1f, 2.5f);
  if (tool == kToolHide && s_editSel != 15) o.hidden = !o.hidden;
  return false;
}

}  // namespace rt::gfx::touch
