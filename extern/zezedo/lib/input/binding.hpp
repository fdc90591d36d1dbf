#pragma once
// Physical inputs: a key, a mouse button, a gamepad button or a gamepad
// axis (with the half of it that counts) of one source. Shared by binding
// capture, labels and the bindings of controls.
#include <cstdint>
#include <variant>

namespace zezedo::binding {

enum class AxisDirection : uint32_t { Full = 0, Positive = 1, Negative = 2 };

// The alternatives, named PhysicalInput::Key and so on (declared outside it
// so that their member initialisers count when the variant is made).
namespace inputs {
struct Key {
  uint32_t scancode = 0;
  bool operator==(const Key&) const = default;
};
struct MouseButton {
  uint8_t button = 0;  // 1 = left
  bool operator==(const MouseButton&) const = default;
};
struct GamepadButton {
  uint32_t button = 0;
  bool operator==(const GamepadButton&) const = default;
};
struct GamepadAxis {
  uint32_t axis = 0;
  AxisDirection direction = AxisDirection::Full;
  bool operator==(const GamepadAxis&) const = default;
};
}  // namespace inputs

struct PhysicalInput {
  using Key = inputs::Key;
  using MouseButton = inputs::MouseButton;
  using GamepadButton = inputs::GamepadButton;
  using GamepadAxis = inputs::GamepadAxis;

  uint64_t source = 0;  // 0 in stored bindings: filled in per port
  // The order of the alternatives is part of the interface.
  std::variant<Key, MouseButton, GamepadButton, GamepadAxis> data;
  bool operator==(const PhysicalInput&) const = default;
};

}  // namespace zezedo::binding
