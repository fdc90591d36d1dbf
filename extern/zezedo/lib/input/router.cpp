// The router's sources and layers, dispatch, the delivery queue, drains
// and the public calls that reach them.
#include <algorithm>

#include "platform/sdl/timer.h"
#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/input/router_internal.hpp"

namespace zezedo::input {

// The queued changes below name this object instead of holding a pointer to it, and reset replaces
// its contents in place.
Router g_router;

namespace {

constexpr Module Log{"zezedo::input"};

uint64_t sdl_clock() { return sdl3::GetTicksNS(); }
detail::Clock g_clock = sdl_clock;

}  // namespace

Router::Router() { make_builtin_sources(); }

void Router::make_builtin_sources() {
  device = add_source(InputSource::Kind::DeviceSensors, InputSource::Origin::Native, "Device Sensors", 0, {}).header.id;
  keyboard = add_source(InputSource::Kind::Keyboard, InputSource::Origin::Native, "Keyboard", 0, {}).header.id;
  mouse = add_source(InputSource::Kind::Mouse, InputSource::Origin::Native, "Mouse", 0, {}).header.id;
  touch = add_source(InputSource::Kind::Touch, InputSource::Origin::Native, "Touch", 0, {}).header.id;
}

// Id 0 means no source, so the result of a failed source_for_gamepad can be passed straight in.
// Disconnected records are found too; callers that care must check connected.
Source* Router::find_source(uint64_t id) {
  if (id == 0) return nullptr;
  for (Source& s : sources)
    if (s.header.id == id) return &s;
  return nullptr;
}

Layer* Router::find_layer(uint64_t id) {
  for (Layer& l : layers)
    if (l.id == id) return &l;
  return nullptr;
}

// Every connection of a gamepad adds a record that stays (its id is never
// given again): one small record per plug-in for the life of the process.
Source& Router::add_source(InputSource::Kind kind, InputSource::Origin origin, const std::string& name,
                           uint32_t instance, const SourceState& state) {
  Source& s = sources.emplace_back();
  s.header = {next_source_id++, kind, origin};
  s.name = name;
  s.instance = instance;
  s.state = state;
  return s;
}

// While depth is above 0, drain returns at once, so changes a callback asks for wait until the
// walk over the layers is over.
bool Router::call(Layer& layer, const InputEvent& event) {
  ++depth;
  const bool consumed = layer.on_event(event, layer.user);
  --depth;
  return consumed;
}

bool Router::call_captures(Layer& layer, const InputSource& source) {
  if (!layer.captures) return false;
  ++depth;
  const bool c = layer.captures(source, layer.user);
  --depth;
  return c;
}

bool Router::blocked(const Source& source, uint64_t layer) const {
  auto it = source.layer_states.find(layer);
  return it != source.layer_states.end() && it->second.blocked;
}

InputEvent Router::router_event(const Source& source) {
  InputEvent e;
  e.source = source.header;
  e.timestamp = detail::now();
  return e;
}

// A full queue drops the newest delivery. checked asks for the layer and source to be tested again
// on delivery; a session other than 0 marks text.
void Router::queue(uint64_t layer, InputEvent event, bool checked, uint64_t session) {
  if (pending.size() >= kMaxDeliveries) {
    static RepeatLimit limit(1);
    if (limit.allow()) Log.warn("Input router: {} deliveries waiting, dropping more", pending.size());
    return;
  }
  pending.push_back({layer, std::move(event), checked, session});
}

void Router::dispatch(InputEvent event, const sdl3::Event* sdl) {
  Source* source = find_source(event.source.id);
  if (!source || !source->connected) return;
  const size_t kind = event.data.index();
  // Cancelled, source-changed and text-state events come from the router itself and are refused
  // from callers.
  if (kind == kCancelledIndex || kind == kSourceChangedIndex || kind == kTextStateIndex) return;
  // Layers get the kind and origin on record, not those the caller filled in.
  event.source = source->header;
  if (event.timestamp == 0) event.timestamp = detail::now();
  const bool text = kind == kTextInputIndex || kind == kTextEditingIndex;
  if (depth > 0 || draining) {
    // Never queued for later, but for SDL's text, which would be lost.
    if (sdl && text) queue_text(std::move(event));
    return;
  }
  // Waiting changes go first, so that the event meets the layers as they should now stand.
  drain();
  // The drain may have removed the source.
  if (!source->connected) return;
  // Applied before routing, so a layer that asks for the raw state from its callback already sees
  // this event in it.
  source->state.apply(event);
  current_sdl_event = sdl;
  route_event(*source, event);
  deliver_pending(true);
  // Cleared before the last drain, whose deliveries do not belong to this SDL event.
  current_sdl_event = nullptr;
  drain();
}

void Router::route_event(Source& source, const InputEvent& event) {
  switch (event.data.index()) {
    case kKeyIndex: {
      const auto& k = std::get<InputEvent::KeyChanged>(event.data);
      // Scancode 0 and anything beyond the state's range are ignored.
      if (k.scancode >= 1 && k.scancode < SourceState::kKeys)
        route_press(source, event, RouteKind::Key, k.scancode, k.down, k.repeat);
      break;
    }
    case kButtonIndex: {
      const auto& b = std::get<InputEvent::ButtonChanged>(event.data);
      if (b.button < SourceState::kButtons) route_press(source, event, RouteKind::Button, b.button, b.down, false);
      break;
    }
    case kAxisIndex: {
      const auto& a = std::get<InputEvent::AxisChanged>(event.data);
      if (a.axis < SourceState::kAxes) route_axis(source, event, a);
      break;
    }
    case kPointerIndex: route_pointer(source, event, std::get<InputEvent::PointerChanged>(event.data)); break;
    case kScrollIndex:
    // Scrolls and sensor readings have no later release to pair with, so the plain walk is enough.
    case kSensorIndex: visit(source, event); break;
    case kTextInputIndex:
    // Text is not walked through the layers but queued, to go out once the deliveries allow it.
    case kTextEditingIndex: queue_text(event); break;
    default: break;
  }
}

// Returns the layers reached, from the top, including the one that consumed the event. With A, B
// and C in order and B consuming, the result is A and B. A blocked layer ends the walk and is not
// listed.
std::vector<uint64_t> Router::visit(Source& source, const InputEvent& event) {
  std::vector<uint64_t> seen;
  // Layers are only inserted or erased by drains, never under a walk.
  for (size_t i = 0; i < layers.size(); ++i) {
    Layer& layer = layers[i];
    if (!layer.enabled || layer.removed) continue;
    if (blocked(source, layer.id)) break;
    seen.push_back(layer.id);
    if (call(layer, event)) break;
  }
  return seen;
}

void Router::deliver_pending(bool text_allowed) {
  std::deque<Delivery> batch;
  // Works on a batch taken out of the queue, so deliveries added by the callbacks wait for the
  // next call and the loop ends.
  batch.swap(pending);
  for (Delivery& d : batch) {
    Layer* layer = find_layer(d.layer);
    if (!layer || layer->removed) continue;
    Source* source = find_source(d.event.source.id);
    if (!source) continue;
    if (d.session != 0) {
      // Text goes back into the queue while changes wait, since they may alter which layer should
      // have it.
      if (!text_allowed || !mutations.empty()) {
        pending.push_back(std::move(d));
        continue;
      }
      if (!text_deliverable(d)) continue;
    } else if (d.checked && (!layer->enabled || !source->connected || blocked(*source, layer->id))) {
      // Only checked deliveries are dropped here. Others, such as the source-changed ones from
      // broadcast, still arrive after the source has disconnected.
      continue;
    }
    call(*layer, d.event);
  }
}

void Router::broadcast(Source& source, InputEvent::SourceChanged::Change change) {
  // Picks the layers enabled at this moment; one enabled later does not hear of the change.
  for (const Layer& layer : layers) {
    if (!layer.enabled || layer.removed) continue;
    InputEvent e = router_event(source);
    e.data = InputEvent::SourceChanged{change};
    queue(layer.id, std::move(e), false);
  }
}

void Router::mutate(std::function<void()> change) {
  if (mutations.size() >= kMaxMutations) {
    static RepeatLimit limit(1);
    if (limit.allow()) Log.warn("Input router: {} changes waiting, dropping more", mutations.size());
    return;
  }
  // Outside callbacks and drains this runs at once, as the drain's first step.
  mutations.push_back(std::move(change));
  drain();
}

void Router::drain() {
  if (depth > 0 || draining) return;
  draining = true;
  // Callbacks may queue new changes and deliveries in each pass; the limit keeps layers that go on
  // answering each other from holding the drain forever.
  for (int pass = 0; pass < kMaxDrainPasses; ++pass) {
    std::deque<std::function<void()>> batch;
    batch.swap(mutations);
    for (auto& change : batch) change();
    // Runs after the changes and before the deliveries, so that their blocked test reflects the
    // new set of layers.
    reconcile_captures();
    deliver_pending(false);
    // Text is decided only when no change is left. If a delivery in the first pass disables a
    // layer, the second pass applies that before decide_text runs.
    if (!mutations.empty()) continue;
    decide_text();
    if (pending.empty() && mutations.empty()) {
      draining = false;
      return;
    }
    deliver_pending(true);
  }
  // The rest waits for the next drain.
  draining = false;
}

void Router::insert_layer(Layer layer) {
  // After every layer of greater or equal priority.
  auto at = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.priority < layer.priority; });
  layers.insert(at, std::move(layer));
}

