// The translated integer test program against the same routines run by
// qemu-ppc: every register, CR, XER, LR, CTR and the test data must agree,
// except where the Gekko's rules differ from qemu (the allow-list below).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cases.h"
#include "fakes.h"
#include "ppc/semantics.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"

namespace {

using rt::u32;

struct Case {
  const char* fn;
  u32 a, b, c, cr, xer;
  int quirk;
};

const Case kCases[] = {
#define ROW(FN, A, B, C, CR, XER, Q) {#FN, A, B, C, CR, XER, Q},
    QV_CASES(ROW)
#undef ROW
};

struct State {
  std::string fn;
  u32 gpr[32];
  u32 cr, xer, lr, ctr;
  u32 mem[QV_DATA_SIZE / 4];
};

struct Reference {
  u32 returnPoint = 0;
  std::vector<State> rows;
  std::string error;
};

Reference runQemu() {
  Reference ref;
  std::string cmd = std::string(QV_QEMU_PPC) + " " + QV_GUEST_LINUX + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {0, {}, "cannot start " + cmd};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (status != 0) return {0, {}, "qemu-ppc failed: " + out};
  std::istringstream in(out);
  std::string tag;
  in >> tag >> std::hex >> ref.returnPoint;
  if (tag != "lr") return {0, {}, "unexpected qemu output: " + out.substr(0, 200)};
  State s;
  while (in >> s.fn) {
    for (u32& g : s.gpr) in >> g;
    in >> s.cr >> s.xer >> s.lr >> s.ctr;
    for (u32& m : s.mem) in >> m;
    if (!in) break;
    ref.rows.push_back(s);
  }
  return ref;
}

State runTranslated(const Case& c, u32 returnPoint) {
  qv_regs r;
  qv_case_init(&r, c.a, c.b, c.c, c.cr, c.xer);
  rt::Ctx ctx{};
  memcpy(ctx.gpr, r.gpr, sizeof ctx.gpr);
  ctx.mtcrf(0xFF, r.cr);
  ctx.setxer(r.xer);
  ctx.lr = returnPoint;  // as the harness's blrl leaves it
  ctx.ctr = r.ctr;
  qv_data_init(rt::physPtr(QV_DATA, QV_DATA_SIZE));
  fakes::current = &ctx;
  fakes::fn(c.fn)(ctx);
  State s;
  s.fn = c.fn;
  memcpy(s.gpr, ctx.gpr, sizeof s.gpr);
  s.cr = ctx.getcr();
  s.xer = ctx.getxer();
  s.lr = ctx.lr;
  s.ctr = ctx.ctr;
  for (u32 i = 0; i < QV_DATA_SIZE / 4; ++i) s.mem[i] = rt::rd32(QV_DATA + 4 * i);
  return s;
}

// The allow-list: where the Gekko's rules and qemu part ways, the expected
// state is qemu's with the Gekko's answer put in.
State expectedFor(const Case& c, State q) {
  if (c.quirk == Q_OE) {
    // The overflow-enable forms compute what the plain forms compute; no
    // arithmetic sets OV or SO, so neither they nor the SO bit that a record
    // form copies into cr[0] come from qemu. In t_overflow the copies of the
    // CR sit in r11 and r20.
    q.xer &= ~0xC0000000u;
    q.xer |= c.xer & 0xC0000000u;
    u32 so = (c.xer >> 31) ? 0x10000000u : 0;
    for (u32* v : {&q.cr, &q.gpr[11], &q.gpr[20]}) *v = (*v & ~0x10000000u) | so;
  }
  if (c.quirk == Q_XER) {
    // The context holds XER as SO, OV, CA and the 7-bit byte count; qemu
    // also keeps the reserved bits an mtxer writes. t_crxer reads the XER
    // back into r9, r14 and r17.
    for (u32* v : {&q.xer, &q.gpr[9], &q.gpr[14], &q.gpr[17]}) *v &= 0xE000007Fu;
  }
  if (c.quirk == Q_DIV0) {
    // A zero divisor, or 0x80000000 / -1: the Gekko gives the dividend's
    // sign for divw and 0 for divwu; qemu does otherwise. t_divide keeps
    // divw in r5 and r9, divwu in r6 and r10, the CR after divw. in r7 and
    // after divwu. in r8.
    u32 so = c.xer >> 31;
    u32 w = ppc::divw(c.a, c.b), uw = ppc::divwu(c.a, c.b);
    q.gpr[5] = q.gpr[9] = w;
    q.gpr[6] = q.gpr[10] = uw;
    q.gpr[7] = (c.cr & 0x0FFFFFFF) | u32(ppc::rec(w, so)) << 28;
    q.gpr[8] = (c.cr & 0x0FFFFFFF) | u32(ppc::rec(uw, so)) << 28;
    q.cr = q.gpr[8];
  }
  return q;
}

std::string describe(const State& s) {
  std::string out;
  char b[32];
  for (int i = 0; i < 32; ++i) {
    snprintf(b, sizeof b, "r%d=%08X ", i, s.gpr[i]);
    out += b;
  }
  snprintf(b, sizeof b, "cr=%08X ", s.cr), out += b;
  snprintf(b, sizeof b, "xer=%08X ", s.xer), out += b;
  snprintf(b, sizeof b, "lr=%08X ", s.lr), out += b;
  snprintf(b, sizeof b, "ctr=%08X", s.ctr), out += b;
  return out;
}

class IntOps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(rt::memInit()); }
  void SetUp() override {
    fakes::reset();
    fakes::loadProgram();
  }
};

