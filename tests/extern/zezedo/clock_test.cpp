// The game clock against a clock the test moves by hand.
#include "zezedo/lib/host/time.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zt = zezedo::time;
using namespace std::chrono_literals;

namespace {

int64_t g_fakeNs = 0;
// SetUp does not reset this count, so a test can only compare it with a value it saved earlier.
int g_reads = 0;
zt::native_clock::time_point fake_now() {
  ++g_reads;
  return zt::native_clock::time_point(zt::native_clock::duration(g_fakeNs)); }

// The first test needs game time 0 once fake_now is installed, although the hand clock starts at
// 1'000'000 ns: installing a clock starts a new origin.
class GameClock : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fakeNs = 1'000'000;
    zt::internal::set_now_function(fake_now);
  }
  void TearDown() override { zt::internal::set_now_function(nullptr); }
  static int64_t game() { return zt::game_clock::now().time_since_epoch().count(); }
  static void advance(int64_t ns) { g_fakeNs += ns; }
};

TEST_F(GameClock, RunsAtTheScaleFromTheLastChange) {
  EXPECT_EQ(game(), 0);
  advance(100);
  EXPECT_EQ(game(), 100);
  // The 100 ns already run stay at scale 1: 100 + 100 * 2.5 = 350.
  zt::set_scale(2.5f);
  advance(100);
  EXPECT_EQ(game(), 350);
  // Limited to 16, so 10 ns more give 350 + 160 = 510.
  zt::set_scale(20.0f);
  EXPECT_EQ(zt::scale(), 16.0f);
  advance(10);
  EXPECT_EQ(game(), 510);
}

TEST_F(GameClock, InvalidScalesAreIgnored) {
  zt::set_scale(3.0f);
  for (float bad : {-1.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
    zt::set_scale(bad);
    EXPECT_EQ(zt::scale(), 3.0f) << bad;
  }
  // Negative zero compares equal to zero, so it is accepted where -1 is not.
  zt::set_scale(-0.0f);
  EXPECT_EQ(zt::scale(), 0.0f);
}

TEST_F(GameClock, ZeroScaleFreezesAtTheTimeReached) {
  advance(40);
  zt::set_scale(0.0f);
  advance(1000);
  EXPECT_EQ(game(), 40);
  // A scale of zero stops time without counting as a pause reason.
  EXPECT_EQ(zt::internal::pause_mask(), 0u);
  zt::set_scale(1.0f);
  advance(5);
  EXPECT_EQ(game(), 45);
}

TEST_F(GameClock, PauseReasonsStackAndResumeFromTheFrozenValue) {
  using zt::internal::PauseReason;
  advance(10);
  zt::internal::set_pause_reason(PauseReason::WindowPaused, true);
  advance(100);
  zt::internal::set_pause_reason(PauseReason::Minimized, true);
  advance(100);
  zt::internal::set_pause_reason(PauseReason::WindowPaused, false);
  advance(100);
  EXPECT_EQ(game(), 10) << "still minimised";
  EXPECT_EQ(zt::internal::pause_mask(), uint32_t(PauseReason::Minimized));
  // The last reason goes, and time continues from 10. The 300 ns spent paused are lost, so 7 ns
  // more give 17.
  zt::internal::set_pause_reason(PauseReason::Minimized, false);
  advance(7);
  EXPECT_EQ(game(), 17);
}

TEST_F(GameClock, SettingASetReasonAgainDoesNotRebase) {
  using zt::internal::PauseReason;
  zt::set_scale(2.0f);
  advance(10);
  zt::internal::set_pause_reason(PauseReason::SurfaceNotReady, true);
  EXPECT_EQ(game(), 20);
  // Saved after game(), which reads the clock itself.
  const int reads = g_reads;
  zt::internal::set_pause_reason(PauseReason::SurfaceNotReady, true);
  zt::internal::set_pause_reason(PauseReason::Minimized, false);
  EXPECT_EQ(g_reads, reads) << "no rebase reads the clock";
  advance(50);
  // Frozen at 20, the clock skips the 50 ns, then adds 10 * 2 to reach 40.
  zt::internal::set_pause_reason(PauseReason::SurfaceNotReady, false);
  advance(10);
  EXPECT_EQ(game(), 40);
}

TEST(GameClockReal, SteadyClockByDefault) {
  zt::internal::set_now_function(nullptr);
  const auto a = zt::native_clock::now();
  const auto b = zt::native_clock::now();
  EXPECT_LE(a, b);
  EXPECT_GE(zt::game_clock::now().time_since_epoch().count(), 0);
}

}  // namespace
