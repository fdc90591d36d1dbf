/*
 * Turns a run-time width into the sized rare-path templates and wraps the access rule in plain
 * functions. Doublewords go as two word accesses, upper first, each choosing its own target. The
 * single-to-double conversion works on bits, so NaN payloads survive.
 */
#include "runtime/cpu/access.h"

#include <bit>

namespace rt {

u32 loadRare(u32 ea, u32 n) { return n == 1 ? loadRareN<1>(ea) : n == 2 ? loadRareN<2>(ea) : loadRareN<4>(ea); }

void storeRare(u32 ea, u32 value, u32 n) {
  if (n == 1) return storeRareN<1>(ea, value);
  if (n == 2) return storeRareN<2>(ea, value);
  storeRareN<4>(ea, value);
}

u32 rd8(u32 ea) { return load<1>(ea); }
u32 rd16(u32 ea) { return load<2>(ea); }
// Sign-extends: 0x8000 comes back as 0xFFFF8000.
u32 rd16s(u32 ea) { return u32(i32(i16(load<2>(ea)))); }
u32 rd32(u32 ea) { return load<4>(ea); }
u32 rd16r(u32 ea) { return swap16(u16(load<2>(ea))); }
u32 rd32r(u32 ea) { return swap32(load<4>(ea)); }
u64 rd64(u32 ea) {
  u64 hi = load<4>(ea);
  return (hi << 32) | load<4>(ea + 4);
}

void wr8(u32 ea, u32 v) { store<1>(ea, v); }
void wr16(u32 ea, u32 v) { store<2>(ea, v); }
void wr32(u32 ea, u32 v) { store<4>(ea, v); }
void wr16r(u32 ea, u32 v) { store<2>(ea, swap16(u16(v))); }
void wr32r(u32 ea, u32 v) { store<4>(ea, swap32(v)); }
void wr64(u32 ea, u64 v) {
  store<4>(ea, u32(v >> 32));
  store<4>(ea + 4, u32(v));
}

f64 s2dSpecial(u32 bits) {
  u64 sign = u64(bits >> 31) << 63;
  u32 e = (bits >> 23) & 0xFF;
  u32 f = bits & 0x7FFFFF;
  if (e == 255) {
    u64 msb = (bits >> 30) & 1;
    // Widens the exponent by repeating its top bit without setting the quiet bit: 0x7F800001
    // becomes 0x7FF0000020000000.
    u64 d = sign | (msb << 62) | (msb << 61) | (msb << 60) | (msb << 59) | (u64(bits & 0x3FFFFFFF) << 29);
    return std::bit_cast<f64>(d);
  }
  if (e == 0 && f != 0) {
    // The highest set bit becomes the implicit one, so f must be nonzero; f = 1 gives p = 0 and
    // exponent 874, which is 2^-149.
    int p = 31 - __builtin_clz(f);
    u64 frac = (u64(f) & ((u64(1) << p) - 1)) << (52 - p);
    return std::bit_cast<f64>(sign | (u64(874 + p) << 52) | frac);
  }
  return f64(std::bit_cast<f32>(bits));
}

extern "C" f64 qv_s2dSpecial(u32 bits) { return s2dSpecial(bits); }

extern "C" u32 qv_d2sDenormal(u64 bits) { return d2sDenormal(bits); }

}  // namespace rt
