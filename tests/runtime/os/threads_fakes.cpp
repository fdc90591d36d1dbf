/*
 * Supplies the runtime functions that the thread code links against, so fiber tests run with host
 * functions in place of guest code. boot() sets up memory and threads and enters the test through
 * dispatch(), which looks up guest addresses registered with addFn(). From there yieldTo() and
 * initContext() go through the runtime's context hooks, for which lookupOrig() offers the two OS
 * routines written here. Lines from note() collect in memory and are printed only by finish(), so
 * a child that ends in another way shows no trace.
 */
#include "threads_fakes.h"

#include <stdarg.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

#include "runtime/base/log.h"
#include "runtime/base/state.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/hw/io.h"
#include "runtime/os/events.h"
#include "runtime/os/threads.h"

namespace fake {
namespace {

struct Entry {
  u32 addr;
  void (*fn)(rt::Ctx&);
};
Entry s_fns[64];
int s_fnCount = 0;
std::string s_trace;

// What the guest's OSSaveContext does: registers into the OSContext, with
// 1 in its gpr[3] word and the return address as SRR0; 0 in gpr[3].
void osSaveContext(rt::Ctx& ctx) {
  u32 a = ctx.gpr[3];
  for (u32 i = 0; i < 32; ++i) rt::wr32(a + 4 * i, ctx.gpr[i]);
  // Has to follow the loop, which stored the caller's r3 here. The direct path sees 0 and a later
  // load sees 1, much like the two returns of setjmp.
  rt::wr32(a + 12, 1);
  rt::wr32(a + 0x80, ctx.getcr());
  rt::wr32(a + 0x84, ctx.lr);
  rt::wr32(a + 0x88, ctx.ctr);
  rt::wr32(a + 0x8C, ctx.getxer());
  rt::wr32(a + 0x194, ctx.fpscr);
  rt::wr32(a + 0x198, ctx.lr);
  rt::wr32(a + 0x19C, ctx.msr);
  // Seven words from 0x1A8 on; gqr[0] is not saved.
  for (u32 i = 1; i < 8; ++i) rt::wr32(a + 0x1A8 + 4 * (i - 1), ctx.gqr[i]);
  ctx.gpr[3] = 0;
}

// What the guest's OSInitContext does with (context, pc, sp), plus a thread
// parameter in gpr[6] for the tests.
void osInitContext(rt::Ctx& ctx) {
  u32 a = ctx.gpr[3];
  for (u32 i = 0; i < 0x2C8; i += 4) rt::wr32(a + i, 0);
  rt::wr32(a + 0x198, ctx.gpr[4]);
  rt::wr32(a + 4, ctx.gpr[5]);
  // Byte 12 is the word of gpr[3], where the new thread finds its parameter.
  rt::wr32(a + 12, ctx.gpr[6]);
  rt::wr32(a + 0x19C, 0x9032);
}

}  // namespace

bool piPending = false;
bool decPending = false;
int decAcks = 0;
int dueRuns = 0;
void (*serviceHook)(rt::Ctx&) = nullptr;

// The table has 64 slots, and dispatch() takes the first match, so registering an address again
// does not replace its function.
void addFn(u32 addr, void (*fn)(rt::Ctx&)) { s_fns[s_fnCount++] = {addr, fn}; }

void note(const char* fmt, ...) {
  // Longer lines are cut to 511 characters.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  s_trace += buf;
  s_trace += '\n';
}

void finish(int status) {
  fprintf(stderr, "trace:\n%s", s_trace.c_str());
  fflush(stderr);
  _exit(status);
}

// r3 tells the two ways past the save apart: 0 means the context was just saved and `to` is still
// to be loaded, 1 means `from` was loaded again and the caller goes on.
void yieldTo(u32 from, u32 to) {
  rt::Ctx& ctx = rt::curCtx();
  ctx.gpr[3] = from;
  ctx.lr = kAfterSave;
  // Lives in this frame, which stays on the suspended fiber's stack until the context is loaded.
  rt::JmpBuf jb;
  if (rt_setjmp(&jb) == 0) {
    ctx.jmpBuf = &jb;
    rt::hle_OSSaveContext(ctx);
  } else {
    rt::ctxResumed(rt::curCtx());
  }
  rt::Ctx& now = rt::curCtx();
  if (now.gpr[3] != 0) return;
  now.gpr[3] = to;
  rt::hle_OSLoadContext(now);
}

void initContext(u32 osctx, u32 pc, u32 sp, u32 param) {
  rt::Ctx& ctx = rt::curCtx();
  ctx.gpr[3] = osctx;
  ctx.gpr[4] = pc;
  ctx.gpr[5] = sp;
  ctx.gpr[6] = param;
  rt::hle_OSInitContext(ctx);
}

// Status 80 marks failed memory setup. The entry is registered before threadsRun(), which reaches
// it by address.
void boot(void (*entry)(rt::Ctx&)) {
  if (!rt::memInit()) _exit(80);
  rt::Ctx* ctx = nullptr;
  rt::threadsInit(ctx);
  ctx->msr = rt::kBootMsr;
  constexpr u32 kEntry = 0x80003100;
  addFn(kEntry, entry);
  rt::threadsRun(kEntry);
}

}  // namespace fake

namespace rt {

// The null name at the end stops the loop in gameSym().
const SymName g_symNames[] = {
    {0x80001000, "OSInitContext"}, {0x80001100, "OSSaveContext"},
    {0x80003100, "__start"},       {0x80011000, "ThreadB"},
    {0x80012000, "ThreadC"},       {0x80013000, "ThreadMain"},
    {0x80020000, "Handler"},       {0x80030000, "CallerOne"},
    {0x80031000, "CallerTwo"},     {0, nullptr},
};

u32 gameSym(const char* name) {
  for (const SymName* s = g_symNames; s->name; ++s) {
    if (!strcmp(s->name, name)) return s->addr;
  }
  return 0;
}

HostFn lookupOrig(u32 ea) {
  if (ea == fake::kOSSaveContext) return fake::osSaveContext;
  if (ea == fake::kOSInitContext) return fake::osInitContext;
  return nullptr;
}

void dispatch(Ctx& ctx, u32 ea) {
  for (int i = 0; i < fake::s_fnCount; ++i) {
    if (fake::s_fns[i].addr == ea) return fake::s_fns[i].fn(ctx);
  }
  fake::note("dispatch to unknown %08X", ea);
  fake::finish(90);
}

void interpret(Ctx&, u32 ea) {
  fake::note("interpret %08X", ea);
  fake::finish(91);
}

std::atomic<u32> g_irqPending{0};
std::atomic<u32> g_irqLine{0};

void runDueEvents() { ++fake::dueRuns; }
bool decPending() { return fake::decPending; }
void decAck() {
  fake::decPending = false;
  ++fake::decAcks;
}
bool piPending() { return fake::piPending; }

// No register window here: the thread tests never touch hardware.
u32 ioRead(u32, u32) { return 0; }
void ioWrite(u32, u32, u32) {}

u32 peekGuest32(u32 ea) {
  // The first test keeps the subtraction from wrapping; the - 4 leaves room for a whole word.
  if (ea < kMem1Cached || ea - kMem1Cached > kMem1Size - 4) return 0;
  return rd32(ea);
}

namespace state {
u8 g_pending = 0;
void service(Ctx& ctx) {
  // Cleared before the hook runs, so a request the hook makes is kept.
  g_pending = 0;
  if (fake::serviceHook) fake::serviceHook(ctx);
}
}  // namespace state

}  // namespace rt
