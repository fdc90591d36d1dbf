// The translated floating-point, paired-single and system routines of
// guest/fp: the floating point against qemu-ppc, the paired singles against
// hand-computed values, the system side and the memory-access rule against
// the runtime calls they make (recorded by the link-time fakes).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "fakes.h"
#include "fpcases.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/vm.h"
#include "runtime/os/events.h"
#include "vm_fakes.h"

namespace {

using rt::u32;
using rt::u64;

constexpr u32 kIn = 0x80410000;  // inputs of the paired-single routines
// The link register each test starts with; the trap test expects it in the printed message.
constexpr u32 kRet = 0x80001000;

// Runs translated routines on one context and on guest memory that SetUp prepares. Tests that loop
// over a table call SetUp again for each case, so registers, output, page tables and the call log
// don't carry over.
class FpGuest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(rt::memInit()); }
  void SetUp() override {
    // Must come before fakes::current is set below, because reset sets it back to null.
    fakes::reset();
    fakes::loadProgram();
    memset(vmfakes::pages, 0, sizeof vmfakes::pages);
    // Null page pointers leave the whole window unmapped, so a test that wants a hit there has to
    // fill in the entries itself.
    memset(rt::g_vmRead, 0, sizeof rt::g_vmRead);
    memset(rt::g_vmWrite, 0, sizeof rt::g_vmWrite);
    rt::g_watch = 0;
    ctx = rt::Ctx{};
    ctx.gpr[1] = QV_FP_STACK_TOP;
    ctx.lr = kRet;
    fakes::current = &ctx;
    memset(rt::physPtr(QV_FP_OUT, QV_FP_OUT_SIZE), 0, QV_FP_OUT_SIZE);
  }
  // Sets all three argument registers, so an argument left out is 0 and not a leftover. Other
  // registers and the call log carry over from one call to the next within a test.
  void call(const char* name, u32 a = 0, u32 b = 0, u32 c = 0) {
    ctx.gpr[3] = a, ctx.gpr[4] = b, ctx.gpr[5] = c;
    fakes::fn(name)(ctx);
  }
  std::vector<std::string> callNames() {
    std::vector<std::string> out;
    for (const auto& c : fakes::calls) out.push_back(c.what);
    return out;
  }
  rt::Ctx ctx{};
};

// These two move the bit pattern through the guest word accessors, so no numeric conversion
// touches the value.
float f32At(u32 ea) { return std::bit_cast<float>(rt::rd32(ea)); }
void putF32(u32 ea, float v) { rt::wr32(ea, std::bit_cast<u32>(v)); }

struct FpCase {
  const char* fn;
  u32 arg;
};
// The order matters: qemu's output carries no names, and the test below matches its words to these
// rows by position alone.
const FpCase kFpCases[] = {
#define ROW(FN, ARG) {#FN, ARG},
    QV_FP_CASES(ROW)
#undef ROW
};

TEST_F(FpGuest, FloatingPointMatchesQemu) {
  if (!*QV_QEMU_PPC) GTEST_SKIP() << "no qemu-ppc";
  std::string cmd = std::string(QV_QEMU_PPC) + " " + QV_FP_LINUX;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  // The pipe is drained to its end before pclose, so the child can't block on a full pipe while
  // the test waits for it to exit.
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << out.substr(0, 300);
  std::istringstream in(out);
  for (const FpCase& c : kFpCases) {
    SCOPED_TRACE(::testing::Message() << c.fn << "(" << c.arg << ")");
    // Each case takes the next QV_FP_OUT_SIZE / 4 hex words of the stream; if the output ends
    // early, the stream fails and the assertion below stops the test.
    std::vector<u32> want(QV_FP_OUT_SIZE / 4);
    for (u32& w : want) in >> std::hex >> w;
    ASSERT_TRUE(in) << "qemu printed too little";
    // Without this, a word the routine doesn't write would still hold the previous case's result.
    // The FPSCR is cleared for the same reason, as SetUp isn't run between cases.
    memset(rt::physPtr(QV_FP_OUT, QV_FP_OUT_SIZE), 0, QV_FP_OUT_SIZE);
    ctx.fpscr = 0;
    call(c.fn, QV_FP_OUT, c.arg);
    std::vector<u32> got(QV_FP_OUT_SIZE / 4);
    for (u32 k = 0; k < got.size(); ++k) got[k] = rt::rd32(QV_FP_OUT + 4 * k);
    // Every word bit for bit, NaNs too: the default NaN and the NaN an
    // operand passes on are the processor's.
    for (u32 k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], want[k]) << "word " << k << " (byte " << 4 * k << ")";
    // The mask leaves out the four FPCC bits, which compares do set.
    EXPECT_EQ(ctx.fpscr & ~0xF000u, 0u) << "arithmetic sets no status bits";
  }
  EXPECT_TRUE(fakes::calls.empty());
}

