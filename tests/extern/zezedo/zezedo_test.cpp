// Start-up through the entry points: the record's defaults, back-end
// choice, headless starts and surface replacement, on Xvfb and llvmpipe.
#include <gtest/gtest.h>

#include "platform/sdl/filesystem.h"
#include "platform/sdl/stdinc.h"
#include "platform/sdl/video.h"
#include "shell_fixture.h"
#include "zezedo/fifo.hpp"
#include "zezedo/lib/shell/shell.hpp"
#include "zezedo/lib/shell/surface.hpp"
#include "zezedo/lib/shell/window.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace {

using shelltest::Shell;

// Starts the shell from different records and checks the window, back end, sizes and events that
// come out. The tests fill a ZezedoInitParams, pass it to the fixture's start(), then compare the
// result with the global configuration and with what SDL reports about the window. Loops that
// start more than once must shut down between rounds, because the shell's state is global. The
// headless tests also run frames and queue surface sizes, which update() later turns into events.
std::string pref_folder(const char* app) {
  char* p = sdl3::GetPrefPath(nullptr, app);
  // A null path becomes an empty string, since building a std::string from null is undefined. The
  // copy is made before SDL's buffer is freed.
  std::string out = p ? p : "";
  sdl3::free(p);
  return out;
}

TEST_F(Shell, AnAllZeroRecordGetsTheDefaults) {
  ZezedoInitParams p{};
  const ZezedoInitResult r = start(p);
  EXPECT_STREQ(zezedo::g_config.appName, "Zezedo");
  EXPECT_EQ(std::string(r.configPath), pref_folder("Zezedo"));
  EXPECT_EQ(std::string(r.cachePath), pref_folder("Zezedo"));
  EXPECT_EQ(zezedo::g_config.msaa, 1u);
  EXPECT_EQ(zezedo::g_config.maxTextureAnisotropy, 16u);
  ASSERT_NE(r.window, nullptr);
  // The position starts at -1, so the zeros expected below can only have been written by SDL.
  int w = 0, h = 0, x = -1, y = -1;
  sdl3::GetWindowSize(r.window, &w, &h);
  sdl3::GetWindowPosition(r.window, &x, &y);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_STREQ(sdl3::GetWindowTitle(r.window), "Zezedo");
  // llvmpipe is a CPU adapter, which the record does not allow: Null.
  EXPECT_EQ(r.backend, ZEZEDO_BACKEND_NULL);
  EXPECT_EQ(zezedo_get_backend(), ZEZEDO_BACKEND_NULL);
  EXPECT_NE(zezedo::window::get_sdl_renderer(), nullptr) << "a Null window draws through SDL's renderer";
  EXPECT_EQ(r.windowSize.width, 1280u);
  EXPECT_EQ(r.windowSize.nativeFbHeight, 960u);
}

TEST_F(Shell, RequestedSizesAreClampedOrDefaulted) {
  // A zero in either window dimension drops both for 1280x960, so 0x700 does not keep its 700.
  // Otherwise each side is raised on its own to at least 640x480: 900x100 becomes 900x480. A
  // surface size given in the record wins over the window size, as in the 900x700 row.
  struct Case {
    uint32_t windowW, windowH, surfaceW, surfaceH;
    int w, h;
  };
  const Case cases[] = {
      {400, 300, 0, 0, 640, 480},   {0, 700, 0, 0, 1280, 960},   {800, 0, 0, 0, 1280, 960},
      {100, 100, 900, 700, 900, 700}, {1024, 768, 0, 0, 1024, 768}, {900, 100, 0, 0, 900, 480},
  };
  for (const Case& c : cases) {
    ZezedoInitParams p = params();
    p.windowWidth = c.windowW;
    p.windowHeight = c.windowH;
    p.surface.width = c.surfaceW;
    p.surface.height = c.surfaceH;
    const ZezedoInitResult r = start(p);
    int w = 0, h = 0;
    sdl3::GetWindowSize(r.window, &w, &h);
    EXPECT_EQ(w, c.w) << c.windowW << "x" << c.windowH;
    EXPECT_EQ(h, c.h) << c.windowW << "x" << c.windowH;
    EXPECT_EQ(r.windowSize.width, uint32_t(c.w));
    zezedo_shutdown();
    // The shell was shut down here and not by the fixture, so the flag is cleared by hand before
    // the next round.
    started_ = false;
  }
}