// Public calls -----------------------------------------------------------

uint64_t register_layer(const LayerDescriptor& desc) {
  // A layer without on_event could not be called, so it is refused with id 0.
  if (!desc.on_event) return 0;
  Router& r = g_router;
  Layer layer;
  layer.id = r.next_layer_id++;
  layer.name = desc.name ? desc.name : "";
  layer.priority = desc.priority;
  layer.on_event = desc.on_event;
  layer.captures = desc.captures;
  layer.pointer_mode = desc.pointer_mode;
  layer.user = desc.user;
  layer.enabled = desc.enabled;
  const uint64_t id = layer.id;
  // The id counts as live before the layer is inserted, so a layer registered inside a callback
  // can be unregistered again before the drain reaches it.
  r.live_layers.insert(id);
  r.mutate([layer = std::move(layer)]() mutable {
    // Unregistered before it was ever inserted.
    if (!g_router.live_layers.count(layer.id)) return;
    g_router.insert_layer(std::move(layer));
  });
  return id;
}

void unregister_layer(uint64_t id) {
  Router& r = g_router;
  // A second call for the same id finds nothing to erase and stops here.
  if (!r.live_layers.erase(id)) return;
  // The flag hides the layer at once, even from a walk in progress, while the record stays until
  // the queued change can erase it without disturbing that walk.
  if (Layer* layer = r.find_layer(id)) layer->removed = true;
  r.mutate([id] { g_router.remove_layer(id); });
}

