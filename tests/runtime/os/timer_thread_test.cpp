// The timer thread on the host clock. Loose on purpose: it checks that the
// flag comes, and not early; how late is measured by bench/timer_bench.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/os/events.h"

namespace rt {
namespace {

TEST(TimerThread, RaisesThePendingFlagWhenASlotIsDue) {
  eventsInit();
  // Nothing armed, whatever an earlier run in this process left: the thread
  // only waits.
  unschedule(kSlotAi);
  g_irqPending = 0;
  g_timerFlags = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(g_irqPending.load(), 0u);
  EXPECT_EQ(g_timerFlags.load(), 0u);

  u64 due = tbNow() + tbFromNs(2'000'000);
  schedule(kSlotAi, due);
  u64 seen = 0;
  for (int i = 0; i < 20000 && !seen; ++i) {
    if (g_irqPending.load(std::memory_order_relaxed)) {
      seen = tbNow();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  ASSERT_NE(seen, 0u) << "the flag never came";
  EXPECT_GE(seen, due);
  EXPECT_GE(g_timerFlags.load(), 1u);

  // Until the guest runs the slot the thread keeps reminding it.
  g_irqPending = 0;
  for (int i = 0; i < 20000 && !g_irqPending.load(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  EXPECT_EQ(g_irqPending.load(), 1u);
  unschedule(kSlotAi);
}

}  // namespace
}  // namespace rt
