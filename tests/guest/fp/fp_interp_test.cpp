// The routines of guest/fp translated and interpreted on the same random
// inputs: the two must leave the same registers (both slots of every FPR,
// bit for bit), the same status and condition registers and the same memory.
// Paired singles and quantised moves have no qemu to compare with; this is
// their differential test.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fpcases.h"
#include "image.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/interp.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"

namespace {

using rt::u32;
using rt::u64;

constexpr u32 kIn = 0x80410000;
constexpr u32 kInSize = 64;

void loadProgram() {
  auto bytes = recomp::readFile(QV_GUEST_DOL);
  ASSERT_TRUE(bytes) << QV_GUEST_DOL;
  auto img = recomp::loadDol(*bytes);
  ASSERT_TRUE(img.value) << img.error;
  for (const recomp::Segment& s : img.value->segments)
    memcpy(rt::physPtr(s.addr, u32(s.bytes.size())), s.bytes.data(), s.bytes.size());
}

struct Outcome {
  rt::Ctx ctx;
  std::vector<rt::u8> mem;
};

// Values that make the rules work: small integers and halves, singles,
// doubles that are not singles, zeros of both signs, big and tiny numbers.
u32 randomWord(std::mt19937& rng) {
  switch (rng() % 7) {
    case 0: {
      float f = float(int(rng() % 512) - 256) / 4.0f;
      return std::bit_cast<u32>(f);
    }
    case 1:
      return rng() & 0x807FFFFF;  // zero or a denormal
    case 2:
      return (rng() & 0x80FFFFFF) | 0x3F000000;
    case 3:
      return (rng() & 0x807FFFFF) | 0x7F800001;  // a NaN, quiet or signalling
    default:
      return u32(rng());
  }
}

Outcome runOne(const char* fn, u32 entry, bool translated, const std::vector<u32>& in, u32 a, u32 b, u32 c, u32 gqr) {
  for (u32 i = 0; i < kInSize / 4; ++i) rt::wr32(kIn + 4 * i, in[i]);
  memset(rt::physPtr(QV_FP_OUT, QV_FP_OUT_SIZE), 0, QV_FP_OUT_SIZE);
  Outcome o;
  o.ctx = rt::Ctx{};
  rt::Ctx& ctx = o.ctx;
  ctx.gpr[1] = QV_FP_STACK_TOP;
  ctx.gpr[3] = a, ctx.gpr[4] = b, ctx.gpr[5] = c;
  ctx.lr = 0x80001000;
  for (u32 i = 0; i < 8; ++i) ctx.gqr[i] = gqr;
  for (u32 f = 0; f < 32; ++f) {
    ctx.ps0[f] = double(f) + 0.5;
    ctx.ps1[f] = -double(f);
  }
  if (translated)
    rt::lookupFn(entry)(ctx);
  else
    rt::interpretFunction(ctx, entry);
  o.mem.resize(QV_FP_OUT_SIZE + kInSize);
  for (u32 i = 0; i < QV_FP_OUT_SIZE; ++i) o.mem[i] = rt::u8(rt::rd8(QV_FP_OUT + i));
  for (u32 i = 0; i < kInSize; ++i) o.mem[QV_FP_OUT_SIZE + i] = rt::u8(rt::rd8(kIn + i));
  (void)fn;
  return o;
}

void expectSame(const Outcome& i, const Outcome& t, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(memcmp(i.ctx.gpr, t.ctx.gpr, sizeof i.ctx.gpr), 0) << "general registers";
  for (u32 f = 0; f < 32; ++f) {
    EXPECT_EQ(std::bit_cast<u64>(i.ctx.ps0[f]), std::bit_cast<u64>(t.ctx.ps0[f])) << "ps0[" << f << "]";
    EXPECT_EQ(std::bit_cast<u64>(i.ctx.ps1[f]), std::bit_cast<u64>(t.ctx.ps1[f])) << "ps1[" << f << "]";
  }
  EXPECT_EQ(memcmp(i.ctx.cr, t.ctx.cr, sizeof i.ctx.cr), 0) << "cr";
  EXPECT_EQ(i.ctx.fpscr, t.ctx.fpscr);
  EXPECT_EQ(memcmp(i.ctx.gqr, t.ctx.gqr, sizeof i.ctx.gqr), 0) << "gqr";
  EXPECT_EQ(i.ctx.getxer(), t.ctx.getxer());
  EXPECT_EQ(i.ctx.lr, t.ctx.lr);
  EXPECT_EQ(i.ctx.ctr, t.ctx.ctr);
  EXPECT_EQ(i.ctx.sprg[1], t.ctx.sprg[1]);
  for (u32 k = 0; k < i.mem.size(); ++k) {
    if (i.mem[k] != t.mem[k]) {
      ADD_FAILURE() << "memory byte " << k << ": interpreted " << int(i.mem[k]) << ", translated " << int(t.mem[k]);
      break;
    }
  }
}

TEST(FpInterp, TranslatedAndInterpretedAgree) {
  ASSERT_TRUE(rt::memInit());
  loadProgram();
  struct Routine {
    const char* fn;
    int args;  // 0: (out, arg), 1: (in, out, gqr), 2: (in, out), 3: (out) (s_spr is left out: it reads the clock)
  } routines[] = {
      {"x_arith", 0},  {"x_round", 0},   {"x_mem", 0},     {"x_operand", 0}, {"c_poly", 0},
      {"c_single", 0}, {"c_convert", 0}, {"c_compare", 0}, {"ps_ops", 2},    {"ps_load", 1},
      {"ps_store", 1}, {"s_fpscr", 3},   {"s_string", 2},  {"x_singles", 0}, {"x_singles_in", 2},
  };
  const rt::FuncEntry none[] = {{0, nullptr}};
  std::mt19937 rng(20261219);
  // Quantisation registers: every load and store type, scales of both signs.
  const u32 types[] = {0, 2, 4, 5, 6, 7};
  for (const Routine& r : routines) {
    u32 entry = rt::gameSym(r.fn);
    ASSERT_NE(entry, 0u) << r.fn;
    for (u32 round = 0; round < 40; ++round) {
      std::vector<u32> in(kInSize / 4);
      for (u32& w : in) w = randomWord(rng);
      u32 t = types[rng() % std::size(types)], scale = rng() % 64;
      u32 gqr = scale << 24 | t << 16 | scale << 8 | t;
      u32 a = 0, b = 0, c = 0;
      switch (r.args) {
        case 0:
          a = QV_FP_OUT, b = round % (std::string(r.fn) == "x_arith"     ? 13
                                      : std::string(r.fn) == "x_round"   ? 4
                                      : std::string(r.fn) == "x_operand" ? 7
                                      : std::string(r.fn) == "x_singles" ? 4
                                                                         : 16);
          if (r.fn[0] == 'c') b = 1 + round % 16;
          break;
        case 1:
          a = kIn, b = QV_FP_OUT, c = gqr;
          break;
        case 2:
          a = kIn, b = QV_FP_OUT;
          break;
        default:
          a = r.fn[2] == 'f' ? QV_FP_OUT : in[0];
          break;
      }
      rt::tableBuild(none, 0, none);
      Outcome i = runOne(r.fn, entry, false, in, a, b, c, gqr);
      rt::tableInit();
      ASSERT_NE(rt::lookupFn(entry), nullptr) << r.fn;
      Outcome tr = runOne(r.fn, entry, true, in, a, b, c, gqr);
      expectSame(i, tr, std::string(r.fn) + " round " + std::to_string(round));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
