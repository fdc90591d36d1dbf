/*
 * Turns input events and values set by producers into control values, and reports each change. An
 * event first updates the stored state of its source, then the contribution of each binding that
 * uses the input, and then the affected controls are summed up again and compared with their last
 * value. Producers feed the same last step, so a control can be driven by bindings and producers
 * at once. Contributions are matched to bindings by index, so the two must be replaced together.
 */
#include "zezedo/lib/input/binding/state.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "zezedo/lib/input/router.hpp"
#include "zezedo/lib/input/source_state.hpp"

namespace zezedo::binding {

using input::InputEvent;
using input::InputSource;
using input::SourceState;

namespace {

using Reason = ControlChange::Reason;

// An address of kind None matches every input of the source. Removal, cancellation and
// BindingSet::references rely on this to reach all bindings of a source.
bool uses_input(const PhysicalInput& input, uint64_t source, const Address& address) {
  return input.source == source && (address.kind == Address::None || address == Address::of(input));
}

// The binding's own input or one of its held inputs is this one.
bool uses(const Binding& b, uint64_t source, const Address& address) {
  if (uses_input(b.input, source, address)) return true;
  for (const HeldInput& h : b.held)
    if (uses_input(h.input, source, address)) return true;
  return false;
}

// An unregistered control counts as not digital, so it takes the analog path.
bool is_digital(uint64_t control) {
  const ControlDescriptor* d = describe_control(control);
  return d && d->kind == ControlKind::Digital;
}

float clamp_unit(float v) { return std::clamp(v, -1.0f, 1.0f); }

}  // namespace

bool any_cancelled(const ControlChanges& changes) {
  return std::any_of(changes.begin(), changes.end(),
                     [](const ControlChange& c) { return c.reason == Reason::Cancelled; });
}

bool BindingSet::references(uint64_t source) const {
  for (const Binding& b : bindings)
    if (uses(b, source, Address{})) return true;
  return false;
}

Address Address::of(const PhysicalInput& input) {
  struct Visit {
    Address operator()(const PhysicalInput::Key& k) const { return {Key, k.scancode}; }
    Address operator()(const PhysicalInput::MouseButton& m) const { return {MouseButton, m.button}; }
    Address operator()(const PhysicalInput::GamepadButton& b) const { return {GamepadButton, b.button}; }
    Address operator()(const PhysicalInput::GamepadAxis& a) const { return {GamepadAxis, a.axis}; }
  };
  return std::visit(Visit{}, input.data);
}

// Gives None for events that name no single input. A mouse event has an address only when a
// numbered button goes down or up, so moves do not reach the bindings.
Address Address::of(const InputEvent& event) {
  if (const auto* k = std::get_if<InputEvent::KeyChanged>(&event.data)) return {Key, k->scancode};
  if (const auto* b = std::get_if<InputEvent::ButtonChanged>(&event.data)) return {GamepadButton, b->button};
  if (const auto* a = std::get_if<InputEvent::AxisChanged>(&event.data)) return {GamepadAxis, a->axis};
  if (const auto* p = std::get_if<InputEvent::PointerChanged>(&event.data)) {
    const bool press = p->phase == input::PointerPhase::Down || p->phase == input::PointerPhase::Up;
    if (event.source.kind == InputSource::Kind::Mouse && p->button != 0 && press) return {MouseButton, p->button};
  }
  return {};
}

// contributions holds exactly count() entries in the order of the bindings. values is what was
// last reported for each control, and a missing entry means 0, so refresh can find changes by
// comparing with it.
struct State::Impl {
  SharedBindingSet bindings;
  std::unordered_map<uint64_t, SourceState> source_states;
  std::vector<float> contributions;                         // one per binding
  std::unordered_map<uint64_t, float> values;               // nonzero ones only
  std::map<uint64_t, std::map<uint64_t, float>> producers;  // nonzero values only
  uint64_t next_producer = 1;

  size_t count() const { return bindings ? bindings->bindings.size() : 0; }

