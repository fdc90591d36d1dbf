#pragma once
// The router's own records, shared by its three files: router.cpp
// (sources, layers, dispatch, deliveries, drains), router_routes.cpp
// (press routes, captures, cancellation, focus) and router_text.cpp
// (text-input sessions).
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "zezedo/lib/input/router.hpp"

namespace zezedo::input {

enum class RouteKind : uint8_t { Key = 0, Button = 1, Axis = 2, Pointer = 3 };

// An open press: the layers its press reached, in dispatch order.
struct Route {
  uint64_t source = 0;
  RouteKind kind = RouteKind::Key;
  uint64_t code = 0;  // scancode, button, axis or pointer id (0 for the mouse)
  std::vector<uint64_t> layers;
  uint32_t held_buttons = 0;  // mouse buttons held on a mouse pointer route
};

struct LayerState {
  bool blocked = false;   // a layer above captures the source
  bool captures = false;  // this layer's own answer at the last reconciliation
};

struct Layer {
  uint64_t id = 0;
  std::string name;
  int32_t priority = 0;
  EventCallback on_event = nullptr;
  CapturesCallback captures = nullptr;
  PointerModeCallback pointer_mode = nullptr;
  void* user = nullptr;
  bool enabled = true;
  bool removed = false;  // set by unregister_layer at once
};

struct Source {
  InputSource header;
  std::string name;
  uint32_t instance = 0;  // SDL joystick instance id, gamepads only
  bool connected = true;
  SourceState state;
  uint8_t active_axes = 0;  // axes beyond the route threshold
  std::unordered_map<uint64_t, LayerState> layer_states;
};

struct Delivery {
  uint64_t layer = 0;
  InputEvent event;
  bool checked = false;  // dropped if the layer is disabled or blocked by then
  uint64_t session = 0;  // text deliveries: the session they are for
};

struct TextRequest {
  uint64_t layer = 0;
  TextInputOptions options;
  TextInputState state = TextInputState::Pending;
  bool dirty = true;  // options must be applied again
};

// Variant indices the router tests.
constexpr size_t kKeyIndex = 0, kButtonIndex = 1, kAxisIndex = 2, kPointerIndex = 3, kScrollIndex = 4,
                 kTextInputIndex = 5, kTextEditingIndex = 6, kCancelledIndex = 7, kSourceChangedIndex = 8,
                 kSensorIndex = 9, kTextStateIndex = 10;

// Bounds of the queues. They only grow while layer callbacks run, a few
// entries per callback; at the bound a change or delivery is dropped with
// one log line (a layer stuck in a loop of changes, not normal use).
constexpr size_t kMaxMutations = 65536;
constexpr size_t kMaxDeliveries = 65536;
constexpr size_t kMaxRoutes = 4096;
constexpr int kMaxDrainPasses = 32;
constexpr float kAxisThreshold = 0.25f;
constexpr uint32_t kStickAxes[] = {0, 1, 2, 3};

struct Router {
  std::vector<Layer> layers;  // by priority, highest first
  std::deque<Source> sources;  // creation order; references stay valid as it grows
  std::vector<Route> routes;
  std::deque<Delivery> pending;
  std::deque<std::function<void()>> mutations;
  std::set<uint64_t> live_layers;
  std::map<uint64_t, TextRequest> sessions;  // by id, so the newest is last
  uint64_t next_layer_id = 1;
  uint64_t next_source_id = 1;
  uint64_t next_session_id = 1;
  uint64_t active_session = 0;
  uint64_t active_since = 0;
  detail::TextInputBackend* backend = nullptr;
  TextInputOptions backend_options;
  bool backend_active = false;
  bool focused = true;
  int32_t depth = 0;
  bool draining = false;
  const sdl3::Event* current_sdl_event = nullptr;
  uint64_t keyboard = 0, mouse = 0, touch = 0, device = 0;

  Router();
  void make_builtin_sources();

  // router.cpp
  Source* find_source(uint64_t id);
  Layer* find_layer(uint64_t id);
  Source& add_source(InputSource::Kind kind, InputSource::Origin origin, const std::string& name, uint32_t instance,
                     const SourceState& state);
  void dispatch(InputEvent event, const sdl3::Event* sdl);
  void route_event(Source& source, const InputEvent& event);
  std::vector<uint64_t> visit(Source& source, const InputEvent& event);
  bool call(Layer& layer, const InputEvent& event);
  bool call_captures(Layer& layer, const InputSource& source);
  bool blocked(const Source& source, uint64_t layer) const;
  void queue(uint64_t layer, InputEvent event, bool checked, uint64_t session = 0);
  InputEvent router_event(const Source& source);
  void deliver_pending(bool text_allowed);
  void broadcast(Source& source, InputEvent::SourceChanged::Change change);
  void mutate(std::function<void()> change);
  void drain();
  void insert_layer(Layer layer);

  // router_routes.cpp
  Route* find_route(uint64_t source, RouteKind kind, uint64_t code);
  void route_press(Source& source, const InputEvent& event, RouteKind kind, uint64_t code, bool down, bool repeat);
  void route_axis(Source& source, const InputEvent& event, const InputEvent::AxisChanged& axis);
  void route_pointer(Source& source, const InputEvent& event, const InputEvent::PointerChanged& pointer);
  void start_route(Source& source, const InputEvent& event, RouteKind kind, uint64_t code, uint32_t held_buttons);
  void finish_route(Route* route, const InputEvent& event);
  void deliver_along(const std::vector<uint64_t>& layers, const InputEvent& event);
  void join_route(uint64_t source, RouteKind kind, uint64_t code, uint64_t layer);
  void strip_routes(uint64_t source, uint64_t layer);
  bool on_route(uint64_t source, uint64_t layer) const;
  void cancel(Source& source, uint64_t layer);
  void cancel_source(Source& source);
  void reconcile_captures();
  void set_enabled(uint64_t layer, bool enabled);
  void remove_layer(uint64_t layer);
  void remove_source(uint64_t source);
  void lose_focus();
  void gain_focus();

  // router_text.cpp
  void text_state(uint64_t session, TextRequest& request, TextInputState state);
  void end_session(uint64_t session);
  void queue_text(InputEvent event);
  bool text_deliverable(const Delivery& delivery);
  void decide_text();
  void stop_backend();
  void erase_layer_sessions(uint64_t layer);
};

extern Router g_router;

}  // namespace zezedo::input
