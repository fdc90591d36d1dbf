/*
 * Owns the SDL window, its optional renderer and the event pump, and decides when the program is
 * paused. poll_events drains SDL through process_event, which routes input, updates sizes and the
 * pause state, and collects the host's events in g_events. Events made outside the pump wait in
 * g_pendingEvents under g_eventMutex until the next poll. initialize comes before create_window,
 * and create_renderer needs that window; shutdown undoes them in reverse. With a surface type
 * other than the SDL window, most window calls do nothing and size changes skip SDL's queue.
 */
#include "zezedo/lib/shell/window.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sdl/hints.h"
#include "platform/sdl/init.h"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/host/time.hpp"
#include "zezedo/lib/imgui/imgui.hpp"
#include "zezedo/lib/imgui/imgui_renderer.hpp"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/host.hpp"
#include "zezedo/lib/input/router.hpp"
#include "zezedo/lib/input/sdl_input.hpp"
#include "zezedo/lib/shell/surface.hpp"

namespace zezedo::window {
namespace {

constexpr Module Log{"zezedo::window"};

sdl3::Window* g_window = nullptr;
sdl3::Renderer* g_renderer = nullptr;
// Exactly what initialize started, so shutdown quits no more than that. It is 0 for a headless
// surface, which also skips the event watch.
sdl3::InitFlags g_initializedSubsystems = 0;
std::atomic<ZezedoSurfaceType> g_surfaceType{ZEZEDO_SURFACE_SDL_WINDOW};
std::atomic<bool> g_surfaceReady{true};
// Written by lifecycle_event_watch, which SDL may call on whichever thread adds the event, hence
// atomic.
std::atomic<bool> g_backgrounded{false};
// Set by evaluate_pause once a shown window is seen with focus; until then a lack of focus does
// not pause.
bool g_gotFocus = false;
// The pause state last announced, so process_event reports only transitions.
bool g_lastPaused = false;
ZezedoWindowSize g_windowSize{};
std::mutex g_eventMutex;
std::vector<ZezedoEvent> g_pendingEvents;
// Backs the array poll_events returns, so its contents have to stay put until the next poll.
std::vector<ZezedoEvent> g_events;
// Holds the text that drop events in g_events point to. A deque leaves existing strings in place
// when one is appended; a vector could move them and break the pointers to short strings stored
// inside the object.
std::deque<std::string> g_eventStrings;

using time::internal::PauseReason;
using time::internal::set_pause_reason;

bool set_hint(const char* name, const char* value) {
  if (sdl3::SetHint(name, value)) return true;
  Log.error("Error setting {}: {}", name, sdl3::GetError());
  return false;
}

// Presentation goes to the SDL window (rather than a host surface).
bool xfb_is_sdl_window() { return g_surfaceType == ZEZEDO_SURFACE_SDL_WINDOW && g_window != nullptr; }

// Not a pure query: it also records the first focus in g_gotFocus, whoever calls it. Only a window
// that receives the presentation can pause here.
bool evaluate_pause() {
  if (!xfb_is_sdl_window()) return false;
  const sdl3::WindowFlags flags = sdl3::GetWindowFlags(g_window);
  // These pause whatever pauseOnFocusLost says, and they come before the focus test, so a hidden
  // window never counts as having had focus.
  if (g_backgrounded || !g_surfaceReady || (flags & sdl3::WINDOW_HIDDEN)) return true;
  const bool focused = (flags & sdl3::WINDOW_INPUT_FOCUS) != 0;
  // A window that starts behind others only pauses once it has had focus.
  if (!g_gotFocus) {
    g_gotFocus = focused;
    return false;
  }
  // A window that has focus but is minimized still pauses: focused is true, the minimized test
  // makes the bracket false, and the negation gives true.
  return g_config.pauseOnFocusLost && !(focused && !(flags & sdl3::WINDOW_MINIMIZED));
}

ZezedoEvent event_of(ZezedoEventType type) {
  ZezedoEvent e{};
  e.type = type;
  return e;
}

ZezedoEvent size_event(ZezedoEventType type, const ZezedoWindowSize& size) {
  ZezedoEvent e = event_of(type);
  e.windowSize = size;
  return e;
}

// Measures the window once and applies what changed; returns the size.
ZezedoWindowSize update_size() {
  const ZezedoWindowSize size = refresh_window_size();
  // The present target follows the window; the EFB follows it at the next frame.
  if (xfb_is_sdl_window())
    gfx::present::resize_sdl_target(gfx::xfb_target(), size.width, size.height, size.nativeFbWidth,
                                    size.nativeFbHeight, size.scale);
  // Placed after the present target's resize, so the target is brought up to date even when the
  // measured size equals the last one.
  if (size == g_windowSize) return size;
  // The stored scale is 0 before the first measurement and after shutdown, so the first value is
  // not logged as a change.
  if (size.scale != g_windowSize.scale && g_windowSize.scale > 0.0f) Log.info("Display scale changed to {}", size.scale);
  g_windowSize = size;
  if (g_renderer) {
    sdl3::SetRenderLogicalPresentation(g_renderer, int(size.nativeFbWidth), int(size.nativeFbHeight),
                                       sdl3::LOGICAL_PRESENTATION_DISABLED);
    sdl3::SetRenderScale(g_renderer, size.scale, size.scale);
  }
  return size;
}

// Events that carry no window, such as those of gamepads, leave id at 0 and count as ours. A
// nonzero id has to match our window, and only while the SDL window is the surface. Drop, window
// and user events are recognized by type range.
bool is_ours(const sdl3::Event& event) {
  sdl3::WindowID id = 0;
  switch (event.type) {
    case sdl3::EVENT_KEY_DOWN:
    case sdl3::EVENT_KEY_UP: id = event.key.windowID; break;
    case sdl3::EVENT_TEXT_EDITING: id = event.edit.windowID; break;
    case sdl3::EVENT_TEXT_INPUT: id = event.text.windowID; break;
    case sdl3::EVENT_MOUSE_MOTION: id = event.motion.windowID; break;
    case sdl3::EVENT_MOUSE_BUTTON_DOWN:
    case sdl3::EVENT_MOUSE_BUTTON_UP: id = event.button.windowID; break;
    case sdl3::EVENT_MOUSE_WHEEL: id = event.wheel.windowID; break;
    case sdl3::EVENT_FINGER_DOWN:
    case sdl3::EVENT_FINGER_UP:
    case sdl3::EVENT_FINGER_MOTION:
    case sdl3::EVENT_FINGER_CANCELED: id = event.tfinger.windowID; break;
    default:
      if (event.type >= sdl3::EVENT_WINDOW_FIRST && event.type <= sdl3::EVENT_WINDOW_LAST)
        id = event.window.windowID;
      else if (event.type >= sdl3::EVENT_DROP_FILE && event.type <= sdl3::EVENT_DROP_POSITION)
        id = event.drop.windowID;
      else if (event.type >= sdl3::EVENT_USER)
        id = event.user.windowID;
      break;
  }
  if (id == 0) return true;
  return g_surfaceType == ZEZEDO_SURFACE_SDL_WINDOW && g_window && id == sdl3::GetWindowID(g_window);
}

// The order matters to the host: events translated by the switch come first, then a pause change,
// and last the raw SDL event, which is forwarded even for foreign windows.
void process_event(sdl3::Event& event) {
  const bool ours = is_ours(event);
  // 0 means that no custom event range was registered, so the default case must not match against
  // it.
  const uint32_t customStart = g_sdlCustomEventsStart;
  // Input goes to the router (ImGui sees it through its layer), the rest
  // of ours to ImGui directly.
  const bool routed = ours && input::sdl::is_routed_event(event);
  if (ours && !routed && imgui::is_initialized()) imgui::platform_process_event(event);
  switch (event.type) {
    case sdl3::EVENT_QUIT: g_events.push_back(event_of(ZEZEDO_EVENT_QUIT)); break;
    case sdl3::EVENT_WINDOW_MOVED:
      if (ours) {
        ZezedoEvent e = event_of(ZEZEDO_EVENT_WINDOW_MOVED);
        e.windowPos = {event.window.data1, event.window.data2};
        g_events.push_back(e);
      }
      break;
    case sdl3::EVENT_WINDOW_PIXEL_SIZE_CHANGED:
      if (ours) g_events.push_back(size_event(ZEZEDO_EVENT_WINDOW_RESIZED, update_size()));
      break;
    case sdl3::EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
      if (ours) g_events.push_back(size_event(ZEZEDO_EVENT_DISPLAY_SCALE_CHANGED, update_size()));
      break;
    case sdl3::EVENT_WINDOW_CLOSE_REQUESTED:
      if (ours) g_events.push_back(event_of(ZEZEDO_EVENT_QUIT));
      break;
    case sdl3::EVENT_WINDOW_FOCUS_GAINED:
      if (ours) input::detail::focus_gained();
      break;
    case sdl3::EVENT_WINDOW_FOCUS_LOST:
      if (ours) input::detail::focus_lost();
      break;
    case sdl3::EVENT_MOUSE_WHEEL:
      if (ours) gamepad::set_mouse_scroll(event.wheel.x, event.wheel.y);
      break;
    case sdl3::EVENT_GAMEPAD_ADDED: {
      ZezedoEvent e = event_of(ZEZEDO_EVENT_CONTROLLER_ADDED);
      e.controller = gamepad::add_controller(event.gdevice.which);
      // Runs after add_controller because it reads the buttons of the opened gamepad. When opening
      // failed there is no router source, but the host still gets its event.
      if (e.controller != 0 && e.controller != gamepad::kNotOpened) input::sdl::gamepad_added(e.controller);
      g_events.push_back(e);
      break;
    }
    case sdl3::EVENT_GAMEPAD_REMOVED: {
      // The router drops its source before remove_controller runs, the reverse of the order used
      // when adding.
      input::sdl::gamepad_removed(event.gdevice.which);
      gamepad::remove_controller(event.gdevice.which);
      ZezedoEvent e = event_of(ZEZEDO_EVENT_CONTROLLER_REMOVED);
      e.controller = event.gdevice.which;
      g_events.push_back(e);
      break;
    }
    case sdl3::EVENT_GAMEPAD_REMAPPED: input::sdl::gamepad_remapped(event.gdevice.which); break;
    default:
      if (customStart != 0 && event.type == customStart + uint32_t(CustomEvent::FrameBufferChange))
        g_events.push_back(size_event(ZEZEDO_EVENT_WINDOW_RESIZED, update_size()));
      break;
  }
  if (routed) input::sdl::dispatch(event);
  // Checked after the switch for each of our events, so any of them can reveal a change, including
  // the otherwise unhandled event that set_surface_ready pushes to wake the pump.
  if (ours) {
    const bool paused = evaluate_pause();
    if (paused != g_lastPaused) {
      g_lastPaused = paused;
      set_pause_reason(PauseReason::WindowPaused, paused);
      g_events.push_back(event_of(paused ? ZEZEDO_EVENT_PAUSED : ZEZEDO_EVENT_UNPAUSED));
    }
  }
  if (event.type >= sdl3::EVENT_DROP_FILE && event.type <= sdl3::EVENT_DROP_POSITION) {
    // SDL's drop strings are not ours to keep, so they are copied and the event is pointed at the
    // copies before it is stored. They last until the next poll_events clears g_eventStrings.
    if (event.drop.source) event.drop.source = g_eventStrings.emplace_back(event.drop.source).c_str();
    if (event.drop.data) event.drop.data = g_eventStrings.emplace_back(event.drop.data).c_str();
  }
  ZezedoEvent copy = event_of(ZEZEDO_EVENT_SDL);
  copy.sdl = event;
  g_events.push_back(copy);
}

// A property set for one creation call, destroyed when the call is done.
struct Properties {
  sdl3::PropertiesID id = sdl3::CreateProperties();
  Properties() = default;
  // A copy would destroy the same property set a second time.
  Properties(const Properties&) = delete;
  Properties& operator=(const Properties&) = delete;
  ~Properties() { sdl3::DestroyProperties(id); }
};

// An event watch runs when SDL adds the event, not when it is polled, so minimizing takes effect
// even if nobody is polling. SDL ignores a watch's return value.
bool lifecycle_event_watch(void*, sdl3::Event* event) {
  if (event->type != sdl3::EVENT_WINDOW_RESTORED && event->type != sdl3::EVENT_WINDOW_MINIMIZED) return true;
  if (!g_window || event->window.windowID != sdl3::GetWindowID(g_window)) return true;
  // Restoring clears the pause whatever the surface type, while minimizing sets it only when the
  // SDL window presents. A type changed in between therefore cannot leave the pause behind.
  if (event->type == sdl3::EVENT_WINDOW_RESTORED) {
    g_backgrounded = false;
    set_pause_reason(PauseReason::Minimized, false);
  } else if (xfb_is_sdl_window()) {
    set_pause_reason(PauseReason::Minimized, true);
    g_backgrounded = true;
  }
  return true;
}

}  // namespace

bool initialize() {
  g_surfaceType = g_config.surface.type;
  // The input code reaches the window only through these callbacks. They are set before any window
  // exists, so create_window can call initialize_text_input directly.
  input::detail::set_host({get_sdl_window, get_window_size, imgui::set_cursor_managed});
  if (!set_hint("SDL_ORIENTATIONS", "LandscapeLeft LandscapeRight")) return false;
  sdl3::InitFlags wanted = 0;
  // An SDL window needs video and events, another host surface only events, and headless starts no
  // SDL subsystem at all.
  if (g_config.surface.type == ZEZEDO_SURFACE_SDL_WINDOW)
    wanted = sdl3::INIT_VIDEO | sdl3::INIT_EVENTS;
  else if (g_config.surface.type != ZEZEDO_SURFACE_HEADLESS)
    wanted = sdl3::INIT_EVENTS;
  if (wanted && !sdl3::InitSubSystem(wanted)) {
    Log.error("Error initializing SDL: {}", sdl3::GetError());
    return false;
  }
  // Stored only after success, so a failed start leaves nothing for shutdown to quit.
  g_initializedSubsystems = wanted;
  // Readiness can hold back only the SDL window, so a value left false must not stay for other
  // surface types.
  if (g_config.surface.type != ZEZEDO_SURFACE_SDL_WINDOW) g_surfaceReady = true;
  set_pause_reason(PauseReason::SurfaceNotReady, !g_surfaceReady);
  // The last two hints stop SDL from making mouse events out of touches and touches out of mouse
  // events, so each action reaches the router once and in its own form.
  if (!set_hint("SDL_SCREENSAVER_INHIBIT_ACTIVITY_NAME", g_config.appName) ||
      !set_hint("SDL_JOYSTICK_HIDAPI_GAMECUBE_RUMBLE_BRAKE", "1") || !set_hint("SDL_TOUCH_MOUSE_EVENTS", "0") ||
      !set_hint("SDL_MOUSE_TOUCH_EVENTS", "0"))
    return false;
  if ((wanted & sdl3::INIT_VIDEO) && !sdl3::DisableScreenSaver()) {
    Log.error("Error disabling screensaver: {}", sdl3::GetError());
    return false;
  }
  if (g_config.allowJoystickBackgroundEvents && !set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1")) return false;
  return true;
}

bool initialize_event_watch() {
  if (g_initializedSubsystems == 0) return true;
  if (!sdl3::AddEventWatch(lifecycle_event_watch, nullptr)) {
    Log.error("Error adding SDL event watch: {}", sdl3::GetError());
    return false;
  }
  return true;
}

bool create_window(ZezedoBackend backend) {
  // Destroys the property set on each return path, including the failures.
  const Properties owned;
  const sdl3::PropertiesID props = owned.id;
  auto failed = [](const char* name) {
    Log.error("Failed to set {}: {}", name, sdl3::GetError());
    return false;
  };
  if (!sdl3::SetStringProperty(props, sdl3::PROP_WINDOW_CREATE_TITLE_STRING, g_config.appName))
    return failed(sdl3::PROP_WINDOW_CREATE_TITLE_STRING);
  // Both coordinates have to be non-negative: with 100 and -1 the -1 makes both undefined, and the
  // system places the window.
  const bool placed = g_config.windowPosX >= 0 && g_config.windowPosY >= 0;
  if (!sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_X_NUMBER,
                               placed ? g_config.windowPosX : sdl3::WINDOWPOS_UNDEFINED))
    return failed(sdl3::PROP_WINDOW_CREATE_X_NUMBER);
  if (!sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_Y_NUMBER,
                               placed ? g_config.windowPosY : sdl3::WINDOWPOS_UNDEFINED))
    return failed(sdl3::PROP_WINDOW_CREATE_Y_NUMBER);
  // Each dimension of the surface description wins over the window setting unless it is 0.
  uint32_t width = g_config.surface.width ? g_config.surface.width : g_config.windowWidth;
  uint32_t height = g_config.surface.height ? g_config.surface.height : g_config.windowHeight;
  // Given sizes are raised to the minimum, so 320 x 200 becomes 640 x 480. If either dimension is
  // 0 the other is dropped too: 0 x 720 becomes 1280 x 960.
  if (width != 0 && height != 0) {
    width = std::max(width, 640u);
    height = std::max(height, 480u);
  } else {
    width = 1280;
    height = 960;
  }
  if (!sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_WIDTH_NUMBER, width))
    return failed(sdl3::PROP_WINDOW_CREATE_WIDTH_NUMBER);
  if (!sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_HEIGHT_NUMBER, height))
    return failed(sdl3::PROP_WINDOW_CREATE_HEIGHT_NUMBER);
  // Created hidden so that nothing appears before show_window. evaluate_pause counts the hidden
  // window as paused until then.
  sdl3::WindowFlags flags = sdl3::WINDOW_HIDDEN | sdl3::WINDOW_RESIZABLE | sdl3::WINDOW_HIGH_PIXEL_DENSITY;
  if (g_config.startFullscreen) flags |= sdl3::WINDOW_FULLSCREEN;
  // The GL back end draws with the window's own GL context.
  if (backend != ZEZEDO_BACKEND_NULL) flags |= sdl3::WINDOW_OPENGL;
  if (!sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_FLAGS_NUMBER, sdl3::Sint64(flags)))
    return failed(sdl3::PROP_WINDOW_CREATE_FLAGS_NUMBER);
  if (!sdl3::SetBooleanProperty(props, sdl3::PROP_WINDOW_CREATE_EXTERNAL_GRAPHICS_CONTEXT_BOOLEAN,
                                backend != ZEZEDO_BACKEND_NULL))
    return failed(sdl3::PROP_WINDOW_CREATE_EXTERNAL_GRAPHICS_CONTEXT_BOOLEAN);
  g_window = sdl3::CreateWindowWithProperties(props);
  if (!g_window) {
    Log.error("Failed to create window: {}", sdl3::GetError());
    return false;
  }
  // Needs g_window set, because the back end and the focus check fetch the window through the host
  // callbacks.
  input::sdl::initialize_text_input();
  sdl3::SetWindowMinimumSize(g_window, 640, 480);
  if (g_config.iconRgba) {
    // The surface uses the configured pixels in place, with 4 bytes each and rows of 4 * iconWidth
    // bytes, so iconRgba has to stay valid until DestroySurface. A refused icon only logs a
    // warning.
    sdl3::Surface* icon = sdl3::CreateSurfaceFrom(int(g_config.iconWidth), int(g_config.iconHeight),
                                                  sdl3::PIXELFORMAT_RGBA32,
                                                  const_cast<uint8_t*>(g_config.iconRgba), int(4 * g_config.iconWidth));
    if (!icon) Log.fatal("Failed to create icon surface: {}", sdl3::GetError());
    if (!sdl3::SetWindowIcon(g_window, icon)) Log.warn("Failed to set window icon: {}", sdl3::GetError());
    sdl3::DestroySurface(icon);
  }
  return true;
}

