// Link-time fakes of the paged window and the store watch: every call is
// recorded, so a test sees which accesses left the inline path. Two host
// pages stand for every page of the window (even and odd page numbers).
// The decrementer and the FIFO reset that the SPR routines reach are inert.
#include "vm_fakes.h"

#include "fakes.h"
#include "runtime/cpu/trace.h"
#include "runtime/cpu/vm.h"
#include "runtime/hw/gx_fifo.h"
#include "runtime/os/events.h"

namespace vmfakes {

rt::u8 pages[2][4096];

rt::u8* pageOf(rt::u32 ea) { return pages[((ea - rt::kVmBase) >> 12) & 1]; }

}  // namespace vmfakes

namespace rt {

u8* g_vmRead[kVmPages];
u8* g_vmWrite[kVmPages];
u8 g_watch = 0;

namespace {

void record(const char* what, u32 ea) {
  Ctx* c = fakes::current;
  fakes::calls.push_back({what, ea, c ? c->gpr[1] : 0, c ? c->lr : 0});
}

u8& byteAt(u32 ea) { return vmfakes::pageOf(ea)[ea & 0xFFF]; }

}  // namespace

// The code-change check looks at window pages through this; no page is there.
u8* vmPeek(u32, bool) { return nullptr; }
u8* vmMiss(u32 ea, bool isWrite) {
  record(isWrite ? "vmMissWrite" : "vmMiss", ea);
  return vmfakes::pageOf(ea);
}

u32 rdSplit(u32 ea, u32 size) {
  record("rdSplit", ea);
  u32 v = 0;
  for (u32 i = 0; i < size; ++i) v = v << 8 | byteAt(ea + i);
  return v;
}

void wrSplit(u32 ea, u32 value, u32 size) {
  record("wrSplit", ea);
  for (u32 i = 0; i < size; ++i) byteAt(ea + i) = u8(value >> (8 * (size - 1 - i)));
}

// Translated code names its instruction; the records are the same.
u8* vmMissAt(u32 ea, bool isWrite, u32) { return vmMiss(ea, isWrite); }
u32 rdSplitAt(u32 ea, u32 size, u32) { return rdSplit(ea, size); }
void wrSplitAt(u32 ea, u32 value, u32 size, u32) { wrSplit(ea, value, size); }

void watchStore(u32 ea, u32, u32) { record("watchStore", ea); }

void mtsr(Ctx&, u32, u32) {}
u32 mfsr(Ctx&, u32) { return 0; }
void tlbie(Ctx&, u32) {}
void vmSetSdr1(u32) {}
void vmSaveState(state::Writer&) {}
void vmLoadState(state::Reader&) {}

void decWrite(u32) {}
u32 decRead() { return 0; }
void gxResetGatherPipe() {}

}  // namespace rt
