// The program's graphics start-up in a window (Xvfb, GL on llvmpipe): the
// J5_GFX_TEST picture presented by a display copy appears on the X screen
// pixel for pixel as the device holds it,
// F11 and Alt+Return toggle fullscreen through the window's events, and
// J5_RESIZE resizes the window on the guest's clock.
#include "platform/sdl/sdl2.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "bridge_support.h"
#include "child.h"
#include "gfx/frame.h"
#include "guest_fifo.h"
#include "platform/sdl/init.h"
#include "platform/sdl/video.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/access.h"
#include "runtime/hw/gx_fifo.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pe.h"
#include "runtime/hw/pi.h"
#include "runtime/settings/settings.h"
#include "session/startup_calls.h"
#include "tempdir.h"
#include "texture_readback.h"
#include "vi_fake.h"
#include "xvfb.h"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u16;
using rt::u32;
using rt::u64;
namespace g = rt::gfx;

constexpr u32 kBase = 0x00100000, kGatherPipe = 0xCC008000;
constexpr u32 kFront = 0x00700000, kStride = 1280;

u64 g_tb = 1'000'000;
u64 fakeClock() { return g_tb; }


void store(const Bytes& b) {
  size_t i = 0;
  for (; i + 4 <= b.size(); i += 4)
    rt::wr32(kGatherPipe, u32(b[i]) << 24 | u32(b[i + 1]) << 16 | u32(b[i + 2]) << 8 | b[i + 3]);
  for (; i < b.size(); ++i) rt::wr8(kGatherPipe, b[i]);
  rt::gxFlushGatherPipe();
}

// A region of the X screen as 8-bit RGB, through ImageMagick.
std::vector<rt::u8> screenshot(const std::string& display, int x, int y, u32 w, u32 h) {
  const std::string command = "import -display " + display + " -window root -crop " + std::to_string(w) + "x" +
                              std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                              " -depth 8 rgb:-";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::vector<rt::u8> out(size_t(w) * h * 3);
  out.resize(fread(out.data(), 1, out.size(), pipe));
  pclose(pipe);
  return out;
}

// The program's start-up in a window on the server, the FIFO ring linked.
void startInWindow(const qvtest::Xvfb& xvfb, const qvtest::TempDir& cache) {
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("J5_GFX_TEST", "1", 1);
  setenv("J5_WINDOW", "640x480", 1);
  setenv("J5_RESIZE", "2:720x540,1:100x100", 1);
  rt::tbSetSource(fakeClock);
  setenv("J5_CACHE_DIR", cache.path().c_str(), 1);
  unsetenv("J5_HEADLESS");
  // SDL's first look at a new server can fail for a while on a loaded machine.
  bool video = false;
  for (int i = 0; i < 50 && !video; ++i) {
    video = sdl3::InitSubSystem(sdl3::INIT_VIDEO);
    if (video)
      sdl3::QuitSubSystem(sdl3::INIT_VIDEO);
    else
      usleep(100000);
  }
  ASSERT_TRUE(video) << sdl3::GetError();
  ASSERT_TRUE(rt::memInit());
  bt::registerGuestFifo();
  bt::linkGuestFifo(kBase, 0x1000);
  std::string disc = "demo.iso";
  char name[] = "quorvane";
  char* argv[] = {name, nullptr};
  ASSERT_TRUE(g::init(1, argv, disc, ""));
  ASSERT_NE(zezedo_get_window(), nullptr) << "not headless: a window";
  bt::g_vi = FakeVi{kFront, 0x00800000, 480, 0};
}

void presentCopy() {
  store(cat({bp(0x4D, kStride / 32), bp(0x49, 0), bp(0x4A, 639 | 479 << 10), bp(0x4B, kFront / 32),
             bp(0x52, 0x004800)}));
  zezedo::gfx::render_worker::synchronize();
}

