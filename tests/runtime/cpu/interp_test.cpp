// The fallback interpreter on guest code written word by word: coverage of
// the instruction set, the illegal-instruction stop, the interrupt poll,
// calls into translations and nested runs, bounded runs, and the Gekko's own
// rules.
#include "runtime/cpu/interp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "cpu_fakes.h"
#include "ppc/forms.h"
#include "ppcasm.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/trace.h"
#include "runtime/os/events.h"

namespace rt {

// The entry check's partners, which dispatch refers to; these tests never set a flag byte.
void traceEnter(Ctx&, u32) {}
namespace codepatch {
bool runChanged(Ctx&, u32, u32) { return false; }
}  // namespace codepatch

namespace {

using namespace ppcasm;
using cpufake::calls;

constexpr u32 kCode = 0x80004000;
constexpr u32 kData = 0x80100000;

std::vector<std::string> g_hostCalls;

void hostA(Ctx& ctx) {
  g_hostCalls.push_back("A");
  ctx.gpr[3] += 100;
}
void hostB(Ctx& ctx) {
  g_hostCalls.push_back("B");
  ctx.gpr[4] = 0xB;
}

class Interp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override {
    cpufake::reset();
    interpResetForTest();
    g_hostCalls.clear();
    static const FuncEntry rows[] = {{0x80005000, hostA}, {0x80005100, hostB}};
    static const FuncEntry noOrig[] = {{0, nullptr}};
    tableBuild(rows, 2, noOrig);
    memset(physPtr(kData, 0x1000), 0, 0x1000);
  }
  // Writes words at `at` (big-endian, as the guest sees them).
  static void code(u32 at, const std::vector<u32>& words) {
    for (size_t i = 0; i < words.size(); ++i) wr32(at + 4 * u32(i), words[i]);
  }
  Ctx ctx{};
};

struct Form {
  const char* mnemonic;
  u32 word;
};

// One word per instruction the interpreter handles (besides the branches,
// the paired singles and rfi, tested on their own). Operands: r5 (f5) the
// target, r6 a data address, r7 a small offset, f6/f7/f8 ordinary values.
const Form kCoverage[] = {
    {"twi", D(3, 0, 6, 0)},
    {"mulli", D(7, 5, 7, 3)},
    {"subfic", D(8, 5, 7, 3)},
    {"cmpli", D(10, 0, 7, 3)},
    {"cmpi", D(11, 4 << 2, 7, 3)},
    {"addic", D(12, 5, 7, 3)},
    {"addic.", D(13, 5, 7, 3)},
    {"addi", D(14, 5, 7, 3)},
    {"addis", D(15, 5, 7, 3)},
    {"sc", 0x44000002},
    {"mcrf", X(19, 1 << 2, 0, 0, 0)},
    {"crnor", X(19, 1, 2, 3, 33)},
    {"crandc", X(19, 1, 2, 3, 129)},
    {"isync", X(19, 0, 0, 0, 150)},
    {"crxor", X(19, 1, 2, 3, 193)},
    {"crnand", X(19, 1, 2, 3, 225)},
    {"crand", X(19, 1, 2, 3, 257)},
    {"creqv", X(19, 1, 2, 3, 289)},
    {"crorc", X(19, 1, 2, 3, 417)},
    {"cror", X(19, 1, 2, 3, 449)},
    {"rlwimi", M(20, 7, 5, 3, 0, 31)},
    {"rlwinm", M(21, 7, 5, 3, 0, 31)},
    {"rlwnm", M(23, 7, 5, 7, 0, 31)},
    {"ori", D(24, 7, 5, 3)},
    {"oris", D(25, 7, 5, 3)},
    {"xori", D(26, 7, 5, 3)},
    {"xoris", D(27, 7, 5, 3)},
    {"andi.", D(28, 7, 5, 3)},
    {"andis.", D(29, 7, 5, 3)},
    {"subfc", XO(5, 7, 7, 8)},
    {"addc", XO(5, 7, 7, 10)},
    {"mulhwu", XO(5, 7, 7, 11)},
    {"subf", XO(5, 7, 7, 40)},
    {"mulhw", XO(5, 7, 7, 75)},
    {"neg", XO(5, 7, 0, 104)},
    {"subfe", XO(5, 7, 7, 136)},
    {"adde", XO(5, 7, 7, 138)},
    {"subfze", XO(5, 7, 0, 200)},
    {"addze", XO(5, 7, 0, 202)},
    {"subfme", XO(5, 7, 0, 232)},
    {"addme", XO(5, 7, 0, 234)},
    {"mullw", XO(5, 7, 7, 235)},
    {"add", XO(5, 7, 7, 266)},
    {"divwu", XO(5, 7, 7, 459)},
    {"divw", XO(5, 7, 7, 491)},
    {"cmp", X(31, 0, 7, 7, 0)},
    {"cmpl", X(31, 0, 7, 7, 32)},
    {"tw", X(31, 31, 7, 7, 4)},
    {"and", X(31, 7, 5, 7, 28)},
    {"andc", X(31, 7, 5, 7, 60)},
    {"or", X(31, 7, 5, 7, 444)},
    {"orc", X(31, 7, 5, 7, 412)},
    {"xor", X(31, 7, 5, 7, 316)},
    {"nor", X(31, 7, 5, 7, 124)},
    {"nand", X(31, 7, 5, 7, 476)},
    {"eqv", X(31, 7, 5, 7, 284)},
    {"slw", X(31, 7, 5, 7, 24)},
    {"srw", X(31, 7, 5, 7, 536)},
    {"sraw", X(31, 7, 5, 7, 792)},
    {"srawi", X(31, 7, 5, 3, 824)},
    {"cntlzw", X(31, 7, 5, 0, 26)},
    {"extsh", X(31, 7, 5, 0, 922)},
    {"extsb", X(31, 7, 5, 0, 954)},
    {"lwzx", X(31, 5, 6, 7, 23)},
    {"lwzux", X(31, 5, 6, 7, 55)},
    {"lbzx", X(31, 5, 6, 7, 87)},
    {"lbzux", X(31, 5, 6, 7, 119)},
    {"lhzx", X(31, 5, 6, 7, 279)},
    {"lhzux", X(31, 5, 6, 7, 311)},
    {"lhax", X(31, 5, 6, 7, 343)},
    {"lhaux", X(31, 5, 6, 7, 375)},
    {"stwx", X(31, 5, 6, 7, 151)},
    {"stwux", X(31, 5, 6, 7, 183)},
    {"stbx", X(31, 5, 6, 7, 215)},
    {"stbux", X(31, 5, 6, 7, 247)},
    {"sthx", X(31, 5, 6, 7, 407)},
    {"sthux", X(31, 5, 6, 7, 439)},
    {"lwbrx", X(31, 5, 6, 7, 534)},
    {"stwbrx", X(31, 5, 6, 7, 662)},
    {"lhbrx", X(31, 5, 6, 7, 790)},
    {"sthbrx", X(31, 5, 6, 7, 918)},
    {"lswx", X(31, 20, 6, 7, 533)},
    {"lswi", X(31, 20, 6, 5, 597)},
    {"stswx", X(31, 20, 6, 7, 661)},
    {"stswi", X(31, 20, 6, 5, 725)},
    {"lwarx", X(31, 5, 6, 7, 20)},
    {"stwcx.", X(31, 5, 6, 7, 150, 1)},
    {"lfsx", X(31, 5, 6, 7, 535)},
    {"lfsux", X(31, 5, 6, 7, 567)},
    {"lfdx", X(31, 5, 6, 7, 599)},
    {"lfdux", X(31, 5, 6, 7, 631)},
    {"stfsx", X(31, 5, 6, 7, 663)},
    {"stfsux", X(31, 5, 6, 7, 695)},
    {"stfdx", X(31, 5, 6, 7, 727)},
    {"stfdux", X(31, 5, 6, 7, 759)},
    {"stfiwx", X(31, 5, 6, 7, 983)},
    {"mfcr", X(31, 5, 0, 0, 19)},
    {"mtcrf", X(31, 7, 0x0F >> 4, (0x0F & 0xF) << 1, 144)},
    {"mfmsr", X(31, 5, 0, 0, 83)},
    {"mtmsr", X(31, 0, 0, 0, 146)},
    {"mfspr", SPR(339, 5, 1008)},
    {"mtspr", SPR(467, 7, 1008)},
    {"mftb", SPR(371, 5, 268)},
    {"mcrxr", X(31, 1 << 2, 0, 0, 512)},
    {"mfsr", X(31, 5, 3, 0, 595)},
    {"mfsrin", X(31, 5, 0, 7, 659)},
    {"mtsr", X(31, 7, 3, 0, 210)},
    {"mtsrin", X(31, 7, 0, 7, 242)},
    {"tlbie", X(31, 0, 0, 7, 306)},
    {"dcbz", X(31, 0, 6, 7, 1014)},
    {"dcbi", X(31, 0, 6, 7, 470)},
    {"icbi", X(31, 0, 6, 7, 982)},
    {"dcbst", X(31, 0, 6, 7, 54)},
    {"dcbf", X(31, 0, 6, 7, 86)},
    {"dcbt", X(31, 0, 6, 7, 278)},
    {"dcbtst", X(31, 0, 6, 7, 246)},
    {"sync", X(31, 0, 0, 0, 598)},
    {"eieio", X(31, 0, 0, 0, 854)},
    {"tlbsync", X(31, 0, 0, 0, 566)},
    {"lwz", D(32, 5, 6, 8)},
    {"lwzu", D(33, 5, 6, 8)},
    {"lbz", D(34, 5, 6, 8)},
    {"lbzu", D(35, 5, 6, 8)},
    {"stw", D(36, 5, 6, 8)},
    {"stwu", D(37, 5, 6, 8)},
    {"stb", D(38, 5, 6, 8)},
    {"stbu", D(39, 5, 6, 8)},
    {"lhz", D(40, 5, 6, 8)},
    {"lhzu", D(41, 5, 6, 8)},
    {"lha", D(42, 5, 6, 8)},
    {"lhau", D(43, 5, 6, 8)},
    {"sth", D(44, 5, 6, 8)},
    {"sthu", D(45, 5, 6, 8)},
    {"lmw", D(46, 28, 6, 8)},
    {"stmw", D(47, 28, 6, 8)},
    {"lfs", D(48, 5, 6, 8)},
    {"lfsu", D(49, 5, 6, 8)},
    {"lfd", D(50, 5, 6, 8)},
    {"lfdu", D(51, 5, 6, 8)},
    {"stfs", D(52, 5, 6, 8)},
    {"stfsu", D(53, 5, 6, 8)},
    {"stfd", D(54, 5, 6, 8)},
    {"stfdu", D(55, 5, 6, 8)},
    {"psq_l", D(56, 5, 6, 8)},
    {"psq_lu", D(57, 5, 6, 8)},
    {"psq_st", D(60, 5, 6, 8)},
    {"psq_stu", D(61, 5, 6, 8)},
    {"fdivs", A(59, 5, 6, 7, 0, 18)},
    {"fsubs", A(59, 5, 6, 7, 0, 20)},
    {"fadds", A(59, 5, 6, 7, 0, 21)},
    {"fsqrts", A(59, 5, 0, 7, 0, 22)},
    {"fres", A(59, 5, 0, 7, 0, 24)},
    {"fmuls", A(59, 5, 6, 0, 8, 25)},
    {"fmsubs", A(59, 5, 6, 7, 8, 28)},
    {"fmadds", A(59, 5, 6, 7, 8, 29)},
    {"fnmsubs", A(59, 5, 6, 7, 8, 30)},
    {"fnmadds", A(59, 5, 6, 7, 8, 31)},
    {"fdiv", A(63, 5, 6, 7, 0, 18)},
    {"fsub", A(63, 5, 6, 7, 0, 20)},
    {"fadd", A(63, 5, 6, 7, 0, 21)},
    {"fsqrt", A(63, 5, 0, 7, 0, 22)},
    {"fsel", A(63, 5, 6, 7, 8, 23)},
    {"fmul", A(63, 5, 6, 0, 8, 25)},
    {"frsqrte", A(63, 5, 0, 7, 0, 26)},
    {"fmsub", A(63, 5, 6, 7, 8, 28)},
    {"fmadd", A(63, 5, 6, 7, 8, 29)},
    {"fnmsub", A(63, 5, 6, 7, 8, 30)},
    {"fnmadd", A(63, 5, 6, 7, 8, 31)},
    {"fcmpu", X(63, 1 << 2, 6, 7, 0)},
    {"fcmpo", X(63, 1 << 2, 6, 7, 32)},
    {"frsp", X(63, 5, 0, 7, 12)},
    {"fctiw", X(63, 5, 0, 7, 14)},
    {"fctiwz", X(63, 5, 0, 7, 15)},
    {"mtfsb1", X(63, 29, 0, 0, 38)},
    {"fneg", X(63, 5, 0, 7, 40)},
    {"mcrfs", X(63, 1 << 2, 3 << 2, 0, 64)},
    {"mtfsb0", X(63, 29, 0, 0, 70)},
    {"fmr", X(63, 5, 0, 7, 72)},
    {"mtfsfi", X(63, 7 << 2, 0, 3 << 1, 134)},
    {"fnabs", X(63, 5, 0, 7, 136)},
    {"fabs", X(63, 5, 0, 7, 264)},
    {"mffs", X(63, 5, 0, 0, 583)},
    {"mtfsf", 63u << 26 | 0xFFu << 17 | 7u << 11 | 711u << 1},
    {"ps_cmpu0", X(4, 1 << 2, 6, 7, 0)},
    {"ps_cmpo0", X(4, 1 << 2, 6, 7, 32)},
    {"ps_cmpu1", X(4, 1 << 2, 6, 7, 64)},
    {"ps_cmpo1", X(4, 1 << 2, 6, 7, 96)},
    {"ps_neg", X(4, 5, 0, 7, 40)},
    {"ps_mr", X(4, 5, 0, 7, 72)},
    {"ps_nabs", X(4, 5, 0, 7, 136)},
    {"ps_abs", X(4, 5, 0, 7, 264)},
    {"ps_merge00", X(4, 5, 6, 7, 528)},
    {"ps_merge01", X(4, 5, 6, 7, 560)},
    {"ps_merge10", X(4, 5, 6, 7, 592)},
    {"ps_merge11", X(4, 5, 6, 7, 624)},
    {"ps_sum0", A(4, 5, 6, 7, 8, 10)},
    {"ps_sum1", A(4, 5, 6, 7, 8, 11)},
    {"ps_muls0", A(4, 5, 6, 0, 8, 12)},
    {"ps_muls1", A(4, 5, 6, 0, 8, 13)},
    {"ps_madds0", A(4, 5, 6, 7, 8, 14)},
    {"ps_madds1", A(4, 5, 6, 7, 8, 15)},
    {"ps_div", A(4, 5, 6, 7, 0, 18)},
    {"ps_sub", A(4, 5, 6, 7, 0, 20)},
    {"ps_add", A(4, 5, 6, 7, 0, 21)},
    {"ps_sel", A(4, 5, 6, 7, 8, 23)},
    {"ps_res", A(4, 5, 0, 7, 0, 24)},
    {"ps_mul", A(4, 5, 6, 0, 8, 25)},
    {"ps_rsqrte", A(4, 5, 0, 7, 0, 26)},
    {"ps_msub", A(4, 5, 6, 7, 8, 28)},
    {"ps_madd", A(4, 5, 6, 7, 8, 29)},
    {"ps_nmsub", A(4, 5, 6, 7, 8, 30)},
    {"ps_nmadd", A(4, 5, 6, 7, 8, 31)},
    {"dcbz_l", X(4, 0, 6, 7, 1014)},
    {"psq_lx", X(4, 5, 6, 7, 6)},
    {"psq_stx", X(4, 5, 6, 7, 7)},
    {"psq_lux", X(4, 5, 6, 7, 38)},
    {"psq_stux", X(4, 5, 6, 7, 39)},
};

TEST_F(Interp, EveryCoveredFormDecodesAndRuns) {
  for (const Form& f : kCoverage) {
    for (u32 rc : {0u, 1u}) {
      u32 word = f.word | rc;
      ppc::Op op = ppc::decode(word);
      const ppc::Form& form = ppc::formOf(op);
      if (rc && !(form.flags & ppc::kRc)) continue;
      EXPECT_STREQ(form.mnemonic, f.mnemonic) << std::hex << word;
      Ctx c{};
      for (u32 r = 0; r < 32; ++r) c.gpr[r] = 0x10 + r;
      c.gpr[6] = kData;
      c.gpr[7] = 0x10;
      for (u32 r = 0; r < 32; ++r) c.ps0[r] = c.ps1[r] = 1.5 + r;
      code(kCode, {word, kBlr});
      testing::internal::CaptureStderr();  // tw 31 logs its trap
      interpretFunction(c, kCode);
      testing::internal::GetCapturedStderr();
      if (f.word == D(14, 5, 7, 3)) {
        EXPECT_EQ(c.gpr[5], 0x13u);
      }
    }
  }
}

TEST_F(Interp, OtherWordsStopWithTheIllegalInstructionText) {
  const u32 words[] = {
      0x00000000,              // primary 0
      0x04000000 | 7u << 1,    // opcode 4: bits 2-5 not 0b0011, no arithmetic meaning
      X(31, 5, 6, 7, 310),     // eciwx: not in the Gekko's set we run
      X(31, 5, 6, 7, 438),     // ecowx
      X(19, 0, 0, 0, 1),       // opcode 19, unused extended opcode
      A(63, 5, 6, 7, 0, 1),    // opcode 63, unused
      0xFC000000 | 999u << 1,  // opcode 63 X-form, unused
      0x58000000,              // primary 22
      0xF8000000,              // primary 62
  };
  for (u32 w : words) {
    auto r = qvtest::runChild([&] {
      code(kCode, {kNop, w, kBlr});
      Ctx c{};
      interpretFunction(c, kCode);
    });
    char want[96];
    snprintf(want, sizeof want, "\nFATAL: illegal instruction %08X at %08X (fn 00000000)\n", w, kCode + 4);
    EXPECT_EQ(r.exitCode, 1) << std::hex << w;
    EXPECT_EQ(qvtest::stripStamps(r.err).rfind(want, 0), 0u) << r.err;
  }
}

TEST_F(Interp, RfiIsFatal) {
  auto r = qvtest::runChild([&] {
    code(kCode, {0x4C000064, kBlr});
    Ctx c{};
    c.srr0 = 0x80001000;
    interpretFunction(c, kCode);
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(qvtest::stripStamps(r.err).rfind(
                "\nFATAL: rfi at 80004000 outside the HLE'd context switch (srr0=80001000)\n", 0),
            0u)
      << r.err;
}

TEST_F(Interp, PollsBeforeTheFirstAndEvery1024thInstruction) {
  // 4,999 nops and the blr: 5,000 instructions with an interrupt pending throughout.
  std::vector<u32> words(4999, kNop);
  words.push_back(kBlr);
  code(kCode, words);
  g_irqPending = 1;
  interpretFunction(ctx, kCode);
  std::vector<cpufake::Call> want;
  for (u32 n : {0u, 1024u, 2048u, 3072u, 4096u}) want.push_back({"safepoint", kCode + 4 * n});
  EXPECT_EQ(calls, want);

  // Nothing pending: no poll at all; 1,023 instructions: only the first.
  calls.clear();
  g_irqPending = 0;
  interpretFunction(ctx, kCode);
  EXPECT_TRUE(calls.empty());
  g_irqPending = 1;
  code(kCode + 4 * 1022, {kBlr});
  interpretFunction(ctx, kCode);
  EXPECT_EQ(calls, (std::vector<cpufake::Call>{{"safepoint", kCode}}));
}

TEST_F(Interp, PollCountsAcrossALoop) {
  // li r3,0; li r4,2000; mtctr r4; loop: addi r3,r3,1; bdnz loop; blr
  code(kCode, {li(3, 0), li(4, 2000), mtctr(4), addi(3, 3, 1), BC(16, 0, -4), kBlr});
  g_irqPending = 1;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.gpr[3], 2000u);
  // Instruction 1,024 (0-based) is the loop's addi or bdnz: 3 + 2k.
  ASSERT_EQ(calls.size(), 4u);  // 0, 1024, 2048, 3072 of 4,004
  EXPECT_EQ(calls[0].a, kCode);
  // 1024k - 3 is odd: every later poll falls on the bdnz.
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].a, kCode + 16);
}

