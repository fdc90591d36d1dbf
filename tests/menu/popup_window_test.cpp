// An achievement pop-up over a game that has stopped presenting (a load, a
// pause), in the default 1280 x 960 window on an Xvfb of the test's own:
// the last picture goes out again with the pop-up over it, top right where
// the overlay's layout puts it at that size, until its five seconds are
// up; then the picture is shown alone again.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "child.h"
#include "gfx/neighbours.h"
#include "online/ra/ra.h"
#include "platform/sdl/video.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/cpu_calls.h"
#include "window_support.h"
#include "zezedo/frame.hpp"

BT_CINEMATIC_SKIP

// No sound, no retrace-rate change and no guest code in this test: the host
// audio output, the video interface's rate and the guest's safepoint as the
// libraries linked here see them.
namespace rt::audio {
void setGain(float) {}
void setSpeakers(int) {}
int outputChannels() { return 2; }
}  // namespace rt::audio
namespace rt {
void viSetRate(int) {}
void safepoint(Ctx&, u32) {}
}  // namespace rt

namespace {

using namespace bt;
using rt::u32;
using rt::u8;
namespace g = rt::gfx;

constexpr u32 kW = 1280, kH = 960;
using Rgb = std::array<int, 3>;
constexpr Rgb kMagenta = {255, 0, 255}, kGreen = {0, 255, 0}, kCyan = {0x6E, 0xDC, 0xD2};

// The overlay's scale at 960 lines (1080 lines are 1): the pop-up's right
// edge 18 units in from the window's, its top 18 units down, 2 lines of
// text high: max(64, 22 + 2 x 23) + 24 units.
constexpr double kScale = 960.0 / 1080.0;
constexpr int kRight = int(kW - 18 * kScale + 0.5), kTop = int(18 * kScale + 0.5);
constexpr int kBottom = int(18 * kScale + (22 + 2 * 23 + 24) * kScale + 0.5);

struct Screen {
  std::vector<u8> rgb;
  bool whole() const { return rgb.size() == size_t(kW) * kH * 3; }
  Rgb at(int x, int y) const {
    const size_t i = (size_t(y) * kW + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}
// The panel's phosphor outline (0x96FFB4 at alpha 200 over the picture).
bool outline(const Rgb& p) { return p[1] >= 150 && p[1] - p[0] >= 50 && p[1] - p[2] >= 30; }
bool dark(const Rgb& p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; }

// The picture the test's display copy shows: magenta with a green quad
// from (200, 200), whose far corner this test leaves alone.
bool magenta(const Rgb& p) { return near(p, kMagenta, 16); }
bool pictureShown(const Screen& s) {
  return s.whole() && magenta(s.at(8, 900)) && near(s.at(300, 300), kGreen, 16) && magenta(s.at(kRight - 12, kTop + 40));
}

// Where the panel's outline first shows: scanning row `y` from the right,
// column `x` from the top.
int outlineFromRight(const Screen& s, int y) {
  for (int x = kW - 1; x > kW / 2; --x)
    if (outline(s.at(x, y))) return x;
  return -1;
}
int outlineFromTop(const Screen& s, int x) {
  for (int y = 0; y < kH / 4; ++y)
    if (outline(s.at(x, y))) return y;
  return -1;
}

struct PopupSeen {
  bool fill = false;
  int right = -1, top = -1, cyan = 0;
};
PopupSeen popupOn(const Screen& s) {
  PopupSeen p;
  if (!s.whole()) return p;
  p.fill = dark(s.at(kRight - 12, kTop + 40)) && dark(s.at(kRight - 12, kBottom - 14));
  p.right = outlineFromRight(s, kTop + 40);
  p.top = outlineFromTop(s, kRight - 60);
  // The title's letters in cyan.
  for (int y = kTop + 8; y < kTop + 30; ++y)
    for (int x = kW / 2; x < kRight - 8; ++x) p.cyan += near(s.at(x, y), kCyan, 40);
  return p;
}
bool popupShown(const Screen& s) {
  const PopupSeen p = popupOn(s);
  return p.fill && p.right >= kRight - 3 && p.right <= kRight + 3 && p.top >= kTop - 3 && p.top <= kTop + 3 &&
         p.cyan >= 20;
}

// A retrace comes once the device has run the frames before it, as real
// ones a 60th of a second or more apart do here: a retrace whose frame slot
// is still on the device leaves its picture out.
void retrace(double seconds) {
  zezedo::gfx::synchronize();
  g_windowTb += rt::u64(seconds * double(rt::kTbHz));
  g::vblank();
}

void popupOverHeldPicture(const qvtest::Xvfb& xvfb, const qvtest::TempDir& cache) {
  ASSERT_NO_FATAL_FAILURE(startInWindow(xvfb, cache, "1280x960"));
  sdl3::Window* window = zezedo_get_window();
  int wx = 0, wy = 0, ww = 0, wh = 0;
  sdl3::GetWindowSizeInPixels(window, &ww, &wh);
  ASSERT_EQ(ww, int(kW));
  ASSERT_EQ(wh, int(kH));
  Screen screen;
  auto look = [&] {
    zezedo::gfx::render_worker::synchronize();
    sdl3::GetWindowPosition(window, &wx, &wy);
    screen.rgb = screenshot(xvfb.display(), wx, wy, kW, kH);
  };
  // The game's frames until its picture is on screen (a frame presented
  // before the server maps the window is lost; the quad waits for its
  // pipeline), each a retrace apart.
  for (int i = 0; i < 300 && !pictureShown(screen); ++i) {
    if (i) usleep(10000);
    presentCopy();
    retrace(1.0 / 60);
    look();
  }
  ASSERT_TRUE(screen.whole()) << "import could not read the X screen";
  ASSERT_TRUE(pictureShown(screen)) << "the game's picture never reached the screen";
  ASSERT_FALSE(popupShown(screen));

  // The game stops presenting; an unlock's pop-up arrives.
  rt::ra::popups().push_back({"ACHIEVEMENT UNLOCKED  -  5 POINTS", "Sixty Frames\nThe demo shows its sixtieth frame.",
                              "", -1});
  EXPECT_TRUE(g::popupShowing());
  // It slides in over a quarter of a second from its first picture.
  for (int i = 0; i < 6; ++i) retrace(0.1);
  for (int i = 0; i < 100 && !popupShown(screen); ++i) {
    if (i) usleep(20000);
    look();
  }
  const PopupSeen seen = popupOn(screen);
  EXPECT_TRUE(seen.fill) << "the panel's fill is not at its place";
  EXPECT_NEAR(seen.right, kRight, 3) << "right edge";
  EXPECT_NEAR(seen.top, kTop, 3) << "top edge";
  EXPECT_GE(seen.cyan, 20) << "the title's letters";
  // Around it the game's last picture, not an empty frame.
  EXPECT_TRUE(magenta(screen.at(8, 900)));
  EXPECT_TRUE(near(screen.at(300, 300), kGreen, 16));
  EXPECT_TRUE(magenta(screen.at(kRight - 12, kBottom + 30))) << "below the pop-up";

  // Five seconds after its first picture it goes, and the picture is shown
  // without it.
  for (int i = 0; i < 5; ++i) retrace(1.0);
  EXPECT_TRUE(rt::ra::popups().empty());
  EXPECT_FALSE(g::popupShowing());
  for (int i = 0; i < 100 && !pictureShown(screen); ++i) {
    if (i) usleep(20000);
    look();
  }
  EXPECT_TRUE(pictureShown(screen)) << "the pop-up stays on the screen after its time";
}

TEST(PopupWindow, ShowsOverTheHeldPictureUntilItsTimeIsUp) {
  qvtest::Xvfb xvfb("1600x1200x24");
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  qvtest::TempDir cache("qv_popup_window");
  // In a child that ends without closing its window: the server outlives it.
  const qvtest::ChildResult r = qvtest::runChild([&] {
    popupOverHeldPicture(xvfb, cache);
    fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
