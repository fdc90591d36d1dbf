// The contract every translated function keeps with the runtime, on the
// routines of guest/tests/contract.S, with the runtime's calls recorded.
#include <gtest/gtest.h>

#include <cstring>

#include "cases.h"
#include "fakes.h"
#include "ppc/fp.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/os/events.h"

namespace {

using rt::u32;

constexpr u32 kIo = 0xCC003000;  // a hardware register: the accessor's slow path

class Contract : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(rt::memInit()); }
  void SetUp() override {
    fakes::reset();
    fakes::loadProgram();
    for (u32 i = 0; i < 32; ++i) ctx.gpr[i] = 0x5000 + i;
    ctx.gpr[1] = QV_STACK_TOP;
    ctx.lr = 0x80001000;
    fakes::current = &ctx;
  }
  u32 index(const char* name) {
    u32 a = rt::gameSym(name);
    for (u32 i = 0; i < rt::g_funcCount; ++i)
      if (rt::g_funcTable[i].addr == a) return i;
    ADD_FAILURE() << name << " has no row";
    return 0;
  }
  rt::Ctx ctx{};
};

TEST_F(Contract, EntryCheckThatSaysStopTouchesNothing) {
  for (const char* name : {"c_set0", "c_store", "c_empty"}) {
    SCOPED_TRACE(name);
    fakes::reset();
    fakes::current = &ctx;
    ctx.gpr[3] = QV_DATA;
    ctx.gpr[4] = 0xFEEDFACE;
    rt::store<4>(QV_DATA, 0x11223344);
    u32 i = index(name);
    rt::g_fnFlags[i] = rt::kFnChanged;
    fakes::fnEntryResult = true;
    rt::Ctx before = ctx;
    fakes::fn(name)(ctx);
    EXPECT_EQ(memcmp(&before, &ctx, sizeof ctx), 0);
    EXPECT_EQ(rt::rd32(QV_DATA), 0x11223344u);
    auto entries = fakes::callsOf("fnEntry");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].addr, rt::gameSym(name));
    rt::g_fnFlags[i] = 0;
  }
}

TEST_F(Contract, EntryCheckThatSaysGoOnRunsTheBody) {
  u32 i = index("c_set0");
  ctx.gpr[3] = 0x1234;
  fakes::fn("c_set0")(ctx);  // byte zero: no call at all
  EXPECT_EQ(ctx.gpr[3], 0u);
  EXPECT_TRUE(fakes::calls.empty());
  ctx.gpr[3] = 0x1234;
  rt::g_fnFlags[i] = rt::kFnTrace;
  fakes::fnEntryResult = false;
  fakes::fn("c_set0")(ctx);
  EXPECT_EQ(ctx.gpr[3], 0u);
  EXPECT_EQ(fakes::callsOf("fnEntry").size(), 1u);
}

TEST_F(Contract, WriteSetIsStoredOnEveryPathAndNothingElse) {
  // Count 0: the loop never runs, yet every register it could write is
  // stored back, with its entry value where this path left it.
  ctx.gpr[0] = 0x1111;
  ctx.gpr[3] = QV_DATA + 0x100;
  ctx.gpr[4] = QV_DATA + 0x200;
  ctx.gpr[5] = 0;
  ctx.gpr[6] = 0x6666;
  fakes::fn("c_bytecopy")(ctx);
  EXPECT_EQ(ctx.gpr[0], 0x1111u);
  EXPECT_EQ(ctx.gpr[4], QV_DATA + 0x1FF);
  EXPECT_EQ(ctx.gpr[5], 0u);
  EXPECT_EQ(ctx.gpr[6], QV_DATA + 0xFF);

  // gpr[3] is only read, so it is never stored: a change made behind the
  // function's back (here from inside a register read) survives, while the
  // registers of the write set are overwritten at the return.
  ctx.gpr[3] = QV_DATA + 0x100;
  ctx.gpr[4] = kIo;  // the copy starts one below and pre-increments
  ctx.gpr[5] = 1;
  fakes::ioValue = 0x5A;
  fakes::onIo = [](rt::Ctx& c, u32) {
    c.gpr[3] = 0xDEADBEEF;
    c.gpr[0] = 0xBAD;
  };
  fakes::fn("c_bytecopy")(ctx);
  EXPECT_EQ(ctx.gpr[3], 0xDEADBEEFu);
  EXPECT_EQ(ctx.gpr[0], 0x5Au);
  EXPECT_EQ(ctx.gpr[4], kIo);
  EXPECT_EQ(rt::rd8(QV_DATA + 0x100), 0x5Au);
}

