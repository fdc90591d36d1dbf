// Quantised paired-single loads and stores.
#include "runtime/cpu/psq.h"

#include <array>
#include <cmath>

#include "runtime/cpu/access.h"

namespace rt {

namespace {

enum QuantType : u32 { kU8 = 4, kU16 = 5, kS8 = 6, kS16 = 7 };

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

f64 loadOne(u32 type, u32 ea, f32 scale) {
  switch (type) {
    case kU8:
      return f64(f32(load<1>(ea)) * scale);
    case kU16:
      return f64(f32(load<2>(ea)) * scale);
    case kS8:
      return f64(f32(i8(load<1>(ea))) * scale);
    case kS16:
      return f64(f32(i16(load<2>(ea))) * scale);
    default:
      return s2d(load<4>(ea));
  }
}

// Truncates toward zero into [lo, hi]; a NaN gives lo.
i32 clampTrunc(f32 v, f32 lo, f32 hi) {
  if (!(v >= lo)) return i32(lo);
  if (v > hi) return i32(hi);
  return i32(v);
}

void storeOne(u32 type, u32 ea, f64 slot, f32 scale) {
  if (type < kU8) return store<4>(ea, d2s(slot));
  f32 v = f32(slot) * scale;
  switch (type) {
    case kU8:
      return store<1>(ea, u32(clampTrunc(v, 0.0f, 255.0f)));
    case kU16:
      return store<2>(ea, u32(clampTrunc(v, 0.0f, 65535.0f)));
    case kS8:
      return store<1>(ea, u32(clampTrunc(v, -128.0f, 127.0f)) & 0xFF);
    default:
      return store<2>(ea, u32(clampTrunc(v, -32768.0f, 32767.0f)) & 0xFFFF);
  }
}

}  // namespace

PsPair psqLoadPair(u32 ea, bool single, u32 gqr) {
  Gqr g{gqr};
  u32 type = g.loadType();
  f32 scale = s_quant.load[g.loadScale()];
  f64 ps0 = loadOne(type, ea, scale);
  f64 ps1 = single ? 1.0 : loadOne(type, ea + typeSize(type), scale);
  return {ps0, ps1};
}

void psqStorePair(u32 ea, f64 ps0, f64 ps1, bool single, u32 gqr) {
  Gqr g{gqr};
  u32 type = g.storeType();
  f32 scale = s_quant.store[g.storeScale()];
  storeOne(type, ea, ps0, scale);
  if (!single) storeOne(type, ea + typeSize(type), ps1, scale);
}

void psqLoadQ(Ctx& ctx, u32 fd, u32 ea, bool single, u32 gqr) {
  PsPair p = psqLoadPair(ea, single, gqr);
  ctx.ps0[fd] = p.p0;
  ctx.ps1[fd] = p.p1;
}

void psqStoreQ(Ctx& ctx, u32 fs, u32 ea, bool single, u32 gqr) {
  psqStorePair(ea, ctx.ps0[fs], ctx.ps1[fs], single, gqr);
}

extern "C" PsPair qv_psqLoad(u32 ea, u32 gqr, u32 single) { return psqLoadPair(ea, single != 0, gqr); }

extern "C" void qv_psqStore(u32 ea, u32 gqr, u32 single, f64 ps0, f64 ps1) {
  psqStorePair(ea, ps0, ps1, single != 0, gqr);
}

}  // namespace rt
