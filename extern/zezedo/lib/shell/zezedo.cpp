// The layer's entry points: start-up in its fixed order, the per-frame
// calls and the setters the port uses between frames.
#include <cstring>
#include <mutex>
#include <string>

#include "platform/sdl/events.h"
#include "platform/sdl/filesystem.h"
#include "platform/sdl/init.h"
#include "zezedo/fifo.hpp"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/core/system_info.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"
#include "zezedo/lib/host/thread.hpp"
#include "zezedo/lib/host/time.hpp"
#include "zezedo/lib/imgui/imgui.hpp"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/shell/shell.hpp"
#include "zezedo/lib/shell/window.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace zezedo {
namespace {

constexpr Module Log{"zezedo"};

// choose_backend walks this from front to back and stops after the null backend, so an entry
// placed behind it would never be tried.
constexpr ZezedoBackend PreferredBackendOrder[] = {ZEZEDO_BACKEND_OPENGL, ZEZEDO_BACKEND_NULL};

// Set by zezedo_initialize and cleared by the first zezedo_update, which starts the controllers on
// that occasion.
bool g_initialFrame = false;
// Lets zezedo_shutdown stop the gamepad code only when an update has started it; a headless
// session never does.
bool g_gamepadInitialized = false;
// Held for the whole of zezedo_set_surface, so two callers cannot interleave the surface swap with
// its type and size updates.
std::mutex g_surfaceChangeMutex;

// Kept for the life of the process: g_config and the result point at them.
std::string g_appName, g_configPath, g_cachePath, g_basePath;

// Copies the first non-null choice into the slot and returns the slot's own text, so the result is
// never null and does not depend on the caller's string. An empty given string still counts as
// given. Assigning the slot again can invalidate pointers handed out before.
const char* keep(std::string& slot, const char* given, const char* fallback) {
  slot = given ? given : fallback ? fallback : "";
  return slot.c_str();
}

std::string pref_path(const char* app) {
  // SDL allocates this string, so it is copied out and released with SDL's own free. After a
  // failure the empty result ends up as an empty path in apply_defaults.
  char* path = sdl3::GetPrefPath(nullptr, app);
  if (!path) {
    Log.warn("No per-user folder for {}: {}", app, sdl3::GetError());
    return {};
  }
  std::string out = path;
  sdl3::free(path);
  return out;
}

void apply_defaults() {
  // The name is settled first because pref_path needs it. The local pref string may end with this
  // function, since keep copies its text.
  g_config.appName = keep(g_appName, g_config.appName, "Zezedo");
  // The per-user folder is looked up only when a path is missing.
  const std::string pref = g_config.configPath && g_config.cachePath ? std::string() : pref_path(g_config.appName);
  g_config.configPath = keep(g_configPath, g_config.configPath, pref.c_str());
  g_config.cachePath = keep(g_cachePath, g_config.cachePath, pref.c_str());
  g_config.basePath = keep(g_basePath, g_config.basePath, sdl3::GetBasePath());
  // Zero counts as unset for both values: msaa 0 becomes 1 and anisotropy 0 becomes 16, while a
  // given 4 stays 4.
  if (g_config.msaa == 0) g_config.msaa = 1;
  if (g_config.maxTextureAnisotropy == 0) g_config.maxTextureAnisotropy = 16;
}

// One device attempt, with a window made for it first when one is needed.
bool try_backend(ZezedoBackend backend, bool windowNeeded) {
  if (windowNeeded && !window::create_window(backend)) return false;
  if (webgpu::initialize(backend, g_config.allowCpuAdapter)) return true;
  // The window was made for this backend, so it has to go before the next attempt creates its own.
  if (windowNeeded) window::destroy_window();
  return false;
}

// Tries the requested backend, then the preferred order, and returns the one that came up. With
// AUTO and a failing OpenGL device, the OpenGL window is destroyed and the null backend gets a new
// one. A failed request only moves on to the list.
ZezedoBackend choose_backend() {
  const bool windowNeeded = g_config.surface.type == ZEZEDO_SURFACE_SDL_WINDOW;
  if (g_config.desiredBackend != ZEZEDO_BACKEND_AUTO && try_backend(g_config.desiredBackend, windowNeeded))
    return g_config.desiredBackend;
  for (ZezedoBackend backend : PreferredBackendOrder) {
    if (backend == ZEZEDO_BACKEND_NULL) {
      // Nothing is left to fall back to, so a missing window is fatal here, where try_backend
      // would just return false.
      if (windowNeeded && !window::create_window(backend)) Log.fatal("Error initializing window");
      if (webgpu::initialize(backend, g_config.allowCpuAdapter)) return backend;
      if (windowNeeded) window::destroy_window();
      break;
    }
    if (try_backend(backend, windowNeeded)) return backend;
  }
  Log.fatal("Error initializing graphics for surface type {}", uint32_t(g_config.surface.type));
}

}  // namespace