  // Reads an input's present value, 0 for a source not heard from. A half axis gives a magnitude:
  // at -0.7, Negative reads 0.7, Positive reads 0 and Full keeps -0.7.
  float input_value(const PhysicalInput& in) const {
    auto it = source_states.find(in.source);
    if (it == source_states.end()) return 0;
    const SourceState& s = it->second;
    struct Visit {
      const SourceState& s;
      float operator()(const PhysicalInput::Key& k) const { return s.key(k.scancode) ? 1.0f : 0.0f; }
      float operator()(const PhysicalInput::MouseButton& m) const { return s.mouse_button(m.button) ? 1.0f : 0.0f; }
      float operator()(const PhysicalInput::GamepadButton& b) const { return s.button(b.button) ? 1.0f : 0.0f; }
      float operator()(const PhysicalInput::GamepadAxis& a) const {
        const float v = s.axis(a.axis);
        switch (a.direction) {
          case AxisDirection::Positive:
            return std::max(v, 0.0f);
          case AxisDirection::Negative:
            return v < 0 ? -v : 0.0f;
          default:
            return v;
        }
      }
    };
    return std::visit(Visit{s}, in.data);
  }

  // What one binding adds to its control at this moment. A held input below its threshold silences
  // the whole binding.
  float contribution(const Binding& b) const {
    if (b.control == 0) return 0;
    for (const HeldInput& h : b.held)
      if (input_value(h.input) < h.threshold) return 0;
    float v = input_value(b.input);
    // Written as a negated test so that a NaN also becomes 0. With a dead zone of 0.2, 0.2 gives 0
    // and 0.25 stays 0.25.
    if (!(std::fabs(v) > b.deadZone)) v = 0;  // the dead zone zeroes; it does not rescale
    // The test against 0 matters for a threshold of 0 or less, where an input at rest would
    // otherwise count as pressed.
    if (is_digital(b.control)) return v >= b.threshold && v != 0 ? 1.0f : 0.0f;
    return clamp_unit(v * b.scale);
  }

  // A digital control is on when any binding or producer drives it, producers from 0.5 up. An
  // analog one is the clamped sum: 0.8 and 0.6 give 1, while 0.8 and -0.8 cancel out to 0.
  float aggregate(uint64_t control) const {
    const std::vector<Binding>* list = bindings ? &bindings->bindings : nullptr;
    if (is_digital(control)) {
      for (size_t i = 0; i < count(); ++i)
        if ((*list)[i].control == control && contributions[i] != 0) return 1;
      for (const auto& [id, values] : producers) {
        auto it = values.find(control);
        if (it != values.end() && it->second >= 0.5f) return 1;
      }
      return 0;
    }
    float sum = 0;
    for (size_t i = 0; i < count(); ++i)
      if ((*list)[i].control == control) sum += contributions[i];
    for (const auto& [id, values] : producers) {
      auto it = values.find(control);
      if (it != values.end()) sum += it->second;
    }
    return clamp_unit(sum);
  }

  // Contributions and producers must be up to date before this runs. A control listed twice is
  // reported once, since the second pass finds the value already stored.
  void refresh(const std::vector<uint64_t>& controls, Reason reason, ControlChanges& out) {
    for (uint64_t control : controls) {
      auto it = values.find(control);
      const float previous = it == values.end() ? 0.0f : it->second;
      const float value = aggregate(control);
      if (previous == value) continue;
      // Erasing at zero keeps values to active controls, and cancel_all reports a change for each
      // entry it finds there.
      if (value == 0)
        values.erase(control);
      else
        values[control] = value;
      out.push_back({control, previous, value, reason});
    }
  }

  // Drops all source state, so a key still held down counts for nothing until a new event reports
  // it. Producers lose their values but keep their ids and can be set again.
  ControlChanges cancel_all() {
    source_states.clear();
    std::fill(contributions.begin(), contributions.end(), 0.0f);
    for (auto& [id, v] : producers) v.clear();
    ControlChanges out;
    for (const auto& [control, value] : values) out.push_back({control, value, 0, Reason::Cancelled});
    values.clear();
    return out;
  }

