/*
 * Turns a controller's gyro into movement of port 1's stick. An input layer set up by init
 * receives the sensor events, takes off the drift measured at rest, follows which way is up and
 * puts turn rates in degrees per second into a ring. Once per call, applyGyro averages the newest
 * 16 ms of that ring and adds the result to the stick, provided the mode, the button and the
 * flight flag allow it. Its locked calls also choose the controller, switch its sensors and read
 * the button; unlocked calls go on with the last known state.
 */
#include "gyro.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/internal.h"
#include "platform/sdl/init.h"
#include "platform/sdl/input/gamepad.h"
#include "platform/sdl/timer.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/settings/settings.h"
#include "zezedo/lib/input/pad/identity.hpp"
#include "zezedo/lib/input/router.hpp"

namespace rt::gyro {

// The position in this table is also the bit in s_available and the value of s_effective, so order
// and length must agree with kAllButtons and the loops to 13.
const Button kButtons[13] = {{"misc3", "Left stick touch"},
                             {"misc4", "Right stick touch"},
                             {"touch", "Touchpad touch"},
                             {"touchpad", "Touchpad click"},
                             {"paddle1", "R4 / P1 paddle"},
                             {"paddle2", "L4 / P3 paddle"},
                             {"paddle3", "R5 / P2 paddle"},
                             {"paddle4", "L5 / P4 paddle"},
                             {"rightshoulder", "RB / R1"},
                             {"leftshoulder", "LB / L1"},
                             {"rightstick", "Right stick click"},
                             {"leftstick", "Left stick click"},
                             {"misc1", "Mic / Capture / Share"}};

namespace {

using zezedo::input::SensorKind;

constexpr f32 kDegPerRad = 57.29578f;
// Tried in this order when the controller lacks the chosen button; each must be a key of kButtons,
// as checkButton shifts by its index.
constexpr const char* kFallbacks[3] = {"misc3", "touch", "leftstick"};
constexpr u32 kAllButtons = (1u << 13) - 1;

struct Vec {
  f32 x = 0, y = 0, z = 0;
};
f32 length(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A run of samples during which the controller lay still: the sum gives the mean rate, and the
// extremes show how far each axis has strayed.
struct RestWindow {
  u64 start = 0;
  u32 count = 0;
  f32 sum[3] = {};
  f32 gmin[3] = {}, gmax[3] = {};
  f32 amin[3] = {}, amax[3] = {};
};
struct Sample {
  u64 ts;
  f32 right, up;
};
// Seconds since the first applyGyro call that had windows; from is included, to is not.
struct TestWindow {
  f64 from, to;
  f32 right, up;
};

u64 s_layer = 0;
u64 s_source = 0;
std::string s_name;
bool s_sensorsOn = false;
bool s_flight = false;
Vec s_bias;
Vec s_up{0, 1, 0};
bool s_haveUp = false;
Vec s_accel;
bool s_haveAccel = false;
// Two clocks: the sensor's own time gives the step between samples, the arrival time tells
// applyGyro whether samples still come in.
u64 s_lastSensorNs = 0, s_lastArrivalNs = 0;
RestWindow s_still;
// s_head is the next slot to write, so the newest sample sits just before it; s_count stops at 64.
Sample s_ring[64];
u32 s_head = 0, s_count = 0, s_samples = 0;
// The fraction of a stick step lost in rounding, per axis, handed on to the next call so that slow
// turns add up.
f32 s_carry[2] = {};
u32 s_available = kAllButtons;
int s_effective = -1;
std::string s_buttonSetting;
bool s_buttonWas = false;
bool s_toggle = false;
u64 s_calls = 0, s_lockedCalls = 0, s_applications = 0;
bool s_noGyroSaid = false;
u64 s_testSource = 0;
bool s_testsParsed = false;
std::vector<TestWindow> s_tests;
bool s_testClock = false;
u64 s_testT0 = 0;
bool s_padTestRead = false;
f64 s_padTestAt = -1;

bool logOn() {
  static const bool on = std::getenv("J5_GYRO_LOG") != nullptr;
  return on;
}

// Empties the ring and forgets the up vector and the rest window. The bias is kept, so switching
// the sensors off and on does not lose the calibration.
void sensorReset() {
  s_head = s_count = 0;
  s_lastSensorNs = s_lastArrivalNs = 0;
  s_haveUp = s_haveAccel = false;
  s_up = Vec{0, 1, 0};
  s_still = RestWindow{};
}

sdl3::Gamepad* gamepadOf(u64 source) {
  return source ? sdl3::GetGamepadFromID(zezedo::input::gamepad_for_source(source)) : nullptr;
}

// A test source wins, then port 1's controller if it has a gyro, then the first gamepad that has
// one; 0 means none.
u64 pickSource() {
  if (s_testSource) return zezedo::input::find_source(s_testSource) ? s_testSource : 0;
  const u64 p1 = zezedo::pad::port_controller(0);
  if (p1 && zezedo::input::has_sensor(p1, SensorKind::Gyroscope)) return p1;
  for (const zezedo::input::InputSource& s : zezedo::input::sources())
    if (s.kind == zezedo::input::InputSource::Kind::Gamepad && zezedo::input::has_sensor(s.id, SensorKind::Gyroscope))
      return s.id;
  return 0;
}

void switchSensors(u64 source, bool on) {
  zezedo::input::set_sensor_enabled(source, SensorKind::Gyroscope, on);
  if (zezedo::input::has_sensor(source, SensorKind::Accelerometer))
    zezedo::input::set_sensor_enabled(source, SensorKind::Accelerometer, on);
}

void addToWindow(const f32 w[3], u64 ts) {
  auto fits = [&]() {
    if (s_still.count == 0 || ts <= s_still.start) return false;
    for (int i = 0; i < 3; ++i)
      if (std::max(s_still.gmax[i], w[i]) - std::min(s_still.gmin[i], w[i]) > 1.2f) return false;
    if (s_haveAccel) {
      const f32 a[3] = {s_accel.x, s_accel.y, s_accel.z};
      for (int i = 0; i < 3; ++i)
        if (std::max(s_still.amax[i], a[i]) - std::min(s_still.amin[i], a[i]) > 0.3f) return false;
    }
    return true;
  };
  const f32 a[3] = {s_accel.x, s_accel.y, s_accel.z};
  if (fits()) {
    ++s_still.count;
    for (int i = 0; i < 3; ++i) {
      s_still.sum[i] += w[i];
      s_still.gmin[i] = std::min(s_still.gmin[i], w[i]);
      s_still.gmax[i] = std::max(s_still.gmax[i], w[i]);
      s_still.amin[i] = std::min(s_still.amin[i], a[i]);
      s_still.amax[i] = std::max(s_still.amax[i], a[i]);
    }
    return;
  }
  // The sample that broke the window opens the next, so a window is never empty after this
  // function.
  s_still = RestWindow{};
  s_still.start = ts;
  s_still.count = 1;
  for (int i = 0; i < 3; ++i) {
    s_still.sum[i] = s_still.gmin[i] = s_still.gmax[i] = w[i];
    s_still.amin[i] = s_still.amax[i] = a[i];
  }
}

// Needs a second of stillness and at least 49 samples before the current one. A window just
// restarted has ts equal to its start, so the subtraction gives 0 and cannot wrap.
void calibrate(u64 ts, u32 countBefore) {
  if (s_still.count == 0 || ts - s_still.start < 1'000'000'000ull || countBefore < 49) return;
  const Vec mean{s_still.sum[0] / f32(s_still.count), s_still.sum[1] / f32(s_still.count),
                 s_still.sum[2] / f32(s_still.count)};
  // A steady rate of 6 deg/s or more on an axis is taken for a real turn, not drift, and leaves
  // the bias alone. The window starts over either way.
  if (std::fabs(mean.x) < 6 && std::fabs(mean.y) < 6 && std::fabs(mean.z) < 6) {
    const f32 change = std::fabs(mean.x - s_bias.x) + std::fabs(mean.y - s_bias.y) + std::fabs(mean.z - s_bias.z);
    s_bias = mean;
    if (change > 0.2f)
      logf("gyro", "calibrated at rest: bias %.2f %.2f %.2f deg/s", double(mean.x), double(mean.y), double(mean.z));
  }
  s_still = RestWindow{};
}

void onGyroscope(const zezedo::input::InputEvent::SensorChanged& s, u64 arrival) {
  const u64 ts = s.sensor_timestamp;
  f32 dt = 0.004f;
  // A first sample, or a timestamp that does not advance, counts as 4 ms. Longer gaps are cut to
  // 50 ms, so a pause of 2 s does not swing the up vector round.
  if (s_lastSensorNs != 0 && ts > s_lastSensorNs) dt = std::min(f32(f64(ts - s_lastSensorNs) * 1e-9), 0.05f);
  s_lastSensorNs = ts;
  s_lastArrivalNs = arrival;
  Vec w{s.x * kDegPerRad, s.y * kDegPerRad, s.z * kDegPerRad};
  // The window gets the rates before the bias comes off; otherwise the mean would measure the
  // remaining error instead of the bias itself.
  const f32 raw[3] = {w.x, w.y, w.z};
  const u32 before = s_still.count;
  addToWindow(raw, ts);
  calibrate(ts, before);
  w.x -= s_bias.x;
  w.y -= s_bias.y;
  w.z -= s_bias.z;
  // The accelerometer reading is divided by its length, so one near zero, as in free fall, is left
  // out.
  const f32 alen = length(s_accel);
  if (s_haveAccel && alen > 1) {
    const Vec a{s_accel.x / alen, s_accel.y / alen, s_accel.z / alen};
    if (!s_haveUp) {
      s_up = a;
      s_haveUp = true;
    }
    // The up vector turns against the controller's rotation ...
    const Vec r{w.x / kDegPerRad, w.y / kDegPerRad, w.z / kDegPerRad};
    // Cross product of rotation and up: a direction fixed in the world moves by minus this, times
    // dt, as seen from the controller.
    const Vec c{r.y * s_up.z - r.z * s_up.y, r.z * s_up.x - r.x * s_up.z, r.x * s_up.y - r.y * s_up.x};
    s_up = Vec{s_up.x - dt * c.x, s_up.y - dt * c.y, s_up.z - dt * c.z};
    // ... and is pulled toward gravity while the controller is not shaken.
    if (std::fabs(alen - 9.80665f) < 3) {
      // Closes the gap with a time constant of 0.3 s: at 4 ms a sample moves up about 1.3 % of the
      // way, enough to cancel gyro drift without following every jolt.
      const f32 k = std::min(dt / 0.3f, 1.0f);
      s_up = Vec{s_up.x + k * (a.x - s_up.x), s_up.y + k * (a.y - s_up.y), s_up.z + k * (a.z - s_up.z)};
    }
    const f32 ul = length(s_up);
    if (ul > 0.1f) s_up = Vec{s_up.x / ul, s_up.y / ul, s_up.z / ul};
  }
  // p is the turn about the up direction, from the y and z axes only. The size comes from both
  // axes together but is held to 1.41 times p: with up along y, rates of y 10 and z 40 have length
  // 41.2 and give 14.1. Turning about y alone gives its plain rate, with the sign reversed.
  const f32 p = w.y * s_up.y + w.z * s_up.z;
  const f32 m = std::min(std::sqrt(w.y * w.y + w.z * w.z), 1.41f * std::fabs(p));
  const f32 right = -p < 0 ? -m : m;
  s_ring[s_head] = Sample{ts, right, w.x};
  s_head = (s_head + 1) % 64;
  s_count = std::min(s_count + 1, 64u);
  ++s_samples;
}

// Listens without claiming anything: the answer is false for every event. Events from other
// sources than s_source are ignored, so samples of two controllers never mix.
bool onEvent(const zezedo::input::InputEvent& event, void*) {
  const auto* s = std::get_if<zezedo::input::InputEvent::SensorChanged>(&event.data);
  if (!s || s_source == 0 || event.source.id != s_source) return false;
  if (s->sensor == uint8_t(SensorKind::Accelerometer)) {
    s_accel = Vec{s->x, s->y, s->z};
    s_haveAccel = true;
  } else if (s->sensor == uint8_t(SensorKind::Gyroscope)) {
    // The arrival time is later compared with GetTicksNS, so a missing event timestamp is filled
    // in from that clock.
    onGyroscope(*s, event.timestamp ? event.timestamp : sdl3::GetTicksNS());
  }
  return false;
}

int indexOf(const std::string& key) {
  for (int i = 0; i < 13; ++i)
    if (key == kButtons[i].key) return i;
  return -1;
}

bool hasTouchpad(sdl3::Gamepad* gp) { return sdl3::GetNumGamepadTouchpads(gp) > 0; }

bool gamepadHas(sdl3::Gamepad* gp, const char* key) {
  if (std::strcmp(key, "touch") == 0) return hasTouchpad(gp);
  const sdl3::GamepadButton b = sdl3::GetGamepadButtonFromString(key);
  return b != sdl3::GAMEPAD_BUTTON_INVALID && sdl3::GamepadHasButton(gp, b);
}

// The touch key is no SDL button: any finger down on any touchpad counts as held.
bool heldNow(sdl3::Gamepad* gp, const char* key) {
  if (!gp) return false;
  if (std::strcmp(key, "touch") == 0) {
    for (int t = 0; t < sdl3::GetNumGamepadTouchpads(gp); ++t)
      for (int f = 0; f < sdl3::GetNumGamepadTouchpadFingers(gp, t); ++f) {
        bool down = false;
        if (sdl3::GetGamepadTouchpadFinger(gp, t, f, &down, nullptr, nullptr, nullptr) && down) return true;
      }
    return false;
  }
  const sdl3::GamepadButton b = sdl3::GetGamepadButtonFromString(key);
  return b != sdl3::GAMEPAD_BUTTON_INVALID && sdl3::GetGamepadButton(gp, b);
}

// Settles which button controls the gyro. Without an open gamepad all buttons count as available
// and the setting stands; with one, a missing button is replaced by the first fallback the
// controller has.
void checkButton(const std::string& setting) {
  sdl3::Gamepad* gp = gamepadOf(s_source);
  const int h = indexOf(setting);
  int result = h;
  if (gp) {
    s_available = 0;
    for (int i = 0; i < 13; ++i)
      if (gamepadHas(gp, kButtons[i].key)) s_available |= 1u << i;
    // A setting outside the table has index -1 and is looked up by its SDL name; s_effective then
    // stays -1 and applyGyro uses the name itself.
    const bool ok = h >= 0 ? (s_available >> h) & 1 : gamepadHas(gp, setting.c_str());
    if (!ok) {
      for (const char* f : kFallbacks) {
        const int i = indexOf(f);
        if ((s_available >> i) & 1) {
          result = i;
          break;
        }
      }
      if (result != -1 && result != s_effective)
        logf("gyro", "'%s' has no %s: the gyro button is %s", s_name.c_str(), setting.c_str(), kButtons[result].label);
    }
  } else {
    s_available = kAllButtons;
  }
  s_effective = result;
  s_buttonSetting = setting;
}

// Reads windows of the form from-to:right,up separated by semicolons, with up optional:
// 1-3:40,-10;5-6:20 turns right at 40 and down at 10 from second 1 to 3, then right at 20. The
// first malformed window ends the reading; those before it are kept.
void parseTests() {
  s_testsParsed = true;
  const char* v = std::getenv("J5_GYRO_TEST");
  if (!v) return;
  const char* p = v;
  while (*p) {
    char* end = nullptr;
    TestWindow w{};
    w.from = std::strtod(p, &end);
    if (end == p || *end != '-') break;
    p = end + 1;
    w.to = std::strtod(p, &end);
    if (end == p || *end != ':') break;
    p = end + 1;
    w.right = f32(std::strtod(p, &end));
    if (end == p) break;
    p = end;
    if (*p == ',') {
      w.up = f32(std::strtod(p + 1, &end));
      if (end == p + 1) break;
      p = end;
    }
    s_tests.push_back(w);
    if (*p == ';') ++p;
    else if (*p) break;
  }
  if (!s_tests.empty()) logf("gyro", "%zu test windows", s_tests.size());
}

// The pad test needs a virtual controller with a touchpad and sensors,
// which SDL2's virtual joysticks cannot have: it logs SDL's refusal.
void padTestStep() {
  // Runs its body once; the virtual controller is detached right after the attempt, whose outcome
  // is the log line.
  if (!s_padTestRead) {
    s_padTestRead = true;
    if (const char* v = std::getenv("J5_GYRO_PAD_TEST")) s_padTestAt = std::atof(v);
    if (s_padTestAt < 0) return;
    sdl3::VirtualJoystickTouchpadDesc touchpad{};
    touchpad.nfingers = 2;
    const sdl3::VirtualJoystickSensorDesc sensors[2] = {{int(sdl3::SENSOR_GYRO), 250.0f},
                                                        {int(sdl3::SENSOR_ACCEL), 250.0f}};
    sdl3::VirtualJoystickDesc desc{};
    desc.version = sizeof desc;
    desc.type = sdl3::JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 26;
    desc.button_mask = 0xFFFFu | (1u << 20);
    desc.axis_mask = 0x3F;
    desc.ntouchpads = 1;
    desc.touchpads = &touchpad;
    desc.nsensors = 2;
    desc.sensors = sensors;
    desc.name = "Quorvane gyro test pad";
    desc.SetSensorsEnabled = [](void*, bool) { return true; };
    const sdl3::JoystickID id = sdl3::AttachVirtualJoystick(&desc);
    logf("gyro", "pad test: virtual controller %s", id ? "attached" : sdl3::GetError());
    if (id) sdl3::DetachVirtualJoystick(id);
    s_padTestAt = -1;
  }
}

}  // namespace

// Registers onEvent; until a locked applyGyro call picks a source, the layer drops whatever it
// receives.
void init() {
  zezedo::input::LayerDescriptor layer;
  layer.name = "korva_port.gyro";
  layer.priority = -2;
  layer.on_event = onEvent;
  s_layer = zezedo::input::register_layer(layer);
}

void setFlight(bool flight) { s_flight = flight; }

void apply(PADStatus& port1, bool locked) {
  if (locked) padTestStep();
  applyGyro(port1, locked);
}

// Mode 0 is off, 1 on, 2 on while the button is held, 3 toggled by it, 4 on unless it is held. The
// steps run in order: source, sensors, button, rates, stick.
void applyGyro(PADStatus& port1, bool locked) {
  const settings::Settings& set = settings::get();
  const int mode = int(set.gyro);
  if (!s_testsParsed) parseTests();
  bool test = false;
  f32 right = 0, up = 0;
  if (!s_tests.empty()) {
    if (!s_testClock) {
      s_testClock = true;
      s_testT0 = tbNow();
    }
    const f64 t = f64(tbNow() - s_testT0) / f64(kTbHz);
    for (const TestWindow& w : s_tests)
      if (w.from <= t && t < w.to) {
        right = w.right;
        up = w.up;
        test = true;
        break;
      }
  }
  ++s_calls;
  // Without the lock the button keeps its last state, so an unlocked call cannot produce a false
  // press for the toggle.
  bool held = s_buttonWas;
  if (locked) {
    ++s_lockedCalls;
    // The search runs on the first locked call and every 30th after it, or on each one while a
    // mode is set but no sensors are on.
    if (s_lockedCalls % 30 == 1 || (mode != 0 && !s_sensorsOn)) {
      const u64 s = pickSource();
      if (mode != 0 && !s && !s_source) {
        if (!s_noGyroSaid)
          logf("gyro", "no controller with a gyro (Xbox controllers have none; Steam Input hides one: turn it off for "
                       "Quorvane)");
        s_noGyroSaid = true;
      }
      if (s != s_source) {
        if (s_source && s_sensorsOn) switchSensors(s_source, false);
        s_source = s;
        s_sensorsOn = false;
        s_name = s ? zezedo::input::source_name(s) : "";
        sensorReset();
        if (s) {
          logf("gyro", "gyro of '%s'", s_name.c_str());
          s_noGyroSaid = false;
        } else {
          logf("gyro", "the controller with the gyro went away");
        }
        // An emptied setting makes checkButton run below for the new controller, which may have
        // other buttons.
        s_buttonSetting.clear();
      }
    }
    // Follows the mode in both directions. The reset keeps samples from before the switch out of
    // the average.
    if (s_source && (mode != 0) != s_sensorsOn) {
      switchSensors(s_source, mode != 0);
      s_sensorsOn = mode != 0;
      sensorReset();
    }
    if (s_buttonSetting.empty() || s_buttonSetting != set.gyro_button || s_lockedCalls % 30 == 0)
      checkButton(set.gyro_button);
    sdl3::Gamepad* gp = gamepadOf(s_source);
    const std::string key = s_effective >= 0 ? kButtons[s_effective].key : set.gyro_button;
    held = heldNow(gp, key.c_str());
  }
  if (mode == 3) {
    // Reacts to the press, not to holding. Leaving mode 3 clears the toggle, so coming back starts
    // switched off.
    if (held && !s_buttonWas) {
      s_toggle = !s_toggle;
      logf("gyro", "toggled %s", s_toggle ? "on" : "off");
    }
  } else {
    s_toggle = false;
  }
  s_buttonWas = held;
  if (logOn() && s_source && s_calls % 120 == 0)
    logf("gyro", "'%s': sensors %s, %u samples, button %s, first person %d, up %.2f %.2f %.2f, bias %.2f %.2f %.2f",
         s_name.c_str(), s_sensorsOn ? "on" : "off", s_samples, held ? "held" : "up", int(s_flight), double(s_up.x),
         double(s_up.y), double(s_up.z), double(s_bias.x), double(s_bias.y), double(s_bias.z));
  const bool active = mode == 1 || (mode == 2 && held) || (mode == 3 && s_toggle) || (mode == 4 && !held);
  bool doing = test;
  // Samples older than 100 ms by arrival mean the controller has gone quiet; the last turn must
  // not go on by itself.
  if (!test && active && s_count > 0 && sdl3::GetTicksNS() - s_lastArrivalNs <= 100'000'000ull) {
    const u32 newest = (s_head + 63) % 64;
    const u64 newestTs = s_ring[newest].ts;
    f32 sr = 0, su = 0;
    u32 n = 0;
    for (u32 i = 0; i < s_count; ++i) {
      const Sample& s = s_ring[(newest + 64 - i) % 64];
      // Counts back from the newest sample: at 4 ms apart, those aged 0, 4, 8 and 12 ms are taken.
      // The newest has age 0, so n is at least 1. A sample with a later timestamp wraps to a huge
      // age and ends the loop.
      if (newestTs - s.ts > 15'999'999ull) break;
      sr += s.right;
      su += s.up;
      ++n;
    }
    right = sr / f32(n);
    up = su / f32(n);
    doing = true;
  }
  if (!doing || !s_flight || port1.err != 0) {
    // The physical stick passes through unchanged, and the leftover fraction is dropped so it
    // cannot surface in a later turn.
    s_carry[0] = s_carry[1] = 0;
    return;
  }
  const f32 r = std::sqrt(right * right + up * up);
  // Rates below 1 deg/s are scaled by their own size, so tremor fades without a hard edge: 0.5
  // becomes 0.25.
  if (r < 1) {
    right *= r;
    up *= r;
  }
  // At a speed setting of 100, a turn of 200 deg/s is a full deflection of 1.0, and 50 deg/s is
  // 0.25.
  const f32 g[2] = {right * f32(set.gyro_speed_x) / 100.0f / 200.0f,
                    (set.gyro_invert_y ? -up : up) * f32(set.gyro_speed_y) / 100.0f / 200.0f};
  int gx = port1.stickX, gy = port1.stickY;
  // The physical stick goes through clamp and response first, so the gyro is added to the
  // response's result, not to the raw position.
  input::gameStickClamp(gx, gy, 72, 40);
  const f32 game[2] = {input::gameStickResponse(f32(gx) / 72.0f), input::gameStickResponse(f32(gy) / 72.0f)};
  const i8 before[2] = {port1.stickX, port1.stickY};
  int steps[2];
  i8* out[2] = {&port1.stickX, &port1.stickY};
  for (int i = 0; i < 2; ++i) {
    const f32 c = game[i] + g[i];
    // A sum of 1.0 makes 57.6 steps. At 0.25 it is 14.4: 14 goes out and 0.4 is carried, so the
    // next call has 14.8, sends 15 and carries -0.2.
    f32 v = (c < 0 ? -1.0f : c > 0 ? 1.0f : 0.0f) * std::min(std::fabs(c), 1.0f) * 0.8f * 72.0f;
    v += s_carry[i];
    const int n = int(std::round(v));
    const int e = std::clamp(n, -72, 72);
    // At either end of the range the remainder is thrown away, or it would pile up against the
    // limit.
    s_carry[i] = e >= -71 && e <= 71 ? v - f32(e) : 0.0f;
    // The stick value lies 15 further from the centre than the step, so step 14 is written as 29;
    // zero stays zero. Even 72 + 15 fits an i8.
    steps[i] = e;
    *out[i] = n == 0 ? 0 : n > 0 ? i8(e + 15) : i8(e - 15);
  }
  if (logOn() && s_applications++ % 30 == 0)
    logf("gyro", "%s%.1f right %.1f up deg/s -> stick %d,%d (physical %d,%d) up %.2f %.2f %.2f", test ? "test " : "",
         double(right), double(up), steps[0], steps[1], before[0], before[1], double(s_up.x), double(s_up.y),
         double(s_up.z));
}

// Without joystick access it gives the name found by the last locked applyGyro call instead of
// searching.
std::string controllerName() {
  input::JoystickAccess access;
  if (!access.locked()) return s_name;
  const u64 s = pickSource();
  return s ? zezedo::input::source_name(s) : "";
}

u32 availableButtons() { return s_available; }

// s_effective belongs to the setting last checked. If the setting has changed since, its own table
// index is given until checkButton runs again, -1 if it has none.
int effectiveButton() {
  const std::string& setting = settings::get().gyro_button;
  return s_buttonSetting == setting ? s_effective : indexOf(setting);
}

namespace detail {

void setSourceForTest(u64 source) { s_testSource = source; }

// The layer goes first, then the state it feeds. The bias is cleared by hand because sensorReset
// keeps it. Afterwards init must register the layer again, and a test source has to be set after
// this call.
void resetForTest() {
  if (s_layer) zezedo::input::unregister_layer(s_layer);
  s_layer = 0;
  s_source = 0;
  s_name.clear();
  s_sensorsOn = false;
  s_flight = false;
  s_bias = Vec{};
  sensorReset();
  s_samples = 0;
  s_carry[0] = s_carry[1] = 0;
  s_available = kAllButtons;
  s_effective = -1;
  s_buttonSetting.clear();
  s_buttonWas = s_toggle = false;
  s_calls = s_lockedCalls = s_applications = 0;
  s_noGyroSaid = false;
  s_testSource = 0;
  s_testsParsed = false;
  s_tests.clear();
  s_testClock = false;
  s_padTestRead = false;
  s_padTestAt = -1;
}

}  // namespace detail
}  // namespace rt::gyro