TEST_F(Contract, CalleeChangeOfR31IsSeenAfterTheCall) {
  u32 callee = index("c_set31");
  rt::g_fnFlags[callee] = rt::kFnTrace;  // to see the callee's entry
  fakes::fn("c_call31")(ctx);
  EXPECT_EQ(ctx.gpr[3], 77u);
  EXPECT_EQ(ctx.gpr[31], 77u);
  auto e = fakes::callsOf("fnEntry");
  ASSERT_EQ(e.size(), 1u);
  // The context is exact at the call: the new frame and the return address.
  EXPECT_EQ(e[0].sp, QV_STACK_TOP - 16);
  EXPECT_EQ(e[0].lr, rt::gameSym("c_call31") + 0x14);
  EXPECT_EQ(ctx.gpr[1], QV_STACK_TOP);
  EXPECT_EQ(ctx.lr, 0x80001000u);
}

TEST_F(Contract, TakenBackEdgesWithAPendingFlagReachSafepoints) {
  const u32 head = rt::gameSym("c_loop") + 8;
  for (u32 n : {1u, 2u, 5u}) {
    SCOPED_TRACE(n);
    fakes::reset();
    rt::g_irqPending = 1;
    ctx.gpr[3] = n;
    fakes::fn("c_loop")(ctx);
    EXPECT_EQ(ctx.gpr[4], n);
    auto sp = fakes::callsOf("safepoint");
    ASSERT_EQ(sp.size(), n - 1);  // one per taken back-edge, none on the exit
    for (const auto& c : sp) EXPECT_EQ(c.addr, head);
  }
  // Without the flag: no calls. The safepoint sees the context written back
  // and what it changes is reloaded.
  fakes::reset();
  ctx.gpr[3] = 4;
  fakes::fn("c_loop")(ctx);
  EXPECT_TRUE(fakes::calls.empty());
  rt::g_irqPending = 1;
  std::vector<u32> seen;
  fakes::onSafepoint = [&](rt::Ctx& c, u32) {
    seen.push_back(c.gpr[4]);
    if (seen.size() == 1) c.gpr[4] += 100;
  };
  fakes::fn("c_loop")(ctx);
  EXPECT_EQ(seen, (std::vector<u32>{1, 102, 103}));
  EXPECT_EQ(ctx.gpr[4], 104u);
}

// Condition fields a loop computes for its branch alone are exact where the
// safepoint can see them, and on the way out.
TEST_F(Contract, SafepointsSeeTheConditionFieldsOfTheBackEdge) {
  fakes::reset();
  rt::g_irqPending = 1;
  ctx.gpr[3] = 3;
  ctx.gpr[5] = 10;
  ctx.so = 1;
  std::vector<std::pair<int, int>> seen;  // cr6, cr0
  fakes::onSafepoint = [&](rt::Ctx& c, u32) { seen.push_back({c.cr[6], c.cr[0]}); };
  fakes::fn("c_cmploop")(ctx);
  // LT|SO while the loop goes on, GT|SO from the count down; EQ|SO at the end.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{9, 5}, {9, 5}}));
  EXPECT_EQ(ctx.cr[6], 3);
  EXPECT_EQ(ctx.cr[0], 5);
  EXPECT_EQ(ctx.gpr[4], 3u);
  EXPECT_EQ(ctx.gpr[5], 7u);
}

// A field the loop's head reads from the compare's operands: what the
// safepoint sees is exact, and a safepoint that changes it hands the rest of
// the function to dispatch at the head, with the changed field.
TEST_F(Contract, ConditionFieldsCarriedIntoALoopHeadFollowTheSafepoint) {
  const u32 head = rt::gameSym("c_carryloop") + 8;
  fakes::reset();
  rt::g_irqPending = 1;
  ctx.gpr[5] = 0;
  ctx.ps0[1] = 1.0;
  ctx.ps0[2] = 2.0;
  ctx.ps0[3] = 3.0;
  ctx.ps0[4] = 0.0;
  ctx.ps0[5] = 1.0;
  ctx.fpscr = 0;
  ctx.so = 0;
  std::vector<int> seen;
  fakes::onSafepoint = [&](rt::Ctx& c, u32) { seen.push_back(c.cr[7]); };
  fakes::fn("c_carryloop")(ctx);
  EXPECT_EQ(seen, (std::vector<int>{8, 8, 2}));  // LT, LT, then EQ at 3
  EXPECT_EQ(ctx.gpr[4], 3u);
  EXPECT_EQ(ctx.cr[7], 2);
  EXPECT_EQ(ctx.cr[1], 8);  // 1.0 < 2.0, in the field and in FPCC
  EXPECT_EQ(ppc::fp::fpccOf(ctx.fpscr), 8);
  EXPECT_EQ(ctx.gpr[5], 1u);
  EXPECT_TRUE(fakes::callsOf("dispatch").empty());

  fakes::reset();
  rt::g_irqPending = 1;
  ctx.gpr[5] = 0;
  ctx.ps0[4] = 0.0;
  fakes::onSafepoint = [&](rt::Ctx& c, u32) { c.cr[7] = 4; };  // GT: the loop ends at once
  std::vector<std::pair<u32, int>> went;
  fakes::onDispatch = [&](rt::Ctx& c, u32 ea) { went.push_back({ea, c.cr[7]}); };
  fakes::fn("c_carryloop")(ctx);
  EXPECT_EQ(went, (std::vector<std::pair<u32, int>>{{head, 4}}));
  EXPECT_EQ(ctx.gpr[4], 1u);
  EXPECT_EQ(ctx.gpr[5], 0u);  // the rest was dispatch's
}

