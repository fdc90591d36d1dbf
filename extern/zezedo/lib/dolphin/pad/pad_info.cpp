// The controllers of ports and of the open-controller table, their names,
// LED colours, batteries, raw presses and sensors; button and axis names.
#include <algorithm>
#include <iterator>

#include "zezedo/lib/dolphin/pad/pad.hpp"
#include "zezedo/lib/dolphin/pad/pad_internal.hpp"
#include "zezedo/lib/input/pad/ports.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"
#include "zezedo/lib/input/router.hpp"

using zezedo::gamepad::g_GameControllers;
using zezedo::gamepad::GameController;
using zezedo::input::SensorKind;
using zezedo::pad::detail::gamepad_source;
using zezedo::pad::detail::port_gamepad;

namespace {

struct ButtonName {
  uint16_t bit;
  const char* name;
};
// Looked up by exact value, so a mask of several bits such as 0x0003 has no name.
constexpr ButtonName skButtonNames[] = {{0x0001, "Left"}, {0x0002, "Right"}, {0x0004, "Down"}, {0x0008, "Up"},
                                        {0x0010, "Z"},    {0x0020, "R"},     {0x0040, "L"},    {0x0100, "A"},
                                        {0x0200, "B"},    {0x0400, "X"},     {0x0800, "Y"},    {0x1000, "Start"}};
// Indexed by axis number, in the same order as skAxisDirLabels; an entry added to one table needs
// its partner in the other.
constexpr const char* skAxisNames[] = {"Left X+",  "Left X-",  "Left Y+",  "Left Y-",   "Right X+",
                                       "Right X-", "Right Y+", "Right Y-", "Trigger L", "Trigger R"};
constexpr const char* skAxisDirLabels[] = {"Right", "Left", "Up", "Down", "Right", "Left", "Up", "Down", "N/A", "N/A"};

constexpr uint32_t kSensorTypes = 6;  // SDL sensor types 1..6

// An index is a position in the table's iteration order, the same count that PADGetIndexForPort
// makes. It may mean another controller once one is added or removed, and so should not be kept.
GameController* nth(uint32_t index) {
  if (index >= g_GameControllers.size()) return nullptr;
  return &std::next(g_GameControllers.begin(), index)->second;
}

// The port's controller when it has the sensor, else the device's own
// sensors for port 0; 0 for none.
uint64_t sensor_source(uint32_t port, SensorKind kind) {
  const uint64_t controller = zezedo::pad::port_controller(port);
  if (controller && zezedo::input::has_sensor(controller, kind)) return controller;
  // The device is offered without asking whether it has this sensor; PADHasSensor asks that
  // itself.
  return port == 0 ? zezedo::input::device_source().id : 0;
}

}  // namespace

void PADGetVidPid(uint32_t port, uint32_t* vid, uint32_t* pid) {
  // Cleared first, so a port without a controller reports 0 for both. Either pointer may be null.
  if (vid) *vid = 0;
  if (pid) *pid = 0;
  const GameController* c = port_gamepad(port);
  if (!c) return;
  if (vid) *vid = c->vid;
  if (pid) *pid = c->pid;
}

const char* PADGetName(uint32_t port) {
  const GameController* c = port_gamepad(port);
  return c ? sdl3::GetGamepadName(c->gamepad) : nullptr;
}

sdl3::GamepadType PADGetControllerType(uint32_t port) {
  const GameController* c = port_gamepad(port);
  return c ? sdl3::GetGamepadType(c->gamepad) : sdl3::GAMEPAD_TYPE_UNKNOWN;
}

bool PADIsGCAdapter(uint32_t port) {
  const GameController* c = port_gamepad(port);
  return c && c->isGameCubeAdapter;
}

bool PADHasLED(uint32_t port) {
  const GameController* c = port_gamepad(port);
  return c && c->hasRgbLed;
}

// Only records the colour; PADRead sends it. A controller without an RGB LED also accepts and
// keeps it, so use PADHasLED to learn whether it will show.
bool PADSetColor(uint32_t port, uint8_t r, uint8_t g, uint8_t b) {
  GameController* c = port_gamepad(port);
  if (!c) return false;
  c->ledColor = {r, g, b};
  c->ledPending = true;
  return true;
}

// Reports the recorded colour, not the pad's: right after PADSetColor it is the new one, even if
// PADRead has not sent it yet.
bool PADGetColor(uint32_t port, uint8_t* r, uint8_t* g, uint8_t* b) {
  const GameController* c = port_gamepad(port);
  if (!c) return false;
  if (r) *r = c->ledColor.r;
  if (g) *g = c->ledColor.g;
  if (b) *b = c->ledColor.b;
  return true;
}

sdl3::PowerState PADGetBatteryState(uint32_t port, float* percent) {
  const GameController* c = port_gamepad(port);
  if (!c) return sdl3::POWERSTATE_ERROR;
  // SDL reports a percentage of 0 to 100, or -1 when it cannot tell. The caller gets a fraction,
  // so 75 becomes 0.75, and -1 is passed on as -1.0. Without a controller the early return leaves
  // percent untouched.
  int pct = -1;
  const sdl3::PowerState state = sdl3::GetGamepadPowerInfo(c->gamepad, &pct);
  if (percent) *percent = pct == -1 ? -1.0f : pct / 100.0f;
  return state;
}

// With several buttons held the lowest SDL button number wins; -1 means no controller or no press.
int32_t PADGetNativeButtonPressed(uint32_t port) {
  const GameController* c = port_gamepad(port);
  if (!c) return -1;
  const uint64_t source = gamepad_source(*c);
  for (int32_t b = 0; b < sdl3::GAMEPAD_BUTTON_COUNT; ++b)
    if (zezedo::input::raw_button_pressed(source, sdl3::GamepadButton(b))) return b;
  return -1;
}

