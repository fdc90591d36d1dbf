#pragma once
// Events with SDL3's numbering and layouts: window, keyboard and text,
// mouse, gamepad, touch, sensor, drop and audio-device events. Joystick and
// gamepad-touchpad events are not translated (nothing here reads them).
#include "platform/sdl/audio.h"
#include "platform/sdl/stdinc.h"
#include "platform/sdl/video_events.h"

namespace sdl3 {

enum EventType : Uint32 {
  EVENT_FIRST = 0,
  EVENT_QUIT = 0x100,
  // Window events carry SDL3's window id and two numbers (see WindowEvent).
  EVENT_WINDOW_SHOWN = 0x202,
  EVENT_WINDOW_HIDDEN,
  EVENT_WINDOW_EXPOSED,
  EVENT_WINDOW_MOVED,
  EVENT_WINDOW_RESIZED,
  EVENT_WINDOW_PIXEL_SIZE_CHANGED,
  EVENT_WINDOW_METAL_VIEW_RESIZED,
  EVENT_WINDOW_MINIMIZED,
  EVENT_WINDOW_MAXIMIZED,
  EVENT_WINDOW_RESTORED,
  EVENT_WINDOW_MOUSE_ENTER,
  EVENT_WINDOW_MOUSE_LEAVE,
  EVENT_WINDOW_FOCUS_GAINED,
  EVENT_WINDOW_FOCUS_LOST,
  EVENT_WINDOW_CLOSE_REQUESTED,
  EVENT_WINDOW_HIT_TEST,
  EVENT_WINDOW_ICCPROF_CHANGED,
  EVENT_WINDOW_DISPLAY_CHANGED,
  EVENT_WINDOW_DISPLAY_SCALE_CHANGED,
  EVENT_WINDOW_SAFE_AREA_CHANGED,
  EVENT_WINDOW_OCCLUDED,
  EVENT_WINDOW_ENTER_FULLSCREEN,
  EVENT_WINDOW_LEAVE_FULLSCREEN,
  EVENT_WINDOW_DESTROYED,
  EVENT_WINDOW_HDR_STATE_CHANGED,
  EVENT_WINDOW_FIRST = EVENT_WINDOW_SHOWN,
  EVENT_WINDOW_LAST = EVENT_WINDOW_HDR_STATE_CHANGED,
  EVENT_KEY_DOWN = 0x300,
  EVENT_KEY_UP,
  EVENT_TEXT_EDITING,
  EVENT_TEXT_INPUT,
  EVENT_MOUSE_MOTION = 0x400,
  EVENT_MOUSE_BUTTON_DOWN,
  EVENT_MOUSE_BUTTON_UP,
  EVENT_MOUSE_WHEEL,
  EVENT_GAMEPAD_AXIS_MOTION = 0x650,
  EVENT_GAMEPAD_BUTTON_DOWN,
  EVENT_GAMEPAD_BUTTON_UP,
  EVENT_GAMEPAD_ADDED,
  EVENT_GAMEPAD_REMOVED,
  EVENT_GAMEPAD_REMAPPED,
  EVENT_GAMEPAD_TOUCHPAD_DOWN,
  EVENT_GAMEPAD_TOUCHPAD_MOTION,
  EVENT_GAMEPAD_TOUCHPAD_UP,
  EVENT_GAMEPAD_SENSOR_UPDATE,
  // SDL2 has no cancelled touches: EVENT_FINGER_CANCELED does not arise.
  EVENT_FINGER_DOWN = 0x700,
  EVENT_FINGER_UP,
  EVENT_FINGER_MOTION,
  EVENT_FINGER_CANCELED,
  EVENT_DROP_FILE = 0x1000,
  EVENT_DROP_TEXT,
  EVENT_DROP_BEGIN,
  EVENT_DROP_COMPLETE,
  EVENT_DROP_POSITION,
  EVENT_AUDIO_DEVICE_ADDED = 0x1100,
  EVENT_AUDIO_DEVICE_REMOVED,
  EVENT_AUDIO_DEVICE_FORMAT_CHANGED,
  EVENT_SENSOR_UPDATE = 0x1200,
  EVENT_USER = 0x8000,
  EVENT_LAST = 0xFFFF,
};

struct CommonEvent {
  Uint32 type;
  Uint32 reserved;
  Uint64 timestamp;  // nanoseconds on GetTicksNS's clock
};

struct QuitEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
};

struct AudioDeviceEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
  AudioDeviceID which;
  bool recording;
  Uint8 padding1;
  Uint8 padding2;
  Uint8 padding3;
};

