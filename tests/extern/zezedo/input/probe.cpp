/*
 * Drives the input router from tests and records what its layers receive. The free functions build
 * an event, stamp it with a source id and hand it to detail::dispatch, with no SDL event behind
 * it. A Probe registers itself as a layer, and its static callbacks get back to the object through
 * the user pointer. Each event it receives is kept in seen and, given a log, written there as text
 * from describe, so probes sharing one log show the order in which layers were reached.
 */
#include "probe.h"

#include <cstdio>

namespace inputtest {

using namespace zezedo::input;

// One second, in nanoseconds. Being static, it carries its value from test to test until something
// sets it.
uint64_t Clock::now = 1'000'000'000;

std::string describe(const InputEvent& e) {
  // Longer text is cut by snprintf at 95 characters, which matters for text and editing events.
  char text[96];
  if (const auto* k = std::get_if<InputEvent::KeyChanged>(&e.data)) {
    // Repeat is tested first, so a repeated key reads "repeat" although it is also down.
    std::snprintf(text, sizeof text, "key %u %s", k->scancode, k->repeat ? "repeat" : k->down ? "down" : "up");
  } else if (const auto* b = std::get_if<InputEvent::ButtonChanged>(&e.data)) {
    std::snprintf(text, sizeof text, "button %u %s", b->button, b->down ? "down" : "up");
  } else if (const auto* a = std::get_if<InputEvent::AxisChanged>(&e.data)) {
    std::snprintf(text, sizeof text, "axis %u %.2f", a->axis, double(a->value));
  } else if (const auto* p = std::get_if<InputEvent::PointerChanged>(&e.data)) {
    static const char* kPhase[] = {"moved", "down", "up", "cancelled"};
    std::snprintf(text, sizeof text, "pointer %llu %s %u", static_cast<unsigned long long>(p->pointer),
                  uint32_t(p->phase) < 4 ? kPhase[uint32_t(p->phase)] : "?", p->button);
  } else if (const auto* s = std::get_if<InputEvent::Scroll>(&e.data)) {
    std::snprintf(text, sizeof text, "scroll %.1f %.1f", double(s->dx), double(s->dy));
  } else if (const auto* t = std::get_if<InputEvent::TextInput>(&e.data)) {
    std::snprintf(text, sizeof text, "text %s", t->text.c_str());
  } else if (const auto* t = std::get_if<InputEvent::TextEditing>(&e.data)) {
    std::snprintf(text, sizeof text, "editing %s", t->text.c_str());
  } else if (std::holds_alternative<InputEvent::Cancelled>(e.data)) {
    std::snprintf(text, sizeof text, "cancelled");
  } else if (const auto* c = std::get_if<InputEvent::SourceChanged>(&e.data)) {
    static const char* kChange[] = {"added", "removed", "remapped"};
    std::snprintf(text, sizeof text, "%s", kChange[uint32_t(c->change) % 3]);
  } else if (const auto* s = std::get_if<InputEvent::SensorChanged>(&e.data)) {
    std::snprintf(text, sizeof text, "sensor %u %.1f %.1f %.1f", s->sensor, double(s->x), double(s->y), double(s->z));
  } else if (const auto* s = std::get_if<InputEvent::TextInputStateChanged>(&e.data)) {
    std::snprintf(text, sizeof text, "state %llu %u", static_cast<unsigned long long>(s->session), uint32_t(s->state));
  }
  return text;
}

Probe::Probe(std::string name, int32_t priority, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {
  LayerDescriptor d;
  // The descriptor points into this object, through name_ and through user below. A copy would
  // leave the router with the address of the first object, which is why Probe can't be copied.
  d.name = name_.c_str();
  d.priority = priority;
  d.on_event = on_event;
  d.captures = on_captures;
  d.pointer_mode = on_pointer_mode;
  d.user = this;
  id_ = register_layer(d);
}

Probe::~Probe() { unregister(); }

void Probe::unregister() {
  // Zeroing the id makes a second call harmless: a test may unregister early and the destructor
  // will do nothing more.
  if (id_) unregister_layer(id_);
  id_ = 0;
}

bool Probe::on_event(const InputEvent& event, void* user) {
  auto* p = static_cast<Probe*>(user);
  p->seen.push_back(event);
  if (p->log_) p->log_->push_back(p->name_ + ": " + describe(event));
  // Runs after the event is recorded, so whatever it dispatches appears later in the log than the
  // event that caused it. An empty consume answers false, and the event is not consumed.
  if (p->during) p->during(event);
  return p->consume && p->consume(event);
}

bool Probe::on_captures(const InputSource& source, void* user) {
  auto* p = static_cast<Probe*>(user);
  return p->captures && p->captures(source);
}

uint32_t Probe::on_pointer_mode(void* user) { return static_cast<Probe*>(user)->pointer_mode; }

namespace {
void send(uint64_t source, InputEvent::KeyChanged k) {
  InputEvent e;
  e.source.id = source;
  e.data = k;
  detail::dispatch(std::move(e), nullptr);
}
}  // namespace

void key(uint32_t scancode, bool down, bool repeat) {
  send(keyboard_source().id, InputEvent::KeyChanged{scancode, 0, 0, down, repeat});
}

void button(uint64_t source, uint32_t b, bool down) {
  InputEvent e;
  e.source.id = source;
  e.data = InputEvent::ButtonChanged{b, down};
  detail::dispatch(std::move(e), nullptr);
}

void axis(uint64_t source, uint32_t a, float value) {
  InputEvent e;
  e.source.id = source;
  e.data = InputEvent::AxisChanged{a, value};
  detail::dispatch(std::move(e), nullptr);
}

void pointer(uint64_t source, PointerPhase phase, uint8_t b, uint64_t finger) {
  InputEvent e;
  e.source.id = source;
  // Fields not set here keep their defaults.
  InputEvent::PointerChanged p;
  p.pointer = finger;
  p.phase = phase;
  p.button = b;
  e.data = p;
  detail::dispatch(std::move(e), nullptr);
}

// Returns the source id the router assigned, not the instance number; button and axis expect this
// id.
uint64_t gamepad(uint32_t instance, const SourceState& state) {
  return detail::add_gamepad(instance, "Pad " + std::to_string(instance), state).id;
}

}  // namespace inputtest
