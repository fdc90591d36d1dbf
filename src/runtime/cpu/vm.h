#pragma once
// The paged virtual-memory window 0x7E000000-0x7FFFFFFF as the access rule
// sees it: 8192 pages of 4 KiB, mapped through the guest's own hashed page
// table, with the data storage exception (DSI) to page things in.
#include "runtime/base/state.h"
#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace rt {

constexpr u32 kVmBase = 0x7E000000;
constexpr u32 kVmPages = 8192;

// Host page pointers per 4 KiB page, null where vmMiss must be asked.
extern u8* g_vmRead[kVmPages];
extern u8* g_vmWrite[kVmPages];

// Host base of the page that holds `ea`, after as many data storage
// exceptions as the guest needs; stops the program when it cannot map.
// `pc` is the faulting instruction's address, which a DSI puts in SRR0.
u8* vmMissAt(u32 ea, bool isWrite, u32 pc);

// The same where the caller does not know its instruction's address: SRR0
// is then the context's curFn, the entry of the running function while the
// call trace is on and 0 otherwise.
u8* vmMiss(u32 ea, bool isWrite);

// Accesses of `size` bytes (at most 4) that cross a page boundary, byte by
// byte from ea upwards, most significant byte first. Size 0 reads 0 and
// writes nothing.
u32 rdSplit(u32 ea, u32 size);
void wrSplit(u32 ea, u32 value, u32 size);
u32 rdSplitAt(u32 ea, u32 size, u32 pc);
void wrSplitAt(u32 ea, u32 value, u32 size, u32 pc);

// Host pointer to the byte at `ea` of the window, or null: the translation
// without side effects beyond R and C on a write peek. Never raises a DSI,
// never checks protection, never fills the page tables.
u8* vmPeek(u32 ea, bool isWrite);

// Segment registers; every write clears the page tables.
void mtsr(Ctx& ctx, u32 n, u32 value);
u32 mfsr(Ctx& ctx, u32 n);

// Clears the TLB congruence class of `ea`: every 64th page of the window.
void tlbie(Ctx& ctx, u32 ea);

// The guest wrote SDR1: the page tables moved.
void vmSetSdr1(u32 value);
void vmFlushAll();

// DSIs raised so far.
u64 vmFaults();

// The pager's slot report, for the retrace hook.
void vmAramReport();

// The window's part of the "CPU " section.
void vmSaveState(state::Writer& w);
void vmLoadState(state::Reader& r);

}  // namespace rt
