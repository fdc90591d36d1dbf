/*
 * Link-time fakes for the functions and globals that CPU code under test calls in namespace rt.
 * The recording fakes append their name and arguments to one shared list, cpufake::calls, so a
 * test can compare both the calls and their order. Results come from variables the test sets
 * beforehand, or are fixed. All of this is global and outlives a test, so reset() has to run
 * between tests.
 */
#include "cpu_fakes.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/base/state.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/ctx.h"
#include "runtime/cpu/vm.h"

namespace cpufake {

std::vector<Call> calls;
rt::u32 decValue = 0;
rt::u32 ioValue = 0;
alignas(4096) rt::u8 vmPage[4096];

}  // namespace cpufake

using cpufake::calls;

namespace rt {

std::atomic<u32> g_irqPending;
std::atomic<u32> g_irqLine;
u8* g_vmRead[kVmPages];
u8* g_vmWrite[kVmPages];
u8 g_watch = 0;

void decWrite(u32 value) { calls.push_back({"decWrite", value}); }
// Returns the preset value and records nothing, so reads of it do not appear in calls; mfsr is
// silent too.
u32 decRead() { return cpufake::decValue; }
void safepoint(Ctx&, u32 pc) { calls.push_back({"safepoint", pc}); }
void gxResetGatherPipe() { calls.push_back({"gpReset"}); }
// The code-change check looks at window pages through this; no page is there.
u8* vmPeek(u32, bool) { return nullptr; }
// Every missed page gets the same vmPage, so stores to different pages at the same offset
// overwrite each other.
u8* vmMiss(u32 ea, bool isWrite) {
  calls.push_back({"vmMiss", ea, isWrite});
  return cpufake::vmPage;
}
u32 rdSplit(u32 ea, u32 size) {
  calls.push_back({"rdSplit", ea, size});
  return 0;
}
void wrSplit(u32 ea, u32 value, u32 size) { calls.push_back({"wrSplit", ea, value, size}); }
// The paths that name their instruction record its address last.
u8* vmMissAt(u32 ea, bool isWrite, u32 pc) {
  calls.push_back({"vmMissAt", ea, isWrite, pc});
  return cpufake::vmPage;
}
u32 rdSplitAt(u32 ea, u32 size, u32 pc) {
  calls.push_back({"rdSplitAt", ea, size, pc});
  return 0;
}
void wrSplitAt(u32 ea, u32, u32 size, u32 pc) { calls.push_back({"wrSplitAt", ea, size, pc}); }
void vmSetSdr1(u32 value) { calls.push_back({"sdr1", value}); }
void mtsr(Ctx&, u32 sr, u32 value) { calls.push_back({"mtsr", sr, value}); }
u32 mfsr(Ctx&, u32) { return 0; }
void tlbie(Ctx&, u32 ea) { calls.push_back({"tlbie", ea}); }
// Writes only a tag, which vmLoadState reads back, so saving and loading stay in step in the
// stream.
void vmSaveState(state::Writer& w) { w.tag("VMW "); }
void vmLoadState(state::Reader& r) { r.tag("VMW "); }
void watchStore(u32 ea, u32 value, u32 size) { calls.push_back({"watch", ea, value, size}); }
u32 ioRead(u32 ea, u32 size) {
  calls.push_back({"ioRead", ea, size});
  return cpufake::ioValue;
}
void ioWrite(u32 ea, u32 value, u32 size) { calls.push_back({"ioWrite", ea, value, size}); }

namespace codepatch {
void touched(u32 addr, u32 len) { calls.push_back({"touched", addr, len}); }
}  // namespace codepatch

}  // namespace rt

namespace cpufake {

// Null page pointers send paged accesses to the miss fakes again; a test that wants direct hits
// sets its pointers after this call.
void reset() {
  calls.clear();
  decValue = 0;
  ioValue = 0;
  rt::g_irqPending = 0;
  rt::g_irqLine = 0;
  rt::g_watch = 0;
  rt::g_codeWatch = 0;
  memset(vmPage, 0, sizeof vmPage);
  for (auto& p : rt::g_vmRead) p = nullptr;
  for (auto& p : rt::g_vmWrite) p = nullptr;
}

}  // namespace cpufake