// Two nested loops, a safepoint on each back edge: each taken back edge
// reports its own head, and the loop goes on there with what the
// safepoint changed, integer and floating point alike.
TEST_F(Contract, EachBackEdgeResumesAtItsOwnHeadAfterTheSafepoint) {
  const u32 outer = rt::gameSym("c_loop2") + 8, inner = outer + 4;
  fakes::reset();
  rt::g_irqPending = 1;
  ctx.gpr[3] = 2;
  ctx.gpr[5] = 3;
  ctx.ps0[1] = 0.0;
  ctx.ps0[2] = 1.0;
  fakes::onSafepoint = [&](rt::Ctx& c, u32) {
    if (fakes::callsOf("safepoint").size() != 1) return;
    c.gpr[4] += 100;
    c.ps0[1] += 1000.0;
  };
  fakes::fn("c_loop2")(ctx);
  std::vector<u32> heads;
  for (const auto& c : fakes::callsOf("safepoint")) heads.push_back(c.addr);
  EXPECT_EQ(heads, (std::vector<u32>{inner, inner, outer, inner, inner}));
  EXPECT_EQ(ctx.gpr[4], 106u);
  EXPECT_EQ(ctx.gpr[6], 2u);
  EXPECT_EQ(ctx.ps0[1], 1006.0);
}

// A jump table whose case is the loop's head: that back edge reaches the
// safepoint with the head, and the loop goes on with what it changed.
TEST_F(Contract, AJumpTableBackEdgeReachesTheSafepoint) {
  const u32 head = rt::gameSym("c_swloop") + 4;
  fakes::reset();
  ctx.gpr[3] = 4;
  fakes::fn("c_swloop")(ctx);
  EXPECT_EQ(ctx.gpr[4], 4u);
  EXPECT_TRUE(fakes::calls.empty());

  fakes::reset();
  rt::g_irqPending = 1;
  fakes::onSafepoint = [&](rt::Ctx& c, u32) { c.gpr[4] += 10; };
  fakes::fn("c_swloop")(ctx);
  std::vector<u32> heads;
  for (const auto& c : fakes::callsOf("safepoint")) heads.push_back(c.addr);
  EXPECT_EQ(heads, (std::vector<u32>{head}));  // 1, then 11 + 1 leaves
  EXPECT_EQ(ctx.gpr[4], 12u);
  EXPECT_TRUE(fakes::callsOf("dispatch").empty());
}

