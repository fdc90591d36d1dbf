/*
 * Carries windows, pixel surfaces, displays, the screen saver and text input over to SDL2. A
 * Window* is the SDL_Window* itself, so what SDL2 does not keep for the layer, a property set and
 * the last measured pixel size and scale, sits in a mutex-guarded table keyed by window id.
 * Creation enters a window there, the event translation compares and refreshes the measurements
 * through the detail functions, and DestroyWindow takes the entry out again. The text input area
 * is a single record for the whole process, whichever window is passed.
 */
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/sdl/init.h"
#include "platform/sdl/video.h"
#include "platform/sdl/video_internal.h"

namespace sdl3 {
namespace {

SDL_Window* sdl2(Window* w) { return reinterpret_cast<SDL_Window*>(w); }
Window* ours(SDL_Window* w) { return reinterpret_cast<Window*>(w); }

struct Windows {
  std::mutex lock;
  std::map<WindowID, detail::WindowFacts> facts;
};
// Never deleted, so the table and its lock stay usable while static objects are destroyed at exit.
Windows& windows() {
  static Windows* w = new Windows;
  return *w;
}

bool check(Window* window) {
  if (!window) return SetError("Invalid window");
  return true;
}

bool sdl2Ok(int rc) { return rc == 0; }

// SDL3's flags in SDL2's numbering; most agree. SDL3's full-screen is a
// window on the desktop's mode, SDL2's FULLSCREEN_DESKTOP.
Uint32 toSdl2(WindowFlags flags) {
  // Only bits with the same value in both numberings pass straight through; focus and occlusion
  // are states rather than requests and are dropped. Always-on-top differs, and its SDL3 bit would
  // mean something else to SDL2. Resizable, full-screen and on top, 0x10021, becomes 0x20 | 0x1001
  // | 0x8000 = 0x9021.
  Uint32 out = Uint32(flags & (WINDOW_OPENGL | WINDOW_HIDDEN | WINDOW_BORDERLESS | WINDOW_RESIZABLE | WINDOW_MINIMIZED |
                               WINDOW_MAXIMIZED | WINDOW_MOUSE_GRABBED));
  if (flags & WINDOW_ALWAYS_ON_TOP) out |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (flags & WINDOW_FULLSCREEN) out |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (flags & WINDOW_HIGH_PIXEL_DENSITY) out |= SDL_WINDOW_ALLOW_HIGHDPI;
  return out;
}

// The mask matters as much as the mapping: SDL2's SHOWN bit is 0x4, which SDL3's numbering would
// read as WINDOW_OCCLUDED, so it must not leak through.
WindowFlags fromSdl2(Uint32 flags) {
  WindowFlags out = flags & (SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE |
                             SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_INPUT_FOCUS |
                             SDL_WINDOW_MOUSE_FOCUS);
  if (flags & SDL_WINDOW_ALWAYS_ON_TOP) out |= WINDOW_ALWAYS_ON_TOP;
  // FULLSCREEN_DESKTOP contains the FULLSCREEN bit (0x1001 and 0x1), so this one test catches both
  // of SDL2's full-screen kinds.
  if (flags & SDL_WINDOW_FULLSCREEN) out |= WINDOW_FULLSCREEN;
  if (flags & SDL_WINDOW_MOUSE_GRABBED) out |= WINDOW_MOUSE_GRABBED;
  if (flags & SDL_WINDOW_ALLOW_HIGHDPI) out |= WINDOW_HIGH_PIXEL_DENSITY;
  return out;
}

}  // namespace

namespace detail {

// Copies the entry out under the lock, so the caller holds no reference into a table that another
// thread may change. On false, out is left as it was.
bool windowFacts(WindowID id, WindowFacts& out) {
  Windows& w = windows();
  std::lock_guard g(w.lock);
  auto it = w.facts.find(id);
  if (it == w.facts.end()) return false;
  out = it->second;
  return true;
}

// The stored property set survives the overwrite, since facts from measure() carry none and losing
// the id would leave DestroyWindow nothing to destroy. An id that is not in the table is ignored
// rather than added, so a late update cannot bring back the entry of a destroyed window.
void updateWindowFacts(WindowID id, const WindowFacts& facts) {
  Windows& w = windows();
  std::lock_guard g(w.lock);
  auto it = w.facts.find(id);
  if (it != w.facts.end()) {
    const PropertiesID props = it->second.props;
    it->second = facts;
    it->second.props = props;
  }
}

// Asks SDL2 afresh and leaves the table alone, so it needs no lock; props is not filled in.
WindowFacts measure(Window* window) {
  WindowFacts f{};
  GetWindowSizeInPixels(window, &f.pixelW, &f.pixelH);
  f.scale = GetWindowDisplayScale(window);
  return f;
}

}  // namespace detail

Window* CreateWindowWithProperties(PropertiesID props) {
  const char* title = GetStringProperty(props, PROP_WINDOW_CREATE_TITLE_STRING, "");
  const int x = int(GetNumberProperty(props, PROP_WINDOW_CREATE_X_NUMBER, WINDOWPOS_UNDEFINED));
  const int y = int(GetNumberProperty(props, PROP_WINDOW_CREATE_Y_NUMBER, WINDOWPOS_UNDEFINED));
  const int w = int(GetNumberProperty(props, PROP_WINDOW_CREATE_WIDTH_NUMBER, 0));
  const int h = int(GetNumberProperty(props, PROP_WINDOW_CREATE_HEIGHT_NUMBER, 0));
  WindowFlags flags = WindowFlags(GetNumberProperty(props, PROP_WINDOW_CREATE_FLAGS_NUMBER, 0));
  struct {
    const char* name;
    WindowFlags flag;
  } const booleans[] = {
      {PROP_WINDOW_CREATE_OPENGL_BOOLEAN, WINDOW_OPENGL},
      {PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, WINDOW_RESIZABLE},
      {PROP_WINDOW_CREATE_HIDDEN_BOOLEAN, WINDOW_HIDDEN},
      {PROP_WINDOW_CREATE_FULLSCREEN_BOOLEAN, WINDOW_FULLSCREEN},
      {PROP_WINDOW_CREATE_BORDERLESS_BOOLEAN, WINDOW_BORDERLESS},
      {PROP_WINDOW_CREATE_HIGH_PIXEL_DENSITY_BOOLEAN, WINDOW_HIGH_PIXEL_DENSITY},
  };
  // A boolean can only add its flag: setting one to false does not clear a bit already present in
  // the flags number.
  for (const auto& b : booleans)
    if (GetBooleanProperty(props, b.name, false)) flags |= b.flag;
  // SDL2 would start the video subsystem by itself inside SDL_CreateWindow; checking first makes a
  // missing initialisation an error instead.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    SetError("Video subsystem has not been initialized");
    return nullptr;
  }
  SDL_Window* made = SDL_CreateWindow(title, x, y, w, h, toSdl2(flags));
  if (!made) return nullptr;
  Window* window = ours(made);
  detail::WindowFacts facts = detail::measure(window);
  Windows& all = windows();
  std::lock_guard g(all.lock);
  // The entry starts without a property set; GetWindowProperties makes one when first asked. Until
  // this line has run, the detail functions do not know the window.
  all.facts[SDL_GetWindowID(made)] = facts;
  return window;
}

