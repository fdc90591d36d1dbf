/*
 * Router events pass through on_pad_event into the binding state of each port that binds their
 * source, and read() later turns that state into buttons, sticks and triggers. Calls that look at
 * a port go through synced_port, which rebuilds its binding set once the profile generation has
 * moved on. A virtual status waits in its port until read() or gameplay_state() writes it into the
 * state through a producer. Capture or a block drops that status and can raise a cancelled flag
 * that stays up until consume_cancellation takes it.
 */
#include "zezedo/lib/input/pad/ports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"
#include "zezedo/lib/input/router.hpp"

namespace zezedo::pad {

using binding::Binding;
using binding::PhysicalInput;
using input::InputEvent;
using input::InputSource;

namespace {

struct PortState {
  uint64_t generation = 0;  // of the profiles the set was built for; 0 rebuilds
  uint64_t controller = 0;
  binding::SharedBindingSet bindings;
  binding::State state{std::make_shared<const binding::BindingSet>()};
  std::vector<Binding> action_bindings;
  uint64_t producer = 0;
  std::optional<PADStatus> virtual_status;
  bool cancelled = false;

  bool captured() const;
  void apply_virtual_status();
  // Raises the flag but never lowers it, so a later change without a cancellation cannot hide one
  // that nobody has consumed yet.
  void note(const binding::ControlChanges& changes) {
    if (binding::any_cancelled(changes)) cancelled = true;
  }
};

std::array<PortState, 4> g_ports;
uint64_t g_layer = 0, g_blockLayer = 0;
bool g_blocked = false;

// The controller, touch and device sources count even when no binding names them; other sources,
// such as the keyboard, count only if the port's set refers to them.
bool PortState::captured() const {
  if (g_blocked) return true;
  if (input::captured_above(controller, kPadLayerPriority)) return true;
  if (input::captured_above(input::touch_source().id, kPadLayerPriority)) return true;
  if (input::captured_above(input::device_source().id, kPadLayerPriority)) return true;
  if (!bindings) return false;
  for (const InputSource& s : input::sources())
    if (bindings->references(s.id) && input::captured_above(s.id, kPadLayerPriority)) return true;
  return false;
}

// Gives an action binding's inputs the sources of their kinds; false when
// one of them has none.
bool place(PhysicalInput& in, uint64_t controller) {
  if (std::holds_alternative<PhysicalInput::Key>(in.data))
    in.source = input::keyboard_source().id;
  else if (std::holds_alternative<PhysicalInput::MouseButton>(in.data))
    in.source = input::mouse_source().id;
  else
    in.source = controller;
  return in.source != 0;
}

// Indexes g_ports unchecked, so port must be 0..3.
PortState& synced_port(uint32_t port) {
  PortState& p = g_ports[port];
  const uint64_t generation = detail::profile_generation();
  p.controller = port_controller(port);
  if (p.generation == generation && p.bindings) return p;
  // A copy, so the action bindings added below stay out of the set resolve_port returned.
  auto set = std::make_shared<binding::BindingSet>(*detail::resolve_port(port));
  for (const Binding& action : p.action_bindings) {
    Binding b = action;
    bool placed = place(b.input, p.controller);
    // place() comes before && so it runs for each held input; a single input without a source
    // leaves out the whole binding.
    for (binding::HeldInput& h : b.held) placed = place(h.input, p.controller) && placed;
    if (placed) set->bindings.push_back(std::move(b));
  }
  p.bindings = std::move(set);
  // Asked for again in case resolving the port raised the generation; the older number would then
  // cause another rebuild on the next call.
  p.generation = detail::profile_generation();
  p.note(p.state.set_bindings(p.bindings));
  return p;
}

// A virtual status adds to physical input: analog values sum, digital ones or.
void PortState::apply_virtual_status() {
  if (captured()) {
    // The status is dropped, not put aside: after the capture ends the program has to set it again
    // before it has an effect.
    virtual_status.reset();
    if (state.has_active_producers()) {
      state.cancel_producers();
      cancelled = true;
    }
    return;
  }
  if (producer == 0) producer = state.add_producer();
  if (!virtual_status) {
    // Without this the values last written would stay pressed after the status is withdrawn.
    state.clear_producer(producer);
    return;
  }
  const PADStatus& v = *virtual_status;
  const PadControls& c = controls();
  // Released buttons are written as 0 too, which lets go of those an earlier status had pressed.
  for (const ButtonControl& b : kButtons) state.set_value(producer, c.*b.control, (v.button & b.bit) ? 1.0f : 0.0f);
  const auto ext = c.ext();
  for (size_t n = 0; n < ext.size(); ++n)
    state.set_value(producer, ext[n], (v.extButtons & kExtButtons[n].bit) ? 1.0f : 0.0f);
  // stick() multiplies by the same 127: a stickX of 64 goes in as about 0.504, and 0.504 comes out
  // as 64.
  state.set_value(producer, c.left_x, v.stickX / 127.0f);
  state.set_value(producer, c.left_y, v.stickY / 127.0f);
  state.set_value(producer, c.right_x, v.substickX / 127.0f);
  state.set_value(producer, c.right_y, v.substickY / 127.0f);
  state.set_value(producer, c.trigger_l, v.triggerL / 255.0f);
  state.set_value(producer, c.trigger_r, v.triggerR / 255.0f);
}

bool on_pad_event(const InputEvent& event, void*) {
  for (uint32_t port = 0; port < 4; ++port) {
    PortState& p = synced_port(port);
    if (std::holds_alternative<InputEvent::Cancelled>(event.data) && p.captured()) {
      p.virtual_status.reset();
      p.state.cancel_producers();
      p.cancelled = true;
    }
    if (p.bindings->references(event.source.id)) p.note(p.state.process(event).changes);
  }
  return false;
}

bool on_block_event(const InputEvent&, void*) { return false; }
bool block_captures(const InputSource&, void*) { return g_blocked; }

// Values can sum past full range, so the clamp must come before the cast: 1.5 gives 191 and is cut
// to 127. The low end is -127, never -128.
int8_t stick(float v) { return int8_t(std::clamp(std::round(v * 127.0f), -127.0f, 127.0f)); }
uint8_t trigger(float v) { return uint8_t(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f)); }

}  // namespace

