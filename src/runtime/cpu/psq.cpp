// Quantised paired-single loads and stores.
#include "runtime/cpu/psq.h"

#include <array>
#include <cmath>

#include "runtime/cpu/access.h"

namespace rt {

namespace {

// Values of the GQR type fields. Types below 4 are handled as plain 32-bit floats, without
// scaling.
enum QuantType : u32 { kU8 = 4, kU16 = 5, kS8 = 6, kS16 = 7 };

// Indexed by the raw scale field: 8 loads with 1/256 and stores with 256, while 63 means -1 and
// loads with 2.0.
struct QuantTables {
  std::array<f32, 64> load;   // 2^-s
  std::array<f32, 64> store;  // 2^s
};

// The scale field is a signed 6-bit number.
QuantTables makeTables() {
  QuantTables t{};
  for (int i = 0; i < 64; ++i) {
    int s = i < 32 ? i : i - 64;
    t.load[size_t(i)] = std::ldexp(1.0f, -s);
    t.store[size_t(i)] = std::ldexp(1.0f, s);
  }
  return t;
}

const QuantTables s_quant = makeTables();

// Also the distance from slot 0 to slot 1 in memory.
u32 typeSize(u32 type) {
  switch (type) {
    case kU8:
    case kS8:
      return 1;
    case kU16:
    case kS16:
      return 2;
    default:
      return 4;
  }
}

// The narrow signed casts extend the sign before scaling: kS8 byte 0xF0 is -16, and with a scale
// of 1/16 gives -1.0.
f64 loadOne(u32 type, u32 ea, f32 scale, u32 pc) {
  switch (type) {
    case kU8:
      return f64(f32(loadAt<1>(ea, pc)) * scale);
    case kU16:
      return f64(f32(loadAt<2>(ea, pc)) * scale);
    case kS8:
      return f64(f32(i8(loadAt<1>(ea, pc))) * scale);
    case kS16:
      return f64(f32(i16(loadAt<2>(ea, pc))) * scale);
    default:
      return s2d(loadAt<4>(ea, pc));
  }
}

// Truncates toward zero into [lo, hi]; a NaN gives lo.
i32 clampTrunc(f32 v, f32 lo, f32 hi) {
  // Written as a negation so that a NaN, which fails every comparison, is caught before the cast,
  // where it would be undefined.
  if (!(v >= lo)) return i32(lo);
  if (v > hi) return i32(hi);
  return i32(v);
}

void storeOne(u32 type, u32 ea, f64 slot, f32 scale, u32 pc) {
  if (type < kU8) return storeAt<4>(ea, d2s(slot), pc);
  f32 v = f32(slot) * scale;
  switch (type) {
    case kU8:
      return storeAt<1>(ea, u32(clampTrunc(v, 0.0f, 255.0f)), pc);
    case kU16:
      return storeAt<2>(ea, u32(clampTrunc(v, 0.0f, 65535.0f)), pc);
    case kS8:
      // The mask keeps the stored byte alone: -1.5 with scale 16 is -24, stored as 0xE8.
      return storeAt<1>(ea, u32(clampTrunc(v, -128.0f, 127.0f)) & 0xFF, pc);
    default:
      return storeAt<2>(ea, u32(clampTrunc(v, -32768.0f, 32767.0f)) & 0xFFFF, pc);
  }
}

}  // namespace

PsPair psqLoadPair(u32 ea, bool single, u32 gqr, u32 pc) {
  Gqr g{gqr};
  u32 type = g.loadType();
  f32 scale = s_quant.load[g.loadScale()];
  f64 ps0 = loadOne(type, ea, scale, pc);
  f64 ps1 = single ? 1.0 : loadOne(type, ea + typeSize(type), scale, pc);
  return {ps0, ps1};
}

// Slot 0 is already in memory when the store of slot 1 begins.
void psqStorePair(u32 ea, f64 ps0, f64 ps1, bool single, u32 gqr, u32 pc) {
  Gqr g{gqr};
  u32 type = g.storeType();
  f32 scale = s_quant.store[g.storeScale()];
  storeOne(type, ea, ps0, scale, pc);
  if (!single) storeOne(type, ea + typeSize(type), ps1, scale, pc);
}

// Both slots are loaded before either half of fd is written.
void psqLoadQ(Ctx& ctx, u32 fd, u32 ea, bool single, u32 gqr, u32 pc) {
  PsPair p = psqLoadPair(ea, single, gqr, pc);
  ctx.ps0[fd] = p.p0;
  ctx.ps1[fd] = p.p1;
}

void psqStoreQ(Ctx& ctx, u32 fs, u32 ea, bool single, u32 gqr, u32 pc) {
  psqStorePair(ea, ctx.ps0[fs], ctx.ps1[fs], single, gqr, pc);
}

// The argument order matches the registers that psqLoad fills for its stub, so the two must change
// together.
extern "C" PsPair qv_psqLoad(u32 ea, u32 gqr, u32 single, u32 pc) { return psqLoadPair(ea, single != 0, gqr, pc); }

extern "C" void qv_psqStore(u32 ea, u32 gqr, u32 single, u32 pc, f64 ps0, f64 ps1) {
  psqStorePair(ea, ps0, ps1, single != 0, gqr, pc);
}

}  // namespace rt
