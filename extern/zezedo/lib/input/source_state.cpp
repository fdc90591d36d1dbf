/*
 * Tracks what an input source holds by folding events into bitsets, a button mask, axis values and
 * sensor samples. apply picks the setter from the event's data type, and events of other types
 * change nothing. The setters and getters share the same range checks, so codes from a device can
 * be passed in unchecked.
 */
#include "zezedo/lib/input/source_state.hpp"

#include "zezedo/lib/input/router.hpp"

namespace zezedo::input {

void SourceState::apply(const InputEvent& event) {
  if (const auto* k = std::get_if<InputEvent::KeyChanged>(&event.data)) {
    // Repeats are skipped: they report no change, and after a Cancelled one would mark the key as
    // held again.
    if (!k->repeat) set_key(k->scancode, k->down);
  } else if (const auto* b = std::get_if<InputEvent::ButtonChanged>(&event.data)) {
    set_button(b->button, b->down);
  } else if (const auto* a = std::get_if<InputEvent::AxisChanged>(&event.data)) {
    set_axis(a->axis, a->value);
  } else if (const auto* p = std::get_if<InputEvent::PointerChanged>(&event.data)) {
    // Touches hold no buttons.
    if (event.source.kind == InputSource::Kind::Mouse && p->phase == PointerPhase::Down)
      set_mouse_button(p->button, true);
    else if (event.source.kind == InputSource::Kind::Mouse && p->phase == PointerPhase::Up)
      set_mouse_button(p->button, false);
  } else if (std::holds_alternative<InputEvent::Cancelled>(event.data)) {
    *this = SourceState{};
  } else if (const auto* s = std::get_if<InputEvent::SensorChanged>(&event.data)) {
    if (s->sensor < kSensorKinds) sensors[s->sensor] = {s->x, s->y, s->z, s->sensor_timestamp, true};
  }
}

void SourceState::set_key(uint32_t scancode, bool down) {
  // Scancode 0 is SDL's unknown key, so it is never recorded.
  if (scancode >= 1 && scancode < kKeys) keys.set(scancode, down);
}

void SourceState::set_mouse_button(uint32_t button, bool down) {
  // The check also keeps the shift below valid: button 1 uses bit 0 and button 32 uses bit 31,
  // while 0 or 33 would shift out of range.
  if (button < 1 || button > kMouseButtons) return;
  const uint32_t bit = 1u << (button - 1);
  mouse_buttons = down ? mouse_buttons | bit : mouse_buttons & ~bit;
}

void SourceState::set_button(uint32_t button, bool down) {
  if (button < kButtons) buttons.set(button, down);
}

void SourceState::set_axis(uint32_t axis, float value) {
  if (axis < kAxes) axes[axis] = value;
}

bool SourceState::key(uint32_t scancode) const { return scancode >= 1 && scancode < kKeys && keys.test(scancode); }

// The range is tested first so that the shift is evaluated only for buttons 1 to 32.
bool SourceState::mouse_button(uint32_t button) const {
  return button >= 1 && button <= kMouseButtons && (mouse_buttons & (1u << (button - 1)));
}

bool SourceState::button(uint32_t button) const { return button < kButtons && buttons.test(button); }

float SourceState::axis(uint32_t axis) const { return axis < kAxes ? axes[axis] : 0.0f; }

SourceState::Sensor SourceState::sensor(uint32_t kind) const { return kind < kSensorKinds ? sensors[kind] : Sensor{}; }

}  // namespace zezedo::input
