#pragma once
// The binding evaluator: follows the input events of the sources a binding
// set names, keeps the value of every bound control, takes values from
// producers (program-made inputs) and reports every change of a control's
// value. Digital controls are 0 or 1, analog ones -1..1. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "zezedo/lib/input/binding/bindings.hpp"

namespace zezedo::input {
struct InputEvent;
}

namespace zezedo::binding {

struct MappingResult {
  std::vector<uint64_t> controls;  // controls whose bindings name the event's input
  ControlChanges changes;
};

class State {
 public:
  explicit State(SharedBindingSet bindings = nullptr);
  ~State();
  State(State&& other) noexcept;
  State& operator=(State&& other) noexcept;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  MappingResult process(const input::InputEvent& event);
  float value(uint64_t control) const;
  // Both let go of everything held (reason Cancelled); producers stay.
  ControlChanges set_bindings(SharedBindingSet bindings);
  ControlChanges reset();
  const SharedBindingSet& bindings() const;

  uint64_t add_producer();
  ControlChanges set_value(uint64_t producer, uint64_t control, float value);
  ControlChanges clear_producer(uint64_t producer);   // reason Input
  ControlChanges remove_producer(uint64_t producer);  // reason Cancelled
  ControlChanges cancel_producers();                  // every producer, ascending; reason Input
  bool has_active_producers() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl;
};

}  // namespace zezedo::binding
