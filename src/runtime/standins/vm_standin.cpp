// For programs and tests linked without the paged window (qv_vm): no page is
// resident and a miss is fatal. Where qv_vm is linked it comes first and
// this file is never pulled in.
#include "runtime/base/log.h"
#include "runtime/cpu/vm.h"

namespace rt {

u8* g_vmRead[kVmPages];
u8* g_vmWrite[kVmPages];

u8* vmMissAt(u32 ea, bool isWrite, u32) {
  fatal("paged window %s of %08X: the paged window is not available", isWrite ? "write" : "read", ea);
}
u8* vmMiss(u32 ea, bool isWrite) { return vmMissAt(ea, isWrite, 0); }

u8* vmPeek(u32, bool) { return nullptr; }
u32 rdSplitAt(u32 ea, u32, u32) { return *vmMiss(ea, false); }
void wrSplitAt(u32 ea, u32, u32, u32) { vmMiss(ea, true); }
u32 rdSplit(u32 ea, u32 size) { return rdSplitAt(ea, size, 0); }
void wrSplit(u32 ea, u32 value, u32 size) { wrSplitAt(ea, value, size, 0); }

// No page tables to follow and nothing of the window's to save.
void mtsr(Ctx&, u32, u32) {}
u32 mfsr(Ctx&, u32) { return 0; }
void tlbie(Ctx&, u32) {}
void vmSetSdr1(u32) {}
void vmSaveState(state::Writer&) {}
void vmLoadState(state::Reader&) {}

}  // namespace rt
