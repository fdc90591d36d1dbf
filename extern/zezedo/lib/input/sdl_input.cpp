/*
 * Translates SDL events into router events and applies the router's wishes to SDL's cursor and
 * text input. The window code asks is_routed_event first and passes matching events to dispatch,
 * which wraps each in an InputEvent with its source and SDL timestamp and hands it on together
 * with the original. Mouse events also stamp g_cursor, whose mode update_cursor refreshes from the
 * router. The cursor and the text back end reach the window through the callbacks in g_host, so
 * set_host has to run before initialize_text_input, and without a window they do nothing or report
 * failure.
 */
#include "zezedo/lib/input/sdl_input.hpp"

#include <algorithm>

#include "platform/sdl/input/gamepad.h"
#include "platform/sdl/input/keyboard.h"
#include "platform/sdl/input/sensor.h"
#include "platform/sdl/mouse.h"
#include "platform/sdl/properties.h"
#include "platform/sdl/video.h"
#include "zezedo/lib/input/device.hpp"
#include "zezedo/lib/input/host.hpp"

namespace zezedo::input::detail {
namespace {
// Any callback may be empty: the accessors below then give a null window, a zero size or no
// action.
Host g_host;
}  // namespace

void set_host(const Host& host) { g_host = host; }
sdl3::Window* host_window() { return g_host.window ? g_host.window() : nullptr; }
ZezedoWindowSize host_window_size() { return g_host.window_size ? g_host.window_size() : ZezedoWindowSize{}; }
void host_set_cursor_managed(bool managed) {
  if (g_host.set_cursor_managed) g_host.set_cursor_managed(managed);
}

}  // namespace zezedo::input::detail

namespace zezedo::input::sdl {
namespace {

// relative and shown mirror what SDL was last told, so apply calls SDL only on a change. They
// describe one window, which is why initialize_text_input resets them for a new one.
struct Cursor {
  uint32_t mode = uint32_t(PointerMode::Visible);
  uint64_t last_activity = 0;  // ns of the last real mouse event
  bool relative = false;
  bool shown = true;

