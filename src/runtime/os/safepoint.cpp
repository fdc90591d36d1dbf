// Safepoints, exception delivery to the guest's handlers, and the guest
// backtrace.
#include "runtime/os/safepoint.h"

#include <string>

#include "runtime/base/log.h"
#include "runtime/base/sigsafe.h"
#include "runtime/base/state.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/os/events.h"
#include "runtime/os/os_calls.h"
#include "runtime/os/threads_internal.h"

namespace rt {

u64 g_safepoints = 0;

namespace thr {
ExceptionFrame s_framePool[kFrames];
u8 s_frameUsed[kFrames];
ExceptionFrame* s_resumeFrame = nullptr;
}  // namespace thr

using namespace thr;

namespace {

// Guest low memory kept by the OS: the current OSContext and the handler table.
constexpr u32 kCurrentContext = 0x800000D4;
constexpr u32 kHandlerTable = 0x80003000;
// Where an interrupt goes when the guest has no current context.
constexpr u32 kScratchContext = 0x8F07F000;
constexpr int kBacktraceFrames = 24;
constexpr u32 kBacktraceMaxFrame = 0x100000;

int s_warned = 0;

void storeRegs(const Ctx& ctx, u32 c, u32 pc) {
  for (u32 i = 0; i < 32; ++i) wr32(c + kOsGpr + 4 * i, ctx.gpr[i]);
  wr32(c + kOsCr, ctx.getcr());
  wr32(c + kOsLr, ctx.lr);
  wr32(c + kOsCtr, ctx.ctr);
  wr32(c + kOsXer, ctx.getxer());
  wr32(c + kOsSrr0, pc);
  wr32(c + kOsSrr1, ctx.msr);
  for (u32 i = 1; i < 8; ++i) wr32(c + kOsGqr1 + 4 * (i - 1), ctx.gqr[i]);
  wr16(c + kOsState, rd16(c + kOsState) | kOsStateException);
}

ExceptionFrame* takeFrame() {
  for (int i = 0; i < kFrames; ++i) {
    if (!s_frameUsed[i]) {
      s_frameUsed[i] = 1;
      return &s_framePool[i];
    }
  }
  fatal("more than %d exceptions in flight", kFrames);
}

// The interrupted context continues: its registers come back exactly as they
// were at delivery, whatever the handler wrote into the OSContext.
void resumeInterrupted(ExceptionFrame* mine) {
  ExceptionFrame* f = mine;
  if (s_resumeFrame) {
    f = s_resumeFrame;
    s_resumeFrame = nullptr;
  }
  if (s_log) logf("irq", "return from exception to %08X on fiber %d", f->pc, int(s_cur->id));
  Ctx& ctx = s_cur->ctx;
  void* jb = ctx.jmpBuf;
  Fiber* fiber = ctx.fiber;
  ctx = f->saved;
  ctx.jmpBuf = jb;
  ctx.fiber = fiber;
  if (auto it = s_recs.find(f->ctxAddr); it != s_recs.end() && it->second.frame == f) {
    it->second = Rec{s_cur, kRecRunning, nullptr, nullptr};
  }
  s_frameUsed[f - s_framePool] = 0;
}

}  // namespace

void safepoint(Ctx& ctx, u32 pc) {
  ++g_safepoints;
  if (state::g_pending == 1) state::service(ctx);
  g_irqPending.store(0, std::memory_order_relaxed);
  runDueEvents();
  if (!(ctx.msr & kMsrEE)) return;
  if (piPending()) {
    deliverException(ctx, 4, pc);
  } else if (decPending()) {
    decAck();
    deliverException(ctx, 8, pc);
  }
  if (g_irqLine.load(std::memory_order_relaxed) && (ctx.msr & kMsrEE)) {
    g_irqPending.store(1, std::memory_order_relaxed);
  }
}

void deliverException(Ctx& ctx, u32 exc, u32 pc) { deliverExceptionTo(ctx, exc, pc, 0, 0); }

void deliverExceptionTo(Ctx& ctx, u32 exc, u32 pc, u32 handler, u32 arg) {
  u32 c = rd32(kCurrentContext);
  if (!c) {
    c = kScratchContext;
    if (s_warned < 4) {
      ++s_warned;
      std::string bt = guestBacktrace();
      if (!bt.empty() && bt.back() == '\n') bt.pop_back();
      logf("irq", "exception %u at %08X with no current context: saved to a scratch context; %s", exc, pc, bt.c_str());
    }
  }
  storeRegs(ctx, c, pc);
  if (s_log) {
    logf("irq", "exception %u at %08X, context %08X, handler %08X, INTSR&MASK pending=%d", exc, pc, c,
         rd32(kHandlerTable + 4 * exc), int(piPending()));
  }
  ExceptionFrame* const frame = takeFrame();
  frame->ctxAddr = c;
  frame->pc = pc;
  frame->saved = ctx;
  s_recs[c] = Rec{s_cur, kRecException, nullptr, frame};
  if (rt_setjmp(&frame->jb) == 0) {
    u32 h = handler;
    if (!h) {
      h = rd32(kHandlerTable + 4 * exc);
      if (!h) fatal("exception %u at %08X with no handler installed", exc, pc);
      ctx.gpr[3] = exc;
      ctx.gpr[4] = c;
    } else {
      ctx.gpr[3] = c;
      ctx.gpr[4] = arg;
    }
    ctx.srr0 = pc;
    ctx.srr1 = ctx.msr;
    ctx.msr &= ~kMsrEE;
    ctx.lr = 0;
    dispatch(ctx, h);
    logf("irq", "exception %u handler %08X returned instead of loading a context", exc, h);
  }
  // Either the guest loaded the context again (resumeLocal jumped back here)
  // or its handler returned.
  resumeInterrupted(frame);
}

namespace {

// The running fiber's guest frames, piece by piece: the text is built without
// allocating, so a crash handler can write it as it goes.
template <class Emit>
void walkBacktrace(Emit&& emit) {
  if (!s_cur) return;
  const Ctx& ctx = s_cur->ctx;
  SafeText head;
  head.add("guest calls (fiber ").dec(s_cur->id).add(", newest first): ");
  describeAddrInto(head, ctx.lr);
  emit(head);
  u32 sp = ctx.gpr[1];
  for (int i = 0; i < kBacktraceFrames; ++i) {
    u32 next = peekGuest32(sp);
    if (!(sp < next && next - sp <= kBacktraceMaxFrame)) break;
    SafeText frame;
    frame.add(" < ");
    describeAddrInto(frame, peekGuest32(next + 4));
    emit(frame);
    sp = next;
  }
  SafeText end;
  end.add('\n');
  emit(end);
}

}  // namespace

std::string fiberBacktrace() {
  std::string t;
  walkBacktrace([&t](const SafeText& piece) { t.append(piece.c_str(), piece.size()); });
  return t;
}

void writeFiberBacktrace(int fd) {
  walkBacktrace([fd](const SafeText& piece) { writeAll(fd, piece); });
}

}  // namespace rt