TEST_F(Interp, BoundedRunsStopAtTheirLimit) {
  struct Case {
    const char* what;
    std::vector<u32> words;
    u64 limit;
    BoundedEnd end;
    u32 r3;  // what the run left in r3
  };
  // loop: addi r3,r3,1; b loop. Two instructions a turn.
  const std::vector<u32> loop = {addi(3, 3, 1), B(-4)};
  // loop: bl sub; b loop, sub: addi r3,r3,1; blr. Four a turn, over two
  // levels.
  const std::vector<u32> calls = {B(8, true), B(-4), addi(3, 3, 1), kBlr};
  const Case cases[] = {
      {"a loop, 1,000 instructions", loop, 1000, BoundedEnd::TooLong, 500},
      {"a loop, 1,001 instructions", loop, 1001, BoundedEnd::TooLong, 501},
      {"calls count with their caller", calls, 1000, BoundedEnd::TooLong, 250},
      {"a function that returns in time", {li(3, 7), kBlr}, 2, BoundedEnd::Returned, 7},
      {"one instruction short", {li(3, 7), kBlr}, 1, BoundedEnd::TooLong, 7},
      {"an illegal word", {li(3, 9), 0x00000000, li(3, 1), kBlr}, 1000, BoundedEnd::Illegal, 9},
      {"endless recursion stops at its depth", {addi(3, 3, 1), B(-4, true)}, 1u << 30, BoundedEnd::TooLong, 256},
  };
  for (const Case& c : cases) {
    code(kCode, c.words);
    Ctx run{};
    EXPECT_EQ(interpretBounded(run, kCode, c.limit), c.end) << c.what;
    EXPECT_EQ(run.gpr[3], c.r3) << c.what;
  }
  // Runs after it are not bounded, on that context or another.
  std::vector<u32> words(4999, kNop);
  words.push_back(li(3, 5));
  words.push_back(kBlr);
  code(kCode, words);
  Ctx after{};
  interpretFunction(after, kCode);
  EXPECT_EQ(after.gpr[3], 5u);
}

