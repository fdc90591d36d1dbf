/*
 * Reads the device's own motion sensors through SDL and answers sensor questions for any input
 * source. A reading opens its sensor on first use, keeps the handle in a global slot, asks SDL for
 * an update and turns the sample to the screen. The input functions at the end choose between
 * these device sensors and those of a gamepad by comparing the source with the device's own.
 * Switching a device sensor off changes only a routing flag; the sensor stays open and can still
 * be read directly.
 */
#include "zezedo/lib/input/device.hpp"

#include <mutex>

#include "platform/sdl/input/gamepad.h"
#include "platform/sdl/stdinc.h"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/input/router.hpp"

namespace zezedo::device {
namespace {

constexpr Module Log{"zezedo::device"};

sdl3::Sensor* g_gyro = nullptr;
sdl3::Sensor* g_accel = nullptr;
// Indexed by the value of SensorKind.
bool deviceSensorsEnabled[2] = {true, true};  // accelerometer, gyroscope

// Fills the slot on success only, so a sensor that was missing or failed to open is looked for
// again on the next call.
sdl3::Sensor* open_sensor(sdl3::SensorType type, sdl3::Sensor*& slot) {
  if (slot) return slot;
  int count = 0;
  sdl3::SensorID* ids = sdl3::GetSensors(&count);
  sdl3::SensorID found = 0;
  for (int i = 0; i < count && found == 0; ++i)
    if (sdl3::GetSensorTypeForID(ids[i]) == type) found = ids[i];
  // SDL hands the id list over to the caller, so it is freed on both paths, before the early
  // return.
  sdl3::free(ids);
  if (found == 0) return nullptr;
  slot = sdl3::OpenSensor(found);
  return slot;
}

bool read(sdl3::SensorType type, float* out, int count) {
  if (!out || count < 1) return false;
  sdl3::Sensor* s = sensor(type);
  if (!s) return false;
  sdl3::UpdateSensors();
  if (!sdl3::GetSensorData(s, out, count)) return false;
  rotate_sensor(out, count);
  return true;
}

// Minus the number of quarter turns that current_base gives for the same orientation, so equal
// orientations add up to 0. 99 marks an unknown one.
int natural_offset(sdl3::DisplayOrientation o) {
  switch (o) {
    case sdl3::ORIENTATION_LANDSCAPE: return -1;
    case sdl3::ORIENTATION_LANDSCAPE_FLIPPED: return -3;
    case sdl3::ORIENTATION_PORTRAIT: return 0;
    case sdl3::ORIENTATION_PORTRAIT_FLIPPED: return -2;
    default: return 99;
  }
}

int current_base(sdl3::DisplayOrientation o) {
  switch (o) {
    case sdl3::ORIENTATION_LANDSCAPE: return 1;
    case sdl3::ORIENTATION_LANDSCAPE_FLIPPED: return 3;
    case sdl3::ORIENTATION_PORTRAIT: return 0;
    case sdl3::ORIENTATION_PORTRAIT_FLIPPED: return 2;
    default: return 99;
  }
}

}  // namespace

sdl3::Sensor* sensor(sdl3::SensorType type) {
  if (type == sdl3::SENSOR_GYRO) return open_sensor(type, g_gyro);
  if (type == sdl3::SENSOR_ACCEL) return open_sensor(type, g_accel);
  return nullptr;
}

bool gyro_available() { return sensor(sdl3::SENSOR_GYRO) != nullptr; }
bool accel_available() { return sensor(sdl3::SENSOR_ACCEL) != nullptr; }
bool gyro(float* out, int count) { return read(sdl3::SENSOR_GYRO, out, count); }
bool accel(float* out, int count) { return read(sdl3::SENSOR_ACCEL, out, count); }

// Only the first two values change; a third, the axis through the screen, is the same in every
// orientation. With one quarter turn (3, 5) becomes (-5, 3). Both values are copied first because
// each result needs the other's old value.
void rotate_sensor(float* v, int count) {
  if (!v || count < 2) return;
  const sdl3::DisplayID display = sdl3::GetPrimaryDisplay();
  if (display == 0) return;
  const int q =
      detail::quarter_turns(sdl3::GetNaturalDisplayOrientation(display), sdl3::GetCurrentDisplayOrientation(display));
  const float x = v[0], y = v[1];
  switch (q) {
    case 1: v[0] = -y, v[1] = x; break;
    case 2: v[0] = -x, v[1] = -y; break;
    case 3: v[0] = y, v[1] = -x; break;
    default: break;  // 0, or unknown
  }
}

void shutdown() {
  for (sdl3::Sensor** slot : {&g_gyro, &g_accel}) {
    sdl3::CloseSensor(*slot);
    *slot = nullptr;
  }
}

bool rumble_available() { return false; }

void rumble(uint16_t low, uint16_t high, uint16_t) {
  if (low == 0 && high == 0) return;
  static std::once_flag once;
  std::call_once(once, [] { Log.info("This device has no rumble motor: device rumble does nothing"); });
}

namespace detail {

void shutdown_rumble() {}

int quarter_turns(sdl3::DisplayOrientation natural, sdl3::DisplayOrientation current) {
  const int offset = natural_offset(natural), base = current_base(current);
  if (offset == 99 || base == 99) return -1;
  // The mask brings negative sums back into 0..3: natural landscape (-1) and current portrait (0)
  // give -1 & 3 = 3, while natural portrait and current landscape give 0 + 1 = 1.
  return (base + offset) & 3;
}

bool routing_enabled(input::SensorKind kind) {
  const uint32_t k = uint32_t(kind);
  return k < 2 && deviceSensorsEnabled[k];
}

}  // namespace detail

namespace {
// Has no range check of its own. set_sensor_enabled calls it only after has_sensor found a device
// sensor, and sensor() knows just the accelerometer and gyroscope, so the index is 0 or 1.
void set_routing(input::SensorKind kind, bool on) { deviceSensorsEnabled[uint32_t(kind)] = on; }
}  // namespace

}  // namespace zezedo::device

namespace zezedo::input {

namespace {
sdl3::Gamepad* gamepad_of(uint64_t source) {
  const uint32_t instance = gamepad_for_source(source);
  return instance ? sdl3::GetGamepadFromID(instance) : nullptr;
}
}  // namespace

bool has_sensor(uint64_t source, SensorKind kind) {
  const uint32_t k = uint32_t(kind);
  if (k >= kSensorKinds || !find_source(source)) return false;
  // SensorKind counts from 0 and SDL's sensor types from 1, so accelerometer 0 becomes 1 and
  // gyroscope 1 becomes 2.
  const auto type = sdl3::SensorType(k + 1);
  // Asking about the device opens its sensor as a side effect.
  if (source == device_source().id) return device::sensor(type) != nullptr;
  sdl3::Gamepad* pad = gamepad_of(source);
  return pad && sdl3::GamepadHasSensor(pad, type);
}

bool set_sensor_enabled(uint64_t source, SensorKind kind, bool on) {
  if (!has_sensor(source, kind)) return false;
  if (source == device_source().id) {
    device::set_routing(kind, on);
    return true;
  }
  return sdl3::SetGamepadSensorEnabled(gamepad_of(source), sdl3::SensorType(uint32_t(kind) + 1), on);
}

}  // namespace zezedo::input
