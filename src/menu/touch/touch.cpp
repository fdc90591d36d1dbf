// The touch controls' side of the event pump and of the input poll.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/neighbours.h"
#include "input/hotkeys.h"
#include "input/input.h"
#include "input/neighbours.h"
#include "menu/menu.h"
#include "menu/touch/arrange.h"
#include "menu/touch/play.h"
#include "platform/sdl/events.h"
#include "platform/sdl/input/keyboard.h"
#include "platform/sdl/timer.h"
#include "platform/sdl/video.h"
#include "runtime/base/log.h"
#include "runtime/hw/gfx_calls.h"
#include "runtime/settings/settings.h"
#include "zezedo/lib/imgui/imgui.hpp"
#include "zezedo/lib/input/pad/controls.hpp"
#include "zezedo/zezedo.h"

namespace rt::gfx {

namespace {

// Routes SDL's finger events to arrange mode, to the open menu or to the play controls, in that
// order, and draws the controls. touchEvent makes the choice; in play it records fingers, which
// touchApplyPads later merges into port 1 when the input poll calls the hook set by touchRegister.
// touchDraw reads the same finger list and the same layout, so the picture follows what the poll
// reports. touchScriptTick pushes synthetic finger events into SDL's queue, so scripted touches
// take the same path as real ones.
constexpr u32 kScancodeAcBack = 270;

// J5_TOUCH, read once by init, decides for the whole run whether the play controls exist; without
// it a finger in play is ignored. Arrange mode and the menu do not ask for it.
bool s_init = false, s_forced = false, s_visible = false;

// Runs at the head of the entry points that need the flags, so none of them has to be called
// first.
void init() {
  if (s_init) return;
  s_init = true;
  s_forced = s_visible = envFlag("J5_TOUCH");
}

struct Size {
  f32 w = 0, h = 0;
};

// Without a window both sides are 0. The places then have radius 0, which hit skips, and
// menuFingerEvent returns before it divides by the size.
Size windowSize() {
  int w = 0, h = 0;
  if (sdl3::Window* win = zezedo_get_window()) sdl3::GetWindowSize(win, &w, &h);
  return {f32(w), f32(h)};
}

bool inPlay() { return s_forced && settings::get().touch_controls && s_visible; }

// Hands the menu a Back key press directly, not through SDL's queue, so it is handled before
// touchEvent returns. No key release follows.
void openMenuByTouch() {
  sdl3::Event e{};
  e.type = sdl3::EVENT_KEY_DOWN;
  e.key.scancode = kScancodeAcBack;
  e.key.down = true;
  menuEvent(&e);
}

// editEnd leaves the overrides in place, so they can still be written out after it. keepLayout
// must get the same text as the setting: otherwise the next reading would parse it again and
// replace the exact positions with ones rounded to four decimals.
void editFinish() {
  const int n = touch::editEnd();
  const std::string text = touchLayoutText(touchOverrides());
  settings::get().touch_layout = text;
  keepLayout(text);
  settings::save();
  logf("input", "touch: the on-screen controls arranged (%d of %d changed)", n, kTouchControls);
  toast(n == 0 ? "TOUCH CONTROLS: THE DEFAULT LAYOUT" : "TOUCH CONTROLS ARRANGED", 2.5);
}

void editEvent(const sdl3::Event& e) {
  if (e.type == sdl3::EVENT_KEY_DOWN) {
    if (e.key.scancode == sdl3::SCANCODE_ESCAPE || e.key.scancode == kScancodeAcBack) editFinish();
    // Other keys stop here as well, because the event's finger fields hold nothing useful for a
    // key event.
    return;
  }
  const Size s = windowSize();
  const auto& places = placeAll(s.w, s.h);
  // SDL2 has no cancelled touches: a lost focus cancels the drag.
  if (e.type == sdl3::EVENT_WINDOW_FOCUS_LOST) {
    // Passing the drag's own finger satisfies editUp's id check, and the cancel flag keeps a
    // pressed tool from acting. A move made so far stays, since editMotion has already written it
    // to the overrides.
    touch::editUp(places, s.w, s.h, touch::editDrag().finger, 0, 0, true);
    return;
  }
  const f32 x = e.tfinger.x * s.w, y = e.tfinger.y * s.h;
  const u64 id = u64(e.tfinger.fingerID);
  switch (e.type) {
    case sdl3::EVENT_FINGER_DOWN:
      touch::editDown(places, s.w, s.h, id, x, y);
      break;
    case sdl3::EVENT_FINGER_MOTION:
      touch::editMotion(s.w, s.h, id, x, y);
      break;
    case sdl3::EVENT_FINGER_UP:
    case sdl3::EVENT_FINGER_CANCELED:
      // True comes back only for DONE, lifted on the same button it was pressed on.
      if (touch::editUp(places, s.w, s.h, id, x, y, e.type == sdl3::EVENT_FINGER_CANCELED)) editFinish();
      break;
    default:
      break;
  }
}

// The finger that works the open menu as a pointer, or scrolls its page.
struct MenuFinger {
  u64 id = 0;
  bool active = false, scrolling = false;
  // The press position stays fixed for telling a scroll from a tap, while lastY follows the finger
  // once it scrolls.
  f32 x0 = 0, y0 = 0, lastY = 0;
};
MenuFinger s_menuFinger;
// These only limit the log: 20 taps and 5 scrolls are written in a run, later ones pass silently.
int s_menuTaps = 0, s_menuScrolls = 0;

void menuFingerEvent(const sdl3::Event& e) {
  // A control still held when the menu opened must not stay pressed once it closes.
  touch::dropFingers();
  if (!ImGui::GetCurrentContext()) return;
  const Size s = windowSize();
  if (s.w <= 0 || s.h <= 0) return;
  const f32 x = e.tfinger.x * s.w, y = e.tfinger.y * s.h;
  const u64 id = u64(e.tfinger.fingerID);
  MenuFinger& f = s_menuFinger;
  if (e.type == sdl3::EVENT_FINGER_DOWN) {
    // A second finger is ignored while the first is down.
    if (f.active) return;
    f = {id, true, false, x, y, y};
    // The pointer is moved there with the button up first, so the press arrives at a position
    // ImGui already has.
    zezedo::imgui::queue_pointer(x, y, false);
    zezedo::imgui::queue_pointer(x, y, true);
    return;
  }
  if (!f.active || f.id != id) return;
  if (e.type == sdl3::EVENT_FINGER_UP || e.type == sdl3::EVENT_FINGER_CANCELED) {
    const bool up = e.type == sdl3::EVENT_FINGER_UP;
    // A lift queues the release and then removes the pointer; a cancel removes it without queueing
    // a release. A scroll took the pointer away when it began, so it has nothing left to queue.
    if (!f.scrolling) {
      if (up)
        zezedo::imgui::queue_pointer(x, y, false);
      else
        zezedo::imgui::queue_pointer_gone();
      zezedo::imgui::queue_pointer_gone();
      if (up && ++s_menuTaps <= 20)
        logf("input", "touch: tap in the menu at %.0f%% %.0f%%", double(x * 100 / s.w), double(y * 100 / s.h));
    }
    f = {};
    return;
  }
  // Motion: a mostly vertical drag past 2.5 % of the height scrolls the page
  // and is no click.
  const f32 dy = std::fabs(y - f.y0);
  // At a height of 1080 the threshold is 27 points: 30 down and 10 sideways scrolls, while 30 down
  // and 40 sideways goes on as a pointer drag. Once set, scrolling lasts until the finger ends.
  if (!f.scrolling && dy > 0.025f * s.h && dy > std::fabs(x - f.x0)) {
    f.scrolling = true;
    zezedo::imgui::queue_pointer_gone();
    if (++s_menuScrolls <= 5) logf("input", "touch: the menu scrolled by a drag");
  }
  if (f.scrolling) {
    // lastY is still the press position at the first step, so the page also moves by the distance
    // spent reaching the threshold.
    menuTouchScroll(y - f.lastY);
    f.lastY = y;
  } else {
    zezedo::imgui::queue_pointer(x, y, true);
  }
}

void touchApplyPads(zezedo::pad::PADStatus pads[4]) {
  init();
  // Returns with the records untouched, so a real controller's input passes through. Otherwise
  // only port 1 is changed.
  if (!inPlay() || menuOpen() || touch::editing()) return;
  const Size s = windowSize();
  const auto& places = placeAll(s.w, s.h);
  std::vector<int> holds;
  touch::applyFingers(places, pads[0], sdl3::GetTicksNS(), &holds);
  // The hotkeys run after applyFingers has left its loop, so an action that drops the fingers
  // cannot upset it.
  for (const int c : holds) {
    logf("input", "touch: %s held", c == 13 ? "SAVE" : "LOAD");
    hotkeys::run(c == 13 ? 0 : 1);
  }
}

// One scripted touch of an automated run.
struct ScriptTouch {
  // Times are in seconds, with start counted from the first tick. A negative duration means down
  // and up in the same tick.
  f64 start = 0, duration = 0;
  f32 fromX = 0, fromY = 0, toX = 0, toY = 0;
  int state = 0;  // 0 waiting, 1 down, 2 done
};
std::vector<ScriptTouch> s_script;

void pushFinger(sdl3::EventType type, size_t index, f32 x, f32 y) {
  sdl3::Event e{};
  e.type = type;
  e.tfinger.touchID = 1;
  // Each script entry is a finger of its own, so entries that overlap in time act as several
  // fingers.
  e.tfinger.fingerID = index + 1;
  // Fractions of the window, as in SDL's own finger events; the receiving code multiplies them by
  // the window size.
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.pressure = type == sdl3::EVENT_FINGER_UP ? 0.0f : 1.0f;
  if (sdl3::Window* w = zezedo_get_window()) e.tfinger.windowID = sdl3::GetWindowID(w);
  sdl3::PushEvent(&e);
}

constexpr u32 kCyan = 0x6EDCD2, kGreen = 0x96FFB4, kDark = 0x0A1A11, kLabel = 0xD6E8DC, kRed = 0xC41E24;

// Takes alpha from 0 to 255 as a float, because callers multiply it by opacity and dimming: 170 *
// 0.5 * 0.3 = 25.5 becomes 25.
ImU32 colour(u32 rgb, f32 alpha) {
  const u32 a = u32(std::clamp(alpha, 0.0f, 255.0f));
  return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, a);
}

void drawLabel(ImDrawList* dl, ImFont* font, f32 x, f32 y, f32 r, const char* text, ImU32 col) {
  if (!text || !*text) return;
  f32 size = 0.42f * r;
  const f32 w = font->CalcTextSizeA(size, 1e9f, 0, text).x;
  // Shrinks the text to 1.6 radii: at r = 100 a label 200 wide at size 42 is drawn at 33.6. The
  // width measured is that of the longest line.
  if (w > 1.6f * r) size *= 1.6f * r / w;
  const ImVec2 all = font->CalcTextSizeA(size, 1e9f, 0, text);
  f32 top = y - all.y / 2;
  const std::string t = text;
  size_t at = 0;
  // Lines are drawn one by one because each is centred on its own; a single AddText would align
  // them all at the left.
  for (;;) {
    const size_t nl = t.find('\n', at);
    const std::string line = t.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    const ImVec2 ls = font->CalcTextSizeA(size, 1e9f, 0, line.c_str());
    dl->AddText(font, size, {x - ls.x / 2, top}, col, line.c_str());
    top += ls.y;
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
}

}  // namespace

void touchScriptTick() {
  static bool started = false;
  static u64 t0 = 0;
  if (!started) {
    // Set before the early return below, so the script is looked up once, at the first tick,
    // whether or not there is one.
    started = true;
    t0 = sdl3::GetTicksNS();
    const char* text = getenv("J5_TOUCH_SCRIPT");
    // A script is accepted only in background or headless runs.
    if (!text || !(envFlag("J5_BACKGROUND") || envFlag("J5_HEADLESS"))) return;
    const std::string all = text;
    size_t at = 0;
    while (at <= all.size()) {
      const size_t comma = std::min(all.find(',', at), all.size());
      const std::string entry = all.substr(at, comma - at);
      at = comma + 1;
      // An entry is "start:kind:x:y" and more by kind. "2.5:drag:0.2:0.8:0.5:0.5:1" presses at 2.5
      // s and moves from (0.2, 0.8) to (0.5, 0.5) in one second; a hold has its duration fifth.
      std::vector<std::string> f;
      size_t p = 0;
      for (;;) {
        const size_t colon = entry.find(':', p);
        f.push_back(entry.substr(p, colon == std::string::npos ? std::string::npos : colon - p));
        if (colon == std::string::npos) break;
        p = colon + 1;
      }
      // Every kind needs a start, a name and one point. Shorter entries are skipped, the empty one
      // of an empty script included.
      if (f.size() < 4) continue;
      auto num = [&](size_t i) { return f32(std::atof(f[i].c_str())); };
      ScriptTouch t;
      t.start = f64(num(0));
      const std::string& kind = f[1];
      if (kind == "tap" || kind == "quick") {
        t.fromX = t.toX = num(2);
        t.fromY = t.toY = num(3);
        // A quick tap can begin and end between two input polls, the case for which fingerUp keeps
        // a released finger.
        t.duration = kind == "tap" ? 0.1 : -1;
      } else if (kind == "hold" && f.size() >= 5) {
        t.fromX = t.toX = num(2);
        t.fromY = t.toY = num(3);
        t.duration = num(4);
      } else if (kind == "drag" && f.size() >= 7) {
        t.fromX = num(2);
        t.fromY = num(3);
        t.toX = num(4);
        t.toY = num(5);
        t.duration = num(6);
      } else {
        continue;
      }
      s_script.push_back(t);
    }
    logf("input", "%zu scripted touches", s_script.size());
  }
  const f64 elapsed = f64(sdl3::GetTicksNS() - t0) * 1e-9;
  for (size_t i = 0; i < s_script.size(); ++i) {
    ScriptTouch& t = s_script[i];
    if (t.state == 2 || elapsed < t.start) continue;
    // A duration of 0 counts as complete, which also avoids dividing by it. Such a hold goes down
    // in this tick and up in the next.
    const f64 progress = t.duration > 0 ? std::clamp((elapsed - t.start) / t.duration, 0.0, 1.0) : 1.0;
    if (t.state == 0) {
      pushFinger(sdl3::EVENT_FINGER_DOWN, i, t.fromX, t.fromY);
      if (t.duration < 0) {
        pushFinger(sdl3::EVENT_FINGER_UP, i, t.fromX, t.fromY);
        t.state = 2;
      } else {
        t.state = 1;
      }
    } else if (progress < 1) {
      // The drag above, at 2.75 s, has progress 0.25 and x = 0.2 + 0.3 * 0.25 = 0.275.
      pushFinger(sdl3::EVENT_FINGER_MOTION, i, f32(t.fromX + (t.toX - t.fromX) * progress),
                 f32(t.fromY + (t.toY - t.fromY) * progress));
    } else {
      // Ticks rarely meet the end exactly, so a last motion puts the finger on its target before
      // the lift.
      pushFinger(sdl3::EVENT_FINGER_MOTION, i, t.toX, t.toY);
      pushFinger(sdl3::EVENT_FINGER_UP, i, t.toX, t.toY);
      t.state = 2;
    }
  }
}

namespace {

// Arrange mode's title line and tool bar, over the controls.
void drawArrangeBar(ImDrawList* dl, ImFont* font, f32 w, f32 h) {
  const f32 m = std::min(w, h);
  const int sel = touch::editSelection();
  const char* title = sel >= 0 ? kDefs[sel].arrangeLabel
                               : "ARRANGE CONTROLS: DRAG ONE TO MOVE IT, TAP ONE TO SIZE OR HIDE IT";
  f32 titleSize = 0.05f * m;
  ImVec2 ts = font->CalcTextSizeA(titleSize, 1e9f, 0, title);
  // Within the window's width, as the tool bar.
  if (ts.x > 0.96f * w) {
    titleSize *= 0.96f * w / ts.x;
    ts = font->CalcTextSizeA(titleSize, 1e9f, 0, title);
  }
  dl->AddText(font, titleSize, {(w - ts.x) / 2, h / 2 - 0.11f * m}, colour(kGreen, 255), title);
  const touch::Drag& drag = touch::editDrag();
  // The flag counts only in an override that is set; touchPlaces ignores the others too.
  const bool selHidden = sel >= 0 && touchOverrides()[size_t(sel)].set && touchOverrides()[size_t(sel)].hidden;
  for (int j = 0; j < 5; ++j) {
    const touch::Rect r = touch::toolButton(w, h, j);
    const ImVec2 p0{r.x, r.y}, p1{r.x + r.w, r.y + r.h};
    const bool pressed = drag.active && drag.tool == j;
    const bool enabled = touch::toolEnabled(j, sel);
    dl->AddRectFilled(p0, p1, pressed ? colour(kCyan, 200) : colour(kDark, 235), 3);
    dl->AddRect(p0, p1, colour(j == touch::kToolDone ? kCyan : kGreen, enabled ? 255 : 80), 3, 0, 2);
    const char* label = j == touch::kToolHide && selHidden ? "SHOW" : kToolNames[j];
    // The quotient is the factor by which toolButton shrank the bar, so the text shrinks with it
    // in narrow windows.
    const f32 size = 0.042f * m * r.h / (0.085f * m);
    const ImVec2 ls = font->CalcTextSizeA(size, 1e9f, 0, label);
    dl->AddText(font, size, {r.x + (r.w - ls.x) / 2, r.y + (r.h - ls.y) / 2}, colour(kLabel, enabled ? 255 : 90),
                label);
  }
}

}  // namespace

void touchDraw() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  // ImGui's draw lists may be used only between NewFrame and the frame's end.
  if (!ctx || !ctx->WithinFrameScope) return;
  init();
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  const bool arranging = touch::editing();
  if (d.x <= 0 || menuOpen() || (!arranging && !inPlay())) return;
  const auto& p = placeAll(d.x, d.y);
  bool pressed[kTouchControls] = {};
  u16 dpad = 0;
  const touch::Finger* stick = nullptr;
  const touch::Finger* cstick = nullptr;
  f32 hold[kTouchControls] = {};
  const u64 now = sdl3::GetTicksNS();
  // Collects what the fingers do before anything is drawn, as the loop below goes by control. The
  // skip of negative controls also guards the arrays' index.
  for (const touch::Finger& f : touch::fingers()) {
    if (f.control < 0) continue;
    pressed[f.control] = true;
    if (f.control == 0) stick = &f;
    if (f.control == 1) cstick = &f;
    if (f.control == 2) dpad |= touch::dpadBits(p[2], f.x, f.y);
    // Fills the ring in half a second, the time at which applyFingers fires: 0.25 s gives half a
    // ring. After firing it stays full until the finger is lifted.
    if (f.control == 13 || f.control == 14)
      hold[f.control] = f.holdFired ? 1.0f : std::min(2.0f * f32(f64(now - f.downAt) * 1e-9), 1.0f);
  }
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  ImFont* font = menuFontHandle() ? menuFontHandle() : ImGui::GetFont();
  // Arrange mode ignores the opacity setting, so faint controls can still be seen and moved.
  const f32 e = arranging ? 1.0f : f32(settings::get().touch_opacity) / 100.0f;
  const bool play = input::gameInPlay() && !input::tallcomOpen();
  const int selected = arranging ? touch::editSelection() : -1;
  if (arranging) dl->AddRectFilled({0, 0}, d, IM_COL32(0, 0, 0, 140));
  for (int i = 0; i < kTouchControls; ++i) {
    const Place& c = p[size_t(i)];
    if (c.hidden && !arranging) continue;
    const f32 r = c.radius;
    const ImVec2 at{c.x, c.y};
    // Hidden controls come this far only in arrange mode, drawn faintly so they can be picked and
    // shown again.
    const f32 m = c.hidden ? 0.3f : 1.0f;
    const bool sel = i == selected;
    const f32 labelA = 230 * e * m;
    const ImU32 ringCol = sel ? colour(kCyan, 255 * e * m) : colour(kGreen, 170 * e * m);
    const f32 ringW = sel ? std::max(0.08f * r, 1.5f) : std::max(0.045f * r, 1.5f);
    if (i == 0) {
      // The held stick is drawn around the finger's own origin, not its resting place, because
      // applyFingers measures the offset from there.
      const ImVec2 base = stick ? ImVec2{stick->originX, stick->originY} : at;
      dl->AddCircleFilled(base, r, colour(kDark, 150 * e * m), 40);
      dl->AddCircle(base, r, ringCol, 40, ringW);
      dl->AddCircle(base, 0.82f * r, colour(kGreen, 40 * e * m), 40, 1);
      ImVec2 knob = base;
      if (stick) {
        f32 dx = stick->x - base.x, dy = stick->y - base.y;
        const f32 len = std::sqrt(dx * dx + dy * dy);
        // Holds the knob inside the ring, as stickValue limits the value, however far the finger
        // goes.
        if (len > r) dx *= r / len, dy *= r / len;
        knob = {base.x + dx, base.y + dy};
      }
      dl->AddCircleFilled(knob, 0.44f * r, stick ? colour(kCyan, 170 * e * m) : colour(kGreen, 90 * e * m), 32);
    } else {
      const bool down = pressed[i];
      dl->AddCircleFilled(at, r, down ? colour(kCyan, 120 * e * m) : colour(kDark, 150 * e * m), 40);
      dl->AddCircle(at, r, sel ? ringCol : colour(kGreen, (down ? 255 : 170) * e * m), 40, ringW);
      if (!down) dl->AddCircle(at, 0.82f * r, colour(kGreen, 40 * e * m), 40, 1);
      if (i == 1) {
        ImVec2 knob = at;
        if (cstick) {
          f32 dx = cstick->x - at.x, dy = cstick->y - at.y;
          const f32 len = std::sqrt(dx * dx + dy * dy);
          if (len > r) dx *= r / len, dy *= r / len;
          knob = {at.x + dx, at.y + dy};
        }
        dl->AddCircleFilled(knob, 0.42f * r, down ? colour(kCyan, 170 * e * m) : colour(kGreen, 80 * e * m), 24);
        drawLabel(dl, font, knob.x, knob.y, 0.9f * r, "C", colour(kLabel, labelA));
      } else if (i == 2) {
        // Directions in window coordinates, where up is negative y. The bits must match those of
        // dpadBits, or the wrong arrow lights up.
        static constexpr struct {
          f32 x, y;
          u16 bit;
        } kDirs[4] = {{0, -1, 0x0008}, {0, 1, 0x0004}, {-1, 0, 0x0001}, {1, 0, 0x0002}};
        for (const auto& dir : kDirs) {
          const ImVec2 tip{at.x + dir.x * 0.8f * r, at.y + dir.y * 0.8f * r};
          const ImVec2 b{at.x + dir.x * 0.448f * r, at.y + dir.y * 0.448f * r};
          // The direction turned by 90 degrees, giving the base its width: at r = 100 the up arrow
          // has its tip 80 above the centre and a base 44 wide, 44.8 above it.
          const ImVec2 side{-dir.y * 0.22f * r, dir.x * 0.22f * r};
          dl->AddTriangleFilled(tip, {b.x + side.x, b.y + side.y}, {b.x - side.x, b.y - side.y},
                                (dpad & dir.bit) ? colour(kCyan, 255 * e * m) : colour(kGreen, 200 * e * m));
        }
      } else if (i == 15) {
        for (const f32 dy : {-0.35f, 0.0f, 0.35f})
          dl->AddLine({at.x - 0.45f * r, at.y + dy * r}, {at.x + 0.45f * r, at.y + dy * r}, colour(kGreen, labelA),
                      std::max(0.1f * r, 1.5f));
      } else {
        drawLabel(dl, font, at.x, at.y, r, play ? kDefs[i].playLabel : kDefs[i].menuLabel, colour(kLabel, labelA));
        if (hold[i] > 0) {
          // Starts at the top and runs clockwise, as y grows downwards: a hold of 0.5 ends at
          // 1.5708, the bottom.
          dl->PathArcTo(at, 1.12f * r, -1.5708f, hold[i] * 6.2832f - 1.5708f, 40);
          dl->PathStroke(i == 14 ? colour(kRed, 255) : colour(kCyan, 255), 0, std::max(0.1f * r, 2.0f));
        }
      }
    }
    if (arranging && c.hidden)
      dl->AddLine({at.x - 0.7f * r, at.y - 0.7f * r}, {at.x + 0.7f * r, at.y + 0.7f * r}, colour(kRed, 200), 3);
  }
  if (arranging) drawArrangeBar(dl, font, d.x, d.y);
}