// Goes through a temporary property set so that both ways of creating a window share one path. A
// null title leaves the property unset, which gives the empty default, and the set is destroyed
// whether or not a window came out.
Window* CreateWindow(const char* title, int w, int h, WindowFlags flags) {
  const PropertiesID props = CreateProperties();
  if (title) SetStringProperty(props, PROP_WINDOW_CREATE_TITLE_STRING, title);
  SetNumberProperty(props, PROP_WINDOW_CREATE_WIDTH_NUMBER, w);
  SetNumberProperty(props, PROP_WINDOW_CREATE_HEIGHT_NUMBER, h);
  SetNumberProperty(props, PROP_WINDOW_CREATE_FLAGS_NUMBER, Sint64(flags));
  Window* window = CreateWindowWithProperties(props);
  DestroyProperties(props);
  return window;
}

void DestroyWindow(Window* window) {
  if (!window) return;
  const WindowID id = SDL_GetWindowID(sdl2(window));
  PropertiesID props = 0;
  {
    // The lock is let go before the property clean-ups run: one that calls GetWindowProperties
    // would otherwise block on this same non-recursive mutex. With the entry already erased, such
    // a call fails with "Invalid window" instead of making a second set that nobody would destroy.
    Windows& all = windows();
    std::lock_guard g(all.lock);
    auto it = all.facts.find(id);
    if (it != all.facts.end()) {
      props = it->second.props;
      all.facts.erase(it);
    }
  }
  // The clean-ups may still look at the window.
  if (props) DestroyProperties(props);
  SDL_DestroyWindow(sdl2(window));
}

