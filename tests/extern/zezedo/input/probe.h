#pragma once
// Layers that write down what reaches them, events built as the SDL
// translation builds them, and a clock the test moves by hand.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zezedo/lib/input/router.hpp"

namespace inputtest {

using zezedo::input::InputEvent;
using zezedo::input::InputSource;
using Log = std::vector<std::string>;

// "key 4 down", "button 0 up", "axis 0 0.30", "pointer 0 down 1",
// "cancelled", "added", "text hi", "state 7 3", ...
std::string describe(const InputEvent& event);

// A hand-moved clock for the router (ns).
struct Clock {
  static uint64_t now;
  static uint64_t read() { return now; }
};

class Probe {
 public:
  // Every line goes to the shared log as "name: event".
  Probe(std::string name, int32_t priority, std::vector<std::string>* log);
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  uint64_t id() const { return id_; }
  const std::string& name() const { return name_; }
  void unregister();

  // What the layer answers; all false and no opinion by default.
  std::function<bool(const InputEvent&)> consume;
  std::function<bool(const InputSource&)> captures;
  uint32_t pointer_mode = 0;
  // Runs inside the layer's callback, before it answers.
  std::function<void(const InputEvent&)> during;
  std::vector<InputEvent> seen;

 private:
  static bool on_event(const InputEvent& event, void* user);
  static bool on_captures(const InputSource& source, void* user);
  static uint32_t on_pointer_mode(void* user);
  std::string name_;
  std::vector<std::string>* log_;
  uint64_t id_ = 0;
};

// Events of the built-in sources and of gamepads, dispatched with no SDL event.
void key(uint32_t scancode, bool down, bool repeat = false);
void button(uint64_t source, uint32_t button, bool down);
void axis(uint64_t source, uint32_t axis, float value);
void pointer(uint64_t source, zezedo::input::PointerPhase phase, uint8_t button = 0, uint64_t finger = 0);
uint64_t gamepad(uint32_t instance, const zezedo::input::SourceState& state = {});

}  // namespace inputtest