  ControlChanges clear_producer(uint64_t producer, bool remove) {
    auto it = producers.find(producer);
    if (it == producers.end()) return {};
    // The control list is copied first because the producer's map is emptied before refresh, which
    // must already see the values gone. A control that something else still drives keeps that
    // share.
    std::vector<uint64_t> controls;
    for (const auto& [control, value] : it->second) controls.push_back(control);
    if (remove)
      producers.erase(it);
    else
      it->second.clear();
    ControlChanges out;
    refresh(controls, remove ? Reason::Cancelled : Reason::Input, out);
    return out;
  }
};

State::State(SharedBindingSet bindings) : impl(std::make_unique<Impl>()) {
  impl->bindings = std::move(bindings);
  impl->contributions.assign(impl->count(), 0.0f);
}

State::~State() = default;
State::State(State&& other) noexcept = default;
State& State::operator=(State&& other) noexcept = default;

MappingResult State::process(const InputEvent& event) {
  Impl& s = *impl;
  const uint64_t source = event.source.id;
  const Address address = Address::of(event);
  const auto* changed = std::get_if<InputEvent::SourceChanged>(&event.data);
  const bool removal = changed && changed->change == InputEvent::SourceChanged::Change::Removed;
  const bool cancel = std::holds_alternative<InputEvent::Cancelled>(event.data);
  // Pointer moves and source changes other than a removal end here and leave the state untouched.
  if (!removal && !cancel && address.kind == Address::None) return {};

  MappingResult result;
  const std::vector<Binding> empty;
  const std::vector<Binding>& list = s.bindings ? s.bindings->bindings : empty;
  // Lists the controls bound to this input, each once, whether or not their values change. For a
  // removal or cancellation the list stays empty.
  if (address.kind != Address::None)
    for (const Binding& b : list)
      if (b.control != 0 && uses(b, source, address) &&
          std::find(result.controls.begin(), result.controls.end(), b.control) == result.controls.end())
        result.controls.push_back(b.control);

  // Source state changes before the contributions are worked out again, since they read it. A
  // removed source then reads as 0 everywhere.
  if (removal)
    s.source_states.erase(source);
  else
    s.source_states[source].apply(event);

  std::vector<uint64_t> dirty;
  for (size_t i = 0; i < list.size(); ++i) {
    // Held inputs count as use too, so letting go of a held key alone is enough to release the
    // control.
    if (!uses(list[i], source, address)) continue;
    const float c = s.contribution(list[i]);
    if (c == s.contributions[i]) continue;
    s.contributions[i] = c;
    dirty.push_back(list[i].control);
  }
  s.refresh(dirty, removal || cancel ? Reason::Cancelled : Reason::Input, result.changes);
  return result;
}

float State::value(uint64_t control) const {
  auto it = impl->values.find(control);
  return it == impl->values.end() ? 0.0f : it->second;
}

// The old controls are released first, while their values are still known, and the caller gets
// those releases. Contributions are then sized for the new set and start at 0.
ControlChanges State::set_bindings(SharedBindingSet bindings) {
  ControlChanges out = impl->cancel_all();
  impl->bindings = std::move(bindings);
  impl->contributions.assign(impl->count(), 0.0f);
  return out;
}

ControlChanges State::reset() { return impl->cancel_all(); }

const SharedBindingSet& State::bindings() const { return impl->bindings; }

uint64_t State::add_producer() {
  const uint64_t id = impl->next_producer++;
  // Creates the empty entry that set_value looks for; ids are never used again after removal.
  impl->producers[id];
  return id;
}

ControlChanges State::set_value(uint64_t producer, uint64_t control, float value) {
  auto it = impl->producers.find(producer);
  if (it == impl->producers.end() || control == 0) return {};
  // Zero is stored as absence, which has_active_producers depends on. Other values are kept as
  // given; clamping happens in the sum.
  if (value == 0)
    it->second.erase(control);
  else
    it->second[control] = value;
  ControlChanges out;
  impl->refresh({control}, Reason::Input, out);
  return out;
}

ControlChanges State::clear_producer(uint64_t producer) { return impl->clear_producer(producer, false); }

ControlChanges State::remove_producer(uint64_t producer) { return impl->clear_producer(producer, true); }

// Clears producers one by one in id order, so an analog control can appear more than once: with
// 0.5 from one and 0.3 from the next it goes 0.8 to 0.3, then 0.3 to 0. The changes carry the
// reason Input, and the producers stay registered.
ControlChanges State::cancel_producers() {
  ControlChanges out;
  std::vector<uint64_t> ids;
  for (const auto& [id, values] : impl->producers) ids.push_back(id);
  for (uint64_t id : ids) {
    ControlChanges c = impl->clear_producer(id, false);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

bool State::has_active_producers() const {
  for (const auto& [id, values] : impl->producers)
    if (!values.empty()) return true;
  return false;
}

}  // namespace zezedo::binding