WindowID GetWindowID(Window* window) {
  if (!check(window)) return 0;
  return SDL_GetWindowID(sdl2(window));
}

Window* GetWindowFromID(WindowID id) {
  Window* w = ours(SDL_GetWindowFromID(id));
  if (!w) SetError("Invalid window");
  return w;
}

// A null window gives 0, which is also what a window with no flags set gives; only the error tells
// them apart.
WindowFlags GetWindowFlags(Window* window) {
  if (!check(window)) return 0;
  return fromSdl2(SDL_GetWindowFlags(sdl2(window)));
}

PropertiesID GetWindowProperties(Window* window) {
  if (!check(window)) return 0;
  Windows& all = windows();
  std::lock_guard g(all.lock);
  auto it = all.facts.find(SDL_GetWindowID(sdl2(window)));
  if (it == all.facts.end()) {
    SetError("Invalid window");
    return 0;
  }
  // Created while the lock is held, so two threads asking at once get the same set. If creation
  // yields 0, the next call tries again.
  if (!it->second.props) it->second.props = CreateProperties();
  return it->second.props;
}

// SDL2's calls in this group return nothing, so the comma supplies the result: true means the
// request was passed on, not that the window has already changed.
bool ShowWindow(Window* window) { return check(window) && (SDL_ShowWindow(sdl2(window)), true); }
bool HideWindow(Window* window) { return check(window) && (SDL_HideWindow(sdl2(window)), true); }
bool RaiseWindow(Window* window) { return check(window) && (SDL_RaiseWindow(sdl2(window)), true); }
bool MinimizeWindow(Window* window) { return check(window) && (SDL_MinimizeWindow(sdl2(window)), true); }
bool MaximizeWindow(Window* window) { return check(window) && (SDL_MaximizeWindow(sdl2(window)), true); }
bool RestoreWindow(Window* window) { return check(window) && (SDL_RestoreWindow(sdl2(window)), true); }

bool SetWindowTitle(Window* window, const char* title) {
  return check(window) && (SDL_SetWindowTitle(sdl2(window), title ? title : ""), true);
}

const char* GetWindowTitle(Window* window) { return window ? SDL_GetWindowTitle(sdl2(window)) : ""; }