// Works on the window made by create_window and fails without one. On failure g_renderer stays
// null, and update_size and destroy_window then skip it.
bool create_renderer() {
  if (!g_window) return false;
  const Properties owned;
  const sdl3::PropertiesID props = owned.id;
  if (!sdl3::SetPointerProperty(props, sdl3::PROP_RENDERER_CREATE_WINDOW_POINTER, g_window)) {
    Log.error("Failed to set {}: {}", sdl3::PROP_RENDERER_CREATE_WINDOW_POINTER, sdl3::GetError());
    return false;
  }
  if (!sdl3::SetNumberProperty(props, sdl3::PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER, -1)) {
    Log.error("Failed to set {}: {}", sdl3::PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER, sdl3::GetError());
    return false;
  }
  g_renderer = sdl3::CreateRendererWithProperties(props);
  if (!g_renderer) {
    Log.error("Failed to create renderer: {}", sdl3::GetError());
    return false;
  }
  return true;
}

void show_window() {
  if (g_window && !sdl3::ShowWindow(g_window)) Log.warn("Failed to show window: {}", sdl3::GetError());
}

void destroy_window() {
  // The renderer draws into the window, so it goes first. Both pointers are cleared, which makes a
  // repeated call do nothing.
  if (g_renderer) {
    sdl3::DestroyRenderer(g_renderer);
    g_renderer = nullptr;
  }
  if (g_window) {
    // The text back end is told while the window still exists, because stopping text input and
    // clearing its area are calls on that window.
    input::detail::text_window_destroyed();
    sdl3::DestroyWindow(g_window);
    g_window = nullptr;
  }
}