// The loop's paired loads follow a quantisation register the safepoint
// moved: the second pair is read as two unsigned bytes.
TEST_F(Contract, PairedLoadsFollowAQuantisationTheSafepointChanged) {
  const u32 at = QV_DATA + 0x200;
  const float pairs[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  for (u32 i = 0; i < 4; ++i) {
    u32 b;
    memcpy(&b, &pairs[i], 4);
    rt::wr32(at + 4 * i, b);
  }
  auto run = [&] {
    ctx.gpr[3] = at;
    ctx.gpr[5] = 2;
    ctx.gqr[1] = 0;  // single floats
    ctx.ps0[1] = ctx.ps1[1] = 0.0;
    fakes::fn("c_psqloop")(ctx);
  };
  run();
  EXPECT_EQ(ctx.ps0[1], 4.0);
  EXPECT_EQ(ctx.ps1[1], 6.0);

  fakes::reset();
  rt::g_irqPending = 1;
  fakes::onSafepoint = [](rt::Ctx& c, u32) { c.gqr[1] = 0x00040000; };  // unsigned bytes, no scale
  run();
  EXPECT_EQ(fakes::callsOf("safepoint").size(), 1u);
  EXPECT_EQ(ctx.ps0[1], 1.0 + 0x40);  // 3.0f is 40 40 00 00
  EXPECT_EQ(ctx.ps1[1], 2.0 + 0x40);
}

// A register nothing reads again is not read back after a call or a
// safepoint, yet the context ends with what they left in it: the stale
// local is never stored. One changed before the loop is read back at the
// loop's safepoint, as the return stores it.
TEST_F(Contract, WhatACallOrSafepointLeavesInADeadRegisterStands) {
  fakes::fn("c_call31dead")(ctx);
  EXPECT_EQ(ctx.gpr[3], 1u);
  EXPECT_EQ(ctx.gpr[31], 77u);

  fakes::reset();
  rt::g_irqPending = 1;
  ctx.gpr[3] = 2;
  fakes::onSafepoint = [](rt::Ctx& c, u32) {
    c.gpr[3] = 0x33;  // read only before the loop
    c.gpr[5] = 0x55;  // written before the loop
  };
  fakes::fn("c_loopdead")(ctx);
  EXPECT_EQ(fakes::callsOf("safepoint").size(), 1u);
  EXPECT_EQ(ctx.gpr[4], 2u);
  EXPECT_EQ(ctx.gpr[3], 0x33u);
  EXPECT_EQ(ctx.gpr[5], 0x55u);
}

// A way that wrote a register joins one whose call left it in the context
// only (after a branch, or past a conditional call): the return stores the
// local on the first way, not on the second.
TEST_F(Contract, AJoinStoresADeadRegisterOnlyOnTheWayThatWroteIt) {
  for (const char* fn : {"c_joindead", "c_condcall31dead"})
    for (u32 viaCall : {1u, 0u}) {
      SCOPED_TRACE(std::string(fn) + (viaCall ? " calling" : " not calling"));
      fakes::reset();
      ctx.gpr[3] = viaCall;
      ctx.gpr[31] = 1;
      fakes::fn(fn)(ctx);
      EXPECT_EQ(ctx.gpr[31], viaCall ? 77u : 9u);
    }
}

// The same of the floating-point registers. A write of slot 0 alone leaves
// the register's slot 1 to be read back after the call.
TEST_F(Contract, WhatACallOrSafepointLeavesInADeadFloatingPointRegisterStands) {
  auto set = [&](u32 n, double v) { ctx.ps0[n] = ctx.ps1[n] = v; };
  struct Case {
    const char* fn;
    u32 viaCall;
    double f31;  // both slots after
  };
  const Case cases[] = {{"c_callf31dead", 0, 6.0},     {"c_joinfdead", 1, 6.0}, {"c_joinfdead", 0, 2.0},
                        {"c_condcallf31dead", 1, 6.0}, {"c_condcallf31dead", 0, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + (c.viaCall ? " calling" : " not calling"));
    fakes::reset();
    ctx.gpr[3] = c.viaCall;
    set(1, 1.0), set(2, 3.0), set(31, 0.5);
    fakes::fn(c.fn)(ctx);
    EXPECT_EQ(ctx.ps0[31], c.f31);
    EXPECT_EQ(ctx.ps1[31], c.f31);
  }

  fakes::reset();
  set(1, 1.0), set(2, 3.0), set(4, 0.0), set(31, 0.5);
  fakes::fn("c_callf31half")(ctx);
  EXPECT_EQ(ctx.ps0[31], 1.0);
  EXPECT_EQ(ctx.ps1[31], 6.0);
  EXPECT_EQ(ctx.ps0[4], 1.0);
  EXPECT_EQ(ctx.ps1[4], 6.0);

  fakes::reset();
  rt::g_irqPending = 1;
  ctx.gpr[3] = 2;
  set(3, 1.5), set(5, 0.0);
  fakes::onSafepoint = [](rt::Ctx& c, u32) {
    c.ps0[3] = c.ps1[3] = 33.0;  // read only before the loop
    c.ps0[5] = c.ps1[5] = 55.0;  // written before the loop
  };
  fakes::fn("c_loopfdead")(ctx);
  EXPECT_EQ(fakes::callsOf("safepoint").size(), 1u);
  EXPECT_EQ(ctx.gpr[4], 2u);
  EXPECT_EQ(ctx.ps0[3], 33.0);
  EXPECT_EQ(ctx.ps0[5], 55.0);
  EXPECT_EQ(ctx.ps1[5], 55.0);
}

TEST_F(Contract, StackPointerIsCurrentInsideAnAccessorSlowPath) {
  ctx.gpr[4] = kIo;
  ctx.gpr[5] = 0x5005;
  u32 seenR5 = 0;
  fakes::onIo = [&](rt::Ctx& c, u32) { seenR5 = c.gpr[5]; };
  fakes::ioValue = 0x77;
  fakes::fn("c_frame_load")(ctx);
  auto io = fakes::callsOf("ioRead");
  ASSERT_EQ(io.size(), 1u);
  EXPECT_EQ(io[0].addr, kIo);
  EXPECT_EQ(io[0].sp, QV_STACK_TOP - 32);
  EXPECT_EQ(seenR5, 0x5005u);  // other registers are stale there
  EXPECT_EQ(ctx.gpr[3], 0x77u);
  EXPECT_EQ(ctx.gpr[5], 9u);
  EXPECT_EQ(ctx.gpr[1], QV_STACK_TOP);
}

TEST_F(Contract, BlrAfterMtlrReturnsToTheHostCaller) {
  ctx.gpr[4] = 0x80001234;
  fakes::fn("c_mtlr_blr")(ctx);
  EXPECT_EQ(ctx.gpr[3], 7u);
  EXPECT_EQ(ctx.lr, 0x80001234u);
  EXPECT_TRUE(fakes::callsOf("dispatch").empty());
}

TEST_F(Contract, HookedEntryRunsTheHookAndKeepsItsBody) {
  const u32 a = rt::gameSym("c_hooked");
  fakes::fn("c_hooked")(ctx);
  EXPECT_EQ(ctx.gpr[3], 1234u);
  fakes::fn("c_call_hooked")(ctx);
  EXPECT_EQ(ctx.gpr[3], 1235u);
  ctx.gpr[3] = 0;
  rt::dispatch(ctx, a);
  EXPECT_EQ(ctx.gpr[3], 1234u);
  rt::HostFn orig = nullptr;
  for (const rt::FuncEntry* e = rt::g_origTable; e->fn; ++e)
    if (e->addr == a) orig = e->fn;
  ASSERT_NE(orig, nullptr);
  orig(ctx);
  EXPECT_EQ(ctx.gpr[3], 99u);
  // The kept body has the hooked entry's check.
  rt::g_fnFlags[index("c_hooked")] = rt::kFnTrace;
  orig(ctx);
  auto e = fakes::callsOf("fnEntry");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].addr, a);
}

