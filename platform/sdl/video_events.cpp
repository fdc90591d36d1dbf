// SDL2's window, wheel, gamepad-device and drop events in SDL3's form, and
// the event watches.
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/sdl/events.h"
#include "platform/sdl/timer.h"
#include "platform/sdl/video_events_internal.h"
#include "platform/sdl/video_internal.h"

namespace sdl3 {
namespace {

// Filters with their userdata, in the order they were added, which is also the order runWatches
// calls them in. The same pair may be present more than once.
struct Watches {
  std::mutex lock;
  std::vector<std::pair<EventFilter, void*>> list;
};
Watches& watches() {
  static Watches* w = new Watches;
  return *w;
}

// Texts of translated drop and text-input events: queued until their event
// is taken, then kept until the next event is taken.
struct DropTexts {
  std::mutex lock;
  // Keyed by the address of the characters, the same pointer the event carries, so eventTaken can
  // find the owner from the event alone.
  std::map<const char*, std::unique_ptr<char[]>> queued;
  std::vector<std::unique_ptr<char[]>> handedOut;
};
DropTexts& dropTexts() {
  static DropTexts* d = new DropTexts;
  return *d;
}

}  // namespace

const char* detail::keepText(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto copy = std::make_unique<char[]>(n);
  std::memcpy(copy.get(), text, n);
  // Taken before the move, which empties copy. Moving the unique_ptr does not move the characters,
  // so p stays right both as the key and as the pointer in the event.
  const char* p = copy.get();
  DropTexts& d = dropTexts();
  std::lock_guard g(d.lock);
  d.queued.emplace(p, std::move(copy));
  return p;
}

namespace {

Event windowEvent(EventType type, WindowID id, Sint32 data1 = 0, Sint32 data2 = 0) {
  Event e{};
  e.window.type = type;
  // The time of translation on the layer's nanosecond clock, not SDL2's own millisecond stamp.
  e.window.timestamp = GetTicksNS();
  e.window.windowID = id;
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

// After a size or display change SDL3 also says whether the pixel size and
// the scale changed; SDL2 leaves that to be measured.
void derivedChanges(WindowID id, std::vector<Event>& out) {
  Window* window = GetWindowFromID(id);
  detail::WindowFacts before;
  // A window that is already gone, or that never entered the layer's table, has nothing to compare
  // with and yields no events.
  if (!window || !detail::windowFacts(id, before)) return;
  const detail::WindowFacts now = detail::measure(window);
  // An 800x600 window moved to a display of density 2 goes from 800x600 to 1600x1200 pixels and
  // from scale 1 to 2, so both events follow. Enlarged at an unchanged density, it gives only the
  // pixel size event.
  if (now.pixelW != before.pixelW || now.pixelH != before.pixelH)
    out.push_back(windowEvent(EVENT_WINDOW_PIXEL_SIZE_CHANGED, id, now.pixelW, now.pixelH));
  if (now.scale != before.scale) out.push_back(windowEvent(EVENT_WINDOW_DISPLAY_SCALE_CHANGED, id));
  // Stored only after the comparison. Without it, each later size or display change would report
  // the same difference again.
  detail::updateWindowFacts(id, now);
}

void translateWindow(const SDL_WindowEvent& in, std::vector<Event>& out) {
  const WindowID id = in.windowID;
  switch (in.event) {
    case SDL_WINDOWEVENT_SHOWN: out.push_back(windowEvent(EVENT_WINDOW_SHOWN, id)); break;
    case SDL_WINDOWEVENT_HIDDEN: out.push_back(windowEvent(EVENT_WINDOW_HIDDEN, id)); break;
    case SDL_WINDOWEVENT_EXPOSED: out.push_back(windowEvent(EVENT_WINDOW_EXPOSED, id)); break;
    case SDL_WINDOWEVENT_MOVED: out.push_back(windowEvent(EVENT_WINDOW_MOVED, id, in.data1, in.data2)); break;
    // SDL2 says RESIZED only for outside resizes and SIZE_CHANGED for all;
    // SDL3's RESIZED is the latter.
    case SDL_WINDOWEVENT_RESIZED: break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // Queued ahead of the derived events, so a receiver learns the new window size before the
      // new pixel size.
      out.push_back(windowEvent(EVENT_WINDOW_RESIZED, id, in.data1, in.data2));
      derivedChanges(id, out);
      break;
    case SDL_WINDOWEVENT_MINIMIZED: out.push_back(windowEvent(EVENT_WINDOW_MINIMIZED, id)); break;
    case SDL_WINDOWEVENT_MAXIMIZED: out.push_back(windowEvent(EVENT_WINDOW_MAXIMIZED, id)); break;
    case SDL_WINDOWEVENT_RESTORED: out.push_back(windowEvent(EVENT_WINDOW_RESTORED, id)); break;
    case SDL_WINDOWEVENT_ENTER: out.push_back(windowEvent(EVENT_WINDOW_MOUSE_ENTER, id)); break;
    case SDL_WINDOWEVENT_LEAVE: out.push_back(windowEvent(EVENT_WINDOW_MOUSE_LEAVE, id)); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back(windowEvent(EVENT_WINDOW_FOCUS_GAINED, id)); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: out.push_back(windowEvent(EVENT_WINDOW_FOCUS_LOST, id)); break;
    case SDL_WINDOWEVENT_CLOSE: out.push_back(windowEvent(EVENT_WINDOW_CLOSE_REQUESTED, id)); break;
    case SDL_WINDOWEVENT_HIT_TEST: out.push_back(windowEvent(EVENT_WINDOW_HIT_TEST, id)); break;
    case SDL_WINDOWEVENT_ICCPROF_CHANGED: out.push_back(windowEvent(EVENT_WINDOW_ICCPROF_CHANGED, id)); break;
    // SDL3 names displays by ids from 1; SDL2 by index from 0.
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      out.push_back(windowEvent(EVENT_WINDOW_DISPLAY_CHANGED, id, in.data1 + 1));
      derivedChanges(id, out);
      break;
    default: break;  // TAKE_FOCUS has no SDL3 counterpart
  }
}

}  // namespace

namespace detail {

// Appends whatever SDL3 events correspond to one SDL2 event. True means the type was dealt with
// here, even if nothing was appended, as for SDL_WINDOWEVENT_RESIZED; false leaves out untouched.
bool translateVideo(const SDL_Event& in, std::vector<Event>& out) {
  Event e{};
  e.common.timestamp = GetTicksNS();
  switch (in.type) {
    case SDL_WINDOWEVENT:
      translateWindow(in.window, out);
      return true;
    case SDL_MOUSEWHEEL:
      e.wheel.type = EVENT_MOUSE_WHEEL;
      e.wheel.windowID = in.wheel.windowID;
      e.wheel.which = in.wheel.which;
      e.wheel.x = in.wheel.preciseX;
      e.wheel.y = in.wheel.preciseY;
      e.wheel.direction = in.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? MOUSEWHEEL_FLIPPED : MOUSEWHEEL_NORMAL;
      e.wheel.mouse_x = float(in.wheel.mouseX);
      e.wheel.mouse_y = float(in.wheel.mouseY);
      out.push_back(e);
      return true;
    case SDL_CONTROLLERDEVICEADDED:
      e.gdevice.type = EVENT_GAMEPAD_ADDED;
      // SDL2 gives a device index when a controller is added but an instance id when it is removed
      // or remapped. Looking up the instance id here lets all three events name the same gamepad
      // alike.
      e.gdevice.which = idFromSdl2(SDL_JoystickGetDeviceInstanceID(in.cdevice.which));
      out.push_back(e);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
      e.gdevice.type = in.type == SDL_CONTROLLERDEVICEREMOVED ? EVENT_GAMEPAD_REMOVED : EVENT_GAMEPAD_REMAPPED;
      e.gdevice.which = idFromSdl2(in.cdevice.which);
      out.push_back(e);
      return true;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      e.drop.type = in.type == SDL_DROPFILE   ? EVENT_DROP_FILE
                    : in.type == SDL_DROPTEXT ? EVENT_DROP_TEXT
                    : in.type == SDL_DROPBEGIN ? EVENT_DROP_BEGIN
                                               : EVENT_DROP_COMPLETE;
      e.drop.windowID = in.drop.windowID;
      // The copy has to be made before the free on the next line. Begin and complete events carry
      // no text: null stays null, and freeing null does nothing.
      e.drop.data = detail::keepText(in.drop.file);
      SDL_free(in.drop.file);  // the receiver owns SDL2's copy
      out.push_back(e);
      return true;
    default:
      return false;
  }
}

// Works on a copy of the list with the lock released, so a filter may add or remove watches
// without deadlock. A watch removed during the run can therefore still be called once more. The
// filters' results are ignored, but changes they make to the event reach the later ones and the
// caller.
void runWatches(Event& event) {
  std::vector<std::pair<EventFilter, void*>> list;
  {
    Watches& w = watches();
    std::lock_guard g(w.lock);
    list = w.list;
  }
  for (auto& [filter, userdata] : list) filter(userdata, &event);
}

void eventTaken(const Event& event) {
  DropTexts& d = dropTexts();
  std::lock_guard g(d.lock);
  // Frees the texts of the event taken before this one, so their pointers end here; this event's
  // texts are moved in below and last until the next call.
  d.handedOut.clear();
  const char* texts[2] = {nullptr, nullptr};
  if (event.type >= EVENT_DROP_FILE && event.type <= EVENT_DROP_POSITION) {
    // translateVideo leaves source null, and null entries are skipped below.
    texts[0] = event.drop.source;
    texts[1] = event.drop.data;
  } else if (event.type == EVENT_TEXT_EDITING) {
    texts[0] = event.edit.text;
  } else if (event.type == EVENT_TEXT_INPUT) {
    texts[0] = event.text.text;
  }
  for (const char* text : texts) {
    if (!text) continue;
    auto it = d.queued.find(text);
    // A pointer that did not come from keepText is not in the map and stays with whoever owns it.
    if (it == d.queued.end()) continue;
    // Ownership moves out before the erase, which then drops only an empty entry; the characters
    // keep their address, so the event's pointer remains valid.
    d.handedOut.push_back(std::move(it->second));
    d.queued.erase(it);
  }
}

}  // namespace detail

bool AddEventWatch(EventFilter filter, void* userdata) {
  if (!filter) return false;
  Watches& w = watches();
  std::lock_guard g(w.lock);
  w.list.emplace_back(filter, userdata);
  return true;
}

void RemoveEventWatch(EventFilter filter, void* userdata) {
  Watches& w = watches();
  std::lock_guard g(w.lock);
  for (auto it = w.list.begin(); it != w.list.end(); ++it) {
    // Both filter and userdata must match, and only the first match goes: a pair added twice has
    // to be removed twice.
    if (it->first == filter && it->second == userdata) {
      w.list.erase(it);
      return;
    }
  }
}

}  // namespace sdl3