TEST_F(Shell, AnUnavailableBackendFallsBackOnANewWindow) {
  ZezedoInitParams p = params();
  p.desiredBackend = ZEZEDO_BACKEND_VULKAN;
  // Allowing CPU adapters lets the fallback stop at OpenGL on llvmpipe; without it the start would
  // end at Null, as with the all-zero record.
  p.allowCpuAdapter = true;
  const ZezedoInitResult r = start(p);
  EXPECT_EQ(r.backend, ZEZEDO_BACKEND_OPENGL);
  EXPECT_EQ(zezedo_get_backend(), ZEZEDO_BACKEND_OPENGL);
  ASSERT_NE(r.window, nullptr);
  EXPECT_TRUE(sdl3::GetWindowFlags(r.window) & sdl3::WINDOW_OPENGL);
  // The window's surface lists BGRA8Unorm first; the EFB takes it.
  EXPECT_EQ(zezedo::webgpu::g_efbFormat, wgpu::TextureFormat::BGRA8Unorm);
  EXPECT_EQ(zezedo::webgpu::g_frameBuffer.format, wgpu::TextureFormat::BGRA8Unorm);
  // Window ids count from 1 once video starts: the Vulkan attempt's window
  // was the first and went with its attempt.
  EXPECT_EQ(sdl3::GetWindowID(r.window), 2u);
  EXPECT_EQ(sdl3::GetWindowFromID(1), nullptr);
  EXPECT_EQ(zezedo::window::get_sdl_renderer(), nullptr);
}

// The real GL adapter's window surface: its modes through the present-mode
// rule, with and without vsync.
TEST_F(Shell, TheWindowSurfacesPresentModes) {
  ZezedoInitParams p = params();
  p.desiredBackend = ZEZEDO_BACKEND_OPENGL;
  p.allowCpuAdapter = true;
  p.vsync = false;
  const ZezedoInitResult r = start(p);
  ASSERT_EQ(r.backend, ZEZEDO_BACKEND_OPENGL);
  // A second surface on the same window, made only to ask the adapter for its capabilities.
  const wgpu::Surface surface =
      zezedo::webgpu::create_window_surface(zezedo::webgpu::g_instance, r.window, "Present-mode check");
  wgpu::SurfaceCapabilities caps;
  ASSERT_EQ(surface.GetCapabilities(zezedo::webgpu::g_adapter, &caps), wgpu::Status::Success);
  EXPECT_FALSE(zezedo::webgpu::vsync_enabled()) << "taken from the record";
  // Without vsync the choice is Immediate, which presents without waiting for the display.
  EXPECT_EQ(zezedo::webgpu::select_present_mode(caps), wgpu::PresentMode::Immediate);
  // The mode is chosen from the current setting at each call, so the same capabilities now give a
  // different answer.
  zezedo_enable_vsync(true);
  EXPECT_EQ(zezedo::webgpu::select_present_mode(caps), wgpu::PresentMode::Fifo) << "no FifoRelaxed on GL";
}

TEST_F(Shell, HeadlessStartsHaveNoWindowAndNoGamepads) {
  ZezedoInitParams p = params(ZEZEDO_SURFACE_HEADLESS);
  p.desiredBackend = ZEZEDO_BACKEND_AUTO;
  p.allowCpuAdapter = true;
  p.surface.width = 320;
  p.surface.height = 240;
  const ZezedoInitResult r = start(p);
  EXPECT_EQ(r.window, nullptr);
  EXPECT_EQ(zezedo_get_window(), nullptr);
  EXPECT_EQ(r.backend, ZEZEDO_BACKEND_OPENGL) << "EGL without a display";
  EXPECT_EQ(r.windowSize.fbWidth, 320u);
  // A headless start queues no events of its own, so the size events further down are the test's
  // alone.
  EXPECT_TRUE(update().empty());
  // Checked after an update(), because a windowed start brings gamepads up at exactly that point.
  EXPECT_FALSE(zezedo::internal::gamepad_initialized());
  ASSERT_TRUE(zezedo_begin_frame());
  zezedo_end_frame();

  // Two size changes between pumps arrive in order, the scale change first.
  zezedo_set_surface_size(640, 480, 1.0f);
  zezedo_set_surface_size(800, 600, 2.0f);
  const auto events = update();
  // The first call changes only the size and gives one event. The second changes size and scale
  // and gives two, so three events come from two calls.
  ASSERT_EQ(types(events), (std::vector<uint32_t>{ZEZEDO_EVENT_WINDOW_RESIZED, ZEZEDO_EVENT_DISPLAY_SCALE_CHANGED,
                                                   ZEZEDO_EVENT_WINDOW_RESIZED}));
  EXPECT_EQ(events[0].windowSize.width, 640u);
  // Window sizes are in screen units: 800 pixels at scale 2 are 400.
  EXPECT_EQ(events[2].windowSize.width, 400u);
  EXPECT_EQ(events[2].windowSize.nativeFbWidth, 800u);
  EXPECT_EQ(events[2].windowSize.fbWidth, 800u);
  EXPECT_EQ(events[2].windowSize.scale, 2.0f);
  EXPECT_TRUE(update().empty());
  // Repeats the values already in effect; sizes are compared before anything is queued.
  zezedo_set_surface_size(800, 600, 2.0f);
  EXPECT_TRUE(update().empty()) << "no change, no event";
}

