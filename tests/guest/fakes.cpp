/*
 * Stands in for the runtime that translated code calls: the entry, safepoint, idle, dispatch and
 * I/O functions append to one shared log, and all but fnEntry then run a hook if the test set one.
 * A test can so check which calls were made and in what order, and change the context in the
 * middle of a routine. The rest finds translated functions by guest address or symbol and copies
 * the program into guest memory. A test calls reset first and sets `current` after it, since reset
 * clears both.
 */
#include "fakes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/io.h"
#include "runtime/os/events.h"
#include "runtime/os/safepoint.h"

namespace fakes {

std::vector<Call> calls;
bool fnEntryResult = false;
rt::Ctx* current = nullptr;
std::function<void(rt::Ctx&, rt::u32)> onSafepoint, onIdle, onIo, onDispatch;
rt::u32 ioValue = 0;

void reset() {
  calls.clear();
  fnEntryResult = false;
  current = nullptr;
  onSafepoint = onIdle = onIo = onDispatch = nullptr;
  ioValue = 0;
  rt::g_irqPending = 0;
  memset(rt::g_fnFlags, 0, rt::g_funcCount);
}

std::vector<Call> callsOf(const std::string& what) {
  std::vector<Call> out;
  for (const Call& c : calls)
    if (c.what == what) out.push_back(c);
  return out;
}

// Matches entry addresses only: an address inside a function gives null.
rt::HostFn fnAt(rt::u32 addr) {
  for (rt::u32 i = 0; i < rt::g_funcCount; ++i)
    if (rt::g_funcTable[i].addr == addr) return rt::g_funcTable[i].fn;
  return nullptr;
}

// Uses EXPECT because gtest's ASSERT works only in functions that return void; a missing symbol is
// recorded as a failure and the function still returns.
rt::HostFn fn(const char* name) {
  rt::u32 a = rt::gameSym(name);
  EXPECT_NE(a, 0u) << name;
  rt::HostFn f = fnAt(a);
  EXPECT_NE(f, nullptr) << name;
  return f;
}

void loadProgram() {
  auto bytes = recomp::readFile(QV_GUEST_DOL);
  ASSERT_TRUE(bytes) << QV_GUEST_DOL;
  auto img = recomp::loadDol(*bytes);
  ASSERT_TRUE(img.value) << img.error;
  for (const recomp::Segment& s : img.value->segments) {
    rt::u8* p = rt::physPtr(s.addr, rt::u32(s.bytes.size()));
    ASSERT_NE(p, nullptr);
    memcpy(p, s.bytes.data(), s.bytes.size());
  }
}

}  // namespace fakes

namespace rt {

std::atomic<u32> g_irqPending{0};
std::atomic<u32> g_irqLine{0};

bool fnEntry(Ctx& ctx, u32 ea, u32) {
  fakes::calls.push_back({"fnEntry", ea, ctx.gpr[1], ctx.lr});
  return fakes::fnEntryResult;
}

void safepoint(Ctx& ctx, u32 pc) {
  fakes::calls.push_back({"safepoint", pc, ctx.gpr[1], ctx.lr});
  if (fakes::onSafepoint) fakes::onSafepoint(ctx, pc);
}

void idleWait(Ctx& ctx, u32 pc) {
  fakes::calls.push_back({"idleWait", pc, ctx.gpr[1], ctx.lr});
  if (fakes::onIdle) fakes::onIdle(ctx, pc);
}

void dispatch(Ctx& ctx, u32 ea) {
  fakes::calls.push_back({"dispatch", ea, ctx.gpr[1], ctx.lr});
  // The hook replaces the jump; without one the target runs nested here and returns to the
  // translated caller.
  if (fakes::onDispatch) return fakes::onDispatch(ctx, ea);
  HostFn f = fakes::fnAt(ea);
  ASSERT_NE(f, nullptr) << "dispatch to a non-entry";
  f(ctx);
}

u32 ioRead(u32 ea, u32) {
  Ctx* c = fakes::current;
  // With no current context the call is still logged, with sp and lr as 0, and the hook is
  // skipped.
  fakes::calls.push_back({"ioRead", ea, c ? c->gpr[1] : 0, c ? c->lr : 0});
  if (c && fakes::onIo) fakes::onIo(*c, ea);
  // Read after the hook has run, so onIo can choose the value of this very read.
  return fakes::ioValue;
}

void ioWrite(u32 ea, u32, u32) {
  Ctx* c = fakes::current;
  fakes::calls.push_back({"ioWrite", ea, c ? c->gpr[1] : 0, c ? c->lr : 0});
  if (c && fakes::onIo) fakes::onIo(*c, ea);
}

// The hook of the test program's hooked routine.
void hle_c_hooked(Ctx& ctx) { ctx.gpr[3] = 1234; }

}  // namespace rt
