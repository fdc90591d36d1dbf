#pragma once
// Integer semantics the translated code and the interpreter share, as the
// Gekko computes them. Results go into 32-bit unsigned registers; condition
// fields use the byte form LT 8, GT 4, EQ 2, SO 1.
#include <cstdint>

namespace ppc {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// A condition field from a signed comparison, with `so` copied in.
constexpr u8 cmpS(u32 a, u32 b, u32 so) { return u8((i32(a) < i32(b) ? 8 : i32(a) > i32(b) ? 4 : 2) | so); }
constexpr u8 cmpU(u32 a, u32 b, u32 so) { return u8((a < b ? 8 : a > b ? 4 : 2) | so); }
// cr[0] of a record form.
constexpr u8 rec(u32 r, u32 so) { return cmpS(r, 0, so); }

constexpr u32 rotl(u32 v, u32 n) { return n & 31 ? (v << (n & 31)) | (v >> (32 - (n & 31))) : v; }

// Bits mb..me set (bit 0 the most significant); wraps when mb > me.
constexpr u32 mask(u32 mb, u32 me) {
  u32 a = 0xFFFFFFFFu >> mb;
  u32 b = me == 31 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (me + 1));
  return mb <= me ? (a & b) : (a | b);
}

// Sum and carry of a + b + c as one 33-bit addition.
struct Carry {
  u32 r;
  u32 ca;
};
constexpr Carry addCarry(u32 a, u32 b, u32 c) {
  u64 s = u64(a) + b + c;
  return {u32(s), u32(s >> 32)};
}

// Shift amounts of slw/srw/sraw take six bits; 32 to 63 shift everything out.
constexpr u32 slw(u32 a, u32 b) { return (b & 0x20) ? 0 : a << (b & 0x1F); }
constexpr u32 srw(u32 a, u32 b) { return (b & 0x20) ? 0 : a >> (b & 0x1F); }
constexpr Carry sraw(u32 a, u32 b) {
  u32 n = b & 0x3F;
  bool neg = i32(a) < 0;
  if (n == 0) return {a, 0};
  if (n >= 32) return {neg ? 0xFFFFFFFFu : 0, neg ? 1u : 0u};
  u32 r = u32(i32(a) >> n);
  return {r, (neg && (a & ~(0xFFFFFFFFu << n))) ? 1u : 0u};
}
constexpr Carry srawi(u32 a, u32 sh) { return sraw(a, sh & 0x1F); }

constexpr u32 mulhw(u32 a, u32 b) { return u32(u64(i64(i32(a)) * i64(i32(b))) >> 32); }
constexpr u32 mulhwu(u32 a, u32 b) { return u32((u64(a) * b) >> 32); }

// The Gekko's answers where the quotient is undefined: no trap, the
// dividend's sign for divw, 0 for divwu.
constexpr u32 divw(u32 a, u32 b) {
  if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)) return u32(i32(a) >> 31);
  return u32(i32(a) / i32(b));
}
constexpr u32 divwu(u32 a, u32 b) { return b == 0 ? 0 : a / b; }

constexpr u32 cntlzw(u32 a) { return a ? u32(__builtin_clz(a)) : 32; }
constexpr u32 extsb(u32 a) { return u32(i32(int8_t(a))); }
constexpr u32 extsh(u32 a) { return u32(i32(int16_t(a))); }

// CR bit b (0 the most significant) in the byte-per-field layout.
constexpr u32 crBit(const u8* cr, u32 b) { return (cr[b >> 2] >> (3 - (b & 3))) & 1; }
constexpr void setCrBit(u8* cr, u32 b, u32 v) {
  u8 m = u8(1u << (3 - (b & 3)));
  cr[b >> 2] = u8(v ? (cr[b >> 2] | m) : (cr[b >> 2] & ~m));
}

}  // namespace ppc