TEST_F(Interp, BoundedRunsStillPassTheirSafepoints) {
  // Interrupts reach cheat routines too; the run goes on after each.
  std::vector<u32> words(3000, kNop);
  words.push_back(kBlr);
  code(kCode, words);
  g_irqPending = 1;
  EXPECT_EQ(interpretBounded(ctx, kCode, 2500), BoundedEnd::TooLong);
  EXPECT_EQ(calls, (std::vector<cpufake::Call>{{"safepoint", kCode}, {"safepoint", kCode + 4096}, {"safepoint", kCode + 8192}}));
  g_irqPending = 0;
}

TEST_F(Interp, CallsGoToTranslationsOrNestARun) {
  // bl to a translated entry, bl to untranslated code, then back.
  code(kCode,
       {mflr(31), li(3, 1), B(0x80005000 - (kCode + 8), true), B(0x80006000 - (kCode + 12), true), mtlr(31), kBlr});
  code(0x80006000, {addi(3, 3, 10), B(0x80005100 - 0x80006004, true), kBlr});
  ctx.lr = 0x80001230;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(g_hostCalls, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ctx.gpr[3], 111u);
  EXPECT_EQ(ctx.gpr[4], 0xBu);
  EXPECT_EQ(ctx.lr, 0x80001230u);
}