bool SetWindowFullscreen(Window* window, bool fullscreen) {
  return check(window) && sdl2Ok(SDL_SetWindowFullscreen(sdl2(window), fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
}

bool SetWindowSize(Window* window, int w, int h) {
  if (!check(window)) return false;
  if (w <= 0 || h <= 0) return SetError("Parameter 'w' or 'h' is invalid");
  SDL_SetWindowSize(sdl2(window), w, h);
  return true;
}

bool GetWindowSize(Window* window, int* w, int* h) {
  if (!check(window)) return false;
  SDL_GetWindowSize(sdl2(window), w, h);
  return true;
}

bool GetWindowSizeInPixels(Window* window, int* w, int* h) {
  if (!check(window)) return false;
  SDL_GetWindowSizeInPixels(sdl2(window), w, h);
  return true;
}

bool SetWindowMinimumSize(Window* window, int minW, int minH) {
  if (!check(window)) return false;
  if (minW < 0 || minH < 0) return SetError("Parameter 'min_w' or 'min_h' is invalid");
  SDL_SetWindowMinimumSize(sdl2(window), minW, minH);
  return true;
}

bool GetWindowMinimumSize(Window* window, int* w, int* h) {
  if (!check(window)) return false;
  SDL_GetWindowMinimumSize(sdl2(window), w, h);
  return true;
}

bool SetWindowPosition(Window* window, int x, int y) {
  if (!check(window)) return false;
  SDL_SetWindowPosition(sdl2(window), x, y);
  return true;
}

bool GetWindowPosition(Window* window, int* x, int* y) {
  if (!check(window)) return false;
  SDL_GetWindowPosition(sdl2(window), x, y);
  return true;
}

// Compares widths only: 1600 pixels across a window 800 units wide give 2.0. If either width is
// not positive the answer is 1.0, which avoids dividing by zero; 0 is kept for a null window.
float GetWindowPixelDensity(Window* window) {
  if (!check(window)) return 0.0f;
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(sdl2(window), &w, &h);
  SDL_GetWindowSizeInPixels(sdl2(window), &pw, &ph);
  if (w <= 0 || pw <= 0) return 1.0f;
  return float(pw) / float(w);
}

float GetWindowDisplayScale(Window* window) { return GetWindowPixelDensity(window); }

bool SetWindowIcon(Window* window, Surface* icon) {
  if (!check(window)) return false;
  // Only a surface with an SDL2 surface in reserved will do, which is what CreateSurfaceFrom
  // makes. SDL2 converts the icon into a copy of its own, so the caller may destroy the surface
  // afterwards.
  if (!icon || !icon->reserved) return SetError("Parameter 'icon' is invalid");
  SDL_SetWindowIcon(sdl2(window), static_cast<SDL_Surface*>(icon->reserved));
  return true;
}

bool DisableScreenSaver() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return SetError("Video subsystem has not been initialized");
  SDL_DisableScreenSaver();
  return true;
}

bool EnableScreenSaver() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return SetError("Video subsystem has not been initialized");
  SDL_EnableScreenSaver();
  return true;
}

bool ScreenSaverEnabled() { return SDL_IsScreenSaverEnabled() == SDL_TRUE; }

namespace {
// Holds the area as the caller gave it, before the shift made for SDL2, so GetTextInputArea can
// return the original values. With one record for all windows, the last area set wins.
struct TextArea {
  std::mutex lock;
  bool set = false;
  Rect rect{};
  int cursor = 0;
};
TextArea& textArea() {
  static TextArea* a = new TextArea;
  return *a;
}
}  // namespace

bool StartTextInput(Window* window) {
  if (!check(window)) return false;
  SDL_StartTextInput();
  return true;
}

bool StartTextInputWithProperties(Window* window, PropertiesID props) {
  if (!check(window)) return false;
  // An absent property reports PROPERTY_TYPE_INVALID and passes. A wrong type fails before text
  // input is started.
  for (const char* name : {PROP_TEXTINPUT_TYPE_NUMBER, PROP_TEXTINPUT_CAPITALIZATION_NUMBER}) {
    const PropertyType t = GetPropertyType(props, name);
    if (t != PROPERTY_TYPE_INVALID && t != PROPERTY_TYPE_NUMBER) return SetError("Property %s is not a number", name);
  }
  return StartTextInput(window);
}

