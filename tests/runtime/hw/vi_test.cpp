// The video interface: retrace rate and period, beam position, display
// interrupts, the framebuffer list and flips, locating copies, the lateness
// average and the order of the retrace's steps. The clock, the event
// scheduler and the pads poll are fakes; the other per-frame calls go to the
// recording stand-ins.
#include "runtime/hw/vi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pi.h"
#include "runtime/os/events.h"
#include "runtime/standins/record.h"

namespace {

// The time base returned by tbNow. It moves only when a test sets it, so lateness and beam
// position are exact.
rt::u64 g_now = 0;
rt::u64 g_due = 0;
int g_schedules = 0;
std::vector<float> g_scales;

}  // namespace

namespace rt {

std::atomic<u32> g_irqPending;
std::atomic<u32> g_irqLine;

u64 tbNow() { return g_now; }
// Nothing runs by itself: the fake keeps the due time, and a test moves g_now and calls onVi in
// place of the scheduler. Slot 0 is the only one the retrace may use.
void schedule(int slot, u64 due) {
  EXPECT_EQ(slot, 0);
  g_due = due;
  ++g_schedules;
  standin::record("schedule");
}
void siPollAll() { standin::record("siPollAll"); }
// The code-change check and the cheat codes have their own tests; here only
// their place in the retrace.
namespace codepatch {
void retrace() { standin::record("codepatch::retrace"); }
}  // namespace codepatch
namespace mods {
void codesFrame() { standin::record("mods::codesFrame"); }
}  // namespace mods
namespace gfx {
void setXfbScaleX(float scale) { g_scales.push_back(scale); }
}  // namespace gfx

namespace {

constexpr u32 kVi = 0xCC002000;
// Time base ticks in one retrace at the default rate: 40,500,000 ticks a second times 1.001 / 60
// gives 675675.
constexpr u64 kPeriod = 675675;

// The reset switch bit always reads as set, so it is removed to let a test compare causes with 0.
u32 piCause() { return piRead(0) & ~pi::kResetSwitch; }

class Vi : public ::testing::Test {
 protected:
  // Registration happens once for the suite, while SetUp resets the device state before each case.
  static void SetUpTestSuite() {
    viRegister();
    piRegister();
  }
  void SetUp() override {
    viReset();
    piSetIrq(~0u, false);
    g_now = 1'000'000;
    g_due = 0;
    g_schedules = 0;
    g_scales.clear();
  }
};

TEST_F(Vi, RateAndPeriod) {
  struct Case {
    int rate;
    double hz;
    u64 period;
  };
  // Rate 60 means 60 / 1.001 Hz, while 50 and 120 are exact: 40,500,000 / 50 is 810000. The last
  // row returns to 60 to show that nothing of the earlier rates remains.
  for (Case c :
       {Case{60, 60.0 / 1.001, 675675}, Case{50, 50, 810000}, Case{120, 120, 337500}, Case{60, 60 / 1.001, 675675}}) {
    viSetRate(c.rate);
    EXPECT_DOUBLE_EQ(viRate(), c.hz) << c.rate;
    EXPECT_EQ(viPeriod(), c.period) << c.rate;
  }
}

TEST_F(Vi, FirstRetraceIsOnePeriodAway) {
  viStartRetrace();
  EXPECT_EQ(g_due, g_now + kPeriod);
  // A new rate applies from the next scheduling.
  viSetRate(50);
  // The retrace runs exactly on time, so no lateness correction shortens the new period.
  g_now = g_due;
  onVi();
  EXPECT_EQ(g_due, g_now + 810000);
}

TEST_F(Vi, BeamPosition) {
  // Registers next to the beam position get known values, so the 4-byte reads below show how a
  // stored half and a computed half are joined.
  wr16(kVi + 0x2A, 0x1234);
  wr16(kVi + 0x6C, 0x5678);
  viStartRetrace();
  struct Case {
    u64 after;
    u32 line;
  };
  // The line is 1 plus elapsed * 263 / period, rounded down. Half a period gives 131 + 1 = 132,
  // the last tick gives 263, and a full period starts again at 1.
  for (Case c : {Case{0, 1}, Case{kPeriod / 263, 1}, Case{kPeriod / 263 + 1, 2}, Case{kPeriod / 2, 132},
                 Case{kPeriod - 1, 263}, Case{kPeriod, 1}}) {
    g_now = 1'000'000 + c.after;
    EXPECT_EQ(rd16(kVi + 0x2C), c.line) << c.after;
    // The horizontal position in the low half reads as 1.
    EXPECT_EQ(rd32(kVi + 0x2C), c.line << 16 | 1) << c.after;
    EXPECT_EQ(rd32(kVi + 0x2A), 0x1234u << 16 | c.line) << c.after;
  }
  EXPECT_EQ(rd16(kVi + 0x2E), 1u);
  EXPECT_EQ(rd32(kVi + 0x6C), 0x5678u << 16);
}

TEST_F(Vi, DisplayInterrupts) {
  // Bit 12 enables a display interrupt and bit 15 is its status. The PI cause needs both in the
  // same register.
  wr16(kVi + 0x30, 0x1000);  // 0 enabled
  wr16(kVi + 0x34, 0x0000);  // 1 disabled
  wr16(kVi + 0x38, 0x1000);  // 2 enabled, but never set by the retrace
  EXPECT_EQ(piCause() & pi::kVi, 0u);
  onVi();
  EXPECT_EQ(rd16(kVi + 0x30) & 0x8000, 0x8000u);
  EXPECT_EQ(rd16(kVi + 0x34) & 0x8000, 0u);
  EXPECT_EQ(rd16(kVi + 0x38) & 0x8000, 0u);
  EXPECT_EQ(piCause() & pi::kVi, pi::kVi);
  // Writing the register with bit 15 clear is the acknowledgement, and the PI cause drops with it.
  wr16(kVi + 0x30, 0x1000);  // acknowledged
  EXPECT_EQ(piCause() & pi::kVi, 0u);
  // Status without enable raises nothing; the guest may set both itself.
  wr16(kVi + 0x3C, 0x8000);
  EXPECT_EQ(piCause() & pi::kVi, 0u);
  wr16(kVi + 0x3C, 0x9000);
  EXPECT_EQ(piCause() & pi::kVi, pi::kVi);
}

TEST_F(Vi, FramebuffersAndFlips) {
  // Bit 28 selects 32-byte units, so the low part 0x2000 becomes 0x2000 * 32 = 0x40000.
  wr32(kVi + 0x1C, 0x10002000);  // in 32-byte units
  EXPECT_EQ(viFrontBuffer(), 0x00040000u);
  EXPECT_TRUE(viIsFramebuffer(0x00040000));
  EXPECT_EQ(viFlipCount(), 1u);
  wr32(kVi + 0x1C, 0x10002000);
  EXPECT_EQ(viFlipCount(), 1u) << "the same address is not a flip";
  // Clears bit 28 as well. The address is taken only when the low half arrives, so the 0x2000
  // written next is a plain byte address.
  wr16(kVi + 0x1C, 0x0000);
  EXPECT_EQ(viFrontBuffer(), 0x00040000u) << "the high half alone notes nothing";
  wr16(kVi + 0x1E, 0x2000);
  EXPECT_EQ(viFrontBuffer(), 0x00002000u);
  EXPECT_EQ(viFlipCount(), 2u);
  // The bottom field joins the list but is not the front buffer.
  wr32(kVi + 0x24, 0x00300000);
  EXPECT_TRUE(viIsFramebuffer(0x00300000));
  EXPECT_EQ(viFrontBuffer(), 0x00002000u);
  wr32(kVi + 0x1C, 0);
  EXPECT_EQ(viFlipCount(), 2u) << "address 0 is ignored";
}

TEST_F(Vi, FramebufferListHoldsThirtyTwo) {
  // Fills the list through the bottom field register, with addresses 0x1000 apart so that each is
  // a new entry.
  for (u32 i = 0; i < 32; ++i) wr32(kVi + 0x24, 0x00100000 + i * 0x1000);
  EXPECT_TRUE(viIsFramebuffer(0x00100000));
  // The 33rd address pushes out only the first one; the second must still be found.
  wr32(kVi + 0x24, 0x00200000);
  EXPECT_FALSE(viIsFramebuffer(0x00100000)) << "the oldest goes";
  EXPECT_TRUE(viIsFramebuffer(0x00101000));
  EXPECT_TRUE(viIsFramebuffer(0x00200000));
}

TEST_F(Vi, FramebufferNoteIsLogged) {
  auto r = qvtest::runChild([] { wr32(kVi + 0x1C, 0x10002000); });
  EXPECT_NE(qvtest::stripStamps(r.err).find("frame buffer 00040000\n"), std::string::npos) << r.err;
}

TEST_F(Vi, LocateCopy) {
  // The line count sits from bit 4 up and counts one field, so 240 is doubled to 480 when
  // interlaced.
  wr16(kVi + 0x00, 240 << 4);  // interlaced: 480 lines
  const u32 front = 0x00400000, prev = 0x00500000, stride = 1280;
  // Written before front so that it becomes the previous buffer, which is searched as well.
  wr32(kVi + 0x1C, prev);
  wr32(kVi + 0x1C, front);
  struct Case {
    const char* what;
    u32 dest, stride;
    bool found;
    u32 line;
  };
  const Case cases[] = {
      {"front buffer, line 10", front + 10 * stride, stride, true, 10},
      {"previous buffer, line 5", prev + 5 * stride, stride, true, 5},
      {"first line", front, stride, true, 0},
      {"last line", front + 479 * stride, stride, true, 479},
      {"past the last line", front + 480 * stride, stride, false, 0},
      {"not on a line", front + 10 * stride + 4, stride, false, 0},
      {"before the buffers", 0x00100000, stride, false, 0},
      {"stride 0", front, 0, false, 0},
  };
  for (const Case& c : cases) {
    u32 line = 0, lines = 0;
    EXPECT_EQ(viLocateCopy(c.dest, c.stride, line, lines), c.found) << c.what;
    // The line count is filled in even when no buffer matches.
    EXPECT_EQ(lines, 480u) << c.what;
    if (c.found) EXPECT_EQ(line, c.line) << c.what;
  }
  wr16(kVi + 0x02, 0x0004);  // progressive
  u32 line = 0, lines = 0;
  EXPECT_FALSE(viLocateCopy(front + 300 * stride, stride, line, lines));
  EXPECT_EQ(lines, 240u);
  wr16(kVi + 0x00, 0);
  EXPECT_FALSE(viLocateCopy(front, stride, line, lines)) << "no active lines";
}

TEST_F(Vi, LatenessAverage) {
  viStartRetrace();
  // Runs one retrace the given number of ticks late and returns the distance to the next one,
  // which is the period minus the correction.
  auto retraceLateBy = [](u64 late) {
    g_now = g_due + late;
    onVi();
    return g_due - g_now;  // next period after the correction
  };
  // Each sample counts for a tenth of the average: 100000 / 10 = 10000. The following punctual
  // retrace brings it to 9000.
  EXPECT_EQ(retraceLateBy(100000), kPeriod - 10000);
  EXPECT_EQ(g_viLateSumTb, 100000u);
  EXPECT_EQ(g_viLateMaxTb, 100000u);
  EXPECT_EQ(retraceLateBy(0), kPeriod - 9000) << "a punctual retrace averages in as 0";
  // A quarter period is 168918 ticks, so 200000 is left out of the average, but the sum and
  // maximum below still include it.
  EXPECT_EQ(retraceLateBy(200000), kPeriod - 9000) << "a quarter period late or more is not averaged";
  EXPECT_EQ(g_viLateSumTb, 300000u);
  EXPECT_EQ(g_viLateMaxTb, 200000u);
  u64 period = 0;
  // 150000 is under the quarter, so the average climbs towards it and passes the cap of 675675 / 8
  // = 84459.
  for (int i = 0; i < 60; ++i) period = retraceLateBy(150000);
  EXPECT_EQ(period, kPeriod - 84459) << "the correction is capped at an eighth";
  // Three single retraces plus the 60 in the loop; viStartRetrace does not count as one.
  EXPECT_EQ(viRetraceCount(), 63u);
}

TEST_F(Vi, RetraceStepsRunInOrder) {
  // The card flush and disc-change retry are the real devices (their own
  // tests cover them); the pad poll and later subsystems' steps are recorded.
  standin::startRecording();
  onVi();
  std::vector<std::string> calls = standin::stopRecording();
  std::vector<std::string> want = {
      "siPollAll", "mods::codesFrame", "codepatch::retrace", "gameStateTick", "ra::frame", "viFrameHook", "schedule"};
  // The order is part of the contract: pads are polled before the steps that follow, and the next
  // retrace is scheduled last.
  EXPECT_EQ(calls, want);
  EXPECT_EQ(viRetraceCount(), 1u);
}

TEST_F(Vi, HorizontalScale) {
  struct Case {
    u16 value;
    float scale;
  };
  // Bit 12 enables scaling and the low bits are the divisor of 256: 0xA0 is 160, giving 1.6.
  // Without the enable, or with a divisor of 0, the scale is 1.
  for (Case c : {Case{0x1100, 256.0f / 256}, Case{0x10A0, 256.0f / 160}, Case{0x00A0, 1.0f}, Case{0x1000, 1.0f}}) {
    g_scales.clear();
    wr16(kVi + 0x4A, c.value);
    ASSERT_EQ(g_scales.size(), 1u);
    EXPECT_FLOAT_EQ(g_scales[0], c.scale) << std::hex << c.value;
  }
}

TEST_F(Vi, StateRoundTripRebasesTheTimes) {
  wr16(kVi + 0x4A, 0x10A0);
  wr32(kVi + 0x1C, 0x00400000);
  wr32(kVi + 0x1C, 0x00500000);
  wr32(kVi + 0x24, 0x00600000);
  viStartRetrace();
  g_now = g_due + 10;
  onVi();
  state::Writer w;
  viSaveState(w);
  // The register file takes the first 128 bytes, then come the start and due times at 128 and 136.
  // The framebuffer count is at 148, followed by 4 bytes for each of the three addresses.
  ASSERT_EQ(w.data.size(), 128u + 8 + 8 + 4 + 8 + 3 * 4 + 8);
  const u64 due = g_due;

  viReset();
  g_scales.clear();
  state::Reader r(w.data);
  // The shift added to saved times, so that they fit the clock of the session that loads them.
  r.tbDelta = 5000;
  // Loading only parses and returns a step to run later; the device changes when that step is
  // called.
  StateApply apply = viLoadState(r);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(g_scales.empty());  // nothing changes before the section is applied
  apply();
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(viRetraceCount(), 1u);
  EXPECT_EQ(viFrontBuffer(), 0x00500000u);
  EXPECT_TRUE(viIsFramebuffer(0x00600000));
  ASSERT_EQ(g_scales.size(), 1u);
  EXPECT_FLOAT_EQ(g_scales[0], 256.0f / 160);
  state::Writer again;
  // The times have no accessor here, so they are read back from a second save.
  viSaveState(again);
  u64 start, due2;
  memcpy(&start, again.data.data() + 128, 8);
  memcpy(&due2, again.data.data() + 136, 8);
  // The saved start is the moment onVi ran, which is still g_now, moved by the delta.
  EXPECT_EQ(start, g_now + 5000);
  EXPECT_EQ(due2, due + 5000);
}

TEST_F(Vi, DamagedFramebufferListKeepsTheOldOne) {
  wr32(kVi + 0x24, 0x00600000);
  state::Writer w;
  viSaveState(w);
  u64 huge = 1ull << 40;
  // Overwrites the framebuffer count with one far larger than the remaining data could hold.
  memcpy(w.data.data() + 148, &huge, 8);
  state::Reader r(w.data);
  // A refused section gives an empty step, which tests as false, and also marks the reader as
  // failed.
  EXPECT_FALSE(viLoadState(r));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(viIsFramebuffer(0x00600000));
  // A count over 32 even with the bytes present.
  state::Writer w2;
  viSaveState(w2);
  u64 n = 40;
  memcpy(w2.data.data() + 148, &n, 8);
  // Adds room for 40 more entries, so only the limit of 32 can be the reason for refusal.
  w2.data.resize(w2.data.size() + 40 * 4);
  state::Reader r2(w2.data);
  EXPECT_FALSE(viLoadState(r2));
  EXPECT_FALSE(r2.ok);
  EXPECT_TRUE(viIsFramebuffer(0x00600000));
}

}  // namespace
}  // namespace rt
