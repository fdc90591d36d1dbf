// Start-up, reading, virtual status, blocking and rumble.
#include "zezedo/lib/dolphin/pad/pad.hpp"

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/dolphin/pad/pad_internal.hpp"
#include "zezedo/lib/input/device.hpp"
#include "zezedo/lib/input/pad/ports.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"
#include "zezedo/lib/input/router.hpp"

using zezedo::gamepad::GameController;
namespace pad = zezedo::pad;

namespace {

constexpr zezedo::Module Log{"zezedo::pad"};
// PADInit sets this and reset_pad_calls clears it; while it is false PADRead ends in a fatal log.
bool g_initialized = false;

// Low and high motor, on or off: SDL turns the adapter's motors on for a
// nonzero low intensity, stops them for (0, nonzero) and brakes for (0, 0).
struct MotorCall {
  uint16_t low, high;
  uint32_t duration;
};

}  // namespace

namespace zezedo::pad::detail {

GameController* port_gamepad(uint32_t port) { return port <= 3 ? gamepad::get_controller_for_player(port) : nullptr; }

uint64_t gamepad_source(const GameController& c) { return input::source_for_gamepad(c.index); }

// May be null, so callers test the result and otherwise keep to the values in the controller's
// record.
Profile* controller_profile(const GameController& c) { return profile({ProfileTarget::Controller, gamepad_source(c)}); }

void refresh_cache(GameController& c) {
  const Profile* p = controller_profile(c);
  if (!p) return;
  c.rumbleIntensityLow = uint16_t(p->settings.rumbleIntensityLow * 65535.0f);
  c.rumbleIntensityHigh = uint16_t(p->settings.rumbleIntensityHigh * 65535.0f);
  c.forceDeviceRumble = p->settings.forceDeviceRumble;
}

void reset_pad_calls() {
  g_initialized = false;
  reset_ports();
  reset_profiles();
}

}  // namespace zezedo::pad::detail

using pad::detail::port_gamepad;
using pad::detail::refresh_cache;

// Repeated calls return at once; after reset_pad_calls the next one runs the whole set-up again.
bool PADInit() {
  if (g_initialized) return true;
  pad::detail::initialize_profiles();
  pad::detail::initialize();
  g_initialized = true;
  return true;
}

bool PADRecalibrate(uint32_t) { return true; }
bool PADReset(uint32_t) { return true; }
void PADSetSpec(uint32_t) {}
void PADSetAnalogMode(uint32_t) {}

uint32_t PADRead(PADStatus status[4]) {
  if (!g_initialized) Log.fatal("PADRead called before PADInit()!");
  zezedo::input::reconcile();
  // The device's own rumble counts for port 0, so its bit is set before any controller is looked
  // at. Port 2's bit, for example, is 0x80000000 >> 2 = 0x20000000.
  uint32_t mask = zezedo::device::rumble_available() ? 0x80000000u : 0;
  for (uint32_t p = 0; p < 4; ++p) {
    status[p] = PADStatus{};
    if (!pad::detail::read(p, status[p])) {
      // Skipping the rest of the loop leaves ledPending set, so a waiting colour is sent by a
      // later read that succeeds.
      status[p].err = PAD_ERR_NO_CONTROLLER;
      continue;
    }
    GameController* c = port_gamepad(p);
    // A port can be read without having a controller; its record stands, and there is no rumble or
    // LED to look after.
    if (!c) continue;
    if (c->hasRumble) mask |= 0x80000000u >> p;
    if (c->hasRgbLed && c->ledPending) {
      sdl3::SetGamepadLED(c->gamepad, c->ledColor.r, c->ledColor.g, c->ledColor.b);
      // Clearing the flag makes each PADSetColor cost one LED call instead of one per read.
      c->ledPending = false;
    }
  }
  return mask;
}

void PADSetVirtualStatus(uint32_t port, const PADStatus* status) {
  // A null status is dropped here because set_virtual_status takes null as the request to clear.
  if (port <= 3 && status) pad::detail::set_virtual_status(port, status);
}

void PADClearVirtualStatus(uint32_t port) {
  if (port <= 3) pad::detail::set_virtual_status(port, nullptr);
}

void PADClearAllVirtualStatus() {
  for (uint32_t p = 0; p < 4; ++p) pad::detail::set_virtual_status(p, nullptr);
}

bool PADConsumeCancellation(uint32_t port) { return port <= 3 && pad::detail::consume_cancellation(port); }

bool PADIsInputCaptured(uint32_t port) { return port <= 3 && pad::detail::captured(port); }

void PADBlockInput(bool block) { pad::detail::set_blocked(block); }

