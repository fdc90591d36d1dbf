// The per-retrace input poll: the four PAD ports read through zezedo,
// shaped for the game, with the kvr2 face-button layout, Start pulses,
// gyro, keyboard and mouse, touch and scripted input on top, written into
// the serial interface's pad reports.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gyro.h"
#include "hotkeys.h"
#include "input/internal.h"
#include "input/neighbours.h"
#include "platform/sdl/input/gamepad.h"
#include "platform/sdl/stdinc.h"
#include "runtime/base/log.h"
#include "runtime/hw/si.h"
#include "runtime/settings/settings.h"
#include "zezedo/lib/input/pad/identity.hpp"
#include "zezedo/lib/input/router.hpp"

namespace rt::input {

// Keeps its old bits when no pad can be read, so check s_physValid before using it.
u32 s_phys = 0;
bool s_physValid = false;
bool s_kbmActive = false;
bool s_kbmLower = false;

namespace {

using namespace zezedo::pad;

// A connected pad and whether anything on it was pressed at the last scan.
struct Seen {
  sdl3::JoystickID id;
  bool pressed;
};

u64 s_vblank = 0;
// The last reads as they came from PADRead, before mapPortsToGame; poll falls back on them when
// the joystick lock is taken.
PADStatus s_lastPads[4];
std::vector<Seen> s_seen;
u64 s_loggedPort1 = 0;
bool s_port1PlayStation = false;
bool s_startWas = false;
// Step of the running lower-weapon sequence; -1 when none runs.
int s_lowerFrame = -1;
u32 s_physWas = 0;
bool s_holdStart = false;
int s_lastPort = 0;
// Ports whose input is held back since the menu was open, until their buttons are released.
bool s_heldFromMenu[4] = {};
detail::Pulse s_pulse;

constexpr u16 kGameButtons = 0x1F7F;  // D-pad, Z, R, L, A, B, X, Y, Start

sdl3::Gamepad* gamepadOf(u64 source) {
  return source ? sdl3::GetGamepadFromID(zezedo::input::gamepad_for_source(source)) : nullptr;
}

bool anyPress(sdl3::Gamepad* gp) {
  for (int b = 0; b < sdl3::GAMEPAD_BUTTON_COUNT; ++b)
    if (sdl3::GetGamepadButton(gp, sdl3::GamepadButton(b))) return true;
  // Axes run to about 32767, so a trigger counts from roughly half its travel and a stick from
  // about three quarters. Drift or a resting finger is not a press.
  for (int a = sdl3::GAMEPAD_AXIS_LEFT_TRIGGER; a <= sdl3::GAMEPAD_AXIS_RIGHT_TRIGGER; ++a)
    if (sdl3::GetGamepadAxis(gp, sdl3::GamepadAxis(a)) > 16000) return true;
  for (int a = sdl3::GAMEPAD_AXIS_LEFTX; a <= sdl3::GAMEPAD_AXIS_RIGHTY; ++a) {
    const int v = sdl3::GetGamepadAxis(gp, sdl3::GamepadAxis(a));
    if (v > 24000 || v < -24000) return true;
  }
  return false;
}

// A pad takes port 1 with a press that begins while it is connected.
void takeOverScan(u64 port1Before) {
  int n = 0;
  sdl3::JoystickID* ids = sdl3::GetGamepads(&n);
  if (!ids) return;
  std::vector<Seen> now;
  for (int i = 0; i < n; ++i) {
    sdl3::Gamepad* gp = sdl3::GetGamepadFromID(ids[i]);
    const u64 source = zezedo::input::source_for_gamepad(ids[i]);
    if (!gp || !source) continue;
    const bool pressed = anyPress(gp);
    // A pad not seen before counts as already pressed. One that connects with a button held must
    // release it and press again before it can take the port.
    bool was = true;
    for (const Seen& s : s_seen)
      if (s.id == ids[i]) was = s.pressed;
    now.push_back({ids[i], pressed});
    if (source == port1Before || !pressed || was) continue;
    bool elsewhere = false;
    // A pad that already serves ports 2 to 4 stays there.
    for (u32 p = 1; p < 4; ++p) elsewhere |= port_controller(p) == source;
    if (elsewhere) continue;
    if (set_port_controller(0, source))
      logf("input", "port 1: '%s' (vid %04x, pid %04x) took over, a button was pressed", sdl3::GetGamepadName(gp),
           sdl3::GetGamepadVendor(gp), sdl3::GetGamepadProduct(gp));
  }
  // SDL hands the id list over to the caller, who must free it.
  sdl3::free(ids);
  // Pads that are gone drop out here, so a reconnected one starts as unseen again.
  s_seen = std::move(now);
}

void logPort1() {
  const u64 src = port_controller(0);
  // Goes on only when the port's controller changes, which is also when s_port1PlayStation is
  // refreshed.
  if (src == s_loggedPort1) return;
  s_loggedPort1 = src;
  sdl3::Gamepad* gp = gamepadOf(src);
  const sdl3::GamepadType type = gp ? sdl3::GetGamepadType(gp) : sdl3::GAMEPAD_TYPE_UNKNOWN;
  s_port1PlayStation = isPlayStation(type);
  if (!gp) {
    logf("input", "port 1 controller: none (keyboard only)");
    return;
  }
  const char* typeName = sdl3::GetGamepadStringForType(type);
  const int conn = int(sdl3::GetGamepadConnectionState(gp));
  const u16 vid = sdl3::GetGamepadVendor(gp), pid = sdl3::GetGamepadProduct(gp);
  logf("input", "port 1 controller: '%s' (vid %04x, pid %04x, type %s, %s)%s", sdl3::GetGamepadName(gp), vid, pid,
       typeName ? typeName : "standard",
       conn == 1   ? "wired"
       : conn == 2 ? "wireless"
                   : "connection unknown",
       vid == 0x28DE && pid == 0x11FF ? "; Steam Input's virtual pad (Steam reads the real controller)" : "");
}

void readPhysical() {
  // When a script supplies the input, the physical state is left alone, or the real pad would
  // overwrite it.
  if (detail::layoutTest() || detail::padScript()) return;
  // Cleared first, so an unplugged controller doesn't leave its last buttons valid.
  s_physValid = false;
  sdl3::Gamepad* gp = gamepadOf(port_controller(0));
  if (!gp) return;
  static constexpr struct {
    u32 bit;
    sdl3::GamepadButton button;
  } kPhys[] = {{kPhysSouth, sdl3::GAMEPAD_BUTTON_SOUTH},
               {kPhysEast, sdl3::GAMEPAD_BUTTON_EAST},
               {kPhysWest, sdl3::GAMEPAD_BUTTON_WEST},
               {kPhysNorth, sdl3::GAMEPAD_BUTTON_NORTH},
               {kPhysStart, sdl3::GAMEPAD_BUTTON_START},
               {kPhysRightShoulder, sdl3::GAMEPAD_BUTTON_RIGHT_SHOULDER},
               {kPhysLeftStick, sdl3::GAMEPAD_BUTTON_LEFT_STICK},
               {kPhysRightStick, sdl3::GAMEPAD_BUTTON_RIGHT_STICK}};
  s_physValid = true;
  s_phys = 0;
  for (const auto& p : kPhys)
    if (sdl3::GetGamepadButton(gp, p.button)) s_phys |= p.bit;
}

// Decides whether the controller is in use, for the choice of prompts. A stick needs a deflection
// of 51 and a trigger more than 100, so a pad lying still doesn't count.
bool controllerActivity(const PADStatus& p1) {
  if (!s_physValid || p1.err != 0) return false;
  auto far = [](i8 v) { return v >= 51 || v <= -51; };
  return s_phys != 0 || (p1.button & kGameButtons) || far(p1.stickX) || far(p1.stickY) || far(p1.substickX) ||
         far(p1.substickY) || p1.triggerL > 100 || p1.triggerR > 100;
}

// Rebuilds the face buttons, Z and Start from the physical positions, in place of what zezedo's
// bindings gave.
void kvr2Layout(PADStatus& p1, bool muted) {
  if (settings::get().button_layout != 0 || !s_physValid || p1.err != 0 || muted) return;
  const bool inPlay = gameInPlay() && frameHadWorld();
  const bool tallcom = !inPlay && tallcomOpen();
  // Clears A, B, X, Y, Z and Start; the D-pad, L and R stay as bound.
  p1.button &= 0xE0EF;
  // South is X in play and A in menus, and West is the reverse.
  if (s_phys & kPhysSouth) p1.button |= inPlay ? PAD_BUTTON_X : PAD_BUTTON_A;
  if (s_phys & kPhysWest) p1.button |= inPlay ? PAD_BUTTON_A : PAD_BUTTON_X;
  if (s_phys & kPhysEast) p1.button |= PAD_BUTTON_B;
  if (s_phys & kPhysNorth) p1.button |= PAD_BUTTON_Y;
  if (s_phys & kPhysRightShoulder) p1.button |= PAD_TRIGGER_Z;
  const bool start = s_phys & kPhysStart;
  if (inPlay) {
    // Only a new press starts a pulse; a held button would otherwise restart it on every poll.
    if (start && !s_startWas) detail::startPulse(PAD_BUTTON_B, "Menu: pause", "Start + B");
  } else if (!tallcom) {
    if (start) p1.button |= PAD_BUTTON_START;
  } else if (start && !s_startWas) {
    detail::startPulse(PAD_BUTTON_A, "Menu: close the tallcom", "Start + A");
  }
  s_startWas = start;
}

// Plays the lower-weapon sequence on top of the player's own A. It has to run after kvr2Layout and
// kbmApply, since both can press that A.
void lowerWeapon(PADStatus& p1, bool muted) {
  const u32 phys = s_physValid ? s_phys : 0;
  const bool request = s_kbmLower;
  const u32 was = s_physWas;
  s_physWas = phys;
  // The request lasts one poll: if the conditions below fail, it is dropped and not kept for
  // later.
  s_kbmLower = false;
  // Read before the steps below change A, so it shows what the player is really holding.
  const u16 ownA = p1.button & PAD_BUTTON_A;
  if (s_lowerFrame < 0) {
    const int mode = settings::get().lower_weapon;
    // Bit 1 of the setting picks the left stick click and bit 2 the right; 3 allows either and 0
    // neither.
    const u32 chosen = (mode & 1 ? kPhysLeftStick : 0) | (mode & 2 ? kPhysRightStick : 0);
    const bool clicked = (phys & ~was & chosen) != 0;
    if (ownA && (clicked || request) && !muted && gameInPlay() && p1.err == 0) {
      s_lowerFrame = 0;
      logf("input", "lower weapon (the game's Y with the weapon held, then the weapon let go)");
    } else {
      return;
    }
  }
  const int n = s_lowerFrame++;
  // Steps 0 to 3 add Y to the held A, and steps 4 to 9 keep Y but take A away. From step 10 A
  // stays hidden until the player lets go, so the weapon doesn't come up again at once.
  if (n <= 3) {
    p1.button |= PAD_BUTTON_Y;
  } else if (n <= 9) {
    p1.button = (p1.button | PAD_BUTTON_Y) & ~PAD_BUTTON_A;
  } else {
    p1.button &= ~PAD_BUTTON_A;
    if (!ownA) s_lowerFrame = -1;
  }
}

// Start is down for steps 0 to 11 and the partner for steps 3 to 9, so the partner is pressed and
// released while Start is held. Steps also pass while the port has no controller.
void runPulse(PADStatus& p1) {
  if (s_pulse.counter < 0) return;
  if (p1.err == 0) {
    if (s_pulse.start) p1.button |= PAD_BUTTON_START;
    if (s_pulse.counter >= 3 && s_pulse.counter <= 9) p1.button |= s_pulse.partner;
  }
  if (++s_pulse.counter > 11) s_pulse.counter = -1;
}

// A report at rest: sticks centred at 0x80, triggers at 0 and no game button.
void neutral(PadReport& r, bool present) { r = PadReport{u8(present), 0x0080, 0x80, 0x80, 0x80, 0x80, 0, 0}; }

void writeRecords(const PADStatus pads[4], int gamePort) {
  const bool menu = menuOpen();
  for (int i = 0; i < 4; ++i) {
    PadReport& r = *padState(i);
    const PADStatus& s = pads[i];
    if (menu) {
      s_heldFromMenu[i] = true;
      // The game's port is reported as connected even without a controller.
      neutral(r, s.err != -1 || i == gamePort);
      continue;
    }
    if (s_heldFromMenu[i]) {
      // A button held as the menu closed must not reach the game.
      if (s.err == 0 && (s.button & kGameButtons)) {
        neutral(r, true);
        continue;
      }
      s_heldFromMenu[i] = false;
    }
    if (s.err == -1) {
      neutral(r, i == gamePort);
      continue;
    }
    r.present = 1;
    r.buttons = (s.button & 0x1FFF) | 0x0080;
    // Flipping the top bit turns a signed value into one centred at 0x80: 0 becomes 0x80, 72
    // becomes 0xC8 and -72 becomes 0x38.
    r.stickX = u8(s.stickX) ^ 0x80;
    r.stickY = u8(s.stickY) ^ 0x80;
    r.substickX = u8(s.substickX) ^ 0x80;
    r.substickY = u8(s.substickY) ^ 0x80;
    r.triggerL = s.triggerL;
    r.triggerR = s.triggerR;
  }
}

bool padLogOn() {
  static const bool on = std::getenv("J5_PAD_LOG") != nullptr;
  return on;
}

}  // namespace

namespace detail {

Pulse& pulse() { return s_pulse; }

void startPulse(u16 partner, const char* what, const char* combo) {
  // Replaces a pulse that is still running. When called from within a poll, runPulse comes later
  // in that poll, so Start goes down at once.
  s_pulse = Pulse{0, true, partner};
  logf("input", "%s (the game's %s)", what, combo);
}

void initLastPads() {
  for (PADStatus& p : s_lastPads) {
    p = PADStatus{};
    // Makes a poll that finds the lock taken before the first read see empty ports, not connected
    // pads at rest.
    p.err = -1;
  }
}

void resetPollForTest() {
  s_vblank = 0;
  initLastPads();
  s_seen.clear();
  s_loggedPort1 = 0;
  s_port1PlayStation = false;
  s_startWas = false;
  s_lowerFrame = -1;
  s_physWas = 0;
  s_holdStart = false;
  s_lastPort = 0;
  std::fill(std::begin(s_heldFromMenu), std::end(s_heldFromMenu), false);
  s_pulse = Pulse{};
  s_phys = 0;
  s_physValid = false;
  s_kbmActive = false;
  s_kbmLower = false;
}

}  // namespace detail

// Each stage edits the local pads array, and only writeRecords at the end passes it to the game.
// The order decides which stage wins: layouts first, then pulses, touch and scripts.
void poll() {
  if (!s_ready) return;
  ++s_vblank;
  PADStatus pads[4]{};
  const bool invert = settings::get().invert_y && firstPersonAim();

  if (!s_pads) {
    for (PADStatus& p : pads) p.err = -1;
  } else {
    std::unique_lock<std::mutex> lock(detail::joyMutex(), std::try_to_lock);
    if (!lock.owns_lock()) {
      // The joystick thread is busy: the game runs on the last reads.
      std::memcpy(pads, s_lastPads, sizeof pads);
      // The saved reads are unmapped, so the mapping is done again here with the current invert
      // setting.
      detail::mapPortsToGame(pads, invert);
      gyro::apply(pads[0], false);
    } else {
      const u64 port1 = port_controller(0);
      // If the port is set to a certain controller but none is there, it goes back to automatic
      // choice.
      if (port1 == 0 && port_preference(0).state == PortPreference::Controller) set_port_auto(0);
      takeOverScan(port1);
      logPort1();
      detail::setUpControllers();
      PADRead(pads);
      readPhysical();
      // The trigger curve is applied to a copy for the test only; pads keeps the raw trigger until
      // mapPortsToGame.
      PADStatus curved = pads[0];
      if (detail::curveTriggers(0) && curved.err == 0 && !(curved.button & PAD_TRIGGER_R))
        curved.triggerR = triggerCurve(curved.triggerR);
      detail::triggerTest(curved);
      // Must come before mapPortsToGame, or a later poll on the saved reads would map them twice.
      std::memcpy(s_lastPads, pads, sizeof pads);
      // Sends the commands that rumble could only note down because the lock was taken.
      detail::applyRumble();
      detail::mapPortsToGame(pads, invert);
      detail::stickTest(pads[0]);
      gyro::apply(pads[0], true);
    }
  }

  PADStatus& p1 = pads[0];
  // Taken before muting, so a button that is part of a hotkey still counts as use of the
  // controller.
  const bool active = controllerActivity(p1);
  const bool muted = hotkeys::muteGame();
  // Muting clears buttons and triggers but not the sticks. Pulses, touch and scripted presses are
  // added later and still get through.
  if (muted)
    for (PADStatus& p : pads) p.button = 0, p.triggerL = 0, p.triggerR = 0;
  if (s_pads) {
    // Scripted input needs a connected port 1 to act on, even with no real controller.
    if (p1.err != 0 && s_physValid &&
        (detail::layoutTestConfigured() || detail::padScriptHasPresses()))
      p1 = PADStatus{};
    kvr2Layout(p1, muted);
    detail::kbmApply(p1, active, muted);
    lowerWeapon(p1, muted);
  }
  runPulse(p1);
  detail::layoutTestLog(p1);
  touchApply(pads);
  detail::scriptedPresses(p1, invert);
  if (s_holdStart) {
    if (p1.err != 0) {
      // Turns an empty port into a connected one, so that the held Start reaches the game.
      p1 = PADStatus{};
      p1.button = PAD_BUTTON_START;
    } else {
      p1.button |= PAD_BUTTON_START;
    }
  }

  const int n = std::min(std::max(settings::get().controller_port, 1), 4);
  const int gamePort = n - 1;
  if (gamePort != s_lastPort) {
    logf("input", "the controller is on port %d for the game%s", n, gamePort == 0 ? "" : " (port 1 empty)");
    // Sets the wanted commands to zero, so a motor running for the old port is stopped at the next
    // applyRumble.
    detail::clearRumbleWanted();
    s_lastPort = gamePort;
  }
  if (gamePort != 0) {
    // With the setting at 3, port 1's state moves to pads[2], replacing what was read there, and
    // port 1 becomes empty. It comes last because the stages above work on pads[0].
    pads[gamePort] = pads[0];
    pads[0] = PADStatus{};
    pads[0].err = -1;
  }

  if (padLogOn() && s_vblank % 30 == 0)
    for (u32 i = 0; i < 2; ++i)
      logf("pad", "port %d: err %d buttons %04X stick %d,%d c %d,%d triggers %u,%u controller %llu", i, pads[i].err,
           pads[i].button, pads[i].stickX, pads[i].stickY, pads[i].substickX, pads[i].substickY, pads[i].triggerL,
           pads[i].triggerR, static_cast<unsigned long long>(s_pads ? port_controller(i) : 0));

  writeRecords(pads, gamePort);
}

void tallcomPress() {
  // Ignored while a pulse runs, since startPulse would cut that one short.
  if (s_pulse.counter >= 0) return;
  detail::startPulse(PAD_BUTTON_A, "View: tallcom", "Start + A");
}

void pausePress() {
  if (s_pulse.counter >= 0) return;
  detail::startPulse(PAD_BUTTON_B, "pause", "Start + B");
}

void holdStartForGame(bool hold) { s_holdStart = hold; }
bool port1PlayStation() { return s_port1PlayStation; }
// SDL numbers its PS3, PS4 and PS5 gamepad types 4, 5 and 6.
bool isPlayStation(int type) { return type == 4 || type == 5 || type == 6; }
bool kvr2LayoutInUse() { return s_physValid && settings::get().button_layout == 0; }

}  // namespace rt::input
