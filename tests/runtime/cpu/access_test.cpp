// The access rule, routed to fakes of the register window, the paged window
// and the store watch, so each branch can be seen to be taken.
#include "runtime/cpu/access.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct Call {
  std::string what;
  rt::u32 ea, value, size;
  bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;
alignas(4096) rt::u8 g_page[4096];

}  // namespace

namespace rt {

u8* g_vmRead[kVmPages];
u8* g_vmWrite[kVmPages];
u8 g_watch = 0;

u32 ioRead(u32 ea, u32 size) {
  g_calls.push_back({"ioRead", ea, 0, size});
  return 0xABCD;
}
void ioWrite(u32 ea, u32 value, u32 size) { g_calls.push_back({"ioWrite", ea, value, size}); }
// The code-change check looks at window pages through this; no page is there.
u8* vmPeek(u32, bool) { return nullptr; }
u8* vmMiss(u32 ea, bool isWrite) {
  g_calls.push_back({isWrite ? "vmMissW" : "vmMissR", ea, 0, 0});
  return g_page;
}
u32 rdSplit(u32 ea, u32 size) {
  g_calls.push_back({"rdSplit", ea, 0, size});
  return 0x5151;
}
void wrSplit(u32 ea, u32 value, u32 size) { g_calls.push_back({"wrSplit", ea, value, size}); }
void watchStore(u32 ea, u32 value, u32 size) { g_calls.push_back({"watch", ea, value, size}); }
// The paths that name their instruction record it in place of the value.
u8* vmMissAt(u32 ea, bool isWrite, u32 pc) {
  g_calls.push_back({isWrite ? "vmMissAtW" : "vmMissAtR", ea, pc, 0});
  return g_page;
}
u32 rdSplitAt(u32 ea, u32 size, u32 pc) {
  g_calls.push_back({"rdSplitAt", ea, pc, size});
  return 0x5151;
}
void wrSplitAt(u32 ea, u32, u32 size, u32 pc) { g_calls.push_back({"wrSplitAt", ea, pc, size}); }

namespace {

class Access : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override {
    g_calls.clear();
    g_watch = 0;
    std::fill(std::begin(g_vmRead), std::end(g_vmRead), nullptr);
    std::fill(std::begin(g_vmWrite), std::end(g_vmWrite), nullptr);
    // What earlier tests stored into the fake page and the memory around
    // the register window is gone again.
    std::fill(std::begin(g_page), std::end(g_page), 0);
    memset(g_base + 0xC7FFFFF8, 0, 8);
    memset(g_base + 0xE0000000, 0, 8);
  }
};

TEST_F(Access, RegistersGoToTheRegisterWindow) {
  EXPECT_EQ(rd32(0xCC003000), 0xABCDu);
  EXPECT_EQ(rd16(0xC8000000), 0xABCDu);
  (void)rd8(0xDFFFFFFF);
  wr16(0xCC002000, 0x12345678);  // masked to the access width
  wr8(0xCC002002, 0x1FF);
  wr32(0xCC008000, 0xDEADBEEF);
  const std::vector<Call> want = {
      {"ioRead", 0xCC003000, 0, 4},       {"ioRead", 0xC8000000, 0, 2},     {"ioRead", 0xDFFFFFFF, 0, 1},
      {"ioWrite", 0xCC002000, 0x5678, 2}, {"ioWrite", 0xCC002002, 0xFF, 1}, {"ioWrite", 0xCC008000, 0xDEADBEEF, 4},
  };
  EXPECT_EQ(g_calls, want);
}

TEST_F(Access, NeighboursOfTheRegisterWindowArePlainMemory) {
  // The locked cache above and the zero pages below are memory, not registers.
  wr32(0xE0000000, 0x11223344);
  EXPECT_EQ(rd32(0xE0000000), 0x11223344u);
  EXPECT_EQ(rd32(0xC7FFFFFC), 0u);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Access, PagedWindowUsesPagePointersAndSplits) {
  g_vmRead[0] = g_page;
  g_page[0xFFC] = 0xAA;
  g_page[0xFFF] = 0xDD;
  EXPECT_EQ(rd32(0x7E000FFC), 0xAA0000DDu);
  EXPECT_EQ(rd8(0x7E000FFF), 0xDDu);
  EXPECT_EQ(rd32(0x7E000FFD), 0x5151u);
  EXPECT_EQ(rd16(0x7E000FFF), 0x5151u);
  EXPECT_EQ(rd16(0x7E000FFE), 0x00DDu);
  wr32(0x7FFFFFF0, 1);  // no write pointer: ask the miss handler
  const std::vector<Call> want = {
      {"rdSplit", 0x7E000FFD, 0, 4},
      {"rdSplit", 0x7E000FFF, 0, 2},
      {"vmMissW", 0x7FFFFFF0, 0, 0},
  };
  EXPECT_EQ(g_calls, want);
  EXPECT_EQ(g_page[0xFF3], 1);
}

TEST_F(Access, WatchSeesEveryStoreFirst) {
  g_watch = 1;
  wr64(0x80001000, 0x1122334455667788ull);
  wr16(0x80001010, 0x12345);  // the watch gets the value as passed
  wr32r(0x80001020, 0x11223344);
  wr16r(0x80001030, 0xAABB);
  wr32(0xCC000000, 7);
  const std::vector<Call> want = {
      {"watch", 0x80001000, 0x11223344, 4}, {"watch", 0x80001004, 0x55667788, 4}, {"watch", 0x80001010, 0x12345, 2},
      {"watch", 0x80001020, 0x44332211, 4}, {"watch", 0x80001030, 0xBBAA, 2},     {"watch", 0xCC000000, 7, 4},
      {"ioWrite", 0xCC000000, 7, 4},
  };
  EXPECT_EQ(g_calls, want);
  const u8* p = g_base + 0x80001000;
  const u8 bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(memcmp(p, bytes, 8), 0);
  EXPECT_EQ(rd64(0x80001000), 0x1122334455667788ull);
}

TEST_F(Access, WidthsAndByteReversal) {
  wr32r(0x80000000, 0x11223344);
  const u8* p = g_base + 0x80000000;
  EXPECT_EQ(p[0], 0x44);
  EXPECT_EQ(p[3], 0x11);
  EXPECT_EQ(rd32r(0x80000000), 0x11223344u);
  EXPECT_EQ(rd32(0x80000000), 0x44332211u);
  wr16(0x80000010, 0xFF80);
  EXPECT_EQ(rd16(0x80000010), 0xFF80u);
  EXPECT_EQ(rd16s(0x80000010), 0xFFFFFF80u);
  EXPECT_EQ(rd16r(0x80000010), 0x80FFu);
  wr16r(0x80000012, 0x1234);
  EXPECT_EQ(rd16(0x80000012), 0x3412u);
  wr8(0x80000014, 0x1AB);
  EXPECT_EQ(rd8(0x80000014), 0xABu);
  // Unaligned plain-memory accesses are fine.
  wr32(0x80000021, 0xA1B2C3D4);
  EXPECT_EQ(rd32(0x80000021), 0xA1B2C3D4u);
}

TEST_F(Access, WideAccessHalvesTakeTheirOwnPath) {
  // The two halves of a 64-bit access straddle plain memory and registers.
  (void)rd64(0xC7FFFFFC);
  const std::vector<Call> want = {{"ioRead", 0xC8000000, 0, 4}};
  EXPECT_EQ(g_calls, want);
}

// Translated code's accesses: a plain-memory test inline, the rule's targets
// behind it.
TEST_F(Access, HeldAccessesReachTheRulesTargets) {
  wr32(0x80001000, 0x11223344);
  wr32(0x80001004, 0x55667788);
  wr32(0xE0000000, 0x99AABBCC);
  g_vmRead[0] = g_page;
  g_page[0] = 0xA1, g_page[1] = 0xA2, g_page[2] = 0xA3, g_page[3] = 0xA4;
  constexpr u32 kPc = 0x80005000;
  struct Case {
    u32 ea, n, want;
    std::vector<Call> calls;
  };
  const Case cases[] = {
      {0x80001000, 4, 0x11223344, {}},
      {0x80001001, 2, 0x2233, {}},
      {0xC7FFFFFC, 4, 0, {}},  // the last word below the registers
      {0xC8000000, 2, 0xABCD, {{"ioRead", 0xC8000000, 0, 2}}},
      {0xDFFFFFFF, 1, 0xABCD, {{"ioRead", 0xDFFFFFFF, 0, 1}}},
      {0xE0000000, 4, 0x99AABBCC, {}},  // past the registers: plain again
      {0x7E000000, 4, 0xA1A2A3A4, {}},
      {0x7E001000, 1, 0xA1, {{"vmMissAtR", 0x7E001000, kPc, 0}}},  // no page: the miss names the instruction
      {0x7E000FFE, 4, 0x5151, {{"rdSplitAt", 0x7E000FFE, kPc, 4}}},
  };
  const HeldMem m = holdMem();
  for (const Case& c : cases) {
    g_calls.clear();
    u32 got = c.n == 1 ? loadAt<1>(m, c.ea, kPc) : c.n == 2 ? loadAt<2>(m, c.ea, kPc) : loadAt<4>(m, c.ea, kPc);
    EXPECT_EQ(got, c.want) << std::hex << c.ea;
    EXPECT_EQ(g_calls, c.calls) << std::hex << c.ea;
  }
}

TEST_F(Access, HeldDoublewordsSplitOnlyAtTheRareTargets) {
  wr64(0x80001000, 0x1122334455667788ull);
  g_vmRead[0] = g_page;
  for (int i = 0; i < 8; ++i) g_page[0xFF8 + i] = u8(0xB0 + i);
  const HeldMem m = holdMem();
  EXPECT_EQ(load64At(m, 0x80001000, 0x80005000), 0x1122334455667788ull);
  EXPECT_EQ(load64At(m, 0x7E000FF8, 0x80005000), 0xB0B1B2B3B4B5B6B7ull);
  EXPECT_TRUE(g_calls.empty());
  // Plain memory then a register, each word by its own target.
  EXPECT_EQ(load64At(m, 0xC7FFFFFC, 0x80005000), 0xABCDull);
  store64At(m, 0x80001008, 0xCAFEF00DDEADBEEFull, 0x80005000);
  EXPECT_EQ(rd32(0x80001008), 0xCAFEF00Du);
  EXPECT_EQ(rd32(0x8000100C), 0xDEADBEEFu);
  store64At(m, 0xC7FFFFFC, 0x0102030405060708ull, 0x80005000);
  EXPECT_EQ(rd32(0xC7FFFFFC), 0x01020304u);
  const std::vector<Call> want = {{"ioRead", 0xC8000000, 0, 4}, {"ioWrite", 0xC8000000, 0x05060708, 4}};
  EXPECT_EQ(g_calls, want);
}

TEST_F(Access, HeldStoresSeeTheWatchOnceRewatched) {
  HeldMem m = holdMem();
  g_watch = 1;
  rewatch(m);  // translated code does this after each call and safepoint
  storeAt<2>(m, 0x80001010, 0x12345, 0x80005000);
  store64At(m, 0x80001000, 0x1122334455667788ull, 0x80005004);
  storeAt<1>(m, 0xCC000000, 0x1FF, 0x80005008);
  g_watch = 0;
  rewatch(m);
  storeAt<4>(m, 0x80001020, 1, 0x8000500C);
  const std::vector<Call> want = {
      {"watch", 0x80001010, 0x12345, 2}, {"watch", 0x80001000, 0x11223344, 4}, {"watch", 0x80001004, 0x55667788, 4},
      {"watch", 0xCC000000, 0x1FF, 1},   {"ioWrite", 0xCC000000, 0xFF, 1},
  };
  EXPECT_EQ(g_calls, want);
  EXPECT_EQ(rd16(0x80001010), 0x2345u);
  EXPECT_EQ(rd32(0x80001020), 1u);
}

// Values live across slow paths, in whatever registers the compiler picks,
// come back unchanged (the stubs keep every register but the result).
TEST_F(Access, SlowPathsKeepTheCallersValues) {
  volatile u32 seed = 3;
  const HeldMem m = holdMem();
  u32 a = seed, b = seed * 5, c = seed * 7, d = seed * 11;
  f64 x = seed * 0.5, y = seed * 0.25, z = seed * 0.125;
  u64 sum = 0;
  f64 fsum = 0;
  for (u32 i = 0; i < 4; ++i) {
    sum += loadAt<4>(m, 0xCC003000 + 4 * i, 0x80005000) + a + b + c + d;
    storeAt<2>(m, 0xCC002000 + 2 * i, a ^ i, 0x80005004);
    fsum += s2d(0x00000001 + i) * 0 + x * y + z;
    a += 1, b += 2, c += 3, d += 4, x += 1.0, y += 2.0, z += 3.0;
  }
  // The same sums with the values written out: 4 * 0xABCD from the registers.
  u64 wantSum = 4ull * 0xABCD;
  f64 wantF = 0;
  for (u32 i = 0; i < 4; ++i) {
    wantSum += (3 + i) + (15 + 2 * i) + (21 + 3 * i) + (33 + 4 * i);
    wantF += (1.5 + i) * (0.75 + 2.0 * i) + (0.375 + 3.0 * i);
  }
  EXPECT_EQ(sum, wantSum);
  EXPECT_EQ(fsum, wantF);
  EXPECT_EQ(g_calls.size(), 8u);
}

// A load of an address nothing is mapped at stops with the guest fault, as
// translated code's bounds test sent it before; a host fault outside guest
// memory is still the host crash report.
TEST_F(Access, UnmappedLoadsStopWithTheGuestFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const HeldMem m = holdMem();
  EXPECT_EXIT(loadAt<4>(m, 0x00000010, 0x80005020), ::testing::ExitedWithCode(1),
              "guest read of unmapped address 00000010");
  EXPECT_EXIT(load64At(m, 0x00000FFC, 0x80005024), ::testing::ExitedWithCode(1),
              "guest read of unmapped address 00000FFC");
  // An unmapped low address rather than null, which the sanitizer build's
  // null check would report before the fault.
  static volatile uintptr_t low = 16;
  EXPECT_EXIT(*reinterpret_cast<volatile u32*>(low), ::testing::ExitedWithCode(3), "host signal 11");
}

#if defined(QV_FAST_LOADS)
// Translated loads carry no bounds test: what lies outside plain memory
// faults, and the handler completes the load by its slow path, with the
// result in the instruction's own register and every other register kept.
// Loads written with chosen registers cover the encodings the handler reads
// (REX bits, SIB with and without an index, 8- and 32-bit displacements).
TEST_F(Access, FaultingFastLoadsCompleteInTheirOwnRegister) {
  EXPECT_GT(fastLoadSites(), 0u);
  g_vmRead[0] = g_page;
  g_page[0] = 0x5A;
  const u64 base = u64(g_base);
  // No calls between the loads: a call may take the registers' values.
  register u64 keepA asm("rdx") = 0x1111222233334444ull;
  register u64 keepB asm("r11") = 0x5555666677778888ull;
  register u64 keepC asm("rdi") = 0x9999AAAABBBBCCCCull;

  register u64 b1 asm("r13") = base;
  register u64 i1 asm("r14") = 0xCC000000 - 0x40;
  register u64 o1 asm("r9");
  asm volatile("1: movl 0x40(%[b],%[i]), %k[o]" QV_FAST_LOAD_SITE(4)
               : [o] "=r"(o1), "+r"(keepA), "+r"(keepB), "+r"(keepC)
               : [b] "r"(b1), [i] "r"(i1), [pc] "i"(0x80005010));

  register u64 b2 asm("rsi") = base + 0xFFF;
  register u64 o2 asm("r15");
  asm volatile("1: movzwl 0x7E000000(%[b]), %k[o]" QV_FAST_LOAD_SITE(2)
               : [o] "=r"(o2), "+r"(keepA), "+r"(keepB), "+r"(keepC)
               : [b] "r"(b2), [pc] "i"(0x80005014));

  register u64 b3 asm("r12") = base + 0x7E001000;
  register u64 o3 asm("rax");
  asm volatile("1: movzbl (%[b]), %k[o]" QV_FAST_LOAD_SITE(1)
               : [o] "=r"(o3), "+r"(keepA), "+r"(keepB), "+r"(keepC)
               : [b] "r"(b3), [pc] "i"(0x80005018));

  register u64 b4 asm("rbx") = base;
  register u64 i4 asm("rcx") = (0xC7FFFFFCull - 8) / 2;
  register u64 o4 asm("r10");
  asm volatile("1: movq 8(%[b],%[i],2), %q[o]" QV_FAST_LOAD_SITE(8)
               : [o] "=r"(o4), "+r"(keepA), "+r"(keepB), "+r"(keepC)
               : [b] "r"(b4), [i] "r"(i4), [pc] "i"(0x8000501C));

  const u64 got[] = {o1, o2, o3, o4, keepA, keepB, keepC};
  EXPECT_EQ(got[0], swap32(0xABCD));
  EXPECT_EQ(got[1], 0x5151u);
  EXPECT_EQ(got[2], 0x5Au);
  EXPECT_EQ(got[3], __builtin_bswap64(0xABCDull));
  EXPECT_EQ(got[4], 0x1111222233334444ull);
  EXPECT_EQ(got[5], 0x5555666677778888ull);
  EXPECT_EQ(got[6], 0x9999AAAABBBBCCCCull);
  const std::vector<Call> want = {
      {"ioRead", 0xCC000000, 0, 4},
      {"rdSplitAt", 0x7E000FFF, 0x80005014, 2},
      {"vmMissAtR", 0x7E001000, 0x80005018, 0},
      {"ioRead", 0xC8000000, 0, 4},
  };
  EXPECT_EQ(g_calls, want);
}
#endif

u64 bits(f64 d) { return std::bit_cast<u64>(d); }
f64 dbl(u64 b) { return std::bit_cast<f64>(b); }

TEST(SingleDouble, LoadConversion) {
  struct Case {
    u32 single;
    u64 dbits;
  };
  const Case cases[] = {
      {0x3F800000, 0x3FF0000000000000},  // 1.0
      {0x80000000, 0x8000000000000000},  // -0
      {0x00000001, 0x36A0000000000000},  // 2^-149, the smallest denormal
      {0x80400000, 0xB800000000000000},  // -2^-127
      {0x007FFFFF, 0x380FFFFFC0000000},  // the largest denormal
      {0x00800000, 0x3810000000000000},  // the smallest normal
      {0x7F7FFFFF, 0x47EFFFFFE0000000},  // the largest normal
      {0x7F800000, 0x7FF0000000000000},  // +inf
      {0xFF800000, 0xFFF0000000000000},  // -inf
      {0x7FA00000, 0x7FF4000000000000},  // signalling NaN stays signalling
      {0x7FC00001, 0x7FF8000020000000},  // quiet NaN keeps its payload
      {0xFFFFFFFF, 0xFFFFFFFFE0000000},
  };
  for (const Case& c : cases) EXPECT_EQ(bits(s2d(c.single)), c.dbits) << std::hex << c.single;
  EXPECT_EQ(s2d(0x00000001), std::ldexp(1.0, -149));
}

TEST(SingleDouble, StoreConversion) {
  struct Case {
    u64 dbits;
    u32 single;
  };
  const Case cases[] = {
      {0x3FF0000000000000, 0x3F800000},  // 1.0
      {0x3FF0000000A7C5AC, 0x3F800000},  // 1.0000000001 truncates
      {0x8000000000000000, 0x80000000},  // -0
      {0x36A0000000000000, 0x00000001},  // 2^-149
      {0x3690000000000000, 0x34800000},  // 2^-150: plain bit selection, not 0
      {0x380FFFFFC0000000, 0x007FFFFF},  // the largest denormal
      {0x3810000000000000, 0x00800000},  // the smallest normal
      {0x7FF4000000000000, 0x7FA00000},  // signalling NaN
      {0x7FF0000000000000, 0x7F800000},  // +inf
      {0x47F0000000000000, 0x7F800000},  // 2^128 is not saturated: bits only
      {0x4000000000000000, 0x40000000},  // 2.0
  };
  for (const Case& c : cases) EXPECT_EQ(d2s(dbl(c.dbits)), c.single) << std::hex << c.dbits;
  EXPECT_EQ(d2s(1.0000000001), 0x3F800000u);
  // The store of a known single agrees on singles and on every NaN, also one
  // whose payload reaches below a single's (the bits a store drops).
  for (const Case& c : cases) {
    f64 d = dbl(c.dbits);
    if (d != d || f64(f32(d)) == d) EXPECT_EQ(d2sOfSingle(d), c.single) << std::hex << c.dbits;
  }
  for (u64 nan : {0x7FF0000000000001ull, 0xFFF8000000000001ull, 0x7FF7FFFFFFFFFFFFull, 0x7FFFFFFFE0000000ull})
    EXPECT_EQ(d2sOfSingle(dbl(nan)), d2s(dbl(nan))) << std::hex << nan;
}

TEST(SingleDouble, RoundTripOfEverySpecialClass) {
  for (u32 s : {0x00000001u, 0x00400000u, 0x007FFFFFu, 0x00800000u, 0x3F800000u, 0x7F7FFFFFu, 0x7F800000u, 0x7F800001u,
                0x7FBFFFFFu, 0x7FC00000u, 0x7FFFFFFFu, 0xFF800000u, 0x80000001u, 0x807FFFFFu}) {
    EXPECT_EQ(d2s(s2d(s)), s) << std::hex << s;
  }
}

}  // namespace
}  // namespace rt
