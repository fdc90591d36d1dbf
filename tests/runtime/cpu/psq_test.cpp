// Quantised paired-single loads and stores: every type and scale, clamping,
// truncation, NaN to the low end, the W bit and the access rule.
#include "runtime/cpu/psq.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "cpu_fakes.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"

namespace rt {
namespace {

using cpufake::Call;
using cpufake::calls;

// In main memory, so accesses here reach mem directly and leave no ioRead or ioWrite in calls.
constexpr u32 kAddr = 0x80007000;
// The instruction the moves stand for, which a page fault reports.
constexpr u32 kPc = 0x80001230;
const f64 kNan = std::numeric_limits<f64>::quiet_NaN();

// Type sits at bit 16 and scale at bit 24 for loads, at bits 0 and 8 for stores: loadGqr(7, 8) is
// 0x08070000, storeGqr(7, 8) is 0x0807. The other half stays zero, which is type 0, so reading the
// wrong half would select floats.
u32 loadGqr(u32 type, u32 scale) { return (type << 16) | (scale << 24); }
u32 storeGqr(u32 type, u32 scale) { return type | (scale << 8); }

// The fakes and the 16 bytes at mem are renewed before each test, and so is ctx, because gtest
// builds a new fixture object per test. The 0xEE filler shows which bytes a store left alone.
class Psq : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override {
    cpufake::reset();
    mem = physPtr(kAddr, 16);
    memset(mem, 0xEE, 16);
  }
  void put(std::initializer_list<u8> bytes) { std::copy(bytes.begin(), bytes.end(), mem); }
  Ctx ctx{};
  u8* mem = nullptr;
};

struct LoadCase {
  u32 type, scale;
  u8 bytes[4];
  f64 ps0, ps1;
};

TEST_F(Psq, LoadsEveryType) {
  // Elements are big endian and are multiplied by 2 to the minus scale, with scale a signed
  // six-bit field. In the scale 31 case 0x8000 is 32768, and 32768 / 2^31 is 2^-16. Byte types use
  // just the first two bytes.
  const LoadCase cases[] = {
      {4, 0, {0x80, 0xFF}, 128.0, 255.0},
      {5, 0, {0xFF, 0xFE, 0x00, 0x01}, 65534.0, 1.0},
      {6, 0, {0x80, 0x7F}, -128.0, 127.0},
      {7, 0, {0x80, 0x00, 0x7F, 0xFF}, -32768.0, 32767.0},
      {7, 8, {0xFF, 0x00, 0x01, 0x80}, -1.0, 1.5},         // scale 8 divides by 256
      {4, 63, {0x03, 0x05}, 6.0, 10.0},                    // field 63 is -1: multiplies by 2
      {6, 32, {0xFF, 0x01}, -4294967296.0, 4294967296.0},  // field 32 is -32
      {5, 31, {0x00, 0x01, 0x80, 0x00}, std::ldexp(1.0, -31), std::ldexp(1.0, -16)},
      {4, 1, {0x03, 0x00}, 1.5, 0.0},
  };
  for (const LoadCase& c : cases) {
    memcpy(mem, c.bytes, 4);
    psqLoadQ(ctx, 5, kAddr, false, loadGqr(c.type, c.scale), kPc);
    EXPECT_EQ(ctx.ps0[5], c.ps0) << "type " << c.type << " scale " << c.scale;
    EXPECT_EQ(ctx.ps1[5], c.ps1) << "type " << c.type << " scale " << c.scale;
  }
}

TEST_F(Psq, LoadRoundsTheProductToSingleOnce) {
  // Every scale field, against the single-precision product of the same inputs.
  put({0x7F, 0xFF, 0x80, 0x01});
  for (u32 scale = 0; scale < 64; ++scale) {
    psqLoadQ(ctx, 1, kAddr, false, loadGqr(7, scale), kPc);
    // Sign-extends the six-bit field: 31 stays 31, 32 becomes -32 and 63 becomes -1.
    int s = scale < 32 ? int(scale) : int(scale) - 64;
    EXPECT_EQ(ctx.ps0[1], f64(32767.0f * std::ldexp(1.0f, -s))) << scale;
    EXPECT_EQ(ctx.ps1[1], f64(-32767.0f * std::ldexp(1.0f, -s))) << scale;
  }
}

TEST_F(Psq, SingleLoadsReadOneValueAndGiveOne) {
  put({0xFF, 0x00, 0x12, 0x34});
  ctx.ps0[2] = ctx.ps1[2] = 99.0;
  ctx.ps0[3] = 7.0;
  psqLoadQ(ctx, 2, 0xCC005000, true, loadGqr(7, 8), kPc);
  EXPECT_EQ(calls, (std::vector<Call>{{"ioRead", 0xCC005000, 2}}));  // two bytes, one access
  cpufake::ioValue = 0xFF00;
  calls.clear();
  // 0xFF00 is -256, and dividing by 2^8 gives -1.0. The fake register value holds the same bits,
  // so the empty call list is what shows that memory was read. The second slot becomes 1.0,
  // whatever the 0x1234 that follows.
  psqLoadQ(ctx, 2, kAddr, true, loadGqr(7, 8), kPc);
  EXPECT_EQ(ctx.ps0[2], -1.0);
  EXPECT_EQ(ctx.ps1[2], 1.0);
  EXPECT_EQ(ctx.ps0[3], 7.0);  // nothing but fd changes
  EXPECT_TRUE(calls.empty());
}

TEST_F(Psq, LoadsThroughRegistersAndThePagedWindow) {
  cpufake::ioValue = 0x80;
  psqLoadQ(ctx, 0, 0xCC006000, false, loadGqr(6, 0), kPc);
  EXPECT_EQ(calls, (std::vector<Call>{{"ioRead", 0xCC006000, 1}, {"ioRead", 0xCC006001, 1}}));
  EXPECT_EQ(ctx.ps0[0], -128.0);

  calls.clear();
  // The last two bytes of the 4 KiB page, so both one-byte loads stay inside it.
  cpufake::vmPage[0xFFE] = 0x01;
  cpufake::vmPage[0xFFF] = 0x02;
  psqLoadQ(ctx, 0, 0x7E000FFE, false, loadGqr(4, 0), kPc);
  EXPECT_EQ(ctx.ps0[0], 1.0);
  EXPECT_EQ(ctx.ps1[0], 2.0);
  // The page is not resident: each miss names the instruction.
  EXPECT_EQ(calls, (std::vector<Call>{{"vmMissAt", 0x7E000FFE, 0, kPc}, {"vmMissAt", 0x7E000FFF, 0, kPc}}));
  psqLoadQ(ctx, 0, 0x7E000FFF, true, loadGqr(5, 0), kPc);  // a halfword across the page
  EXPECT_EQ(calls.back(), (Call{"rdSplitAt", 0x7E000FFF, 2, kPc}));
}

TEST_F(Psq, FloatTypesLoadAndStoreWords) {
  put({0x3F, 0xC0, 0x00, 0x00, 0xC0, 0x20, 0x00, 0x00});
  psqLoadQ(ctx, 4, kAddr, false, loadGqr(0, 8), kPc);  // the scale does not apply to floats
  EXPECT_EQ(ctx.ps0[4], 1.5);
  EXPECT_EQ(ctx.ps1[4], -2.5);
  // W puts 1.0 in the second slot, in place of the -2.5 loaded before.
  psqLoadQ(ctx, 4, kAddr, true, loadGqr(3, 0), kPc);
  EXPECT_EQ(ctx.ps1[4], 1.0);
  ctx.ps0[6] = 0.25;
  ctx.ps1[6] = -8.0;
  // 0.25 is 0x3E800000 and -8.0 is 0xC1000000 in single precision; scale 5 must leave both alone.
  psqStoreQ(ctx, 6, kAddr, false, storeGqr(0, 5), kPc);
  const u8 want[] = {0x3E, 0x80, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00};
  EXPECT_EQ(memcmp(mem, want, 8), 0);
}

struct StoreCase {
  const char* what;
  u32 type, scale;
  f64 value;
  u32 want;  // the stored integer's bits
};

TEST_F(Psq, StoresClampTruncateAndSendNanLow) {
  // The slot is rounded to single, multiplied by 2 to the scale, clamped, then cut toward zero.
  // 0.5 at scale 15 is 16384, 0x4000, while 1.0 gives 32768 and clamps to 32767. 254.999999999
  // becomes 255.0 as a single and stores 255, where cutting the double would give 254.
  const StoreCase cases[] = {
      {"u8 255.9", 4, 0, 255.9, 255},
      {"u8 -3.0", 4, 0, -3.0, 0},
      {"u8 1.99 truncates", 4, 0, 1.99, 1},
      {"u8 NaN", 4, 0, kNan, 0},
      {"u8 1000", 4, 0, 1000.0, 255},
      {"u8 -0.5", 4, 0, -0.5, 0},
      {"u16 65535.5", 5, 0, 65535.5, 65535},
      {"u16 70000", 5, 0, 70000.0, 65535},
      {"u16 NaN", 5, 0, kNan, 0},
      {"u16 -1", 5, 0, -1.0, 0},
      {"s8 127.5", 6, 0, 127.5, 0x7F},
      {"s8 -200", 6, 0, -200.0, 0x80},
      {"s8 NaN", 6, 0, kNan, 0x80},
      {"s8 -1.9 truncates toward zero", 6, 0, -1.9, 0xFF},
      {"s16 0.5 scale 15", 7, 15, 0.5, 0x4000},
      {"s16 1.0 scale 15 clamps", 7, 15, 1.0, 0x7FFF},
      {"s16 -1.0 scale 15", 7, 15, -1.0, 0x8000},
      {"s16 -40000", 7, 0, -40000.0, 0x8000},
      {"s16 NaN", 7, 0, kNan, 0x8000},
      {"s16 +inf", 7, 0, std::numeric_limits<f64>::infinity(), 0x7FFF},
      {"u8 scale 63 halves", 4, 63, 9.0, 4},
      {"u16 scale 32 is 2^-32", 5, 32, 4294967296.0 * 3, 3},
      {"s16 scale 31", 7, 31, std::ldexp(1.0, -31) * 5, 5},
      {"the slot is rounded to single first", 4, 0, 255.99999999, 255},
      {"  and may round up into the next integer", 4, 0, 254.999999999, 255},
  };
  for (const StoreCase& c : cases) {
    ctx.ps0[9] = c.value;
    ctx.ps1[9] = 0.0;
    memset(mem, 0xEE, 8);
    psqStoreQ(ctx, 9, kAddr, false, storeGqr(c.type, c.scale), kPc);
    u32 size = (c.type == 4 || c.type == 6) ? 1 : 2;
    u32 got = size == 1 ? mem[0] : u32(mem[0]) << 8 | mem[1];
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(mem[size], 0) << c.what;  // slot 1 (0.0) right after
    // Still filler: the pair takes 2 * size bytes and no more.
    EXPECT_EQ(mem[2 * size], 0xEE) << c.what;
  }
}

TEST_F(Psq, SingleStoresWriteOneValue) {
  ctx.ps0[1] = 3.0;
  ctx.ps1[1] = 4.0;
  psqStoreQ(ctx, 1, kAddr, true, storeGqr(7, 0), kPc);
  EXPECT_EQ(mem[0], 0x00);
  EXPECT_EQ(mem[1], 0x03);
  EXPECT_EQ(mem[2], 0xEE);
}

TEST_F(Psq, StoresGoThroughTheWatchAndTheRegisters) {
  g_watch = 1;
  ctx.ps0[1] = -1.0;
  ctx.ps1[1] = -2.0;
  psqStoreQ(ctx, 1, 0xCC008000, false, storeGqr(7, 0), kPc);
  psqStoreQ(ctx, 1, kAddr, true, storeGqr(6, 0), kPc);
  // The watch sees each value before the register write, as the stored bits: -1 is 0xFFFF as a
  // halfword and 0xFF as a byte. The main memory store adds no ioWrite.
  const std::vector<Call> want = {
      {"watch", 0xCC008000, 0xFFFF, 2},   {"ioWrite", 0xCC008000, 0xFFFF, 2}, {"watch", 0xCC008002, 0xFFFE, 2},
      {"ioWrite", 0xCC008002, 0xFFFE, 2}, {"watch", kAddr, 0xFF, 1},
  };
  EXPECT_EQ(calls, want);
  EXPECT_EQ(mem[0], 0xFF);

  calls.clear();
  // Off again, so the split store below must be the only call recorded.
  g_watch = 0;
  psqStoreQ(ctx, 1, 0x7E000FFF, true, storeGqr(5, 0), kPc);  // a halfword across the page
  EXPECT_EQ(calls, (std::vector<Call>{{"wrSplitAt", 0x7E000FFF, 2, kPc}}));
}

// Translated code's forms (through the register-keeping stubs in
// psq_stub_test) give what the context forms give, byte for byte.
TEST_F(Psq, TranslatedFormsMatchTheContextForms) {
  const u8 bytes[8] = {0x81, 0x7F, 0xC0, 0x20, 0x00, 0x05, 0xFF, 0x00};
  u32 checked = 0;
  for (u32 type : {0u, 4u, 5u, 6u, 7u})
    for (u32 scale : {0u, 8u, 63u})
      for (bool w : {false, true}) {
        memcpy(mem, bytes, 8);
        psqLoadQ(ctx, 3, kAddr, w, loadGqr(type, scale), kPc);
        PsPair p = psqLoad(kAddr, w, loadGqr(type, scale), kPc);
        // Compared as bits, because == would take -0.0 for 0.0 and would fail on equal NaNs.
        EXPECT_EQ(std::bit_cast<u64>(p.p0), std::bit_cast<u64>(ctx.ps0[3])) << type << " " << scale << " " << w;
        EXPECT_EQ(std::bit_cast<u64>(p.p1), std::bit_cast<u64>(ctx.ps1[3])) << type << " " << scale << " " << w;

        // Values that reach the clamps: 300.25 is too big for u8 at scale 0, and the negative
        // first slot lies below the unsigned range.
        ctx.ps0[3] = -1.5 * (scale + 1);
        ctx.ps1[3] = 300.25;
        memset(mem, 0xEE, 16);
        psqStoreQ(ctx, 3, kAddr, w, storeGqr(type, scale), kPc);
        u8 want[16];
        memcpy(want, mem, 16);
        // Filled again, so psqStore cannot pass on bytes left by psqStoreQ; all 16 are compared,
        // which also catches a write past the value.
        memset(mem, 0xEE, 16);
        psqStore(kAddr, w, storeGqr(type, scale), ctx.ps0[3], ctx.ps1[3], kPc);
        EXPECT_EQ(memcmp(mem, want, 16), 0) << type << " " << scale << " " << w;
        ++checked;
      }
  // Five types, three scales and both W settings; a loop that skipped a combination would fail
  // here.
  EXPECT_EQ(checked, 30u);
}

}  // namespace
}  // namespace rt
