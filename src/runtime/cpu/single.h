#pragma once
// Single-precision values as translated code holds them: a register slot
// known to hold a single keeps the host float whose load-single conversion
// (s2d) is the slot's double. Its bits load and store as they are, it
// widens exactly, and +, -, *, / on two of them are exact as float
// operations (the double result rounded to single is the float result).
// NaN results take the processor's rules: the first NaN operand (frA, frB,
// frC) quieted, or the default NaN.
#include <bit>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ppc/fp.h"
#include "runtime/base/types.h"
#include "runtime/cpu/access.h"

namespace rt::single {

// The double rounded once to single (nearest-even), in asm on x86-64: GCC
// 12 takes a narrowing followed by a widening of neighbouring values (a
// pair's slots) for no conversion at all, which would keep the double.
inline f32 nearest(f64 d) {
#if defined(__GNUC__) && defined(__x86_64__)
  __m128 r;
#if defined(__AVX__)
  asm("vcvtsd2ss %1, %1, %0" : "=x"(r) : "x"(d));
#else
  asm("cvtsd2ss %1, %0" : "=x"(r) : "x"(d));
#endif
  return r[0];
#else
  return f32(d);
#endif
}

inline u32 bits(f32 g) { return std::bit_cast<u32>(g); }
inline f32 fromBits(u32 b) { return std::bit_cast<f32>(b); }
inline f32 quiet(f32 g) { return fromBits(bits(g) | 0x00400000u); }

// The slot's double, bit for bit: the host conversion, but a NaN by the
// bit rule (the host would quiet a signalling one).
inline f64 widen(f32 g) {
  if (g == g) [[likely]]
    return f64(g);
  return s2d(bits(g));  // through the stub that keeps every other register
}

// The same for a write-back to the context: the float passes an empty asm
// first, so that the compiler does not keep what the code before computed
// from it (a widened operand, the loaded bits) alive until the write-back,
// which sits on the rare ways out of a loop.
inline f64 widenOut(f32 g) {
#if defined(__GNUC__)
  asm("" : "+x"(g));
#endif
  return widen(g);
}

// Whether a slot's double holds a single (a reload checks what a safepoint
// left), and its float.
inline bool isSingle(f64 d) {
  if (d == d) [[likely]]
    return f64(nearest(d)) == d;
  return (std::bit_cast<u64>(d) & 0x1FFFFFFFu) == 0;
}
// The same double, bit for bit.
inline bool same(f64 a, f64 b) { return std::bit_cast<u64>(a) == std::bit_cast<u64>(b); }
inline f32 narrow(f64 d) {
  if (d == d) [[likely]]
    return f32(d);
  return fromBits(d2sSelect(std::bit_cast<u64>(d)));
}

[[gnu::cold, gnu::noinline]] inline f32 nanOf(f32 a, f32 b) {
  return a != a ? quiet(a) : b != b ? quiet(b) : fromBits(0x7FC00000u);
}
[[gnu::cold, gnu::noinline]] inline f32 nanOf(f32 a, f32 b, f32 c) {
  return a != a ? quiet(a) : b != b ? quiet(b) : c != c ? quiet(c) : fromBits(0x7FC00000u);
}
inline f32 checked(f32 r, f32 a, f32 b) { return r == r ? r : nanOf(a, b); }

// fadds, fsubs, fmuls (frC the multiplier), fdivs.
inline f32 add(f32 a, f32 b) { return checked(a + b, a, b); }
inline f32 sub(f32 a, f32 b) { return checked(a - b, a, b); }
inline f32 mul(f32 a, f32 c) { return checked(a * c, a, c); }
inline f32 div(f32 a, f32 b) { return checked(a / b, a, b); }

// The fused forms: the product of two singles is exact in double, so one
// double add rounds it as the fused instruction does, then to single.
inline f32 fused(f64 r, f32 a, f32 c, f32 b) {
  if (r == r) [[likely]]
    return nearest(r);
  return nanOf(a, b, c);
}
inline f32 madd(f32 a, f32 c, f32 b) { return fused(f64(a) * f64(c) + f64(b), a, c, b); }
inline f32 msub(f32 a, f32 c, f32 b) { return fused(f64(a) * f64(c) - f64(b), a, c, b); }
// The negated forms negate the result; a NaN result keeps its sign.
inline f32 negResult(f32 r) { return r == r ? -r : r; }
inline f32 nmadd(f32 a, f32 c, f32 b) { return negResult(madd(a, c, b)); }
inline f32 nmsub(f32 a, f32 c, f32 b) { return negResult(msub(a, c, b)); }

// The fused forms on a value a loop carries from one pass to the next (an
// accumulator), where the latency of the chain is the loop's speed. The
// float FMA rounds the exact a * c + b once to single; the instruction
// rounds it to double first and then to single, and the two differ only
// where that double is a tie of two singles. The float FMA's result goes on
// at once and the exact one is worked out beside it, off the chain: a
// difference (or a NaN) takes the exact rule instead, out of line.
[[gnu::cold, gnu::noinline]] inline f32 maddExact(f32 a, f32 c, f32 b, bool sub) {
  return sub ? msub(a, c, b) : madd(a, c, b);
}
inline f32 maddChain(f32 a, f32 c, f32 b, bool sub, bool hasFma) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (__builtin_expect(hasFma, 1)) {
    f32 r = sub ? -b : b;
#if defined(__FMA__)
    r = __builtin_fmaf(a, c, r);
#else
    asm("vfmadd231ss %2, %1, %0" : "+x"(r) : "x"(a), "x"(c));
#endif
    const f32 exact = nearest(sub ? f64(a) * f64(c) - f64(b) : f64(a) * f64(c) + f64(b));
    if (exact == r) [[likely]]
      return r;
    return maddExact(a, c, b, sub);
  }
#endif
  (void)hasFma;
  return sub ? msub(a, c, b) : madd(a, c, b);
}