namespace internal {
bool gamepad_initialized() { return g_gamepadInitialized; }
}  // namespace internal

}  // namespace zezedo

using namespace zezedo;

namespace zezedo {
namespace {
// ImGui draws over the XFB picture; it needs a device, a surface that
// presents (a headless one shows nothing), and a window to take input from
// or a host that sets it up itself.
void start_imgui(const ZezedoWindowSize& size) {
  if (imgui::is_initialized() || !webgpu::g_device) return;
  if (g_config.surface.type == ZEZEDO_SURFACE_HEADLESS) return;
  if (!window::get_sdl_window() && !g_config.imGuiInitCallback) return;
  if (!imgui::create_context()) return;
  // The host's set-up runs with the context already created but before imgui::initialize. The size
  // it receives is a local of zezedo_initialize, so the pointer must not be kept after the
  // callback.
  if (g_config.imGuiInitCallback) g_config.imGuiInitCallback(&size);
  imgui::initialize();
}
}  // namespace
}  // namespace zezedo

ZezedoInitResult zezedo_initialize(int, char**, const ZezedoInitParams* params) {
  // Later steps read g_config, so it is filled before anything else starts. Its strings still
  // belong to the caller until apply_defaults copies them.
  g_config = params ? *params : ZezedoInitParams{};
  Log.info("Zezedo initializing");
  log_system_information();
  apply_defaults();
  gfx::efb::initialize(g_config.surface);
  if (!window::initialize()) Log.fatal("Error initializing window");
  if (sdl3::WasInit(sdl3::INIT_EVENTS)) {
    // Reserves two consecutive ids, matching the CustomEvent values 0 and 1. Both 0 and ~0u are
    // treated as a failed reservation.
    const uint32_t first = sdl3::RegisterEvents(2);
    if (first == 0 || first == ~0u) Log.fatal("Failed to allocate user events: {}", sdl3::GetError());
    g_sdlCustomEventsStart = first;
  } else {
    g_sdlCustomEventsStart = 0;
  }
  if (!window::initialize_event_watch()) Log.fatal("Error initializing SDL event watch");

  const ZezedoBackend backend = choose_backend();
  // Only a window on the null backend gets an SDL renderer.
  if (g_config.surface.type == ZEZEDO_SURFACE_SDL_WINDOW && backend == ZEZEDO_BACKEND_NULL &&
      !window::create_renderer())
    Log.fatal("Failed to initialize SDL renderer: {}", sdl3::GetError());
  // Windows of rejected backends are destroyed by now, so the one shown belongs to the chosen
  // backend.
  window::show_window();
  thread::set_current({"Main thread", thread::Priority::Normal, 1});
  gfx::initialize();
  gx::fifo::init(gx::fifo::mode_from_config(g_config.fifoMode));

  const ZezedoWindowSize size = window::refresh_window_size();
  Log.info("Using framebuffer size {}x{} scale {}", size.fbWidth, size.fbHeight, size.scale);
  g_initialFrame = true;
  // The request is overwritten with the outcome, which zezedo_get_backend then returns: AUTO reads
  // back as OpenGL or null.
  g_config.desiredBackend = backend;
  start_imgui(size);
  return {backend, g_config.configPath, g_config.cachePath, window::get_sdl_window(), size};
}

const ZezedoEvent* zezedo_update() {
  if (g_initialFrame) {
    g_initialFrame = false;
    if (g_config.surface.type != ZEZEDO_SURFACE_HEADLESS) {
      // Connected controllers are announced by the first pump below.
      gamepad::initialize();
      g_gamepadInitialized = true;
    }
  }
  return window::poll_events();
}