void shutdown() {
  // The watch goes before the window, so no callback can look up the id of a destroyed one.
  if (g_initializedSubsystems) sdl3::RemoveEventWatch(lifecycle_event_watch, nullptr);
  destroy_window();
  if ((g_initializedSubsystems & sdl3::INIT_VIDEO) && !sdl3::EnableScreenSaver())
    Log.warn("Error enabling screensaver: {}", sdl3::GetError());
  if (g_initializedSubsystems) sdl3::QuitSubSystem(g_initializedSubsystems);
  g_initializedSubsystems = 0;
  // The window state returns to its starting values, so that a later initialize does not inherit
  // an old size, focus or pause.
  g_windowSize = {};
  g_lastPaused = false;
  g_gotFocus = false;
  g_backgrounded = false;
  std::lock_guard lock(g_eventMutex);
  g_pendingEvents.clear();
}

// The result is an array ended by ZEZEDO_EVENT_NONE and is valid until the next call. Events
// queued outside the pump since the last poll come first, followed by SDL's in arrival order.
const ZezedoEvent* poll_events() {
  {
    std::lock_guard lock(g_eventMutex);
    // Clearing before the swap leaves g_pendingEvents empty for the next round. The lock covers
    // only this exchange, so other threads are not held up while SDL is polled or waited on.
    g_events.clear();
    g_events.swap(g_pendingEvents);
  }
  // Emptied only after the events that pointed into it are gone.
  g_eventStrings.clear();
  // A scroll amount counts for one poll only; a wheel event below sets it again.
  gamepad::set_mouse_scroll(0, 0);
  if (sdl3::WasInit(sdl3::INIT_EVENTS)) {
    sdl3::Event event;
    // While paused the pump sleeps until something happens.
    if (evaluate_pause()) {
      if (sdl3::WaitEvent(&event))
        process_event(event);
      else
        Log.warn("SDL_WaitEvent failed: {}", sdl3::GetError());
    }
    while (sdl3::PollEvent(&event)) process_event(event);
  }
  // Runs once all events are dispatched, and before update_cursor, which reads the pointer mode
  // from the router.
  input::reconcile();
  input::sdl::update_cursor();
  g_events.push_back(event_of(ZEZEDO_EVENT_NONE));
  return g_events.data();
}

