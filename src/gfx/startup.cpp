// Bringing the picture up: cache folder, the multisampling start check, the
// window size, zezedo's start-up record, the pipeline wait, and at last the
// bridge installed as the FIFO's sink.
#include "gfx/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "gfx/bridge.h"
#include "gfx/frame.h"
#include "gfx/neighbours.h"
#include "gfx/prompts.h"
#include "gfx/state.h"
#include "gfx/tex_dump.h"
#include "mods/textures/textures.h"
#include "platform/sdl/hints.h"
#include "platform/sdl/init.h"
#include "platform/sdl/timer.h"
#include "platform/sdl/video.h"
#include "runtime/base/log.h"
#include "runtime/base/quit.h"
#include "runtime/base/quit_calls.h"
#include "runtime/base/timebase.h"
#include "runtime/base/userdir.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/gx_fifo.h"
#include "runtime/settings/settings.h"
#include "session/session.h"
#include "session/startup_calls.h"
#include "zezedo/GXZezedo.hpp"
#include "zezedo/device.hpp"
#include "zezedo/gx.hpp"
#include "zezedo/texture_replacement.hpp"

namespace rt::gfx {
namespace {

// Takes the program from its settings to a running picture. init picks the cache folder, runs the
// multisampling check, starts zezedo, shows the launcher if one is wanted, waits for pipelines and
// textures, and only then connects the bridge to the command stream. The multisampling check spans
// two starts: a marker file written before the graphics come up and still there next time means
// the earlier start did not get through. File-level state holds what must outlive init, such as
// the cache path, the flags and the marker. Most J5_ environment switches override a setting or a
// measured value.
constexpr const char* kBackendNames[] = {"auto",   "D3D11",     "D3D12",  "Metal", "Vulkan",
                                         "OpenGL", "OpenGL ES", "WebGPU", "null"};
constexpr const char* kLevelNames[] = {"debug", "info", "warn", "error", "fatal"};
constexpr const char* kMsaaOffLine =
    "anti-aliasing turned off for the next starts: %s (issue #14; DISPLAY > Anti-aliasing turns it on again)";

// True from the end of init until the quit hook runs; setXfbScaleX only stores its value while
// this is false.
bool s_enabled = false;
detail::StartFlags s_flags;
std::string s_cacheFolder;  // zezedo keeps the pointer
// Non-empty exactly while this start's check is running; msaaCheckRunning tests nothing else.
std::string s_msaaMarker;
std::string s_msaaNote;
float s_xfbScaleX = 1.0f;

bool startsWith(const char* text, char c) { return text && text[0] == c; }

// An empty result means no check. Automated runs get one only through J5_MSAA_CHECK_DIR, so they
// never touch the user's marker.
std::string msaaMarkerPath() {
  if (const char* dir = getenv("J5_MSAA_CHECK_DIR")) return std::string(dir) + "/msaa_check.txt";
  if (settings::automatedRun()) return {};
  const std::string user = mods::userDir();
  // Joined without a separator, so userDir() has to end in one.
  return user.empty() ? std::string() : user + "msaa_check.txt";
}

void msaaStartCheck() {
  const std::string marker = msaaMarkerPath();
  if (marker.empty()) return;
  std::error_code ec;
  settings::Settings& set = settings::get();
  // symlink_status looks at the entry itself, so a dangling link counts as a marker too. A path
  // that cannot be examined sets ec and does not count.
  if (std::filesystem::symlink_status(marker, ec).type() != std::filesystem::file_type::not_found && !ec) {
    std::filesystem::remove(marker, ec);
    // The player may have lowered the setting since the failed start; then removing the file is
    // all there is to do.
    if (set.msaa >= 4) {
      set.msaa = 1;
      settings::save();
      logf("gfx", kMsaaOffLine,
           "the last start with 4x MSAA ended before the game's first pictures (the graphics driver may have hung, or "
           "the PC froze)");
      s_msaaNote = "4x MSAA was turned off: the last start with it stopped at the first pictures";
    }
    // No new marker is needed: on this path the setting is below 4 by now.
    return;
  }
  if (set.msaa < 4) return;
  FILE* f = fopen(marker.c_str(), "w");
  // Without a marker the start simply goes on unchecked.
  if (!f) return;
  fputs("Quorvane: a start with 4x MSAA has not shown the game's first pictures yet. If this file\n", f);
  fputs("is still here at the next start, that start turns anti-aliasing off.\n", f);
  fclose(f);
  s_msaaMarker = marker;
}

void readDumpSchedule() {
  const char* text = getenv("J5_GX_DUMP");
  if (text) setDumpSchedule(parseDumpSchedule(text));
}

// J5_BG_PADS decides alone when set, either way. Otherwise background and headless runs, and runs
// with J5_INPUT set, ignore pads while unfocused.
bool backgroundPads() {
  if (const char* v = getenv("J5_BG_PADS")) return v[0] == '1';
  if (envFlag("J5_BACKGROUND") || envFlag("J5_HEADLESS")) return false;
  return getenv("J5_INPUT") == nullptr;
}

// The switch can only turn fullscreen on; without it the saved setting decides.
bool fullscreenAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--fullscreen") == 0) return true;
  return settings::get().fullscreen;
}

// SDL's view of the primary display's usable area, when it has one.
detail::WindowSize measuredWindowSize() {
  const char* j5Window = getenv("J5_WINDOW");
  detail::WindowSize usable{};
  if (sdl3::InitSubSystem(sdl3::INIT_VIDEO)) {
    sdl3::Rect r{};
    const bool known = sdl3::GetDisplayUsableBounds(sdl3::GetPrimaryDisplay(), &r) && r.w > 0 && r.h > 0;
    // Video was started only for this measurement and is stopped before zezedo opens its own
    // window. The bounds are already copied into r.
    sdl3::QuitSubSystem(sdl3::INIT_VIDEO);
    if (known) {
      usable = {u32(r.w), u32(r.h)};
      return detail::startWindowSize(&usable, j5Window);
    }
  }
  return detail::startWindowSize(nullptr, j5Window);
}

void imguiInit(const ZezedoWindowSize* size) { menuImGuiInit(size); }

// Nothing else paces the launcher's frames: a slow GPU (a software one)
// would fall ever further behind them, and the game's first pipelines
// would queue behind that backlog. Waits for the work submitted so far, at
// most a second.
void waitForGpu() {
  using zezedo::webgpu::g_instance, zezedo::webgpu::g_queue;
  if (!g_instance || !g_queue) return;
  const wgpu::Future done =
      g_queue.OnSubmittedWorkDone(wgpu::CallbackMode::AllowSpontaneous, [](wgpu::QueueWorkDoneStatus, wgpu::StringView) {});
  // Ten waits of 100 ms each. Anything but a timeout ends the wait, an error included, so a
  // failing device cannot hold up the launcher.
  for (int i = 0; i < 10; ++i)
    if (g_instance.WaitAny(done, 100'000'000) != wgpu::WaitStatus::TimedOut) return;
}

// Automated runs without a disc have nobody to choose one: unless a
// launcher switch drives it, the start stops with the reason.
bool launcherScripted() {
  // Being set is enough, even to an empty value.
  for (const char* v :
       {"J5_LAUNCHER_DISC", "J5_LAUNCHER_DISC2", "J5_LAUNCHER_BROWSE", "J5_LAUNCHER_AUTO", "J5_LAUNCHER_TYPE_TEST"})
    if (getenv(v)) return true;
  return false;
}

// discPath goes in as the path found so far and comes out as the launcher's choice. It stays as it
// was when no launcher runs.
void runLauncherIfWanted(int argc, char** argv, std::string& discPath, const std::string& discNote) {
  if (!detail::launcherWanted(discPath, argc, argv)) return;
  if (discPath.empty()) {
    logf("disc", "none found: the launcher asks for it%s%s", discNote.empty() ? "" : ": ", discNote.c_str());
    if (envFlag("J5_HEADLESS") || (settings::automatedRun() && !launcherScripted())) {
      logf("gfx", "an automated run: no launcher asks for the disc");
      return;
    }
  }
  launcherOpen();
  for (;;) {
    pollEvents();
    // When no frame can be begun the loop still polls events and sleeps, so the window keeps
    // responding.
    if (zezedo_begin_frame()) {
      const bool start = launcherFrame();
      zezedo_end_frame();
      waitForGpu();
      // Tested only after the frame has ended, so the launcher never leaves one open for the code
      // that follows.
      if (start) break;
    }
    sdl3::Delay(8);
  }
  discPath = launcherDisc();
}

std::thread::id s_frameThread;

// The layer is shut down on the thread that drives it; from any other (the
// signal path) a shutdown would race the frame in progress.
void endGraphicsAtQuit() {
  if (std::this_thread::get_id() != s_frameThread) return;
  // Cleared first so the shutdown cannot run a second time through the hook. The bridge is
  // switched off before zezedo goes away beneath it.
  g_graphicsEndAtQuit = nullptr;
  s_enabled = false;
  setBridgeEnabled(false);
  // The input thread stops first: it reads the controllers the window's
  // shutdown quits.
  input::shutdown();
  zezedo_shutdown();
  s_flags.zezedoUp = false;
}

f64 guestSeconds(u64 from) { return f64(tbNow() - from) / f64(kTbHz); }

// Cached pipelines and texture-pack files before the first game frame.
void precompile() {
  // A copy of the live counters, read anew each time.
  ZezedoFrameStats stats = *zezedo_get_stats();
  if (envFlag("J5_NO_PRECOMPILE") || !settings::get().precompile_shaders) {
    logf("gfx", "shaders not precompiled (setting): %u from the cache compile while the game runs",
         stats.queuedPipelines + stats.createdPipelines);
    return;
  }
  const u64 start = tbNow();
  auto prefetch = zezedo::texture::prefetch_status;
  auto status = prefetch();
  // With nothing left to build or prefetch, no progress picture flashes up.
  if (stats.queuedPipelines == 0 && status.done >= status.total) return;
  // Work done plus work waiting: 30 created and 70 queued show as 30 of 100.
  u32 built = stats.createdPipelines, total = stats.queuedPipelines + stats.createdPipelines;
  for (;;) {
    pollEvents();
    if (zezedo_begin_frame()) {
      drawShaderProgress(built, total, status.done, status.total, status.bytes);
      zezedo_end_frame();
    }
    sdl3::Delay(16);
    status = prefetch();
    stats = *zezedo_get_stats();
    // Both kinds of work must finish; either may end first.
    if (stats.queuedPipelines == 0 && status.done >= status.total) break;
    built = stats.createdPipelines;
    // The total only grows. New pipelines may be queued during the wait, and a momentarily smaller
    // sum must not make the progress jump.
    total = std::max(total, stats.queuedPipelines + stats.createdPipelines);
  }
  logf("gfx", "before the game started (%.1f s): %u pipelines built, %llu textures prefetched (%.1f GiB%s)",
       guestSeconds(start), stats.createdPipelines, static_cast<unsigned long long>(status.total),
       f64(status.bytes) / f64(1ull << 30), status.full ? ", memory budget reached" : "");
}

}  // namespace