TEST_F(Interp, PlainBranchToATranslatedEntryStaysInTheInterpreter) {
  code(0x80005000, {li(3, 7), kBlr});  // the guest code behind the translation
  code(kCode, {B(0x80005000 - kCode)});
  interpretFunction(ctx, kCode);
  EXPECT_TRUE(g_hostCalls.empty());
  EXPECT_EQ(ctx.gpr[3], 7u);
}

TEST_F(Interp, PlainBranchToAHookedEntryRunsTheHook) {
  // 0x80005100 is hooked (its kept body is 0x80005000's host function).
  static const FuncEntry rows[] = {{0x80005000, hostA}, {0x80005100, hostB}};
  static const FuncEntry orig[] = {{0x80005100, hostA}, {0, nullptr}};
  tableBuild(rows, 2, orig);
  code(0x80005100, {li(4, 1), kBlr});  // the guest body the hook replaces
  code(kCode, {B(0x80005100 - kCode), li(4, 2), kBlr});
  ctx.gpr[4] = 0;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(g_hostCalls, (std::vector<std::string>{"B"}));
  EXPECT_EQ(ctx.gpr[4], 0xBu);
  // The hooked function's own body may branch to its entry and stays there.
  g_hostCalls.clear();
  code(0x80005100, {addi(4, 4, 1), BC(18, 0, 8), B(-8), kBlr});  // three passes counted in ctr
  ctx.gpr[4] = 0;
  ctx.ctr = 3;
  interpretFunction(ctx, 0x80005100);
  EXPECT_TRUE(g_hostCalls.empty());
  EXPECT_EQ(ctx.gpr[4], 3u);
}