// SDL's SetError always returns false, so both failures look alike to callers and SDL::GetError
// explains them.
bool push_custom_event(CustomEvent event) {
  if (g_sdlCustomEventsStart == 0 || !sdl3::WasInit(sdl3::INIT_EVENTS))
    return sdl3::SetError("no user events registered");
  // The zeroed event has window id 0, which is_ours accepts as one of ours.
  sdl3::Event e{};
  e.user.type = g_sdlCustomEventsStart + uint32_t(event);
  return sdl3::PushEvent(&e);
}

// Equal sizes queue nothing. A scale going from 1 to 2 queues a scale event and then a resize; a
// change of width alone queues just the resize.
void queue_size_events(const ZezedoWindowSize& before, const ZezedoWindowSize& after) {
  if (before == after) return;
  std::lock_guard lock(g_eventMutex);
  if (before.scale != after.scale) g_pendingEvents.push_back(size_event(ZEZEDO_EVENT_DISPLAY_SCALE_CHANGED, after));
  g_pendingEvents.push_back(size_event(ZEZEDO_EVENT_WINDOW_RESIZED, after));
}

// With the SDL window, the change travels through SDL's queue: it wakes a sleeping poll_events,
// and the size is measured when the event is handled. Other surfaces have no window to measure, so
// the applied and pending EFB sizes are compared at once.
void notify_frame_buffer_change() {
  if (g_surfaceType == ZEZEDO_SURFACE_SDL_WINDOW) {
    if (!push_custom_event(CustomEvent::FrameBufferChange))
      Log.warn("Failed to push framebuffer change event: {}", sdl3::GetError());
    return;
  }
  queue_size_events(gfx::efb::applied_size(), gfx::efb::pending_size());
}

