#pragma once
// The guest address space: a 4 GiB host window at g_base in which guest
// effective addresses are offsets.
#include <signal.h>

#include <cstddef>

#include "runtime/base/state.h"
#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace rt {

// Base of the 4 GiB window; null until memInit succeeds.
extern u8* g_base;

constexpr u32 kMem1Size = 0x2000000;
constexpr u32 kMem1Cached = 0x80000000;
constexpr u32 kMem1Uncached = 0xC0000000;
constexpr u32 kLockedCache = 0xE0000000;
constexpr u32 kLockedCacheMapped = 0x10000;
constexpr u32 kLockedCacheSaved = 0x4000;
constexpr u32 kScratch = 0x8F000000;
constexpr u32 kScratchSize = 0x80000;
constexpr u64 kWindowSize = 0x100000000ull;
constexpr u64 kFiberStackBytes = 0x10000000;

// Where the window and the fiber stacks go when the system allows, so save
// states of one session load in another.
inline void* const kWindowHint = reinterpret_cast<void*>(0x20000000000ull);
inline void* const kStackHint = reinterpret_cast<void*>(0x21000000000ull);

// What a save state must match to be loaded by this process.
struct HostLayout {
  u64 imageBase;   // load address of the main executable
  u64 codeDigest;  // XXH3-64 of its code, 0 when not found
  u64 memBase;     // g_base
  u64 stackBase;   // fiber-stack region
};

// Sets up the window; false on any failure (nothing is logged).
bool memInit();

// Reserves inaccessible, uncommitted address space, at `hint` if possible.
void* reserve(void* hint, size_t len);

// A paged-window page readable at its own address in the window (read-only,
// backed by main memory's `frame`), so translated loads read it without a
// fault; unmapWindow makes addresses inaccessible again.
bool mapWindowPage(u32 ea, u32 frame);
void unmapWindow(u32 ea, u32 len);

// Base of the fiber-stack reservation.
void* fiberStackRegion();

// Host pointer to `len` bytes of main memory at any mirror of `addr`, or null.
u8* physPtr(u32 addr, u32 len);

// The image address and code digest are worked out once.
HostLayout hostLayout();

void memSaveState(state::Writer& w);
void memLoadState(state::Reader& r);

bool onGuestThread();
u64 hostThreadId();

// Memory dumps asked for by J5_FAULT_DUMP.
void faultDump(const Ctx& ctx);

// SIGSEGV and SIGBUS handler.
void onSegv(int sig, siginfo_t* info, void* uctx);

// Translated code's fast loads (access.h): the list is sorted once at
// memInit; a fault on one of them goes on in its slow path (true).
void sortFastLoads();
size_t fastLoadSites();
bool redirectFastLoad(void* uctx);

}  // namespace rt