// In a child process that ends without closing its window: the server
// outlives it, and nothing talks to a server that is gone.
void showTestPicture(const qvtest::Xvfb& xvfb, const qvtest::TempDir& cache) {
  startInWindow(xvfb, cache);
  if (testing::Test::HasFatalFailure()) return;
  sdl3::Window* window = zezedo_get_window();

  int wx = 0, wy = 0, ww = 0, wh = 0;
  std::vector<rt::u8> shot;
  auto at = [&](u32 x, u32 y) {
    const size_t i = (size_t(y) * u32(ww) + x) * 3;
    return u32(shot[i]) << 16 | u32(shot[i + 1]) << 8 | shot[i + 2];
  };
  auto complete = [&] { return ww > 0 && shot.size() == size_t(ww) * wh * 3; };
  auto shown = [&] { return complete() && at(4, 4) == 0xFF00FFu && at(320, 240) == 0x00FF00u; };
  // A frame presented before the server maps the window is lost, and the
  // quad is skipped until its pipeline is built: present until both show,
  // each copy clearing the EFB so the next presents too.
  for (int i = 0; i < 300 && !shown(); ++i) {
    if (i) usleep(10000);
    presentCopy();
    g::vblank();
    sdl3::GetWindowPosition(window, &wx, &wy);
    sdl3::GetWindowSizeInPixels(window, &ww, &wh);
    shot = screenshot(xvfb.display(), wx, wy, u32(ww), u32(wh));
  }
  ASSERT_TRUE(complete()) << "import could not read the X screen";
  EXPECT_EQ(ww, 640);
  EXPECT_EQ(wh, 480);
  ASSERT_TRUE(shown()) << "the test picture never reached the screen";
  // The screen against the picture read back from the device, and both
  // against the picture the headless test finds on EGL.
  const zezedo::webgpu::TextureWithSampler xfb = zezedo::gfx::detail::xfb_at(kFront);
  ASSERT_TRUE(xfb.texture);
  ASSERT_EQ(xfb.size.width, 640u);
  ASSERT_EQ(xfb.size.height, 480u);
  const std::vector<rt::u8> frame = bt::readTexture(xfb.texture, 640, 480);
  ASSERT_EQ(frame.size(), 640u * 480 * 4);
  size_t unlikeFrame = 0, unlikePicture = 0;
  std::string firstFrame, firstPicture;
  for (u32 y = 0; y < 480; ++y)
    for (u32 x = 0; x < 640; ++x) {
      const rt::u8* t = &frame[(size_t(y) * 640 + x) * 4];
      const u32 read = u32(t[0]) << 16 | u32(t[1]) << 8 | t[2];
      const std::string where = std::to_string(x) + "," + std::to_string(y);
      if (at(x, y) != read && unlikeFrame++ == 0) firstFrame = where;
      if (read != testPictureRgb(x, y) && unlikePicture++ == 0) firstPicture = where;
    }
  EXPECT_EQ(unlikeFrame, 0u) << "screen and read-back frame differ, first at " << firstFrame;
  EXPECT_EQ(unlikePicture, 0u) << "the read-back frame is not the test picture, first at " << firstPicture;

  // Keys as SDL2 queues them; the bridge pumps zezedo's events.
  auto press = [](SDL_Keycode key, Uint16 mod, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    g::pollEvents();
  };
  auto fullscreen = [&] { return (sdl3::GetWindowFlags(window) & sdl3::WINDOW_FULLSCREEN) != 0; };
  ASSERT_FALSE(fullscreen());
  press(SDLK_F11, 0, false);
  EXPECT_TRUE(fullscreen());
  EXPECT_TRUE(rt::settings::get().fullscreen) << "the setting follows";
  press(SDLK_F11, 0, true);
  EXPECT_TRUE(fullscreen()) << "a held key's repeats do nothing";
  press(SDLK_RETURN, 0, false);
  EXPECT_TRUE(fullscreen()) << "Return alone does nothing";
  press(SDLK_RETURN, KMOD_LALT, false);
  EXPECT_FALSE(fullscreen());
  EXPECT_FALSE(rt::settings::get().fullscreen);

  // The resize list started at the first retrace; 2 s of guest time later
  // the window takes the size (the 100 x 100 item was never kept).
  testing::internal::CaptureStderr();
  g_tb += 2 * rt::kTbHz - 1;
  g::vblank();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("J5_RESIZE"), std::string::npos) << "not yet";
  testing::internal::CaptureStderr();
  g_tb += 1;
  g::vblank();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("J5_RESIZE: window 720x540"), std::string::npos);
  // The server answers the resize in its own time.
  int w = 0, h = 0;
  for (int i = 0; i < 100 && !(w == 720 && h == 540); ++i) {
    if (i) usleep(20000);
    g::pollEvents();
    sdl3::GetWindowSize(window, &w, &h);
  }
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 540);
}

TEST(Window, TheTestPictureAppearsOnTheXScreen) {
  qvtest::Xvfb xvfb("800x600x24");
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  qvtest::TempDir cache("qv_gfx_window");
  const qvtest::ChildResult r = qvtest::runChild([&] {
    showTestPicture(xvfb, cache);
    fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Shutting zezedo down with its GL window open, in this very process, after
// frames were drawn: a player closing the window must not crash the program.
// A texture still held when the window goes is released after it.
TEST(Window, ShutdownClosesTheWindowCleanly) {
  qvtest::Xvfb xvfb("800x600x24");
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  qvtest::TempDir cache("qv_gfx_window_shutdown");
  startInWindow(xvfb, cache);
  ASSERT_FALSE(HasFatalFailure());
  for (int i = 0; i < 3; ++i) {
    presentCopy();
    g::vblank();
  }
  ASSERT_GE(g::frames(), 3u);
  zezedo::webgpu::TextureWithSampler held = zezedo::gfx::detail::xfb_at(kFront);
  ASSERT_TRUE(held.texture);
  testing::internal::CaptureStderr();
  g::shutdown();
  EXPECT_EQ(zezedo_get_window(), nullptr);
  // The last reference: the device and its thread go with it.
  held = {};
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Device lost: Device was destroyed."), std::string::npos) << log;
}

}  // namespace
