// The CONTROLS page's live meters: both sticks as the game gets them and
// the analog triggers with their click thresholds.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "input/input.h"
#include "menu/menu_internal.h"
#include "platform/sdl/input/gamepad.h"
#include "runtime/base/timebase.h"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/identity.hpp"

namespace rt::gfx::menu {

namespace {

constexpr u32 kTrack = 0x183C28, kOrange = 0xFF783C, kRed = 0xFF4628, kBadge = 0xFF5A32;

// Last reading of one stick, kept between frames so that the meter still has values to draw when
// the joystick lock is not obtained.
struct StickSeen {
  f32 sx = 0, sy = 0;
  bool pad = false;
};
// Index 0 is the main stick, 1 the C-stick.
StickSeen s_sticks[2];

struct TriggersSeen {
  input::TriggerView v;
  bool pad = false;
  u64 lastTb = 0;
};
TriggersSeen s_triggers;

// Finds the open gamepad whose id matches the controller on port index 0, or null when the port
// has none. stickMeter calls it with the joystick lock held, and uses the handle only inside that
// lock.
sdl3::Gamepad* portOnePad() {
  const u64 source = zezedo::pad::port_controller(0);
  if (!source) return nullptr;
  for (auto& [id, c] : zezedo::gamepad::g_GameControllers)
    if (c.gamepad && u64(id) == source) return c.gamepad;
  return nullptr;
}

// Limits a stick vector to length 1.05 without turning it, so a dot stays at the dial's rim. (1,
// 1) has length 1.414 and becomes about (0.742, 0.742); (0.5, 0.5) passes unchanged.
ImVec2 shortened(f32 x, f32 y) {
  const f32 len = std::sqrt(x * x + y * y);
  return len > 1.05f ? ImVec2{x * 1.05f / len, y * 1.05f / len} : ImVec2{x, y};
}

}  // namespace

// Reads up to four comma-separated numbers and stops at the first thing that is not one. "0.5,-1"
// gives count 2, "0.5 0.2" gives count 1 because no comma follows the first number, and null gives
// count 0.
MeterTest meterTest(const char* text) {
  MeterTest t;
  if (!text) return t;
  const char* p = text;
  for (int i = 0; i < 4 && *p; ++i) {
    char* end = nullptr;
    const f32 v = std::strtof(p, &end);
    if (end == p) break;
    t.v[i] = v;
    t.count = i + 1;
    p = *end == ',' ? end + 1 : end;
    if (*end != ',') break;
  }
  return t;
}

// Maps a 0 to 1 test value to a byte in three pieces: 0 up to 0.04, a ramp from 30 to 170, then a
// jump to 180 from 0.95 on. For 0.5 the ramp gives 0.46 / 0.91 * 140 + 30, which rounds to 101.
u8 meterTriggerByte(f32 v) {
  if (v >= 0.95f) return 180;
  if (v <= 0.04f) return 0;
  return u8(std::lround((v - 0.04f) / 0.91f * 140.0f + 30.0f));
}

void stickMeter(bool main) {
  State& st = state();
  const float s = st.ui;
  StickSeen& seen = s_sticks[main ? 0 : 1];
  {
    // The inner block releases the lock before any drawing. When the lock is not obtained, the
    // previous values and `pad` stay as they were, so the meter does not flicker to the "Connect a
    // controller" text.
    input::JoystickAccess lock;
    if (lock.locked()) {
      sdl3::Gamepad* g = portOnePad();
      seen.pad = g != nullptr;
      if (g) {
        seen.sx = f32(sdl3::GetGamepadAxis(g, main ? sdl3::GAMEPAD_AXIS_LEFTX : sdl3::GAMEPAD_AXIS_RIGHTX)) / 32767.0f;
        seen.sy = f32(sdl3::GetGamepadAxis(g, main ? sdl3::GAMEPAD_AXIS_LEFTY : sdl3::GAMEPAD_AXIS_RIGHTY)) / 32767.0f;
      }
    }
  }
  // Being static, the test text is read once, at the first call, and shared by both sticks.
  static const MeterTest test = meterTest(getenv("J5_STICK_METER_TEST"));
  // The first two numbers drive the main stick, the next two the C-stick. With only two given, the
  // C-stick meter keeps showing the real pad.
  if (test.count >= (main ? 2 : 4)) {
    seen.sx = test.v[main ? 0 : 2];
    seen.sy = test.v[main ? 1 : 3];
    seen.pad = true;
  }
  if (!seen.pad) {
    ImGui::TextDisabled("%s", main ? "Connect a controller to see its control stick here."
                                   : "Connect a controller to see its C-stick here.");
    return;
  }
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float r = 54 * s, rowH = 124 * s;
  const ImVec2 c{top.x + st.valueX + r + 8 * s, top.y + rowH / 2};
  i8 gx = 0, gy = 0;
  f32 ax = 0, ay = 0;
  if (main)
    input::mainStickToGame(seen.sx, seen.sy, gx, gy, &ax, &ay);
  else
    input::cStickToGame(seen.sx, seen.sy, gx, gy, &ax, &ay);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircleFilled(c, r, rgba(0x08120C, 220), 48);
  dl->AddLine({c.x - r, c.y}, {c.x + r, c.y}, rgba(kDim, 0x50));
  dl->AddLine({c.x, c.y - r}, {c.x, c.y + r}, rgba(kDim, 0x50));
  dl->AddCircle(c, r, rgba(kPhosphor, 0xA0), 48, 1.5f);
  // The dead zone settings are percentages of the dial's radius: 20 draws a ring at 0.2 * r, and 0
  // draws none.
  const int dead = main ? settings::get().stick_deadzone : settings::get().cstick_deadzone;
  if (dead > 0) {
    dl->AddCircleFilled(c, f32(dead) / 100 * r, rgba(kCyan, 0x20), 32);
    dl->AddCircle(c, f32(dead) / 100 * r, rgba(kCyan), 32, 1);
  }
  // The game's Y grows upwards, SDL's downwards.
  const ImVec2 raw = shortened(seen.sx, seen.sy), game = shortened(ax, -ay);
  const ImVec2 gp{c.x + game.x * r, c.y + game.y * r};
  dl->AddLine(c, gp, rgba(kPhosphor), 2 * s);
  dl->AddCircleFilled({c.x + raw.x * r, c.y + raw.y * r}, 4 * s, rgba(kPale), 12);
  dl->AddCircleFilled(gp, 6 * s, rgba(kPhosphor), 16);
  // A full diagonal has a raw length above 1, so it is capped to read 100%.
  const f32 rawLen = std::min(std::sqrt(seen.sx * seen.sx + seen.sy * seen.sy), 1.0f);
  char text[96];
  if (main)
    std::snprintf(text, sizeof text, "STICK %3.0f%%   TURN %3.0f%%   PITCH %3.0f%%", double(rawLen * 100),
                  double(std::fabs(ax) * 100), double(std::fabs(ay) * 100));
  else
    std::snprintf(text, sizeof text, "STICK %3.0f%%   TO THE GAME %3.0f%%", double(rawLen * 100),
                  double(std::min(std::sqrt(ax * ax + ay * ay), 1.0f) * 100));
  dl->AddText({c.x + r + 24 * s, c.y - ImGui::GetFontSize() / 2}, rgba(kDim), text);
  // Draw list calls do not move the ImGui cursor; this reserves the meter's height so the next row
  // starts below it.
  ImGui::Dummy({1, rowH});
}

void triggerMeter() {
  static constexpr const char* kNames[2] = {"L trigger (items)", "R trigger (weapons)"};
  State& st = state();
  const float s = st.ui;
  TriggersSeen& seen = s_triggers;
  const u64 now = tbNow();
  // The triggers are polled at most once per 337'500 timebase ticks, and the frames between redraw
  // the last view. A lastTb of 0 means never polled, so the first call reads at once.
  if (seen.lastTb == 0 || now - seen.lastTb >= 337'500) {
    seen.lastTb = now;
    input::TriggerView v;
    // A positive result brings a new view and 0 means no pad to show. A negative one changes
    // nothing, so the last view stays on screen.
    const int got = input::port1Triggers(v);
    if (got > 0) {
      seen.v = v;
      seen.pad = true;
    } else if (got == 0) {
      seen.pad = false;
    }
  }
  static const MeterTest test = meterTest(getenv("J5_TRIGGER_METER_TEST"));
  // Both numbers are needed. They replace the polled view on every frame, with the click threshold
  // fixed at 0.95 on both sides.
  if (test.count >= 2) {
    input::TriggerView& v = seen.v;
    v.analogL = test.v[0];
    v.analogR = test.v[1];
    v.thresholdL = v.thresholdR = 0.95f;
    v.clickL = v.analogL >= 0.95f;
    v.clickR = v.analogR >= 0.95f;
    v.gameL = meterTriggerByte(v.analogL);
    v.gameR = meterTriggerByte(v.analogR);
    seen.pad = true;
  }
  if (!seen.pad) {
    ImGui::TextDisabled("Connect a controller to see its triggers here.");
    return;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int t = 0; t < 2; ++t) {
    const input::TriggerView& v = seen.v;
    const f32 value = t == 0 ? v.analogL : v.analogR, threshold = t == 0 ? v.thresholdL : v.thresholdR;
    const bool click = t == 0 ? v.clickL : v.clickR;
    const u8 game = t == 0 ? v.gameL : v.gameR;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float h = frameHeight() + 6 * s, cy = top.y + h / 2;
    dl->AddText({top.x + 18 * s, cy - ImGui::GetFontSize() / 2}, rgba(kPale), kNames[t]);
    const float x0 = top.x + st.valueX + 14 * s, x1 = top.x + st.valueX + 300 * s - 14 * s, th = 12 * s;
    dl->AddRectFilled({x0, cy - th / 2}, {x1, cy + th / 2}, rgba(kTrack), 0.3f * th);
    const float f = std::clamp(value, 0.0f, 1.0f);
    if (f > 0)
      dl->AddRectFilledMultiColor({x0, cy - th / 2}, {x0 + (x1 - x0) * f, cy + th / 2}, rgba(click ? kOrange : kCyan),
                                  rgba(click ? kRed : kPhosphor), rgba(click ? kRed : kPhosphor),
                                  rgba(click ? kOrange : kCyan));
    if (threshold > 0) {
      const float tx = x0 + (x1 - x0) * std::clamp(threshold, 0.0f, 1.0f);
      dl->AddLine({tx, cy - 1.1f * th}, {tx, cy + 1.1f * th}, rgba(kPale), 2 * s);
    }
    dl->AddRect({x0, cy - th / 2}, {x1, cy + th / 2}, rgba(kPhosphor, 0x60), 0.3f * th);
    char text[64];
    // GAME turns the byte back into a percentage over the 30 to 170 ramp: 100 shows 50%, anything
    // up to 30 shows 0%, and 180 is clamped to 100%.
    std::snprintf(text, sizeof text, "%3.0f%%   GAME %3.0f%%", double(value * 100),
                  double(std::clamp((f32(game) - 30) / 140, 0.0f, 1.0f) * 100));
    const float tx = top.x + st.valueX + 300 * s + 10 * s;
    dl->AddText({tx, cy - ImGui::GetFontSize() / 2}, rgba(kDim), text);
    const float bx = tx + ImGui::CalcTextSize(text).x + 14 * s, bw = ImGui::CalcTextSize("CLICK").x + 16 * s;
    if (click) {
      dl->AddRectFilled({bx, cy - h / 2 + 6 * s}, {bx + bw, cy + h / 2 - 6 * s}, rgba(kBadge), 4 * s);
      dl->AddRect({bx, cy - h / 2 + 6 * s}, {bx + bw, cy + h / 2 - 6 * s}, rgba(0xFFE0D0), 4 * s);
    } else {
      dl->AddRect({bx, cy - h / 2 + 6 * s}, {bx + bw, cy + h / 2 - 6 * s}, rgba(kDim), 4 * s);
    }
    dl->AddText({bx + 8 * s, cy - ImGui::GetFontSize() / 2}, click ? rgba(0xFFFFFF) : rgba(kDim), "CLICK");
    ImGui::Dummy({1, h});
  }
}

}  // namespace rt::gfx::menu
