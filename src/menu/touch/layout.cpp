// The touch controls' table, their default places and the touch_layout
// text of the player's changes.
#include "menu/touch/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/base/log.h"
#include "runtime/settings/settings.h"

namespace rt::gfx {

// Keeps the table of the sixteen touch controls and works out where each one stands. A place
// starts from kDefaults, scaled to the window, and an override from the touch_layout setting can
// then move, resize or hide it. placeAll ties this together: readLayout parses the setting when
// its text differs from the last one taken, then touchPlaces computes the places. The index in
// this table is the control's number, which the other touch code uses as a plain literal, so the
// order of rows must stay. The keys are stored in the setting, so a renamed key loses its saved
// override.
const TouchDef kDefs[kTouchControls] = {
    {"stick", "STICK", "", "", 0},
    {"cstick", "C-STICK: CORNER VIEW", "C", "C", 0},
    {"dpad", "D-PAD", "", "", 0},
    {"a", "A: WEAPON", "WEAPON", "OK", 0x0100},
    {"b", "B: PUNCH", "PUNCH", "BACK", 0x0200},
    {"x", "X: CROUCH", "CROUCH", "X", 0x0400},
    {"y", "Y: ACTION", "ACTION", "Y", 0x0800},
    {"z", "Z: FIRST PERSON", "FIRST\nPERSON", "Z", 0x0010},
    {"l", "L: ITEMS", "ITEMS", "L", 0x0040},
    {"r", "R: WEAPONS", "WEAPONS", "R", 0x0020},
    {"start", "START", "START", "START", 0x1000},
    {"tallcom", "TALLCOM (START + A)", "TALLCOM", "TALLCOM", 0},
    {"pause", "PAUSE (START + B)", "PAUSE", "PAUSE", 0},
    {"save", "SAVE STATE (HOLD)", "SAVE", "SAVE", 0},
    {"load", "LOAD STATE (HOLD)", "LOAD", "LOAD", 0},
    {"menu", "MENU", "", "", 0},
};
// Indexed by the kTool constants, so the order must match them: SMALLER is 0 and DONE is 4.
const char* const kToolNames[5] = {"SMALLER", "BIGGER", "HIDE", "RESET ALL", "DONE"};

namespace {

// A default place: centre x = ax W + bx M, centre y = ay H + by M, radius r M.
struct Default {
  f32 ax, bx, ay, by, r;
};
// For control 3 in a window of 1920 by 1080, M is 1080: x = 1920 - 0.32 * 1080 = 1574.4, y = 1080
// - 0.26 * 1080 = 799.2 and the radius is 113.4.
constexpr Default kDefaults[kTouchControls] = {
    {0, 0.25f, 1, -0.25f, 0.17f},     {1, -0.44f, 0, 0.30f, 0.075f},   {0, 0.40f, 0, 0.32f, 0.11f},
    {1, -0.32f, 1, -0.26f, 0.105f},   {1, -0.51f, 1, -0.15f, 0.07f},   {1, -0.12f, 1, -0.32f, 0.07f},
    {1, -0.37f, 1, -0.46f, 0.07f},    {1, -0.12f, 1, -0.49f, 0.062f},  {0, 0.14f, 0, 0.32f, 0.075f},
    {1, -0.14f, 0, 0.32f, 0.075f},    {0.5f, 0, 0, 0.10f, 0.06f},      {0.5f, 0.15f, 0, 0.10f, 0.055f},
    {0.5f, -0.15f, 0, 0.10f, 0.055f}, {0.5f, -0.30f, 0, 0.10f, 0.05f}, {0.5f, 0.30f, 0, 0.10f, 0.05f},
    {0, 0.09f, 0, 0.16f, 0.045f},
};

TouchOverrides s_over;
// No setting holds this text, so the first reading always parses.
std::string s_overFrom = "\x01";
std::array<Place, kTouchControls> s_place;

}  // namespace

TouchOverrides parseTouchLayout(const std::string& text) {
  TouchOverrides over{};
  size_t at = 0;
  while (at <= text.size()) {
    const size_t semi = std::min(text.find(';', at), text.size());
    const std::string item = text.substr(at, semi - at);
    // Moves on before any of the skips below, or a bad item would be read forever. The last item
    // sets this past the end of the text, which stops the loop.
    at = semi + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = item.substr(0, eq);
    int control = -1;
    for (int i = 0; i < kTouchControls; ++i)
      if (key == kDefs[i].key) control = i;
    if (control < 0) continue;
    float x = 0, y = 0, scale = 1;
    int h = 0;
    const int n = std::sscanf(item.c_str() + eq + 1, "%f,%f,%f,%d", &x, &y, &scale, &h);
    // The hidden flag may be absent, the three numbers may not. "%f" also reads "nan" and "inf",
    // and a NaN would pass through the clamps.
    if (n < 3 || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(scale)) continue;
    // A key given twice keeps its last usable item. The scale's limits are those of the arrange
    // tools.
    over[size_t(control)] = {true, std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f),
                             std::clamp(scale, 0.4f, 2.5f), n >= 4 && h != 0};
  }
  return over;
}

std::string touchLayoutText(const TouchOverrides& over) {
  std::string out;
  for (int i = 0; i < kTouchControls; ++i) {
    const TouchOverride& o = over[size_t(i)];
    if (!o.set) continue;
    char item[96];
    std::snprintf(item, sizeof item, "%s%s=%.4f,%.4f,%.2f%s", out.empty() ? "" : ";", kDefs[i].key, double(o.x),
                  double(o.y), double(o.scale), o.hidden ? ",1" : "");
    out += item;
  }
  return out;
}

std::array<Place, kTouchControls> touchPlaces(f32 w, f32 h, int sizePercent, const TouchOverrides& over) {
  std::array<Place, kTouchControls> out{};
  const f32 m = std::min(w, h), s = f32(sizePercent) / 100.0f;
  for (int i = 0; i < kTouchControls; ++i) {
    const Default& d = kDefaults[i];
    const TouchOverride& o = over[size_t(i)];
    Place p{d.ax * w + d.bx * m, d.ay * h + d.by * m, d.r * m, false};
    if (o.set) {
      p.x = w * o.x;
      p.y = h * o.y;
      p.radius *= o.scale;
      p.hidden = o.hidden;
    }
    // The size setting multiplies on top of the control's own scale but moves no centre: 113.4 at
    // scale 1.5 and 80 % gives 136.08.
    p.radius *= s;
    out[size_t(i)] = p;
  }
  return out;
}

const TouchOverrides& touchOverrides() { return s_over; }
TouchOverrides& touchOverridesToEdit() { return s_over; }
void keepLayout(const std::string& text) { s_overFrom = text; }

void readLayout() {
  const std::string& text = settings::get().touch_layout;
  // Arrange mode edits the overrides while the setting's text stays the same, so this return is
  // what keeps a drag from being undone at the next event.
  if (text == s_overFrom) return;
  s_overFrom = text;
  s_over = parseTouchLayout(text);
}

void touchLayoutReset() {
  settings::get().touch_layout.clear();
  settings::save();
  readLayout();
  logf("input", "touch: the on-screen controls' default layout");
}

// The answer refers to one shared array, which the next call overwrites, for another window size
// too.
const std::array<Place, kTouchControls>& placeAll(f32 w, f32 h) {
  readLayout();
  s_place = touchPlaces(w, h, settings::get().touch_size, s_over);
  return s_place;
}

}  // namespace rt::gfx