namespace detail {

const StartFlags& startFlags() { return s_flags; }

// Picks the first window size, 1280 x 960 unless the usable area is under 1000 high or J5_WINDOW
// names another. A usable 1366 x 768 gives height 708 and width min(1366, 944) = 944; a height of
// 500 counts as 540 and gives 640 x 480.
WindowSize startWindowSize(const WindowSize* usable, const char* j5Window) {
  WindowSize out{1280, 960};
  if (usable && usable->height >= 1 && usable->height <= 999) {
    out.height = std::max(usable->height, 540u) - 60;
    out.width = std::min(std::max(usable->width, 640u), out.height * 4 / 3);
  }
  unsigned w = 0, h = 0;
  // Text that does not parse, or a size below 320 x 240, leaves the computed size in place.
  if (j5Window && std::sscanf(j5Window, "%ux%u", &w, &h) == 2 && w >= 320 && h >= 240) out = {w, h};
  return out;
}

// The first answer wins: a missing disc, J5_LAUNCHER when not empty, automated or menu runs, the
// first launcher switch on the command line, then the saved setting.
bool launcherWanted(const std::string& discPath, int argc, char** argv) {
  if (discPath.empty()) return true;
  if (const char* v = getenv("J5_LAUNCHER"); v && *v) return v[0] == '1';
  if (settings::automatedRun() || envFlag("J5_MENU")) return false;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    if (std::strcmp(argv[i], "--launcher") == 0) return true;
    if (std::strcmp(argv[i], "--no-launcher") == 0) return false;
  }
  return settings::get().launcher;
}