// The input poll reaches the touch controls through this hook, so held buttons count only once it
// is set.
void touchRegister() { input::neighbours().touchApply = touchApplyPads; }

void touchEvent(const void* event) {
  if (!event) return;
  init();
  const auto& e = *static_cast<const sdl3::Event*>(event);
  // Comes before the finger filter, because arrange mode also needs keys and the loss of focus.
  if (touch::editing()) {
    editEvent(e);
    return;
  }
  // SDL2 has no cancelled touches: losing the window's focus ends them all,
  // so no button stays held past an overlay or a switch of windows.
  if (e.type == sdl3::EVENT_WINDOW_FOCUS_LOST) {
    touch::dropFingers();
    if (s_menuFinger.active) {
      if (!s_menuFinger.scrolling) zezedo::imgui::queue_pointer_gone();
      s_menuFinger = {};
    }
    return;
  }
  const bool finger = e.type == sdl3::EVENT_FINGER_DOWN || e.type == sdl3::EVENT_FINGER_UP ||
                      e.type == sdl3::EVENT_FINGER_MOTION || e.type == sdl3::EVENT_FINGER_CANCELED;
  if (!finger) return;
  if (menuOpen()) {
    menuFingerEvent(e);
    return;
  }
  // Must run before the check below, so a pointer left over from the menu is removed even when the
  // play controls are off.
  if (s_menuFinger.active) {
    // The menu closed under the finger: the pointer goes with it.
    if (!s_menuFinger.scrolling) zezedo::imgui::queue_pointer_gone();
    s_menuFinger = {};
  }
  // Tested after the menu's branch, so the menu answers to touch whatever these switches say.
  if (!s_forced || !settings::get().touch_controls) return;
  const Size s = windowSize();
  const auto& places = placeAll(s.w, s.h);
  const f32 x = e.tfinger.x * s.w, y = e.tfinger.y * s.h;
  const u64 id = u64(e.tfinger.fingerID);
  switch (e.type) {
    case sdl3::EVENT_FINGER_DOWN: {
      s_visible = true;
      const int c = touch::fingerDown(places, s.w, s.h, id, x, y, sdl3::GetTicksNS());
      // These three act at the press. Their masks are 0, so applyFingers adds no button for them.
      if (c == 11) input::tallcomPress();
      if (c == 12) input::pausePress();
      if (c == 15) openMenuByTouch();
      break;
    }
    case sdl3::EVENT_FINGER_MOTION:
      touch::fingerMotion(places, id, x, y);
      break;
    // Only a lift or a cancel is left here, since other events were turned away above.
    default:
      touch::fingerUp(id, e.type == sdl3::EVENT_FINGER_CANCELED);
      break;
  }
}

void touchEditStart() {
  init();
  const Size s = windowSize();
  // Reads the setting into the overrides before editing starts, so the changes build on the saved
  // layout.
  placeAll(s.w, s.h);
  touch::editBegin();
  // A finger still on the menu that closed: its up comes to arrange mode.
  if (s_menuFinger.active && !s_menuFinger.scrolling) zezedo::imgui::queue_pointer_gone();
  // When that finger is lifted, editUp finds no active drag and ignores it.
  s_menuFinger = {};
  logf("input", "touch: arranging the on-screen controls");
}

bool touchEditing() { return touch::editing(); }

// Follows touchDraw's conditions apart from the frame and window size, so the two should change
// together.
bool touchShown() {
  init();
  if (touch::editing()) return true;
  return inPlay() && !menuOpen();
}

}  // namespace rt::gfx