// False means that no frame was opened, so the caller must skip zezedo_end_frame as well.
bool zezedo_begin_frame() {
  if (!window::prepare_frame()) return false;
  // A policy asked for between frames takes effect here, never mid-frame.
  if (int32_t policy = gx::update(); policy >= 0) window::set_frame_buffer_aspect_fit(policy == 0);
  if (!gfx::begin_frame()) return false;
  gx::fifo::begin_frame();
  if (imgui::is_initialized()) imgui::new_frame(window::get_window_size());
  return true;
}

void zezedo_end_frame() {
  // The frozen ImGui frame goes with the XFB present.
  const imgui::DrawData frozen = imgui::is_initialized() ? imgui::freeze() : imgui::DrawData{};
  // The fifo is drained before its frame closes, so commands still queued count towards this
  // frame. The present is recorded after gfx::finish but before the frame is handed to
  // submit_frame.
  gx::fifo::drain();
  gx::fifo::end_frame();
  gfx::finish();
  gfx::detail::record_xfb_present(frozen, {}, false);
  gfx::end_frame(gfx::submit_frame);
}

void zezedo_shutdown() {
  // The worker is synchronized before gfx is torn down, so it is not left working on state that is
  // going away. ImGui ends before the device it draws with, and the window outlasts the device.
  gx::fifo::shutdown();
  gfx::render_worker::synchronize();
  gfx::shutdown();
  gx::shutdown();
  imgui::shutdown();
  webgpu::shutdown();
  if (g_gamepadInitialized) gamepad::shutdown();
  g_gamepadInitialized = false;
  window::shutdown();
  // The next session says its warnings afresh.
  reset_log_limits();
}

void* zezedo_imgui_add_texture(uint32_t width, uint32_t height, const uint8_t* rgba) {
  return imgui::is_initialized() ? imgui::add_texture(width, height, rgba) : nullptr;
}

sdl3::Window* zezedo_get_window() { return window::get_sdl_window(); }

ZezedoWindowSize zezedo_get_window_size() { return window::get_window_size(); }

void zezedo_set_surface_size(uint32_t width, uint32_t height, float scale) {
  if (window::surface_type() == ZEZEDO_SURFACE_SDL_WINDOW) {
    Log.warn("zezedo_set_surface_size: use VISetWindowSize for SDL managed windows");
    return;
  }
  // The pending size is taken before and after the change, because queue_size_events works from
  // the pair.
  const ZezedoWindowSize before = gfx::efb::pending_size();
  gfx::efb::set_display_size(width, height, scale);
  window::queue_size_events(before, gfx::efb::pending_size());
}

bool zezedo_set_surface(const ZezedoSurfaceDesc* desc) {
  std::lock_guard lock(g_surfaceChangeMutex);
  // A null desc asks for a headless surface.
  ZezedoSurfaceDesc wanted{};
  wanted.type = ZEZEDO_SURFACE_HEADLESS;
  if (desc) wanted = *desc;
  if (!webgpu::g_device) return false;
  const ZezedoWindowSize before = gfx::efb::pending_size();
  // The type and size are updated only after the swap succeeded, so a failure leaves both as they
  // were.
  if (!gfx::present::replace_xfb_surface(wanted)) return false;
  window::set_surface_type(wanted.type);
  // For an SDL window the size in the desc is ignored.
  if (wanted.type != ZEZEDO_SURFACE_SDL_WINDOW) gfx::efb::set_display_size(wanted.width, wanted.height, wanted.scale);
  window::queue_size_events(before, gfx::efb::pending_size());
  return true;
}

ZezedoBackend zezedo_get_backend() { return g_config.desiredBackend; }

const ZezedoBackend* zezedo_get_available_backends(uint64_t* count) {
  // The count is optional. The array is static and in order of preference, so the caller must not
  // free it.
  if (count) *count = std::size(PreferredBackendOrder);
  return PreferredBackendOrder;
}

void zezedo_set_log_level(ZezedoLogLevel level) { g_config.logLevel = level; }

void zezedo_set_pause_on_focus_lost(bool pause) { g_config.pauseOnFocusLost = pause; }

void zezedo_set_background_input(bool allow) {
  g_config.allowJoystickBackgroundEvents = allow;
  window::set_background_input(allow);
}

void zezedo_set_timescale(float scale) { time::set_scale(scale); }

float zezedo_get_timescale() { return time::scale(); }
