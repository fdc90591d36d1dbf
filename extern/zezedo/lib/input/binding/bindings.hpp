#pragma once
// Named logical controls and what drives them: the process-wide control
// registry and the binding records shared by the whole input stack (ports,
// profiles, input.json, the program's defaults). Main thread only, but for
// the registry's lazy creation.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zezedo/lib/input/binding.hpp"

namespace zezedo::input {
struct InputEvent;
}

namespace zezedo::binding {

enum class ControlKind : uint32_t { Digital = 0, Analog = 1 };

struct ControlDescriptor {
  std::string name;  // unique in the registry
  ControlKind kind = ControlKind::Digital;
  std::string group;  // may be empty
};

// Ids count from 1 in registration order; 0 is no control. Controls are
// never removed, and a descriptor pointer stays valid for the process.
uint64_t register_control(const ControlDescriptor& descriptor);  // 0: empty name or another kind
uint64_t find_control(std::string_view name);
const ControlDescriptor* describe_control(uint64_t id);
uint64_t control_generation();  // the number of registered controls

struct HeldInput {
  PhysicalInput input;
  float threshold = 0.5f;
  bool operator==(const HeldInput&) const = default;
};

struct Binding {
  PhysicalInput input;
  uint64_t control = 0;         // 0: unbound, contributes nothing
  std::vector<HeldInput> held;  // all must reach their thresholds
  float deadZone = 0;           // magnitudes up to and including it count as 0
  float scale = 1;              // analog controls only
  float threshold = 0.5f;       // where a digital control counts as pressed
  bool operator==(const Binding&) const = default;
};

// Shared as a pointer to a constant set and never changed after that.
struct BindingSet {
  std::vector<Binding> bindings;
  bool references(uint64_t source) const;
};
using SharedBindingSet = std::shared_ptr<const BindingSet>;

// A physical input without its source or axis direction.
struct Address {
  enum Kind : uint32_t { None = 0, Key = 1, MouseButton = 2, GamepadButton = 3, GamepadAxis = 4 };
  uint32_t kind = None;
  uint32_t code = 0;
  bool operator==(const Address&) const = default;

  static Address of(const PhysicalInput& input);
  static Address of(const input::InputEvent& event);
};

struct ControlChange {
  enum class Reason : uint32_t { Input = 0, Cancelled = 1 };
  uint64_t control = 0;
  float previous = 0;
  float value = 0;
  Reason reason = Reason::Input;
  bool operator==(const ControlChange&) const = default;
};
using ControlChanges = std::vector<ControlChange>;

bool any_cancelled(const ControlChanges& changes);

}  // namespace zezedo::binding