void set_layer_enabled(uint64_t id, bool enabled) {
  g_router.mutate([id, enabled] { g_router.set_enabled(id, enabled); });
}

// Asks only strictly higher layers: for priority 5, a layer of 5 is not asked.
bool captured_above(uint64_t id, int32_t priority) {
  Router& r = g_router;
  Source* source = r.find_source(id);
  if (!source || !source->connected) return false;
  for (Layer& layer : r.layers) {
    if (!layer.enabled || layer.removed || layer.priority <= priority) continue;
    if (r.call_captures(layer, source->header)) return true;
  }
  return false;
}

// The first layer from the top that answers other than 0 decides; 0 passes the question down. A
// layer blocked for the mouse ends the search with Visible.
uint32_t pointer_mode() {
  Router& r = g_router;
  Source* mouse = r.find_source(r.mouse);
  for (Layer& layer : r.layers) {
    if (!layer.enabled || layer.removed) continue;
    if (mouse && r.blocked(*mouse, layer.id)) return uint32_t(PointerMode::Visible);
    if (!layer.pointer_mode) continue;
    // Raised by hand, as in call, so that changes made by the callback wait.
    ++r.depth;
    const uint32_t mode = layer.pointer_mode(layer.user);
    --r.depth;
    if (mode != 0) return mode;
  }
  return uint32_t(PointerMode::Visible);
}

void reconcile() { g_router.drain(); }

// The lookup is used without a null check because the constructor and reset both create the four
// built-in sources.
InputSource keyboard_source() { return g_router.find_source(g_router.keyboard)->header; }
InputSource mouse_source() { return g_router.find_source(g_router.mouse)->header; }
InputSource touch_source() { return g_router.find_source(g_router.touch)->header; }
InputSource device_source() { return g_router.find_source(g_router.device)->header; }

std::vector<InputSource> sources() {
  std::vector<InputSource> out;
  for (const Source& s : g_router.sources)
    if (s.connected) out.push_back(s.header);
  return out;
}

std::optional<InputSource> find_source(uint64_t id) {
  const Source* s = g_router.find_source(id);
  if (!s || !s->connected) return std::nullopt;
  return s->header;
}

// Also answers for a source that has disconnected, as its record is still searched.
std::string source_name(uint64_t id) {
  const Source* s = g_router.find_source(id);
  return s ? s->name : std::string();
}

