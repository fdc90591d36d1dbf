// Safepoints and exception delivery through the guest's handler table, and
// the guest backtrace, on fibers driven by host functions posing as guest code.
#include "runtime/os/safepoint.h"

#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "runtime/base/log.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"
#include "runtime/os/events.h"
#include "runtime/os/threads.h"
#include "threads_fakes.h"

namespace rt {
namespace {

using fake::note;
using qvtest::runChild;
using qvtest::stripStamps;

constexpr u32 kCtxA = 0x80100000;
constexpr u32 kCtxB = 0x80100400;
// The tests store the address of the current OSContext in this word; zero means there is none.
constexpr u32 kCurrent = 0x800000D4;
constexpr u32 kTable = 0x80003000;
constexpr u32 kHandler = 0x80020000;
// Where the registers are expected when an exception arrives while the word at kCurrent is zero.
constexpr u32 kScratchCtx = 0x8F07F000;
constexpr u32 kThreadB = 0x80011000;

// Gives the host function a guest address of its own and stores that address in the table slot of
// the exception. Exception 4 gets address 80020400 and the slot at 80003010.
void installHandler(u32 exc, void (*fn)(Ctx&)) {
  fake::addFn(kHandler + exc * 0x100, fn);
  wr32(kTable + 4 * exc, kHandler + exc * 0x100);
}

// What the OS handlers do: look at the cause, then load the context again.
void handler(Ctx& ctx) {
  u32 c = ctx.gpr[4];
  // In the context, byte 20 is the word of gpr[5] (4 * 5), 0x198 the saved SRR0 and 0x1A2 the
  // state halfword.
  note("handler exc=%u ctx=%08X msr=%04X srr0=%08X srr1=%04X lr=%08X saved r5=%08X pc=%08X state=%04X", ctx.gpr[3], c,
       ctx.msr, ctx.srr0, ctx.srr1, ctx.lr, rd32(c + 20), rd32(c + 0x198), rd16(c + 0x1A2));
  // The cause has to go before the context is loaded, or the next safepoint with interrupts on
  // would deliver it again. For the decrementer only the line bit is dropped here: decPending is
  // cleared by decAck, which the trace counts as acks.
  if (ctx.gpr[3] == 4) {
    fake::piPending = false;
    g_irqLine &= ~1u;
  } else {
    g_irqLine &= ~2u;
  }
  ctx.gpr[5] = 0xDEADDEAD;  // the interrupted code never sees this
  // Spoils the saved r5 in guest memory as well. The test still expects 55555555 afterwards, so
  // the resumed registers must not be taken from this word.
  wr32(c + 20, 0x0BAD0BAD);
  ctx.gpr[3] = c;
  hle_OSLoadContext(ctx);
}

// Returns without loading a context, the case the runtime reports and then carries on from.
void returningHandler(Ctx& ctx) { note("handler %u returns", ctx.gpr[3]); }

// Reads the registers through curCtx() at the time of the call, so it shows what the interrupted
// code has after the delivery.
void show(const char* what) {
  Ctx& c = curCtx();
  note("%s: r5=%08X msr=%04X lr=%08X cr2=%X pending=%u dec=%d acks=%d state=%04X", what, c.gpr[5], c.msr, c.lr, c.cr[2],
       g_irqPending.load(), int(fake::decPending), fake::decAcks, rd16(kCtxA + 0x1A2));
}

// Runs four rounds on the boot fiber: each cause alone, both together, then one with interrupts
// off. The values in r5, lr and cr2 are markers that every later line of the trace must repeat.
void interruptsOnBoot(Ctx& ctx) {
  installHandler(4, handler);
  installHandler(8, handler);
  wr32(kCurrent, kCtxA);
  // 0x8000 is the interrupt enable bit: 0x9032 has it, while 0x1032, used further down, is the
  // same value without it.
  ctx.msr = 0x9032;
  ctx.gpr[5] = 0x55555555;
  ctx.lr = 0x80010100;
  ctx.cr[2] = 4;

  fake::piPending = true;
  // Bit 0 of the line stands for the external interrupt and bit 1 for the decrementer, matching
  // the bits that handler() clears.
  g_irqLine = 1;
  safepoint(ctx, 0x80010040);
  show("after external");

  fake::decPending = true;
  g_irqLine = 2;
  safepoint(ctx, 0x80010080);
  show("after decrementer");

  // Both at once: the external interrupt first, the decrementer next time.
  fake::piPending = true;
  fake::decPending = true;
  g_irqLine = 3;
  // The handler for exception 4 clears bit 0 only, so the line goes from 3 to 2. The trace must
  // then show pending=1, dec=1 and an unchanged ack count: the decrementer is neither lost nor
  // taken early.
  safepoint(ctx, 0x800100C0);
  show("both, first");
  safepoint(ctx, 0x800100C0);
  show("both, second");

  // Interrupts disabled: events run, nothing is delivered, nothing stays pending.
  ctx.msr = 0x1032;
  fake::piPending = true;
  g_irqLine = 1;
  // Set by hand so that pending=0 in the trace proves the safepoint cleared it even though it
  // delivered nothing.
  g_irqPending = 1;
  int runs = fake::dueRuns;
  safepoint(ctx, 0x80010100);
  // Prints the difference because the earlier safepoints may have raised the counter too.
  note("disabled: runs=%d", fake::dueRuns - runs);
  show("disabled");
  fake::finish();
}

TEST(Safepoint, DeliversExternalThenDecrementerAndResumes) {
  auto r = runChild([] { fake::boot(interruptsOnBoot); });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // srr0 is the address given to safepoint() and srr1 the interrupted msr, while the handler
  // itself runs with 1032, interrupts off. The state halfword is 0002 while the exception's save
  // is in the context and 0000 once it has been loaded.
  EXPECT_NE(r.err.find("trace:\n"
                       "handler exc=4 ctx=80100000 msr=1032 srr0=80010040 srr1=9032 lr=00000000 saved r5=55555555 "
                       "pc=80010040 state=0002\n"
                       "after external: r5=55555555 msr=9032 lr=80010100 cr2=4 pending=0 dec=0 acks=0 state=0000\n"
                       "handler exc=8 ctx=80100000 msr=1032 srr0=80010080 srr1=9032 lr=00000000 saved r5=55555555 "
                       "pc=80010080 state=0002\n"
                       "after decrementer: r5=55555555 msr=9032 lr=80010100 cr2=4 pending=0 dec=0 acks=1 state=0000\n"
                       "handler exc=4 ctx=80100000 msr=1032 srr0=800100C0 srr1=9032 lr=00000000 saved r5=55555555 "
                       "pc=800100C0 state=0002\n"
                       "both, first: r5=55555555 msr=9032 lr=80010100 cr2=4 pending=1 dec=1 acks=1 state=0000\n"
                       "handler exc=8 ctx=80100000 msr=1032 srr0=800100C0 srr1=9032 lr=00000000 saved r5=55555555 "
                       "pc=800100C0 state=0002\n"
                       "both, second: r5=55555555 msr=9032 lr=80010100 cr2=4 pending=0 dec=0 acks=2 state=0000\n"
                       "disabled: runs=1\n"
                       "disabled: r5=55555555 msr=1032 lr=80010100 cr2=4 pending=0 dec=0 acks=2 state=0000\n"),
            std::string::npos)
      << r.err;
}

// The interrupt arrives on thread B; its handler switches to the boot thread,
// which later loads B's context: B goes on after its safepoint, on its fiber.
void interruptedThread(Ctx& ctx) {
  ctx.gpr[5] = 0xB5B5B5B5;
  ctx.msr = 0x9032;
  // Delivery saves into the context named here, so it has to be B's before the safepoint.
  wr32(kCurrent, kCtxB);
  fake::piPending = true;
  g_irqLine = 1;
  // Does not come back until the boot thread loads B's context; the handler leaves for A in the
  // meantime.
  safepoint(ctx, 0x80011040);
  note("B resumed r5=%08X msr=%04X", curCtx().gpr[5], curCtx().msr);
  fake::finish();
}

void switchingHandler(Ctx& ctx) {
  note("handler for %08X", ctx.gpr[4]);
  fake::piPending = false;
  g_irqLine = 0;
  // Loads A instead of the interrupted context in gpr[4], which leaves B suspended inside its
  // safepoint.
  ctx.gpr[3] = kCtxA;
  hle_OSLoadContext(ctx);
}

void interruptOtherThread(Ctx&) {
  installHandler(4, switchingHandler);
  fake::addFn(kThreadB, interruptedThread);
  fake::initContext(kCtxB, kThreadB, 0x80200000, 0);
  // Starts B and returns when the handler loads A, not because B yielded.
  fake::yieldTo(kCtxA, kCtxB);
  note("A runs, B's state=%04X", rd16(kCtxB + 0x1A2));
  wr32(kCurrent, kCtxA);
  // Loads the context that the exception saved, not one saved by OSSaveContext. B then ends the
  // child with status 0.
  fake::yieldTo(kCtxA, kCtxB);
  // Reached only if B failed to finish; the status makes the test fail.
  fake::finish(6);
}

TEST(Safepoint, InterruptedThreadResumesWhenItsContextIsLoaded) {
  auto r = runChild([] { fake::boot(interruptOtherThread); });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("trace:\nhandler for 80100400\nA runs, B's state=0002\nB resumed r5=B5B5B5B5 msr=9032\n"),
            std::string::npos)
      << r.err;
}

void scratchAndReturningHandler(Ctx& ctx) {
  installHandler(4, returningHandler);
  wr32(kCurrent, 0);
  ctx.msr = 0x9032;
  // With no stack to follow, the backtrace in the log consists of the link register alone,
  // CallerOne.
  ctx.gpr[1] = 0;
  ctx.gpr[7] = 0x77777777;
  ctx.lr = 0x80030000;
  // g_irqLine is left alone here: the pending cause is enough for a delivery at a direct safepoint
  // call.
  fake::piPending = true;
  safepoint(ctx, 0x80010040);
  // Byte 28 is the word of gpr[7] (4 * 7).
  note("scratch r7=%08X pc=%08X, back with r7=%08X msr=%04X", rd32(kScratchCtx + 28), rd32(kScratchCtx + 0x198),
       curCtx().gpr[7], curCtx().msr);
  fake::finish();
}

TEST(Safepoint, NoCurrentContextUsesTheScratchContext) {
  auto r = runChild([] { fake::boot(scratchAndReturningHandler); });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string err = stripStamps(r.err);
  EXPECT_NE(err.find("exception 4 at 80010040 with no current context: saved to a scratch context; guest calls "
                     "(fiber 0, newest first): 80030000 (CallerOne)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("exception 4 handler 80020400 returned instead of loading a context\n"), std::string::npos);
  EXPECT_NE(err.find("trace:\nhandler 4 returns\nscratch r7=77777777 pc=80010040, back with r7=77777777 msr=9032\n"),
            std::string::npos)
      << err;
}

int s_depth = 0;

// A handler that enables interrupts again while the cause is still pending.
void nestingHandler(Ctx& ctx) {
  ++s_depth;
  // Printed at once instead of through note(), because the fatal stop never reaches finish() and
  // the trace would be lost.
  fprintf(stderr, "depth %d\n", s_depth);
  // Without the enable bit the safepoint below would deliver nothing. The cause is never cleared,
  // so each call goes one delivery deeper.
  ctx.msr |= kMsrEE;
  safepoint(ctx, 0x80020400);
}

void nestedDeliveries(Ctx& ctx) {
  installHandler(4, nestingHandler);
  wr32(kCurrent, kCtxA);
  ctx.msr = 0x9032;
  fake::piPending = true;
  safepoint(ctx, 0x80010040);
  fake::finish(7);
}

TEST(Safepoint, SixtyFifthNestedDeliveryIsFatal) {
  auto r = runChild([] { fake::boot(nestedDeliveries); });
  EXPECT_EQ(r.exitCode, 1);
  std::string err = stripStamps(r.err);
  // The 64th handler still runs and prints its depth; the delivery its safepoint attempts is the
  // 65th and must stop before the handler is entered.
  EXPECT_NE(err.find("depth 64\n\nFATAL: more than 64 exceptions in flight\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("depth 65"), std::string::npos);
}

// Nothing calls installHandler here, so the slot for exception 8, at 80003020, is never filled.
TEST(Safepoint, NoHandlerIsFatal) {
  auto r = runChild([] {
    fake::boot([](Ctx& ctx) {
      wr32(kCurrent, kCtxA);
      ctx.msr = 0x9032;
      fake::decPending = true;
      safepoint(ctx, 0x80010040);
      fake::finish(8);
    });
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(stripStamps(r.err).find("FATAL: exception 8 at 80010040 with no handler installed\n"), std::string::npos)
      << r.err;
}

// A guest stack in main memory: back-chain words and saved return addresses.
struct Frame {
  u32 sp, next, ret;
};

// The frame {80300000, 80300040, 80030000} puts 80300040 at 80300000 and 80030000 at 80300044. A
// next of zero ends the chain and has no return address to store.
void layStack(std::initializer_list<Frame> frames) {
  for (const Frame& f : frames) {
    wr32(f.sp, f.next);
    if (f.next) wr32(f.next + 4, f.ret);
  }
}

TEST(Backtrace, InAFatalReport) {
  auto r = runChild([] {
    fake::boot([](Ctx& ctx) {
      ctx.lr = 0x80011000;
      ctx.gpr[1] = 0x80300000;
      layStack({{0x80300000, 0x80300040, 0x80030000}, {0x80300040, 0x80300100, 0x80031000}, {0x80300100, 0, 0}});
      fatal("guest stopped at %08X", 0x80011000u);
    });
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(stripStamps(r.err).find("\nFATAL: guest stopped at 80011000\n"
                                    "guest calls (fiber 0, newest first): 80011000 (ThreadB) < 80030000 (CallerOne) < "
                                    "80031000 (CallerTwo)\n"),
            std::string::npos)
      << r.err;
}

TEST(Backtrace, StopsAtBadChainsAndAfterTwentyFourFrames) {
  auto r = runChild([] {
    fake::boot([](Ctx& ctx) {
      ctx.lr = 0x80011000;
      // A chain that goes down stops there.
      ctx.gpr[1] = 0x80400000;
      // The second link leads from 80400020 down to 80400010, so its return address, 80031000,
      // must not appear.
      layStack({{0x80400000, 0x80400020, 0x80030000}, {0x80400020, 0x80400010, 0x80031000}});
      note("%s", guestBacktrace().c_str());
      // A frame more than 1 MiB above stops there.
      ctx.gpr[1] = 0x80500000;
      // 80600004 - 80500000 is 0x100004, four bytes over the limit, so not even the first return
      // address is shown.
      layStack({{0x80500000, 0x80600004, 0x80030000}});
      note("%s", guestBacktrace().c_str());
      // Exactly 1 MiB is still followed.
      layStack({{0x80500000, 0x80600000, 0x80030000}, {0x80600000, 0, 0}});
      note("%s", guestBacktrace().c_str());
      // Thirty frames: only twenty-four are shown.
      ctx.gpr[1] = 0x80700000;
      for (u32 i = 0; i < 30; ++i) layStack({{0x80700000 + i * 0x10, 0x80700010 + i * 0x10, 0x80040000 + i}});
      std::string bt = guestBacktrace();
      // Each '<' stands before a frame, and the link register's entry has none. Frame i returns to
      // 80040000 + i, so the 24th has i = 23 and prints as 80040017.
      note("frames=%d last=%s", int(std::count(bt.begin(), bt.end(), '<')), bt.substr(bt.rfind('<')).c_str());
      // An unmapped stack pointer gives only the link register.
      ctx.gpr[1] = 0x12345678;
      note("%s", guestBacktrace().c_str());
      fake::finish();
    });
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The blank lines come from two newlines: the backtrace ends with its own and note() adds
  // another.
  EXPECT_NE(r.err.find("trace:\n"
                       "guest calls (fiber 0, newest first): 80011000 (ThreadB) < 80030000 (CallerOne)\n\n"
                       "guest calls (fiber 0, newest first): 80011000 (ThreadB)\n\n"
                       "guest calls (fiber 0, newest first): 80011000 (ThreadB) < 80030000 (CallerOne)\n\n"
                       "frames=24 last=< 80040017\n\n"
                       "guest calls (fiber 0, newest first): 80011000 (ThreadB)\n\n"),
            std::string::npos)
      << r.err;
}

// Runs in the test process itself, where boot() has not been called.
TEST(Backtrace, EmptyBeforeTheThreadsExist) { EXPECT_EQ(guestBacktrace(), ""); }

}  // namespace
}  // namespace rt