void set_background_input(bool allow) { set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", allow ? "1" : "0"); }

// The size in use now; refresh_window_size gives the one that is to come.
ZezedoWindowSize get_window_size() { return gfx::efb::applied_size(); }

ZezedoWindowSize refresh_window_size() {
  if (!g_window) return gfx::efb::pending_size();
  // w and h are in window units and pw and ph in pixels; on a high-density display 1280 x 720
  // units may be 2560 x 1440 pixels.
  int w = 0, h = 0, pw = 0, ph = 0;
  if (!sdl3::GetWindowSize(g_window, &w, &h)) Log.fatal("Failed to get window size: {}", sdl3::GetError());
  if (!sdl3::GetWindowSizeInPixels(g_window, &pw, &ph))
    Log.fatal("Failed to get window size in pixels: {}", sdl3::GetError());
  const float scale = sdl3::GetWindowDisplayScale(g_window);
  // Until the window has a present target of its own, its drawable is the
  // display size the EFB rule starts from.
  gfx::efb::set_display_size(uint32_t(pw), uint32_t(ph), scale);
  return gfx::efb::resolve_size({uint32_t(w), uint32_t(h), 0, 0, uint32_t(pw), uint32_t(ph), scale});
}

// False tells the caller to skip this frame. A window that is not presentable also gives up its
// surfaces, while a mere pause keeps them for a quick resume.
bool prepare_frame() {
  if (!xfb_is_sdl_window()) return true;
  if (!is_presentable()) {
    gfx::present::release_sdl_surfaces("not presentable");
    return false;
  }
  if (evaluate_pause()) return false;
  // The Null device draws the window through an SDL renderer, not a target.
  return gfx::present::ensure_sdl_target() || webgpu::g_backendType == wgpu::BackendType::Null;
}

bool is_presentable() { return g_window && !g_backgrounded && g_surfaceReady; }

bool is_paused() { return evaluate_pause(); }

// The flag is stored before the event is pushed, because the event wakes a paused poll_events,
// which then evaluates the pause again and has to see the new value.
void set_surface_ready(bool ready) {
  g_surfaceReady = ready;
  set_pause_reason(PauseReason::SurfaceNotReady, xfb_is_sdl_window() && !ready);
  push_custom_event(CustomEvent::SurfaceWakeUp);
}

ZezedoSurfaceType surface_type() { return g_surfaceType; }
void set_surface_type(ZezedoSurfaceType type) { g_surfaceType = type; }

// Null whenever another surface type is active, even if a window exists. The setters below go
// through it and so leave such a window alone.
sdl3::Window* get_sdl_window() { return g_surfaceType == ZEZEDO_SURFACE_SDL_WINDOW ? g_window : nullptr; }
sdl3::Renderer* get_sdl_renderer() { return g_renderer; }

void set_title(const char* title) {
  if (sdl3::Window* w = get_sdl_window(); w && !sdl3::SetWindowTitle(w, title))
    Log.warn("Failed to set window title: {}", sdl3::GetError());
}

void set_fullscreen(bool fullscreen) {
  if (sdl3::Window* w = get_sdl_window(); w && !sdl3::SetWindowFullscreen(w, fullscreen))
    Log.warn("Failed to set window fullscreen: {}", sdl3::GetError());
}

bool get_fullscreen() {
  sdl3::Window* w = get_sdl_window();
  return w && (sdl3::GetWindowFlags(w) & sdl3::WINDOW_FULLSCREEN);
}

void set_window_size(uint32_t width, uint32_t height) {
  sdl3::Window* w = get_sdl_window();
  if (!w) return;
  // A maximized window has to be restored before a new size can apply. If that fails, the resize
  // is still tried.
  if (!sdl3::RestoreWindow(w)) Log.warn("Failed to un-maximize window: {}", sdl3::GetError());
  if (!sdl3::SetWindowSize(w, int(width), int(height))) Log.warn("Failed to set window size: {}", sdl3::GetError());
}

void set_window_position(int32_t x, int32_t y) {
  if (sdl3::Window* w = get_sdl_window(); w && !sdl3::SetWindowPosition(w, x, y))
    Log.warn("Failed to set window position: {}", sdl3::GetError());
}

void center_window() {
  if (sdl3::Window* w = get_sdl_window();
      w && !sdl3::SetWindowPosition(w, sdl3::WINDOWPOS_CENTERED, sdl3::WINDOWPOS_CENTERED))
    Log.warn("Failed to center window: {}", sdl3::GetError());
}

// Passes g_window directly; without a window create_window_surface returns an empty surface.
wgpu::Surface create_sdl_surface(const wgpu::Instance& instance, const char* label) {
  return webgpu::create_window_surface(instance, g_window, label);
}

}  // namespace zezedo::window
