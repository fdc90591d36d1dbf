#pragma once
// The input router: the one road every input event takes. It owns the
// input sources (keyboard, mouse, touch, the device's sensors, one per
// gamepad, and virtual ones) and a priority-ordered list of layers. An
// event goes from the highest layer down until one consumes it; a press
// remembers the layers it reached, so its release reaches exactly those;
// a layer that captures a source blocks the layers below it; text goes
// only to the owner of the text-input session. Main thread only. Changes
// asked for while the router delivers are deferred to its next drain.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/sdl/events.h"
#include "platform/sdl/input/gamepad.h"
#include "zezedo/lib/input/source_state.hpp"

namespace zezedo::input {

struct InputSource {
  enum class Kind : uint32_t { Keyboard = 0, Mouse = 1, Gamepad = 2, Touch = 3, DeviceSensors = 4 };
  // Native: the four built-in sources and SDL gamepads. Virtual: made by
  // create_source, the only ones inject and destroy_source accept.
  enum class Origin : uint32_t { Native = 0, Virtual = 1 };
  uint64_t id = 0;  // from 1, never reused
  Kind kind = Kind::Keyboard;
  Origin origin = Origin::Native;
};

enum class PointerPhase : uint32_t { Moved = 0, Down = 1, Up = 2, Cancelled = 3 };

enum class TextInputState : uint32_t {
  None = 0,      // no such session, or ended
  Pending = 1,   // begun, not yet decided
  Inactive = 2,  // another session or nobody owns text input
  Active = 3,    // owns text input; the back end runs for it
  Failed = 4,    // chosen, but there is no back end or it refused to start
};

// What a layer's pointer_mode callback answers.
enum class PointerMode : uint32_t { Unspecified = 0, Visible = 1, AutoHide = 2, Relative = 4 };

// The tagged union of an event's data; the order of its alternatives is
// part of the interface (some decisions test the index).
template <class... T>
using Enum = std::variant<T...>;

// The alternatives of an event's data, named InputEvent::KeyChanged and so
// on. (Declared outside InputEvent so that their member initialisers count
// when the variant is made.)
namespace events {
struct KeyChanged {
  uint32_t scancode = 0;  // SDL scancode
  uint32_t key = 0;       // SDL keycode
  uint16_t mod = 0;
  bool down = false;
  bool repeat = false;
};
struct ButtonChanged {
  uint32_t button = 0;  // SDL gamepad button
  bool down = false;
};
struct AxisChanged {
  uint32_t axis = 0;  // SDL gamepad axis
  float value = 0;    // sticks -1..1, triggers 0..1
};
struct PointerChanged {
  uint64_t pointer = 0;  // 0 for the mouse, the SDL finger id for touch
  PointerPhase phase = PointerPhase::Moved;
  float x = 0, y = 0, dx = 0, dy = 0;  // window coordinates
  uint8_t button = 0;                  // SDL mouse button, 0 for motion and touch
  float pressure = 0;                  // 0 for the mouse
  uint16_t mod = 0;
};
struct Scroll {
  float x = 0, y = 0;    // pointer position
  float dx = 0, dy = 0;  // positive dy: the wheel turned toward the user
  uint16_t mod = 0;
};
struct TextInput {
  std::string text;  // committed UTF-8
};
struct TextEditing {
  std::string text;  // UTF-8 composition
  int32_t start = 0;
  int32_t length = 0;
};
struct Cancelled {};
struct SourceChanged {
  enum class Change : uint32_t { Added = 0, Removed = 1, Remapped = 2 };
  Change change = Change::Added;
};
struct SensorChanged {
  uint8_t sensor = 0;  // SensorKind
  float x = 0, y = 0, z = 0;
  uint64_t sensor_timestamp = 0;  // ns
};
struct TextInputStateChanged {
  uint64_t session = 0;
  TextInputState state = TextInputState::None;
};
}  // namespace events

struct InputEvent {
  using KeyChanged = events::KeyChanged;
  using ButtonChanged = events::ButtonChanged;
  using AxisChanged = events::AxisChanged;
  using PointerChanged = events::PointerChanged;
  using Scroll = events::Scroll;
  using TextInput = events::TextInput;
  using TextEditing = events::TextEditing;
  using Cancelled = events::Cancelled;
  using SourceChanged = events::SourceChanged;
  using SensorChanged = events::SensorChanged;
  using TextInputStateChanged = events::TextInputStateChanged;

