/*
 * Turns held controller buttons and keys into hotkey actions. tick() rebuilds the modifier list,
 * reads the held sets, finds the chords that are complete, runs those newly completed, and sets
 * the mute flag that muteGame() hands out. Chords are stored as text in the settings and parsed on
 * demand into id lists cached here. A capture records a new chord: captureStart() arms it,
 * repeated captureTick() calls collect members and save the text, and tick() sees no input
 * meanwhile. This state is shared in file-level variables without a lock; just the SDL gamepad
 * reads go through the joystick lock.
 */
#include "hotkeys.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "input/input.h"
#include "input/internal.h"
#include "input/neighbours.h"
#include "platform/sdl/init.h"
#include "platform/sdl/input/gamepad.h"
#include "platform/sdl/input/keyboard.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/hw/hw_calls.h"
#include "runtime/hw/si.h"
#include "runtime/settings/settings.h"
#include "zezedo/lib/input/names.hpp"
#include "zezedo/lib/input/pad/identity.hpp"
#include "zezedo/lib/input/pad/ports.hpp"
#include "zezedo/lib/input/router.hpp"

namespace rt::hotkeys {
namespace {

using settings::kHotkeyCount;
using settings::kHotkeyNames;

// Indexed by action number, in the order run() switches on.
constexpr const char* kLogWords[kHotkeyCount] = {"save state", "load state", "slot", "slot", "texture packs",
                                                 "log marker"};
// Pad ids share one int list: buttons keep their SDL number, triggers are offset by this base. The
// left trigger, SDL axis 4, becomes 104, clear of the button range.
constexpr int kTriggerBase = 100;
constexpr int kEscape = 41, kF1 = 58;

// One cached parse: the ids belong to exactly this text, so a changed setting is noticed by
// comparing strings.
struct Parsed {
  std::string text;
  std::vector<int> ids;
};
Parsed s_parsed[kHotkeyCount][2];  // [action][pad?1:0]
// Whether the chord was complete on the last tick; a chord runs on the change from false to true,
// not while it stays held.
bool s_was[kHotkeyCount][2] = {};
// Members of pad chords with two or more buttons that port 1's game controls don't use. Holding
// one mutes the game before the chord is complete.
std::vector<int> s_modifiers;
std::string s_modifierKey;
// Compared by address to notice a new binding set, never dereferenced.
const void* s_modifierSet = nullptr;
bool s_modifiersDone = false;
// The pad chord that ran last; the game stays muted until none of its members is held.
std::vector<int> s_mutedUntilUp;
bool s_mute = false;
// Last successful pad read, reused when the joystick lock is busy so that a held chord doesn't
// look released for a tick.
std::vector<int> s_lastPad;
int s_markers = 0;
const std::vector<int>* s_testPad = nullptr;
const std::vector<int>* s_testKeys = nullptr;

// A chord being recorded. `ready` turns true once nothing is held, `collected` grows in order of
// pressing, and `previous` is the last held set, used to spot a release.
struct Capture {
  bool active = false;
  int action = -1;
  bool pad = true;
  bool ready = false;
  std::vector<int> collected;
  std::vector<int> previous;
  u64 start = 0;
};
Capture s_cap;

std::string& bindingText(int action, bool pad) {
  settings::Settings& s = settings::get();
  return pad ? s.hotkey_pad[action] : s.hotkey_keys[action];
}

std::string trim(std::string s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// Parses again when the text changed, and also on each call while a non-empty text yields no ids.
// The reference points into the cache, so its content changes if the binding does.
const std::vector<int>& combo(int action, bool pad) {
  Parsed& p = s_parsed[action][pad ? 1 : 0];
  const std::string& text = bindingText(action, pad);
  if (text == p.text && (!p.ids.empty() || text.empty())) return p.ids;
  p.text = text;
  p.ids = detail::parse(text, pad);
  return p.ids;
}

// Gives the SDL name that detail::parse reads back, which is what captureTick() stores in the
// settings.
std::string memberName(int id, bool pad) {
  if (!pad) return sdl3::GetScancodeName(sdl3::Scancode(id));
  const char* n = id >= kTriggerBase ? sdl3::GetGamepadStringForAxis(sdl3::GamepadAxis(id - kTriggerBase))
                                     : sdl3::GetGamepadStringForButton(sdl3::GamepadButton(id));
  return n ? n : "";
}

void sortUnique(std::vector<int>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Merges the buttons of all opened gamepads, so a chord may be spread over two controllers. Ids
// come back sorted and without duplicates.
std::vector<int> heldPad() {
  input::JoystickAccess access;
  if (!access.locked()) return s_lastPad;
  std::vector<int> held;
  int n = 0;
  sdl3::JoystickID* ids = sdl3::GetGamepads(&n);
  if (ids) {
    for (int i = 0; i < n; ++i) {
      // SDL returns null for a gamepad that is connected but not opened.
      sdl3::Gamepad* gp = sdl3::GetGamepadFromID(ids[i]);
      if (!gp) continue;
      for (int b = 0; b < sdl3::GAMEPAD_BUTTON_COUNT; ++b)
        if (sdl3::GetGamepadButton(gp, sdl3::GamepadButton(b))) held.push_back(b);
      // Triggers count as held above 16000 of 32767, just under half travel, and enter as
      // kTriggerBase plus the axis: 104 left, 105 right.
      if (sdl3::GetGamepadAxis(gp, sdl3::GAMEPAD_AXIS_LEFT_TRIGGER) > 16000) held.push_back(104);
      if (sdl3::GetGamepadAxis(gp, sdl3::GAMEPAD_AXIS_RIGHT_TRIGGER) > 16000) held.push_back(105);
    }
    // The id array from SDL belongs to the caller.
    sdl3::free(ids);
  }
  sortUnique(held);
  s_lastPad = held;
  return held;
}

std::vector<int> heldKeys() {
  std::vector<int> held;
  const bool* keys = sdl3::GetKeyboardState(nullptr);
  for (int k = 0; k < int(sdl3::SCANCODE_COUNT); ++k)
    if (keys[k]) held.push_back(k);
  return held;
}

// A test's set replaces the device of its own kind; the other kind is still read from SDL.
std::vector<int> held(bool pad) {
  if (pad && s_testPad) return *s_testPad;
  if (!pad && s_testKeys) return *s_testKeys;
  return pad ? heldPad() : heldKeys();
}

bool contains(const std::vector<int>& set, int id) { return std::find(set.begin(), set.end(), id) != set.end(); }

// True for an empty member list, so tick() checks for an empty chord first.
bool allIn(const std::vector<int>& members, const std::vector<int>& set) {
  for (int m : members)
    if (!contains(set, m)) return false;
  return true;
}

// Rebuilds s_modifiers when its inputs change. With "back + rightshoulder" bound and the game
// using the right shoulder but not back, the modifier is back alone.
void updateModifiers() {
  std::string key;
  // Chords of fewer than two members add just a separator: they supply no modifiers, so editing
  // one needs no rebuild.
  for (int a = 0; a < kHotkeyCount; ++a) key += combo(a, true).size() >= 2 ? bindingText(a, true) + ";" : ";";
  const auto set = zezedo::pad::binding_set(0);
  if (s_modifiersDone && key == s_modifierKey && set.get() == s_modifierSet) return;
  s_modifiersDone = true;
  s_modifierKey = key;
  s_modifierSet = set.get();
  std::vector<int> bound;
  if (set) {
    const zezedo::pad::PadControls& c = zezedo::pad::controls();
    // Bindings to controls outside this list don't make a button count as the game's.
    const uint64_t game[] = {c.a,  c.b,    c.x,     c.y,      c.z,      c.start,   c.l,       c.r,      c.up,
                             c.down, c.left, c.right, c.left_x, c.left_y, c.right_x, c.right_y, c.trigger_l, c.trigger_r};
    for (const zezedo::binding::Binding& b : set->bindings) {
      if (std::find(std::begin(game), std::end(game), b.control) == std::end(game)) continue;
      if (const auto* btn = std::get_if<zezedo::binding::PhysicalInput::GamepadButton>(&b.input.data))
        bound.push_back(int(btn->button));
      else if (const auto* ax = std::get_if<zezedo::binding::PhysicalInput::GamepadAxis>(&b.input.data))
        bound.push_back(kTriggerBase + int(ax->axis));
    }
  }
  s_modifiers.clear();
  for (int a = 0; a < kHotkeyCount; ++a) {
    const std::vector<int>& ids = combo(a, true);
    if (ids.size() < 2) continue;
    for (int id : ids)
      if (!contains(bound, id) && !contains(s_modifiers, id)) s_modifiers.push_back(id);
  }
  std::string names;
  for (int id : s_modifiers) names += " " + memberName(id, true);
  logf("hotkey", "modifiers (the game's buttons are muted while held):%s", names.empty() ? " none" : names.c_str());
}

// J5_INPUT counts as soon as it is set, even to an empty value.
bool automated() {
  return rt::envFlag("J5_BACKGROUND") || rt::envFlag("J5_HEADLESS") || std::getenv("J5_INPUT") != nullptr;
}

// The self test's timeline on a virtual pad.
struct SelfTest {
  bool read = false;
  // Seconds after the first tick; negative leaves the test off.
  f64 at = -1;
  bool bind = false;
  bool started = false;
  u64 t0 = 0;
  sdl3::Joystick* pad = nullptr;
  bool attachTried = false;
  size_t next = 0;
};
SelfTest s_self;
bool s_texTestRead = false;
f64 s_texTestAt = -1;
bool s_texTestDone = false;
bool s_firstTick = false;
u64 s_firstTickTb = 0;

f64 sinceFirstTick() { return f64(tbNow() - s_firstTickTb) / f64(kTbHz); }

// Called once per tick and plays the steps that have come due. Step times count from the attach
// attempt, not from the first tick.
void selfTest() {
  if (!s_self.read) {
    s_self.read = true;
    if (const char* v = std::getenv("J5_HOTKEY_TEST")) s_self.at = std::atof(v);
    s_self.bind = rt::envFlag("J5_HOTKEY_TEST_BIND");
  }
  if (s_self.at < 0) return;
  const f64 t = sinceFirstTick() - s_self.at;
  if (t < 0) return;
  // Tried once: if the attach or open fails, the pad stays null and the later calls return early.
  if (!s_self.attachTried) {
    s_self.attachTried = true;
    sdl3::VirtualJoystickDesc desc{};
    desc.version = sizeof desc;
    desc.type = sdl3::JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 26;
    desc.name = "Quorvane hotkey test pad";
    const sdl3::JoystickID id = sdl3::AttachVirtualJoystick(&desc);
    s_self.pad = id ? sdl3::OpenJoystick(id) : nullptr;
    logf("hotkey", "test: virtual gamepad %s", s_self.pad ? "attached" : sdl3::GetError());
    s_self.t0 = tbNow();
  }
  if (!s_self.pad) return;
  const f64 e = f64(tbNow() - s_self.t0) / f64(kTbHz);
  if (s_self.bind) {
    struct Step {
      f64 at;
      int kind;  // 0 button, 1 axis, 2 log and start, 3 final log
      int index, value;
    };
    // Button 4 goes down at 2.5 s and axis 4 follows at 2.8 s, so both are down before button 4 is
    // released at 3.4 s. Nothing here starts the capture; the step at 2.5 s logs whether one is
    // running.
    static constexpr Step kSteps[] = {{1.0, 0, 0, 1}, {1.2, 0, 0, 0},     {2.5, 2, 4, 1}, {2.8, 1, 4, 32767},
                                      {3.2, 1, 4, 0}, {3.4, 0, 4, 0},     {4.0, 3, 0, 0}};
    // A loop, so that a late tick catches up on several due steps in order.
    while (s_self.next < std::size(kSteps) && e >= kSteps[s_self.next].at) {
      const Step& s = kSteps[s_self.next++];
      if (s.kind == 0) sdl3::SetJoystickVirtualButton(s_self.pad, s.index, s.value != 0);
      if (s.kind == 1) sdl3::SetJoystickVirtualAxis(s_self.pad, s.index, sdl3::Sint16(s.value));
      if (s.kind == 2) {
        logf("hotkey", "test: capturing %d (action %d)", int(capturing()), captureAction());
        sdl3::SetJoystickVirtualButton(s_self.pad, s.index, true);
      }
      if (s.kind == 3)
        logf("hotkey", "test: capturing %d, save state is now '%s' (%s), menu open %d", int(capturing()),
             settings::get().hotkey_pad[0].c_str(), label(0, true).c_str(), int(input::menuOpen()));
    }
    return;
  }
  struct Step {
    f64 at;
    int button;
    bool down;
    const char* text;
  };
  // Three two-button chords on button 4, then button 4 alone twice, which shows the modifier's
  // mute without a second member.
  static constexpr Step kSteps[] = {
      {2.0, 4, true, "back down"},         {2.3, 10, true, "rb down"},        {2.6, 10, false, "rb up"},
      {2.8, 4, false, "back up"},          {7.0, 4, true, "back down"},       {7.3, 9, true, "lb down"},
      {7.6, 9, false, "lb up"},            {7.8, 4, false, "back up"},        {10.0, 4, true, "back down"},
      {10.3, 14, true, "right down"},      {10.6, 14, false, "right up"},     {10.8, 4, false, "back up"},
      {13.0, 4, true, "back alone down"},  {13.2, 4, false, "back alone up"}, {16.0, 4, true, "back alone down"},
      {16.2, 4, false, "back alone up"}};
  while (s_self.next < std::size(kSteps) && e >= kSteps[s_self.next].at) {
    const Step& s = kSteps[s_self.next++];
    sdl3::SetJoystickVirtualButton(s_self.pad, s.button, s.down);
    // testHooks() runs first in tick(), so the mute logged here is the one from the previous tick.
    logf("hotkey", "test: %s (menu %d, game muted %d, port 1 buttons %04X)", s.text, int(input::menuOpen()),
         int(s_mute), padState(0)->buttons);
  }
}

void testHooks() {
  if (!s_firstTick) {
    s_firstTick = true;
    s_firstTickTb = tbNow();
  }
  if (!s_texTestRead) {
    s_texTestRead = true;
    if (const char* v = std::getenv("J5_TEXTURE_TOGGLE_TEST")) s_texTestAt = std::atof(v);
  }
  if (s_texTestAt >= 0 && !s_texTestDone && sinceFirstTick() >= s_texTestAt) {
    s_texTestDone = true;
    logf("hotkey", "texture toggle test");
    // Runs the action directly, without any chord.
    run(4);
  }
  selfTest();
}

std::string chordLabel(int action, bool pad) { return label(action, pad); }

}  // namespace

namespace detail {

// "back + rightshoulder" is cut at offset 4, giving button 4, then continues at 7 and gives button
// 10. Empty parts and repeated members are dropped.
std::vector<int> parse(const std::string& text, bool pad) {
  std::vector<int> ids;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(" + ", start);
    if (end == std::string::npos) end = text.size();
    const std::string part = trim(text.substr(start, end - start));
    // Skips the three-character separator. After the last part this lands past the end of the
    // text, which ends the loop.
    start = end + 3;
    if (part.empty()) continue;
    int id = -1;
    if (!pad) {
      const sdl3::Scancode sc = sdl3::GetScancodeFromName(part.c_str());
      if (sc != sdl3::SCANCODE_UNKNOWN) id = int(sc);
    } else {
      const sdl3::GamepadButton b = sdl3::GetGamepadButtonFromString(part.c_str());
      if (b != sdl3::GAMEPAD_BUTTON_INVALID) {
        id = int(b);
      } else {
        const sdl3::GamepadAxis a = sdl3::GetGamepadAxisFromString(part.c_str());
        // The triggers are the only axes accepted; a stick axis leaves the id at -1 and voids the
        // whole chord.
        if (a == sdl3::GAMEPAD_AXIS_LEFT_TRIGGER || a == sdl3::GAMEPAD_AXIS_RIGHT_TRIGGER) id = kTriggerBase + int(a);
      }
    }
    if (id < 0) return {};
    if (!contains(ids, id)) ids.push_back(id);
  }
  return ids;
}

// Keeps the pointers, not copies: the vectors must outlive their use, and null goes back to the
// real devices.
void setHeldForTest(const std::vector<int>* pad, const std::vector<int>* keys) {
  s_testPad = pad;
  s_testKeys = keys;
}

void resetForTest() {
  for (auto& a : s_parsed)
    for (Parsed& p : a) p = Parsed{};
  for (auto& a : s_was) a[0] = a[1] = false;
  s_modifiers.clear();
  s_modifierKey.clear();
  s_modifierSet = nullptr;
  s_modifiersDone = false;
  s_mutedUntilUp.clear();
  s_mute = false;
  s_lastPad.clear();
  s_markers = 0;
  s_testPad = s_testKeys = nullptr;
  s_cap = Capture{};
  s_self = SelfTest{};
  s_texTestRead = s_texTestDone = false;
  s_texTestAt = -1;
  s_firstTick = false;
}

}  // namespace detail

// Order matters: the modifiers must be current before the mute is worked out, and all chords are
// evaluated before any runs, so that longer ones can be preferred.
void tick() {
  testHooks();
  updateModifiers();
  std::vector<int> pad, keys;
  // Automated runs ignore the real devices unless the hotkey test is on; sets given by a test are
  // still taken.
  const bool quiet = input::menuOpen() || s_cap.active || (automated() && !rt::envFlag("J5_HOTKEY_TEST"));
  if (!quiet || s_testPad || s_testKeys) {
    pad = held(true);
    keys = held(false);
  }
  // This empties test sets too. With nothing held, no chord is active and the mute ends below.
  if (input::menuOpen() || s_cap.active) pad.clear(), keys.clear();
  bool active[kHotkeyCount][2];
  for (int k = 0; k < 2; ++k)
    for (int a = 0; a < kHotkeyCount; ++a) {
      const std::vector<int>& ids = combo(a, k == 1);
      active[a][k] = !ids.empty() && allIn(ids, k == 1 ? pad : keys);
    }
  for (int k = 1; k >= 0; --k)
    for (int a = 0; a < kHotkeyCount; ++a) {
      if (!active[a][k] || s_was[a][k]) continue;
      const std::vector<int>& ids = combo(a, k == 1);
      // A chord gives way to a longer active one that contains it: with A + B and A + B + C
      // complete on the same tick, just the three-button one runs. Two actions with identical
      // chords both run, since neither is longer.
      bool beaten = false;
      for (int b = 0; b < kHotkeyCount && !beaten; ++b) {
        if (b == a || !active[b][k]) continue;
        const std::vector<int>& other = combo(b, k == 1);
        beaten = other.size() > ids.size() && allIn(ids, other);
      }
      if (beaten) continue;
      logf("hotkey", "%s: %s", chordLabel(a, k == 1).c_str(), kLogWords[a]);
      run(a);
      // A copy, so the mute outlasts a later change of the binding. Key chords don't mute the
      // game.
      if (k == 1) s_mutedUntilUp = ids;
    }
  // Recorded for beaten chords as well, so letting go of the longer chord's extra member doesn't
  // then fire the shorter one.
  for (int a = 0; a < kHotkeyCount; ++a) s_was[a][0] = active[a][0], s_was[a][1] = active[a][1];
  // Releasing one button of the chord is not enough: after back + right shoulder, the game stays
  // muted while either is down.
  bool anyHeld = false;
  for (int id : s_mutedUntilUp) anyHeld |= contains(pad, id);
  if (!anyHeld) s_mutedUntilUp.clear();
  bool modifierHeld = false;
  for (int id : s_modifiers) modifierHeld |= contains(pad, id);
  s_mute = !s_mutedUntilUp.empty() || modifierHeld;
}

bool muteGame() { return s_mute; }

// Gives "-" for an action out of range, an unbound one, or a text that doesn't parse.
std::string label(int action, bool pad) {
  if (action < 0 || action >= kHotkeyCount) return "-";
  const std::vector<int>& ids = combo(action, pad);
  if (ids.empty()) return "-";
  sdl3::Gamepad* gp = nullptr;
  // Port 1's controller, if there is one, is passed along for its button names; source 0 means
  // none.
  if (pad)
    if (const u64 src = zezedo::pad::port_controller(0))
      gp = sdl3::GetGamepadFromID(zezedo::input::gamepad_for_source(src));
  std::string text;
  for (int id : ids) {
    zezedo::binding::PhysicalInput in;
    if (!pad)
      in.data = zezedo::binding::PhysicalInput::Key{u32(id)};
    else if (id >= kTriggerBase)
      in.data = zezedo::binding::PhysicalInput::GamepadAxis{u32(id - kTriggerBase),
                                                            zezedo::binding::AxisDirection::Positive};
    else
      in.data = zezedo::binding::PhysicalInput::GamepadButton{u32(id)};
    if (!text.empty()) text += " + ";
    text += zezedo::binding::input_label(in, gp);
  }
  return text;
}

void run(int action) {
  settings::Settings& s = settings::get();
  // A slot outside 1-8 in the settings is pulled into range before use.
  const int slot = std::clamp(s.state_slot, 1, 8);
  char line[160];
  switch (action) {
    case 0:
    case 1:
      // Action 0 sends request 1 and action 1 sends request 2.
      input::stateRequest(action + 1, slot);
      break;
    case 2:
    case 3: {
      // Steps through slots 1-8 with wrap-around. Forward, 8 gives 8 % 8 + 1 = 1; back, 1 gives 7
      // % 8 + 1 = 8 and 5 gives 11 % 8 + 1 = 4.
      s.state_slot = action == 2 ? slot % 8 + 1 : (slot + 6) % 8 + 1;
      settings::save();
      const std::string info = input::slotInfo(s.state_slot);
      // A long slot description is cut to fit the buffer.
      std::snprintf(line, sizeof line, "SLOT %d  %s", s.state_slot, info.empty() ? "(EMPTY)" : info.c_str());
      gfx::toast(line, 2.5);
      break;
    }
    case 4:
      gfx::toast(input::toggleTexturesShown(), 2.5);
      break;
    case 5: {
      // The same number goes to the log and the toast, so the player can refer to a marker by it.
      ++s_markers;
      const std::string t = input::gameStateText();
      logf("marker", "marker %d (the player pressed the marker hotkey)%s%s", s_markers, t.empty() ? "" : "; ",
           t.c_str());
      std::snprintf(line, sizeof line, "MARKER %d IN THE LOG", s_markers);
      gfx::toast(line, 2.5);
      break;
    }
    default:
      break;
  }
}

void captureStart(int action, bool pad) {
  s_cap = Capture{};
  s_cap.active = true;
  s_cap.action = action;
  s_cap.pad = pad;
  s_cap.start = tbNow();
}

// tick() doesn't call this, so whoever starts a capture must keep calling it. Pressing back,
// adding the left trigger and letting go of either stores "back + lefttrigger".
void captureTick() {
  if (!s_cap.active) return;
  std::vector<int> now = held(s_cap.pad);
  if (!s_cap.pad) {
    // Escape cancels a keyboard capture and so can't be bound through one.
    if (contains(now, kEscape)) return captureCancel();
    // F1 is ignored: it neither delays the start nor becomes a member.
    std::erase(now, kF1);
  }
  // Gives up after ten seconds, counted from captureStart() and including the wait for release.
  if (tbNow() - s_cap.start >= 10 * kTbHz + 1) return captureCancel();
  // Waits until everything is up; otherwise the button that started the capture would become part
  // of the chord.
  if (!s_cap.ready) {
    if (now.empty()) s_cap.ready = true;
    s_cap.previous = now;
    return;
  }
  bool released = false;
  // The first release of any member ends the recording, and the chord is everything collected so
  // far, not just what is still held.
  for (int id : s_cap.previous) released |= !contains(now, id);
  if (released && !s_cap.collected.empty()) {
    std::string text;
    for (int id : s_cap.collected) text += (text.empty() ? "" : " + ") + memberName(id, s_cap.pad);
    if (s_cap.action >= 0 && s_cap.action < kHotkeyCount) bindingText(s_cap.action, s_cap.pad) = text;
    settings::save();
    logf("hotkey", "%s bound to %s", s_cap.pad ? "controller" : "keyboard", text.c_str());
    captureCancel();
    return;
  }
  // At most four members; a fifth is ignored. Members pressed on different calls keep their order
  // of pressing.
  for (int id : now)
    if (s_cap.collected.size() < 4 && !contains(s_cap.collected, id)) s_cap.collected.push_back(id);
  s_cap.previous = now;
}

// Also the normal end of a capture, after the new text has been saved.
void captureCancel() { s_cap = Capture{}; }
bool capturing() { return s_cap.active; }
int captureAction() { return s_cap.active ? s_cap.action : -1; }

// An empty text parses to no ids, so the chord can't become active and its label is "-".
void clear(int action, bool pad) {
  if (action < 0 || action >= kHotkeyCount) return;
  bindingText(action, pad).clear();
  settings::save();
}

// Restores one device's chords and leaves the other's alone.
void resetDefaults(bool pad) {
  for (int a = 0; a < kHotkeyCount; ++a) bindingText(a, pad) = settings::hotkeyDefault(a, pad);
  settings::save();
}

}  // namespace rt::hotkeys