uint64_t source_for_gamepad(uint32_t instance) {
  // Disconnected records are passed over, so an old connection with the same instance number is
  // not mistaken for the current one.
  for (const Source& s : g_router.sources)
    if (s.connected && s.header.origin == InputSource::Origin::Native && s.header.kind == InputSource::Kind::Gamepad &&
        s.instance == instance)
      return s.header.id;
  return 0;
}

// Virtual sources are created with instance 0, so they give 0 just as an unknown id does.
uint32_t gamepad_for_source(uint64_t id) {
  const Source* s = g_router.find_source(id);
  return s && s->connected ? s->instance : 0;
}

// The record is added at once, so the id can be used even when this is called from a callback;
// only the announcement waits.
InputSource create_source(InputSource::Kind kind, const std::string& name) {
  Router& r = g_router;
  Source& s = r.add_source(kind, InputSource::Origin::Virtual, name, 0, {});
  r.broadcast(s, InputEvent::SourceChanged::Change::Added);
  r.drain();
  return s.header;
}

void destroy_source(uint64_t id) {
  const Source* s = g_router.find_source(id);
  // Native sources cannot be destroyed through this call; gamepads leave through remove_gamepad.
  if (!s || s->header.origin != InputSource::Origin::Virtual) return;
  g_router.mutate([id] { g_router.remove_source(id); });
}

void inject(InputEvent event) {
  const Source* s = g_router.find_source(event.source.id);
  if (!s || s->header.origin != InputSource::Origin::Virtual) return;
  // Called from inside a callback or a drain, the event is dropped and not kept for later.
  g_router.dispatch(std::move(event), nullptr);
}

// Reads the state that dispatch updates before routing, so a press that a layer consumed still
// shows here.
bool raw_button_pressed(uint64_t source, sdl3::GamepadButton button) {
  const Source* s = g_router.find_source(source);
  return s && s->state.button(uint32_t(button));
}

float raw_axis(uint64_t source, sdl3::GamepadAxis axis) {
  const Source* s = g_router.find_source(source);
  return s ? s->state.axis(uint32_t(axis)) : 0.0f;
}

SourceState::Sensor raw_sensor(uint64_t source, SensorKind kind) {
  const Source* s = g_router.find_source(source);
  if (!s || !s->connected) return {};
  return s->state.sensor(uint32_t(kind));
}

namespace detail {

void dispatch(InputEvent event, const sdl3::Event* sdl_event) { g_router.dispatch(std::move(event), sdl_event); }

const sdl3::Event* current_sdl_event() { return g_router.current_sdl_event; }

InputSource add_gamepad(uint32_t instance, const std::string& name, const SourceState& state) {
  Router& r = g_router;
  // Adding an instance that is already connected returns its source and announces nothing.
  if (Source* existing = r.find_source(source_for_gamepad(instance))) return existing->header;
  // The starting state is stored as it is; no press events are sent for buttons already held.
  Source& s = r.add_source(InputSource::Kind::Gamepad, InputSource::Origin::Native, name, instance, state);
  r.broadcast(s, InputEvent::SourceChanged::Change::Added);
  r.drain();
  return s.header;
}

void remove_gamepad(uint32_t instance) {
  const uint64_t id = source_for_gamepad(instance);
  if (id == 0) return;
  g_router.mutate([id] { g_router.remove_source(id); });
}

// The source keeps its id and state; layers are just told of the new mapping.
void remap_gamepad(uint32_t instance) {
  Router& r = g_router;
  Source* s = r.find_source(source_for_gamepad(instance));
  if (!s) return;
  r.broadcast(*s, InputEvent::SourceChanged::Change::Remapped);
  r.drain();
}

void focus_lost() {
  g_router.mutate([] { g_router.lose_focus(); });
}

void focus_gained() {
  g_router.mutate([] { g_router.gain_focus(); });
}

void reset() {
  Router& r = g_router;
  // Does nothing from within a callback or drain, as it would replace the layers being walked.
  if (r.depth > 0 || r.draining) return;
  r.stop_backend();
  Router fresh;
  // The constructor has already made built-in sources with ids from the start of the count. They
  // are thrown away and made again once the counters are carried over, so that ids from before the
  // reset do not name new objects.
  fresh.sources.clear();
  fresh.next_layer_id = r.next_layer_id;
  fresh.next_source_id = r.next_source_id;
  fresh.next_session_id = r.next_session_id;
  fresh.make_builtin_sources();
  r = std::move(fresh);
}

// A null clock brings back the SDL one.
void set_clock(Clock clock) { g_clock = clock ? clock : sdl_clock; }

uint64_t now() { return g_clock(); }

}  // namespace detail

}  // namespace zezedo::input
