// SPRs, the time base, locked-cache DMA, cache blocks, string moves, the
// exact float routines and the "CPU " section.
#include "runtime/cpu/cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "child.h"
#include "cpu_fakes.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/os/events.h"

namespace rt {
namespace {

using cpufake::Call;
using cpufake::calls;

// This is the host time base the tests see. fakeTb returns it unchanged, so time moves only when a
// test adds to it. The start value set in SetUp has 5 in its high word and 0x12345678 in its low
// one.
u64 s_tb = 0;
u64 fakeTb() { return s_tb; }

// Guest memory is set up once for the suite. SetUp then brings the clock, the SPR store, the
// time-base offset and the fakes back to known values, so the tests do not depend on their order.
class Cpu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override {
    // Time comes from the test, and no time-base offset of an earlier test
    // stays: a section that fails to load leaves the processor state zero.
    s_tb = 0x0000000512345678ull;
    tbSetSource(fakeTb);
    state::Reader none;
    cpuLoadState(none);
    cpufake::reset();
    // The SPR store outlives a test when the cases share a process.
    for (u32 spr : {25u, 920u, 921u, 922u, 923u, 1008u}) mtspr(ctx, spr, 0);
    // The resets above go through mtspr, and a write to SDR1 records a call. Dropping the record
    // here lets the tests compare the whole call list.
    calls.clear();
  }
  void TearDown() override { tbSetSource(nullptr); }
  Ctx ctx{};
};

TEST_F(Cpu, SprTable) {
  EXPECT_EQ(mfspr(ctx, 287), 0x00083214u);  // PVR

  mtspr(ctx, 920, 0xFFFFFFFF);  // HID2: the DMA queue length always reads 0
  EXPECT_EQ(mfspr(ctx, 920), 0xF0FFFFFFu);

  mtspr(ctx, 921, 0x0C008001);  // WPAR: moving the pipe resets it
  EXPECT_EQ(mfspr(ctx, 921), 0x0C008000u);

  mtspr(ctx, 25, 0x00FF0003);  // SDR1 is kept and handed to the paged window
  EXPECT_EQ(mfspr(ctx, 25), 0x00FF0003u);

  // SPR 22 is not storage: a write goes to decWrite and a read returns what decRead gives, so
  // 0x1234 comes back instead of the value written.
  cpufake::decValue = 0x1234;
  mtspr(ctx, 22, 0xFFFFFFF0);
  EXPECT_EQ(mfspr(ctx, 22), 0x1234u);

  // The calls stand in the order of the writes. The reads in between add no entry.
  const std::vector<Call> want = {{"gpReset"}, {"sdr1", 0x00FF0003}, {"decWrite", 0xFFFFFFF0}};
  EXPECT_EQ(calls, want);

  // Registers kept in the context.
  mtspr(ctx, 18, 1);
  mtspr(ctx, 19, 2);
  mtspr(ctx, 26, 3);
  mtspr(ctx, 27, 4);
  for (u32 i = 0; i < 4; ++i) mtspr(ctx, 272 + i, 10 + i);
  EXPECT_EQ(ctx.dsisr, 1u);
  EXPECT_EQ(ctx.dar, 2u);
  EXPECT_EQ(ctx.srr0, 3u);
  EXPECT_EQ(ctx.srr1, 4u);
  EXPECT_EQ(ctx.sprg[3], 13u);
  EXPECT_EQ(mfspr(ctx, 273), 11u);
  EXPECT_EQ(mfspr(ctx, 19), 2u);

  // Everything else is plain storage, by SPR number modulo 1024.
  mtspr(ctx, 1008, 0x8000A000);
  EXPECT_EQ(mfspr(ctx, 1008), 0x8000A000u);
  EXPECT_EQ(mfspr(ctx, 1008 + 1024), 0x8000A000u);
}

TEST_F(Cpu, TimeBase) {
  EXPECT_EQ(mftb(ctx, 268), 0x12345678u);
  EXPECT_EQ(mftb(ctx, 269), 5u);
  // The host clock stands still, so this write can only take effect as an offset on it:
  // 0x5_12345678 becomes 0x5_00000000, and 1000 ticks later the low word reads 1000.
  mtspr(ctx, 284, 0);  // TBL = 0: the low word reads 0 at that moment
  EXPECT_EQ(mftb(ctx, 268), 0u);
  EXPECT_EQ(mftb(ctx, 269), 5u) << "the high word was left alone";
  s_tb += 1000;
  EXPECT_EQ(mftb(ctx, 268), 1000u);
  EXPECT_EQ(mfspr(ctx, 268), 1000u);
  mtspr(ctx, 285, 0x12345678);  // TBU writes are ignored
  EXPECT_EQ(mftb(ctx, 269), 5u);
  EXPECT_EQ(mfspr(ctx, 269), 5u);
  mtspr(ctx, 284, 0xFFFFFF00);
  EXPECT_EQ(mftb(ctx, 268), 0xFFFFFF00u);
  // The high word is read here, not written out, because only the carry matters: 0xFFFFFF00 +
  // 0x100 gives 0 in the low word and adds 1 to the high one.
  const u32 high = mftb(ctx, 269);
  s_tb += 0x100;  // the low word wraps into the high one
  EXPECT_EQ(mftb(ctx, 268), 0u);
  EXPECT_EQ(mftb(ctx, 269), high + 1);
}

TEST_F(Cpu, MtmsrRunsASafepointOnlyWhenEnablingWithSomethingPending) {
  mtmsr(ctx, kMsrEE, 0x80001000);
  EXPECT_EQ(ctx.msr, kMsrEE);
  g_irqLine = 2;  // a decrementer interrupt
  // An interrupt is waiting, but 0x2032 lacks the EE bit (0x8000), so no safepoint runs. The next
  // value, 0xA032, has it.
  mtmsr(ctx, 0x2032, 0x80001004);
  mtmsr(ctx, 0xA032, 0x80001008);
  g_irqLine = 0;
  g_irqPending = 1;
  // EE is already set in the MSR at this point. The new value and the pending flag are enough for
  // a safepoint; EE need not change from 0 to 1.
  mtmsr(ctx, kMsrEE, 0x8000100C);
  const std::vector<Call> want = {{"safepoint", 0x80001008}, {"safepoint", 0x8000100C}};
  EXPECT_EQ(calls, want);
}

// DMA_U, DMA_L as the guest writes them, and what moved.
struct DmaCase {
  const char* what;
  // The low five bits of DMA_U are the upper part of the block count and bits 2-3 of DMA_L the
  // lower part. A block is 32 bytes, and bit 1 of DMA_L is the trigger.
  u32 dmaU, dmaL, memAddr, cacheOffset, len;
  bool load;
};

TEST_F(Cpu, LockedCacheDma) {
  const std::vector<DmaCase> cases = {
      {"count 0 means 128 blocks", 0x80100000, 0xE0000012, 0x80100000, 0, 4096, true},
      {"one block from the low bits of DMA_L", 0x80200000, 0xE0000116, 0x80200000, 0x100, 32, true},
      {"count from both registers", 0x80300003, 0xE000020E, 0x80300000, 0x200, 15 * 32, true},
      {"store to memory", 0x81000000, 0xE0000006, 0x81000000, 0, 32, false},
      {"the last block of the cache", 0x80100000, 0xE0003FF6, 0x80100000, 0x3FE0, 32, true},
      {"uncached mirror", 0xC0400000, 0xE0000016, 0xC0400000, 0, 32, true},
  };
  for (const DmaCase& c : cases) {
    u8* mem = physPtr(c.memAddr, 4096);
    u8* cache = g_base + kLockedCache;
    ASSERT_NE(mem, nullptr);
    // Neighbouring bytes differ, so a shifted copy shows. The byte after a 32-byte store must
    // still be 32 * 7 + 1 = 0xE1, which differs from the cache's 0xEE fill.
    for (u32 i = 0; i < 4096; ++i) mem[i] = u8(i * 7 + 1);
    memset(cache, 0xEE, 0x4000);
    // DMA_U has to be written first: the write to DMA_L with its trigger bit starts the transfer,
    // which takes the memory address and part of the count from DMA_U.
    mtspr(ctx, 922, c.dmaU);
    mtspr(ctx, 923, c.dmaL);
    EXPECT_EQ(mfspr(ctx, 923), c.dmaL & ~3u) << c.what;  // finished
    if (c.load) {
      EXPECT_EQ(memcmp(cache + c.cacheOffset, mem, c.len), 0) << c.what;
      // A transfer that ends at 0x4000, such as 0x3FE0 + 32, has no cache byte behind it to check.
      if (c.cacheOffset + c.len < 0x4000) {
        EXPECT_EQ(cache[c.cacheOffset + c.len], 0xEE) << c.what;
      }
    } else {
      for (u32 i = 0; i < c.len; ++i) ASSERT_EQ(mem[i], 0xEE) << c.what;
      EXPECT_EQ(mem[c.len], u8(c.len * 7 + 1)) << c.what;
    }
  }
  // Without the trigger bit nothing moves.
  memset(g_base + kLockedCache, 0, 32);
  mtspr(ctx, 922, 0x80100000);
  mtspr(ctx, 923, 0xE0000014);
  // Memory at 0x80100000 still starts with the pattern byte 1 from the cases above, so a transfer
  // would have replaced this 0.
  EXPECT_EQ(g_base[kLockedCache], 0);
  EXPECT_EQ(mfspr(ctx, 923), 0xE0000014u);
}

TEST_F(Cpu, LockedCacheDmaFatalCases) {
  struct Fatal {
    u32 dmaU, dmaL;
    const char* text;
  };
  // The first two run over the cache end at E0004000: E0003FE0 + 64 and E0003200 + 4096, where a
  // count of 0 means 128 blocks. In the last, the count is 1 * 4 + 0 = 4 blocks, and 81FFFFE0 +
  // 128 passes the end of memory at 82000000.
  const Fatal cases[] = {
      {0x80100000, 0xE0003FEA, "locked cache DMA past the cache: lc=E0003FE0 len=64"},
      {0x80100000, 0xE0003212, "locked cache DMA past the cache: lc=E0003200 len=4096"},
      {0x03000000, 0xE0000016, "locked cache DMA to unmapped memory 03000000 (len 32)"},
      {0x81FFFFE1, 0xE0000012, "locked cache DMA to unmapped memory 81FFFFE0 (len 128)"},
  };
  for (const Fatal& f : cases) {
    // A fatal error ends the process, so each case runs in a child and is judged by its exit code
    // and its stderr.
    qvtest::ChildResult r = qvtest::runChild([&] {
      mtspr(ctx, 922, f.dmaU);
      mtspr(ctx, 923, f.dmaL);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 1);
    std::string err = qvtest::stripStamps(r.err);
    EXPECT_EQ(err.rfind(std::string("\nFATAL: ") + f.text + "\n", 0), 0u) << err;
  }
}

TEST_F(Cpu, CacheBlocks) {
  u8* mem = physPtr(0x80004000, 0x100);
  memset(mem, 0xAB, 0x100);
  // The address is rounded down to its 32-byte block: 0x8000403F clears 0x80004020 to 0x8000403F
  // and nothing on either side.
  dcbz(ctx, 0x8000403F, 0x80001000);
  for (int i = 0; i < 0x100; ++i) EXPECT_EQ(mem[i], (i >= 0x20 && i < 0x40) ? 0 : 0xAB) << i;

  dcbz(ctx, 0xCC003000, 0x80001004);  // registers: ignored
  EXPECT_TRUE(calls.empty());

  memset(cpufake::vmPage, 0xAB, sizeof cpufake::vmPage);
  dcbz(ctx, 0x7E001234, 0x80001008);  // paged window, not resident: the fault names the dcbz
  EXPECT_EQ(calls, (std::vector<Call>{{"vmMissAt", 0x7E001220, 1, 0x80001008}}));
  EXPECT_EQ(cpufake::vmPage[0x21F], 0xAB);
  EXPECT_EQ(cpufake::vmPage[0x220], 0);
  EXPECT_EQ(cpufake::vmPage[0x23F], 0);
  EXPECT_EQ(cpufake::vmPage[0x240], 0xAB);

  u8* lc = g_base + kLockedCache;
  memset(lc, 0xCD, 0x4000);
  // Only the low 14 bits count, rounded down to a block: 0x12347FE5 gives 0x3FE5 and then 0x3FE0,
  // the last block of the cache.
  dcbzl(ctx, 0x12347FE5);  // offset within the cache only
  EXPECT_EQ(lc[0x3FDF], 0xCD);
  for (int i = 0x3FE0; i < 0x4000; ++i) EXPECT_EQ(lc[i], 0) << i;

  calls.clear();
  // With g_codeWatch still 0 this icbi reports nothing. The second one reports its whole block,
  // and dcbi stays silent even while the watch is on, so one call is expected.
  icbi(ctx, 0x80003117);
  g_codeWatch = 1;
  icbi(ctx, 0x80003117);
  dcbi(ctx, 0x80003117);
  EXPECT_EQ(calls, (std::vector<Call>{{"touched", 0x80003100, 32}}));
}

TEST_F(Cpu, TrapLogsAndIllegalAndRfiAreFatal) {
  ctx.lr = 0x80005554;
  // The log's limit is the process's: a child of its own starts at none.
  qvtest::ChildResult r = qvtest::runChild([&] {
    for (int i = 0; i < 40; ++i) trap(ctx, 0x80005550);
  });
  // Exit code 0 shows that trap returns to its caller, also after the log has gone quiet.
  EXPECT_EQ(r.exitCode, 0);
  std::string lines;
  for (int i = 0; i < 32; ++i) lines += "trap at 80005550 (lr=80005554)\n";
  EXPECT_EQ(qvtest::stripStamps(r.err), lines) << "the first 32 traps, then quiet";

  r = qvtest::runChild([&] { illegal(ctx, 0x80001234, 0x00000000); });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(qvtest::stripStamps(r.err).rfind("\nFATAL: illegal instruction 00000000 at 80001234 (fn 00000000)\n", 0),
            0u)
      << r.err;
  ctx.srr0 = 0x80009990;
  r = qvtest::runChild([&] { rfi(ctx, 0x80001238); });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(qvtest::stripStamps(r.err).rfind(
                "\nFATAL: rfi at 80001238 outside the HLE'd context switch (srr0=80009990)\n", 0),
            0u)
      << r.err;
}

TEST_F(Cpu, StringLoadsWrapAfterGpr31) {
  const u8 bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
  memcpy(physPtr(0x80006000, 16), bytes, sizeof bytes);
  // The marker tells a register that was not loaded from one loaded with zero bytes.
  for (u32& g : ctx.gpr) g = 0xDEADDEAD;
  // Four bytes fill r31 and the fifth goes to the top of r0. The unused low bytes of the last
  // register become 0, and r1 is not touched.
  lswi(ctx, 31, 0x80006000, 5, 0x80001000);
  EXPECT_EQ(ctx.gpr[31], 0x11223344u);
  EXPECT_EQ(ctx.gpr[0], 0x55000000u);
  EXPECT_EQ(ctx.gpr[1], 0xDEADDEADu);

  lswi(ctx, 3, 0x80006000, 9, 0x80001000);
  EXPECT_EQ(ctx.gpr[3], 0x11223344u);
  EXPECT_EQ(ctx.gpr[4], 0x55667788u);
  EXPECT_EQ(ctx.gpr[5], 0x99000000u);
  lswi(ctx, 7, 0x80006000, 0, 0x80001000);  // nothing
  EXPECT_EQ(ctx.gpr[7], 0xDEADDEADu);

  // The 32 bytes go to r30, r31 and r0 to r5. The zeros expected after 0x99 are guest memory
  // behind the nine bytes, which has to stay clear.
  lswi(ctx, 30, 0x80006000, 32, 0x80001000);  // NB = 0 from the interpreter: eight registers
  EXPECT_EQ(ctx.gpr[30], 0x11223344u);
  EXPECT_EQ(ctx.gpr[0], 0x99000000u);
  EXPECT_EQ(ctx.gpr[5], 0u);
  EXPECT_EQ(ctx.gpr[6], 0xDEADDEADu);
}

TEST_F(Cpu, StringStoresWrapAfterGpr31AndUseTheAccessRule) {
  u8* mem = physPtr(0x80006100, 16);
  memset(mem, 0xEE, 16);
  ctx.gpr[30] = 0x01020304;
  ctx.gpr[31] = 0x05060708;
  ctx.gpr[0] = 0x090A0B0C;
  // Ten bytes take all of r30 and r31 and the top two bytes of r0. The 0xEE behind them must
  // survive.
  stswi(ctx, 30, 0x80006100, 10, 0x80001000);
  const u8 want[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xEE};
  EXPECT_EQ(memcmp(mem, want, sizeof want), 0);

  g_watch = 1;
  stswi(ctx, 31, 0xCC006000, 2, 0x80001000);  // registers take 1-byte accesses; the watch sees each byte
  const std::vector<Call> calls2 = {{"watch", 0xCC006000, 5, 1},
                                    {"ioWrite", 0xCC006000, 5, 1},
                                    {"watch", 0xCC006001, 6, 1},
                                    {"ioWrite", 0xCC006001, 6, 1}};
  EXPECT_EQ(calls, calls2);
}

TEST_F(Cpu, FctiwRoundingSaturationAndNan) {
  struct Case {
    f64 x;
    // This is the rounding mode in the low two FPSCR bits: 0 nearest with ties to even, 1 toward
    // zero, 2 up, 3 down. With toZero set it is ignored, so 2.7 in mode 2 gives 2.
    u32 mode;
    bool toZero;
    u32 want;
  };
  const f64 nan = std::numeric_limits<f64>::quiet_NaN();
  const f64 inf = std::numeric_limits<f64>::infinity();
  const Case cases[] = {
      {2147483647.5, 0, false, 0x7FFFFFFF},
      {2147483647.4, 0, false, 0x7FFFFFFF},
      {2147483646.5, 0, false, 2147483646},
      {-2147483648.9, 0, true, 0x80000000},
      {-2147483648.5, 0, false, 0x80000000},
      {-2147483649.0, 1, false, 0x80000000},
      {-0.5, 0, false, 0},
      {0.5, 0, false, 0},
      {1.5, 0, false, 2},
      {2.5, 0, false, 2},
      {3.5, 0, false, 4},
      {3.7, 1, false, 3},
      {2.5, 2, false, 3},
      {2.5, 3, false, 2},
      {-2.5, 2, false, u32(-2)},
      {-2.5, 3, false, u32(-3)},
      {-2.7, 1, false, u32(-2)},
      {2.7, 0, true, 2},
      {2.7, 2, true, 2},
      {1e300, 0, false, 0x7FFFFFFF},
      {inf, 0, false, 0x7FFFFFFF},
      {-inf, 0, false, 0x80000000},
      {nan, 0, false, 0x80000000},
      {-nan, 1, true, 0x80000000},
      {-0.0, 0, false, 0},
      {4503599627370497.0, 0, false, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    // Bits above the mode are set as well, so the check after the call shows that fctiw leaves
    // FPSCR alone even when it saturates or meets a NaN.
    ctx.fpscr = 0xF8 | c.mode;
    EXPECT_EQ(fctiw(ctx, c.x, c.toZero), c.want) << c.x << " mode " << c.mode << " toZero " << c.toZero;
    EXPECT_EQ(ctx.fpscr, 0xF8 | c.mode);
  }
}

TEST_F(Cpu, ReciprocalEstimatesAreExact) {
  EXPECT_EQ(fres(0.0), std::numeric_limits<f64>::infinity());
  EXPECT_EQ(fres(-0.0), -std::numeric_limits<f64>::infinity());
  // The quotient is rounded to single precision and then widened, so it differs from 1.0 / 3.0 in
  // double. frsqrte below keeps double precision.
  EXPECT_EQ(fres(3.0), f64(1.0f / 3.0f));
  EXPECT_EQ(fres(4.0), 0.25);
  EXPECT_TRUE(std::isnan(frsqrte(-1.0)));
  EXPECT_EQ(frsqrte(4.0), 0.5);
  EXPECT_EQ(frsqrte(2.0), 1.0 / std::sqrt(2.0));
  EXPECT_EQ(frsqrte(0.0), std::numeric_limits<f64>::infinity());
}

TEST_F(Cpu, StateSectionRoundTripWithRebasing) {
  mtspr(ctx, 1008, 0x11111111);
  mtspr(ctx, 920, 0xA0000000);
  mtspr(ctx, 284, 0x40000000);
  state::Writer w;
  cpuSaveState(w);
  // The tag takes 4 bytes, the 1024 SPR words 4096, then come 8 more bytes and the next part's
  // 4-byte tag. That puts SPR 1008 at 4 + 1008 * 4 and the second tag at 4108.
  ASSERT_EQ(w.data.size(), 4u + 4096 + 8 + 4);
  EXPECT_EQ(memcmp(w.data.data(), "CPU ", 4), 0);
  u32 hid0;
  memcpy(&hid0, w.data.data() + 4 + 1008 * 4, 4);
  EXPECT_EQ(hid0, 0x11111111u);
  EXPECT_EQ(memcmp(w.data.data() + 4108, "VMW ", 4), 0);  // the paged window's part follows
  u32 tblAtSave = mftb(ctx, 268);

  // Both values are changed after saving, so that the checks below can pass only if the load
  // restores them.
  mtspr(ctx, 1008, 0);
  mtspr(ctx, 284, 0);
  state::Reader r(w.data);
  r.tbDelta = i64(kTbHz) * 100;  // loaded 100 s of host time base later
  cpuLoadState(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(mfspr(ctx, 1008), 0x11111111u);
  EXPECT_EQ(mfspr(ctx, 920), 0xA0000000u);
  // The guest time base went back by the delta, so it goes on from the saved value.
  u32 tbl = mftb(ctx, 268);
  // The fake clock did not move, so the guest reads the saved value less 100 seconds of ticks.
  // Unsigned subtraction keeps the comparison right when that wraps below zero.
  EXPECT_EQ(u32(tbl - (tblAtSave - u32(kTbHz * 100))) < u32(kTbHz), true) << std::hex << tbl << " " << tblAtSave;
}

TEST_F(Cpu, StateSectionThatIsShortOrForeignZeroesTheStore) {
  mtspr(ctx, 1008, 0x11111111);
  state::Writer w;
  cpuSaveState(w);
  // 2000 bytes end inside the SPR words, after a good tag; the foreign copy has full length and a
  // wrong tag.
  std::vector<u8> shortData(w.data.begin(), w.data.begin() + 2000);
  std::vector<u8> foreign = w.data;
  foreign[0] = 'X';
  for (const std::vector<u8>* data : {&shortData, &foreign}) {
    // Nonzero values go in before each load, so the zeros below prove that a failed load clears
    // the state and does not merely leave it.
    mtspr(ctx, 1008, 0x22222222);
    mtspr(ctx, 284, 0x7FFFFFFF);
    state::Reader r(*data);
    r.tbDelta = 12345;
    cpuLoadState(r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(mfspr(ctx, 1008), 0u);
    u32 tb = mftb(ctx, 268);
    // An offset left from the write above, or a tbDelta of 12345 applied in spite of the failure,
    // would exceed this bound.
    EXPECT_LT(u32(tbNow()) - tb, 1000u);  // offset reset to 0
  }
}

}  // namespace
}  // namespace rt