// An empty result makes init leave zezedo's configuration and cache paths unset.
std::string chooseCacheFolder() {
  if (const char* dir = getenv("J5_CACHE_DIR")) return dir;
  if (settings::automatedRun()) return "build/test_cache/";
  if (mods::portable()) return mods::userDir();
  return {};
}

bool msaaCheckRunning() { return !s_msaaMarker.empty(); }

// Removing the marker is what tells the next start that this one got through. Further calls do
// nothing.
void msaaCheckEnd() {
  if (s_msaaMarker.empty()) return;
  std::error_code ec;
  std::filesystem::remove(s_msaaMarker, ec);
  s_msaaMarker.clear();
}

// Changes the saved setting only; the multisampling already given to zezedo for this run stays.
void msaaOff(const char* reason) {
  settings::get().msaa = 1;
  settings::save();
  logf("gfx", kMsaaOffLine, reason);
}

const std::string& msaaNote() { return s_msaaNote; }

void msaaCheckTestSwitch() {
  const char* test = getenv("J5_MSAA_CHECK_TEST");
  if (!test) return;
  if (std::strcmp(test, "hang") == 0) {
    // Nothing on this path calls msaaCheckEnd, so the next start finds the marker and
    // msaaStartCheck can be tried for real.
    logf("gfx", "J5_MSAA_CHECK_TEST: ending as a frozen PC would (the marker stays)");
    quit(3);
  }
  if (std::strcmp(test, "lost") == 0) {
    static const char kLost[] = "Device lost: J5_MSAA_CHECK_TEST (as DXGI_ERROR_DEVICE_HUNG)";
    // The length leaves out the closing zero, as logCallback takes a counted message.
    logCallback(ZEZEDO_LOG_FATAL, "zezedo::gpu", kLost, u32(sizeof kLost - 1));
  }
}

}  // namespace detail