// frsp of a single: itself, a signalling NaN quieted.
inline f32 round(f32 b) { return b == b ? b : quiet(b); }

// fsel over singles: c when a >= 0 (either zero included), else b (also for a NaN).
inline f32 sel(f32 a, f32 c, f32 b) { return a >= 0.0f ? c : b; }

// Paired singles, both slots floats: each slot by the scalar rule, one
// after the other (packing the two floats into a vector and out again
// costs more than the packed operation saves).
struct Pair {
  f32 p0, p1;
};
namespace slots {
inline Pair add(Pair a, Pair b) { return {single::add(a.p0, b.p0), single::add(a.p1, b.p1)}; }
inline Pair sub(Pair a, Pair b) { return {single::sub(a.p0, b.p0), single::sub(a.p1, b.p1)}; }
inline Pair mul(Pair a, Pair c) { return {single::mul(a.p0, c.p0), single::mul(a.p1, c.p1)}; }
inline Pair div(Pair a, Pair b) { return {single::div(a.p0, b.p0), single::div(a.p1, b.p1)}; }
inline Pair fused(Pair a, Pair c, Pair b, bool sub, bool neg) {
  auto one = [&](f32 x, f32 y, f32 z) {
    f32 r = sub ? single::msub(x, y, z) : single::madd(x, y, z);
    return neg ? negResult(r) : r;
  };
  return {one(a.p0, c.p0, b.p0), one(a.p1, c.p1, b.p1)};
}
}  // namespace slots

inline Pair psAdd(Pair a, Pair b) { return slots::add(a, b); }
inline Pair psSub(Pair a, Pair b) { return slots::sub(a, b); }
inline Pair psMul(Pair a, Pair c) { return slots::mul(a, c); }
inline Pair psDiv(Pair a, Pair b) { return slots::div(a, b); }
inline Pair psFused(Pair a, Pair c, Pair b, bool sub, bool neg) { return slots::fused(a, c, b, sub, neg); }
inline Pair psMadd(Pair a, Pair c, Pair b) { return psFused(a, c, b, false, false); }
inline Pair psMsub(Pair a, Pair c, Pair b) { return psFused(a, c, b, true, false); }
inline Pair psNmadd(Pair a, Pair c, Pair b) { return psFused(a, c, b, false, true); }
inline Pair psNmsub(Pair a, Pair c, Pair b) { return psFused(a, c, b, true, true); }
inline Pair psMuls0(Pair a, Pair c) { return psMul(a, Pair{c.p0, c.p0}); }
inline Pair psMuls1(Pair a, Pair c) { return psMul(a, Pair{c.p1, c.p1}); }
inline Pair psMadds0(Pair a, Pair c, Pair b) { return psMadd(a, Pair{c.p0, c.p0}, b); }
inline Pair psMadds1(Pair a, Pair c, Pair b) { return psMadd(a, Pair{c.p1, c.p1}, b); }

// Comparison code in condition-field form, as ppc::fp::cmpCode.
inline u8 cmpCode(f32 a, f32 b) {
  return u8(u8(a < b) << 3 | u8(a > b) << 2 | u8(a == b) << 1 | u8(__builtin_isunordered(a, b)));
}

}  // namespace rt::single