  // Callers fill at least source.id; the router fills in the rest.
  InputSource source;
  // ns on SDL's tick clock; 0 becomes the router's clock at dispatch.
  uint64_t timestamp = 0;
  Enum<KeyChanged, ButtonChanged, AxisChanged, PointerChanged, Scroll, TextInput, TextEditing, Cancelled,
       SourceChanged, SensorChanged, TextInputStateChanged>
      data;
};

using EventCallback = bool (*)(const InputEvent& event, void* user);  // true: consumed
using CapturesCallback = bool (*)(const InputSource& source, void* user);
using PointerModeCallback = uint32_t (*)(void* user);

struct LayerDescriptor {
  const char* name = nullptr;  // copied; null counts as ""
  int32_t priority = 0;        // higher runs first; equal ones in registration order
  EventCallback on_event = nullptr;  // required
  CapturesCallback captures = nullptr;
  PointerModeCallback pointer_mode = nullptr;
  void* user = nullptr;
  bool enabled = true;
};

struct TextInputArea {
  int32_t x = 0, y = 0, w = 0, h = 0;  // window coordinates
  int32_t cursor = 0;                  // offset within the area
  bool operator==(const TextInputArea&) const = default;
};

// Plain: text without automatic capitalisation or correction. Other values
// behave as Text.
enum class TextInputType : uint32_t { Text = 0, Number = 1, Plain = 2 };

struct TextInputOptions {
  TextInputType type = TextInputType::Text;
  bool multiline = false;
  std::optional<TextInputArea> area;
  bool operator==(const TextInputOptions&) const = default;
};

// Layers. The id is valid at once; the layer takes part from the next drain.
uint64_t register_layer(const LayerDescriptor& layer);  // 0 without on_event
// No callback of the layer runs after this, not even for what is queued.
void unregister_layer(uint64_t layer);
void set_layer_enabled(uint64_t layer, bool enabled);
// Some enabled layer above `priority` captures the connected source now.
bool captured_above(uint64_t source, int32_t priority);
// The pointer mode of the first layer with an opinion (Visible when the
// mouse is blocked there or nobody answers).
uint32_t pointer_mode();
// Runs deferred changes now; nothing inside a layer callback.
void reconcile();

// Sources.
InputSource keyboard_source();
InputSource mouse_source();
InputSource touch_source();
InputSource device_source();
std::vector<InputSource> sources();  // connected ones, in creation order
std::optional<InputSource> find_source(uint64_t id);  // empty for unknown or disconnected
std::string source_name(uint64_t id);  // a disconnected source keeps its name
uint64_t source_for_gamepad(uint32_t instance);
uint32_t gamepad_for_source(uint64_t id);
InputSource create_source(InputSource::Kind kind, const std::string& name);
void destroy_source(uint64_t id);  // virtual sources only
void inject(InputEvent event);     // events of virtual sources only
bool raw_button_pressed(uint64_t source, sdl3::GamepadButton button);
float raw_axis(uint64_t source, sdl3::GamepadAxis axis);
SourceState::Sensor raw_sensor(uint64_t source, SensorKind kind);

// Sensors of a source (gamepads through SDL; the device source through
// zezedo::device).
bool has_sensor(uint64_t source, SensorKind kind);
bool set_sensor_enabled(uint64_t source, SensorKind kind, bool on);

// Text-input sessions. A layer has at most one: beginning another ends it.
uint64_t begin_text_input(uint64_t layer, const TextInputOptions& options);  // 0 for an unknown layer
bool update_text_input(uint64_t session, const TextInputOptions& options);
void end_text_input(uint64_t session);
TextInputState text_input_state(uint64_t session);

namespace detail {

// From the SDL translation; the SDL event may be null.
void dispatch(InputEvent event, const sdl3::Event* sdl_event);
// The SDL event being routed right now, null outside dispatch.
const sdl3::Event* current_sdl_event();
InputSource add_gamepad(uint32_t instance, const std::string& name, const SourceState& state);
void remove_gamepad(uint32_t instance);
void remap_gamepad(uint32_t instance);
// Window focus: losing it lets go of the keyboard, mouse and touch.
void focus_lost();
void focus_gained();

// The platform's text-input service.
class TextInputBackend {
 public:
  virtual ~TextInputBackend() = default;
  virtual bool start(const TextInputOptions& options) = 0;
  virtual void stop() = 0;
  virtual void clear_composition() = 0;
  virtual void set_area(const std::optional<TextInputArea>& area) = 0;
};
void set_text_input_backend(TextInputBackend* backend);
void text_window_destroyed();

// A fresh router: new built-in sources with new ids; ids never go back.
// Not for the program (tests); refused inside a layer callback.
void reset();

// The router's clock (ns), SDL's tick clock unless a test sets another;
// null sets SDL's back.
using Clock = uint64_t (*)();
void set_clock(Clock clock);
uint64_t now();

}  // namespace detail

}  // namespace zezedo::input
