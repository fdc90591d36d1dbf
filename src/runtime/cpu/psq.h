#pragma once
// Quantised paired-single loads and stores: 8- and 16-bit integers scaled by
// a power of two, as a graphics quantisation register describes them.
#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace rt {

// GQR fields.
struct Gqr {
  u32 raw;
  u32 storeType() const { return raw & 7; }
  u32 storeScale() const { return (raw >> 8) & 0x3F; }
  u32 loadType() const { return (raw >> 16) & 7; }
  u32 loadScale() const { return (raw >> 24) & 0x3F; }
};

// The two slots of a paired-single register.
struct PsPair {
  f64 p0, p1;
};

// Loads the pair at ea by the load type and scale of `gqr`; `single` is the
// instruction's W bit (slot 1 becomes 1.0). `pc` is the instruction's
// address, which a page fault in the paged window reports as SRR0.
PsPair psqLoadPair(u32 ea, bool single, u32 gqr, u32 pc);
// Stores a pair to ea by the store type and scale of `gqr`.
void psqStorePair(u32 ea, f64 ps0, f64 ps1, bool single, u32 gqr, u32 pc);

// The same on register fd/fs of the context.
void psqLoadQ(Ctx& ctx, u32 fd, u32 ea, bool single, u32 gqr, u32 pc);
void psqStoreQ(Ctx& ctx, u32 fs, u32 ea, bool single, u32 gqr, u32 pc);

extern "C" {
PsPair qv_psqLoad(u32 ea, u32 gqr, u32 single, u32 pc);
void qv_psqStore(u32 ea, u32 gqr, u32 single, u32 pc, f64 ps0, f64 ps1);
}

// Translated code's quantised moves: out of line through stubs that keep
// every other register (psq_stubs.S), like the accesses' slow paths.
inline PsPair psqLoad(u32 ea, bool single, u32 gqr, u32 pc) {
#if defined(__x86_64__) && defined(QV_NO_RED_ZONE)
  register f64 p1 asm("xmm1");
  f64 p0;
  asm volatile("call qv_psqLoadStub"
               : "=Yz"(p0), "=x"(p1)
               : "D"(ea), "S"(gqr), "d"(u32(single)), "c"(pc)
               : "memory", "cc");
  return {p0, p1};
#else
  return qv_psqLoad(ea, gqr, single, pc);
#endif
}

inline void psqStore(u32 ea, bool single, u32 gqr, f64 ps0, f64 ps1, u32 pc) {
#if defined(__x86_64__) && defined(QV_NO_RED_ZONE)
  register f64 s1 asm("xmm1") = ps1;
  asm volatile("call qv_psqStoreStub"
               :
               : "D"(ea), "S"(gqr), "d"(u32(single)), "c"(pc), "Yz"(ps0), "x"(s1)
               : "memory", "cc");
#else
  qv_psqStore(ea, gqr, single, pc, ps0, ps1);
#endif
}

}  // namespace rt
