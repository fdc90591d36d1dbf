// Press routes, capture reconciliation, cancellation, the deferred layer
// and source changes that use them, and window focus.
#include <algorithm>
#include <cmath>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/input/router_internal.hpp"

namespace zezedo::input {
namespace {

// Ties each release to its press. route_press, route_axis and route_pointer look for an open route
// by source, kind and code; a press that finds none walks the layers through visit and opens one,
// and later events follow it through deliver_along until finish_route closes it. Blocking or
// disabling a layer, or letting go of a source, queues Cancelled and takes the routes away, so a
// late key, button or pointer release finds nothing and is dropped. reconcile_captures keeps the
// LayerState of each source in step with the layers' answers, and set_enabled leaves marks there
// for it to act on.
constexpr Module Log{"zezedo::input"};

}  // namespace

Route* Router::find_route(uint64_t source, RouteKind kind, uint64_t code) {
  for (Route& r : routes)
    if (r.source == source && r.kind == kind && r.code == code) return &r;
  return nullptr;
}

// Ids are looked up afresh because a layer may have been disabled or removed since the press. The
// result of call is ignored: consuming the event does not keep it from the other layers on the
// route.
void Router::deliver_along(const std::vector<uint64_t>& ids, const InputEvent& event) {
  for (const uint64_t id : ids) {
    Layer* layer = find_layer(id);
    if (!layer || !layer->enabled || layer->removed) continue;
    call(*layer, event);
  }
}

void Router::start_route(Source& source, const InputEvent& event, RouteKind kind, uint64_t code,
                         uint32_t held_buttons) {
  // visit delivers the press and returns whom it reached. With nobody reached no route opens, so
  // routes never holds one without layers.
  std::vector<uint64_t> seen = visit(source, event);
  if (seen.empty()) return;
  if (routes.size() >= kMaxRoutes) {
    // Only a device inventing new touch ids without lifting them gets here.
    static RepeatLimit limit(1);
    if (limit.allow()) Log.warn("Input router: {} presses open, the release of another is not followed", routes.size());
    return;
  }
  routes.push_back({source.header.id, kind, code, std::move(seen), held_buttons});
}

void Router::finish_route(Route* route, const InputEvent& event) {
  // Moving the ids out leaves this route as the one with no layers, which is how erase_if finds
  // it. The pointer is invalid from there on, and the route is already closed when the callbacks
  // run.
  std::vector<uint64_t> ids = std::move(route->layers);
  route->layers.clear();
  std::erase_if(routes, [](const Route& r) { return r.layers.empty(); });
  deliver_along(ids, event);
}

void Router::route_press(Source& source, const InputEvent& event, RouteKind kind, uint64_t code, bool down,
                         bool repeat) {
  if (Route* route = find_route(source.header.id, kind, code)) {
    if (!down) {
      finish_route(route, event);
    } else {
      // A repeat, or a second press without a release.
      const std::vector<uint64_t> ids = route->layers;
      deliver_along(ids, event);
    }
    return;
  }
  // A release or repeat nobody saw the press of is dropped.
  if (down && !repeat) start_route(source, event, kind, code, 0);
}

// A stick acts as a press while beyond the threshold: 0.1 is visited like a plain event, 0.3 opens
// a route, 0.5 follows it, 0.2 closes it. Exactly 0.25 is not held.
void Router::route_axis(Source& source, const InputEvent& event, const InputEvent::AxisChanged& axis) {
  const bool held = std::fabs(axis.value) > kAxisThreshold;
  const uint8_t bit = uint8_t(1u << axis.axis);
  const bool was_active = (source.active_axes & bit) != 0;
  // The bit is updated with or without a route. After a cancel at 0.5, a move to 0.6 is therefore
  // dropped; 0.2 clears the bit and is visited, and only then can 0.4 open a new route.
  source.active_axes = held ? uint8_t(source.active_axes | bit) : uint8_t(source.active_axes & ~bit);
  if (Route* route = find_route(source.header.id, RouteKind::Axis, axis.axis)) {
    if (held) {
      const std::vector<uint64_t> ids = route->layers;
      deliver_along(ids, event);
    } else {
      // Back inside the threshold: the route's release.
      finish_route(route, event);
    }
    return;
  }
  if (!held)
    visit(source, event);
  else if (!was_active)
    start_route(source, event, RouteKind::Axis, axis.axis, 0);
  // Held and already active: its route was cancelled, or reached nobody.
}

void Router::route_pointer(Source& source, const InputEvent& event, const InputEvent::PointerChanged& p) {
  const bool mouse = source.header.kind == InputSource::Kind::Mouse;
  const uint64_t code = mouse ? 0 : p.pointer;
  // Button 1 gives bit 1, button 3 gives bit 4. Touch gives 0, so a finger's route ends at its
  // first Up.
  const uint32_t bit = mouse && p.button >= 1 && p.button <= SourceState::kMouseButtons ? 1u << (p.button - 1) : 0;
  Route* route = find_route(source.header.id, RouteKind::Pointer, code);
  switch (p.phase) {
    case PointerPhase::Moved:
      if (route) {
        const std::vector<uint64_t> ids = route->layers;
        deliver_along(ids, event);
      } else if (mouse) {
        visit(source, event);  // hover
      }
      break;
    case PointerPhase::Down:
      if (!route) {
        start_route(source, event, RouteKind::Pointer, code, bit);
      } else {
        // A further mouse button joins the open route instead of walking the layers, so the whole
        // drag stays with those that saw the first button.
        route->held_buttons |= bit;
        const std::vector<uint64_t> ids = route->layers;
        deliver_along(ids, event);
      }
      break;
    case PointerPhase::Up:
      if (!route) break;
      route->held_buttons &= ~bit;
      // Buttons 1 and 3 down make 5; releasing 1 leaves 4 and the route stays open, releasing 3
      // leaves 0 and closes it.
      if (route->held_buttons != 0) {
        const std::vector<uint64_t> ids = route->layers;
        deliver_along(ids, event);
      } else {
        finish_route(route, event);
      }
      break;
    case PointerPhase::Cancelled:
      if (route) finish_route(route, event);
      break;
    default: break;
  }
}

// Puts a layer on a route without sending it a press, opening the route if there is none. The new
// layer is then sorted into place, as routes are kept in dispatch order.
void Router::join_route(uint64_t source, RouteKind kind, uint64_t code, uint64_t layer) {
  Route* route = find_route(source, kind, code);
  if (!route) {
    routes.push_back({source, kind, code, {layer}, 0});
    return;
  }
  if (std::find(route->layers.begin(), route->layers.end(), layer) != route->layers.end()) return;
  route->layers.push_back(layer);
  auto position = [this](uint64_t id) {
    for (size_t i = 0; i < layers.size(); ++i)
      if (layers[i].id == id) return i;
    return layers.size();  // gone: last
  };
  std::stable_sort(route->layers.begin(), route->layers.end(),
                   [&](uint64_t a, uint64_t b) { return position(a) < position(b); });
}

// Routes left without layers must go too, or find_route would still match them and a new press
// would not be visited.
void Router::strip_routes(uint64_t source, uint64_t layer) {
  for (Route& r : routes)
    if (r.source == source) std::erase(r.layers, layer);
  std::erase_if(routes, [](const Route& r) { return r.layers.empty(); });
}

bool Router::on_route(uint64_t source, uint64_t layer) const {
  for (const Route& r : routes)
    if (r.source == source && std::find(r.layers.begin(), r.layers.end(), layer) != r.layers.end()) return true;
  return false;
}

void Router::cancel(Source& source, uint64_t layer) {
  InputEvent e = router_event(source);
  e.data = InputEvent::Cancelled{};
  // Queued unchecked, because the callers block or disable the layer right after and a checked
  // delivery would then be dropped.
  queue(layer, std::move(e), false);
  strip_routes(source.header.id, layer);
}

void Router::cancel_source(Source& source) {
  for (const Layer& layer : layers) {
    if (!layer.enabled || layer.removed || blocked(source, layer.id)) continue;
    // Blocked layers were cancelled when they became blocked.
    InputEvent e = router_event(source);
    e.data = InputEvent::Cancelled{};
    queue(layer.id, std::move(e), false);
  }
  std::erase_if(routes, [&](const Route& r) { return r.source == source.header.id; });
  // Unlike cancel, this clears the axis bits: a stick still held at 0.5 opens a new route with its
  // next event.
  source.active_axes = 0;
  source.state = SourceState{};
}

// Runs from the highest layer down for each connected source and compares the captures answers
// with those of the last run, so that only changes send events.
void Router::reconcile_captures() {
  for (Source& source : sources) {
    if (!source.connected) continue;
    bool above = false;
    for (size_t i = 0; i < layers.size(); ++i) {
      Layer& layer = layers[i];
      if (!layer.enabled || layer.removed) continue;
      const bool c = call_captures(layer, source.header);
      auto [it, made] = source.layer_states.try_emplace(layer.id);
      LayerState& st = it->second;
      if (made) {
        // A layer new to this source has nothing to cancel and gets no stick catch-up; it just
        // takes its place.
        st.blocked = above;
      } else if (above) {
        if (!st.blocked) {
          cancel(source, layer.id);
          st.blocked = true;
        }
      } else if (st.blocked) {
        // The capture above ended: tell the layer where held sticks are, and
        // let it see their release.
        st.blocked = false;
        for (const uint32_t axis : kStickAxes) {
          const float value = source.state.axis(axis);
          // At 0.1 the layer is told the value but joins no route; at 0.6 it joins as well, so the
          // later return to 0.2 reaches it through finish_route.
          if (value == 0.0f) continue;
          if (source.active_axes & (1u << axis)) join_route(source.header.id, RouteKind::Axis, axis, layer.id);
          InputEvent e = router_event(source);
          e.data = InputEvent::AxisChanged{axis, value};
          queue(layer.id, std::move(e), true);
        }
      } else if (c && !st.captures && on_route(source.header.id, layer.id)) {
        // It has just begun to capture what it holds a press of.
        cancel(source, layer.id);
      }
      st.captures = c;
      // Updated last, so a capture blocks the layers below but not the capturing layer itself.
      above = above || c;
    }
  }
}

void Router::set_enabled(uint64_t id, bool enabled) {
  Layer* layer = find_layer(id);
  if (!layer || layer->removed || layer->enabled == enabled) return;
  if (enabled) {
    // The next reconciliation unblocks it and sends the stick catch-up.
    layer->enabled = true;
    return;
  }
  for (Source& source : sources) {
    if (!source.connected) continue;
    LayerState& st = source.layer_states[id];
    // A blocked layer had its Cancelled when it became blocked.
    if (st.blocked) continue;
    cancel(source, id);
    // Marked as blocked though nothing above captures: once enabled again, the layer takes the
    // unblocking branch of reconcile_captures.
    st = {true, false};
  }
  layer->enabled = false;
}

// Disconnected sources are covered too. No Cancelled is queued, since no callback of the layer may
// run any more.
void Router::remove_layer(uint64_t id) {
  for (Source& source : sources) {
    strip_routes(source.header.id, id);
    source.layer_states.erase(id);
  }
  erase_layer_sessions(id);
  std::erase_if(layers, [id](const Layer& l) { return l.id == id; });
}

void Router::remove_source(uint64_t id) {
  Source* source = find_source(id);
  if (!source || !source->connected) return;
  // Cancels while the layer states still exist, as they tell which layers are blocked. The record
  // itself stays, so the source keeps its name.
  cancel_source(*source);
  broadcast(*source, InputEvent::SourceChanged::Change::Removed);
  source->connected = false;
  source->layer_states.clear();
}

void Router::lose_focus() {
  focused = false;
  // Gamepads, the device's sensors and virtual sources keep their routes.
  for (const uint64_t id : {keyboard, mouse, touch})
    if (Source* s = find_source(id)) cancel_source(*s);
}

void Router::gain_focus() {
  focused = true;
  // Only marks the sessions, so that their options are applied again; nothing is started here.
  for (auto& [id, request] : sessions) request.dirty = true;
}

}  // namespace zezedo::input
