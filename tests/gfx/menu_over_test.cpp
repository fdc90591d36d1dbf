// The menu over a game that presents nothing, headless on llvmpipe in the
// default 1280 x 960 window: the retraces send the game's last picture out
// again once the device has run the frame before, and a device that falls
// behind never holds the game's thread at a retrace.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "bridge_support.h"
#include "gfx/state.h"
#include "headless_graphics.h"
#include "input/neighbours.h"
#include "runtime/base/timebase.h"
#include "texture_readback.h"
#include "vi_fake.h"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u32;
using rt::u64;
namespace g = rt::gfx;
namespace zg = zezedo::gfx;

constexpr u32 kW = 1280, kH = 960;
constexpr u32 kFront = 0x00700000, kStride = 1280;

u64 g_tb = 0;
u64 fakeClock() { return g_tb; }
bool menuShown() { return true; }

// A task on the device thread that keeps it busy until released: the
// device falls behind the retraces meanwhile. Bounded, so a test that waits
// on the device fails instead of hanging.
class DeviceHold {
 public:
  static std::shared_ptr<DeviceHold> start() {
    auto hold = std::make_shared<DeviceHold>();
    zezedo::webgpu::g_queue.OnSubmittedWorkDone(wgpu::CallbackMode::AllowSpontaneous,
                                                [hold](wgpu::QueueWorkDoneStatus, wgpu::StringView) {
                                                  std::unique_lock lock(hold->m_);
                                                  hold->holding_ = true;
                                                  hold->cv_.notify_all();
                                                  hold->timedOut_ = !hold->cv_.wait_for(
                                                      lock, std::chrono::seconds(15), [&] { return hold->released_; });
                                                  hold->done_ = true;
                                                  hold->cv_.notify_all();
                                                });
    std::unique_lock lock(hold->m_);
    hold->cv_.wait_for(lock, std::chrono::seconds(15), [&] { return hold->holding_; });
    return hold;
  }
  // True when the device was still held: nothing waited it out.
  bool release() {
    std::unique_lock lock(m_);
    released_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(15), [&] { return done_; });
    return holding_ && done_ && !timedOut_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool holding_ = false, released_ = false, timedOut_ = false, done_ = false;
};

class MenuOver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("J5_GFX_TEST", "1", 1);
    ASSERT_NO_FATAL_FAILURE(s_graphics.start("1280x960", "qv_gfx_menu_over"));
  }
  static void TearDownTestSuite() { s_graphics.stop(); }
  void SetUp() override {
    g_tb = 100 * rt::kTbHz;
    rt::tbSetSource(fakeClock);
    rt::input::neighbours().menuOpen = menuShown;
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    testing::internal::GetCapturedStderr();
    rt::input::neighbours().menuOpen = nullptr;
    rt::tbSetSource(nullptr);
    zg::synchronize();
  }

  // The game's picture (the test picture's magenta clear) copied into the
  // shown XFB: a game frame, and the last the game presents. A copy of a
  // picture just shown is no new frame: copies go until one ends a frame.
  static void presentGamePicture() {
    g_vi = FakeVi{kFront, 0x00800000, 480, 0};
    const u64 before = g::frames();
    for (int i = 0; i < 3 && g::frames() == before; ++i)
      for (const Bytes& c : {bp(0x4D, kStride / 32), bp(0x49, 0), bp(0x4A, 639 | 479 << 10), bp(0x4B, kFront / 32),
                             bp(0x52, 0x004800)})
        send(c);
    ASSERT_EQ(g::frames(), before + 1);
    zg::synchronize();
  }
  // Retraces at 60 Hz; the game sends nothing in between.
  static void retraces(int n, bool deviceCatchesUp) {
    for (int i = 0; i < n; ++i) {
      g_tb += rt::kTbHz / 60;
      g::vblank();
      if (deviceCatchesUp) zg::synchronize();
    }
  }

  static inline HeadlessGraphics s_graphics;
};

TEST_F(MenuOver, TheGamesLastPictureGoesOutAgainAtEveryRetrace) {
  presentGamePicture();
  const u64 gameFrames = g::frames();
  const u32 before = zg::current_frame();
  // 90 retraces, a second and a half; the first two come within a 20th of a
  // second of the game's frame, when the game may still be presenting.
  retraces(90, true);
  EXPECT_EQ(zg::current_frame() - before, 88u);
  EXPECT_EQ(g::frames(), gameFrames) << "a repeated picture is no game frame";
  const zezedo::webgpu::TextureWithSampler shown = zg::detail::xfb_present_source();
  ASSERT_TRUE(shown.texture);
  ASSERT_EQ(shown.size.width, kW);
  ASSERT_EQ(shown.size.height, kH);
  const std::vector<rt::u8> picture = readTexture(shown.texture, kW, kH);
  ASSERT_EQ(picture.size(), size_t(kW) * kH * 4);
  for (auto [x, y] : {std::pair<u32, u32>{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}}) {
    const rt::u8* p = &picture[(size_t(y) * kW + x) * 4];
    EXPECT_EQ(u32(p[0]) << 16 | u32(p[1]) << 8 | p[2], 0xFF00FFu) << x << "," << y;
  }
}

// With the device held, the retraces go on: the two frame slots' pictures
// go out, then each retrace leaves its picture out instead of waiting. The
// same when the game has begun a frame it does not finish: the retrace ends
// it into one slot and goes on in the other.
TEST_F(MenuOver, ADeviceBehindNeverHoldsTheGameAtARetrace) {
  for (const bool gameFrameOpen : {false, true}) {
    SCOPED_TRACE(gameFrameOpen ? "a game frame open" : "no game frame open");
    presentGamePicture();
    if (gameFrameOpen) {
      send(bp(0x00, 0x000010));
      ASSERT_TRUE(g::detail::frameOpen());
    }
    const u32 before = zg::current_frame();
    const std::shared_ptr<DeviceHold> hold = DeviceHold::start();
    retraces(120, false);
    const u32 ended = zg::current_frame() - before;
    EXPECT_TRUE(hold->release()) << "a retrace waited for the device";
    EXPECT_EQ(ended, gameFrameOpen ? 1u : 2u);
    zg::synchronize();
    // The device caught up: the game's own frame goes on and ends.
    presentGamePicture();
  }
}

}  // namespace