// Sends the command either to the device's motor or to the port's controller, never to both. The
// device is considered for port 0 alone; an unknown command changes nothing on either path.
void PADControlMotor(uint32_t port, uint32_t command) {
  GameController* c = port_gamepad(port);
  // Settings are fetched on every command, so a changed profile takes effect without any notice to
  // this code.
  if (c) refresh_cache(*c);
  if (port == 0 && zezedo::device::rumble_available()) {
    uint16_t low = 0, high = 0;
    bool toDevice = false;
    if (!c) {
      zezedo::gamepad::get_device_rumble_intensity(&low, &high);
      toDevice = true;
    } else if (!c->isGameCubeAdapter && (!c->hasRumble || c->forceDeviceRumble)) {
      // The device stands in for a controller that cannot rumble, or for one whose profile forces
      // it. A GameCube adapter keeps its own motors in both cases.
      low = c->rumbleIntensityLow;
      high = c->rumbleIntensityHigh;
      toDevice = true;
    }
    if (toDevice) {
      // Both kinds of stop are the same for the device: zero strength.
      if (command == PAD_MOTOR_STOP || command == PAD_MOTOR_STOP_HARD) zezedo::device::rumble(0, 0, 0);
      if (command == PAD_MOTOR_RUMBLE) zezedo::device::rumble(low, high, 0);
      return;
    }
  }
  if (!c) return;
  // Left unset on purpose of the switch below: each case that reaches the final call assigns it,
  // and the default returns first.
  MotorCall call;
  switch (command) {
    case PAD_MOTOR_STOP:
      call = c->isGameCubeAdapter ? MotorCall{0, 1, 0} : MotorCall{0, 0, 1};
      break;
    case PAD_MOTOR_RUMBLE:
      call = c->isGameCubeAdapter ? MotorCall{1, 1, 0} : MotorCall{c->rumbleIntensityLow, c->rumbleIntensityHigh, 0};
      break;
    case PAD_MOTOR_STOP_HARD:
      call = {0, 0, 0};
      break;
    default:
      return;
  }
  zezedo::gamepad::controller_rumble(zezedo::gamepad::get_instance_for_player(port), call.low, call.high,
                                     call.duration);
}

void PADControlAllMotors(const uint32_t commands[4]) {
  for (uint32_t p = 0; p < 4; ++p) PADControlMotor(p, commands[p]);
}

// Follows the routing in PADControlMotor: an adapter's motors have no strength and the device
// never replaces them, so an adapter gives false even on port 0.
bool PADSupportsRumbleIntensity(uint32_t port) {
  const bool device = zezedo::device::rumble_available();
  const GameController* c = port_gamepad(port);
  if (!c) return port == 0 && device;
  if (c->isGameCubeAdapter) return false;
  return c->hasRumble || (port == 0 && device);
}

// Both outputs are written whatever the result, with 0 when strength is not supported, and either
// pointer may be null.
bool PADGetRumbleIntensity(uint32_t port, uint16_t* low, uint16_t* high) {
  uint16_t l = 0, h = 0;
  const bool supported = PADSupportsRumbleIntensity(port);
  if (supported) {
    if (GameController* c = port_gamepad(port)) {
      refresh_cache(*c);
      l = c->rumbleIntensityLow;
      h = c->rumbleIntensityHigh;
    } else {
      // Support without a controller is possible only on port 0, so this is the device's own
      // strength.
      zezedo::gamepad::get_device_rumble_intensity(&l, &h);
    }
  }
  if (low) *low = l;
  if (high) *high = h;
  return supported;
}

// Changes the profile, not the controller's record. The record catches up at the next
// refresh_cache, which PADControlMotor and the getters run before they use it.
bool PADSetRumbleIntensity(uint32_t port, uint16_t low, uint16_t high) {
  if (!PADSupportsRumbleIntensity(port)) return false;
  if (GameController* c = port_gamepad(port)) {
    refresh_cache(*c);
    const uint64_t source = pad::detail::gamepad_source(*c);
    if (const pad::Profile* p = pad::profile({pad::ProfileTarget::Controller, source})) {
      // The stored profile is read-only here, so a copy is edited and handed back; that keeps its
      // other settings as they were.
      pad::ProfileSettings s = p->settings;
      s.rumbleIntensityLow = low / 65535.0f;
      s.rumbleIntensityHigh = high / 65535.0f;
      pad::set_settings({pad::ProfileTarget::Controller, source}, s);
    }
  } else {
    zezedo::gamepad::set_device_rumble_intensity(low, high);
  }
  pad::save_profiles();
  return true;
}

// There is a choice to make only where both motors exist: port 0, a rumbling controller that is no
// adapter, and a device that can rumble.
bool PADCanForceDeviceRumble(uint32_t port) {
  if (port != 0) return false;
  const GameController* c = port_gamepad(port);
  return c && !c->isGameCubeAdapter && c->hasRumble && zezedo::device::rumble_available();
}

bool PADGetForceDeviceRumble(uint32_t port) {
  if (!PADCanForceDeviceRumble(port)) return false;
  // Cannot be null here, as PADCanForceDeviceRumble has just found a controller on this port.
  GameController* c = port_gamepad(port);
  refresh_cache(*c);
  const pad::Profile* p = pad::detail::controller_profile(*c);
  return p ? p->settings.forceDeviceRumble : c->forceDeviceRumble;
}

bool PADSetForceDeviceRumble(uint32_t port, bool force) {
  if (!PADCanForceDeviceRumble(port)) return false;
  GameController* c = port_gamepad(port);
  refresh_cache(*c);
  const uint64_t source = pad::detail::gamepad_source(*c);
  // Same copy, edit and store as in PADSetRumbleIntensity; the cached flag follows at the next
  // refresh.
  if (const pad::Profile* p = pad::profile({pad::ProfileTarget::Controller, source})) {
    pad::ProfileSettings s = p->settings;
    s.forceDeviceRumble = force;
    pad::set_settings({pad::ProfileTarget::Controller, source}, s);
  }
  pad::save_profiles();
  return true;
}
