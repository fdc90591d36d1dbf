#pragma once
// Events with SDL3's numbering and layouts. The audio-device events are
// here now; window, keyboard, mouse, gamepad, sensor and text events join
// this union and the translation in events.cpp as those layers arrive.
#include "platform/sdl/audio.h"
#include "platform/sdl/stdinc.h"

namespace sdl3 {

enum EventType : Uint32 {
  EVENT_FIRST = 0,
  EVENT_QUIT = 0x100,
  EVENT_AUDIO_DEVICE_ADDED = 0x1100,
  EVENT_AUDIO_DEVICE_REMOVED,
  EVENT_AUDIO_DEVICE_FORMAT_CHANGED,
  EVENT_USER = 0x8000,
  EVENT_LAST = 0xFFFF,
};

using WindowID = Uint32;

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