// A loop's safepoint writes the singles it holds back to the context and
// takes them back as singles: the results are those of a run without one.
// A safepoint that leaves a double there that is no single (a changed
// register) hands the rest of the function to dispatch at the loop's head,
// with the context as the safepoint left it.
TEST_F(FpGuest, SinglesGoThroughASafepointOrTheRestIsDispatched) {
  auto out = [] {
    std::vector<u32> w(QV_FP_OUT_SIZE / 4);
    for (u32 k = 0; k < w.size(); ++k) w[k] = rt::rd32(QV_FP_OUT + 4 * k);
    return w;
  };
  for (u32 row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    fakes::calls.clear();
    memset(rt::physPtr(QV_FP_OUT, QV_FP_OUT_SIZE), 0, QV_FP_OUT_SIZE);
    // The reference run: with no interrupt pending the loop takes no safepoint.
    call("x_singles", QV_FP_OUT, row);
    const std::vector<u32> want = out();
    ASSERT_TRUE(fakes::callsOf("safepoint").empty());

    memset(rt::physPtr(QV_FP_OUT, QV_FP_OUT_SIZE), 0, QV_FP_OUT_SIZE);
    // The fake doesn't clear the flag, so it stays set for the whole run and every back edge calls
    // the safepoint.
    rt::g_irqPending = 1;
    call("x_singles", QV_FP_OUT, row);
    rt::g_irqPending = 0;
    EXPECT_EQ(out(), want);
    const auto taken = fakes::callsOf("safepoint");
    EXPECT_EQ(taken.size(), 3u);  // four passes, three back edges taken
    ASSERT_FALSE(taken.empty());
    EXPECT_TRUE(fakes::callsOf("dispatch").empty());

    fakes::calls.clear();
    // A single has 23 fraction bits, so the 2^-40 part can't be held; rounding to single would
    // give exactly 1.0 and hide the change.
    const double notSingle = 1.0 + 0x1p-40;
    u32 resumedAt = 0;
    double seen = 0;
    fakes::onSafepoint = [&](rt::Ctx& c, u32) { c.ps0[10] = notSingle; };
    // This hook only records and returns, so the rest of the loop isn't run and no second
    // safepoint follows.
    fakes::onDispatch = [&](rt::Ctx& c, u32 ea) { resumedAt = ea, seen = c.ps0[10]; };
    rt::g_irqPending = 1;
    call("x_singles", QV_FP_OUT, row);
    rt::g_irqPending = 0;
    // Both hooks must go before the next row: they refer to locals of this pass, and the next
    // row's plain runs need an unchanged f10.
    fakes::onSafepoint = nullptr, fakes::onDispatch = nullptr;
    EXPECT_EQ(fakes::callsOf("safepoint").size(), 1u);
    // The target is the same address the safepoint got in the undisturbed run, the loop's head.
    EXPECT_EQ(resumedAt, taken[0].addr);
    // Compared as bits, to show that the double reached dispatch without being rounded.
    EXPECT_EQ(std::bit_cast<u64>(seen), std::bit_cast<u64>(notSingle));
  }
}

