#pragma once
// What one input source holds down right now: keys, mouse buttons, gamepad
// buttons, axes and the last sample of each sensor. The router keeps one per
// source; binding evaluators keep their own.
#include <array>
#include <bitset>
#include <cstdint>

namespace zezedo::input {

struct InputEvent;

// Always the SDL sensor type minus one; 6 and above are invalid.
enum class SensorKind : uint32_t {
  Accelerometer = 0,
  Gyroscope = 1,
  AccelerometerLeft = 2,
  GyroscopeLeft = 3,
  AccelerometerRight = 4,
  GyroscopeRight = 5,
};
constexpr uint32_t kSensorKinds = 6;

struct SourceState {
  struct Sensor {
    float x = 0, y = 0, z = 0;
    uint64_t timestamp = 0;  // ns
    bool valid = false;
  };
  static constexpr uint32_t kKeys = 512;     // scancodes 1..511 are tracked
  static constexpr uint32_t kButtons = 26;   // SDL gamepad buttons
  static constexpr uint32_t kAxes = 6;       // SDL gamepad axes
  static constexpr uint32_t kMouseButtons = 32;

  std::array<Sensor, kSensorKinds> sensors{};
  std::bitset<kKeys> keys;
  uint32_t mouse_buttons = 0;  // bit b-1 for SDL mouse button b
  std::bitset<kButtons> buttons;
  std::array<float, kAxes> axes{};

  // Follows one event: keys (not their repeats), buttons, axes, mouse
  // buttons of a mouse source, sensor samples; Cancelled lets go of all.
  void apply(const InputEvent& event);

  // Out-of-range codes are ignored.
  void set_key(uint32_t scancode, bool down);
  void set_mouse_button(uint32_t button, bool down);
  void set_button(uint32_t button, bool down);
  void set_axis(uint32_t axis, float value);

  // Out-of-range codes read as released, 0 and an invalid sample.
  bool key(uint32_t scancode) const;
  bool mouse_button(uint32_t button) const;
  bool button(uint32_t button) const;
  float axis(uint32_t axis) const;
  Sensor sensor(uint32_t kind) const;
};

}  // namespace zezedo::input