using Keycode = Uint32;
using Keymod = Uint16;
constexpr Keycode SDLK_RETURN = 0x0000000Du;
constexpr Keycode SDLK_F11 = 0x40000044u;
constexpr Keymod KMOD_NONE = 0x0000;
constexpr Keymod KMOD_LSHIFT = 0x0001;
constexpr Keymod KMOD_RSHIFT = 0x0002;
constexpr Keymod KMOD_LCTRL = 0x0040;
constexpr Keymod KMOD_RCTRL = 0x0080;
constexpr Keymod KMOD_LALT = 0x0100;
constexpr Keymod KMOD_RALT = 0x0200;
constexpr Keymod KMOD_LGUI = 0x0400;
constexpr Keymod KMOD_RGUI = 0x0800;
constexpr Keymod KMOD_SHIFT = KMOD_LSHIFT | KMOD_RSHIFT;
constexpr Keymod KMOD_CTRL = KMOD_LCTRL | KMOD_RCTRL;
constexpr Keymod KMOD_ALT = KMOD_LALT | KMOD_RALT;
constexpr Keymod KMOD_GUI = KMOD_LGUI | KMOD_RGUI;

// SDL2's key codes and modifier bits are SDL3's; SDL2 names no keyboard,
// so `which` is 0.
struct KeyboardEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
  WindowID windowID;
  Uint32 which;
  Uint32 scancode;
  Keycode key;
  Keymod mod;
  Uint16 raw;
  bool down;
  bool repeat;
};

// Texts from SDL2 stay valid until the next event is taken.
struct TextEditingEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
  WindowID windowID;
  const char* text;
  Sint32 start;
  Sint32 length;
};

struct TextInputEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
  WindowID windowID;
  const char* text;
};

using MouseButtonFlags = Uint32;

// SDL2's mouse positions are whole window units.
struct MouseMotionEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
  WindowID windowID;
  Uint32 which;  // a MouseID; TOUCH_MOUSEID for mouse events made of touches
  MouseButtonFlags state;
  float x;
  float y;
  float xrel;
  float yrel;
};

struct MouseButtonEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
  WindowID windowID;
  Uint32 which;
  Uint8 button;
  bool down;
  Uint8 clicks;
  Uint8 padding;
  float x;
  float y;
};

struct GamepadAxisEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
  JoystickID which;
  Uint8 axis;
  Uint8 padding1;
  Uint8 padding2;
  Uint8 padding3;
  Sint16 value;
  Uint16 padding4;
};

struct GamepadButtonEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
  JoystickID which;
  Uint8 button;
  bool down;
  Uint8 padding1;
  Uint8 padding2;
};

// SDL2 stamps sensor readings in microseconds; sensor_timestamp is that in ns.
struct GamepadSensorEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
  JoystickID which;
  Sint32 sensor;
  float data[3];
  Uint64 sensor_timestamp;
};

using TouchID = Uint64;
using FingerID = Uint64;

struct TouchFingerEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
  TouchID touchID;
  FingerID fingerID;
  float x;  // 0..1 across the window
  float y;
  float dx;
  float dy;
  float pressure;
  WindowID windowID;
};

using SensorID = Uint32;

struct SensorEvent {
  EventType type;
  Uint32 reserved;
  Uint64 timestamp;
  SensorID which;
  float data[6];
  Uint64 sensor_timestamp;
};

struct UserEvent {
  Uint32 type;
  Uint32 reserved;
  Uint64 timestamp;
  WindowID windowID;
  Sint32 code;
  void* data1;
  void* data2;
};

union Event {
  Uint32 type;
  CommonEvent common;
  QuitEvent quit;
  WindowEvent window;
  KeyboardEvent key;
  TextEditingEvent edit;
  TextInputEvent text;
  MouseMotionEvent motion;
  MouseButtonEvent button;
  MouseWheelEvent wheel;
  GamepadDeviceEvent gdevice;
  GamepadAxisEvent gaxis;
  GamepadButtonEvent gbutton;
  GamepadSensorEvent gsensor;
  TouchFingerEvent tfinger;
  SensorEvent sensor;
  DropEvent drop;
  AudioDeviceEvent adevice;
  UserEvent user;
  Uint8 padding[128];
};
static_assert(sizeof(Event) == 128);

void PumpEvents();
// True with the next event in `event` (which may be null to only look).
bool PollEvent(Event* event);
bool WaitEvent(Event* event);
bool WaitEventTimeout(Event* event, Sint32 timeoutMS);
// Queues a copy; a zero timestamp becomes now.
bool PushEvent(Event* event);

// Whether an event of a type in minType..maxType waits, without pumping;
// any thread. SDL2's own queue counts for the gamepad device events (added,
// removed, remapped), which are all a waiting SDL2 event is looked at for.
bool HasEvents(Uint32 minType, Uint32 maxType);
// A block of `numevents` new user event numbers, 0 when none are left.
Uint32 RegisterEvents(int numevents);

}  // namespace sdl3

namespace sdl3 {

// Called with each event as it enters the queue, on the thread that queues
// it; the answer is ignored, as SDL3 ignores it for watches.
using EventFilter = bool (*)(void* userdata, Event* event);
bool AddEventWatch(EventFilter filter, void* userdata);
void RemoveEventWatch(EventFilter filter, void* userdata);

}  // namespace sdl3