  void apply(uint64_t now) {
    sdl3::Window* window = detail::host_window();
    // Returning before the mirrors are touched leaves the change pending until a window exists.
    if (!window) return;
    // In AutoHide with the last activity at 5 s, the cursor shows while now is below 7 s and is
    // hidden from exactly 7 s on.
    const bool visible = mode == uint32_t(PointerMode::Visible) ||
                         (mode == uint32_t(PointerMode::AutoHide) && now < last_activity + kAutoHideNs);
    const bool want_relative = mode == uint32_t(PointerMode::Relative);
    if (want_relative != relative) {
      // Where the driver has no relative mode the cursor is still hidden.
      sdl3::SetWindowRelativeMouseMode(window, want_relative);
      // Stored whatever SDL answered, so a refused mode is not requested again on each poll.
      relative = want_relative;
    }
    if (visible != shown) {
      if (visible)
        sdl3::ShowCursor();
      else
        sdl3::HideCursor();
      shown = visible;
      detail::host_set_cursor_managed(!visible);
    }
  }
};
Cursor g_cursor;

// The SDL back end of the router's text sessions. SDL2's text input knows
// no input types, multi-line fields or keyboard options (see video.h).
class SdlTextInputBackend final : public detail::TextInputBackend {
 public:
  // Passes the options to SDL as a temporary property set. False means no window, no property set,
  // a property that could not be set or a refused start; decide_text turns that into the Failed
  // state.
  bool start(const TextInputOptions& options) override {
    sdl3::Window* window = detail::host_window();
    if (!window) return false;
    const sdl3::PropertiesID props = sdl3::CreateProperties();
    if (!props) return false;
    const bool number = options.type == TextInputType::Number;
    const bool plain = options.type == TextInputType::Plain;
    bool ok = sdl3::SetNumberProperty(props, sdl3::PROP_TEXTINPUT_TYPE_NUMBER,
                                      number ? sdl3::TEXTINPUT_TYPE_NUMBER : sdl3::TEXTINPUT_TYPE_TEXT) &&
              sdl3::SetBooleanProperty(props, sdl3::PROP_TEXTINPUT_MULTILINE_BOOLEAN, options.multiline);
    // Only Plain turns capitalization and autocorrection off; for the other types both properties
    // stay unset.
    if (ok && plain)
      ok = sdl3::SetNumberProperty(props, sdl3::PROP_TEXTINPUT_CAPITALIZATION_NUMBER, sdl3::CAPITALIZE_NONE) &&
           sdl3::SetBooleanProperty(props, sdl3::PROP_TEXTINPUT_AUTOCORRECT_BOOLEAN, false);
    if (ok) ok = sdl3::StartTextInputWithProperties(window, props);
    // Reached on success and failure alike, which is why errors are carried in ok instead of
    // returning early.
    sdl3::DestroyProperties(props);
    return ok;
  }
  void stop() override {
    if (sdl3::Window* window = detail::host_window()) sdl3::StopTextInput(window);
  }
  void clear_composition() override {
    if (sdl3::Window* window = detail::host_window()) sdl3::ClearComposition(window);
  }
  void set_area(const std::optional<TextInputArea>& area) override {
    sdl3::Window* window = detail::host_window();
    if (!window) return;
    // A null rectangle withdraws the area set earlier; stop_backend relies on this.
    if (!area) {
      sdl3::SetTextInputArea(window, nullptr, 0);
      return;
    }
    const sdl3::Rect rect{area->x, area->y, area->w, area->h};
    sdl3::SetTextInputArea(window, &rect, area->cursor);
  }
};
// The object has no state of its own, so one instance serves each window in turn. The router keeps
// the raw pointer until text_window_destroyed clears it.
SdlTextInputBackend* g_backend = new SdlTextInputBackend;  // never deleted

// Fills in only the source id and the time; the caller adds the data.
InputEvent made(uint64_t source, uint64_t timestamp) {
  InputEvent e;
  e.source.id = source;
  e.timestamp = timestamp;
  return e;
}

// Dividing by 32767 takes -32768 slightly past -1, hence the clamp. Triggers come last in SDL's
// axis order and never go below 0, so a raw -200 reads 0 on a trigger but about -0.006 on a stick.
float axis_value(sdl3::Sint16 raw, uint32_t axis) {
  const float v = std::clamp(float(raw) / 32767.0f, -1.0f, 1.0f);
  return axis >= sdl3::GAMEPAD_AXIS_LEFT_TRIGGER ? std::max(v, 0.0f) : v;
}

// Mouse events other than those SDL made of touches: the cursor comes back
// on the first real movement.
bool mouse_activity(uint32_t which, uint64_t timestamp) {
  // Such a touch already arrives as a finger event; counting it here would report it twice and
  // bring the cursor back.
  if (which == sdl3::TOUCH_MOUSEID) return false;
  g_cursor.last_activity = timestamp;
  // Applied with the event's own time, so an auto-hidden cursor returns now and not at the next
  // update_cursor.
  if (g_cursor.mode == uint32_t(PointerMode::AutoHide)) g_cursor.apply(timestamp);
  return true;
}

// SDL gives finger positions and movements as fractions of the window, so they are scaled to the
// units mouse events use: x 0.25 in a window 1280 wide becomes 320. The finger id fills the
// pointer id, which is 0 for the mouse.
void dispatch_finger(const sdl3::TouchFingerEvent& f, const sdl3::Event& event) {
  if (!detail::host_window()) return;
  const ZezedoWindowSize size = detail::host_window_size();
  const float w = float(size.width), h = float(size.height);
  InputEvent e = made(touch_source().id, f.timestamp);
  const PointerPhase phase = f.type == sdl3::EVENT_FINGER_DOWN ? PointerPhase::Down
                             : f.type == sdl3::EVENT_FINGER_UP ? PointerPhase::Up
                             : f.type == sdl3::EVENT_FINGER_MOTION ? PointerPhase::Moved
                                                                   : PointerPhase::Cancelled;
  e.data = InputEvent::PointerChanged{f.fingerID, phase, f.x * w, f.y * h, f.dx * w, f.dy * h, 0, f.pressure, 0};
  detail::dispatch(std::move(e), &event);
}

void dispatch_sensor(const sdl3::SensorEvent& s, const sdl3::Event& event) {
  sdl3::Sensor* sensor = sdl3::GetSensorFromID(s.which);
  if (!sensor) return;
  const sdl3::SensorType type = sdl3::GetSensorType(sensor);
  if (type != sdl3::SENSOR_ACCEL && type != sdl3::SENSOR_GYRO) return;
  const SensorKind kind = type == sdl3::SENSOR_ACCEL ? SensorKind::Accelerometer : SensorKind::Gyroscope;
  // Device sensor samples go to the router only while routing is enabled for their kind; gamepad
  // sensors in dispatch have no such gate.
  if (!device::detail::routing_enabled(kind)) return;
  // Rotated in a copy, because the SDL event is const and travels on unchanged with the routed
  // one.
  float v[3] = {s.data[0], s.data[1], s.data[2]};
  device::rotate_sensor(v, 3);
  InputEvent e = made(device_source().id, s.timestamp);
  e.data = InputEvent::SensorChanged{uint8_t(kind), v[0], v[1], v[2], s.sensor_timestamp};
  detail::dispatch(std::move(e), &event);
}

}  // namespace

// Has to list the same types as dispatch. The window code calls dispatch only for types named here
// and keeps them from going to ImGui directly, so one listed here but not handled there would
// reach neither.
bool is_routed_event(const sdl3::Event& event) {
  switch (event.type) {
    case sdl3::EVENT_KEY_DOWN:
    case sdl3::EVENT_KEY_UP:
    case sdl3::EVENT_TEXT_EDITING:
    case sdl3::EVENT_TEXT_INPUT:
    case sdl3::EVENT_MOUSE_MOTION:
    case sdl3::EVENT_MOUSE_BUTTON_DOWN:
    case sdl3::EVENT_MOUSE_BUTTON_UP:
    case sdl3::EVENT_MOUSE_WHEEL:
    case sdl3::EVENT_GAMEPAD_AXIS_MOTION:
    case sdl3::EVENT_GAMEPAD_BUTTON_DOWN:
    case sdl3::EVENT_GAMEPAD_BUTTON_UP:
    case sdl3::EVENT_GAMEPAD_SENSOR_UPDATE:
    case sdl3::EVENT_FINGER_DOWN:
    case sdl3::EVENT_FINGER_UP:
    case sdl3::EVENT_FINGER_MOTION:
    case sdl3::EVENT_FINGER_CANCELED:
    case sdl3::EVENT_SENSOR_UPDATE: return true;
    default: return false;
  }
}

void dispatch(const sdl3::Event& event) {
  switch (event.type) {
    case sdl3::EVENT_KEY_DOWN:
    case sdl3::EVENT_KEY_UP: {
      const sdl3::KeyboardEvent& k = event.key;
      InputEvent e = made(keyboard_source().id, k.timestamp);
      e.data = InputEvent::KeyChanged{k.scancode, k.key, k.mod, k.down, k.repeat};
      detail::dispatch(std::move(e), &event);
      break;
    }
    case sdl3::EVENT_TEXT_EDITING: {
      InputEvent e = made(keyboard_source().id, event.edit.timestamp);
      e.data = InputEvent::TextEditing{event.edit.text ? event.edit.text : "", event.edit.start, event.edit.length};
      detail::dispatch(std::move(e), &event);
      break;
    }
    case sdl3::EVENT_TEXT_INPUT: {
      InputEvent e = made(keyboard_source().id, event.text.timestamp);
      e.data = InputEvent::TextInput{event.text.text ? event.text.text : ""};
      detail::dispatch(std::move(e), &event);
      break;
    }
    case sdl3::EVENT_MOUSE_MOTION: {
      const sdl3::MouseMotionEvent& m = event.motion;
      if (!mouse_activity(m.which, m.timestamp)) break;
      InputEvent e = made(mouse_source().id, m.timestamp);
      e.data = InputEvent::PointerChanged{0, PointerPhase::Moved, m.x, m.y, m.xrel, m.yrel, 0, 0, sdl3::GetModState()};
      detail::dispatch(std::move(e), &event);
      break;
    }
    case sdl3::EVENT_MOUSE_BUTTON_DOWN:
    case sdl3::EVENT_MOUSE_BUTTON_UP: {
      const sdl3::MouseButtonEvent& b = event.button;
      if (!mouse_activity(b.which, b.timestamp)) break;
      InputEvent e = made(mouse_source().id, b.timestamp);
      e.data = InputEvent::PointerChanged{0, b.down ? PointerPhase::Down : PointerPhase::Up, b.x, b.y, 0, 0, b.button,
                                          0, sdl3::GetModState()};
      detail::dispatch(std::move(e), &event);
      break;
    }
    case sdl3::EVENT_MOUSE_WHEEL: {
      const sdl3::MouseWheelEvent& w = event.wheel;
      if (!mouse_activity(w.which, w.timestamp)) break;
      // SDL inverts the values of a flipped wheel, and f undoes that. The vertical sign is then
      // reversed for the router: y = 1 gives -1 on a normal wheel and 1 on a flipped one.
      const float f = w.direction == sdl3::MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      InputEvent e = made(mouse_source().id, w.timestamp);
      e.data = InputEvent::Scroll{w.mouse_x, w.mouse_y, w.x * f, -w.y * f, sdl3::GetModState()};
      detail::dispatch(std::move(e), &event);
      break;
    }
    case sdl3::EVENT_GAMEPAD_AXIS_MOTION: {
      const sdl3::GamepadAxisEvent& a = event.gaxis;
      InputEvent e = made(source_for_gamepad(a.which), a.timestamp);
      e.data = InputEvent::AxisChanged{a.axis, axis_value(a.value, a.axis)};
      detail::dispatch(std::move(e), &event);
      break;
    }
    case sdl3::EVENT_GAMEPAD_BUTTON_DOWN:
    case sdl3::EVENT_GAMEPAD_BUTTON_UP: {
      const sdl3::GamepadButtonEvent& b = event.gbutton;
      InputEvent e = made(source_for_gamepad(b.which), b.timestamp);
      e.data = InputEvent::ButtonChanged{b.button, b.down};
      detail::dispatch(std::move(e), &event);
      break;
    }
    case sdl3::EVENT_GAMEPAD_SENSOR_UPDATE: {
      const sdl3::GamepadSensorEvent& s = event.gsensor;
      // The range check keeps the subtraction below within SensorKind: SENSOR_ACCEL becomes 0 and
      // SENSOR_GYRO_R becomes 5.
      if (s.sensor < sdl3::SENSOR_ACCEL || s.sensor > sdl3::SENSOR_GYRO_R) break;
      InputEvent e = made(source_for_gamepad(s.which), s.timestamp);
      e.data = InputEvent::SensorChanged{uint8_t(s.sensor - 1), s.data[0], s.data[1], s.data[2], s.sensor_timestamp};
      detail::dispatch(std::move(e), &event);
      break;
    }
    case sdl3::EVENT_FINGER_DOWN:
    case sdl3::EVENT_FINGER_UP:
    case sdl3::EVENT_FINGER_MOTION:
    case sdl3::EVENT_FINGER_CANCELED: dispatch_finger(event.tfinger, event); break;
    case sdl3::EVENT_SENSOR_UPDATE: dispatch_sensor(event.sensor, event); break;
    default: break;
  }
}

// Reads what the gamepad already holds, so that a button pressed while connecting counts as down
// from the start. Axes pass through axis_value as in dispatch, so the first state and later events
// share one scale. If SDL has no open gamepad for the id, the state stays fully released.
InputSource gamepad_added(uint32_t instance) {
  const char* name = sdl3::GetGamepadNameForID(instance);
  SourceState state;
  if (sdl3::Gamepad* pad = sdl3::GetGamepadFromID(instance)) {
    for (uint32_t b = 0; b < SourceState::kButtons; ++b)
      state.set_button(b, sdl3::GetGamepadButton(pad, sdl3::GamepadButton(b)));
    for (uint32_t a = 0; a < SourceState::kAxes; ++a)
      state.set_axis(a, axis_value(sdl3::GetGamepadAxis(pad, sdl3::GamepadAxis(a)), a));
  }
  return detail::add_gamepad(instance, name ? name : "Controller", state);
}

void gamepad_removed(uint32_t instance) { detail::remove_gamepad(instance); }

void gamepad_remapped(uint32_t instance) { detail::remap_gamepad(instance); }

// No event marks the end of the auto-hide time, so this regular call is what hides an idle cursor.
// detail::now() is compared with SDL event timestamps, so both have to count on the same clock.
void update_cursor() {
  g_cursor.mode = pointer_mode();
  g_cursor.apply(detail::now());
}

void initialize_text_input() {
  // A new window starts with SDL's cursor shown and relative mode off.
  g_cursor = Cursor{};
  detail::set_text_input_backend(g_backend);
  // Focus is taken from the window's flags here, so the router does not depend on a later focus
  // event for its starting state.
  sdl3::Window* window = detail::host_window();
  if (window && (sdl3::GetWindowFlags(window) & sdl3::WINDOW_INPUT_FOCUS))
    detail::focus_gained();
  else
    detail::focus_lost();
}

}  // namespace zezedo::input::sdl
