// The "THRD" save-state section: saved and loaded on the root in one
// process, and damaged copies refused without being jumped through.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"
#include "runtime/os/safepoint.h"
#include "runtime/os/threads.h"
#include "threads_fakes.h"

// Declared only for its address, which one of the damaged copies uses as a return address.
extern "C" void j5FiberTrampoline();

namespace rt {
namespace {

using fake::note;
using qvtest::runChild;
using qvtest::stripStamps;

constexpr u32 kCtxA = 0x80100000;
constexpr u32 kCtxB = 0x80100400;
constexpr u32 kThreadB = 0x80011000;

std::vector<u8> s_mem, s_thrd;
// A host variable outside the saved state, so a load does not turn it back. Code that runs a
// second time after the load uses it to tell the two passes apart.
bool s_loaded = false;

// Where things sit in a "THRD" section.
struct Layout {
  size_t cur = 8;
  size_t jb[16] = {};  // 0 for a fiber not in use
  size_t n[16] = {};
  size_t stack[16] = {};
  size_t recs = 0;  // the first record
};

template <class T>
T at(const std::vector<u8>& v, size_t off) {
  T x;
  memcpy(&x, v.data() + off, sizeof x);
  return x;
}
template <class T>
void put(std::vector<u8>& v, size_t off, T x) {
  memcpy(v.data() + off, &x, sizeof x);
}

// Walks the section in order, because the stacks vary in length. A fiber not in use takes only its
// flag byte; one in use adds 1084 bytes of fixed data, a 64-bit stack size and the stack. With
// fiber 0 in use its flag is at 12, jb at 13, n at 1097 and stack at 1105.
Layout layoutOf(const std::vector<u8>& v) {
  Layout l;
  size_t off = 12;
  for (int i = 0; i < 16; ++i) {
    if (!v[off++]) continue;
    l.jb[i] = off;
    off += 256 + 4 + 816 + 4 + 4;
    l.n[i] = off;
    off += 8;
    l.stack[i] = off;
    off += at<u64>(v, l.n[i]);
  }
  size_t frames = 0;
  // These 64 bytes add up to the number of 1088-byte blocks that follow them.
  for (int k = 0; k < 64; ++k) frames += v[off + k];
  off += 64 + frames * 1088;
  l.recs = off + 8;
  return l;
}

// Byte offsets from the start of a saved jump buffer.
constexpr size_t kRip = 6 * 8, kRsp = 7 * 8, kFpu = 8 * 8;

struct Damage {
  const char* name;
  const char* why;  // the reason the refusal logs
  std::function<void(std::vector<u8>&, const Layout&)> apply;
};

// The child applies the entries in this order and the test builds its expected trace and log from
// the same list, so a new entry needs no other change unless it logs an extra line. Each function
// runs only when applied, by which time s_mem is filled.
const std::vector<Damage>& damages() {
  static const std::vector<Damage> list = {
      {"stack pointer on another fiber", "a stack pointer outside its fiber",
       [](auto& v, const Layout& l) { put<u64>(v, l.jb[1] + kRsp, at<u64>(v, l.jb[0] + kRsp)); }},
      {"stack pointer below its stack", "a stack pointer outside its fiber",
       [](auto& v, const Layout& l) { put<u64>(v, l.jb[1] + kRsp, at<u64>(v, l.jb[1] + kRsp) - 0x1000000); }},
      {"return address outside the code", "a return address outside the program's code",
       [](auto& v, const Layout& l) { put<u64>(v, l.jb[0] + kRip, reinterpret_cast<u64>(s_mem.data())); }},
      {"fresh-fiber entry with foreign registers", "a fresh fiber with a foreign entry",
       [](auto& v, const Layout& l) { put<u64>(v, l.jb[0] + kRip, reinterpret_cast<u64>(&j5FiberTrampoline)); }},
      {"reserved MXCSR bits", "invalid floating-point control words",
       [](auto& v, const Layout& l) { put<u64>(v, l.jb[1] + kFpu, at<u64>(v, l.jb[1] + kFpu) | 0x10000); }},
      {"resume point on another fiber", "a resume point outside its fiber's stack",
       [](auto& v, const Layout& l) { put<u64>(v, l.recs + 12, at<u64>(v, l.jb[1] + kRsp)); }},
      {"resume point returning outside the code", "a return address outside the program's code",
       [](auto& v, const Layout& l) {
         // The saved stack begins at the fiber's stack pointer, so resume - sp is an offset into
         // its bytes. A resume point 0x200 above sp has its return address at stack + 0x230.
         u64 resume = at<u64>(v, l.recs + 12);
         u64 sp = at<u64>(v, l.jb[0] + kRsp);
         put<u64>(v, l.stack[0] + (resume - sp) + kRip, 0x1234);
       }},
      {"record on a fiber not in use", "a context record on an unused fiber",
       [](auto& v, const Layout& l) { put<u32>(v, l.recs + 4, 5); }},
      {"no current fiber", "no current fiber", [](auto& v, const Layout& l) { put<u32>(v, l.cur, 5); }},
      {"oversized stack", "the section is damaged or cut short",
       [](auto& v, const Layout& l) { put<u64>(v, l.n[1], 0x1100000); }},
      {"cut short", "the section is damaged or cut short", [](auto& v, const Layout&) { v.resize(v.size() / 2); }},
      {"wrong tag", "the section is damaged or cut short", [](auto& v, const Layout&) { v[0] = 'X'; }},
  };
  return list;
}

void saveAll() {
  state::Writer m;
  memSaveState(m);
  s_mem = std::move(m.data);
  state::Writer t;
  threadsSaveState(t);
  s_thrd = std::move(t.data);
}

// Every round damages a new copy of the good section, so one layout fits all and no damage carries
// over. The threads have to survive each refusal, since A goes on running after the last one.
void loadDamaged() {
  Layout l = layoutOf(s_thrd);
  for (const Damage& d : damages()) {
    std::vector<u8> bad = s_thrd;
    d.apply(bad, l);
    state::Reader r(bad);
    threadsLoadState(r);
    note("%s: ok=%d", d.name, int(r.ok));
  }
}

// The section saved while B was running makes B the current fiber again, so control does not go
// back to the thread that asked for this load.
void loadGood() {
  state::Reader m(s_mem);
  memLoadState(m);
  state::Reader t(s_thrd);
  threadsLoadState(t);
  note("good: ok=%d", int(t.ok));
  s_loaded = true;
}

void stateB(Ctx& ctx) {
  // Volatile, so each read comes from the fiber's stack: 42 after the load shows that the stack
  // bytes were put back.
  volatile u32 mark = 42;
  ctx.gpr[31] = 0xB0B0B0B0;
  threadsYieldToRoot(saveAll);
  note("B after %s: mark=%u r31=%08X", s_loaded ? "load" : "save", mark, curCtx().gpr[31]);
  // Changed after the save, as is r31 below, so that the load has something to undo. Before the
  // load B must see 7 and 0000DEAD.
  mark = 7;
  curCtx().gpr[31] = 0xDEAD;
  for (;;) {
    fake::yieldTo(kCtxB, kCtxA);
    note("B runs: mark=%u r31=%08X", mark, curCtx().gpr[31]);
  }
}

void stateA(Ctx&) {
  fake::addFn(kThreadB, stateB);
  fake::initContext(kCtxB, kThreadB, 0x80200000, 0);
  fake::yieldTo(kCtxA, kCtxB);
  // Reached twice: first when B yields after the save, then when the restored B yields to the
  // restored A, whose stack is back in this same yieldTo().
  note("A back, loaded=%d", int(s_loaded));
  if (s_loaded) fake::finish();
  {
    // Off the root the load would overwrite the stack it runs on.
    state::Reader onFiber(s_thrd);
    threadsLoadState(onFiber);
    note("on a fiber: ok=%d", int(onFiber.ok));
  }
  threadsYieldToRoot(loadDamaged);
  note("A after refused loads");
  fake::yieldTo(kCtxA, kCtxB);
  note("A again");
  threadsYieldToRoot(loadGood);
  // Only reached if the load failed to move control to B.
  fake::finish(9);
}

TEST(ThreadState, SavedAndLoadedOnTheRootResumesTheRightFiber) {
  auto r = runChild([] { fake::boot(stateA); });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string want = "trace:\nB after save: mark=42 r31=B0B0B0B0\nA back, loaded=0\non a fiber: ok=0\n";
  for (const Damage& d : damages()) want += std::string(d.name) + ": ok=0\n";
  want +=
      "A after refused loads\nB runs: mark=7 r31=0000DEAD\nA again\ngood: ok=1\n"
      "B after load: mark=42 r31=B0B0B0B0\nA back, loaded=1\n";
  EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
  std::string refusals = "save state refused: loaded on a fiber instead of the root; the threads stay as they were\n";
  for (const Damage& d : damages()) {
    // 17825792 is 0x1100000, the size put into the damaged copy; this case logs one line more than
    // the others.
    if (!strcmp(d.name, "oversized stack")) refusals += "save state: fiber stack of 17825792 bytes\n";
    refusals += std::string("save state refused: ") + d.why + "; the threads stay as they were\n";
  }
  // Searched for as one string, so the refusals must follow each other in list order with nothing
  // logged between them.
  EXPECT_NE(stripStamps(r.err).find(refusals), std::string::npos) << r.err;
}

// A state saved while thread B is interrupted: after the load, loading B's
// context again continues B after its safepoint, as in the run that saved it.
void interruptSwitchesToA(Ctx& ctx) {
  // Cleared first, or B would be interrupted again at a later safepoint with interrupts on.
  fake::piPending = false;
  ctx.gpr[3] = kCtxA;
  hle_OSLoadContext(ctx);
}

void interruptedB(Ctx& ctx) {
  ctx.gpr[5] = 0xB5B5B5B5;
  ctx.msr = 0x9032;
  wr32(0x800000D4, kCtxB);
  fake::piPending = true;
  safepoint(ctx, 0x80011040);
  note("B resumed r5=%08X loaded=%d", curCtx().gpr[5], int(s_loaded));
  // Keeps B alive by handing control back to A each time it is loaded.
  for (;;) fake::yieldTo(kCtxB, kCtxA);
}

void interruptedAcrossLoad(Ctx&) {
  fake::addFn(0x80020000, interruptSwitchesToA);
  // The table slot of exception 4, at 80003010.
  wr32(0x80003000 + 4 * 4, 0x80020000);
  fake::addFn(kThreadB, interruptedB);
  fake::initContext(kCtxB, kThreadB, 0x80200000, 0);
  fake::yieldTo(kCtxA, kCtxB);
  note("A back");
  // A is the running fiber at the save, while B is suspended inside its safepoint.
  threadsYieldToRoot(saveAll);
  // Runs again after loadGood(), with s_loaded now true, and so skips the block that did the load.
  note("A after %s", s_loaded ? "load" : "save");
  if (!s_loaded) {
    fake::yieldTo(kCtxA, kCtxB);
    note("A again");
    threadsYieldToRoot(loadGood);
    fake::finish(9);
  }
  // By the time of the load B had left its safepoint and was in its yield loop. Here it must come
  // out of the safepoint a second time, with r5 intact.
  fake::yieldTo(kCtxA, kCtxB);
  note("A done");
  fake::finish();
}

TEST(ThreadState, InterruptedContextResumesAfterALoad) {
  auto r = runChild([] { fake::boot(interruptedAcrossLoad); });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("trace:\nA back\nA after save\nB resumed r5=B5B5B5B5 loaded=0\nA again\ngood: ok=1\n"
                       "A after load\nB resumed r5=B5B5B5B5 loaded=1\nA done\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace rt