TEST_F(Interp, BctrIsATailCall) {
  // lis r12,0x8000; ori r12,r12,0x5000; mtctr r12; bctr; li r3,-1 (never runs)
  code(kCode, {lis(12, 0x8000), ori(12, 12, 0x5000), mtctr(12), BCCTR(20, 0), li(3, -1), kBlr});
  ctx.gpr[3] = 1;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(g_hostCalls, (std::vector<std::string>{"A"}));
  EXPECT_EQ(ctx.gpr[3], 101u);

  // Through ctr to untranslated code: that function's blr ends both.
  code(0x80006000, {addi(3, 3, 5), kBlr});
  code(kCode, {lis(12, 0x8000), ori(12, 12, 0x6000), mtctr(12), BCCTR(20, 0), li(3, -1), kBlr});
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.gpr[3], 106u);
  EXPECT_EQ(ctx.ctr, 0x80006000u) << "bcctr never decrements ctr";

  // A conditional bctr whose test fails goes on; bctrl returns to the next instruction.
  code(kCode, {lis(12, 0x8000), ori(12, 12, 0x5100), mtctr(12), BCCTR(12, 2), li(3, 9), BCCTR(20, 0, true), kBlr});
  ctx.cr[0] = 0;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.gpr[3], 9u);
  EXPECT_EQ(ctx.lr, kCode + 24);
  EXPECT_EQ(g_hostCalls.back(), "B");
}

