// One queue of SDL3 events: SDL2's events are translated into it when
// pumped, events pushed through the layer go straight in, so the order of
// both is kept. SDL2 events with no SDL3 counterpart yet are dropped here.
// Window-side events are translated in video_events.cpp.
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <deque>
#include <mutex>
#include <vector>

#include "platform/sdl/audio_internal.h"
#include "platform/sdl/events.h"
#include "platform/sdl/init.h"
#include "platform/sdl/timer.h"
#include "platform/sdl/video_events_internal.h"

namespace sdl3 {
namespace {

struct Queue {
  std::mutex lock;
  std::deque<Event> events;
  Uint32 nextUser = EVENT_USER + 1;
};

Queue& queue() {
  static Queue* q = new Queue;
  return *q;
}

// SDL2's audio events. An addition names the device by its index in
// SDL2's list, a removal only ever concerns an open device (SDL2 says
// nothing when a device nobody opened goes away), and SDL2 never reports a
// changed format, so EVENT_AUDIO_DEVICE_FORMAT_CHANGED does not arise.
bool translateAudio(const SDL_AudioDeviceEvent& in, Event& out) {
  out.adevice.recording = in.iscapture != 0;
  if (in.type == SDL_AUDIODEVICEADDED) {
    out.adevice.type = EVENT_AUDIO_DEVICE_ADDED;
    out.adevice.which = detail::audioDeviceAdded(int(in.which), in.iscapture != 0);
  } else {
    out.adevice.type = EVENT_AUDIO_DEVICE_REMOVED;
    out.adevice.which = detail::audioDeviceLost(in.which);
  }
  return true;
}

void translateKey(const SDL_KeyboardEvent& in, Event& out) {
  out.key.type = in.type == SDL_KEYDOWN ? EVENT_KEY_DOWN : EVENT_KEY_UP;
  out.key.windowID = in.windowID;
  out.key.scancode = Uint32(in.keysym.scancode);
  out.key.key = Keycode(in.keysym.sym);
  out.key.mod = Keymod(in.keysym.mod);
  out.key.raw = Uint16(in.keysym.scancode);
  out.key.down = in.state == SDL_PRESSED;
  out.key.repeat = in.repeat != 0;
}

bool translate(const SDL_Event& in, Event& out) {
  out = Event{};
  // SDL2's stamps are milliseconds on its own clock; the layer's clock at
  // translation is the nearest SDL3 stamp.
  out.common.timestamp = GetTicksNS();
  switch (in.type) {
    case SDL_QUIT:
      out.quit.type = EVENT_QUIT;
      return true;
    case SDL_AUDIODEVICEADDED:
    case SDL_AUDIODEVICEREMOVED:
      return translateAudio(in.adevice, out);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      translateKey(in.key, out);
      return true;
    default:
      return false;
  }
}

// Moves SDL2's waiting events into the queue. Pumping asks the system for
// new ones, which only the main thread may do.
void drainSdl2(bool pump) {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
  if (pump) SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    std::vector<Event> outs(1);
    if (!translate(e, outs[0])) {
      outs.clear();
      if (!detail::translateVideo(e, outs)) continue;
    }
    for (Event& out : outs) {
      detail::runWatches(out);
      std::lock_guard<std::mutex> g(queue().lock);
      queue().events.push_back(out);
    }
  }
}

bool take(Event* event) {
  Queue& q = queue();
  std::lock_guard<std::mutex> g(q.lock);
  if (q.events.empty()) return false;
  if (event) {
    *event = q.events.front();
    q.events.pop_front();
    detail::eventTaken(*event);
  }
  return true;
}

}  // namespace

void PumpEvents() { drainSdl2(true); }

bool PollEvent(Event* event) {
  drainSdl2(true);
  return take(event);
}

bool WaitEventTimeout(Event* event, Sint32 timeoutMS) {
  const Uint64 end = GetTicksNS() + (timeoutMS < 0 ? 0 : MS_TO_NS(Uint64(timeoutMS)));
  for (;;) {
    if (PollEvent(event)) return true;
    if (timeoutMS >= 0 && GetTicksNS() >= end) return false;
    // SDL2 wakes on its own events; pushed ones are seen within a millisecond.
    if (SDL_WasInit(SDL_INIT_EVENTS))
      SDL_WaitEventTimeout(nullptr, 1);
    else
      Delay(1);
  }
}

bool WaitEvent(Event* event) { return WaitEventTimeout(event, -1); }

bool PushEvent(Event* event) {
  if (!event) return SetError("Parameter 'event' is invalid");
  drainSdl2(false);  // what SDL2 already holds came first
  Event copy = *event;
  if (copy.common.timestamp == 0) copy.common.timestamp = GetTicksNS();
  detail::runWatches(copy);
  std::lock_guard<std::mutex> g(queue().lock);
  queue().events.push_back(copy);
  return true;
}

Uint32 RegisterEvents(int numevents) {
  if (numevents <= 0) return 0;
  Queue& q = queue();
  std::lock_guard<std::mutex> g(q.lock);
  if (q.nextUser + Uint32(numevents) > EVENT_LAST + 1u) return 0;
  const Uint32 first = q.nextUser;
  q.nextUser += Uint32(numevents);
  return first;
}

}  // namespace sdl3