// Slots as the Gekko computes them, on a = (1.5, -2), b = (0.25, 4), c = (3, 0.5).
TEST_F(FpGuest, PairedSingleArithmeticPerSlot) {
  const float in[] = {1.5f, -2.0f, 0.25f, 4.0f, 3.0f, 0.5f};
  // Each pair takes eight bytes: a at kIn, b at kIn + 8, c at kIn + 16.
  for (u32 i = 0; i < 6; ++i) putF32(kIn + 4 * i, in[i]);
  call("ps_ops", kIn, QV_FP_OUT);
  // In the order ps_ops stores its results, eight bytes a row, so the 25 rows end at byte 200. All
  // the values are exact in single. ps_madd is a * c + b: 1.5 * 3 + 0.25 = 4.75 and -2 * 0.5 + 4 =
  // 3. ps_sel takes c where a >= 0 and b elsewhere: 1.5 picks 3, -2 picks 4.
  struct Want {
    const char* op;
    float p0, p1;
  } want[] = {
      {"ps_add", 1.75f, 2.0f},     {"ps_sub", 1.25f, -6.0f},     {"ps_mul", 4.5f, -1.0f},
      {"ps_div", 6.0f, -0.5f},     {"ps_madd", 4.75f, 3.0f},     {"ps_msub", 4.25f, -5.0f},
      {"ps_nmadd", -4.75f, -3.0f}, {"ps_nmsub", -4.25f, 5.0f},   {"ps_muls0", 4.5f, -6.0f},
      {"ps_muls1", 0.75f, -1.0f},  {"ps_madds0", 4.75f, -2.0f},  {"ps_madds1", 1.0f, 3.0f},
      {"ps_sum0", 5.5f, 0.5f},     {"ps_sum1", 3.0f, 5.5f},      {"ps_merge00", 1.5f, 0.25f},
      {"ps_merge01", 1.5f, 4.0f},  {"ps_merge10", -2.0f, 0.25f}, {"ps_merge11", -2.0f, 4.0f},
      {"ps_neg", -1.5f, 2.0f},     {"ps_abs", 1.5f, 2.0f},       {"ps_nabs", -1.5f, -2.0f},
      {"ps_mr", 0.25f, 4.0f},      {"ps_sel", 3.0f, 4.0f},       {"ps_res", 4.0f, 0.25f},
      {"ps_rsqrte", 2.0f, 0.5f},
  };
  for (u32 i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(f32At(QV_FP_OUT + 8 * i), want[i].p0) << want[i].op << " slot 0";
    EXPECT_EQ(f32At(QV_FP_OUT + 8 * i + 4), want[i].p1) << want[i].op << " slot 1";
  }
  // 0.25 / 3 and 4 / 3 rounded once to single.
  EXPECT_EQ(rt::rd32(QV_FP_OUT + 200), 0x3DAAAAABu);
  EXPECT_EQ(rt::rd32(QV_FP_OUT + 204), 0x3FAAAAABu);
  // ps_cmpu0 cr1: 1.5 > 0.25 (GT); ps_cmpo1 cr2: -2 < 4 (LT).
  EXPECT_EQ(rt::rd32(QV_FP_OUT + 208), 0x04800000u);
  EXPECT_EQ(ctx.fpscr, 0x8000u);  // FPCC of the last compare: FL
  EXPECT_TRUE(fakes::calls.empty());
}

