/*
 * Turns the next deliberate press into a PhysicalInput by way of a temporary router layer.
 * capture_next stores the callback in the one global capture and registers the layer; on_event
 * filters what arrives, then removes the layer and calls the callback once. A layer id of 0 stands
 * for no registered layer.
 */
#include "zezedo/lib/input/capture.hpp"

#include <cmath>
#include <optional>

#include "zezedo/lib/input/router.hpp"

namespace zezedo::binding {
namespace {

using input::InputEvent;
using input::InputSource;

struct Capture {
  CaptureCallback callback;
  uint64_t layer = 0;

  static bool on_event(const InputEvent& event, void* user);
};
Capture g_capture;

std::optional<PhysicalInput> input_of(const InputEvent& event) {
  PhysicalInput in;
  in.source = event.source.id;
  if (const auto* k = std::get_if<InputEvent::KeyChanged>(&event.data)) {
    // Repeats are refused too, so a key already held when the capture starts is not taken; it has
    // to be pressed anew.
    if (!k->down || k->repeat) return std::nullopt;
    in.data = PhysicalInput::Key{k->scancode};
  } else if (const auto* b = std::get_if<InputEvent::ButtonChanged>(&event.data)) {
    if (!b->down) return std::nullopt;
    in.data = PhysicalInput::GamepadButton{b->button};
  } else if (const auto* a = std::get_if<InputEvent::AxisChanged>(&event.data)) {
    // Written as a negated >= so that a NaN value is refused as well. 0.5 passes, 0.49 does not,
    // and -0.7 gives the Negative direction.
    if (!(std::fabs(a->value) >= kCaptureThreshold)) return std::nullopt;
    in.data = PhysicalInput::GamepadAxis{a->axis, a->value > 0 ? AxisDirection::Positive : AxisDirection::Negative};
  } else if (const auto* p = std::get_if<InputEvent::PointerChanged>(&event.data)) {
    if (event.source.kind != InputSource::Kind::Mouse || p->phase != input::PointerPhase::Down || p->button == 0)
      return std::nullopt;
    in.data = PhysicalInput::MouseButton{p->button};
  } else {
    return std::nullopt;
  }
  return in;
}

void drop_layer(Capture& c) {
  input::unregister_layer(c.layer);
  c.layer = 0;
}

bool Capture::on_event(const InputEvent& event, void* user) {
  Capture& c = *static_cast<Capture*>(user);
  // Returning false leaves these events to the layers below, and the capture goes on waiting.
  if (event.source.origin == InputSource::Origin::Virtual ||
      std::holds_alternative<InputEvent::Cancelled>(event.data) ||
      std::holds_alternative<InputEvent::SourceChanged>(event.data))
    return false;
  const std::optional<PhysicalInput> in = input_of(event);
  // Small stick movements during a capture reach nobody else.
  if (!in) return std::holds_alternative<InputEvent::AxisChanged>(event.data);
  // The layer and the stored callback go before the call, so the callback may itself start a new
  // capture: capture_next then finds no layer and registers a fresh one.
  drop_layer(c);
  CaptureCallback callback = std::move(c.callback);
  c.callback = nullptr;
  if (callback) callback(*in);
  return true;
}

}  // namespace

void capture_next(CaptureCallback callback) {
  Capture& c = g_capture;
  c.callback = nullptr;
  if (!callback) {
    if (c.layer) drop_layer(c);
    return;
  }
  c.callback = std::move(callback);
  // A restart keeps the layer already registered and swaps only the callback.
  if (c.layer) return;
  input::LayerDescriptor layer;
  layer.name = "zezedo.capture";
  layer.priority = kCapturePriority;
  layer.on_event = Capture::on_event;
  layer.user = &c;
  layer.enabled = true;
  c.layer = input::register_layer(layer);
}

void cancel_capture() {
  Capture& c = g_capture;
  c.callback = nullptr;
  drop_layer(c);
}

bool capturing() { return bool(g_capture.callback); }

}  // namespace zezedo::binding
