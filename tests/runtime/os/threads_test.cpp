// Guest threads on host fibers, driven by host functions that pose as the
// translated scheduler and thread entries, with OSContexts in main memory.
#include "runtime/os/threads.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "runtime/cpu/access.h"
#include "runtime/os/events.h"
#include "threads_fakes.h"

namespace rt {
namespace {

using fake::note;
using qvtest::runChild;
using qvtest::stripStamps;

constexpr u32 kCtxA = 0x80100000;  // the boot thread's OSContext
constexpr u32 kCtxB = 0x80100400;
constexpr u32 kCtxC = 0x80100800;
constexpr u32 kThreadB = 0x80011000;
constexpr u32 kThreadC = 0x80012000;
constexpr u32 kThreadMain = 0x80013000;

bool roundsUp() { return fegetround() == FE_UPWARD; }

// Three threads pass control round A -> B -> C -> A through the hooks.
void threadB(Ctx& ctx) {
  fesetround(FE_UPWARD);  // each fiber keeps its own rounding mode
  ctx.gpr[31] = 0xB0000000;
  for (int i = 0;; ++i) {
    note("B%d r31=%08X up=%d", i, curCtx().gpr[31], roundsUp());
    curCtx().gpr[31] += 1;
    fake::yieldTo(kCtxB, kCtxC);
  }
}

void threadC(Ctx&) {
  for (int i = 0;; ++i) {
    note("C%d up=%d", i, roundsUp());
    fake::yieldTo(kCtxC, kCtxA);
  }
}

void threeThreads(Ctx& ctx) {
  fake::addFn(kThreadB, threadB);
  fake::addFn(kThreadC, threadC);
  fake::initContext(kCtxB, kThreadB, 0x80200000, 0);
  fake::initContext(kCtxC, kThreadC, 0x80210000, 0);
  ctx.gpr[31] = 0xA0000000;
  for (int i = 0; i < 3; ++i) {
    note("A%d r31=%08X up=%d", i, curCtx().gpr[31], roundsUp());
    fake::yieldTo(kCtxA, kCtxB);
  }
  fake::finish();
}

TEST(Threads, ThreeThreadsSwitchThroughTheHooks) {
  auto r = runChild([] { fake::boot(threeThreads); });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string err = stripStamps(r.err);
  EXPECT_NE(err.find("fiber 1 starts context 80100400 at 80011000 (ThreadB) (sp=80200000)\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("fiber 2 starts context 80100800 at 80012000 (ThreadC) (sp=80210000)\n"), std::string::npos);
  EXPECT_NE(err.find("trace:\n"
                     "A0 r31=A0000000 up=0\nB0 r31=B0000000 up=1\nC0 up=0\n"
                     "A1 r31=A0000000 up=0\nB1 r31=B0000001 up=1\nC1 up=0\n"
                     "A2 r31=A0000000 up=0\nB2 r31=B0000002 up=1\nC2 up=0\n"),
            std::string::npos)
      << err;
}

// With J5_IRQ_LOG the hooks say what they do.
TEST(Threads, ContextLogLines) {
  auto r = runChild([] {
    qvtest::setEnv("J5_IRQ_LOG", "1");
    fake::boot(threeThreads);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string err = stripStamps(r.err);
  EXPECT_NE(err.find("load 80100400 from fiber 0: fresh\n"), std::string::npos) << err;
  EXPECT_NE(err.find("load 80100000 from fiber 2: saved\n"), std::string::npos);
  EXPECT_NE(err.find("save 80100000 on fiber 0 (jb 0x"), std::string::npos);
  EXPECT_NE(err.find(", lr 80001200)\n"), std::string::npos);
}

// A thread that ends loads another context without saving its own.
void endingThread(Ctx& ctx) {
  note("thread %u", ctx.gpr[3]);
  ctx.gpr[3] = kCtxA;
  hle_OSLoadContext(ctx);
}

void fiveEndingThreads(Ctx&) {
  fake::addFn(kThreadMain, endingThread);
  for (u32 k = 0; k < 5; ++k) {
    u32 c = kCtxB + k * 0x400;
    fake::initContext(c, kThreadMain, 0x80200000 + k * 0x10000, k);
    fake::yieldTo(kCtxA, c);
  }
  fake::finish();
}

TEST(Threads, FinishedThreadsGiveTheirFibersBack) {
  auto r = runChild([] {
    qvtest::setEnv("J5_FIBER_LIMIT", "4");
    fake::boot(fiveEndingThreads);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string err = stripStamps(r.err);
  EXPECT_NE(err.find("trace:\nthread 0\nthread 1\nthread 2\nthread 3\nthread 4\n"), std::string::npos) << err;
  EXPECT_NE(err.find("fiber 3 starts context 80100C00"), std::string::npos) << err;
  EXPECT_NE(err.find("3 fibers of ended guest threads back in the pool\nfiber 4 starts context 80101000"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("fiber 5 starts context 80101400"), std::string::npos) << err;
}

// A thread that saves itself and gives control back to the boot thread.
void yieldingThread(Ctx& ctx) {
  u32 own = ctx.gpr[3];
  note("thread %08X", own);
  for (;;) fake::yieldTo(own, kCtxA);
}

void fourWaitingThreads(Ctx&) {
  fake::addFn(kThreadMain, yieldingThread);
  for (u32 k = 0; k < 4; ++k) {
    u32 c = kCtxB + k * 0x400;
    fake::initContext(c, kThreadMain, 0x80200000 + k * 0x10000, c);
    fake::yieldTo(kCtxA, c);
  }
  fake::finish();
}

TEST(Threads, FiberLimit) {
  struct Case {
    const char* limit;
    bool fatal;
  };
  // 4 leaves three fibers beside the boot fiber; out-of-range values mean 16.
  for (Case c : {Case{"4", true}, Case{"3", false}, Case{"17", false}, Case{"x", false}}) {
    auto r = runChild([&] {
      qvtest::setEnv("J5_FIBER_LIMIT", c.limit);
      fake::boot(fourWaitingThreads);
    });
    std::string err = stripStamps(r.err);
    if (c.fatal) {
      EXPECT_EQ(r.exitCode, 1) << c.limit;
      EXPECT_NE(err.find("\nFATAL: more than 3 guest threads\nguest calls (fiber 0, newest first): "),
                std::string::npos)
          << err;
      EXPECT_EQ(err.find("fiber 4 starts"), std::string::npos);
    } else {
      EXPECT_EQ(r.exitCode, 0) << c.limit << err;
      EXPECT_NE(err.find("fiber 4 starts context 80101000"), std::string::npos) << err;
    }
  }
}

void returningThread(Ctx& ctx) { note("returning, lr=%08X", ctx.lr); }

void threadRunsPastItsExit(Ctx&) {
  fake::addFn(kThreadMain, returningThread);
  fake::addFn(0x80014000, returningThread);  // what the thread's lr leads to returns too
  fake::initContext(kCtxB, kThreadMain, 0x80200000, 0);
  wr32(kCtxB + 0x84, 0x80014000);
  fake::yieldTo(kCtxA, kCtxB);
  fake::finish(5);
}

TEST(Threads, ThreadReturnGoesToItsLrThenStops) {
  auto r = runChild([] { fake::boot(threadRunsPastItsExit); });
  EXPECT_EQ(r.exitCode, 1);
  std::string err = stripStamps(r.err);
  EXPECT_NE(err.find("FATAL: thread context 80100400 ran past its exit (lr=80014000)\n"), std::string::npos) << err;
}

// Loading the running thread's own saved context resumes it on its own fiber.
void loadOwnSaved(Ctx&) {
  fake::yieldTo(kCtxA, kCtxA);
  note("resumed, r3=%u", curCtx().gpr[3]);
  fake::finish();
}

TEST(Threads, LoadingOwnSavedContextResumesInPlace) {
  auto r = runChild([] { fake::boot(loadOwnSaved); });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("trace:\nresumed, r3=1\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("starts context"), std::string::npos);
}

// An interrupt line raised while a thread was suspended makes the resumed
// thread stop at its next safepoint, but only when it runs with interrupts on.
void suspendedThread(Ctx& ctx) {
  ctx.msr = 0x9032;
  fake::yieldTo(kCtxB, kCtxA);
  note("EE on: pending=%u", g_irqPending.load());
  curCtx().msr = 0x1032;
  fake::yieldTo(kCtxB, kCtxA);
  note("EE off: pending=%u", g_irqPending.load());
  fake::finish();
}

void raiseWhileSuspended(Ctx&) {
  fake::addFn(kThreadB, suspendedThread);
  fake::initContext(kCtxB, kThreadB, 0x80200000, 0);
  fake::yieldTo(kCtxA, kCtxB);
  for (;;) {
    g_irqLine = 1;
    g_irqPending = 0;
    fake::yieldTo(kCtxA, kCtxB);
  }
}

TEST(Threads, ResumedThreadTakesAPendingInterruptOnlyWithEE) {
  auto r = runChild([] { fake::boot(raiseWhileSuspended); });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("trace:\nEE on: pending=1\nEE off: pending=0\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace rt
