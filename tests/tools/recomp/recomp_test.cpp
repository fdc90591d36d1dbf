// The translator's loader, configuration, analysis and emitter on small
// hand-made executables.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "analysis.h"
#include "config.h"
#include "emit.h"
#include "fplive.h"
#include "gprlive.h"
#include "image.h"
#include "ppc/forms.h"
#include "rel.h"

namespace {

using namespace recomp;

constexpr u32 kBase = 0x80003100;
constexpr u32 kBlr = 0x4E800020;
u32 li(u32 r, u32 v) { return 0x38000000 | r << 21 | (v & 0xFFFF); }
u32 b(u32 from, u32 to) { return 0x48000000 | ((to - from) & 0x03FFFFFC); }
u32 bl(u32 from, u32 to) { return b(from, to) | 1; }
u32 beq(u32 from, u32 to) { return 0x41820000 | ((to - from) & 0xFFFC); }
u32 cmpwi(u32 r, u32 v) { return 0x2C000000 | r << 16 | (v & 0xFFFF); }
u32 at(int i) { return kBase + 4 * u32(i); }
u32 cmplwi(u32 r, u32 v) { return 0x28000000 | r << 16 | (v & 0xFFFF); }
u32 bgt(u32 from, u32 to) { return 0x41810000 | ((to - from) & 0xFFFC); }
u32 bge(u32 from, u32 to) { return 0x40800000 | ((to - from) & 0xFFFC); }
u32 lis(u32 r, u32 v) { return 0x3C000000 | r << 21 | (v & 0xFFFF); }
u32 addi(u32 d, u32 a, u32 v) { return 0x38000000 | d << 21 | a << 16 | (v & 0xFFFF); }
u32 slwi2(u32 a, u32 s) { return 0x54000000 | s << 21 | a << 16 | 2 << 11 | 29 << 1; }
u32 lwzx(u32 d, u32 a, u32 b) { return 0x7C00002E | d << 21 | a << 16 | b << 11; }
u32 add(u32 d, u32 a, u32 b) { return 0x7C000214 | d << 21 | a << 16 | b << 11; }
u32 mtctr(u32 s) { return 0x7C0903A6 | s << 21; }
u32 srawi(u32 a, u32 s, u32 sh) { return 0x7C000670 | s << 21 | a << 16 | sh << 11; }
u32 ble(u32 from, u32 to) { return 0x40810000 | ((to - from) & 0xFFFC); }
constexpr u32 kBctr = 0x4E800420, kNop = 0x60000000;

Image image(std::vector<u32> code, std::vector<u32> data = {}, u32 entry = kBase) {
  Image img;
  Segment c;
  c.addr = kBase;
  c.code = true;
  for (u32 w : code) c.bytes.insert(c.bytes.end(), {u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w)});
  img.segments.push_back(c);
  if (!data.empty()) {
    Segment d;
    d.addr = 0x80100000;
    for (u32 w : data) d.bytes.insert(d.bytes.end(), {u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w)});
    img.segments.push_back(d);
  }
  img.entry = entry;
  return img;
}

Symbol fnSym(const char* name, u32 addr) { return {name, ".text", addr, 4, true}; }

std::vector<u32> entriesOf(const Program& p) {
  std::vector<u32> out;
  for (const Function& f : p.funcs) out.push_back(f.entry);
  return out;
}

TEST(Analysis, EntriesComeFromTheEntryCallsSymbolsAndCodePointersInData) {
  Image img =
      image({bl(at(0), at(3)), kBlr, kBlr, li(3, 1), kBlr, li(4, 2), kBlr}, {at(2), at(4), 0x12345678, at(5) + 1});
  Config cfg;
  cfg.entries = {at(6)};
  auto p = analyse(img, {}, cfg);
  ASSERT_TRUE(p.value) << p.error;
  // at(2) follows a blr; at(4) follows an li, so it is not taken; at(6) is
  // listed in the config; at(5)+1 is not aligned, but at(5), after a blr
  // and reached by nothing, is a routine of its own all the same.
  EXPECT_EQ(entriesOf(*p.value), (std::vector<u32>{at(0), at(2), at(3), at(5), at(6)}));
  EXPECT_EQ(p.value->entryWhy.at(at(2)), "pointer in data");
  EXPECT_EQ(p.value->entryWhy.at(at(5)), "code no routine reaches");
  for (u32 i = 0; i < p.value->funcs.size(); ++i) EXPECT_EQ(p.value->funcs[i].index, i);
}

TEST(Analysis, ExtentFollowsBranchesBelowTheEntryAndMarksBackEdges) {
  // at(0..1) is a block reached only from the function at at(2).
  Image img = image({li(4, 0), kBlr, cmpwi(3, 0), beq(at(3), at(0)), li(3, 5), kBlr}, {}, at(2));
  auto p = analyse(img, {fnSym("probe", at(2))}, {});
  ASSERT_TRUE(p.value) << p.error;
  ASSERT_EQ(p.value->funcs.size(), 1u);
  const Function& f = p.value->funcs[0];
  EXPECT_EQ(f.name, "probe");
  EXPECT_EQ(f.start, at(0));
  EXPECT_EQ(f.end, at(6));
  EXPECT_TRUE(f.labels.count(at(0)));
  EXPECT_EQ(f.backEdges, (std::set<u32>{at(3)}));
  EXPECT_EQ(f.writeSet, (1u << 3) | (1u << 4));

  // The digest covers the bytes below the entry too.
  Image changed = img;
  changed.segments[0].bytes[3] ^= 1;
  auto q = analyse(changed, {fnSym("probe", at(2))}, {});
  ASSERT_TRUE(q.value);
  EXPECT_NE(q.value->funcs[0].digest, f.digest);
}

TEST(Analysis, OtherEntriesAreNeverFollowed) {
  // at(0): branches to the entry at(2); at(2) falls into the entry at(3).
  Image img = image({li(3, 1), b(at(1), at(2)), li(4, 1), li(5, 1), kBlr});
  auto p = analyse(img, {fnSym("a", at(0)), fnSym("b", at(2)), fnSym("c", at(3))}, {});
  ASSERT_TRUE(p.value) << p.error;
  ASSERT_EQ(p.value->funcs.size(), 3u);
  EXPECT_EQ(p.value->funcs[0].code, (std::vector<u32>{at(0), at(1)}));
  EXPECT_EQ(p.value->funcs[1].code, (std::vector<u32>{at(2)}));
  EXPECT_EQ(p.value->funcs[2].code, (std::vector<u32>{at(3), at(4)}));

  auto em = makeCppEmitter(*p.value, img);
  auto text = em->unit({0, 1});
  ASSERT_TRUE(text.value) << text.error;
  // Only what the function wrote goes back to the context before it leaves.
  EXPECT_NE(text.value->find("ctx.gpr[3] = r3; f_80003108(ctx); return;"), std::string::npos) << *text.value;
  EXPECT_NE(text.value->find("ctx.gpr[4] = r4; f_8000310C(ctx); return;  // falls into the next function"),
            std::string::npos);
}

TEST(Analysis, FailuresNameTheFunctionAndAddress) {
  struct Case {
    std::vector<u32> code;
    std::vector<Symbol> syms;
    std::string error;
  } cases[] = {
      {{li(3, 1)}, {}, "cannot analyse fn_80003100 (80003100): control reaches a non-code address at 80003104"},
      {{b(at(0), 0x80200000)},
       {},
       "cannot analyse fn_80003100 (80003100): branch to non-code address 80200000 at 80003100"},
  };
  for (const Case& c : cases) {
    auto p = analyse(image(c.code), c.syms, {});
    EXPECT_FALSE(p.value);
    EXPECT_EQ(p.error, c.error);
  }
}

