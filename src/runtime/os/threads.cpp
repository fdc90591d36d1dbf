#include "runtime/os/threads.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "runtime/base/log.h"
#include "runtime/base/sigsafe.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/os/events.h"
#include "runtime/os/fiber_asan.h"
#include "runtime/os/threads_internal.h"

namespace rt {
namespace thr {

HostFiber s_fibers[kFibers];
HostFiber* s_cur = nullptr;
u32 s_nextId = 0;
bool s_log = false;
std::unordered_map<u32, Rec> s_recs;

namespace {

JmpBuf s_root;
void (*s_rootFn)() = nullptr;
u32 s_addrInitContextOrig = 0;
u32 s_addrSaveContext = 0;
int s_limit = 0;  // read on first use
int s_reclaimLogs = 0;
// Floating-point modes at start-up: every fresh fiber begins with them, not
// with whatever the thread that started it had set.
u64 s_fpuStart = 0;

u64 currentFpu() {
  u32 mxcsr = 0;
  u16 fcw = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  asm volatile("fnstcw %0" : "=m"(fcw));
  return u64(mxcsr) | u64(fcw) << 32;
}

const char* stateName(u32 state) {
  switch (state) {
    case kRecFresh:
      return "fresh";
    case kRecRunning:
      return "running";
    case kRecSaved:
      return "saved";
    case kRecException:
      return "exception";
  }
  return "unknown";
}

// The symbol list this build was translated with, for the fatal text.
#ifndef QV_BUILD_SYMBOLS
#define QV_BUILD_SYMBOLS "the build's symbol list"
#endif

// The guest's own context routine a hook wraps. A program without a
// scheduler has none; only a call of the hook needs it.
u32 contextRoutine(u32& addr, const char* name) {
  if (!addr) addr = gameSym(name);
  if (!addr) fatal("symbol %s missing from %s", name, QV_BUILD_SYMBOLS);
  return addr;
}

// Runs the guest's own body of a hooked function.
void runOrig(Ctx& ctx, u32 ea) {
  if (HostFn fn = lookupOrig(ea)) {
    fn(ctx);
  } else {
    interpret(ctx, ea);  // no translated body kept: the guest code still runs
  }
}

int readFiberLimit() {
  const char* v = getenv("J5_FIBER_LIMIT");
  if (!v || !*v) return kFibers;
  char* end = nullptr;
  long n = strtol(v, &end, 10);
  return (end != v && n >= 4 && n <= kFibers) ? int(n) : kFibers;
}

HostFiber* takeFree() {
  for (int i = 1; i < s_limit; ++i) {
    HostFiber& f = s_fibers[i];
    if (f.inUse) continue;
    if (!f.stackBase) commitStack(i);
    f.inUse = true;
    f.entry = 0;
    f.ctx = Ctx{};
    f.ctx.fiber = &f;
    f.pendingCtx = 0;
    f.id = ++s_nextId;
    prepareJb(f);
    return &f;
  }
  return nullptr;
}

// Frees the fibers whose guest threads ended: nothing saved or interrupted
// lives on them any more.
int reclaim() {
  int n = 0;
  for (int i = 1; i < kFibers; ++i) {
    HostFiber* f = &s_fibers[i];
    if (!f->inUse || f == s_cur) continue;
    bool holds = false;
    for (const auto& [addr, rec] : s_recs) {
      if (rec.fiber == f && (rec.state == kRecSaved || rec.state == kRecException)) holds = true;
    }
    if (holds) continue;
    std::erase_if(s_recs, [f](const auto& kv) { return kv.second.fiber == f; });
    f->inUse = false;
    ++n;
  }
  return n;
}

HostFiber* newFiber() {
  if (!s_limit) s_limit = readFiberLimit();
  if (HostFiber* f = takeFree()) return f;
  if (int n = reclaim()) {
    if (s_reclaimLogs < 4) {
      ++s_reclaimLogs;
      logf("thread", "%d fibers of ended guest threads back in the pool", n);
    }
    if (HostFiber* f = takeFree()) return f;
  }
  fatal("more than %u guest threads", u32(s_limit - 1));
}

// The sanitizer's view of the stacks: the fake frames each one left with
// (the root's in the last slot) and the root's bounds, learnt on the first
// switch away from it.
void* s_asanFake[kFibers + 1];
const void* s_rootStack = nullptr;
size_t s_rootStackSize = 0;

void** asanSlot(const HostFiber* f) { return &s_asanFake[f ? f - s_fibers : kFibers]; }

void asanLanded(const HostFiber* on, bool fresh) {
  const void* from = nullptr;
  size_t fromSize = 0;
  fiberasan::finishSwitch(fresh ? nullptr : *asanSlot(on), &from, &fromSize);
  auto* region = static_cast<const u8*>(fiberStackRegion());
  auto* p = static_cast<const u8*>(from);
  if (p && !(region && p >= region && p < region + u64(kFibers) * kStackBytes)) {
    s_rootStack = from;
    s_rootStackSize = fromSize;
  }
}

// `me` is the fiber that leaves (null for the root); it continues here when
// something jumps back to `from`.
int switchStack(JmpBuf* from, HostFiber* me, HostFiber* to) {
  fiberasan::startSwitch(asanSlot(me), to->stackBase, kStackBytes);
  int v = rt_setjmp(from);
  if (v == 0) rt_longjmp(&to->jb, 1);
  asanLanded(me, false);
  return v;
}

void switchToRoot(HostFiber* me) {
  fiberasan::startSwitch(asanSlot(me), s_rootStack, s_rootStackSize);
  if (rt_setjmp(&me->jb) == 0) rt_longjmp(&s_root, 1);
  asanLanded(me, false);
}

[[noreturn]] void resumeLocal(u32 a) {
  auto it = s_recs.find(a);
  if (it == s_recs.end() || it->second.fiber != s_cur) {
    fatal("resume of context %08X on fiber %d, which does not own it", a, int(s_cur->id));
  }
  Rec& r = it->second;
  if (r.state == kRecSaved) {
    if (!r.resume) fatal("context %08X was saved without a resume point", a);
    s_cur->ctx.resumeCtx = a;
    rt_longjmp(r.resume, 1);
  }
  if (r.state == kRecException && r.frame) {
    s_resumeFrame = r.frame;
    rt_longjmp(&r.frame->jb, 1);
  }
  fatal("context %08X cannot be resumed (state %d)", a, int(r.state));
}

[[noreturn]] void switchTo(HostFiber* f, u32 a) {
  HostFiber* me = s_cur;
  f->pendingCtx = a;
  s_cur = f;
  switchStack(&me->jb, me, f);
  s_cur = me;
  resumeLocal(me->pendingCtx);
}

void readRegs(Ctx& ctx, u32 a) {
  for (int i = 0; i < 32; ++i) ctx.gpr[i] = rd32(a + kOsGpr + 4 * u32(i));
  ctx.mtcrf(0xFF, rd32(a + kOsCr));
  ctx.lr = rd32(a + kOsLr);
  ctx.ctr = rd32(a + kOsCtr);
  ctx.setxer(rd32(a + kOsXer));
  for (u32 i = 1; i < 8; ++i) ctx.gqr[i] = rd32(a + kOsGqr1 + 4 * (i - 1));
}

}  // namespace

u8* stackBaseOf(int i) {
  auto* region = static_cast<u8*>(fiberStackRegion());
  return region ? region + u64(i) * kStackBytes : nullptr;
}

void commitStack(int i) {
  u8* base = stackBaseOf(i);
  if (!base || mprotect(base, kStackBytes, PROT_READ | PROT_WRITE) != 0) {
    fatal("cannot commit the stack of fiber %d", i);
  }
  s_fibers[i].stackBase = base;
  s_fibers[i].stackTop = base + kStackBytes;
}

void prepareJb(HostFiber& f) {
  memset(&f.jb, 0, sizeof f.jb);
  f.jb.w[0] = reinterpret_cast<u64>(&f);
  f.jb.w[1] = reinterpret_cast<u64>(&fiberEntry);
  f.jb.w[kJbRip] = reinterpret_cast<u64>(&j5FiberTrampoline);
  f.jb.w[kJbRsp] = (reinterpret_cast<u64>(f.stackTop) & ~u64(15)) - 64;
  f.jb.w[kJbFpu] = s_fpuStart ? s_fpuStart : currentFpu();
}

void fiberEntry(HostFiber* f) {
  asanLanded(f, true);
  Ctx& ctx = f->ctx;
  if (f->entry) {
    dispatch(ctx, f->entry);
    logf("boot", "the game returned from its entry point");
    quit(0);
  }
  const u32 a = f->pendingCtx;
  readRegs(ctx, a);
  ctx.msr = rd32(a + kOsSrr1);
  ctx.fpscr = rd32(a + kOsFpscr);
  ctx.fiber = f;
  s_recs[a] = Rec{f, kRecRunning, nullptr, nullptr};
  u32 pc = rd32(a + kOsSrr0);
  logf("thread", "fiber %d starts context %08X at %s (sp=%08X)", int(f->id), a, describeAddr(pc).c_str(), ctx.gpr[1]);
  dispatch(ctx, pc);
  dispatch(ctx, ctx.lr);
  fatal("thread context %08X ran past its exit (lr=%08X)", a, ctx.lr);
}

}  // namespace thr

using namespace thr;

namespace {
Ctx& fiberCtx() { return s_cur ? s_cur->ctx : s_fibers[0].ctx; }
}  // namespace

std::string fiberBacktrace();
void writeFiberBacktrace(int fd);

// Linking this file puts the fibers behind curCtx and guestBacktrace.
// The jump buffer lives in this frame, which stays on the fiber's stack
// until the rest of the scheduler has run.
__attribute__((noinline)) void interpSavePoint(Ctx& ctx, u32 next, void (*rest)(Ctx&, u32)) {
  JmpBuf jb;
  ctx.lr = next;
  if (rt_setjmp(&jb) == 0) {
    ctx.jmpBuf = &jb;
    hle_OSSaveContext(ctx);
  } else {
    ctxResumed(curCtx());
  }
  rest(curCtx(), next);
}
// The crash reports get the same frames through a writer that neither
// allocates nor locks.
[[maybe_unused]] const bool s_hooked = (g_threadHooks = {fiberCtx, fiberBacktrace, interpSavePoint},
                                        g_safeGuestBacktrace = writeFiberBacktrace, true);

void threadsInit(Ctx*& out) {
  HostFiber& boot = s_fibers[0];
  if (!boot.stackBase) commitStack(0);
  boot.inUse = true;
  boot.ctx.fiber = &boot;
  s_cur = &boot;
  out = &boot.ctx;
  s_log = envFlag("J5_IRQ_LOG");
  s_fpuStart = currentFpu();
  s_addrInitContextOrig = gameSym("OSInitContext");
  s_addrSaveContext = gameSym("OSSaveContext");
}

void threadsRun(u32 entry) {
  HostFiber& boot = s_fibers[0];
  boot.entry = entry;
  prepareJb(boot);
  for (;;) {
    // The root comes back here whenever a fiber yields to it; after a state
    // load s_cur may be another fiber than the one that yielded.
    switchStack(&s_root, nullptr, s_cur);
    if (void (*fn)() = s_rootFn) {
      s_rootFn = nullptr;
      fn();
    }
  }
}

void threadsYieldToRoot(void (*fn)()) {
  s_rootFn = fn;
  switchToRoot(s_cur);
}

void hle_OSSaveContext(Ctx& ctx) {
  const u32 a = ctx.gpr[3];
  runOrig(ctx, contextRoutine(s_addrSaveContext, "OSSaveContext"));
  auto* jb = static_cast<JmpBuf*>(ctx.jmpBuf);
  s_recs[a] = Rec{s_cur, kRecSaved, jb, nullptr};
  if (s_log) logf("ctx", "save %08X on fiber %d (jb %p, lr %08X)", a, int(s_cur->id), ctx.jmpBuf, ctx.lr);
  ctx.jmpBuf = nullptr;
}

void hle_OSInitContext(Ctx& ctx) {
  const u32 a = ctx.gpr[3];
  runOrig(ctx, contextRoutine(s_addrInitContextOrig, "OSInitContext"));
  s_recs[a] = Rec{nullptr, kRecFresh, nullptr, nullptr};
}

void hle_OSLoadContext(Ctx& ctx) {
  const u32 a = ctx.gpr[3];
  u32 st = rd16(a + kOsState);
  if (st & kOsStateException) wr16(a + kOsState, st & ~u32(kOsStateException));
  auto it = s_recs.find(a);
  if (s_log) {
    logf("ctx", "load %08X from fiber %d: %s", a, int(s_cur->id),
         it == s_recs.end() ? "unknown" : stateName(it->second.state));
  }
  // A record without a fiber has nothing to resume: it starts like a fresh one.
  if (it == s_recs.end() || it->second.state == kRecFresh || !it->second.fiber) switchTo(newFiber(), a);
  if (it->second.fiber == s_cur) resumeLocal(a);
  switchTo(it->second.fiber, a);
}

void ctxResumed(Ctx& ctx) {
  const u32 a = ctx.resumeCtx;
  for (u32 i : {0u, 1u, 2u}) ctx.gpr[i] = rd32(a + kOsGpr + 4 * i);
  for (u32 i = 13; i < 32; ++i) ctx.gpr[i] = rd32(a + kOsGpr + 4 * i);
  ctx.gpr[3] = rd32(a + kOsGpr + 12);
  ctx.gpr[4] = rd32(a + kOsGpr + 16);
  ctx.mtcrf(0xFF, rd32(a + kOsCr));
  ctx.lr = rd32(a + kOsLr);
  ctx.ctr = rd32(a + kOsCtr);
  ctx.setxer(rd32(a + kOsXer));
  for (u32 i = 1; i < 8; ++i) ctx.gqr[i] = rd32(a + kOsGqr1 + 4 * (i - 1));
  ctx.msr = rd32(a + kOsSrr1);
  if (auto it = s_recs.find(a); it != s_recs.end()) it->second.state = kRecRunning;
  if ((ctx.msr & kMsrEE) && g_irqLine.load(std::memory_order_relaxed)) {
    g_irqPending.store(1, std::memory_order_relaxed);
  }
}

}  // namespace rt
