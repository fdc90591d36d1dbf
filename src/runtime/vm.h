#pragma once
// The paged virtual-memory window 0x7E000000-0x7FFFFFFF as the access rule
// sees it.
#include "runtime/state.h"
#include "runtime/types.h"

namespace rt {

constexpr u32 kVmBase = 0x7E000000;
constexpr u32 kVmPages = 8192;

// Host page pointers per 4 KiB page, null where vmMiss must be asked.
extern u8* g_vmRead[kVmPages];
extern u8* g_vmWrite[kVmPages];

// Host base of the page that holds `ea`, after as many data storage
// exceptions as the guest needs; stops the program when it cannot map.
u8* vmMiss(u32 ea, bool isWrite);

// Accesses that cross a page boundary.
u32 rdSplit(u32 ea, u32 size);
void wrSplit(u32 ea, u32 value, u32 size);

// The guest wrote SDR1: the page tables moved.
void vmSetSdr1(u32 value);

// The window's part of the "CPU " section.
void vmSaveState(state::Writer& w);
void vmLoadState(state::Reader& r);

}  // namespace rt