TEST_F(Interp, BranchRules) {
  // bcl 20,31 to the next instruction only sets lr.
  code(kCode, {BC(20, 31, 4, true), mflr(5), kBlr});
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.gpr[5], kCode + 4);
  EXPECT_TRUE(g_hostCalls.empty());

  // blrl calls the old lr and sets lr to the next instruction.
  code(kCode, {lis(12, 0x8000), ori(12, 12, 0x5000), mtlr(12), BCLR(20, 0, true), mflr(6), kBlr});
  ctx.gpr[3] = 0;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(g_hostCalls, (std::vector<std::string>{"A"}));
  EXPECT_EQ(ctx.gpr[6], kCode + 16);

  // blr returns whatever lr holds; a conditional blr that fails goes on.
  code(kCode, {li(3, 1), BCLR(12, 2), li(3, 2), kBlr});
  ctx.lr = 0xDEADBEEF;
  ctx.cr[0] = 2;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.gpr[3], 1u);
  ctx.cr[0] = 4;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.gpr[3], 2u);

  // bdnz with a CR test: bdnzt eq counts down while eq holds.
  code(kCode, {li(3, 0), addi(3, 3, 1), BC(8, 2, -4), kBlr});
  ctx.ctr = 5;
  ctx.cr[0] = 2;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.gpr[3], 5u);
  EXPECT_EQ(ctx.ctr, 0u);
}

TEST_F(Interp, IntegerRules) {
  // addo with an overflowing result leaves ov and so alone.
  code(kCode, {XO(5, 3, 4, 266, 1, 1), XO(6, 7, 8, 491), XO(9, 7, 10, 491), XO(11, 3, 10, 459), kBlr});
  ctx.gpr[3] = 0x7FFFFFFF;
  ctx.gpr[4] = 1;
  ctx.gpr[7] = 0x80000000;
  ctx.gpr[8] = 0xFFFFFFFF;
  ctx.gpr[10] = 0;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.gpr[5], 0x80000000u);
  EXPECT_EQ(ctx.ov, 0u);
  EXPECT_EQ(ctx.so, 0u);
  EXPECT_EQ(ctx.cr[0], 8u);
  EXPECT_EQ(ctx.gpr[6], 0xFFFFFFFFu) << "divw 0x80000000 / -1";
  EXPECT_EQ(ctx.gpr[9], 0xFFFFFFFFu) << "divw of a negative dividend by 0";
  EXPECT_EQ(ctx.gpr[11], 0u) << "divwu by 0";

  // stwcx. right after lwarx of another address still stores and reports EQ.
  code(kCode, {X(31, 5, 0, 6, 20), X(31, 8, 0, 7, 150, 1), kBlr});
  ctx.gpr[6] = kData;
  ctx.gpr[7] = kData + 0x40;
  ctx.gpr[8] = 0x12345678;
  ctx.so = 1;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.reserve, kData);
  EXPECT_EQ(rd32(kData + 0x40), 0x12345678u);
  EXPECT_EQ(ctx.cr[0], 3u);

  // mcrxr moves SO, OV, CA into a field and clears them.
  code(kCode, {X(31, 3 << 2, 0, 0, 512), kBlr});
  ctx.so = 1, ctx.ov = 0, ctx.ca = 1;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.cr[3], 0xAu);
  EXPECT_EQ(ctx.so | ctx.ov | ctx.ca, 0u);

  // lswi with NB = 5 from r31 wraps to r0; GQRs move without the SPR store.
  code(kCode, {X(31, 31, 6, 5, 597), SPR(467, 7, 915), SPR(339, 8, 915), kBlr});
  wr32(kData, 0x11223344);
  wr32(kData + 4, 0x55667788);
  ctx.gpr[7] = 0xABCD;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.gpr[31], 0x11223344u);
  EXPECT_EQ(ctx.gpr[0], 0x55000000u);
  EXPECT_EQ(ctx.gqr[3], 0xABCDu);
  EXPECT_EQ(ctx.gpr[8], 0xABCDu);
}

