// One queue of SDL3 events: SDL2's events are translated into it when
// pumped, events pushed through the layer go straight in, so the order of
// both is kept. SDL2 events with no SDL3 counterpart yet are dropped here.
// Window-side events are translated in video_events.cpp, input events here.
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

// SDL2's gamepad events name the joystick's instance (the layer's id less
// one); its buttons are SDL3's up to the touchpad, its axes all of SDL3's.
void translateGamepad(const SDL_Event& in, Event& out) {
  switch (in.type) {
    case SDL_CONTROLLERAXISMOTION:
      out.gaxis.type = EVENT_GAMEPAD_AXIS_MOTION;
      out.gaxis.which = detail::idFromSdl2(in.caxis.which);
      out.gaxis.axis = in.caxis.axis;
      out.gaxis.value = in.caxis.value;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      out.gbutton.type = in.type == SDL_CONTROLLERBUTTONDOWN ? EVENT_GAMEPAD_BUTTON_DOWN : EVENT_GAMEPAD_BUTTON_UP;
      out.gbutton.which = detail::idFromSdl2(in.cbutton.which);
      out.gbutton.button = in.cbutton.button;
      out.gbutton.down = in.cbutton.state == SDL_PRESSED;
      break;
    default:  // SDL_CONTROLLERSENSORUPDATE
      out.gsensor.type = EVENT_GAMEPAD_SENSOR_UPDATE;
      out.gsensor.which = detail::idFromSdl2(in.csensor.which);
      out.gsensor.sensor = in.csensor.sensor;
      for (int i = 0; i < 3; ++i) out.gsensor.data[i] = in.csensor.data[i];
      out.gsensor.sensor_timestamp = in.csensor.timestamp_us * 1000;
      break;
  }
}

void translateMouse(const SDL_Event& in, Event& out) {
  if (in.type == SDL_MOUSEMOTION) {
    out.motion.type = EVENT_MOUSE_MOTION;
    out.motion.windowID = in.motion.windowID;
    out.motion.which = in.motion.which;
    out.motion.state = in.motion.state;
    out.motion.x = float(in.motion.x);
    out.motion.y = float(in.motion.y);
    out.motion.xrel = float(in.motion.xrel);
    out.motion.yrel = float(in.motion.yrel);
    return;
  }
  out.button.type = in.type == SDL_MOUSEBUTTONDOWN ? EVENT_MOUSE_BUTTON_DOWN : EVENT_MOUSE_BUTTON_UP;
  out.button.windowID = in.button.windowID;
  out.button.which = in.button.which;
  out.button.button = in.button.button;
  out.button.down = in.button.state == SDL_PRESSED;
  out.button.clicks = in.button.clicks;
  out.button.x = float(in.button.x);
  out.button.y = float(in.button.y);
}

void translateFinger(const SDL_TouchFingerEvent& in, Event& out) {
  out.tfinger.type = in.type == SDL_FINGERDOWN ? EVENT_FINGER_DOWN
                     : in.type == SDL_FINGERUP ? EVENT_FINGER_UP
                                               : EVENT_FINGER_MOTION;
  out.tfinger.touchID = TouchID(in.touchId);
  out.tfinger.fingerID = FingerID(in.fingerId);
  out.tfinger.x = in.x;
  out.tfinger.y = in.y;
  out.tfinger.dx = in.dx;
  out.tfinger.dy = in.dy;
  out.tfinger.pressure = in.pressure;
  out.tfinger.windowID = in.windowID;
}

// SDL2 carries short texts inside the event and long compositions (the
// _EXT form) in memory the receiver frees; SDL3 points at texts that stay
// valid a while. Either way the layer keeps a copy.
void translateText(const SDL_Event& in, Event& out) {
  switch (in.type) {
    case SDL_TEXTINPUT:
      out.text.type = EVENT_TEXT_INPUT;
      out.text.windowID = in.text.windowID;
      out.text.text = detail::keepText(in.text.text);
      break;
    case SDL_TEXTEDITING:
      out.edit.type = EVENT_TEXT_EDITING;
      out.edit.windowID = in.edit.windowID;
      out.edit.text = detail::keepText(in.edit.text);
      out.edit.start = in.edit.start;
      out.edit.length = in.edit.length;
      break;
    default:  // SDL_TEXTEDITING_EXT
      out.edit.type = EVENT_TEXT_EDITING;
      out.edit.windowID = in.editExt.windowID;
      out.edit.text = detail::keepText(in.editExt.text ? in.editExt.text : "");
      out.edit.start = in.editExt.start;
      out.edit.length = in.editExt.length;
      SDL_free(in.editExt.text);
      break;
  }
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
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_TEXTEDITING_EXT:
      translateText(in, out);
      return true;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      translateMouse(in, out);
      return true;
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERSENSORUPDATE:
      translateGamepad(in, out);
      return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      translateFinger(in.tfinger, out);
      return true;
    case SDL_SENSORUPDATE:
      out.sensor.type = EVENT_SENSOR_UPDATE;
      out.sensor.which = detail::idFromSdl2(in.sensor.which);
      for (int i = 0; i < 6; ++i) out.sensor.data[i] = in.sensor.data[i];
      out.sensor.sensor_timestamp = in.sensor.timestamp_us * 1000;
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

bool HasEvents(Uint32 minType, Uint32 maxType) {
  {
    std::lock_guard<std::mutex> g(queue().lock);
    for (const Event& e : queue().events)
      if (e.type >= minType && e.type <= maxType) return true;
  }
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
  if (minType > EVENT_GAMEPAD_REMAPPED || maxType < EVENT_GAMEPAD_ADDED) return false;
  return SDL_HasEvents(SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMAPPED) ||
         SDL_HasEvents(SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED);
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
