// The menu window for one frame: navigation from the pads and the keyboard,
// the backdrop, the frame with its header, the tabs, the current page, the
// help line and the key hints.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "menu/menu_internal.h"
#include "online/update/update.h"
#include "platform/sdl/input/gamepad.h"
#include "platform/sdl/input/keyboard.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/identity.hpp"

namespace rt::gfx {

// Only the display piece knows how the display settings are handed over.
void applyDisplaySettings();

namespace menu {

namespace {

// Values are SDL scancodes, which index ImGui's key arrays directly in keyDown and keyPressed.
constexpr u32 kScancodeQ = 20, kScancodeE = 8, kScancodeTab = 43, kScancodeBackspace = 42, kScancodeDelete = 76,
              kScancodeKpEnter = 88, kScancodeDown = 81, kScancodeUp = 82;

// Merges all open pads into one reading: a button counts as held if any pad holds it. The type
// comes from the last pad in the map with something held, so the key names follow the pad in use.
PadReading sdlPads() {
  PadReading r;
  for (auto& [id, c] : zezedo::gamepad::g_GameControllers) {
    sdl3::Gamepad* g = c.gamepad;
    if (!g) continue;
    auto b = [&](sdl3::GamepadButton k) { return sdl3::GetGamepadButton(g, k); };
    const int x = sdl3::GetGamepadAxis(g, sdl3::GAMEPAD_AXIS_LEFTX),
              y = sdl3::GetGamepadAxis(g, sdl3::GAMEPAD_AXIS_LEFTY);
    // Only the stronger axis counts, so a diagonal push gives one direction. With x 20000 and y
    // 18000 only right is held; equal values count as vertical. Below about half of the 32767
    // range the stick does nothing.
    const bool horizontal = std::abs(y) < std::abs(x);
    bool held[kNavCount] = {};
    held[kUp] = b(sdl3::GAMEPAD_BUTTON_DPAD_UP) || (y < -16000 && !horizontal);
    held[kDown] = b(sdl3::GAMEPAD_BUTTON_DPAD_DOWN) || (y > 16000 && !horizontal);
    held[kLeft] = b(sdl3::GAMEPAD_BUTTON_DPAD_LEFT) || (x < -16000 && horizontal);
    held[kRight] = b(sdl3::GAMEPAD_BUTTON_DPAD_RIGHT) || (x > 16000 && horizontal);
    held[kAccept] = b(sdl3::GAMEPAD_BUTTON_SOUTH);
    held[kBack] = b(sdl3::GAMEPAD_BUTTON_EAST);
    held[kClear] = b(sdl3::GAMEPAD_BUTTON_WEST);
    held[kPrevSection] = b(sdl3::GAMEPAD_BUTTON_LEFT_SHOULDER);
    held[kNextSection] = b(sdl3::GAMEPAD_BUTTON_RIGHT_SHOULDER);
    held[kStart] = b(sdl3::GAMEPAD_BUTTON_START);
    bool any = false;
    for (int k = 0; k < kNavCount; ++k) {
      r.held[k] |= held[k];
      any |= held[k];
    }
    if (any) {
      r.any = true;
      r.type = int(sdl3::GetGamepadType(g));
    }
  }
  return r;
}

// Never null, since setPadReader puts sdlPads back for a null reader; navigate and readPads call
// it unchecked.
PadReader s_padReader = sdlPads;

// Navigation rests while a capture is running or pending, and until the time in navBackTb has
// passed. Zero there means no wait is set; drawMenu resets it once it is over.
bool blocked() {
  const State& s = state();
  if (s.captureRow >= 0 || s.pendingCapture >= 0 || s.pendingHotkey >= 0) return true;
  return s.navBackTb != 0 && tbNow() < s.navBackTb;
}

// SDL's gamepad types 4, 5 and 6 are the PS3, PS4 and PS5 pads. The names below go by button
// position, matching the south, east and west buttons read in sdlPads.
bool isPlayStation(int type) { return type >= 4 && type <= 6; }
const char* acceptName(int t) { return isPlayStation(t) ? "CROSS" : "A"; }
const char* backName(int t) { return isPlayStation(t) ? "CIRCLE" : "B"; }
const char* clearName(int t) { return isPlayStation(t) ? "SQUARE" : "X"; }
const char* lbName(int t) { return isPlayStation(t) ? "L1" : "LB"; }
const char* rbName(int t) { return isPlayStation(t) ? "R1" : "RB"; }
const char* startName(int t) { return t == 5 || t == 6 ? "OPTIONS" : "START"; }
const char* selectName(int t) { return t == 6 ? "CREATE" : t == 5 ? "SHARE" : t == 4 ? "SELECT" : "BACK"; }

// Both the shoulder buttons and tab clicks come through here, so no half-finished action survives
// a change of section: open confirmations, a text edit and pending captures are all dropped.
// Choosing the current section changes nothing.
void changeSection(int to) {
  State& s = state();
  if (to == s.section) return;
  // The folder browser is left while s.section still names the old section.
  if (s.browsing) menuStepBack();
  s.section = to;
  s.scrollToSel = true;
  s.confirmQuit = s.confirmReset = s.confirmLauncher = false;
  endTextEditing();
  s.pendingCapture = s.pendingHotkey = -1;
}

// ImGui's key array has 512 entries, so larger codes read as not pressed instead of running past
// its end.
bool keyDown(u32 sc) { return sc < 512 && ImGui::GetIO().KeysDown[sc]; }
bool keyPressed(u32 sc, bool repeat) { return sc < 512 && ImGui::IsKeyPressed(int(sc), repeat); }

// Reads the pads and keys into this frame's actions; false when the back
// action asks the in-game menu to close.
bool navigate() {
  State& s = state();
  const bool editing = s.textEditing, block = blocked();
  // Actions last one frame, so they are cleared before any device is read, and before the early
  // return below.
  for (int k = 0; k < kNavCount; ++k) s.padPress[k] = s.nav[k] = s.navFirst[k] = false;
  // Automated runs ignore real pads, so a button held by chance cannot steer them. Setting either
  // variable, even to an empty value, turns the pads back on.
  const bool readPads = !automatedRun() || getenv("J5_MENU_PAD_TEST") || getenv("J5_HOTKEY_TEST");
  const PadReading pads = readPads ? s_padReader() : PadReading{};
  if (pads.any) {
    s.padType = pads.type;
    s.padPsPressed = true;
  }
  if (!s.padPsPressed) {
    const u64 src = zezedo::pad::port_controller(0);
    s.padType = 0;
    (void)src;
  }
  const double now = nowSeconds();
  for (int k = 0; k < kNavCount; ++k) {
    bool fresh = false;
    // Called before the checks below, so the key state is fed on every frame, including those
    // where the press is dropped. Only the directions, up to kRight, pass true for the third
    // argument.
    const bool fired = navFire(s.navKey[k], pads.held[k], k <= kRight, now, &fresh);
    // While navFresh is false, presses are swallowed for one pass, so a button already down at
    // that point does not act at once.
    if (!fired || !s.navFresh) continue;
    // Recorded even while editing or blocked, because textRow needs accept and back from the pad
    // during an edit. nav stays false then, so the page behind does not react.
    s.padPress[k] = true;
    if (editing || block) continue;
    s.nav[k] = true;
    s.navFirst[k] = fresh;
    s.usingPad = true;
  }
  s.navFresh = true;
  // While a text is being edited, Q, E, Space and Backspace belong to the field and must not
  // switch tabs or press rows.
  if (!editing && !block) {
    const struct {
      u32 sc;
      Nav nav;
    } arrows[] = {
        {kScancodeUp, kUp}, {kScancodeDown, kDown}, {sdl3::SCANCODE_LEFT, kLeft}, {sdl3::SCANCODE_RIGHT, kRight}};
    for (const auto& a : arrows) {
      if (!keyPressed(a.sc, true)) continue;
      s.nav[a.nav] = true;
      // ImGui sets the duration to 0 in the frame a key goes down, which separates the press from
      // its repeats.
      if (ImGui::GetIO().KeysDownDuration[a.sc] == 0) s.navFirst[a.nav] = true;
      s.usingPad = false;
    }
    auto set = [&](Nav n) {
      s.nav[n] = s.navFirst[n] = true;
      s.usingPad = false;
    };
    if (keyPressed(sdl3::SCANCODE_RETURN, false) || keyPressed(kScancodeKpEnter, false) ||
        keyPressed(sdl3::SCANCODE_SPACE, false))
      set(kAccept);
    if (keyPressed(kScancodeDelete, false) || keyPressed(kScancodeBackspace, false)) set(kClear);
    const bool shift = ImGui::GetIO().KeyShift;
    if (keyPressed(kScancodeQ, false) || (keyPressed(kScancodeTab, false) && shift)) set(kPrevSection);
    if (keyPressed(kScancodeE, false) || (keyPressed(kScancodeTab, false) && !shift)) set(kNextSection);
  }
  // Back undoes the innermost level first: the folder browser, then the disc page, then the menu
  // itself. In the launcher there is nothing to close, so it does nothing there.
  if (s.nav[kBack]) {
    if (s.browsing) {
      menuStepBack();
    } else if (s.discPage) {
      menuStepBack();
    } else if (!s.launcher) {
      return false;
    }
  }
  if (s.nav[kStart] && s.launcher && !editing) {
    logf("menu", "launcher: controller START");
    s.launch = true;
  }
  // Adding kSections - 1 steps back by one without a negative remainder: from section 0 it leads
  // to the last one.
  if (s.nav[kPrevSection]) changeSection((s.section + kSections - 1) % kSections);
  if (s.nav[kNextSection]) changeSection((s.section + 1) % kSections);
  // The count comes from an earlier drawing of this section. It is 0 until the page has been drawn
  // once, and the check then also keeps the remainder below from dividing by zero.
  const int n = s.rowCount[s.section];
  if (n > 0 && (s.nav[kUp] || s.nav[kDown])) {
    int& row = s.rowSel[s.section];
    // Wraps at both ends: with 5 rows, up from row 0 gives (0 + 4) % 5 = 4, and down from row 4
    // gives 0.
    row = s.nav[kUp] ? (row + n - 1) % n : (row + 1) % n;
    s.scrollToSel = true;
  }
  // Left and right together cancel to 0. step includes repeats, for sliders and selectors;
  // firstStep is set only by the first press, for toggles.
  s.in.step = int(s.nav[kRight]) - int(s.nav[kLeft]);
  s.in.firstStep = int(s.nav[kRight] && s.navFirst[kRight]) - int(s.nav[kLeft] && s.navFirst[kLeft]);
  s.in.accept = s.nav[kAccept];
  s.in.clear = s.nav[kClear];
  // The scale for all sizes drawn this frame. A height of 1080 gives 1 and 720 gives 0.67; 480
  // would give 0.44 and is held at 0.6 to stay readable.
  s.ui = std::clamp(ImGui::GetIO().DisplaySize.y / 1080.0f, 0.6f, 3.0f);
  return true;
}

// A position as fractions of the screen, so the dots keep their places when the size changes.
struct Blip {
  float x, y;
};

void backdrop(float seconds) {
  const State& st = state();
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  // Opaque in the launcher; during a game the picture shows through faintly.
  dl->AddRectFilled({0, 0}, d, rgba(0x000603, st.launcher ? 0xFF : 0xCD));
  const ImVec2 c{d.x / 2, d.y / 2};
  const float step = std::max(d.y / 18, 24.0f);
  // Starts a whole number of steps left of the centre, so one line runs through the middle. At
  // 1366 by 768 the step is 42.67 and the first line is at 683 - 16 * 42.67, about 0.3.
  for (float x = c.x - std::floor(c.x / step) * step; x <= d.x; x += step)
    dl->AddLine({x, 0}, {x, d.y}, rgba(kLeaf, 0x0E));
  for (float y = c.y - std::floor(c.y / step) * step; y <= d.y; y += step)
    dl->AddLine({0, y}, {d.x, y}, rgba(kLeaf, 0x0E));
  // Half the diagonal, so the largest circle and the sweep reach the corners.
  const float outer = std::sqrt(d.x * d.x + d.y * d.y) / 2;
  for (int k = 1; k <= 4; ++k) dl->AddCircle(c, outer * float(k) / 4, rgba(kLeaf, 0x12), 96);
  constexpr float kTau = 6.2831853f;
  const float a = std::fmod(seconds * 0.6f, kTau);
  // The sweep is 24 thin wedges trailing behind angle a, 0.02 radians each. Their alpha falls from
  // 34 to 1, which makes the fading tail.
  for (int l = 0; l < 24; ++l) {
    const float a0 = a - 0.02f * float(l), a1 = a - 0.02f * float(l + 1);
    dl->AddTriangleFilled(c, {c.x + outer * std::cos(a0), c.y + outer * std::sin(a0)},
                          {c.x + outer * std::cos(a1), c.y + outer * std::sin(a1)},
                          rgba(kPhosphor, u32((1 - float(l) / 24) * 34)));
  }
  static Blip blips[14];
  static bool made = false;
  if (!made) {
    // A fixed seed gives the same dots on every run. The top 24 bits divided by 2^24 stay below 1,
    // so no dot falls outside the screen.
    u32 state = 14581447;
    auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return float(state >> 8) * (1.0f / 16777216.0f);
    };
    for (Blip& b : blips) {
      b.x = next();
      b.y = next();
    }
    made = true;
  }
  const float r = std::max(d.y / 360, 2.0f);
  for (const Blip& b : blips) {
    const ImVec2 p{b.x * d.x, b.y * d.y};
    const float angle = std::atan2(p.y - c.y, p.x - c.x);
    // How far the sweep has turned since it crossed the dot, from 0 up to a full turn. The two
    // added turns keep the remainder positive: a of 0.1 and an angle of 3 give 9.67, and then
    // 3.38.
    const float past = std::fmod(a - angle + 2 * kTau, kTau);
    const float alpha = 150 * (1 - past / 2.5f);
    // A dot fades over 2.5 radians: at 1.25 its alpha is 75, and at 3.38 it is negative. The test
    // also keeps negative values out of the unsigned conversion.
    if (alpha > 0) dl->AddCircleFilled(p, r, rgba(kPhosphor, u32(alpha)), 12);
  }
}

// The panel's upper left and lower right corners in screen pixels; the header, the window and the
// help line are placed from them.
struct Frame {
  ImVec2 p0, p1;
};

Frame drawFrame(float seconds) {
  const State& st = state();
  const float s = st.ui;
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  // The height limits the width on wide screens: 1920 by 1080 gives min(1651, 1566) = 1566, while
  // 1280 by 960 takes 0.86 of its width, about 1101.
  const float w = std::min(0.86f * d.x, 1.45f * d.y), h = 0.86f * d.y;
  const ImVec2 p0{(d.x - w) / 2, (d.y - h) / 2}, p1{p0.x + w, p0.y + h};
  panel(dl, p0, p1, 34 * s, rgba(0x08120C, 0xF0), rgba(0x020604, 0xF8), rgba(kPhosphor, 0xC8), 1.5f * s);
  const ImU32 cyan = rgba(kCyan);
  // Two open brackets, 6 units outside the panel, at the upper right and lower left corners.
  const ImVec2 a[3] = {{p1.x - 46 * s, p0.y - 6 * s}, {p1.x + 6 * s, p0.y - 6 * s}, {p1.x + 6 * s, p0.y + 46 * s}};
  const ImVec2 b[3] = {{p0.x - 6 * s, p1.y - 46 * s}, {p0.x - 6 * s, p1.y + 6 * s}, {p0.x + 46 * s, p1.y + 6 * s}};
  dl->AddPolyline(a, 3, cyan, 0, 2 * s);
  dl->AddPolyline(b, 3, cyan, 0, 2 * s);
  for (float y = p0.y + 2; y < p1.y; y += 4 * s) dl->AddLine({p0.x + 2, y}, {p1.x - 2, y}, rgba(0x78FFAA, 0x0A));
  // Runs from 0 to 1 in about 8.3 seconds and starts over. The bright band ends at this share of
  // the panel height, and its top is clamped so it does not stick out above the panel.
  const float frac = 0.12f * seconds - std::floor(0.12f * seconds);
  const float bandBottom = p0.y + frac * h;
  dl->AddRectFilledMultiColor({p0.x, std::max(p0.y, bandBottom - 18 * s)}, {p1.x, bandBottom}, rgba(0x78FFAA, 0),
                              rgba(0x78FFAA, 0), rgba(0x78FFAA, 0x16), rgba(0x78FFAA, 0x16));
  return {p0, p1};
}

// The header; answers the y where the window starts.
float drawHeader(const Frame& f, float seconds) {
  const State& st = state();
  const float s = st.ui;
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  const float left = f.p0.x + 44 * s;
  const float titleTop = f.p0.y + 0.55f * 44 * s;
  drawText(dl, st.fontBig, rgba(kPhosphor), "CALDRITH", rgba(kCyan, 0x32), 50 * s, left, titleTop, 10 * s);
  const float tagTop = titleTop + 1.02f * 50 * s;
  const char* tag = st.launcher ? "MISSION BRIEFING" : "EQUIPMENT";
  const float tagW = spacedWidth(st.font, tag, 18 * s, 3 * s);
  dl->AddRectFilled({left, tagTop - 3 * s}, {left + tagW + 20 * s, tagTop + 18 * s + 3 * s}, rgba(kAlarm));
  drawText(dl, st.font, rgba(0xF5ECEC), tag, 0, 18 * s, left + 10 * s, tagTop, 3 * s);
  drawText(dl, st.font, rgba(kLeaf), "PORT SETTINGS", 0, 18 * s, left + tagW + 20 * s + 16 * s, tagTop, 3 * s);
  const ImVec2 dot{f.p1.x - 52 * s, titleTop + 25 * s};
  // Swings between 120 and 255, so it always fits the alpha byte and the dot never goes dark.
  const float blink = 120 + 135 * (0.5f + 0.5f * std::sin(3 * seconds));
  dl->AddCircleFilled(dot, 6 * s, rgba(kAlarm, u32(blink)), 16);
  dl->AddCircle(dot, 11 * s, rgba(kAlarm, 0x6E), 24, 1);
  const char* status = st.launcher ? "STANDING BY" : "INFILTRATION IN PROGRESS";
  // Measured first, because the text is right-aligned: it starts its own width to the left of the
  // dot. The version line below works the same way.
  const float sw = spacedWidth(st.font, status, 17 * s, 2 * s);
  drawText(dl, st.font, rgba(kDim), status, 0, 17 * s, dot.x - 22 * s - sw, dot.y - 9 * s, 2 * s);
  const update::Status u = update::status();
  std::string version;
  ImU32 vcol = rgba(kDim, 0x96);
  if (u.state == update::State::Available || u.state == update::State::Installed) {
    version = "UPDATE " + u.latest + " AVAILABLE";
    vcol = rgba(kCyan);
  } else {
    version = std::string("VERSION ") + update::version();
  }
  const float vw = spacedWidth(st.font, version.c_str(), 14 * s, 2 * s);
  drawText(dl, st.font, vcol, version.c_str(), 0, 14 * s, dot.x - 22 * s - vw, dot.y + 12 * s, 2 * s);
  // Bottom of the red tag plus a gap of 30. At a ui of 1 this is 126.2 pixels below the panel's
  // top, and drawMenu takes it as the top of the window.
  return tagTop + 18 * s + 3 * s + 30 * s;
}

void drawTabs(float width) {
  State& st = state();
  const float s = st.ui;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // keep is the room left at each end for the key caps, 74 pixels at a ui of 1. The tabs share
  // what remains after the gaps between them.
  const float h = 54 * s, keep = 64 * s + 10 * s;
  const float tabW = (width - 2 * keep - 10 * s * (kSections - 1)) / kSections;
  for (int i = 0; i < kSections; ++i) {
    const ImVec2 p0{origin.x + keep + float(i) * (tabW + 10 * s), origin.y}, p1{p0.x + tabW, p0.y + h};
    ImGui::SetCursorScreenPos(p0);
    ImGui::PushID(i);
    // ImGui does not accept a button of zero width, so very narrow windows still get 1 pixel.
    const bool clicked = ImGui::InvisibleButton("##tab", {std::max(tabW, 1.0f), h});
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    // Mouse clicks do not pass through navigate, so a running capture has to be checked here as
    // well.
    if (clicked && st.captureRow < 0 && i != st.section) changeSection(i);
    const bool current = i == st.section;
    if (current) {
      panel(dl, p0, p1, 12 * s, rgba(0x96161C, 0xF0), rgba(0x5C0C10, 0xF0), rgba(0xFF6E6E), 1);
      dl->AddRectFilled({p0.x + 14 * s, p1.y - 4 * s}, {p1.x - 14 * s, p1.y}, rgba(kPhosphor));
    } else {
      panel(dl, p0, p1, 12 * s, rgba(0x08180E, hovered ? 0xE6 : 0xAA), rgba(0x030A06, 0xC8),
            hovered ? rgba(kLeaf, 0xC8) : rgba(kPhosphor, 0x3C), 1);
    }
    float size = 22 * s;
    const float w = spacedWidth(st.font, kSectionNames[i], size, 4 * s);
    // Long names shrink to fit, and the letter spacing shrinks with them. With 164 pixels free and
    // a name 205 wide, the size goes from 22 to 17.6 and the spacing from 4 to 3.2.
    if (w > tabW - 16 * s && w > 0) size *= (tabW - 16 * s) / w;
    const float tw = spacedWidth(st.font, kSectionNames[i], size, 4 * s * size / (22 * s));
    const ImU32 col = current ? rgba(0xFAF0F0) : hovered ? rgba(kPale) : rgba(kDim);
    drawText(dl, st.font, col, kSectionNames[i], 0, size, (p0.x + p1.x - tw) / 2, (p0.y + p1.y - size) / 2,
             4 * s * size / (22 * s));
  }
  const float cy = origin.y + h / 2;
  const bool pad = st.usingPad;
  // The caps show the names for the device used last and light up while its key is held.
  keyCap(dl, {origin.x + 32 * s, cy}, pad ? lbName(st.padType) : "Q",
         pad ? st.navKey[kPrevSection].held : keyDown(kScancodeQ));
  keyCap(dl, {origin.x + width - 32 * s, cy}, pad ? rbName(st.padType) : "E",
         pad ? st.navKey[kNextSection].held : keyDown(kScancodeE));
  const float lineY = origin.y + h + 12 * s;
  dl->AddLine({origin.x, lineY}, {origin.x + width, lineY}, rgba(kPhosphor, 0x3C));
  // The page's child window starts at this position, so the tabs stay put while the page scrolls.
  ImGui::SetCursorScreenPos({origin.x, lineY + 14 * s});
}

void drawPage(settings::Settings& set) {
  State& st = state();
  // These numbers must match the order of kSectionNames, which drawTabs uses for the labels.
  // hintLine also relies on 3 being the controls page.
  switch (st.section) {
    case 0:
      pageGame(set);
      break;
    case 1:
      pageDisplay(set);
      break;
    case 2:
      pageAudio(set);
      break;
    case 3:
      pageControls(set);
      break;
    case 4:
      pageCheats(set);
      break;
    case 5:
      pageAchievements(set);
      break;
    case 6:
      pageMods(set);
      break;
    default:
      pageLater(st.section);
      break;
  }
}

std::string hintLine() {
  const State& st = state();
  const int t = st.padType;
  const bool pad = st.usingPad;
  // The browser has its own keys, and its hints are shown only in the section it was opened in.
  if (st.browsing && st.browseSection == st.section) {
    if (pad)
      return std::string("D-PAD / STICK  MOVE      ") + acceptName(t) + "  OPEN, SELECT      " + clearName(t) +
             "  PARENT FOLDER      " + backName(t) + "  BACK";
    return "ARROWS  MOVE      ENTER  OPEN, SELECT      BACKSPACE  PARENT FOLDER      ESC  BACK";
  }
  std::string line = pad ? std::string(lbName(t)) + " / " + rbName(t) +
                               "  TABS      D-PAD / STICK  MOVE, CHANGE      " + acceptName(t) + "  SELECT"
                         : "Q / E  TABS      ARROWS  MOVE, CHANGE      ENTER  SELECT";
  if (st.section == 3) line += pad ? std::string("      ") + clearName(t) + "  CLEAR" : "      DEL  CLEAR";
  if (st.launcher) {
    if (pad) line += std::string("      ") + startName(t) + "  LAUNCH";
  } else {
    line += pad ? std::string("      ") + backName(t) + " / " + selectName(t) + "  CLOSE" : "      ESC / F1  CLOSE";
  }
  return line;
}

// Must run after the page, as the selected row fills st.help while it is drawn.
void drawHelp(const Frame& f, float left, float width) {
  const State& st = state();
  const float s = st.ui;
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  // drawMenu repeats this sum for the window's height; both must change together, or the page runs
  // into the help text.
  const float hintY = f.p1.y - 35.2f * s - 16 * s;
  const float helpY = hintY - 40 * s;
  dl->AddLine({left, helpY - 12 * s}, {left + width, helpY - 12 * s}, rgba(kPhosphor, 0x32));
  if (!st.help.empty()) {
    const ImU32 col = rgba(kLeaf, 0xDC);
    float size = 19 * s;
    const float w = spacedWidth(st.font, st.help.c_str(), size, 0.5f * s);
    if (w <= width) {
      // One line is kept as long as the text need not go below 15. At a ui of 1 and a width of
      // 1478, a text 1700 wide shrinks to 16.5 and stays on one line; at 2000 it would be 14, so
      // it is split.
      drawText(dl, st.font, col, st.help.c_str(), 0, size, left, helpY, 0.5f * s);
    } else if (size * width / w >= 15 * s) {
      drawText(dl, st.font, col, st.help.c_str(), 0, size * width / w, left, helpY, 0.5f * s);
    } else {
      // Two lines, split at the space nearest the middle.
      const std::string& h = st.help;
      size_t best = std::string::npos;
      // The strict comparison keeps the earlier of two equally near spaces, and the signed casts
      // allow negative distances. In "ab cd ef" the middle is 4, so the space at 5 wins over the
      // one at 2. The chosen space is dropped; without one, everything stays in the first line.
      for (size_t i = 0; i < h.size(); ++i)
        if (h[i] == ' ' && (best == std::string::npos ||
                            std::abs(long(i) - long(h.size() / 2)) < std::abs(long(best) - long(h.size() / 2))))
          best = i;
      const std::string a = best == std::string::npos ? h : h.substr(0, best);
      const std::string b = best == std::string::npos ? "" : h.substr(best + 1);
      size = 17 * s;
      const float wide =
          std::max(spacedWidth(st.font, a.c_str(), size, 0.5f * s), spacedWidth(st.font, b.c_str(), size, 0.5f * s));
      // Both lines shrink by the wider one, so they keep the same size.
      if (wide > width) size *= width / wide;
      drawText(dl, st.font, col, a.c_str(), 0, size, left, helpY - 0.55f * size, 0.5f * s);
      drawText(dl, st.font, col, b.c_str(), 0, size, left, helpY + 0.6f * size, 0.5f * s);
    }
  }
  drawText(dl, st.font, rgba(kDim), hintLine().c_str(), 0, 16 * s, left, hintY, 2 * s);
}

}  // namespace

// A null reader restores the SDL one.
void setPadReader(PadReader reader) { s_padReader = reader ? reader : sdlPads; }
// The raw state of the pads: neither blocked nor the handling of repeats applies here.
PadReading readPads() { return s_padReader(); }

void pageLater(int section) {
  // The MODS page comes later.
  heading(kSectionNames[section]);
  // Gives the page one row, so selection and help work as on the other pages.
  infoRow("Not in this build", "-", "This page comes with a later version.", rgba(kDim), rgba(kPhosphor));
}

// Returns false when the menu is to close. Nothing has been drawn or pushed by then, so leaving
// early keeps ImGui's stacks balanced.
bool drawMenu(settings::Settings& set, float seconds) {
  State& st = state();
  const ImGuiIO& io = ImGui::GetIO();
  st.mouseMoved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
  if (!navigate()) return false;
  const float s = st.ui;
  backdrop(seconds);
  const Frame f = drawFrame(seconds);
  const float top = drawHeader(f, seconds);
  const float left = f.p0.x + 44 * s, width = (f.p1.x - f.p0.x) - 2 * 44 * s;
  const float helpY = f.p1.y - 35.2f * s - 16 * s - 40 * s;
  // At least 1, because ImGui takes a size of 0 as a request to fit the content.
  const float height = std::max(helpY - 24 * s - top, 1.0f);
  ImGui::SetNextWindowPos({left, top});
  ImGui::SetNextWindowSize({width, height});
  if (st.focus) ImGui::SetNextWindowFocus();
  ImGui::Begin("##korvaport_menu", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
  if (st.font) ImGui::PushFont(st.font);
  // frameHeight and rowBegin read these two values, so they must be in place before the tabs and
  // the page are drawn.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {14 * s, 7 * s});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {12 * s, 10 * s});
  drawTabs(width);
  ImGui::BeginChild("##page", {0, 0}, false);
  // Scales the page's font to 23 units whatever size it was loaded at. It applies to the child
  // window only.
  ImGui::SetWindowFontScale(23 * s / ImGui::GetFont()->FontSize);
  // Asked inside the child window, so it means the page and not the tabs; rowBegin relies on it.
  st.pageHovered = ImGui::IsWindowHovered();
  st.valueX = std::min(0.42f * ImGui::GetContentRegionAvail().x, 380 * s);
  st.display = st.changed = false;
  // Rows count themselves from here, and the selected one writes the help text. Both must be reset
  // before each page, or the numbers would no longer match rowSel.
  st.row = 0;
  st.help.clear();
  drawPage(set);
  ImGui::Dummy({0, 8 * s});
  // With browseLeft set, the count from this pass is not stored and the selection is not clamped
  // to it. The flag holds for one pass only.
  if (!st.browseLeft) {
    st.rowCount[st.section] = st.row;
    int& sel = st.rowSel[st.section];
    // Keeps the selection on an existing row when a page gets shorter: row 7 becomes 4 once only 5
    // rows are left.
    sel = st.row > 0 ? std::clamp(sel, 0, st.row - 1) : 0;
  }
  st.browseLeft = false;
  if (st.touchScroll != 0) {
    // Held within the page's scroll range, so a long swipe stops at its ends. The amount is then
    // cleared and counts once.
    ImGui::SetScrollY(std::clamp(ImGui::GetScrollY() - st.touchScroll, 0.0f, ImGui::GetScrollMaxY()));
    st.touchScroll = 0;
  }
  ImGui::EndChild();
  // Pops in reverse order and before End, since ImGui expects each window to leave the stacks as
  // it found them.
  ImGui::PopStyleVar(2);
  if (st.font) ImGui::PopFont();
  ImGui::End();
  // Rows only set flags, so several changes in one frame cause a single save. Saving comes before
  // the display settings are applied.
  if (st.changed) settings::save();
  if (st.display) applyDisplaySettings();
  drawHelp(f, left, width);
  st.focus = false;
  if (st.captureRow < 0 && st.navBackTb != 0 && tbNow() >= st.navBackTb) st.navBackTb = 0;
  return true;
}

}  // namespace menu
}  // namespace rt::gfx
