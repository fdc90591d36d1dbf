// Stick and trigger response: the player's dead zone, sensitivity and curve
// turned into the bytes the game is given, knowing that the game ignores
// the first 15 units, clamps into an octagon and reaches full rate at 80 %.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "input/internal.h"
#include "platform/sdl/input/gamepad.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/settings/settings.h"
#include "zezedo/lib/input/pad/identity.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"
#include "zezedo/lib/input/router.hpp"

namespace rt::input {
namespace {

// Units past the ignored 15: the reach along an axis, and the reach of each axis at the octagon's
// corner.
constexpr int kMainFull = 72, kMainDiagonal = 40;
constexpr int kCFull = 59, kCDiagonal = 31;

// Per port, whether triggerCurve applies. setUpControllers refreshes it; mapPortsToGame and
// port1Triggers read it.
bool s_curveTriggers[4] = {};
// Sources whose dead zone and click thresholds have been adjusted. Each is handled once, so a
// later change by the player is not overwritten on the next pass.
std::vector<u64> s_setUp;
// Port 1 as last handed to the game, with its time; port1Triggers reuses it while it is fresh. A
// time of 0 means there is none yet.
PADStatus s_port1Game{};
u64 s_port1Tb = 0;

f32 clampf(f32 v, f32 lo, f32 hi) { return std::min(std::max(v, lo), hi); }
int clampi(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

f32 sign(f32 v) { return v < 0 ? -1.0f : v > 0 ? 1.0f : 0.0f; }

int roundAway(f32 v) { return int(std::round(v)); }

// The game's stick processing as rates of its full range.
void gameRates(i8 bx, i8 by, int full, int diagonal, f32& outX, f32& outY) {
  int x = bx, y = by;
  gameStickClamp(x, y, full, diagonal);
  outX = f32(x) / f32(full);
  outY = f32(y) / f32(full);
}

}  // namespace

void shapeStick(f32& x, f32& y, bool controlStick) {
  const settings::Settings& s = settings::get();
  const int dzSetting = clampi(controlStick ? s.stick_deadzone : s.cstick_deadzone, 0, 50);
  const int sensSetting = clampi(controlStick ? s.stick_sensitivity : s.cstick_sensitivity, 25, 200);
  const f32 dz = f32(dzSetting) / 100.0f;
  const f32 sens = f32(sensSetting) / 100.0f;
  const f32 m = std::sqrt(x * x + y * y);
  // Written as !(m > 0) so that NaN also centres the stick. It also keeps the division by m below
  // from seeing 0.
  if (!(m > 0) || m <= dz) {
    x = y = 0;
    return;
  }
  // Travel is rescaled from the dead zone's edge, so output starts at 0 there instead of jumping.
  // With a dead zone of 20 and sensitivity 100, m = 0.6 becomes 0.4 / 0.8 = 0.5. Dividing by m
  // keeps the direction.
  const f32 k = ((m - dz) / (1.0f - dz)) / m * sens;
  x = clampf(x * k, -1, 1);
  y = clampf(y * k, -1, 1);
}

// Adds the 15 units that the game takes off again: 0.5 at range 72 gives 36, sent as 51. A result
// that rounds to 0 stays 0, so a resting stick is sent as centred.
i8 stickRaw(f32 v, int range) {
  // Past full travel the byte stays a byte.
  const int r = std::min(roundAway(std::fabs(v) * f32(range)), 112);
  if (r == 0) return 0;
  return v >= 0 ? i8(r + 15) : i8(-(r + 15));
}

void gameStickClamp(int& x, int& y, int full, int diagonal) {
  auto deflection = [](int b) { return std::abs(b) < 15 ? 0 : std::abs(b) - 15; };
  int ax = deflection(x), ay = deflection(y);
  if (ax == 0 && ay == 0) {
    x = y = 0;
    return;
  }
  // The octagon's edge as a weighted sum. Bytes 87, 87 on the main stick leave 72, 72, so w is
  // 5184 against a bound of 2880, and both shrink to 40. With 72, 0, w equals the bound and
  // nothing changes.
  const int w = std::min(ax, ay) * (full - diagonal) + std::max(ax, ay) * diagonal;
  const int bound = full * diagonal;
  if (w > bound) {
    ax = ax * bound / w;
    ay = ay * bound / w;
  }
  // x and y still hold the incoming bytes here, which is where the signs come from.
  x = x < 0 ? -ax : ax;
  y = y < 0 ? -ay : ay;
}

f32 gameStickResponse(f32 v) { return sign(v) * std::min(std::min(std::fabs(v), 1.0f) / 0.8f, 1.0f); }

// Undoes gameStickResponse: a wanted rate of 0.5 becomes 0.4, which the game turns back into 0.5.
// Full tilt stays 1 rather than 0.8, so the stick still sends its whole range.
f32 gameStickInverse(f32 v) {
  const f32 a = std::min(std::fabs(v), 1.0f);
  return sign(v) * (a >= 0.999f ? 1.0f : a * 0.8f);
}

void mainStickToGame(f32 x, f32 y, i8& outX, i8& outY, f32* rateX, f32* rateY) {
  shapeStick(x, y, true);
  const f32 r = std::sqrt(x * x + y * y);
  // shapeStick clamps each axis by itself, so a diagonal can be longer than 1; the curve needs a
  // base within 0 to 1.
  const f32 base = std::isnan(r) ? 0.0f : std::min(r, 1.0f);
  if (base > 0) {
    const settings::StickCurve curve = settings::get().stick_curve;
    // The curve bends the length and x / r keeps the angle. With Smooth, a push of 0.64 becomes
    // 0.512, then 0.4096 after the inverse, byte 44, and the game ends at a rate of about 0.50.
    const f32 m = curve == settings::StickCurve::Smooth ? std::pow(base, 1.5f) : base;
    x = x / r * m;
    y = y / r * m;
    if (curve != settings::StickCurve::GameCube) {
      x = gameStickInverse(x);
      y = gameStickInverse(y);
    }
  } else {
    x = y = 0;
  }
  outX = stickRaw(x, kMainFull);
  outY = stickRaw(y, kMainFull);
  if (rateX || rateY) {
    f32 gx = 0, gy = 0;
    gameRates(outX, outY, kMainFull, kMainDiagonal, gx, gy);
    if (rateX) *rateX = gameStickResponse(gx);
    if (rateY) *rateY = gameStickResponse(gy);
  }
}

// No curve and no inverse here: the reported values are the clamped rates themselves, without the
// 80 % response of the main stick.
void cStickToGame(f32 x, f32 y, i8& outX, i8& outY, f32* gameX, f32* gameY) {
  shapeStick(x, y, false);
  outX = stickRaw(x, kCFull);
  outY = stickRaw(y, kCFull);
  if (gameX || gameY) {
    f32 gx = 0, gy = 0;
    gameRates(outX, outY, kCFull, kCDiagonal, gx, gy);
    if (gameX) *gameX = gx;
    if (gameY) *gameY = gy;
  }
}

u8 triggerCurve(u8 v) {
  const f32 d = f32(v) / 255.0f;
  if (d <= 0.04f) return 0;
  // Jumps to 30 just past 4 % of travel and reaches 170 at about 95 %: 10 gives 0, 11 gives 30,
  // and 242 and above give 170.
  return u8(std::min(roundAway((d - 0.04f) / 0.9106821f * 140.0f + 30.0f), 170));
}

namespace detail {

bool curveTriggers(int port) { return port >= 0 && port < 4 && s_curveTriggers[port]; }

// Rewrites the pads in place, so run it once per read; a second pass would shape the values again.
// Ports with an error are left as they are.
void mapPortsToGame(PADStatus pads[4], bool invert) {
  for (int p = 0; p < 4; ++p) {
    PADStatus& s = pads[p];
    if (s.err != 0) continue;
    mainStickToGame(f32(s.stickX) / 127.0f, f32(s.stickY) / 127.0f, s.stickX, s.stickY);
    if (p == 0 && invert) s.stickY = i8(std::min(-int(s.stickY), 127));
    cStickToGame(f32(s.substickX) / 127.0f, f32(s.substickY) / 127.0f, s.substickX, s.substickY);
    if (s_curveTriggers[p]) {
      // A trigger whose click is down keeps the value it came with; the curve covers the travel
      // before the click.
      if (!(s.button & zezedo::pad::PAD_TRIGGER_L)) s.triggerL = triggerCurve(s.triggerL);
      if (!(s.button & zezedo::pad::PAD_TRIGGER_R)) s.triggerR = triggerCurve(s.triggerR);
    }
  }
  s_port1Game = pads[0];
  s_port1Tb = tbNow();
}

void forgetSetUp(u64 source) { std::erase(s_setUp, source); }

void setUpControllers() {
  using zezedo::pad::ProfileTarget;
  const zezedo::pad::PadControls& controls = zezedo::pad::controls();
  for (u32 p = 0; p < 4; ++p) {
    const u64 src = zezedo::pad::port_controller(p);
    if (src == 0) {
      s_curveTriggers[p] = false;
      continue;
    }
    const ProfileTarget target{ProfileTarget::Controller, src};
    zezedo::pad::Profile* prof = zezedo::pad::profile(target);
    // Refreshed on each call, ahead of the once-per-source check, so that a changed profile
    // setting takes effect.
    s_curveTriggers[p] = prof && prof->settings.emulateTriggers;
    if (std::find(s_setUp.begin(), s_setUp.end(), src) != s_setUp.end()) continue;
    s_setUp.push_back(src);

    zezedo::pad::ProfileSettings settings = prof ? prof->settings : zezedo::pad::ProfileSettings{};
    if (!prof || settings.useDeadzones) {
      // Ours is the one stick dead zone the player feels.
      settings.useDeadzones = false;
      if (!zezedo::pad::set_settings(target, settings))
        logf("input", "port %u: Zezedo's stick deadzone could not be turned off", p + 1);
    }
    struct Side {
      uint64_t control;
      f32 threshold;
      const char* name;
    };
    const Side sides[2] = {{controls.l, settings.leftTriggerThreshold, "left"},
                           {controls.r, settings.rightTriggerThreshold, "right"}};
    for (const Side& side : sides) {
      std::vector<zezedo::binding::Binding> list = zezedo::pad::bindings_for_control(target, side.control);
      bool changed = false;
      for (zezedo::binding::Binding& b : list) {
        const auto* axis = std::get_if<zezedo::binding::PhysicalInput::GamepadAxis>(&b.input.data);
        if (!axis || (axis->axis != sdl3::GAMEPAD_AXIS_LEFT_TRIGGER && axis->axis != sdl3::GAMEPAD_AXIS_RIGHT_TRIGGER))
          continue;
        // Thresholds are raised, never lowered. Bindings to buttons or other axes were skipped
        // above.
        if (b.threshold < side.threshold) {
          b.threshold = side.threshold;
          changed = true;
        }
      }
      // A click captured at half travel moves to where the curve reaches 170.
      if (changed && zezedo::pad::set_binding(target, side.control, std::move(list)))
        logf("input", "port %u: the %s trigger's click moved to %.0f%% of its travel (was a rebind at half)", p + 1,
             side.name, double(side.threshold) * 100.0);
    }
  }
}

void resetStickForTest() {
  std::fill(std::begin(s_curveTriggers), std::end(s_curveTriggers), false);
  s_setUp.clear();
  s_port1Game = PADStatus{};
  s_port1Tb = 0;
}

}  // namespace detail

// Returns 1 with `view` filled, 0 without a usable controller and -1 when the joystick lock is
// busy. In the last two cases `view` is untouched.
int port1Triggers(TriggerView& view) {
  if (!s_ready || !s_pads) return 0;
  std::unique_lock<std::mutex> lock(detail::joyMutex(), std::try_to_lock);
  if (!lock.owns_lock()) return -1;
  const u64 src = zezedo::pad::port_controller(0);
  sdl3::Gamepad* gamepad = src ? sdl3::GetGamepadFromID(zezedo::input::gamepad_for_source(src)) : nullptr;
  if (!gamepad) return 0;
  u16 buttons = 0;
  u8 l = 0, r = 0;
  // A snapshot up to about a tenth of a second old is shown as it is. Otherwise the game is not
  // reading the pads, so they are read here and given the same trigger curve.
  if (s_port1Tb != 0 && tbNow() - s_port1Tb < kTbHz / 10 + 1) {
    buttons = s_port1Game.button;
    l = s_port1Game.triggerL;
    r = s_port1Game.triggerR;
  } else {
    detail::setUpControllers();
    PADStatus pads[4];
    PADRead(pads);
    buttons = pads[0].button;
    l = pads[0].triggerL;
    r = pads[0].triggerR;
    if (s_curveTriggers[0]) {
      if (!(buttons & zezedo::pad::PAD_TRIGGER_L)) l = triggerCurve(l);
      if (!(buttons & zezedo::pad::PAD_TRIGGER_R)) r = triggerCurve(r);
    }
  }
  const zezedo::pad::Profile* prof = zezedo::pad::profile({zezedo::pad::ProfileTarget::Controller, src});
  const bool curve = prof && prof->settings.emulateTriggers;
  // Read straight from SDL, so the view can set physical travel beside the value the game gets.
  view.analogL = f32(sdl3::GetGamepadAxis(gamepad, sdl3::GAMEPAD_AXIS_LEFT_TRIGGER)) / 32767.0f;
  view.analogR = f32(sdl3::GetGamepadAxis(gamepad, sdl3::GAMEPAD_AXIS_RIGHT_TRIGGER)) / 32767.0f;
  view.gameL = l;
  view.gameR = r;
  view.clickL = buttons & zezedo::pad::PAD_TRIGGER_L;
  view.clickR = buttons & zezedo::pad::PAD_TRIGGER_R;
  view.thresholdL = curve ? prof->settings.leftTriggerThreshold : 0;
  view.thresholdR = curve ? prof->settings.rightTriggerThreshold : 0;
  return 1;
}

}  // namespace rt::input
