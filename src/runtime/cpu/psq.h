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

// Loads fd from ea by the load type and scale of `gqr`; `single` is the
// instruction's W bit (slot 1 becomes 1.0).
void psqLoadQ(Ctx& ctx, u32 fd, u32 ea, bool single, u32 gqr);
// Stores fs to ea by the store type and scale of `gqr`.
void psqStoreQ(Ctx& ctx, u32 fs, u32 ea, bool single, u32 gqr);

}  // namespace rt
