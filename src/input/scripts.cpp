// Scripted input for automated runs: timed game buttons (J5_INPUT), keys
// and mouse (J5_KEY_SCRIPT), physical pad buttons (J5_PAD_SCRIPT), a walk
// over the face-button layout (J5_LAYOUT_TEST), and stick and trigger
// sweeps on virtual pads. Each writes the log lines a harness reads.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/internal.h"
#include "input/neighbours.h"
#include "platform/sdl/init.h"
#include "platform/sdl/input/joystick.h"
#include "platform/sdl/input/keyboard.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/hw/vi.h"
#include "runtime/settings/settings.h"
#include "zezedo/lib/input/pad/identity.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"

namespace rt::input {
namespace {

using namespace zezedo::pad;

// One J5_INPUT entry, held for `frames` frames from `frame` on. `mask` has a single bit set, and
// `analog` matters just for the LT and RT bits, where it is the trigger byte.
struct Press {
  u64 frame;
  u64 frames;
  u32 mask;
  u8 analog;
};
// A positive `code` is an SDL scancode; -1 to -5 are the mouse buttons and the two motion axes,
// negative so that they cannot collide with a key. `amount` stays 0 except for motion.
struct KeyPress {
  f64 time;
  f64 duration;
  int code;
  f32 amount;
};
// A `mask` of 0 marks a View entry, which acts once instead of being held; `fired` records that it
// has.
struct PhysPress {
  f64 time;
  f64 duration;
  u32 mask;
  bool fired = false;
};

// The low 16 bits of a mask are copied into PADStatus::button as they are. Sticks and triggers use
// bits above those, and scriptedPresses turns them into axis bytes.
constexpr u32 kMaskLT = 0x100000, kMaskRT = 0x200000;

std::vector<Press> s_script;
bool s_inputPresent = false;
// Counts frames of 59.94 Hz whatever the video rate, so that a script's frame numbers keep their
// meaning when the rate changes.
f64 s_frameClock = 0;
std::vector<KeyPress> s_keyScript;
bool s_keyClockStarted = false;
u64 s_keyT0 = 0;

bool s_padParsed = false;
std::vector<PhysPress> s_padScript;
bool s_padClockStarted = false;
u64 s_padT0 = 0;

bool s_layoutRead = false;
f64 s_layoutTestAt = -1;
bool s_layoutStarted = false;
u64 s_layoutT0 = 0;
// Index of the button whose log line is due, -1 for none. layoutTest sets it and layoutTestLog
// clears it once the line is written.
int s_layoutTestLog = -1;
bool s_layoutLogged[6] = {};
bool s_layoutPulseDone = false;
bool s_layoutRunning = false;

constexpr u32 kLayoutTestBits[6] = {kPhysSouth, kPhysWest, kPhysEast, kPhysNorth, kPhysRightShoulder, kPhysStart};
constexpr const char* kLayoutTestNames[6] = {"A (south)", "X (west)", "B (east)", "Y (north)", "RB", "Menu (Start)"};

// State of one sweep. `at` is the delay in seconds, negative when the test is off. `step` is the
// table entry now applied: -1 before the first, and past the table's end once the test is over.
struct SweepTest {
  bool read = false;
  f64 at = -1;
  int step = -1;
  bool started = false;
  std::chrono::steady_clock::time_point t0;
  sdl3::Joystick* pad = nullptr;
};
SweepTest s_stick, s_trigger;
constexpr f32 kDefl[9] = {0.0f, 0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 0.9f, 1.0f, 0.0f};
constexpr f32 kDepth[14] = {1.0f, 0.0f, 0.02f, 0.25f, 0.5f, 0.75f, 0.9f, 0.94f, 0.97f, 0.0f, 0.0f, 0.6f, 0.97f, 0.0f};

// atof returns 0 for text that is not a number, so such a value starts a test at once rather than
// leaving it off.
f64 envSeconds(const char* name, f64 absent) {
  const char* v = std::getenv(name);
  return v ? std::atof(v) : absent;
}

u32 inputMask(const std::string& name, u8& analog) {
  static constexpr struct {
    const char* name;
    u32 mask;
  } kNames[] = {{"LEFT", 0x1},        {"RIGHT", 0x2},       {"DOWN", 0x4},        {"UP", 0x8},
                {"Z", 0x10},          {"R", 0x20},          {"L", 0x40},          {"A", 0x100},
                {"B", 0x200},         {"X", 0x400},         {"Y", 0x800},         {"START", 0x1000},
                {"SUP", 0x10000},     {"SDOWN", 0x20000},   {"SLEFT", 0x40000},   {"SRIGHT", 0x80000},
                {"CUP", 0x400000},    {"CDOWN", 0x800000},  {"CLEFT", 0x1000000}, {"CRIGHT", 0x2000000}};
  for (const auto& n : kNames)
    if (name == n.name) return n.mask;
  // LT and RT need a digit right behind them: `LT200` gives analog 200 and `LT999` is capped at
  // 255, while a bare `LT` ends at 0 and the entry is dropped.
  if (name.size() >= 3 && (name.compare(0, 2, "LT") == 0 || name.compare(0, 2, "RT") == 0) &&
      name[2] >= '0' && name[2] <= '9') {
    analog = u8(std::min(std::strtoul(name.c_str() + 2, nullptr, 10), 255ul));
    return name[0] == 'L' ? kMaskLT : kMaskRT;
  }
  return 0;
}

// "frame:NAME[*frames]" entries separated by commas.
void parseInput(const char* text) {
  const char* p = text;
  while (*p) {
    while (*p == ',') ++p;
    if (!*p) break;
    char* end = nullptr;
    const u64 frame = std::strtoull(p, &end, 10);
    // A malformed frame number ends the parse, but the entries read before it stay. An unknown
    // name costs just its own entry.
    if (end == p || *end != ':') break;
    p = end + 1;
    const char* nameEnd = p + std::strcspn(p, ",*");
    const std::string name(p, nameEnd);
    p = nameEnd;
    u64 frames = 6;
    if (*p == '*') {
      // With no digits after the star this yields 0 frames, and such a press is never held. The
      // loop below skips anything left before the next comma.
      frames = std::strtoull(p + 1, &end, 10);
      p = end;
      while (*p && *p != ',') ++p;
    }
    u8 analog = 0;
    const u32 mask = inputMask(name, analog);
    if (mask) s_script.push_back({frame, frames, mask, analog});
  }
}

// "time:name[*duration]" entries in seconds; `code` maps a name, false
// drops the entry.
template <class Entry, class Map>
void parseTimed(const char* text, std::vector<Entry>& out, Map map) {
  const char* p = text;
  while (*p) {
    while (*p == ',') ++p;
    if (!*p) break;
    char* end = nullptr;
    const f64 time = std::strtod(p, &end);
    if (end == p || *end != ':') break;
    p = end + 1;
    const char* nameEnd = p + std::strcspn(p, ",*");
    const std::string name(p, nameEnd);
    p = nameEnd;
    f64 duration = 0.2;
    if (*p == '*') {
      duration = std::strtod(p + 1, &end);
      p = end;
      while (*p && *p != ',') ++p;
    }
    // Value-initialised, because `map` fills in just the fields its kind of entry uses; the others
    // must already hold their defaults.
    Entry e{};
    e.time = time;
    e.duration = duration;
    if (map(name, e)) out.push_back(e);
  }
}

// `mx-3.5` gives code -4 and amount -3.5. A bare `mx` or `my` is too short for motion and is
// looked up as a key name.
bool keyEntry(const std::string& name, KeyPress& e) {
  if (name == "lmb") e.code = -1;
  else if (name == "rmb") e.code = -2;
  else if (name == "mmb") e.code = -3;
  else if (name.compare(0, 2, "mx") == 0 && name.size() > 2) e.code = -4, e.amount = f32(std::atof(name.c_str() + 2));
  else if (name.compare(0, 2, "my") == 0 && name.size() > 2) e.code = -5, e.amount = f32(std::atof(name.c_str() + 2));
  else {
    e.code = int(sdl3::GetScancodeFromName(name.c_str()));
    // SDL returns scancode 0, its unknown key, for a name it does not have.
    if (e.code == 0) {
      logf("input", "J5_KEY_SCRIPT: no key '%s'", name.c_str());
      return false;
    }
  }
  return true;
}

// Returns a bool rather than the mask because 0 is a valid mask here: it stands for View.
bool padEntry(const std::string& name, PhysPress& e) {
  static constexpr struct {
    const char* name;
    u32 mask;
  } kNames[] = {{"south", kPhysSouth}, {"east", kPhysEast},   {"west", kPhysWest},
                {"north", kPhysNorth}, {"start", kPhysStart}, {"rb", kPhysRightShoulder},
                {"view", 0},           {"pad", kPhysPad},     {"l3", kPhysLeftStick},
                {"r3", kPhysRightStick}};
  for (const auto& n : kNames)
    if (name == n.name) {
      e.mask = n.mask;
      return true;
    }
  return false;
}

f64 secondsSince(u64 t0) { return f64(tbNow() - t0) / f64(kTbHz); }

// The clock starts at the first query, not when the script is parsed, so entry times count from
// the first poll. scriptHeld and scriptMotion share it.
f64 keyClock() {
  if (!s_keyClockStarted) {
    s_keyClockStarted = true;
    s_keyT0 = tbNow();
  }
  return secondsSince(s_keyT0);
}

// A negative counter means that no pulse is running; one in progress is left alone rather than
// restarted.
void radioPulse() {
  if (detail::pulse().counter < 0) detail::startPulse(PAD_BUTTON_A, "View: tallcom", "Start + A");
}

sdl3::Joystick* attachTestPad(const char* name, const char* what, int& step) {
  sdl3::VirtualJoystickDesc desc{};
  // SDL expects the struct's size here, to tell which layout the caller was built with.
  desc.version = sizeof desc;
  desc.type = sdl3::JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = 6;
  desc.nbuttons = 26;
  desc.name = name;
  const sdl3::JoystickID id = sdl3::AttachVirtualJoystick(&desc);
  sdl3::Joystick* pad = id ? sdl3::OpenJoystick(id) : nullptr;
  logf("input", "%s: virtual gamepad %s", what, pad ? "attached" : sdl3::GetError());
  // 99 lies past the end of both sweep tables, so a failed attach ends the test instead of being
  // tried again on the next call.
  if (!pad) step = 99;
  return pad;
}

// Negative while the delay still runs. The first call starts the clock, so the place where a test
// makes that call decides what its delay counts from.
f64 sweepSeconds(SweepTest& t) {
  if (!t.started) {
    t.started = true;
    t.t0 = std::chrono::steady_clock::now();
  }
  return std::chrono::duration<f64>(std::chrono::steady_clock::now() - t.t0).count() - t.at;
}

}  // namespace

namespace detail {

void parseScripts() {
  if (const char* v = std::getenv("J5_INPUT")) {
    s_inputPresent = true;
    parseInput(v);
    logf("input", "%zu scripted presses", s_script.size());
  }
  if (const char* v = std::getenv("J5_KEY_SCRIPT")) {
    parseTimed(v, s_keyScript, keyEntry);
    if (!s_keyScript.empty()) logf("input", "%zu scripted keys (J5_KEY_SCRIPT)", s_keyScript.size());
  }
}

bool keyScriptPresent() { return !s_keyScript.empty(); }

// The window is half-open: `2:lmb*0.5` is held from 2.0 up to, but not including, 2.5 seconds.
bool scriptHeld(int code) {
  const f64 t = keyClock();
  for (const KeyPress& k : s_keyScript)
    if (k.code == code && k.time <= t && t < k.time + k.duration) return true;
  return false;
}

// Overlapping entries add up: `1:mx4*2,2:mx-1` yields 4 from second 1 and 3 for the first 0.2 of
// second 2. The amount is returned in full on each call within the window, not spread over the
// duration.
f32 scriptMotion(int code) {
  const f64 t = keyClock();
  f32 sum = 0;
  for (const KeyPress& k : s_keyScript)
    if (k.code == code && k.time <= t && t < k.time + k.duration) sum += k.amount;
  return sum;
}

bool layoutTestConfigured() {
  if (!s_layoutRead) {
    s_layoutRead = true;
    s_layoutTestAt = envSeconds("J5_LAYOUT_TEST", -1);
  }
  return s_layoutTestAt >= 0;
}

bool layoutTest() {
  if (!layoutTestConfigured()) return false;
  if (!s_layoutStarted) {
    s_layoutStarted = true;
    s_layoutT0 = tbNow();
  }
  const f64 l = secondsSince(s_layoutT0) - s_layoutTestAt;
  if (l < 0) return false;
  s_layoutRunning = true;
  s_physValid = true;
  // Half-second slots: even ones press, odd ones release. At l = 2.3, k is 4 and entry 2 is held;
  // at l = 2.6, k is 5 and nothing is. Slot 12, six seconds in, ends the buttons and brings the
  // pulse.
  const int k = int(std::floor(2 * l));
  s_phys = k % 2 == 0 && k < 12 ? kLayoutTestBits[k / 2] : 0;
  // In an even slot k / 2 is also the second at which the press began, so the log line is
  // requested once per button, a quarter second into its press.
  if (k % 2 == 0 && k < 12 && l - k / 2 > 0.25 && !s_layoutLogged[k / 2]) {
    s_layoutLogged[k / 2] = true;
    s_layoutTestLog = k / 2;
  }
  if (k >= 12 && !s_layoutPulseDone) {
    s_layoutPulseDone = true;
    radioPulse();
  }
  return true;
}

// Does not read the variable itself, so it is false until padScript has run. Before the clock
// starts, time counts as 0 and an entry due at 0 already matches. View entries are left out.
bool padScriptHasPresses() {
  if (!s_padParsed) return false;
  const f64 t = s_padClockStarted ? secondsSince(s_padT0) : 0;
  for (const PhysPress& p : s_padScript)
    if (p.mask && p.time <= t && t < p.time + p.duration) return true;
  return false;
}

bool padScript() {
  if (!s_padParsed) {
    s_padParsed = true;
    if (const char* v = std::getenv("J5_PAD_SCRIPT")) parseTimed(v, s_padScript, padEntry);
    if (!s_padScript.empty())
      logf("input", "%zu scripted controller presses (J5_PAD_SCRIPT)", s_padScript.size());
  }
  if (s_padScript.empty()) return false;
  if (!s_padClockStarted) {
    s_padClockStarted = true;
    s_padT0 = tbNow();
  }
  const f64 t = secondsSince(s_padT0);
  f64 first = s_padScript.front().time;
  // Entries may be written in any order, so the earliest is searched for. From that time on the
  // script owns s_phys: gaps between entries, and the time after the last one, read as released
  // buttons.
  for (const PhysPress& p : s_padScript) first = std::min(first, p.time);
  if (t < first) return false;
  s_physValid = true;
  s_phys = 0;
  for (PhysPress& p : s_padScript) {
    if (p.time > t) continue;
    if (p.mask == 0) {
      // View fires on the first poll after its time, even if its duration has passed by then; a
      // button entry polled that late is skipped.
      if (!p.fired) {
        p.fired = true;
        logf("input", "script: View");
        radioPulse();
      }
    } else if (t < p.time + p.duration) {
      s_phys |= p.mask;
    }
  }
  return true;
}

void layoutTestLog(const PADStatus& port1) {
  const char* name = nullptr;
  if (s_layoutTestLog >= 0)
    name = kLayoutTestNames[s_layoutTestLog];
  else if (s_layoutRunning && pulse().counter == 5)
    name = "pulse";
  if (!name) return;
  logf("input", "layout test: %s -> the game's buttons %04X (in play %d, the 3D scene %d)", name, port1.button,
       int(gameInPlay()), int(frameHadWorld()));
  s_layoutTestLog = -1;
}

void scriptedPresses(PADStatus& p1, bool invert) {
  if (!s_inputPresent) return;
  const f64 rate = viRate();
  // At 119.88 Hz each call adds 0.5, at 50 Hz about 1.2, and without a usable rate 1. The clock
  // moves with the calls, so this has to run once per video frame.
  s_frameClock += rate > 0 ? 59.94005994005994 / rate : 1.0;
  const u64 f = u64(s_frameClock);
  u32 mask = 0;
  u8 lt = 0, rt = 0;
  for (const Press& p : s_script) {
    if (!(p.frame <= f && f < p.frame + p.frames)) continue;
    mask |= p.mask;
    if (p.mask == kMaskLT) lt = std::max(lt, p.analog);
    if (p.mask == kMaskRT) rt = std::max(rt, p.analog);
  }
  if (mask == 0) return;
  // A scripted press makes the port valid even when the read reported an error. With no press
  // active the function has already returned and the real pad's state stands.
  p1.err = 0;
  p1.button |= u16(mask & 0xFFFF);
  if (mask & kMaskLT) p1.triggerL = lt;
  if (mask & kMaskRT) p1.triggerR = rt;
  // When opposite directions overlap, the later line wins: down over up, right over left. `invert`
  // affects the main stick's Y alone.
  if (mask & 0x10000) p1.stickY = invert ? -127 : 127;
  if (mask & 0x20000) p1.stickY = invert ? 127 : -127;
  if (mask & 0x40000) p1.stickX = -127;
  if (mask & 0x80000) p1.stickX = 127;
  if (mask & 0x400000) p1.substickY = 127;
  if (mask & 0x800000) p1.substickY = -127;
  if (mask & 0x1000000) p1.substickX = -127;
  if (mask & 0x2000000) p1.substickX = 127;
}

void stickTest(const PADStatus& port1) {
  SweepTest& t = s_stick;
  if (!t.read) {
    t.read = true;
    t.at = envSeconds("J5_STICK_TEST", -1);
  }
  if (t.at < 0 || t.step > 8) return;
  // The sweep clock is first touched on the call after the attach, so the configured delay counts
  // from there.
  if (!t.pad) {
    t.pad = attachTestPad("Quorvane stick test pad", "stick test", t.step);
    return;
  }
  const f64 e = sweepSeconds(t);
  if (e < 0) return;
  const int k = int(std::floor(e / 3));
  // A step is logged when the next one begins, after the deflection has had three seconds to reach
  // port 1. k = 9 sets no axis; it logs entry 8 and ends the test.
  if (k <= t.step) return;
  if (t.step >= 0) {
    i8 x = 0, y = 0;
    f32 rate = 0;
    mainStickToGame(kDefl[t.step], 0, x, y, &rate, nullptr);
    logf("input", "stick test (%s): stick %3.0f%% -> port 1 x %d, turn rate expected %3.0f%%",
         settings::stickCurveName(settings::get().stick_curve), double(kDefl[t.step]) * 100, port1.stickX,
         double(rate) * 100);
  }
  t.step = k;
  if (k <= 8) sdl3::SetJoystickVirtualAxis(t.pad, 0, sdl3::Sint16(std::lround(kDefl[k] * 32767)));
}

void triggerTest(const PADStatus& port1) {
  SweepTest& t = s_trigger;
  if (!t.read) {
    t.read = true;
    t.at = envSeconds("J5_TRIGGER_TEST", -1);
  }
  if (t.at < 0 || t.step > 13) return;
  // Unlike in stickTest, the clock runs before the pad exists: the pad is attached when the delay
  // is over, and the sweep begins one second after that.
  const f64 e = sweepSeconds(t);
  if (e < 0) return;
  if (!t.pad) {
    t.pad = attachTestPad("Quorvane trigger test pad", "trigger test", t.step);
    return;
  }
  const int k = int((e - 1) * 2);
  // The cast rounds towards zero, so e = 0.6 also gives k = 0; the sign test keeps entry 0 from
  // starting early.
  if (e - 1 < 0 || k <= t.step) return;
  if (t.step >= 0)
    logf("input", "trigger test: right trigger at %3.0f%%: port 1 trigger R %3u, R click %d",
         double(kDepth[t.step]) * 100, port1.triggerR, int((port1.button & PAD_TRIGGER_R) != 0));
  t.step = k;
  if (k > 13) return;
  if (k == 9) {
    const u64 src = port_controller(0);
    zezedo::binding::Binding b;
    b.input.data = zezedo::binding::PhysicalInput::GamepadAxis{5, zezedo::binding::AxisDirection::Positive};
    b.scale = 1;
    b.threshold = 0.5f;
    const bool ok = src && set_binding(ProfileTarget{ProfileTarget::Controller, src}, "zezedo.pad.r", {b});
    // setUpControllers handles a source once. Forgetting it here makes the next call examine the
    // new 0.5 threshold and raise it if the profile's is higher.
    forgetSetUp(src);
    logf("input", "trigger test: R click bound at half travel (%s), controller %llu", ok ? "ok" : "failed",
         static_cast<unsigned long long>(src));
  }
  // A trigger axis rests at the bottom of the signed range: depth 0 gives -32768 and depth 1 gives
  // 32767.
  sdl3::SetJoystickVirtualAxis(t.pad, 5, sdl3::Sint16(std::lround(kDepth[k] * 65535 - 32768)));
}

// The start times need no reset, since each is written again when its started flag is found false.
// padScript rereads its variable by itself, but J5_INPUT and J5_KEY_SCRIPT come back only through
// parseScripts.
void resetScriptsForTest() {
  s_script.clear();
  s_inputPresent = false;
  s_frameClock = 0;
  s_keyScript.clear();
  s_keyClockStarted = false;
  s_padParsed = false;
  s_padScript.clear();
  s_padClockStarted = false;
  s_layoutRead = false;
  s_layoutTestAt = -1;
  s_layoutStarted = false;
  s_layoutTestLog = -1;
  std::fill(std::begin(s_layoutLogged), std::end(s_layoutLogged), false);
  s_layoutPulseDone = false;
  s_layoutRunning = false;
  s_stick = SweepTest{};
  s_trigger = SweepTest{};
}

}  // namespace detail
}  // namespace rt::input
