// Text-input sessions: which one owns the platform's text input, driving
// the back end, state notices, and text events for the owner alone.
#include "zezedo/lib/input/router_internal.hpp"

namespace zezedo::input {
namespace {

bool same_area(const std::optional<TextInputArea>& a, const std::optional<TextInputArea>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

}  // namespace

// The new state is stored before the layer is told, so without a keyboard source the state still
// changes but no notice goes out. Setting the state already held does nothing, which lets
// decide_text call this for sessions that may not have changed.
void Router::text_state(uint64_t session, TextRequest& request, TextInputState state) {
  if (request.state == state) return;
  request.state = state;
  Source* kb = find_source(keyboard);
  if (!kb) return;
  InputEvent e = router_event(*kb);
  e.data = InputEvent::TextInputStateChanged{session, state};
  queue(request.layer, std::move(e), false);
}

void Router::end_session(uint64_t session) {
  auto it = sessions.find(session);
  if (it == sessions.end()) return;
  // The notice needs the request and its layer, so it is queued before the entry is erased.
  text_state(session, it->second, TextInputState::None);
  sessions.erase(it);
}

// Unlike end_session, this queues no None notice; text_input_state simply reads None afterwards.
void Router::erase_layer_sessions(uint64_t layer) {
  std::erase_if(sessions, [layer](const auto& entry) { return entry.second.layer == layer; });
}

void Router::queue_text(InputEvent event) {
  auto it = sessions.find(active_session);
  // Text typed before the owner was chosen never reaches it.
  if (it == sessions.end() || it->second.state != TextInputState::Active || event.timestamp < active_since) return;
  queue(it->second.layer, std::move(event), false, active_session);
}

// Repeats at delivery the checks queue_text made when queuing, since the owner, its state or its
// layer may have changed in between. d.session is the owner of that earlier moment.
bool Router::text_deliverable(const Delivery& d) {
  auto it = sessions.find(d.session);
  if (it == sessions.end() || d.session != active_session || it->second.state != TextInputState::Active) return false;
  const Layer* layer = find_layer(d.layer);
  return layer && layer->enabled && d.event.timestamp >= active_since;
}

void Router::stop_backend() {
  if (!backend_active) return;
  backend->clear_composition();
  backend->stop();
  backend->set_area(std::nullopt);
  backend_active = false;
}

// Walks the layers in order and stops at the first enabled one that has a session or captures the
// keyboard. With a capturing menu before a game layer that holds session 3, owner stays 0, session
// 3 turns Inactive and the back end stops.
void Router::decide_text() {
  uint64_t owner = 0;
  if (focused) {
    Source* kb = find_source(keyboard);
    for (size_t i = 0; i < layers.size(); ++i) {
      Layer& layer = layers[i];
      if (!layer.enabled || layer.removed) continue;
      uint64_t newest = 0;
      for (const auto& [id, request] : sessions)
        if (request.layer == layer.id) newest = id;
      if (newest != 0) {
        owner = newest;
        break;
      }
      // A layer that takes the keyboard without wanting text keeps it from
      // every layer below.
      if (kb && call_captures(layer, kb->header)) break;
    }
  }
  const bool changed = owner != active_session;
  if (changed) {
    if (owner != 0 && backend_active) backend->clear_composition();
    active_session = owner;
    active_since = detail::now();
  }
  for (auto& [id, request] : sessions)
    if (id != owner) text_state(id, request, TextInputState::Inactive);
  if (owner == 0) {
    stop_backend();
    return;
  }
  TextRequest& r = sessions[owner];
  // The same owner with unchanged options needs no back end call. A failed owner also rests here
  // until something marks it dirty.
  if (!changed && !r.dirty) return;
  r.dirty = false;
  const bool was_active = backend_active;
  // Only type and multiline force a new start; a new owner of the same kind takes over the running
  // input and just gets its area set.
  const bool same_kind =
      backend_active && backend_options.type == r.options.type && backend_options.multiline == r.options.multiline;
  if (!same_kind) {
    if (!backend) {
      backend_active = false;
      text_state(owner, r, TextInputState::Failed);
      return;
    }
    if (!backend->start(r.options)) {
      stop_backend();
      text_state(owner, r, TextInputState::Failed);
      return;
    }
  }
  // The area is sent again unless the same owner was already active with an equal one.
  if (!changed && was_active && same_area(r.options.area, backend_options.area)) {
    backend_options = r.options;
  } else {
    backend->set_area(r.options.area);
    backend_options = r.options;
    backend_active = true;
  }
  text_state(owner, r, TextInputState::Active);
}

// The entry exists at once as Pending, so the returned id can be queried right away. The mutate
// step then ends the layer's older sessions: if it held 4 and gets 9, then 4 ends. If the layer is
// gone by then, 9 ends too.
uint64_t begin_text_input(uint64_t layer, const TextInputOptions& options) {
  Router& r = g_router;
  if (!r.live_layers.count(layer)) return 0;
  const uint64_t session = r.next_session_id++;
  r.sessions[session] = {layer, options, TextInputState::Pending, true};
  r.mutate([layer, session] {
    Router& g = g_router;
    const bool live = g.live_layers.count(layer) != 0;
    // Ids are collected first because end_session erases from the map being walked.
    std::vector<uint64_t> ended;
    for (const auto& [id, request] : g.sessions)
      if (request.layer == layer && (id < session || !live)) ended.push_back(id);
    for (const uint64_t id : ended) g.end_session(id);
  });
  return session;
}

// True means the session existed, not that anything changed.
bool update_text_input(uint64_t session, const TextInputOptions& options) {
  Router& r = g_router;
  if (!r.sessions.count(session)) return false;
  r.mutate([session, options] {
    auto it = g_router.sessions.find(session);
    if (it == g_router.sessions.end()) return;
    TextRequest& request = it->second;
    const bool same = request.options.type == options.type && request.options.multiline == options.multiline &&
                      same_area(request.options.area, options.area);
    // A failed session is tried again even with the same options.
    if (same && request.state != TextInputState::Failed) return;
    request.options = options;
    request.dirty = true;
  });
  return true;
}

void end_text_input(uint64_t session) {
  // 0 is what begin_text_input returns on failure, so it may be passed here.
  if (session == 0) return;
  g_router.mutate([session] { g_router.end_session(session); });
}

TextInputState text_input_state(uint64_t session) {
  auto it = g_router.sessions.find(session);
  return it == g_router.sessions.end() ? TextInputState::None : it->second.state;
}

namespace detail {

void set_text_input_backend(TextInputBackend* backend) {
  g_router.mutate([backend] {
    Router& r = g_router;
    // The old back end is stopped through r.backend, so this comes before the pointer changes.
    // Marking the sessions dirty then makes an unchanged owner start on the new one.
    r.stop_backend();
    r.backend = backend;
    for (auto& [id, request] : r.sessions) request.dirty = true;
  });
}

void text_window_destroyed() {
  g_router.mutate([] {
    Router& r = g_router;
    r.stop_backend();
    r.active_session = 0;
    r.active_since = now();
    std::vector<uint64_t> ids;
    for (const auto& [id, request] : r.sessions) ids.push_back(id);
    for (const uint64_t id : ids) r.end_session(id);
    r.backend = nullptr;
  });
}

}  // namespace detail

}  // namespace zezedo::input