// A call that never returns followed by padding: the padding traps if it
// is ever run, the block ends there and the rest of the program translates.
TEST(Analysis, UndecodableWordsTrapWhereTheyAreAndTheBuildGoesOn) {
  Image img = image({li(3, 1), bl(at(1), at(5)), 0, 0, kBlr, li(4, 2), 0x0000DEAD});
  auto p = analyse(img, {fnSym("caller", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  EXPECT_EQ(entriesOf(*p.value), (std::vector<u32>{at(0), at(5)}));
  EXPECT_EQ(p.value->funcs[0].code, (std::vector<u32>{at(0), at(1), at(2)}));
  EXPECT_EQ(p.value->illegalWords, (std::vector<u32>{at(2), at(6)}));
  auto text = makeCppEmitter(*p.value, img)->unit({0, 1});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want : {"// 80003108  .word 0x00000000\n  illegal(ctx, 0x80003108, 0x00000000);\n}",
                           "ctx.gpr[4] = r4; illegal(ctx, 0x80003118, 0x0000DEAD);\n}"})
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  EXPECT_EQ(s.find("goto L_8000310C"), std::string::npos) << s;
}

// An address built in code (a callback, a thread entry) that lands on the
// start of a routine is an entry; a known count register makes the indirect
// call direct. Constants that land mid-routine or off code are no entries.
TEST(Analysis, ConstantsBuiltInCodeThatLandOnRoutinesAreEntries) {
  auto hi = [](u32 a) { return (a + 0x8000) >> 16; };
  constexpr u32 kCb = kBase + 4 * 9, kMid = kBase + 4 * 10;
  Image img = image({
      lis(3, hi(kCb)),
      addi(3, 3, kCb & 0xFFFF),  // the callback: after a blr
      mtctr(3),
      0x4E800421,  // bctrl: direct
      lis(4, hi(kMid)),
      addi(4, 4, kMid & 0xFFFF),  // after an li: not a routine's start
      lis(5, 0x8010),
      addi(5, 5, 0x20),  // data
      kBlr,
      li(3, 7),
      kBlr,
  });
  auto p = analyse(img, {fnSym("user", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  EXPECT_EQ(entriesOf(*p.value), (std::vector<u32>{kBase, kCb}));
  EXPECT_EQ(p.value->entryWhy.at(kCb), "constant built at 80003104 in user");
  EXPECT_EQ(p.value->entryWhy.at(kBase), "entry point");
  auto em = makeCppEmitter(*p.value, img);
  auto text = em->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  // The callback writes r3 alone: only r3 (and the count register, volatile
  // across calls) goes to it, and only the count comes back, as nothing
  // after the call reads r3.
  EXPECT_NE(text.value->find("ctx.lr = 0x80003110u; ctx.ctr = ctr; ctx.gpr[3] = r3; f_80003124(ctx); ctr = ctx.ctr;\n"),
            std::string::npos)
      << *text.value;
  EXPECT_TRUE(em->dispatched().empty());
}

// An address built in a register the guest's ABI preserves (r2, r13,
// r14-r31) is still known after a call and across a loop's head; one built
// in a volatile register is not known after a call (the translation, which
// assumes nothing of the ABI, folds neither across the call).
TEST(Analysis, ConstantsInPreservedRegistersOutliveCallsAndLabels) {
  auto hi = [](u32 a) { return (a + 0x8000) >> 16; };
  constexpr u32 kA = kBase + 4 * 16, kB = kBase + 4 * 18, kC = kBase + 4 * 20;
  const u32 mr431 = 0x7FE4FB78, bdnz = 0x42000000;
  Image img = image({
      lis(31, hi(kA)),            // 0
      bl(at(1), at(15)),          // 1
      addi(31, 31, kA & 0xFFFF),  // 2: r31 survived the call
      mr431,                      // 3
      lis(9, hi(kB)),             // 4
      bl(at(5), at(15)),          // 5
      addi(9, 9, kB & 0xFFFF),    // 6: r9 did not
      lis(30, hi(kC)),            // 7
      li(3, 4),                   // 8
      mtctr(3),                   // 9
      bl(at(10), at(15)),         // 10: the loop's head
      addi(3, 30, kC & 0xFFFF),   // 11
      bdnz | ((at(10) - at(12)) & 0xFFFC),  // 12
      kBlr,                       // 13
      kNop,                       // 14
      kBlr,                       // 15: the callee
      li(3, 1), kBlr,             // 16: at kA
      li(3, 2), kBlr,             // 18: at kB
      li(3, 3), kBlr,             // 20: at kC
  });
  auto p = analyse(img, {fnSym("user", kBase), fnSym("callee", at(15))}, {});
  ASSERT_TRUE(p.value) << p.error;
  EXPECT_EQ(p.value->entryWhy.at(kA), "constant built at 80003108 in user");
  EXPECT_EQ(p.value->entryWhy.at(kC), "constant built at 8000312C in user");
  EXPECT_EQ(p.value->entryWhy.at(kB), "code no routine reaches");
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  EXPECT_NE(text.value->find("r31 = r31 + 12608;"), std::string::npos) << *text.value;
}

// A branch to another section, to a frame's opening (stwu r1,-n(r1)) or, by
// a jump, to code below the entry that starts like a routine leaves for
// another routine: a tail call, and the target is an entry.
TEST(Analysis, BranchesThatLeaveForAnotherRoutineAreTailCalls) {
  const u32 stwu = 0x9421FFF0;  // stwu r1,-16(r1)
  Image img = image({
      li(3, 1),          // 0: below: after nothing, the section's start
      kBlr,              // 1
      cmpwi(3, 0),       // 2: the entry
      beq(at(3), at(7)), // 3
      li(4, 1),          // 4
      b(at(5), at(0)),   // 5: a jump below the entry
      kNop,              // 6
      b(at(7), at(9)),   // 7: a jump to a frame's opening
      kBlr,              // 8
      stwu,              // 9
      kBlr,              // 10
  }, {}, at(2));
  Segment other;
  other.addr = 0x80200000;
  other.code = true;
  for (u32 w : {b(0x80200000, at(2)), kBlr}) other.bytes.insert(other.bytes.end(), {u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w)});
  img.segments.push_back(other);
  auto p = analyse(img, {fnSym("f", at(2)), fnSym("g", 0x80200000)}, {});
  ASSERT_TRUE(p.value) << p.error;
  // (The lone blr words no branch reaches are routines too.)
  EXPECT_EQ(entriesOf(*p.value), (std::vector<u32>{at(0), at(2), at(8), at(9), 0x80200000, 0x80200004}));
  EXPECT_EQ(p.value->entryWhy.at(at(0)), "branch at 80003114 in f to a routine below it");
  EXPECT_EQ(p.value->entryWhy.at(at(9)), "branch at 8000311C in f to a frame's opening");
  const Function& f = *p.value->at(at(2));
  EXPECT_EQ(f.code, (std::vector<u32>{at(2), at(3), at(4), at(5), at(7)}));
  EXPECT_EQ(p.value->at(0x80200000)->code, (std::vector<u32>{0x80200000}));
  auto text = makeCppEmitter(*p.value, img)->unit({1});
  ASSERT_TRUE(text.value) << text.error;
  EXPECT_NE(text.value->find("f_80003100(ctx); return;"), std::string::npos) << *text.value;
  EXPECT_NE(text.value->find("f_80003124(ctx); return;"), std::string::npos) << *text.value;

  // Unnamed, the other section's code is found all the same, and its
  // branch into f's section stays a tail call.
  img.segments.back().bytes.resize(4);
  auto q = analyse(img, {fnSym("f", at(2))}, {});
  ASSERT_TRUE(q.value) << q.error;
  ASSERT_NE(q.value->at(0x80200000), nullptr);
  EXPECT_EQ(q.value->entryWhy.at(0x80200000), "code no routine reaches");
  EXPECT_EQ(q.value->at(0x80200000)->code, (std::vector<u32>{0x80200000}));
}

// What follows a call of a routine that never returns (it loops, or only
// tail-calls such a routine) is another routine, unless the caller's own
// branches lead there; uncovered code after an unconditional transfer is a
// routine too, unless it runs into an undecodable word (data).
TEST(Analysis, RoutinesAfterCallsThatNeverReturnAndInUncoveredCode) {
  Image img = image({
      cmpwi(3, 0),        // 0: the caller
      beq(at(1), at(3)),  // 1
      bl(at(2), at(12)),  // 2: never returns
      li(3, 5),           // 3: reached by the beq: the caller's
      bl(at(4), at(11)),  // 4: never returns either
      li(3, 6),           // 5: another routine
      kBlr,               // 6
      li(4, 7),           // 7: uncovered, after a blr: a routine
      kBlr,               // 8
      li(5, 8),           // 9: uncovered, runs into data
      0x0000ABCD,         // 10
      b(at(11), at(12)),  // 11: a routine that only tail-calls one that never returns
      b(at(12), at(12)),  // 12: an endless loop
  });
  auto p = analyse(img, {fnSym("caller", kBase), fnSym("halt", at(11)), fnSym("loop", at(12))}, {});
  ASSERT_TRUE(p.value) << p.error;
  EXPECT_EQ(entriesOf(*p.value), (std::vector<u32>{at(0), at(5), at(7), at(11), at(12)}));
  EXPECT_EQ(p.value->entryWhy.at(at(5)), "after the call at 80003110 in caller, which does not return");
  EXPECT_EQ(p.value->entryWhy.at(at(7)), "code no routine reaches");
  EXPECT_EQ(p.value->at(kBase)->code, (std::vector<u32>{at(0), at(1), at(2), at(3), at(4)}));
  EXPECT_TRUE(p.value->illegalWords.empty());
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  EXPECT_NE(text.value->find("f_80003114(ctx); return;  // falls into the next function"), std::string::npos)
      << *text.value;
}

// The count register is known only within a run of code: across a label or
// a call it is not, and the branch stays indirect.
TEST(Analysis, AnIndirectBranchAfterAJoinStaysIndirect) {
  Image img = image({lis(3, 0x8000), addi(3, 3, 0x3114), mtctr(3), beq(at(3), at(4)), kBctr, kBlr});
  auto p = analyse(img, {fnSym("j", kBase), fnSym("t", at(5))}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto em = makeCppEmitter(*p.value, img);
  auto text = em->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  EXPECT_NE(text.value->find("L_80003110:;\n  // 80003110  bctr\n  ctx.ctr = ctr; ctx.gpr[3] = r3; dispatch(ctx, ctr); return;"),
            std::string::npos)
      << *text.value;
  EXPECT_EQ(em->dispatched(), std::vector<u32>{at(4)});
}

// A register set: register n is bit n.
u32 regs(std::initializer_list<u32> ns) {
  u32 m = 0;
  for (u32 n : ns) m |= 1u << n;
  return m;
}
// An instruction's register use and surely written set.
struct EffectCase {
  u32 word;
  const char* what;
  u32 use, def;
};

// What each form reads of the general registers for the reloads: more than
// it reads is safe, less is not; a string move surely writes nothing.
TEST(Analysis, GeneralRegisterReadsOfEachKindOfForm) {
  const EffectCase cases[] = {
      {0x80640008, "lwz r3,8(r4)", regs({4}), regs({3})},
      {0x90640008, "stw r3,8(r4)", regs({3, 4}), 0},
      {0x7C64282E, "lwzx r3,r4,r5", regs({4, 5}), regs({3})},
      {0x38600001, "li r3,1", 0, regs({3})},
      {0x7C832B78, "or r3,r4,r5", regs({4, 5}), regs({3})},
      {0x7C043000, "cmpw r4,r6", regs({4, 6}), 0},
      {0x5083103E, "rlwimi r3,r4,2,0,31", regs({3, 4}), regs({3})},
      {0xBF610010, "stmw r27,16(r1)", regs({1}) | ~0u << 27, 0},
      {0xB8610010, "lmw r3,16(r1)", regs({1, 3}), ~0u << 3},
      {0x7C6104AA, "lswi r3,r1,0", regs({1, 0, 3}), 0},
      {0x7C6105AA, "stswi r3,r1,0", ~0u, 0},
      {0xFC22182A, "fadd f1,f2,f3", 0, 0},
      {0xC0230004, "lfs f1,4(r3)", regs({3}), 0},
      {0xC4230004, "lfsu f1,4(r3)", regs({3}), regs({3})},
      {0x7C6903A6, "mtctr r3", regs({3, 9, 0}), 0},
      {0x48000011, "bl", 0, 0},
      {0x4E800420, "bctr", 0, 0},
  };
  for (const EffectCase& c : cases) {
    RegEffect e = gprReadEffect(c.word);
    EXPECT_EQ(e.use & c.use, c.use) << c.what;  // at least these
    if (c.use != ~0u) {
      EXPECT_EQ(e.use, c.use) << c.what;
    }
    EXPECT_EQ(e.def, c.def) << c.what;
  }
}

// A floating-point register is written only where both of its slots are:
// the double-precision forms, lfd and the one-slot moves leave slot 1.
TEST(Analysis, FloatingPointRegisterReadsOfEachKindOfForm) {
  const EffectCase cases[] = {
      {0xFC22182A, "fadd f1,f2,f3", regs({2, 3}), 0},
      {0xEC2200F2, "fmuls f1,f2,f3", regs({2, 3}), regs({1})},
      {0xEC2220FA, "fmadds f1,f2,f3,f4", regs({2, 3, 4}), regs({1})},
      {0xFC2220EE, "fsel f1,f2,f3,f4", regs({2, 3, 4}), 0},
      {0xC8230008, "lfd f1,8(r3)", 0, 0},
      {0xC0230008, "lfs f1,8(r3)", 0, regs({1})},
      {0xE0C38000, "psq_l f6,0(r3),1,0", 0, regs({6})},
      {0xD0A30008, "stfs f5,8(r3)", regs({5}), 0},
      {0xD8A30008, "stfd f5,8(r3)", regs({5}), 0},
      {0xF0C30000, "psq_st f6,0(r3),0,0", regs({6}), 0},
      {0xFC201090, "fmr f1,f2", regs({2}), 0},
      {0xFC20101E, "fctiwz f1,f2", regs({2}), 0},
      {0xFC201018, "frsp f1,f2", regs({2}), regs({1})},
      {0xFC011000, "fcmpu cr0,f1,f2", regs({1, 2}), 0},
      {0x102220D4, "ps_sum0 f1,f2,f3,f4", regs({2, 3, 4}), regs({1})},
      {0x10221CA0, "ps_merge10 f1,f2,f3", regs({2, 3}), regs({1})},
      {0x10201090, "ps_mr f1,f2", regs({2}), regs({1})},
      {0xFC20048E, "mffs f1", 0, 0},
      {0xFDFE3D8E, "mtfsf 255,f7", regs({7}), 0},
      {0x80640008, "lwz r3,8(r4)", 0, 0},
  };
  for (const EffectCase& c : cases) {
    RegEffect e = fpReadEffect(c.word);
    EXPECT_EQ(e.use, c.use) << c.what;
    EXPECT_EQ(e.def, c.def) << c.what;
  }
}

// Calls, returns and back edges read nothing of the locals by themselves.
TEST(Analysis, GeneralRegistersAreLiveUntilWrittenAcrossCallsAndLoops) {
  const u32 addi44 = 0x38840001, cmpw46 = 0x7C043000, blt = 0x4180FFF4;
  // 0 li r5,1; 1 bl; 2 addi r4,r4,1; 3 cmpw r4,r6; 4 blt 1; 5 mr r3,r5; 6 blr; 7 callee
  Image img = image({li(5, 1), bl(at(1), at(7)), addi44, cmpw46, blt, 0x7CA32B78, kBlr, kBlr});
  auto p = analyse(img, {fnSym("loop", at(0)), fnSym("callee", at(7))}, {});
  ASSERT_TRUE(p.value) << p.error;
  Liveness l = gprLiveness(*p.value, img, p.value->funcs[0]);
  ASSERT_EQ(l.out.size(), 7u);
  const u32 r4 = 1u << 4, r5 = 1u << 5, r6 = 1u << 6;
  EXPECT_EQ(l.out[1], r4 | r5 | r6);  // after the call: the loop reads r4 and r6, the exit r5
  EXPECT_EQ(l.in[0], r4 | r6);        // r5 is written first
  EXPECT_EQ(l.out[6], 0u);            // the return
}

TEST(Analysis, IdleLoopMustBeALoopHead) {
  Image img = image({li(4, 0), cmpwi(3, 0), beq(at(2), at(1)), kBlr});
  Config cfg;
  cfg.idleLoops = {{"wait", at(1), ""}};
  auto p = analyse(img, {fnSym("wait", kBase)}, cfg);
  ASSERT_TRUE(p.value) << p.error;
  EXPECT_TRUE(p.value->funcs[0].idleHeads.count(at(1)));
  auto em = makeCppEmitter(*p.value, img);
  auto text = em->unit({0});
  ASSERT_TRUE(text.value);
  EXPECT_NE(text.value->find("idleWait(ctx, 0x80003104);"), std::string::npos) << *text.value;
  EXPECT_EQ(text.value->find("safepoint("), std::string::npos);

  cfg.idleLoops = {{"wait", at(3), ""}};
  p = analyse(img, {fnSym("wait", kBase)}, cfg);
  EXPECT_EQ(p.error, "idle loop 8000310C in wait (80003100) is not the head of a loop");
}

TEST(Emitter, FunctionsReadLikeTheGuestCode) {
  Image img = image({li(3, 0), cmpwi(3, 0), beq(at(2), at(1)), kBlr, kBlr});
  Config cfg;
  cfg.hooks = {"hooked"};
  auto p = analyse(img, {fnSym("loop", at(0)), fnSym("hooked", at(4))}, cfg);
  ASSERT_TRUE(p.value) << p.error;
  auto em = makeCppEmitter(*p.value, img);
  auto text = em->unit({0, 1});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want : {
           "#include \"runtime/contract.h\"",
           "// loop\nvoid f_80003100(Ctx& ctx) {\n  if (g_fnFlags[0]) [[unlikely]] {\n    if (fnEntry(ctx, 0x80003100, "
           "0)) return;",
           "  // 80003100  li r3,0\n  r3 = 0x0u;",
           "L_80003104:;",
           // The back edge's safepoint: write-back, the call, reload, back to the head.
           "if ((cr0a == 0x0u)) { if (irqPending()) { ctx.cr[0] = ppc::cmpS(cr0a, 0x0u, ctx.so); ctx.gpr[3] = r3; "
           "safepoint(ctx, 0x80003104); r3 = ctx.gpr[3]; goto L_80003104; } goto L_80003104; }",
           "void hle_hooked(Ctx&);",
           "void f_80003110(Ctx& ctx) { hle_hooked(ctx); }",
           "void f_80003110_orig(Ctx& ctx) {\n  if (g_fnFlags[1]) fnEntry(ctx, 0x80003110, 1);",
       }) {
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  }
  // Write-back and reload are plain stores and loads: a closure over the
  // locals would keep them in memory.
  EXPECT_EQ(s.find("[&]"), std::string::npos) << s;
  std::string table = em->table({});
  EXPECT_NE(table.find("extern const u32 g_funcCount = 2;"), std::string::npos);
  EXPECT_NE(table.find("{0x80003110, f_80003110_orig},\n    {0, nullptr},"), std::string::npos) << table;
  EXPECT_NE(table.find("u8 g_fnFlags[2];"), std::string::npos);
}

// Hooks only: nothing is translated, the kept bodies go to the interpreter
// and the tables list the hooks alone, even over forms with no translation.
TEST(Emitter, HooksOnlyTranslatesNothingButTheHookStubs) {
  Image img = image({li(3, 0), 0x7C0000A6 /* mfmsr r0 */, kBlr, kBlr});
  Config cfg;
  cfg.hooks = {"hooked"};
  auto p = analyse(img, {fnSym("plain", at(0)), fnSym("hooked", at(3))}, cfg);
  ASSERT_TRUE(p.value) << p.error;
  auto em = makeCppEmitter(*p.value, img, true);
  auto text = em->unit({0, 1});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  EXPECT_NE(s.find("void f_8000310C(Ctx& ctx) { hle_hooked(ctx); }"), std::string::npos) << s;
  EXPECT_NE(s.find("void f_8000310C_orig(Ctx& ctx) { interpretFunction(ctx, 0x8000310C); }"), std::string::npos) << s;
  EXPECT_EQ(s.find("f_80003100"), std::string::npos) << s;
  std::string table = em->table({});
  EXPECT_NE(table.find("extern const u32 g_funcCount = 1;"), std::string::npos) << table;
  EXPECT_NE(table.find("{0x8000310C, f_8000310C},"), std::string::npos) << table;
  EXPECT_NE(table.find("{0x8000310C, f_8000310C_orig},\n    {0, nullptr},"), std::string::npos) << table;
  EXPECT_NE(table.find("{0x80003100, \"plain\"}"), std::string::npos) << "every symbol stays known";
}

// A word of every form of the table (registers 3, 4, 5 and 6 in its fields)
// translates; branches have their own tests.
TEST(Emitter, EveryFormOfTheTableTranslates) {
  struct Row {
    ppc::Op op;
    u32 primary;
    int ext;
  };
  const Row rows[] = {
#define ROW(name, primary, ext, match, ...) {ppc::Op::name, primary, ext},
      PPC_FORMS(ROW)
#undef ROW
  };
  int translated = 0;
  for (const Row& r : rows) {
    const auto& form = ppc::formOf(r.op);
    if (form.flags & ppc::kBranch) continue;
    u32 word = r.primary << 26 | 3u << 21 | 4u << 16 | 5u << 11 | (r.ext >= 0 ? u32(r.ext) << 1 : 0);
    if (ppc::decode(word) != r.op) word = (word & ~(0x1Fu << 6)) | 6u << 6;  // A-forms: frC in bits 21-25
    ASSERT_EQ(ppc::decode(word), r.op) << form.mnemonic;
    Image img = image({word, kBlr});
    auto p = analyse(img, {fnSym("one", kBase)}, {});
    ASSERT_TRUE(p.value) << form.mnemonic << ": " << p.error;
    auto text = makeCppEmitter(*p.value, img)->unit({0});
    EXPECT_TRUE(text.value) << form.mnemonic << ": " << text.error;
    translated += bool(text.value);
  }
  EXPECT_GT(translated, 200);
}

// The system side: which instructions call the runtime, with which arguments.
TEST(Emitter, SystemInstructionsReachTheRuntime) {
  Image img = image({
      0x7C7042A6,  // mfspr r3,SPRG0
      0x7C92E2A6,  // mfspr r4,GQR2
      0x7C7A03A6,  // mtspr SRR0,r3
      0x7CA00124,  // mtmsr r5
      0x44000002,  // sc
      0x7FE00008,  // trap
      0x7C0C0008,  // tw 0,r12,r0: never traps
      0x4C000064,  // rfi
  });
  auto p = analyse(img, {fnSym("sys", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want :
       {"r3 = mfspr(ctx, 272);", "u32 gqr2 = ctx.gqr[2];", "r4 = gqr2;", "mtspr(ctx, 26, r3);",
        // Enabling interrupts may run a handler that moves a quantisation register too; of the
        // general registers only those read later (by the tw) come back.
        "ctx.gpr[3] = r3; ctx.gpr[4] = r4; mtmsr(ctx, r5, 0x8000310C); gqr2 = ctx.gqr[2]; r0 = ctx.gpr[0]; r12 = "
        "ctx.gpr[12];", "sc(ctx, 0x80003110);",
        "trap(ctx, 0x80003114);", "// never traps", "rfi(ctx, 0x8000311C);"}) {
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  }
}

// A compare or record form keeps its operands and the branch reading it
// tests them; the field is built only where something may see it.
TEST(Emitter, ConditionFieldsAreBuiltWhereTheyCanBeSeen) {
  const u32 addRc = add(3, 3, 4) | 1, addicRc = 0x34630000 | 0xFFFF;  // add. r3,r3,r4; addic. r3,r3,-1
  const u32 cmpwiCr1 = 0x2C800000 | 3u << 16 | 5, mfcr4 = 0x7C800026;
  const u32 bne = 0x40820000, fcmpu = 0xFC011000;  // fcmpu cr0,f1,f2
  const u32 faddF1 = 0xFC21182A;                     // fadd f1,f1,f3
  struct Case {
    const char* what;
    std::vector<u32> code;
    std::vector<const char*> want, never;
  };
  const Case cases[] = {
      {"compare, branch, only the taken path returns with the field",
       {cmpwi(3, 0), beq(at(1), at(3)), cmpwi(4, 1), kBlr},
       {"cr0a = r3;\n", "if ((cr0a == 0x0u)) { ctx.cr[0] = ppc::cmpS(cr0a, 0x0u, ctx.so); goto L_8000310C; }",
        "cr0a = r4;\n  ctx.cr[0] = ppc::cmpS(cr0a, 0x1u, ctx.so);\nL_8000310C:;"},
       {"ctx.cr[0] & 2"}},
      {"compare, branch, both paths return: the field is built once",
       {cmpwi(3, 0), beq(at(1), at(3)), li(4, 1), kBlr},
       {"// 80003104  bc 12,2,0x8000310C\n  ctx.cr[0] = ppc::cmpS(cr0a, 0x0u, ctx.so);\n  if ((ctx.cr[0] & 2)) { goto "
        "L_8000310C; }\n"},
       {}},
      {"record form written again before any read",
       {addRc, cmpwi(3, 0), beq(at(2), at(4)), li(4, 1), kBlr},
       {"r3 = r3 + r4;\n"},
       {}},
      {"mfcr sees the field",
       {cmpwiCr1, mfcr4, kBlr},
       {"// 80003104  mfcr r4\n  ctx.cr[1] = ppc::cmpS(cr1a, 0x5u, ctx.so);\n  r4 = ctx.getcr();"},
       {}},
      {"a call sees the field; the branch after it reads the context",
       {cmpwi(3, 0), bl(at(1), at(4)), beq(at(2), at(3)), kBlr, kBlr},
       {"// 80003104  bl 0x80003110\n  ctx.cr[0] = ppc::cmpS(cr0a, 0x0u, ctx.so);\n  ctx.lr =", "if ((ctx.cr[0] & 2))"},
       {}},
      {"a floating-point field from before a loop and from its end is read at the head from its operands",
       {fcmpu, bge(at(1), at(5)), faddF1, fcmpu, b(at(4), at(1)), kBlr},
       {"L_80003104:;\n  // 80003104  bc 4,0,0x80003114\n  if (!(cr0x < cr0y)) { goto L_80003114; }",
        "safepoint(ctx, 0x80003104); fpcc = ppc::fp::fpccOf(ctx.fpscr); f1_0 = ctx.ps0[1]; f2_0 = ctx.ps0[2]; f3_0 = "
        "ctx.ps0[3]; if (ctx.cr[0] != ppc::fp::cmpCode(cr0x, cr0y)) [[unlikely]] { dispatch(ctx, 0x80003104u); "
        "return; } goto L_80003104; } goto L_80003104;",
        "L_80003114:;\n  // 80003114  blr\n  ctx.cr[0] = ppc::fp::cmpCode(cr0x, cr0y);"},
       {"ctx.cr[0] & 8"}},
      {"an integer field from before a loop and from its end is built on each way into the head",
       {cmpwi(3, 0), bge(at(1), at(5)), addi(3, 3, 1), cmpwi(3, 0), b(at(4), at(1)), kBlr},
       {"L_80003104:;\n  // 80003104  bc 4,0,0x80003114\n  if (!(ctx.cr[0] & 8)) { goto L_80003114; }",
        "// 80003100  cmpi cr0,r3,0\n  cr0a = r3;\n  ctx.cr[0] = ppc::cmpS(cr0a, 0x0u, ctx.so);\nL_80003104:;"},
       {"dispatch(ctx, 0x80003104u)"}},
      {"a floating-point compare: the branch tests the operands, FPCC is built where the status is seen",
       {fcmpu, beq(at(1), at(3)), cmpwi(4, 1), kBlr},
       {"cr0x = f1_0; cr0y = f2_0; fpx = cr0x; fpy = cr0y; fpcc = 0x80;",
        "if ((cr0x == cr0y)) { ctx.cr[0] = ppc::fp::cmpCode(cr0x, cr0y); goto L_8000310C; }",
        "ppc::fp::withFpcc(ctx.fpscr, fpcc & 0x80 ? ppc::fp::cmpCode(fpx, fpy) : fpcc);"},
       {"ctx.cr[0] & 2"}},
      {"a counted-down loop builds the field on the safepoint's path only",
       {li(3, 4), addicRc, bne | ((at(1) - at(2)) & 0xFFFC), kBlr},
       {"if (!(cr0a == 0u)) { if (irqPending()) { ctx.cr[0] = ppc::cmpS(cr0a, 0u, ctx.so); ctx.gpr[3] = r3; "
        "safepoint(ctx, 0x80003104); r3 = ctx.gpr[3]; goto L_80003104; } goto L_80003104; }",
        "// 8000310C  blr\n  ctx.cr[0] = ppc::cmpS(cr0a, 0u, ctx.so);"},
       {}},
  };
  for (const Case& c : cases) {
    Image img = image(c.code);
    auto p = analyse(img, {fnSym("f", kBase)}, {});
    ASSERT_TRUE(p.value) << c.what << ": " << p.error;
    auto text = makeCppEmitter(*p.value, img)->unit({0});
    ASSERT_TRUE(text.value) << c.what << ": " << text.error;
    std::string s = text.value->substr(text.value->find("// f\n"));
    s = s.substr(0, s.find("\n}\n"));
    for (const char* w : c.want) EXPECT_NE(s.find(w), std::string::npos) << c.what << ": " << w << "\n---\n" << s;
    for (const char* w : c.never) EXPECT_EQ(s.find(w), std::string::npos) << c.what << ": " << w << "\n---\n" << s;
  }
}

// lis and addi build an address the host compiler sees as a constant.
TEST(Emitter, KnownAddressesFold) {
  Image img = image({
      0x3C608000,  // lis r3,0x8000
      0x38633000,  // addi r3,r3,0x3000
      0x80830010,  // lwz r4,16(r3)
      0xC8230008,  // lfd f1,8(r3)
      0x80A0003C,  // lwz r5,0x3C(0)
      0x80C70000,  // lwz r6,0(r7): unknown
      kBlr,
  });
  auto p = analyse(img, {fnSym("k", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want :
       {"u32 ea = 0x80003010u; r4 = loadAt<4>(mem, ea, 0x",
        "u32 ea = 0x80003008u; f1_0 = ppc::fp::fromBits(load64At(mem, ea, 0x", "u32 ea = 0x3Cu; r5 = loadAt<4>(mem, ea, 0x",
        "u32 ea = r7; r6 = loadAt<4>(mem, ea, 0x"}) {
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  }
}

// Doublewords and float pairs are one access, but for the stack, whose
// temporaries are written a word at a time; quantised pairs come back whole.
// A quantisation register lives in a local: a move writes it through, the
// accesses read the local, and a call (which may move it) reloads it.
TEST(Emitter, QuantisationRegistersLiveInLocals) {
  Image img = image({
      0x7CB1E3A6,  // mtspr GQR1,r5
      0xE0631000,  // psq_l f3,0(r3),0,1
      bl(at(2), at(5)),
      0xF0631000,  // psq_st f3,0(r3),0,1
      kBlr,
      kBlr,
  });
  auto p = analyse(img, {fnSym("k", kBase), fnSym("callee", at(5))}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want : {"u32 gqr1 = ctx.gqr[1];", "ctx.gqr[1] = gqr1 = r5;",
                           "{ u32 ea = r3; u32 q = gqr1; if (q & 0x40000) [[unlikely]]", "f_80003114(ctx); rewatch(mem); gqr1 = ctx.gqr[1];",
                           "{ u32 ea = r3; u32 q = gqr1; if (q & 0x4) [[unlikely]]"})
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  EXPECT_EQ(s.find("q = ctx.gqr"), std::string::npos) << s;
}

TEST(Emitter, DoublewordAndPairedAccessForms) {
  Image img = image({
      0xC8230008,  // lfd f1,8(r3)
      0xC8410008,  // lfd f2,8(r1)
      0xD8230010,  // stfd f1,16(r3)
      0xE0630000,  // psq_l f3,0(r3),0,0
      0xE0838000,  // psq_l f4,0(r3),1,0
      0xF0630000,  // psq_st f3,0(r3),0,0
      kBlr,
  });
  auto p = analyse(img, {fnSym("k", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want : {
           "u32 ea = r3 + 8; f1_0 = ppc::fp::fromBits(load64At(mem, ea, 0x80003100));",
           "u32 ea = r1 + 8; f2_0 = ppc::fp::fromBits(load64WordsAt(mem, ea, 0x80003104));",
           "store64At(mem, ea, ppc::fp::bits(f1_0), 0x80003108);",
           "PsPair p = psqLoad(ea, false, q, 0x8000310C); g3_0 = f32(p.p0); g3_1 = f32(p.p1); } else { "
           "u64 v = load64At(mem, ea, 0x8000310C); g3_0 = single::fromBits(u32(v >> 32)); g3_1 = "
           "single::fromBits(u32(v)); }",
           "g4_0 = single::fromBits(loadAt<4>(mem, ea, 0x80003110)); g4_1 = 1.0f;",
           "psqStore(ea, false, q, single::widen(g3_0), single::widen(g3_1), 0x80003114); } else { "
           "store64At(mem, ea, u64(single::bits(g3_0)) << 32 | single::bits(g3_1), 0x80003114); }",
       }) {
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  }
}

// Slots known to hold singles (loaded by lfs or psq_l, results of
// single-precision operations, and what moves take along) live in host
// floats. Over three singles a fused single is a float operation; with
// frA and frC singles the product is exact and needs no FMA; anything else
// takes the host's FMA, whose support the function asks once. What is known
// goes on across labels (every way in brings it) and across a call that
// does not write the register; a call that may loses it.
TEST(Emitter, FusedFormsOverSinglesAndWhatIsKnownWhere) {
  auto lfs = [](u32 d, u32 a, u32 v) { return 0xC0000000 | d << 21 | a << 16 | (v & 0xFFFF); };
  auto lfd = [](u32 d, u32 a, u32 v) { return 0xC8000000 | d << 21 | a << 16 | (v & 0xFFFF); };
  auto fmadds = [](u32 d, u32 a, u32 c, u32 b) { return 0xEC00003A | d << 21 | a << 16 | b << 11 | c << 6; };
  auto fmadd = [](u32 d, u32 a, u32 c, u32 b) { return 0xFC00003A | d << 21 | a << 16 | b << 11 | c << 6; };
  auto fmuls = [](u32 d, u32 a, u32 c) { return 0xEC000032 | d << 21 | a << 16 | c << 6; };
  auto fadd = [](u32 d, u32 a, u32 b) { return 0xFC00002A | d << 21 | a << 16 | b << 11; };
  auto psq_l = [](u32 d, u32 a, u32 v) { return 0xE0000000 | d << 21 | a << 16 | (v & 0xFFF); };
  auto ps_madd = [](u32 d, u32 a, u32 c, u32 b) { return 0x1000003A | d << 21 | a << 16 | b << 11 | c << 6; };
  auto ps_merge01 = [](u32 d, u32 a, u32 b) { return 0x10000460 | d << 21 | a << 16 | b << 11; };
  Image img = image({
      lfs(1, 3, 0),             // 0
      lfs(2, 3, 4),             // 1
      lfs(6, 3, 24),            // 2
      fmadds(5, 1, 2, 6),       // 3: three singles
      lfd(7, 3, 8),             // 4
      fmadds(8, 1, 7, 6),       // 5: f7 a double
      fmuls(7, 1, 2),           // 6: f7 single again
      fmadd(9, 7, 1, 4),        // 7: double form, single multiplier and multiplicand
      fadd(10, 1, 2),           // 8: a double result
      fmadds(11, 10, 1, 4),     // 9
      psq_l(12, 3, 16),         // 10
      ps_merge01(13, 12, 10),   // 11: slot 1 from the double
      ps_madd(14, 12, 12, 6),   // 12: every slot single
      ps_madd(15, 13, 12, 6),   // 13
      cmpwi(4, 0),              // 14
      beq(at(15), at(17)),      // 15
      kNop,                     // 16
      fmadds(16, 1, 2, 4),      // 17: after a label, still known
      bl(at(18), at(22)),       // 18: writes no floating-point register
      fmadds(17, 5, 5, 6),      // 19: still known
      bl(at(20), at(23)),       // 20: writes f5
      fmadds(18, 5, 1, 6),      // 21: no longer
      kBlr,                     // 22
      0xFCA0A090,               // 23: fmr f5,f20
      kBlr,                     // 24
  });
  auto p = analyse(img, {fnSym("k", kBase), fnSym("leaf", at(22)), fnSym("writer", at(23))}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want : {
           "g5_0 = single::madd(g1_0, g2_0, g6_0);",
           "g8_0 = single::nearest(ppc::fp::madd(f64(g1_0), f7_0, f64(g6_0), hasFma));",
           "f9_0 = ppc::fp::madd<true>(f64(g7_0), f64(g1_0), f4_0);",
           "g11_0 = single::nearest(ppc::fp::madd(f10_0, f64(g1_0), f4_0, hasFma));",
           "single::psMadd(single::Pair{g12_0, g12_1}, single::Pair{g12_0, g12_1}, single::Pair{g6_0, g6_0})",
           "ppc::fp::psFused<false>(ppc::fp::Pair{f64(g13_0), f13_1}, ppc::fp::Pair{f64(g12_0), f64(g12_1)}, "
           "ppc::fp::Pair{f64(g6_0), f64(g6_0)}, false, false, hasFma)",
           "g16_0 = single::nearest(ppc::fp::madd<true>(f64(g1_0), f64(g2_0), f4_0));",
           "g17_0 = single::madd(g5_0, g5_0, g6_0);",
           "g18_0 = single::nearest(ppc::fp::madd(f5_0, f64(g1_0), f64(g6_0), hasFma));",
           "const bool hasFma = ppc::fp::hostFma();",
       })
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  // The double of a single goes to the context, and back, bit for bit.
  EXPECT_NE(s.find("ctx.ps0[5] = single::widenOut(g5_0); ctx.ps0[6] = single::widenOut(g6_0);"),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("__builtin_cpu_supports"), std::string::npos);
}

// A single stores its own bits; a double the store rule, which never rounds.
TEST(Emitter, SinglesStoreTheirBitsDoublesTheStoreRule) {
  auto lfs = [](u32 d, u32 a, u32 v) { return 0xC0000000 | d << 21 | a << 16 | (v & 0xFFFF); };
  auto lfd = [](u32 d, u32 a, u32 v) { return 0xC8000000 | d << 21 | a << 16 | (v & 0xFFFF); };
  auto stfs = [](u32 s, u32 a, u32 v) { return 0xD0000000 | s << 21 | a << 16 | (v & 0xFFFF); };
  auto fadds = [](u32 d, u32 a, u32 b) { return 0xEC00002A | d << 21 | a << 16 | b << 11; };
  auto fneg = [](u32 d, u32 b) { return 0xFC000050 | d << 21 | b << 11; };
  auto psq_l = [](u32 d, u32 a, u32 v) { return 0xE0000000 | d << 21 | a << 16 | (v & 0xFFF); };
  auto psq_st = [](u32 s, u32 a, u32 v) { return 0xF0000000 | s << 21 | a << 16 | (v & 0xFFF); };
  auto ps_add = [](u32 d, u32 a, u32 b) { return 0x1000002A | d << 21 | a << 16 | b << 11; };
  Image img = image({lfs(1, 3, 0), stfs(1, 4, 0), lfd(2, 3, 8), stfs(2, 4, 4), fadds(5, 1, 2), stfs(5, 4, 8),
                     fneg(3, 1), stfs(3, 4, 16), psq_l(6, 3, 16), psq_st(6, 4, 12), psq_st(7, 4, 20), ps_add(8, 6, 6),
                     psq_st(8, 4, 28), kBlr});
  auto p = analyse(img, {fnSym("k", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want : {"single::bits(g1_0)", "d2s(f2_0)", "single::bits(g5_0)", "g3_0 = -g1_0;",
                           "single::bits(g3_0)", "u64(single::bits(g6_0)) << 32 | single::bits(g6_1)",
                           "u64(d2s(f7_0)) << 32 | d2s(f7_1)", "single::psAdd(single::Pair{g6_0, g6_1}",
                           "u64(single::bits(g8_0)) << 32 | single::bits(g8_1)"})
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
  for (const char* never : {"d2s(f1_0)", "d2sOfSingle", "s2d("})
    EXPECT_EQ(s.find(never), std::string::npos) << never << "\n---\n" << s;
}

// A value a loop carries stays a single across its head; a fused single
// that adds into it (an accumulator) takes the float FMA, checked against
// the exact rule beside it. Where a label takes a slot as a double, the way
// in that holds a single widens it first.
TEST(Emitter, SinglesAcrossLoopsAndTheirLabels) {
  auto lfs = [](u32 d, u32 a, u32 v) { return 0xC0000000 | d << 21 | a << 16 | (v & 0xFFFF); };
  auto lfsu = [](u32 d, u32 a, u32 v) { return 0xC4000000 | d << 21 | a << 16 | (v & 0xFFFF); };
  auto lfd = [](u32 d, u32 a, u32 v) { return 0xC8000000 | d << 21 | a << 16 | (v & 0xFFFF); };
  auto stfs = [](u32 s, u32 a, u32 v) { return 0xD0000000 | s << 21 | a << 16 | (v & 0xFFFF); };
  auto fmadds = [](u32 d, u32 a, u32 c, u32 b) { return 0xEC00003A | d << 21 | a << 16 | b << 11 | c << 6; };
  auto bdnz = [](u32 from, u32 to) { return 0x42000000 | ((to - from) & 0xFFFC); };
  Image img = image({
      lfs(1, 3, 0),               // 0: the accumulator
      lfs(2, 3, 4),               // 1: a constant the loop uses
      lfsu(3, 4, 4),              // 2: the loop's head
      fmadds(1, 3, 2, 1),         // 3
      bdnz(at(4), at(2)),         // 4
      stfs(1, 5, 0),              // 5
      cmpwi(6, 0),                // 6
      beq(at(7), at(9)),          // 7
      lfd(2, 3, 8),               // 8: f2 a double on one way
      stfs(2, 5, 4),              // 9: the join
      kBlr,                       // 10
  });
  auto p = analyse(img, {fnSym("acc", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want : {
           "g1_0 = single::maddChain(g3_0, g2_0, g1_0, false, hasFma);",
           "storeAt<4>(mem, ea, single::bits(g1_0), 0x80003114);",
           // The branch round the double load widens f2's slot 0, the join stores its double;
           // slot 1 stays a single, in a float of its own from there on.
           "{ f2_0 = single::widen(g2_0); g2_1 = g2_0; goto L_80003124; }",
           "// 80003120  lfd f2,8(r3)\n  g2_1 = g2_0;\n",
           "storeAt<4>(mem, ea, d2s(f2_0), 0x80003124);",
       })
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
}

// After a label, a write-back stores what some way into it changed since
// the context last had it: the loop's own writes (brought by the back edge)
// and what came before the loop, not a register that is only read.
TEST(Emitter, AWriteBackAfterALabelStoresWhatTheWaysInChanged) {
  const u32 cmpw46 = 0x7C043000, blt = 0x4180FFF4;  // cmpw r4,r6; blt back to the call
  Image img = image({li(5, 1), bl(at(1), at(6)), addi(4, 4, 1), cmpw46, blt, kBlr, kBlr});
  auto p = analyse(img, {fnSym("loop", at(0)), fnSym("callee", at(6))}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want : {
           // At the head: r5 from before the loop, r4 from the back edge; r6 is only read.
           "L_80003104:;\n  // 80003104  bl 0x80003118\n  ctx.lr = 0x80003108u; ctx.gpr[4] = r4; ctx.gpr[5] = r5; "
           "f_80003118(ctx);",
           // The back edge and the return: only r4 changed since the call wrote everything back.
           "if ((ctx.cr[0] & 8)) { if (irqPending()) { ctx.gpr[4] = r4; safepoint(ctx, 0x80003104);",
           "goto L_80003104; }\n  // 80003114  blr\n  ctx.gpr[4] = r4; return;",
       })
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
}

// A safepoint on a loop's back edge writes the singles back and takes them
// back as singles, checked: a slot the safepoint left no single in hands
// the rest of the function to dispatch at the loop's head. Past the loop,
// on the way that took no safepoint, a single the loop loaded is still one.
TEST(Emitter, ASafepointTakesItsSinglesBackChecked) {
  auto lfs = [](u32 d, u32 a, u32 v) { return 0xC0000000 | d << 21 | a << 16 | (v & 0xFFFF); };
  auto stfs = [](u32 s, u32 a, u32 v) { return 0xD0000000 | s << 21 | a << 16 | (v & 0xFFFF); };
  auto fadds = [](u32 d, u32 a, u32 b) { return 0xEC00002A | d << 21 | a << 16 | b << 11; };
  const u32 addi3 = 0x38630004;
  auto bdnz = [](u32 from, u32 to) { return 0x42000000 | ((to - from) & 0xFFFC); };
  // f1 loaded before the loop and doubled in it; f2 loaded in it, not read before.
  Image img = image({lfs(1, 3, 0), fadds(1, 1, 1), lfs(2, 3, 4), addi3, bdnz(at(4), at(1)), stfs(1, 4, 0),
                     stfs(2, 4, 4), kBlr});
  auto p = analyse(img, {fnSym("k", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  const std::string& s = *text.value;
  for (const char* want : {
           "ctx.ps0[1] = single::widenOut(g1_0); ctx.ps0[2] = single::widenOut(g2_0); ctx.ps1[1] = ctx.ps0[1]; "
           "ctx.ps1[2] = ctx.ps0[2]; safepoint(ctx, 0x80003104);",
           "if (!(single::isSingle(ctx.ps0[1]) && single::same(ctx.ps1[1], ctx.ps0[1]))) [[unlikely]] { "
           "dispatch(ctx, 0x80003104); return; } g1_0 = single::narrow(ctx.ps0[1]); goto L_80003104; } goto "
           "L_80003104;",
           "storeAt<4>(mem, ea, single::bits(g1_0), 0x80003114);",
           "storeAt<4>(mem, ea, single::bits(g2_0), 0x80003118);",
       })
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n---\n" << s;
}

// Code the function reaches below its entry comes first in the text: the
// function starts with a jump to its entry.
TEST(Emitter, CodeBelowTheEntryIsJumpedOver) {
  Image img = image({li(4, 0), kBlr, cmpwi(3, 0), beq(at(3), at(0)), li(3, 5), kBlr}, {}, at(2));
  auto p = analyse(img, {fnSym("probe", at(2))}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  EXPECT_NE(text.value->find("  goto L_80003108;\nL_80003100:;\n  // 80003100  li r4,0"), std::string::npos)
      << *text.value;
  EXPECT_NE(text.value->find("L_80003108:;\n  // 80003108  cmpi cr0,r3,0"), std::string::npos) << *text.value;
}

TEST(Emitter, EmptyProgramGivesEmptyTables) {
  Program p;
  Image img = image({kBlr});
  std::string t = makeCppEmitter(p, img)->table({});
  EXPECT_NE(t.find("g_funcCount = 0;"), std::string::npos);
  EXPECT_NE(t.find("{0, nullptr},"), std::string::npos);
  EXPECT_NE(t.find("u8 g_fnFlags[1];"), std::string::npos);
  EXPECT_EQ(unitOf(0, 0), 0);
  EXPECT_EQ(unitOf(95, 96), 95);
  EXPECT_EQ(unitOf(9, 10), 86);
}

TEST(Symbols, ParsesTheDecompToolingFormat) {
  auto s = parseSymbols(
      "// header\n"
      "memcpy = .text:0x8000519C; // type:function size:0xA4 scope:global\n"
      "\n"
      "StageSlotTable = .data:0x7F493638; // type:object size:0x10\n"
      "@123 = .sdata2:0x80001000;\n");
  ASSERT_TRUE(s.value) << s.error;
  ASSERT_EQ(s.value->size(), 3u);
  EXPECT_EQ((*s.value)[0].name, "memcpy");
  EXPECT_EQ((*s.value)[0].addr, 0x8000519Cu);
  EXPECT_EQ((*s.value)[0].size, 0xA4u);
  EXPECT_TRUE((*s.value)[0].function);
  EXPECT_FALSE((*s.value)[1].function);
  EXPECT_EQ((*s.value)[1].section, ".data");
  EXPECT_EQ((*s.value)[2].name, "@123");
}

TEST(Symbols, BadLinesNameTheirLine) {
  EXPECT_EQ(parseSymbols("a = .text:0x80003100;\nb .text:0x1;\n").error,
            "symbols line 2: expected `name = section:0xADDR;`: b .text:0x1;");
  EXPECT_EQ(parseSymbols("a = .text:0x8000310G;\n").error, "symbols line 1: bad address: a = .text:0x8000310G;");
  EXPECT_EQ(parseSymbols("a = .text:0x80003100; // size:zz\n").error,
            "symbols line 1: bad size: a = .text:0x80003100; // size:zz");
}

TEST(Config, ParsesAndValidatesBeforeAnyWork) {
  Image img = image({li(3, 0), kBlr, kBlr});
  std::vector<Symbol> syms = {fnSym("f", at(0)), fnSym("g", at(2)), {"data", ".data", 0x80100000, 4, false}};
  struct Case {
    const char* json;
    std::string error;  // of parsing, or else of validation
  } cases[] = {
      {R"({"hooks": ["f"], "idleLoops": [{"function": "f", "head": "0x80003100"}], "entries": ["0x80003104"]})", ""},
      {R"({"hookz": []})", "config: unknown key \"hookz\""},
      {R"([1])", "config: not a JSON object"},
      {R"({"hooks": [1]})", "config: \"hooks\" is a list of names"},
      {R"({"entries": ["80003100"]})", "config: bad entry address \"80003100\""},
      {R"({"idleLoops": [{"function": "f"}]})",
       "config: every idle loop has a \"function\" name and a \"head\" address or symbol"},
      {R"({"modules": [{"path": "x.rel", "load": "0x7F008000"}]})",
       "config: every module has a \"path\", a \"load\" and a \"bss\" address"},
      {R"({"hooks": ["nope"]})", "hook nope: no such symbol"},
      {R"({"hooks": ["a-b"]})", "hook a-b: the name cannot name a host function"},
      {R"({"hooks": ["f", "f"]})", "hook f (80003100) is listed twice"},
      {R"({"hooks": ["data"]})", "hook data (80100000) is not a function in the executable's code"},
      {R"({"idleLoops": [{"function": "h", "head": "0x80003100"}]})", "idle loop 80003100: no function h"},
      {R"({"idleLoops": [{"function": "f", "head": "nolabel"}]})", "idle loop nolabel in f: no such symbol"},
      {R"({"idleLoops": [{"function": "f", "head": "0x80100000"}]})",
       "idle loop 80100000 in f (80003100) is not in the code"},
      {R"({"entries": ["0x80003102"]})", "entry 80003102 is not an instruction of the executable's code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto cfg = parseConfig(c.json, "/cfg");
    std::string err = cfg.value ? validateConfig(*cfg.value, syms, img) : cfg.error;
    EXPECT_EQ(err, c.error);
  }
  auto cfg = parseConfig(R"({"dol": "main.dol", "modules": [{"path": "shared/kvro.rel", "file": "kvro.rel",
      "load": "0x7F008000", "bss": "0x8054A180"}]})",
                         "/cfg");
  ASSERT_TRUE(cfg.value);
  EXPECT_EQ(cfg.value->dir, "/cfg");
  EXPECT_EQ(cfg.value->dol, "main.dol");
  ASSERT_EQ(cfg.value->modules.size(), 1u);
  EXPECT_EQ(cfg.value->modules[0].loadAddr, 0x7F008000u);
  EXPECT_EQ(cfg.value->modules[0].bssAddr, 0x8054A180u);
}

std::vector<u8> dol(u32 textOff, u32 textAddr, u32 textSize, u32 entry, size_t fileSize) {
  std::vector<u8> f(fileSize, 0);
  auto put = [&](size_t at, u32 v) {
    f[at] = u8(v >> 24), f[at + 1] = u8(v >> 16), f[at + 2] = u8(v >> 8), f[at + 3] = u8(v);
  };
  put(0, textOff), put(0x48, textAddr), put(0x90, textSize), put(0xE0, entry);
  return f;
}

TEST(Dol, LoadsSectionsAndRejectsDamagedFiles) {
  auto ok = loadDol(dol(0x100, kBase, 0x20, kBase, 0x120));
  ASSERT_TRUE(ok.value) << ok.error;
  EXPECT_EQ(ok.value->segments.size(), 1u);
  EXPECT_TRUE(ok.value->isCode(kBase + 0x1C));
  EXPECT_FALSE(ok.value->isCode(kBase + 0x20));
  EXPECT_EQ(ok.value->fileDigest, fnv1a(dol(0x100, kBase, 0x20, kBase, 0x120).data(), 0x120));

  EXPECT_EQ(loadDol(std::vector<u8>(0x80)).error, "the file is shorter than a DOL header");
  EXPECT_EQ(loadDol(dol(0x100, kBase, 0x40, kBase, 0x120)).error,
            "section 0 at 80003100 (64 bytes at file offset 0x100) lies past the end of the file");
  EXPECT_EQ(loadDol(dol(0x100, kBase, 0x20, 0x80100000, 0x120)).error,
            "the entry point 80100000 lies outside the code");
  EXPECT_EQ(loadDol(dol(0xFFFFFFF0, kBase, 0x20, kBase, 0x120)).error,
            "section 0 at 80003100 (32 bytes at file offset 0xFFFFFFF0) lies past the end of the file");
  auto overlap = dol(0x100, kBase, 0x20, kBase, 0x120);
  overlap[0x07] = 0x00, overlap[0x06] = 0x01;  // section 1 at the same place
  overlap[0x4C] = 0x80, overlap[0x4D] = 0x00, overlap[0x4E] = 0x31, overlap[0x4F] = 0x10;
  overlap[0x97] = 0x10;
  EXPECT_EQ(loadDol(overlap).error, "section 1 at 80003110 (16 bytes at file offset 0x100) overlaps another section");
}

}  // namespace

namespace {

// The game's configuration is complete and consistent on its own; the
// executable it is checked against is the player's.
TEST(GameConfig, SymbolsHooksAndIdleLoopsAgree) {
  auto text = [](const char* p) {
    auto b = recomp::readFile(p);
    EXPECT_TRUE(b) << p;
    return b ? std::string(b->begin(), b->end()) : std::string();
  };
  auto syms = recomp::parseSymbols(text(QV_GAME_CONFIG_DIR "/symbols.txt"));
  ASSERT_TRUE(syms.value) << syms.error;
  auto cfg = recomp::parseConfig(text(QV_GAME_CONFIG_DIR "/recomp.json"), QV_GAME_CONFIG_DIR);
  ASSERT_TRUE(cfg.value) << cfg.error;
  EXPECT_EQ(syms.value->size(), 72u);
  std::set<std::string> names;
  std::set<recomp::u32> addrs;
  for (const auto& s : *syms.value) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    EXPECT_TRUE(addrs.insert(s.addr).second) << s.name;
  }
  auto find = [&](const std::string& n) -> const recomp::Symbol* {
    for (const auto& s : *syms.value)
      if (s.name == n) return &s;
    return nullptr;
  };
  ASSERT_EQ(cfg.value->hooks.size(), 19u);
  for (const auto& h : cfg.value->hooks) {
    const recomp::Symbol* s = find(h);
    ASSERT_NE(s, nullptr) << h;
    EXPECT_TRUE(s->function) << h;
  }
  EXPECT_EQ(find("memcpy")->addr, 0x8000519Cu);
  ASSERT_EQ(cfg.value->idleLoops.size(), 2u);
  EXPECT_EQ(cfg.value->idleLoops[0].function, "SelectThread");
  EXPECT_EQ(cfg.value->idleLoops[0].head, 0x80023E28u);
  EXPECT_EQ(cfg.value->idleLoops[1].function, "GxFifoThread");
  EXPECT_EQ(cfg.value->idleLoops[1].head, 0x8004BEE4u);
  for (const auto& l : cfg.value->idleLoops) EXPECT_NE(find(l.function), nullptr) << l.function;
  ASSERT_EQ(cfg.value->modules.size(), 1u);
  EXPECT_EQ(cfg.value->modules[0].path, "shared/kvro.rel");
  EXPECT_EQ(cfg.value->modules[0].loadAddr, 0x7F008000u);
  EXPECT_EQ(cfg.value->modules[0].bssAddr, 0x8054A180u);
  ASSERT_EQ(cfg.value->contextSaves.size(), 1u);
  EXPECT_EQ(cfg.value->contextSaves[0].function, "SelectThread");
  EXPECT_EQ(cfg.value->contextSaves[0].callee, "OSSaveContext");
  EXPECT_EQ(find("OSSaveContext")->addr, 0x8001E314u);
}

}  // namespace

// Jump tables, the context save, sharding and modules.
namespace {

constexpr u32 kData = 0x80100000;

// A three-way switch on gpr[3] through the table at kData; `check` is the
// bounds check at at(1) and `extra` sits between the load and the mtctr.
std::vector<u32> switchCode(u32 check, u32 extra = kNop) {
  return {cmplwi(3, 2), check, lis(5, kData >> 16), addi(5, 5, 0), slwi2(0, 3), lwzx(6, 5, 0), extra, mtctr(6), kBctr,
          li(3, 10),    kBlr,  li(3, 20),           kBlr,          li(3, -1),   kBlr};
}

TEST(JumpTables, TablesWithABoundBecomeSwitchesOfTheFunctionsTargets) {
  struct Case {
    const char* what;
    std::vector<u32> code, data;
    u32 count;  // 0: no jump table
  } cases[] = {
      {"absolute, bgt", switchCode(bgt(at(1), at(13))), {at(9), at(11), at(9)}, 3},
      {"relative, bgt",
       switchCode(bgt(at(1), at(13)), add(6, 6, 5)),
       {at(9) - kData, at(11) - kData, at(13) - kData},
       3},
      {"absolute, bge", switchCode(bge(at(1), at(13))), {at(9), at(11)}, 2},
      {"index computed before the check",
       {addi(7, 3, u32(-5)), cmplwi(7, 2), bgt(at(2), at(13)), lis(5, kData >> 16), addi(5, 5, 0), slwi2(0, 7),
        lwzx(6, 5, 0), mtctr(6), kBctr, li(3, 10), kBlr, li(3, 20), kBlr, li(3, -1), kBlr},
       {at(9), at(11), at(9)},
       3},
      {"no bounds check", switchCode(kNop), {at(9), at(11), at(9)}, 0},
      {"an entry outside the code", switchCode(bgt(at(1), at(13))), {at(9), 0x12345678, at(9)}, 0},
      {"the index scaled from another register",
       [] {
         auto c = switchCode(bgt(at(1), at(13)));
         c[4] = slwi2(0, 4);
         return c;
       }(),
       {at(9), at(11), at(9)},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image img = image(c.code, c.data);
    auto p = analyse(img, {fnSym("sw", kBase)}, {});
    ASSERT_TRUE(p.value) << p.error;
    auto found = p.value->jumpTables.find(at(8));
    const JumpTable* jt = found != p.value->jumpTables.end() ? &found->second : nullptr;
    ASSERT_EQ(jt != nullptr, c.count != 0);
    auto text = makeCppEmitter(*p.value, img)->unit({0});
    ASSERT_TRUE(text.value) << text.error;
    if (!jt) {
      EXPECT_EQ(text.value->find("switch"), std::string::npos);
      EXPECT_NE(text.value->find("dispatch(ctx, ctr); return;"), std::string::npos);
      continue;
    }
    EXPECT_EQ(jt->table, kData);
    EXPECT_EQ(jt->count, c.count);
    // The table's words are no entries, though they point right after a bctr.
    ASSERT_EQ(p.value->funcs.size(), 1u);
    std::vector<u32> want = c.count == 2         ? std::vector<u32>{at(9), at(11)}
                            : c.data[2] == at(9) ? std::vector<u32>{at(9), at(11)}
                                                 : std::vector<u32>{at(9), at(11), at(13)};
    EXPECT_EQ(p.value->funcs[0].switches.at(at(8)), want);
    for (const char* s : {"switch (ctr) {", "case 0x80003124u: goto L_80003124;", "case 0x8000312Cu: goto L_8000312C;",
                          "default: ctx.ctr = ctr; ctx.gpr[0] = r0; ctx.gpr[5] = r5; ctx.gpr[6] = r6;"})
      EXPECT_NE(text.value->find(s), std::string::npos) << s << "\n" << *text.value;
  }
}

// The shapes the cross compiler gives a switch besides the plain one: a
// zero-extension of the checked index, a bounds check that returns, other
// branches between the check and the load, and the table's address built in
// an earlier block (before a loop).
TEST(JumpTables, TheCompilersOtherShapesAreRead) {
  auto clrlwi = [](u32 a, u32 s, u32 n) { return 0x5400003E | s << 21 | a << 16 | n << 6; };
  auto rlwinm = [](u32 a, u32 s, u32 sh, u32 mb, u32 me) {
    return 0x54000000 | s << 21 | a << 16 | sh << 11 | mb << 6 | me << 1;
  };
  constexpr u32 kBgtlr = 0x4D810020, kCmpwiCr7 = 0x2F840064 /* cmpwi cr7,r4,100 */;
  auto bleCr7 = [](u32 from, u32 to) { return 0x409D0000 | ((to - from) & 0xFFFC); };
  auto cmpwi0 = [](u32 r, u32 v) { return 0x2C000000 | r << 16 | (v & 0xFFFF); };
  struct Case {
    const char* what;
    std::vector<u32> code;
    int bctr;   // index of the bctr; its three cases follow it
    u32 count;  // 0: no jump table
  } cases[] = {
      {"clrlwi between the check and the shift",
       {cmplwi(3, 2), bgt(at(1), at(14)), clrlwi(3, 3, 24), lis(5, kData >> 16), addi(5, 5, 0), slwi2(0, 3),
        lwzx(6, 5, 0), mtctr(6), kBctr},
       8,
       3},
      {"a masked shift of the checked index",
       {cmplwi(3, 2), bgt(at(1), at(14)), kNop, lis(5, kData >> 16), addi(5, 5, 0), rlwinm(0, 3, 2, 22, 29),
        lwzx(6, 5, 0), mtctr(6), kBctr},
       8,
       3},
      {"clrlwi too narrow for the bound",
       {cmplwi(3, 300), bgt(at(1), at(14)), clrlwi(3, 3, 24), lis(5, kData >> 16), addi(5, 5, 0), slwi2(0, 3),
        lwzx(6, 5, 0), mtctr(6), kBctr},
       8,
       0},
      {"the check returns (bgtlr)",
       {cmplwi(3, 2), kBgtlr, kNop, lis(5, kData >> 16), addi(5, 5, 0), slwi2(0, 3), lwzx(6, 5, 0), mtctr(6), kBctr},
       8,
       3},
      {"another branch on another field between check and load",
       {cmplwi(3, 2), bgt(at(1), at(14)), kCmpwiCr7, bleCr7(at(3), at(14)), lis(5, kData >> 16), addi(5, 5, 0),
        slwi2(0, 3), lwzx(6, 5, 0), mtctr(6), kBctr},
       9,
       3},
      {"the bound's field set again before the branch",
       {cmplwi(3, 2), cmpwi0(4, 100), bgt(at(2), at(14)), kNop, lis(5, kData >> 16), addi(5, 5, 0), slwi2(0, 3),
        lwzx(6, 5, 0), mtctr(6), kBctr},
       9,
       0},
      {"the table's address built before a loop",
       {lis(5, kData >> 16), addi(5, 5, 0), b(at(2), at(4)), li(4, 0), cmplwi(3, 2), bgt(at(5), at(14)), slwi2(0, 3),
        lwzx(6, 5, 0), mtctr(6), kBctr},
       9,
       3},
      {"the check on the value before a shift",
       {cmplwi(3, 11), srawi(4, 3, 2), bgt(at(2), at(14)), lis(5, kData >> 16), addi(5, 5, 0), slwi2(0, 4),
        lwzx(6, 5, 0), mtctr(6), kBctr},
       8,
       3},
      {"the check in the block before, its branch taken",
       {cmplwi(3, 2), ble(at(1), at(4)), li(3, -1), kBlr, lis(5, kData >> 16), addi(5, 5, 0), slwi2(0, 3),
        lwzx(6, 5, 0), mtctr(6), kBctr},
       9,
       3},
      {"a zero-extended copy checked, the original's masked shift loaded by",
       {addi(9, 3, u32(-23)), clrlwi(5, 9, 16), cmplwi(5, 2), bgt(at(3), at(14)), lis(5, kData >> 16),
        addi(5, 5, 0), rlwinm(0, 9, 2, 14, 29), lwzx(6, 5, 0), mtctr(6), kBctr},
       9,
       3},
      {"a copy checked whose other bits differ: not the index's bound",
       {addi(9, 3, u32(-23)), clrlwi(5, 9, 24), cmplwi(5, 2), bgt(at(3), at(14)), lis(5, kData >> 16),
        addi(5, 5, 0), rlwinm(0, 9, 2, 14, 29), lwzx(6, 5, 0), mtctr(6), kBctr},
       9,
       0},
      {"each of two ways in checks the index",
       {cmpwi(4, 0), beq(at(1), at(5)), cmplwi(3, 2), bgt(at(3), at(14)), b(at(4), at(7)), cmplwi(3, 1),
        bgt(at(6), at(14)), lis(5, kData >> 16), addi(5, 5, 0), slwi2(0, 3), lwzx(6, 5, 0), mtctr(6), kBctr},
       12,
       3},
      {"one of two ways in checks the index",
       {cmpwi(4, 0), beq(at(1), at(5)), cmplwi(3, 2), bgt(at(3), at(14)), b(at(4), at(7)), kNop, kNop,
        lis(5, kData >> 16), addi(5, 5, 0), slwi2(0, 3), lwzx(6, 5, 0), mtctr(6), kBctr},
       12,
       0},
      {"the table's address differs on the ways in",
       {lis(5, kData >> 16), beq(at(1), at(3)), li(5, 0), addi(5, 5, 0), cmplwi(3, 2), bgt(at(5), at(14)), slwi2(0, 3),
        lwzx(6, 5, 0), mtctr(6), kBctr},
       9,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u32> code = c.code;
    while (code.size() < 14) code.push_back(kNop);
    u32 t0 = at(c.bctr + 1), t1 = at(c.bctr + 3);
    code.resize(size_t(c.bctr) + 1);
    for (u32 w : {li(3, 10), kBlr, li(3, 20), kBlr}) code.push_back(w);
    while (code.size() < 14) code.push_back(kBlr);
    code.push_back(li(3, -1));
    code.push_back(kBlr);
    Image img = image(code, {t0, t1, t0});
    auto p = analyse(img, {fnSym("sw", kBase)}, {});
    ASSERT_TRUE(p.value) << p.error;
    auto jt = p.value->jumpTables.find(at(c.bctr));
    ASSERT_EQ(jt != p.value->jumpTables.end(), c.count != 0);
    if (!c.count) continue;
    EXPECT_EQ(jt->second.table, kData);
    EXPECT_EQ(jt->second.count, c.count);
    EXPECT_EQ(p.value->funcs[0].switches.at(at(c.bctr)), (std::vector<u32>{t0, t1}));
  }
}

// An index no compare checks, bounded by its mask alone: the table has a
// word for every value the mask lets through, all of them code, or it is
// no table.
TEST(JumpTables, AMaskAloneBoundsTheIndex) {
  auto rlwinm = [](u32 a, u32 s, u32 sh, u32 mb, u32 me) {
    return 0x54000000 | s << 21 | a << 16 | sh << 11 | mb << 6 | me << 1;
  };
  // (r3 & 31) << 2 indexes 32 words.
  std::vector<u32> code = {lis(5, kData >> 16), addi(5, 5, 0), rlwinm(0, 3, 2, 25, 29), lwzx(6, 5, 0), mtctr(6),
                           kBctr,               li(3, 10),     kBlr,                     li(3, 20),     kBlr};
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "32 code words" : "31 code words and data");
    std::vector<u32> table(32, at(6));
    for (u32 k = 0; k < 32; k += 3) table[k] = at(8);
    if (!whole) table[31] = 0x12345678;
    Image img = image(code, table);
    auto p = analyse(img, {fnSym("sw", kBase)}, {});
    ASSERT_TRUE(p.value) << p.error;
    auto jt = p.value->jumpTables.find(at(5));
    ASSERT_EQ(jt != p.value->jumpTables.end(), whole);
    if (!whole) continue;
    EXPECT_EQ(jt->second.count, 32u);
    EXPECT_EQ(p.value->funcs[0].switches.at(at(5)), (std::vector<u32>{at(6), at(8)}));
  }
}

// A switch in a loop: its cases branch back to the loop's head, where the
// index is checked again, and the table's address is built before the loop.
// The cases are ways into the check only once the table is known.
TEST(JumpTables, ASwitchInALoopWhoseCasesComeBackToItsCheck) {
  // 0-1 the table; 2 the head: index check; 3-7 the load; 8-11 the cases.
  Image img = image({lis(5, kData >> 16), addi(5, 5, 0), cmplwi(3, 2), bgt(at(3), at(12)), slwi2(0, 3),
                     lwzx(6, 5, 0), mtctr(6), kBctr, addi(3, 3, 1), b(at(9), at(2)), li(3, 0), b(at(11), at(2)),
                     kBlr},
                    {at(8), at(10), at(8)});
  auto p = analyse(img, {fnSym("loop", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto jt = p.value->jumpTables.find(at(7));
  ASSERT_NE(jt, p.value->jumpTables.end());
  EXPECT_EQ(jt->second.count, 3u);
  EXPECT_EQ(p.value->funcs.size(), 1u);
  EXPECT_EQ(p.value->funcs[0].switches.at(at(7)), (std::vector<u32>{at(8), at(10)}));
}

TEST(JumpTables, ACaseAtOrBeforeTheBctrIsABackEdge) {
  Image img = image(switchCode(bgt(at(1), at(13))), {at(9), at(11), at(0)});
  auto p = analyse(img, {fnSym("sw", kBase)}, {});
  ASSERT_TRUE(p.value) << p.error;
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value);
  // One safepoint ahead of the switch for the cases at or before the bctr.
  // r3 is only read on every way there, so the context already holds it.
  EXPECT_NE(text.value->find("if (irqPending() && (ctr == 0x80003100u)) { ctx.ctr = ctr; ctx.gpr[0] = r0; "
                             "ctx.gpr[5] = r5; ctx.gpr[6] = r6; safepoint(ctx, ctr); ctr = ctx.ctr; rewatch(mem); "
                             "r0 = ctx.gpr[0]; r3 = ctx.gpr[3]; r5 = ctx.gpr[5]; r6 = ctx.gpr[6]; }\n  switch (ctr) {"),
            std::string::npos)
      << *text.value;
  EXPECT_NE(text.value->find("case 0x80003100u: goto L_80003100;"), std::string::npos);
  EXPECT_NE(text.value->find("case 0x80003124u: goto L_80003124;"), std::string::npos);
}

TEST(JumpTables, TargetsInOtherFunctionsAreLeftToDispatch) {
  Image img = image(switchCode(bgt(at(1), at(13))), {at(9), at(11), at(9)});
  auto p = analyse(img, {fnSym("sw", kBase), fnSym("other", at(11))}, {});
  ASSERT_TRUE(p.value) << p.error;
  EXPECT_EQ(p.value->funcs[0].switches.at(at(8)), std::vector<u32>{at(9)});
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value);
  EXPECT_EQ(text.value->find("case 0x8000312Cu"), std::string::npos);
}

TEST(ContextSave, TheOneCallBecomesAJumpBufferSaveWithRegistersInTheContext) {
  Config cfg;
  cfg.hooks = {"save"};
  cfg.contextSaves = {{"sel", "save"}};
  Image img = image({li(31, 5), bl(at(1), at(5)), cmpwi(3, 0), li(3, 1), kBlr, li(3, 0), kBlr});
  std::vector<Symbol> syms = {fnSym("sel", at(0)), fnSym("save", at(5))};
  EXPECT_EQ(validateConfig(cfg, syms, img), "");
  auto p = analyse(img, syms, cfg);
  ASSERT_TRUE(p.value) << p.error;
  EXPECT_EQ(p.value->funcs[0].ctxSaveCall, at(1));
  auto text = makeCppEmitter(*p.value, img)->unit({0});
  ASSERT_TRUE(text.value) << text.error;
  for (const char* s :
       {"[[gnu::noinline]] void f_80003100(Ctx& ctx) {", "  JmpBuf jb;\n", "  u32& r31 = ctx.gpr[31];\n",
        "ctx.lr = 0x80003108u;\n  if (rt_setjmp(&jb) == 0) { ctx.jmpBuf = &jb; hle_save(ctx); } else "
        "{ ctxResumed(curCtx()); }",
        "void hle_save(Ctx&);"})
    EXPECT_NE(text.value->find(s), std::string::npos) << s << "\n" << *text.value;
  EXPECT_EQ(text.value->find("f_80003114(ctx)"), std::string::npos);

  // A resumed thread comes back with its own registers: a constant built
  // before the save does not fold after it.
  Image folded = image({lis(31, 0x8010), bl(at(1), at(5)), 0x807F0000 /* lwz r3,0(r31) */, kNop, kBlr, li(3, 0), kBlr});
  auto f = analyse(folded, syms, cfg);
  ASSERT_TRUE(f.value) << f.error;
  auto ftext = makeCppEmitter(*f.value, folded)->unit({0});
  ASSERT_TRUE(ftext.value) << ftext.error;
  EXPECT_NE(ftext.value->find("u32 ea = r31; r3 = loadAt<4>(holdMem(), ea, 0x80003108);"), std::string::npos) << *ftext.value;

  Image twice = image({bl(at(0), at(3)), bl(at(1), at(3)), kBlr, kBlr});
  auto q = analyse(twice, {fnSym("sel", at(0)), fnSym("save", at(3))}, cfg);
  EXPECT_EQ(q.error, "context save in sel (80003100): 2 calls of save where there must be one");
  cfg.hooks = {};
  EXPECT_EQ(validateConfig(cfg, syms, img), "context save in sel: its callee save is not a hook");
}

TEST(Sharding, UnitsAreContiguousAndBalancedBySize) {
  Program p;
  std::vector<size_t> sizes(400, 5);
  sizes[10] = 3000;  // one large function
  for (size_t i = 200; i < 260; ++i) sizes[i] = 200;
  for (size_t i = 0; i < sizes.size(); ++i) {
    Function f;
    f.code.assign(sizes[i], 0);
    p.funcs.push_back(f);
  }
  std::vector<int> units = shardBySize(p);
  ASSERT_EQ(units.size(), sizes.size());
  std::vector<size_t> load(kCodeUnits, 0);
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_GE(units[i], 0);
    ASSERT_LT(units[i], kCodeUnits);
    if (i) {
      EXPECT_GE(units[i], units[i - 1]);
    }
    load[units[i]] += sizes[i];
  }
  size_t total = 0;
  for (size_t s : sizes) total += s;
  for (int u = 0; u < kCodeUnits; ++u) {
    // No unit holds more than its share plus one function beyond it, unless
    // one function alone is larger.
    if (load[u] > 3000) ADD_FAILURE() << "unit " << u << " holds " << load[u];
    if (units[10] != u) {
      EXPECT_LE(load[u], total / kCodeUnits + 2 * 200) << u;
    }
  }
  EXPECT_EQ(units.back(), kCodeUnits - 1);
  EXPECT_EQ(units.front(), 0);
}

}  // namespace

namespace {

struct RelEntry {
  u8 section;
  u32 offset;
  u8 type, target;
  u32 addend;
};

void put32(std::vector<u8>& v, size_t at, u32 x) {
  v[at] = u8(x >> 24), v[at + 1] = u8(x >> 16), v[at + 2] = u8(x >> 8), v[at + 3] = u8(x);
}

// A version-3 module: section 1 code, 2 data, 3 bss (16 bytes); module 1
// with relocations against itself and against the executable (module 0).
std::vector<u8> makeRel(const std::vector<u32>& text, const std::vector<u32>& data, const std::vector<RelEntry>& self,
                        const std::vector<RelEntry>& exe, u32 prolog = 0) {
  std::vector<u8> f(0x80, 0);
  put32(f, 0x00, 1);
  put32(f, 0x0C, 4);
  put32(f, 0x10, 0x4C);
  put32(f, 0x1C, 3);
  put32(f, 0x20, 16);
  auto words = [&](const std::vector<u32>& w) {
    u32 at = u32(f.size());
    f.resize(f.size() + 4 * w.size());
    for (size_t i = 0; i < w.size(); ++i) put32(f, at + 4 * i, w[i]);
    return at;
  };
  u32 t = words(text), d = words(data);
  put32(f, 0x4C + 8, t | 1), put32(f, 0x4C + 12, u32(4 * text.size()));
  put32(f, 0x4C + 16, d), put32(f, 0x4C + 20, u32(4 * data.size()));
  put32(f, 0x4C + 28, 16);
  f[0x33] = 3;
  if (prolog) f[0x30] = 1, put32(f, 0x34, prolog);
  u32 imp = words({1, 0, 0, 0});
  put32(f, 0x28, imp), put32(f, 0x2C, 16);
  put32(f, 0x24, u32(f.size()));
  for (int m = 0; m < 2; ++m) {
    put32(f, imp + 8 * m + 4, u32(f.size()));
    u32 sec = ~0u, pos = 0;
    for (const RelEntry& e : m ? exe : self) {
      if (e.section != sec) words({0x0000CA00u | e.section, 0}), sec = e.section, pos = 0;
      words({(e.offset - pos) << 16 | u32(e.type) << 8 | e.target, e.addend});
      pos = e.offset;
    }
    words({0x0000CB00u, 0});
  }
  return f;
}

constexpr u32 kLoad = 0x7F008000, kBss = 0x80200000;

std::vector<u8> goodRel() {
  // lis r3,data@ha / addi r3,r3,data@l / bl 0x80003100 / blr; data: pointer
  // to code at +12 and a word with the 0x8000 carry case for @ha.
  return makeRel({lis(3, 0), addi(3, 3, 0), 0x48000001, kBlr}, {0, 0, 0},
                 {{1, 2, kRelAddr16Ha, 3, 0x9000}, {1, 6, kRelAddr16Lo, 3, 0x9000}, {2, 0, kRelAddr32, 1, 12}},
                 {{1, 8, kRelRel24, 0, 0x80003100}}, 12);
}

TEST(Rel, LinksAtTheLoadAndBssAddresses) {
  std::vector<u8> f = goodRel();
  auto rel = parseRel(f);
  ASSERT_TRUE(rel.value) << rel.error;
  auto l = linkRel(*rel.value, f, kLoad, kBss);
  ASSERT_TRUE(l.value) << l.error;
  Image img;
  ASSERT_EQ(img.addSegments(l.value->segments), "");
  const u32 text = kLoad + 0x80;
  EXPECT_TRUE(img.isCode(text));
  EXPECT_FALSE(img.isCode(text + 16));
  // bss + 0x9000 = 0x80209000: @ha rounds up to 0x8021.
  EXPECT_EQ(*img.word(text), lis(3, 0x8021));
  EXPECT_EQ(*img.word(text + 4), addi(3, 3, 0x9000));
  EXPECT_EQ(*img.word(text + 8), bl(text + 8, 0x80003100));
  EXPECT_EQ(*img.word(text + 16), text + 12);
  EXPECT_EQ(img.byte(kBss + 15), 0);
  EXPECT_TRUE(img.segmentAt(kBss));
  EXPECT_EQ(l.value->headerEntries, std::vector<u32>{text + 12});
  EXPECT_EQ(l.value->codeRefs, (std::vector<std::pair<u32, u32>>{{text + 6, kBss + 0x9000}, {text + 16, text + 12}}));
  // Overlapping the executable is refused.
  Image dolImg = image({kBlr});
  Segment s;
  s.addr = kBase;
  s.bytes.assign(8, 0);
  EXPECT_EQ(dolImg.addSegments({s}), "80003100-80003108 overlaps 80003100-80003104");
}

TEST(Rel, DamagedModulesAreRefusedWithTheirFault) {
  const std::vector<u8> good = goodRel();
  auto with = [&](std::function<void(std::vector<u8>&)> change) {
    std::vector<u8> f = good;
    change(f);
    return f;
  };
  const u32 selfList = 0x80 + 16 + 12 + 16;
  struct Case {
    const char* what;
    std::vector<u8> file;
    std::string error;
  } cases[] = {
      {"short", std::vector<u8>(good.begin(), good.begin() + 0x30), "the file is too short for a module"},
      {"version", with([](auto& f) { put32(f, 0x1C, 7); }), "not a module this program knows (version 7)"},
      {"no sections", with([](auto& f) { put32(f, 0x0C, 0); }), "not a module this program knows (version 3)"},
      {"section table", with([](auto& f) { put32(f, 0x10, 0x10000); }),
       "not a module this program knows (version 3)"},
      {"section size", with([](auto& f) { put32(f, 0x4C + 12, 0x100000); }),
       "section 1 runs past the end of the file"},
      {"section in the header", with([](auto& f) { put32(f, 0x4C + 8, 0x21); }),
       "section 1 at file offset 0x20 lies in the header"},
      {"overlap", with([](auto& f) { put32(f, 0x4C + 16, 0x84); }), "sections 1 and 2 overlap"},
      {"two bss", with([](auto& f) { put32(f, 0x4C + 4, 8); }), "section 3 is a second bss section"},
      {"prolog", with([](auto& f) { put32(f, 0x34, 0x40); }),
       "the prolog (section 1 offset 0x40) is not in the module's code"},
      {"imports", with([](auto& f) { put32(f, 0x2C, 0x1000); }), "lies outside the file"},
      {"endless relocations", std::vector<u8>(good.begin(), good.end() - 8), "run past the end of the file"},
      {"relocation type", with([&](auto& f) { f[selfList + 8 + 2] = 99; }),
       "relocation type 99 at file offset 0x"},
      {"no section", with([&](auto& f) { f[selfList + 2] = kRelAddr32; }), "comes before any section"},
      {"past the section", with([&](auto& f) { put32(f, selfList + 8, 0x00100603); }),
       "patches past the end of section 1"},
      {"missing target", with([&](auto& f) { f[selfList + 8 + 3] = 9; }),
       "points into section 9, which the module lacks"},
      {"module 0", with([](auto& f) { put32(f, 0, 0); }), "module number 0 is the executable's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = parseRel(c.file);
    EXPECT_FALSE(r.value);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
  // Faults that only linking shows, and imports of a module not linked.
  auto other = with([](auto& f) { put32(f, 0x80 + 28 + 8, 5); });  // the executable's list names module 5
  auto r = parseRel(other);
  ASSERT_TRUE(r.value) << r.error;
  auto lo = linkRel(*r.value, other, kLoad, kBss);
  ASSERT_TRUE(lo.value) << lo.error;
  EXPECT_EQ(lo.value->warnings, std::vector<std::string>{"relocations against module 5 stay as in the file: the build "
                                                         "links no such module"});
  EXPECT_EQ(lo.value->segments[0].bytes[11], 1);  // the bl keeps its file bytes
  r = parseRel(good);
  EXPECT_EQ(linkRel(*r.value, good, 0x7D000000, kBss).error, "the branch at 7D000088 cannot reach 80003100");
  EXPECT_EQ(linkRel(*r.value, good, 0x7F008002, kBss).error, "the load address 7F008002 is not word-aligned");

  // Any truncation or changed byte is a message or a module, never a crash.
  for (size_t n = 0; n < good.size(); ++n) {
    auto t = parseRel(std::vector<u8>(good.begin(), good.begin() + n));
    EXPECT_FALSE(t.value) << n;
    EXPECT_FALSE(t.error.empty());
  }
  for (size_t at = 0; at < good.size(); ++at) {
    for (u8 v : {u8(0x00), u8(0x7F), u8(0xFF)}) {
      std::vector<u8> f = good;
      f[at] = v;
      auto t = parseRel(f);
      if (!t.value) {
        EXPECT_FALSE(t.error.empty());
        continue;
      }
      auto l = linkRel(*t.value, f, kLoad, kBss);
      EXPECT_TRUE(l.value || !l.error.empty());
    }
  }
}

}  // namespace