TEST_F(FpGuest, QuantisedLoadsScaleAndConvert) {
  // For loads the upper half of the GQR counts: the type in its low three bits, a signed six-bit
  // scale in its high byte. An integer is multiplied by 2^-scale: with scale 8, 0xFF00 is -256 /
  // 256 = -1; scale field 0x3F is -1, so the byte 0xFE is -2 * 2 = -4. The float row has scale 8
  // too and shows that floats ignore it.
  struct Case {
    const char* what;
    u32 gqr;
    std::vector<rt::u8> bytes;
    float p0, p1;
  } cases[] = {
      {"u8, scale 0", 0x00040000, {0x80, 0xFF}, 128.0f, 255.0f},
      {"s16, scale 8", 0x08070000, {0xFF, 0x00, 0x02, 0x00}, -1.0f, 2.0f},
      {"s8, scale -1", 0x3F060000, {0xFE, 0x05}, -4.0f, 10.0f},
      {"u8, scale -32", 0x20040000, {0x01, 0x02}, 4294967296.0f, 8589934592.0f},
      {"type 2 is a float", 0x08020000, {0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0}, 1.5f, -2.0f},
      {"type 0", 0, {0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0}, 1.5f, -2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    for (u32 i = 0; i < c.bytes.size(); ++i) rt::wr8(kIn + i, c.bytes[i]);
    call("ps_load", kIn, QV_FP_OUT, c.gqr);
    // psq_l, psq_lx and psq_lux: both values; psq_l and psq_lu with W: slot 1 is 1.0.
    for (u32 off : {0u, 16u, 32u}) {
      EXPECT_EQ(f32At(QV_FP_OUT + off), c.p0) << off;
      EXPECT_EQ(f32At(QV_FP_OUT + off + 4), c.p1) << off;
    }
    for (u32 off : {8u, 24u}) {
      EXPECT_EQ(f32At(QV_FP_OUT + off), c.p0) << off;
      EXPECT_EQ(f32At(QV_FP_OUT + off + 4), 1.0f) << off;
    }
    EXPECT_EQ(rt::rd32(QV_FP_OUT + 40), 0u) << "psq_lu leaves the address in its base";
    // The routine moves its third argument into GQR1, the register its loads use.
    EXPECT_EQ(ctx.gqr[1], c.gqr);
  }
}

TEST_F(FpGuest, QuantisedStoresClampAndTruncate) {
  const float nan = std::nanf("");
  // Stores use the lower half of the GQR and multiply by 2^scale, then truncate toward zero and
  // clamp. With scale 15, 0.5 becomes 16384 (0x4000) and 1.0 becomes 32768, which clamps to
  // 0x7FFF. With scale -1, 3 becomes 1.5 and is stored as 1, and 140000 becomes 70000, which
  // clamps to 0xFFFF. A NaN ends at the type's lower limit: 0 for u8, 0x80 for s8.
  struct Case {
    const char* what;
    u32 gqr;
    float in0, in1;
    std::vector<rt::u8> two;  // the two values as stored
  } cases[] = {
      {"u8", 4, 255.9f, -3.0f, {0xFF, 0x00}},
      {"u8 truncates, NaN is 0", 4, 1.99f, nan, {0x01, 0x00}},
      {"s8", 6, 127.5f, -200.0f, {0x7F, 0x80}},
      {"s8 NaN", 6, nan, 5.0f, {0x80, 0x05}},
      {"s16, scale 15", 0x0F07, 0.5f, 1.0f, {0x40, 0x00, 0x7F, 0xFF}},
      {"u16, scale -1 halves", 0x3F05, 3.0f, 140000.0f, {0x00, 0x01, 0xFF, 0xFF}},
      {"float", 0, 1.5f, -2.0f, {0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    putF32(kIn, c.in0);
    putF32(kIn + 4, c.in1);
    call("ps_store", kIn, QV_FP_OUT, c.gqr);
    // Bytes of one stored value: 1, 2 or 4.
    const u32 size = u32(c.two.size()) / 2;
    for (u32 off : {0u, 16u, 24u}) {  // psq_st, psq_stx, psq_stu
      for (u32 i = 0; i < c.two.size(); ++i) EXPECT_EQ(rt::rd8(QV_FP_OUT + off + i), c.two[i]) << off << "+" << i;
    }
    for (u32 off : {8u, 36u}) {  // W: the first value only
      for (u32 i = 0; i < size; ++i) EXPECT_EQ(rt::rd8(QV_FP_OUT + off + i), c.two[i]) << off << "+" << i;
      // SetUp cleared the output, so the byte after the first value is still 0 if the second
      // wasn't stored.
      EXPECT_EQ(rt::rd8(QV_FP_OUT + off + size), 0u) << off;
    }
    // 24 is the offset of the psq_stu result checked above.
    EXPECT_EQ(rt::rd32(QV_FP_OUT + 32), 24u) << "psq_stu leaves the address in its base";
  }
}

TEST_F(FpGuest, MtmsrWritesBackAndTakesPendingInterrupts) {
  // The mtmsr is the routine's second instruction.
  const u32 at = rt::gameSym("s_mtmsr") + 4;
  // 0x8000 is the MSR's external interrupt enable bit. The safepoint is due only when that bit is
  // set and an interrupt is pending; the other two rows each lack one of the two.
  struct Case {
    u32 msr, pending;
    bool safepoint;
  } cases[] = {{0x8000, 1, true}, {0x2000, 1, false}, {0x8000, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msr);
    SetUp();
    rt::g_irqPending = c.pending;
    u32 seen = 0;
    fakes::onSafepoint = [&](rt::Ctx& x, u32) {
      seen = x.gpr[30];
      x.gpr[30] = 0x5678;  // what the interrupt's handler left there
      // Drops the request as a handled interrupt would, so that it isn't taken again.
      rt::g_irqPending = 0;
    };
    call("s_mtmsr", c.msr);
    EXPECT_EQ(ctx.gpr[3], c.msr);
    EXPECT_EQ(ctx.msr, c.msr);
    auto sp = fakes::callsOf("safepoint");
    // Asserted, not expected, because sp[0] is read below.
    ASSERT_EQ(sp.size(), c.safepoint ? 1u : 0u);
    if (c.safepoint) {
      EXPECT_EQ(sp[0].addr, at);
      EXPECT_EQ(seen, 0x1234u) << "the register is in the context at the mtmsr";
      EXPECT_EQ(ctx.gpr[4], 0x5678u) << "and read back after it";
    } else {
      EXPECT_EQ(ctx.gpr[4], 0x1234u);
    }
  }
}

TEST_F(FpGuest, ScAndTrapsReturnToTheNextInstruction) {
  call("s_sc");
  EXPECT_EQ(ctx.gpr[3], 1u);
  EXPECT_EQ(ctx.gpr[4], 2u);
  EXPECT_TRUE(fakes::calls.empty());
  // The two traps sit at offsets 4 and 12, and the printed address is that of the trap itself.
  const u32 base = rt::gameSym("s_trap");
  char first[64], second[64];
  snprintf(first, sizeof first, "trap at %08X (lr=%08X)", base + 4, kRet);
  snprintf(second, sizeof second, "trap at %08X (lr=%08X)", base + 12, kRet);
  // 4 sets off the first trap only, 5 sets off both. A trap prints its message and execution goes
  // on, so r5 = 7 and r6 = 9 are expected either way.
  for (u32 x : {4u, 5u}) {
    // Run in a child so that the messages on stderr can be read back; the registers are therefore
    // printed there too, not checked in this process.
    auto r = qvtest::runChild([&] {
      call("s_trap", x);
      fprintf(stderr, "after: r5=%u r6=%u\n", ctx.gpr[5], ctx.gpr[6]);
    });
    std::string err = qvtest::stripStamps(r.err);
    EXPECT_TRUE(r.exited && r.exitCode == 0) << err;
    EXPECT_NE(err.find(first), std::string::npos) << err;
    EXPECT_EQ(err.find(second) != std::string::npos, x == 5) << err;
    EXPECT_NE(err.find("after: r5=7 r6=9"), std::string::npos) << err;
  }
}

TEST_F(FpGuest, RfiStopsTheProgram) {
  // The rfi ends the process with exit code 1, so it must run in a child. The argument comes back
  // in the message as srr0.
  auto r = qvtest::runChild([&] { call("s_rfi", 0x80001234); });
  char want[96];
  snprintf(want, sizeof want, "rfi at %08X outside the HLE'd context switch (srr0=80001234)", rt::gameSym("s_rfi") + 4);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
}

TEST_F(FpGuest, SpecialRegistersInlineAndThroughTheRuntime) {
  // Differs from the argument, so r4 shows that GQR3 was read and not one of the registers that
  // get 0x2222.
  ctx.gqr[3] = 0x00040004;
  call("s_spr", 0x2222);
  EXPECT_EQ(ctx.gpr[4], 0x00040004u);
  EXPECT_EQ(ctx.gqr[5], 0x2222u);
  EXPECT_EQ(ctx.sprg[1], 0x2222u);
  EXPECT_EQ(ctx.gpr[5], 0x2222u);
  EXPECT_EQ(ctx.srr1, 0x2222u);
  EXPECT_EQ(ctx.gpr[6], 0x2222u);
}

TEST_F(FpGuest, StatusRegisterMovesAndCompares) {
  call("s_fpscr", QV_FP_OUT);
  // Each mffs result is a doubleword: the fixed high word 0xFFF80000, then the FPSCR. 0x1004 is FU
  // (0x1000) plus NI (4). The last word counts in units of 2^-149, the smallest single denormal:
  // 2^-140 is 2^9 of them, 0x200.
  const u32 want[] = {
      0xFFF80000, 0x00000004,              // mffs after mtfsb1 29 (NI)
      0xFFF80000, 0x00000004,              // mtfsf 0xFF restored it
      0x00000001,                          // fcmpu of a NaN: unordered in cr7
      0,          0xFFF80000, 0x00001004,  // FU alone in FPCC, NI kept
      0x00000200,                          // 2^-70 squared in single: the denormal 2^-140, not flushed
  };
  for (u32 k = 0; k < std::size(want); ++k) EXPECT_EQ(rt::rd32(QV_FP_OUT + 4 * k), want[k]) << "word " << k;
  EXPECT_EQ(ctx.fpscr, 0x1004u);
}

TEST_F(FpGuest, StringMovesWorkOnTheContextRegisters) {
  const char src[] = "ABCDEFGHIJKLMNOPQRSTUVWX";
  for (u32 i = 0; i < 24; ++i) rt::wr8(kIn + i, rt::u8(src[i]));
  // Two runs of bytes are loaded: seven from the start, filling r6 and three bytes of r7, and five
  // from offset 16, filling r11 and one byte of r12. r30 ends as the byte after them, 'V'.
  call("s_string", kIn, QV_FP_OUT);
  EXPECT_EQ(ctx.gpr[6], 0x41424344u);
  EXPECT_EQ(ctx.gpr[7], 0x45464700u);  // the last register's unused bytes are cleared
  EXPECT_EQ(ctx.gpr[11], 0x51525354u);
  EXPECT_EQ(ctx.gpr[12], 0x55000000u);
  EXPECT_EQ(ctx.gpr[30], 0x56u);
  std::string got;
  // Zero bytes show as dots: those at offsets 7 and 13 lie just past the two stored runs and must
  // stay untouched.
  for (u32 i = 0; i < 14; ++i) got += char(rt::rd8(QV_FP_OUT + i) ? rt::rd8(QV_FP_OUT + i) : '.');
  EXPECT_EQ(got, "ABCDEFG.QRSTU.");
}

// Which accesses leave the inline path: plain memory never does.
TEST_F(FpGuest, OnlyHardwareWindowMissesSplitsAndTheWatchCallOut) {
  // `value` goes in r4: the data for a store, the address m_lfd puts the double at, or the offset
  // m_dcbz adds. Pages are 4 KB, so a word at 0x7E000FFC still fits its page while one at
  // 0x7E000FFD runs into the next and is split. An lfd at 0x7E000FFC isn't split, as it is read as
  // two words. With the watch on, each stored word reports once: two for m_lfd's copy, three for
  // m_stmw.
  struct Case {
    const char* fn;
    u32 ea, value;
    bool mapped, watch;
    std::vector<std::string> calls;
  } cases[] = {
      {"m_lwz", 0x80400000, 0, false, false, {}},
      {"m_stw", 0x80400000, 1, false, false, {}},
      {"m_sth", 0x80400002, 1, false, false, {}},
      {"m_stb", 0x80400003, 1, false, false, {}},
      {"m_lha", 0x80400000, 0, false, false, {}},
      {"m_stmw", 0x80400000, 0, false, false, {}},
      {"m_lmw", 0x80400000, 0, false, false, {}},
      {"m_lfd", 0x80400000, 0x80400100, false, false, {}},
      {"m_lwz", 0xC8000000, 0, false, false, {"ioRead"}},
      {"m_lwz", 0xDFFFFFFC, 0, false, false, {"ioRead"}},
      {"m_stb", 0xCC003000, 1, false, false, {"ioWrite"}},
      {"m_sth", 0xCC003002, 1, false, true, {"watchStore", "ioWrite"}},
      {"m_lwz", 0x7E000010, 0, false, false, {"vmMiss"}},
      {"m_lwz", 0x7FFFFFFC, 0, false, false, {"vmMiss"}},
      {"m_stw", 0x7E000010, 1, false, false, {"vmMissWrite"}},
      {"m_lwz", 0x7E000010, 0, true, false, {}},
      {"m_lwz", 0x7E000FFC, 0, true, false, {}},
      {"m_lwz", 0x7E000FFD, 0, true, false, {"rdSplit"}},
      {"m_lwz", 0x7E000FFF, 0, true, false, {"rdSplit"}},
      {"m_lhz", 0x7E000FFE, 0, true, false, {}},
      {"m_lhz", 0x7E000FFF, 0, true, false, {"rdSplit"}},
      {"m_lbz", 0x7E000FFF, 0, true, false, {}},
      {"m_stw", 0x7E000FFE, 1, true, false, {"wrSplit"}},
      {"m_sth", 0x7E000FFF, 1, true, false, {"wrSplit"}},
      {"m_lfd", 0x7E000FFC, 0x80400100, true, false, {}},
      {"m_stw", 0x80400000, 1, false, true, {"watchStore"}},
      {"m_lfd", 0x80400000, 0x80400100, false, true, {"watchStore", "watchStore"}},
      {"m_stmw", 0x80400000, 0, false, true, {"watchStore", "watchStore", "watchStore"}},
      {"m_dcbz", 0x80400000, 0x20, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fn << " at " << std::hex << c.ea);
    SetUp();
    if (c.mapped) {
      // Neighbouring window pages get different host pages, so guest pages that adjoin needn't
      // adjoin in host order.
      for (u32 i = 0; i < rt::kVmPages; ++i) rt::g_vmRead[i] = rt::g_vmWrite[i] = vmfakes::pages[i & 1];
    }
    rt::g_watch = c.watch;
    call(c.fn, c.ea, c.value);
    // The whole list is compared, so an extra call or a changed order fails as well: the watch
    // must report before the I/O write.
    EXPECT_EQ(callNames(), c.calls);
  }
}

TEST_F(FpGuest, AccessValuesAndAddresses) {
  rt::wr16(0x80400000, 0x8000);
  call("m_lha", 0x80400000);
  EXPECT_EQ(ctx.gpr[3], 0xFFFF8000u);
  call("m_lhz", 0x80400000);
  EXPECT_EQ(ctx.gpr[3], 0x8000u);
  // The byte at the halfword's address is its high one, as guest memory is big-endian.
  call("m_lbz", 0x80400000);
  EXPECT_EQ(ctx.gpr[3], 0x80u);

  // The stack-frame idiom: the old stack pointer at the new frame.
  ctx.gpr[1] = 0x80400000;
  call("m_frame");
  // The frame is 0x60 bytes: 0x80400000 - 0x60 = 0x803FFFA0. The routine gives it back before it
  // returns, so r1 ends where it began.
  EXPECT_EQ(ctx.gpr[3], 0x803FFFA0u);
  EXPECT_EQ(rt::rd32(0x803FFFA0), 0x80400000u);
  EXPECT_EQ(ctx.gpr[1], 0x80400000u);

  // An lfd across two window pages: each word through its own page pointer.
  rt::g_vmRead[0] = vmfakes::pages[0];
  rt::g_vmRead[1] = vmfakes::pages[1];
  // The first word fills the last four bytes of page 0 and the second starts page 1.
  memcpy(vmfakes::pages[0] + 0xFFC, "\x11\x22\x33\x44", 4);
  memcpy(vmfakes::pages[1], "\x55\x66\x77\x88", 4);
  call("m_lfd", 0x7E000FFC, 0x80400100);
  EXPECT_EQ(rt::rd32(0x80400100), 0x11223344u);
  EXPECT_EQ(rt::rd32(0x80400104), 0x55667788u);

  // stmw and lmw: one word per register, ascending.
  ctx.gpr[29] = 1, ctx.gpr[30] = 2, ctx.gpr[31] = 3;
  // r29, r30 and r31 go to 0x80400010, 14 and 18, so the last word holds 3.
  call("m_stmw", 0x80400010);
  EXPECT_EQ(rt::rd32(0x80400018), 3u);
  // Cleared so that the values checked next can only come from the load.
  ctx.gpr[29] = ctx.gpr[30] = ctx.gpr[31] = 0;
  call("m_lmw", 0x80400010);
  EXPECT_EQ(ctx.gpr[29], 1u);
  EXPECT_EQ(ctx.gpr[31], 3u);

  // Constant addresses: a hardware register and plain memory.
  fakes::reset();
  // reset above emptied the log, so the count below covers m_const alone, but it also cleared the
  // context and ioValue, which have to be set again.
  fakes::current = &ctx;
  fakes::ioValue = 0xABCD;
  rt::wr32(0x80400014, 0x77);
  call("m_const");
  ASSERT_EQ(fakes::calls.size(), 1u);
  EXPECT_EQ(fakes::calls[0].what, "ioRead");
  EXPECT_EQ(fakes::calls[0].addr, 0xCC003000u);
  EXPECT_EQ(rt::rd32(0x80400010), 0xABCDu);
  EXPECT_EQ(ctx.gpr[4], 0x77u);

  // dcbz clears the 32-byte block around the address.
  for (u32 i = 0; i < 64; i += 4) rt::wr32(0x80400040 + i, 0xFFFFFFFF);
  // The address is 0x80400040 + 0x24 = 0x80400064, whose block runs from 0x80400060 to 0x8040007F.
  // The checks take the block's first and last word and one word before it that must keep its
  // ones.
  call("m_dcbz", 0x80400040, 0x24);
  EXPECT_EQ(rt::rd32(0x80400040), 0xFFFFFFFFu);
  EXPECT_EQ(rt::rd32(0x80400060), 0u);
  EXPECT_EQ(rt::rd32(0x8040007C), 0u);
}

}  // namespace