TEST_F(Contract, IdleLoopWaitsOnEveryRepeat) {
  rt::store<4>(QV_DATA, 0);
  ctx.gpr[3] = QV_DATA;
  rt::g_irqPending = 1;
  int waits = 0;
  fakes::onIdle = [&](rt::Ctx&, u32) {
    if (++waits == 3) rt::store<4>(QV_DATA, 1);
  };
  fakes::fn("c_idle")(ctx);
  auto idle = fakes::callsOf("idleWait");
  ASSERT_EQ(idle.size(), 3u);
  for (const auto& c : idle) EXPECT_EQ(c.addr, rt::gameSym("c_idle_head"));
  EXPECT_TRUE(fakes::callsOf("safepoint").empty());
  EXPECT_EQ(ctx.gpr[4], 4u);
}

TEST_F(Contract, IndirectCallGoesThroughDispatch) {
  ctx.gpr[3] = rt::gameSym("c_set0");
  fakes::fn("c_indirect")(ctx);
  auto d = fakes::callsOf("dispatch");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].addr, rt::gameSym("c_set0"));
  EXPECT_EQ(d[0].lr, rt::gameSym("c_indirect") + 0x14);
  EXPECT_EQ(d[0].sp, QV_STACK_TOP - 16);
  EXPECT_EQ(ctx.gpr[3], 1000u);
}

TEST_F(Contract, BranchesAndFallThroughIntoOtherEntriesAreTailCalls) {
  fakes::fn("c_tail")(ctx);
  EXPECT_EQ(ctx.gpr[3], 3u);
  EXPECT_EQ(ctx.gpr[31], 77u);
  EXPECT_EQ(ctx.lr, 0x80001000u);
  fakes::fn("c_fall")(ctx);
  EXPECT_EQ(ctx.gpr[30], 11u);
  ctx.gpr[30] = 5;
  fakes::fn("c_fall_next")(ctx);
  EXPECT_EQ(ctx.gpr[30], 15u);
}

}  // namespace