TEST_F(Shell, WindowedStartsStartGamepadsOnTheFirstUpdate) {
  start(params());
  EXPECT_FALSE(zezedo::internal::gamepad_initialized());
  update();
  EXPECT_TRUE(zezedo::internal::gamepad_initialized());
}

TEST_F(Shell, SetSurfaceNullGoesHeadless) {
  // Called before start() on purpose: without a device the call returns false and the start below
  // still works.
  EXPECT_FALSE(zezedo_set_surface(nullptr)) << "no device yet";
  const ZezedoInitResult r = start(params());
  ASSERT_NE(r.window, nullptr);
  ASSERT_TRUE(zezedo_set_surface(nullptr));
  EXPECT_EQ(zezedo_get_window(), nullptr);
  EXPECT_EQ(zezedo::window::surface_type(), ZEZEDO_SURFACE_HEADLESS);
  ASSERT_TRUE(zezedo_begin_frame()) << "a headless frame needs no surface";
  zezedo_end_frame();
  zezedo_set_surface_size(500, 400, 1.0f);
  const auto events = update();
  // The headless description has no size, so the game's 640x480 stands in;
  // then the one set. Queued size events lead; the window's own events
  // follow, no longer ours.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].type, ZEZEDO_EVENT_WINDOW_RESIZED);
  EXPECT_EQ(events[0].windowSize.width, 640u);
  EXPECT_EQ(events[0].windowSize.fbHeight, 480u);
  EXPECT_EQ(events[1].type, ZEZEDO_EVENT_WINDOW_RESIZED);
  EXPECT_EQ(events[1].windowSize.width, 500u);
  for (size_t i = 2; i < events.size(); ++i) EXPECT_EQ(events[i].type, ZEZEDO_EVENT_SDL);
}

TEST_F(Shell, SurfaceSizeOnAnSdlWindowOnlyWarns) {
  start(params());
  const ZezedoWindowSize before = zezedo_get_window_size();
  zezedo_set_surface_size(300, 200, 1.0f);
  EXPECT_TRUE(logged("zezedo_set_surface_size: use VISetWindowSize for SDL managed windows"));
  // The call logs its warning and leaves the size as it was; 300x200 is not queued for later
  // either way the window is read here.
  EXPECT_EQ(zezedo_get_window_size().width, before.width);
}

TEST_F(Shell, StartUpLogsAndSetters) {
  start(params());
  EXPECT_TRUE(logged("Zezedo initializing"));
  EXPECT_TRUE(logged("Using framebuffer size 1280x960 scale 1"));
  uint64_t count = 0;
  const ZezedoBackend* list = zezedo_get_available_backends(&count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(list[0], ZEZEDO_BACKEND_OPENGL);
  EXPECT_EQ(list[1], ZEZEDO_BACKEND_NULL);
  // A null count is accepted, and the same pointer comes back, so the caller has nothing to free.
  EXPECT_EQ(zezedo_get_available_backends(nullptr), list);
  zezedo_set_timescale(20.0f);
  // The time scale is capped at 16, so 20 is stored as 16 and not refused.
  EXPECT_EQ(zezedo_get_timescale(), 16.0f);
  // Puts the time scale back to normal, since it would otherwise stay at 16 for whatever runs next
  // in this process.
  zezedo_set_timescale(1.0f);
  zezedo_set_log_level(ZEZEDO_LOG_ERROR);
  EXPECT_EQ(zezedo::g_config.logLevel, ZEZEDO_LOG_ERROR);
}

TEST_F(Shell, TheCommandStreamStartsInTheRecordsFifoMode) {
  // Record values 0, 1 and 2 map to processing modes 2, 1 and 0. Anything else, here 3 and the
  // largest 32-bit value, is treated like 0 and gives mode 2, which is also what an all-zero
  // record gets.
  struct Case {
    uint32_t fifoMode, mode;
  } const cases[] = {{0, 2}, {1, 1}, {2, 0}, {3, 2}, {~0u, 2}};
  for (const Case& c : cases) {
    ZezedoInitParams p = params(ZEZEDO_SURFACE_HEADLESS);
    p.fifoMode = c.fifoMode;
    start(p);
    // The mode is read while the shell is still running, before the shutdown that ends each round.
    EXPECT_EQ(uint32_t(zezedo::gx::fifo::processing_mode()), c.mode) << c.fifoMode;
    zezedo_shutdown();
    started_ = false;
  }
}

}  // namespace
