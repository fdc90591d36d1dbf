// The program's graphics start-up in a window (Xvfb, GL on llvmpipe): the
// J5_GFX_TEST picture presented by a display copy appears on the X screen
// pixel for pixel as the device holds it,
// F11 and Alt+Return toggle fullscreen through the window's events, and
// J5_RESIZE resizes the window on the guest's clock.
#include "platform/sdl/sdl2.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "child.h"
#include "gfx/frame.h"
#include "platform/sdl/video.h"
#include "runtime/settings/settings.h"
#include "texture_readback.h"
#include "window_support.h"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u16;
using rt::u32;
using rt::u64;
namespace g = rt::gfx;

u64& g_tb = g_windowTb;

void startInWindow(const qvtest::Xvfb& xvfb, const qvtest::TempDir& cache) {
  setenv("J5_RESIZE", "2:720x540,1:100x100", 1);
  bt::startInWindow(xvfb, cache, "640x480");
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