f64 negZeroCheck(f64 v) { return std::signbit(v) ? -1.0 : 1.0; }

TEST_F(Interp, FusedNegativeFormsNegateTheResult) {
  // fnmadd f5,f1,f2,f3 and fnmsub f6,f1,f2,f4, fnmadds f7, fnmsubs f8.
  code(kCode, {A(63, 5, 1, 3, 2, 31), A(63, 6, 1, 4, 2, 30), A(59, 7, 1, 3, 2, 31), A(59, 8, 1, 4, 2, 30), kBlr});
  ctx.ps0[1] = 1.0;
  ctx.ps0[2] = 1.0;
  ctx.ps0[3] = -1.0;
  ctx.ps0[4] = 1.0;
  interpretFunction(ctx, kCode);
  // 1*1 + -1 = +0, negated: -0 (negating a first would give +0).
  EXPECT_EQ(ctx.ps0[5], 0.0);
  EXPECT_EQ(negZeroCheck(ctx.ps0[5]), -1.0) << "fnmadd(1,1,-1) is -0";
  EXPECT_EQ(negZeroCheck(ctx.ps0[6]), -1.0) << "fnmsub(1,1,1) is -0";
  EXPECT_EQ(negZeroCheck(ctx.ps0[7]), -1.0);
  EXPECT_EQ(negZeroCheck(ctx.ps1[7]), -1.0) << "single forms fill both slots";
  EXPECT_EQ(negZeroCheck(ctx.ps0[8]), -1.0);

  // Fused: one rounding. a*c + b with a*c inexact in double.
  f64 x = 1.0 + std::ldexp(1.0, -30);
  code(kCode, {A(63, 5, 1, 3, 1, 29), kBlr});
  ctx.ps0[1] = x;
  ctx.ps0[3] = -1.0 - std::ldexp(1.0, -29);
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.ps0[5], std::ldexp(1.0, -60));
}

TEST_F(Interp, FloatRules) {
  // fadds fills both slots; fadd and fmr keep slot 1; fsel picks C for -0 and B for a NaN.
  code(kCode, {A(59, 5, 1, 2, 0, 21), A(63, 6, 1, 2, 0, 21), X(63, 7, 0, 1, 72), A(63, 8, 3, 1, 2, 23),
               A(63, 9, 4, 1, 2, 23), kBlr});
  ctx.ps0[1] = 0.1;
  ctx.ps0[2] = 0.2;
  ctx.ps0[3] = -0.0;
  ctx.ps0[4] = NAN;
  for (int r = 5; r <= 9; ++r) ctx.ps1[r] = 42.0;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.ps0[5], f64(float(0.1 + 0.2)));
  EXPECT_EQ(ctx.ps1[5], ctx.ps0[5]);
  EXPECT_EQ(ctx.ps0[6], 0.1 + 0.2);
  EXPECT_EQ(ctx.ps1[6], 42.0);
  EXPECT_EQ(ctx.ps1[7], 42.0);
  EXPECT_EQ(ctx.ps0[8], 0.2);
  EXPECT_EQ(ctx.ps0[9], 0.1);

  // fcmpu with a NaN: 1 into the field and FU alone in FPSCR 12-15; Rc copies FPSCR 31-28 to cr1.
  code(kCode, {X(63, 2 << 2, 4, 1, 0), X(63, 5, 0, 1, 40, 1), kBlr});
  ctx.fpscr = 0xA000F000;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.cr[2], 1u);
  EXPECT_EQ(ctx.fpscr, 0xA0001000u);
  EXPECT_EQ(ctx.cr[1], 0xAu);
  EXPECT_EQ(ctx.ps0[5], -0.1);

  // fctiwz of 3.7 and mffs: the 0xFFF80000 high word; mtfsf restores.
  code(kCode, {X(63, 5, 0, 1, 15), X(63, 6, 0, 0, 583), 63u << 26 | 0xFFu << 17 | 7u << 11 | 711u << 1, kBlr});
  ctx.ps0[1] = 3.7;
  ctx.ps0[7] = std::bit_cast<f64>(0xFFF8000000000004ull);
  ctx.fpscr = 0x00000002;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(std::bit_cast<u64>(ctx.ps0[5]), 0xFFF8000000000003ull);
  EXPECT_EQ(std::bit_cast<u64>(ctx.ps0[6]), 0xFFF8000000000002ull);
  EXPECT_EQ(ctx.fpscr, 4u);

  // lfs of a single denormal and stfs back; lfd/stfd keep a signalling NaN's bits.
  code(kCode, {D(48, 5, 6, 0), D(52, 5, 6, 8), D(50, 6, 6, 16), D(54, 6, 6, 24), kBlr});
  ctx.gpr[6] = kData;
  wr32(kData, 1);
  wr64(kData + 16, 0x7FF0000000000001ull);
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.ps0[5], std::ldexp(1.0, -149));
  EXPECT_EQ(ctx.ps1[5], std::ldexp(1.0, -149));
  EXPECT_EQ(rd32(kData + 8), 1u);
  EXPECT_EQ(rd64(kData + 24), 0x7FF0000000000001ull);
}

