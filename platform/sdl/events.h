#pragma once
// Events with SDL3's numbering and layouts. The audio-device events are
// here now; window, keyboard, mouse, gamepad, sensor and text events join
// this union and the translation in events.cpp as those layers arrive.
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
  EVENT_MOUSE_WHEEL = 0x403,
  EVENT_GAMEPAD_ADDED = 0x653,
  EVENT_GAMEPAD_REMOVED,
  EVENT_GAMEPAD_REMAPPED,
  EVENT_DROP_FILE = 0x1000,
  EVENT_DROP_TEXT,
  EVENT_DROP_BEGIN,
  EVENT_DROP_COMPLETE,
  EVENT_DROP_POSITION,
  EVENT_AUDIO_DEVICE_ADDED = 0x1100,
  EVENT_AUDIO_DEVICE_REMOVED,
  EVENT_AUDIO_DEVICE_FORMAT_CHANGED,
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
constexpr Keymod KMOD_LALT = 0x0100;
constexpr Keymod KMOD_RALT = 0x0200;
constexpr Keymod KMOD_ALT = KMOD_LALT | KMOD_RALT;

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
  MouseWheelEvent wheel;
  GamepadDeviceEvent gdevice;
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