void logCallback(ZezedoLogLevel level, const char* module, const char* message, u32 length) {
  static const bool debug = envFlag("J5_ZEZEDO_DEBUG");
  if (level == ZEZEDO_LOG_DEBUG && !debug) return;
  // Levels beyond the table are printed as "fatal", though only the true fatal level ends the run
  // below.
  const u32 index = level < 5 ? u32(level) : 4;
  logf("zezedo", "%s %s: %.*s", kLevelNames[index], module ? module : "", int(length), message);
  if (level != ZEZEDO_LOG_FATAL) return;
  // A lost device is blamed on multisampling only while the check is running, that is, before the
  // first pictures. Marker and setting are dealt with before fatal() is called.
  if (detail::msaaCheckRunning() && std::string_view(message, length).find("Device lost") != std::string_view::npos) {
    detail::msaaCheckEnd();
    detail::msaaOff("the graphics device was lost with 4x MSAA before the game's first pictures");
  }
  fatal("Zezedo: %.*s", int(length), message);
}

bool init(int argc, char** argv, std::string& discPath, const std::string& discNote) {
  s_cacheFolder = detail::chooseCacheFolder();
  if (!s_cacheFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(s_cacheFolder, ec);
  }
  // Must come before the start-up record is filled in, because it may lower the setting that
  // p.msaa is taken from.
  msaaStartCheck();
  s_flags.testClear = envFlag("J5_GFX_TEST");
  readDumpSchedule();
  s_flags.copyLog = envFlag("J5_COPY_LOG");
  const char* gxThread = getenv("J5_GX_THREAD");
  // On by default: only a value starting with 0 turns the thread off, and fifoMode below follows
  // it.
  s_flags.gxThread = !startsWith(gxThread, '0');

  sdl3::SetHint("SDL_APP_ID", "korva-port");
  if (envFlag("J5_BACKGROUND")) {
    sdl3::SetHint("SDL_WINDOW_ACTIVATE_WHEN_SHOWN", "0");
    sdl3::SetHint("SDL_WINDOW_ACTIVATE_WHEN_RAISED", "0");
  }
  // SDL's event loop then no longer refreshes joysticks by itself; their state changes only when
  // an update is asked for.
  sdl3::SetHint("SDL_AUTO_UPDATE_JOYSTICKS", "0");
  const bool headless = envFlag("J5_HEADLESS");
  // A headless run never asks SDL about displays, so its size does not depend on the machine.
  const detail::WindowSize window = headless ? detail::startWindowSize(nullptr, getenv("J5_WINDOW")) : measuredWindowSize();

  ZezedoInitParams p{};
  p.appName = "Quorvane";
  if (!s_cacheFolder.empty()) p.configPath = p.cachePath = s_cacheFolder.c_str();
  p.desiredBackend = ZEZEDO_BACKEND_AUTO;
  // A software adapter is only offered when no GPU is: drawing slowly beats
  // the Null back end's black picture.
  p.allowCpuAdapter = true;
  // Only 1 and 4 samples are passed on; a stored 2 becomes 1 and an 8 becomes 4.
  p.msaa = settings::get().msaa >= 4 ? 4 : 1;
  p.vsync = false;
  p.startFullscreen = fullscreenAsked(argc, argv);
  p.allowJoystickBackgroundEvents = backgroundPads();
  p.xfbEmulation = !envFlag("J5_NO_XFB");
  // One switch for texture dumps: the bridge writes PNGs into the J5_TEX_DUMP
  // folder, zezedo DDS files of the textures no pack replaces into the
  // cache's "texture_dumps".
  p.dumpTextures = texdump::directory() != nullptr;
  p.windowPosX = p.windowPosY = -1;
  p.windowWidth = window.width;
  p.windowHeight = window.height;
  p.logCallback = logCallback;
  p.logLevel = envFlag("J5_ZEZEDO_DEBUG") ? ZEZEDO_LOG_DEBUG : ZEZEDO_LOG_INFO;
  p.imGuiInitCallback = imguiInit;
  p.fifoMode = s_flags.gxThread ? 0 : 1;
  p.surface.type = headless ? ZEZEDO_SURFACE_HEADLESS : ZEZEDO_SURFACE_SDL_WINDOW;
  if (headless) {
    p.surface.width = window.width;
    p.surface.height = window.height;
    p.surface.scale = 1;
  }
  ZezedoSetUberShaders(uberShaderMode());
  const ZezedoInitResult up = zezedo_initialize(argc, argv, &p);
  s_flags.zezedoUp = true;
  // Recorded before the quit hook is installed, since the hook compares against it.
  s_frameThread = std::this_thread::get_id();
  g_graphicsEndAtQuit = endGraphicsAtQuit;

  applyDisplaySettings();
  mods::texturesInit();
  buttonIconsUpdate();
  promptTextUpdate();
  // A value outside the name table is logged as "auto" instead of reading past its end.
  const u32 backend = u32(up.backend) < 9 ? u32(up.backend) : 0;
  logf("gfx", "Zezedo up: %s backend, window %ux%u", kBackendNames[backend], up.windowSize.width,
       up.windowSize.height);
  sysinfo::logDisplay();
  input::init(true);
  launcherSetDisc(discPath, discNote);
  runLauncherIfWanted(argc, argv, discPath, discNote);
  precompile();

  s_enabled = true;
  setBridgeEnabled(true);
  // A scale set before the bridge was enabled was only stored; this is where it takes effect.
  if (s_xfbScaleX != 1.0f) ZezedoSetXfbScaleX(s_xfbScaleX);
  // Every host pointer in the stream must lie in main memory: the guest can
  // forge extension commands, and bytes past the end may not be mapped.
  zezedo::gx::set_guest_memory(physPtr(0, kMem1Size), kMem1Size);
  // The sink goes in after the bridge is enabled and the memory range is set, because commands can
  // arrive from here on.
  gxSetSink(onCommand);
  gxSetSyncHook(gpSync);
  setMenuTiling(settings::get().tile_menus);
  return true;
}

void shutdown() {
  input::shutdown();
  zezedo_shutdown();
}

// An unchanged scale returns at once, so repeated calls neither fill the log nor reach zezedo.
void setXfbScaleX(float scale) {
  if (scale == s_xfbScaleX) return;
  s_xfbScaleX = scale;
  logf("gfx", "VI horizontal scale %.3f", scale);
  if (s_enabled) ZezedoSetXfbScaleX(scale);
}

// An orderly exit before the first pictures is no hang, so the marker goes and the next start
// keeps its multisampling.
void msaaCheckCleanExit() { detail::msaaCheckEnd(); }

}  // namespace rt::gfx