TEST_F(Interp, PairedSingleRules) {
  // ps_mr. leaves cr1 alone; ps_merge00. and ps_add. copy FPSCR 31-28 into it.
  code(kCode, {X(4, 5, 0, 1, 72, 1), kBlr});
  ctx.fpscr = 0x50000000;
  ctx.cr[1] = 0x3;
  ctx.ps0[1] = 1.0, ctx.ps1[1] = 2.0;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.cr[1], 0x3u);
  EXPECT_EQ(ctx.ps1[5], 2.0);
  code(kCode, {X(4, 6, 1, 2, 528, 1), kBlr});
  ctx.ps0[2] = 3.0, ctx.ps1[2] = 4.0;
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.cr[1], 0x5u);
  EXPECT_EQ(ctx.ps0[6], 1.0);
  EXPECT_EQ(ctx.ps1[6], 3.0);

  // ps_nmadd negates the single-precision result; ps_sum1 and ps_madds1 take their slots.
  code(kCode, {A(4, 7, 1, 3, 2, 31), A(4, 8, 1, 2, 4, 11), A(4, 9, 1, 2, 4, 15), kBlr});
  ctx.ps0[1] = 1.0, ctx.ps1[1] = 2.0;
  ctx.ps0[2] = 1.0, ctx.ps1[2] = 1.0;
  ctx.ps0[3] = -1.0, ctx.ps1[3] = 0.1;
  ctx.ps0[4] = 10.0, ctx.ps1[4] = 20.0;
  interpretFunction(ctx, kCode);
  EXPECT_TRUE(std::signbit(ctx.ps0[7]) && ctx.ps0[7] == 0.0);
  EXPECT_EQ(ctx.ps1[7], -f64(float(2.0 + 0.1)));
  EXPECT_EQ(ctx.ps0[8], 10.0);
  EXPECT_EQ(ctx.ps1[8], 2.0);   // a0 + b1
  EXPECT_EQ(ctx.ps0[9], 21.0);  // a0 * c1 + b0
  EXPECT_EQ(ctx.ps1[9], 41.0);  // a1 * c1 + b1

  // Indexed psq: W at 0x400, GQR index at bits 7-9, update writes rA.
  // psq_lux f10,r6,r7,1,3 with GQR3 load type 7 scale 8; psq_stx f10,r6,r8,0,0 (float).
  code(kCode, {X(4, 10, 6, 7, 0) | 1u << 10 | 3u << 7 | 38u << 1, X(4, 10, 6, 8, 0) | 0u << 7 | 7u << 1, kBlr});
  ctx.gpr[6] = kData;
  ctx.gpr[7] = 0x10;
  ctx.gpr[8] = 0x20;
  ctx.gqr[3] = 0x08070000;
  ctx.gqr[0] = 0;
  wr16(kData + 0x10, 0xFF00);
  interpretFunction(ctx, kCode);
  EXPECT_EQ(ctx.ps0[10], -1.0);
  EXPECT_EQ(ctx.ps1[10], 1.0) << "W set: slot 1 is 1.0";
  EXPECT_EQ(ctx.gpr[6], kData + 0x10);
  EXPECT_EQ(rd32(kData + 0x30), 0xBF800000u);
  EXPECT_EQ(rd32(kData + 0x34), 0x3F800000u);

  // psq_st with a quantised store type; psq_l float type reads two words.
  code(kCode, {D(60, 1, 6, 0x40) | 2u << 12, D(56, 11, 6, 0x50) | 0u << 12, kBlr});
  ctx.gpr[6] = kData;
  ctx.gqr[2] = 0x00000004;  // store type 4 (u8), scale 0
  ctx.ps0[1] = 255.9, ctx.ps1[1] = -3.0;
  wr32(kData + 0x50, 0x40000000);
  wr32(kData + 0x54, 0x40400000);
  interpretFunction(ctx, kCode);
  EXPECT_EQ(rd16(kData + 0x40), 0xFF00u);
  EXPECT_EQ(ctx.ps0[11], 2.0);
  EXPECT_EQ(ctx.ps1[11], 3.0);
}

TEST_F(Interp, InterpretLogsTheFirstEntryOnly) {
  auto r = qvtest::runChild([&] {
    code(kCode, {kBlr});
    Ctx c{};
    c.lr = 0x80003124;
    interpret(c, kCode);
    interpret(c, kCode);
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(qvtest::stripStamps(r.err), "interpreting code at 80004000 (no recompiled function; lr 80003124)\n");

  r = qvtest::runChild([&] {
    qvtest::setEnv("J5_INTERP_LOG", "1");
    code(kCode, {kBlr});
    Ctx c{};
    c.lr = 0x80003124;
    interpret(c, kCode);
    c.lr = 0x80003128;
    interpret(c, kCode);
  });
  EXPECT_EQ(qvtest::stripStamps(r.err),
            "interpreting code at 80004000 (no recompiled function; lr 80003124)\n"
            "interpreting code at 80004000 (no recompiled function; lr 80003128)\n");
}

TEST_F(Interp, DispatchMissRunsTheInterpreter) {
  code(0x80400000, {li(3, 77), kBlr});
  testing::internal::CaptureStderr();
  dispatch(ctx, 0x80400000);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ctx.gpr[3], 77u);
}

}  // namespace
}  // namespace rt