// An axis counts as pulled from half its travel. Sticks are tested before triggers and the first
// match wins: left X at 0.2 and left Y at -0.7 give {1, -1}.
std::pair<int32_t, int32_t> PADGetNativeAxisPulled(uint32_t port) {
  const GameController* c = port_gamepad(port);
  if (!c) return {-1, 1};
  const uint64_t source = gamepad_source(*c);
  for (int32_t a = sdl3::GAMEPAD_AXIS_LEFTX; a <= sdl3::GAMEPAD_AXIS_RIGHTY; ++a) {
    const float v = zezedo::input::raw_axis(source, sdl3::GamepadAxis(a));
    if (v >= 0.5f) return {a, 1};
    if (v <= -0.5f) return {a, -1};
  }
  // Triggers are tested in the positive direction only, so their sign is always +1.
  for (int32_t a = sdl3::GAMEPAD_AXIS_LEFT_TRIGGER; a <= sdl3::GAMEPAD_AXIS_RIGHT_TRIGGER; ++a)
    if (zezedo::input::raw_axis(source, sdl3::GamepadAxis(a)) >= 0.5f) return {a, 1};
  return {-1, 1};
}

bool PADHasSensor(uint32_t port, uint32_t sensor) {
  if (port > 3 || sensor < 1 || sensor > kSensorTypes) return false;
  // Callers number sensors from 1 as SDL does, SensorKind from 0: sensor 2 is kind 1. The range
  // test above keeps 0 from wrapping around.
  const SensorKind kind = SensorKind(sensor - 1);
  const uint64_t source = sensor_source(port, kind);
  // The second test matters for the device, which sensor_source returns unchecked.
  return source && zezedo::input::has_sensor(source, kind);
}

bool PADSetSensorEnabled(uint32_t port, uint32_t sensor, bool on) {
  if (port > 3 || sensor < 1 || sensor > kSensorTypes) return false;
  const SensorKind kind = SensorKind(sensor - 1);
  const uint64_t source = sensor_source(port, kind);
  return source && zezedo::input::set_sensor_enabled(source, kind, on);
}

// Gives nothing while the port's input is captured. On every false return data is left as it was.
bool PADGetSensorData(uint32_t port, uint32_t sensor, float* data, int32_t count) {
  if (port > 3 || !data || count < 1 || zezedo::pad::detail::captured(port) || sensor < 1 || sensor > kSensorTypes)
    return false;
  const SensorKind kind = SensorKind(sensor - 1);
  const uint64_t source = sensor_source(port, kind);
  if (!source) return false;
  const zezedo::input::SourceState::Sensor s = zezedo::input::raw_sensor(source, kind);
  if (!s.valid) return false;
  const float xyz[3] = {s.x, s.y, s.z};
  // A count of 2 copies x and y; a count above 3 still copies three values and leaves the rest of
  // data alone.
  std::copy_n(xyz, std::min(count, 3), data);
  return true;
}

int32_t PADGetIndexForPort(uint32_t port) {
  const GameController* c = port_gamepad(port);
  if (!c) return -1;
  int32_t i = 0;
  for (const auto& [instance, entry] : g_GameControllers) {
    // port_gamepad returns a pointer to an entry of this table, so comparing addresses finds its
    // position.
    if (&entry == c) return i;
    ++i;
  }
  return -1;
}

const char* PADGetButtonName(uint16_t bit) {
  for (const ButtonName& b : skButtonNames)
    if (b.bit == bit) return b.name;
  return nullptr;
}

const char* PADGetAxisName(uint32_t axis) { return axis < std::size(skAxisNames) ? skAxisNames[axis] : nullptr; }

const char* PADGetAxisDirectionLabel(uint32_t axis) {
  return axis < std::size(skAxisDirLabels) ? skAxisDirLabels[axis] : nullptr;
}

const char* PADGetNativeButtonName(sdl3::GamepadButton button) { return sdl3::GetGamepadStringForButton(button); }

const char* PADGetNativeAxisName(sdl3::GamepadAxis axis) { return sdl3::GetGamepadStringForAxis(axis); }

uint32_t PADCount() { return uint32_t(g_GameControllers.size()); }

// The pointer refers to the table's own entry, or is null past the end; it must not outlive that
// entry.
GameController* __PADGetControllerForIndex(uint32_t index) { return nth(index); }

const char* PADGetNameForControllerIndex(uint32_t index) {
  const GameController* c = nth(index);
  return c ? sdl3::GetGamepadName(c->gamepad) : nullptr;
}

sdl3::Gamepad* PADGetSDLGamepadForIndex(uint32_t index) {
  const GameController* c = nth(index);
  return c ? c->gamepad : nullptr;
}

sdl3::GamepadType PADGetControllerTypeForIndex(uint32_t index) {
  const GameController* c = nth(index);
  return c ? sdl3::GetGamepadType(c->gamepad) : sdl3::GAMEPAD_TYPE_UNKNOWN;
}

// An index past the table neither assigns nor saves anything. A valid one is stored at once, so
// the assignment goes with the saved profiles.
void PADSetPortForIndex(uint32_t index, uint32_t port) {
  const GameController* c = nth(index);
  if (!c) return;
  zezedo::pad::set_port_controller(port, zezedo::input::source_for_gamepad(sdl3::GetGamepadID(c->gamepad)));
  zezedo::pad::save_profiles();
}

// Saved at once as well, even if the port had no assignment.
void PADClearPort(uint32_t port) {
  zezedo::pad::clear_port(port);
  zezedo::pad::save_profiles();
}