TEST_F(IntOps, TranslatedRoutinesMatchQemu) {
  Reference ref = runQemu();
  ASSERT_TRUE(ref.error.empty()) << ref.error;
  ASSERT_EQ(ref.rows.size(), std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.fn << "(" << std::hex << c.a << ", " << c.b << ", "
                                      << c.c << ") cr " << c.cr << " xer " << c.xer);
    ASSERT_EQ(ref.rows[i].fn, c.fn);
    State want = expectedFor(c, ref.rows[i]);
    State got = runTranslated(c, ref.returnPoint);
    if (c.quirk == Q_JT) {
      // The switch's jump table: CTR and the scratch registers that loaded
      // its entries hold code addresses, which differ between the two
      // programs' layouts. The result, the saved registers and memory agree.
      want.ctr = got.ctr;
      for (int r : {0, 4, 5, 6, 7, 8, 9, 10, 11, 12}) want.gpr[r] = got.gpr[r];
    }
    bool same = memcmp(want.gpr, got.gpr, sizeof want.gpr) == 0 && want.cr == got.cr && want.xer == got.xer &&
                want.lr == got.lr && want.ctr == got.ctr;
    EXPECT_TRUE(same) << "\n qemu:       " << describe(want) << "\n translated: " << describe(got);
    for (u32 w = 0; w < QV_DATA_SIZE / 4; ++w) {
      EXPECT_EQ(want.mem[w], got.mem[w]) << "data word " << w;
    }
  }
  // With every flag byte zero, no function asked the runtime at its entry;
  // nothing here was a hooked, indirect or waiting call either.
  EXPECT_TRUE(fakes::callsOf("fnEntry").empty());
  EXPECT_TRUE(fakes::callsOf("dispatch").empty());
  EXPECT_TRUE(fakes::calls.empty());
}

// The Gekko's divide rules and the edge cases of the integer forms, on the
// translated code (qemu disagrees on the first group).
TEST_F(IntOps, GekkoDivideRules) {
  struct Div {
    u32 a, b, divw, divwu;
  } rows[] = {
      {7, 0, 0, 0},
      {u32(-7), 0, 0xFFFFFFFF, 0},
      {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0},
      {u32(-7), 2, u32(-3), 0x7FFFFFFC},
      {0, 0, 0, 0},
  };
  for (const Div& d : rows) {
    rt::Ctx ctx{};
    ctx.gpr[1] = QV_STACK_TOP;
    ctx.gpr[3] = d.a, ctx.gpr[4] = d.b;
    fakes::fn("t_divide")(ctx);
    EXPECT_EQ(ctx.gpr[5], d.divw) << d.a << " / " << d.b;
    EXPECT_EQ(ctx.gpr[6], d.divwu) << d.a << " / " << d.b;
  }
}

}  // namespace
