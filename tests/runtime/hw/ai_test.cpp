// The audio interface's sample counter and its interrupt through the
// registers, over a clock the test moves.
#include "runtime/hw/ai.h"

#include <gtest/gtest.h>

#include "child.h"
#include "dev_fakes.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/hw.h"
#include "runtime/hw/io.h"
#include "runtime/os/events.h"

namespace rt {
namespace {

using namespace devtest;

constexpr u32 kAi = 0xCC006C00;
constexpr u32 kPiCause = 0xCC003000;
constexpr u32 kPiAi = 0x20;
// Control bits.
constexpr u32 kPlay = 0x1, k48k = 0x2, kIrqMask = 0x4, kIrq = 0x8, kValid = 0x10, kReset = 0x20;

u32 ai(u32 off) { return ioRead(kAi + off, 4); }
void aiW(u32 off, u32 v) { ioWrite(kAi + off, v, 4); }
bool piAi() { return ioRead(kPiCause, 4) & kPiAi; }

class Ai : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override { powerOn(kPiAi); }
};

TEST_F(Ai, TheCounterRunsAtItsRateWhilePlaying) {
  struct Case {
    const char* what;
    u32 control;
    u64 ticks;
    u32 count;
  } cases[] = {
      {"1 ms at 48 kHz", kPlay | k48k, 40500, 48},
      {"1 ms at 32 kHz", kPlay, 40500, 32},
      {"a part of a sample is not counted", kPlay | k48k, 843, 0},
      {"2.5 s at 32 kHz", kPlay, 101'250'000, 80000},
      {"an hour at 48 kHz", kPlay | k48k, 145'800'000'000, 172'800'000},
      {"stopped", k48k, 40500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    aiW(0x00, c.control | kReset);
    EXPECT_EQ(ai(0x00), c.control);  // the reset bit does not stay
    EXPECT_EQ(ai(0x08), 0u);
    g_tb += c.ticks;
    EXPECT_EQ(ai(0x08), c.count);
  }
}

TEST_F(Ai, StoppingKeepsTheCountAndAWrittenCounterIsNotRead) {
  aiW(0x00, kPlay | k48k | kReset);
  g_tb += 40500 * 10;
  aiW(0x00, k48k);  // stop
  EXPECT_EQ(ai(0x08), 480u);
  g_tb += 40500 * 10;
  EXPECT_EQ(ai(0x08), 480u);
  aiW(0x08, 7);  // stored, but the counter reads on
  EXPECT_EQ(ai(0x08), 480u);
  aiW(0x00, kPlay);  // on again, now at 32 kHz
  g_tb += 40500;
  EXPECT_EQ(ai(0x08), 512u);
  aiW(0x04, 0x00FF00FF);
  EXPECT_EQ(ai(0x04), 0x00FF00FFu);
}

TEST_F(Ai, TheCounterInterruptComesAtItsTimingOnSlotNine) {
  struct Case {
    const char* what;
    u32 rateBit;
    u32 target;
    u64 ticks;
  } cases[] = {{"480 samples at 48 kHz", k48k, 480, 405000}, {"320 samples at 32 kHz", 0, 320, 405000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    aiW(0x00, kIrq | kReset);  // stopped, acknowledged
    aiW(0x0C, c.target);
    EXPECT_EQ(g_due[kSlotAiCount], 0u);  // not valid, not playing
    const u64 start = g_tb;
    aiW(0x00, kPlay | c.rateBit | kValid | kIrqMask | kReset);
    EXPECT_EQ(g_due[kSlotAiCount], start + c.ticks);
    runUntil(start + c.ticks - 1);
    EXPECT_FALSE(ai(0x00) & kIrq);
    EXPECT_FALSE(piAi());
    runUntil(start + c.ticks);
    EXPECT_EQ(ai(0x08), c.target);
    EXPECT_TRUE(ai(0x00) & kIrq);
    EXPECT_TRUE(piAi());
    EXPECT_EQ(g_due[kSlotAiCount], 0u);  // not again until re-planned
    // Acknowledged: the count is past the target, so the next is due one
    // sample on.
    aiW(0x00, kPlay | c.rateBit | kValid | kIrqMask | kIrq);
    EXPECT_FALSE(ai(0x00) & kIrq);
    EXPECT_FALSE(piAi());
    EXPECT_EQ(g_due[kSlotAiCount], g_tb + 40'500'000 / (c.rateBit ? 48000 : 32000));
    // Without the valid bit the interrupt is disarmed.
    aiW(0x00, kPlay | c.rateBit);
    EXPECT_EQ(g_due[kSlotAiCount], 0u);
  }
  // Without the mask the interrupt is pending but the cause stays clear.
  aiW(0x0C, 48);
  aiW(0x00, kPlay | k48k | kValid | kReset);
  runUntil(g_tb + 40500);
  EXPECT_TRUE(ai(0x00) & kIrq);
  EXPECT_FALSE(piAi());
  aiW(0x00, kPlay | k48k | kValid | kIrqMask);
  EXPECT_TRUE(piAi());
}

}  // namespace
}  // namespace rt