bool SetTextInputArea(Window* window, const Rect* rect, int cursor) {
  if (!check(window)) return false;
  TextArea& a = textArea();
  // Held across the SDL2 call too, so that with two threads setting areas the record and SDL2's
  // rectangle end up from the same call.
  std::lock_guard g(a.lock);
  a.set = rect != nullptr;
  a.rect = rect ? *rect : Rect{};
  a.cursor = rect ? cursor : 0;
  // SDL2 has nothing to clear: the candidate list stays where it was.
  if (!rect) return true;
  // Moves the left edge to the cursor and keeps the right edge. For x 100, w 200 and cursor 30,
  // SDL2 gets x 130 and w 170; a cursor of 500 is clamped to 199, giving x 299 and w 1. An area of
  // width 0 gets no shift and a width of 1.
  const int shift = std::clamp(cursor, 0, std::max(rect->w - 1, 0));
  SDL_Rect r{rect->x + shift, rect->y, std::max(rect->w - shift, 1), rect->h};
  SDL_SetTextInputRect(&r);
  return true;
}

// After the area was forgotten, or before one was set, this still succeeds and reports zeros.
// Either output may be null.
bool GetTextInputArea(Window* window, Rect* rect, int* cursor) {
  if (!check(window)) return false;
  TextArea& a = textArea();
  std::lock_guard g(a.lock);
  if (rect) *rect = a.rect;
  if (cursor) *cursor = a.cursor;
  return true;
}

bool StopTextInput(Window* window) {
  if (!check(window)) return false;
  SDL_StopTextInput();
  return true;
}

bool ClearComposition(Window* window) {
  if (!check(window)) return false;
  SDL_ClearComposition();
  return true;
}

bool TextInputActive(Window* window) { return window && SDL_IsTextInputActive() == SDL_TRUE; }

Surface* CreateSurfaceFrom(int width, int height, PixelFormat format, void* pixels, int pitch) {
  if (width < 0 || height < 0) {
    SetError("Parameter 'width' or 'height' is invalid");
    return nullptr;
  }
  // Null pixels are accepted only for an empty surface, where there is nothing to read.
  if (!pixels && width * height != 0) {
    SetError("Parameter 'pixels' is invalid");
    return nullptr;
  }
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, pitch, Uint32(format));
  if (!s) return nullptr;
  // SDL2's surface points at the caller's pixels without copying them. The wrapper repeats the
  // geometry and carries that surface in reserved, where SetWindowIcon and DestroySurface look for
  // it.
  return new Surface{0, format, width, height, pitch, pixels, 1, s};
}

void DestroySurface(Surface* surface) {
  if (!surface) return;
  // SDL2 leaves a pixel buffer it did not allocate alone, so only the two surface structures are
  // freed.
  SDL_FreeSurface(static_cast<SDL_Surface*>(surface->reserved));
  delete surface;
}

DisplayID GetPrimaryDisplay() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    SetError("Video subsystem has not been initialized");
    return 0;
  }
  // Id 1 is SDL2's index 0, its primary display. SDL2 may answer with a negative count on failure,
  // which also ends as 0.
  return SDL_GetNumVideoDisplays() > 0 ? 1 : 0;
}

DisplayOrientation GetNaturalDisplayOrientation(DisplayID display) {
  // Valid ids run from 1 to SDL2's count: with two displays, 1 and 2 pass and 3 fails. A count of
  // 0 or an error code refuses every positive id.
  if (display == 0 || int(display) > SDL_GetNumVideoDisplays()) {
    SetError("Invalid display");
    return ORIENTATION_UNKNOWN;
  }
  return ORIENTATION_LANDSCAPE;
}

DisplayOrientation GetCurrentDisplayOrientation(DisplayID display) {
  if (display == 0 || int(display) > SDL_GetNumVideoDisplays()) {
    SetError("Invalid display");
    return ORIENTATION_UNKNOWN;
  }
  return DisplayOrientation(SDL_GetDisplayOrientation(int(display) - 1));
}

bool GetDisplayUsableBounds(DisplayID display, Rect* rect) {
  if (display == 0 || !rect) {
    SetError("Invalid display");
    return false;
  }
  SDL_Rect r;
  // An id past the last display is left for SDL2 to refuse, with SDL2's own error message.
  if (SDL_GetDisplayUsableBounds(int(display) - 1, &r) != 0) return false;
  *rect = {r.x, r.y, r.w, r.h};
  return true;
}

}  // namespace sdl3