std::shared_ptr<const binding::BindingSet> binding_set(uint32_t port) {
  if (port > 3) return nullptr;
  return synced_port(port).bindings;
}

std::shared_ptr<const binding::BindingSet> controller_binding_set(uint64_t source) {
  const uint32_t instance = input::gamepad_for_source(source);
  if (!instance || !gamepad::g_GameControllers.count(instance)) return nullptr;
  return detail::resolve_controller(source);
}

void set_action_bindings(uint32_t port, std::vector<Binding> bindings) {
  if (port > 3) return;
  g_ports[port].action_bindings = std::move(bindings);
  // Makes the next synced_port call rebuild the set, which is where the new bindings get their
  // sources.
  g_ports[port].generation = 0;
}

bool connected(uint32_t port) {
  if (port > 3) return false;
  PortState& p = synced_port(port);
  // Bindings alone make a port connected, even while captured; a virtual status counts only when
  // the port is not captured.
  if (p.controller || !p.bindings->bindings.empty()) return true;
  if (p.captured()) return false;
  return p.virtual_status || p.state.has_active_producers();
}

binding::State& gameplay_state(uint32_t port) {
  PortState& p = synced_port(port);
  p.apply_virtual_status();
  return p.state;
}

namespace detail {

void initialize() {
  if (g_layer) return;
  input::LayerDescriptor block;
  block.name = "zezedo.input.block";
  block.priority = kBlockLayerPriority;
  block.on_event = on_block_event;
  block.captures = block_captures;
  g_blockLayer = input::register_layer(block);
  input::LayerDescriptor pad;
  pad.name = "zezedo.pad";
  pad.priority = kPadLayerPriority;
  pad.on_event = on_pad_event;
  g_layer = input::register_layer(pad);
}

bool read(uint32_t port, PADStatus& status) {
  PortState& p = synced_port(port);
  p.apply_virtual_status();
  if (!p.controller && p.bindings->bindings.empty() && !p.virtual_status && !p.state.has_active_producers())
    return false;
  const PadControls& c = controls();
  for (const ButtonControl& b : kButtons)
    if (p.state.value(c.*b.control) >= 0.5f) status.button |= b.bit;
  const auto ext = c.ext();
  for (size_t n = 0; n < ext.size(); ++n)
    if (p.state.value(ext[n]) >= 0.5f) status.extButtons |= kExtButtons[n].bit;
  status.stickX = stick(p.state.value(c.left_x));
  status.stickY = stick(p.state.value(c.left_y));
  status.substickX = stick(p.state.value(c.right_x));
  status.substickY = stick(p.state.value(c.right_y));
  status.triggerL = trigger(p.state.value(c.trigger_l));
  status.triggerR = trigger(p.state.value(c.trigger_r));
  // A digital press reads as a trigger of 180, whatever the analog value.
  if (status.button & PAD_TRIGGER_L) status.triggerL = 180;
  if (status.button & PAD_TRIGGER_R) status.triggerR = 180;
  return true;
}

void set_virtual_status(uint32_t port, const PADStatus* status) {
  if (status)
    g_ports[port].virtual_status = *status;
  else
    g_ports[port].virtual_status.reset();
}

void set_blocked(bool blocked) {
  // Set before reconcile() below, so that block_captures already answers with the new value if the
  // router asks.
  g_blocked = blocked;
  if (blocked)
    for (PortState& p : g_ports) {
      p.virtual_status.reset();
      p.state.reset();
      p.cancelled = true;
    }
  input::reconcile();
}

bool blocked() { return g_blocked; }

bool consume_cancellation(uint32_t port) {
  // Syncing first lets a cancellation caused by new bindings count in this call.
  PortState& p = synced_port(port);
  const bool was = p.cancelled;
  p.cancelled = false;
  return was;
}

bool captured(uint32_t port) { return synced_port(port).captured(); }

uint64_t controller_source(uint32_t port) { return synced_port(port).controller; }

void reset_ports() {
  if (g_layer) input::unregister_layer(g_layer);
  if (g_blockLayer) input::unregister_layer(g_blockLayer);
  // initialize() does nothing while g_layer is set, so clearing it is what allows registering
  // again.
  g_layer = g_blockLayer = 0;
  g_blocked = false;
  for (PortState& p : g_ports) p = PortState{};
}

}  // namespace detail
}  // namespace zezedo::pad
