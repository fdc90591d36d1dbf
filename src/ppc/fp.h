#pragma once
// Floating-point and paired-single semantics the translated code and the
// interpreter share. Everything is computed in host double precision with the
// host's default environment (nearest-even, denormals kept, no traps); single
// precision is one rounding through the host float. Only the fused forms use
// a fused multiply-add: code including this header must be compiled with
// -ffp-contract=off so that a separate multiply and add stay two roundings.
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ppc::fp {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline u64 bits(double d) { return std::bit_cast<u64>(d); }
inline double fromBits(u64 b) { return std::bit_cast<double>(b); }

// One rounding to single precision, widened back. GCC 12's SLP vectoriser
// drops a plain float round trip when two neighbouring results take it (the
// slots of a register), so on x86-64 the two conversions are written out,
// each in place: no zeroed register to merge into and nothing the
// vectoriser can pair, while the scheduler still moves them freely.
inline double single(double x) {
#if defined(__GNUC__) && defined(__x86_64__)
#if defined(__AVX__)  // VEX like the code around it: no legacy-SSE transitions
  asm("vcvtsd2ss %0, %0, %0\n\tvcvtss2sd %0, %0, %0" : "+x"(x));
#else
  asm("cvtsd2ss %0, %0\n\tcvtss2sd %0, %0" : "+x"(x));
#endif
  return x;
#else
  return double(float(x));
#endif
}

// a * c + b with one rounding. Without -mfma, std::fma is a call into the C
// library, which makes every floating-point register the caller's to save;
// on a processor with FMA the instruction itself runs inline instead.
[[gnu::cold, gnu::noinline]] inline double fmaCall(double a, double c, double b) { return std::fma(a, c, b); }
// Whether the processor has FMA, asked once: translated code holds the
// answer in a local (`hasFma`), which the compiler keeps in a register
// through its loops, where a test of the processor's feature word would be
// read again after every guest store.
inline bool hostFma() {
#if defined(__FMA__)
  return true;
#elif defined(__GNUC__) && defined(__x86_64__)
  static const bool fma = __builtin_cpu_supports("fma");
  return fma;
#else
  return false;
#endif
}
inline double fusedMulAdd(double a, double c, double b, bool hasFma) {
#if defined(__FMA__)
  (void)hasFma;
  return __builtin_fma(a, c, b);
#elif defined(__GNUC__) && defined(__x86_64__)
  if (__builtin_expect(hasFma, 1)) {
    asm("vfmadd231sd %2, %1, %0" : "+x"(b) : "x"(a), "x"(c));
    return b;
  }
  return fmaCall(a, c, b);
#else
  (void)hasFma;
  return std::fma(a, c, b);
#endif
}
inline double fusedMulAdd(double a, double c, double b) { return fusedMulAdd(a, c, b, hostFma()); }

// A NaN result made from NaN operands is the first of them in the
// PowerPC's order (frA, frB, frC), quieted. The host returns the operand it
// happens to hold first, and the compiler may swap the operands of an add, a
// multiply or a fused multiply-add, so without this the interpreter and the
// translated code could end with different NaNs. A NaN made from numbers
// (infinity minus infinity) is the PowerPC's default NaN, positive, where
// the host's has the sign set.
constexpr u64 kDefaultNan = 0x7FF8000000000000ull;
inline double quiet(double x) { return fromBits(bits(x) | 0x0008000000000000ull); }
[[gnu::cold, gnu::noinline]] inline double nanOf(double a, double b) {
  return std::isnan(a) ? quiet(a) : std::isnan(b) ? quiet(b) : fromBits(kDefaultNan);
}
[[gnu::cold, gnu::noinline]] inline double nanOf(double a, double b, double c) {
  return std::isnan(a) ? quiet(a) : std::isnan(b) ? quiet(b) : std::isnan(c) ? quiet(c) : fromBits(kDefaultNan);
}
inline double nanOrder(double r, double a, double b) { return __builtin_expect(r != r, 0) ? nanOf(a, b) : r; }
inline double nanOrder(double r, double a, double b, double c) {
  return __builtin_expect(r != r, 0) ? nanOf(a, b, c) : r;
}

// The square root: a negative number gives the default NaN.
inline double squareRoot(double b) {
  double r = std::sqrt(b);
  return __builtin_expect(r != r, 0) ? nanOf(b, b) : r;
}

// Double-precision arithmetic, one rounding each; frC is the multiplier.
inline double add(double a, double b) { return nanOrder(a + b, a, b); }
inline double sub(double a, double b) { return nanOrder(a - b, a, b); }
inline double mul(double a, double c) { return nanOrder(a * c, a, c); }
inline double div(double a, double b) { return nanOrder(a / b, a, b); }

// The negated forms negate the result; a NaN result keeps its sign.
inline double negResult(double r) { return std::isnan(r) ? r : -r; }

// The fused forms. With Exact set the caller knows a and c hold singles
// (or infinities and NaNs): their product then fits a double exactly, so a
// plain multiply and add round once, as the fused instruction does, and
// need no FMA. The answers are the same bits either way.
template <bool Exact>
inline double mulAdd(double a, double c, double b, bool hasFma = hostFma()) {
  if constexpr (Exact) return a * c + b;
  return fusedMulAdd(a, c, b, hasFma);
}
// The same where the caller holds hostFma().
inline double madd(double a, double c, double b, bool hasFma) {
  return nanOrder(mulAdd<false>(a, c, b, hasFma), a, b, c);
}
inline double msub(double a, double c, double b, bool hasFma) {
  return nanOrder(mulAdd<false>(a, c, -b, hasFma), a, b, c);
}
inline double nmadd(double a, double c, double b, bool hasFma) { return negResult(madd(a, c, b, hasFma)); }
inline double nmsub(double a, double c, double b, bool hasFma) { return negResult(msub(a, c, b, hasFma)); }
template <bool Exact = false>
inline double madd(double a, double c, double b) {
  return nanOrder(mulAdd<Exact>(a, c, b), a, b, c);
}
template <bool Exact = false>
inline double msub(double a, double c, double b) {
  return nanOrder(mulAdd<Exact>(a, c, -b), a, b, c);
}
template <bool Exact = false>
inline double nmadd(double a, double c, double b) {
  return negResult(madd<Exact>(a, c, b));
}
template <bool Exact = false>
inline double nmsub(double a, double c, double b) {
  return negResult(msub<Exact>(a, c, b));
}
template <bool Exact = false>
inline double madds(double a, double c, double b) {
  return single(madd<Exact>(a, c, b));
}
template <bool Exact = false>
inline double msubs(double a, double c, double b) {
  return single(msub<Exact>(a, c, b));
}
template <bool Exact = false>
inline double nmadds(double a, double c, double b) {
  return negResult(single(madd<Exact>(a, c, b)));
}
template <bool Exact = false>
inline double nmsubs(double a, double c, double b) {
  return negResult(single(msub<Exact>(a, c, b)));
}

// Sign operations work on the sign bit alone, NaNs included. GCC and Clang
// make negation and fabs exactly that (one xorpd or andpd on x86-64), where
// going through the integer bits would take a general register and two
// moves in translated code that is short of them.
constexpr u64 kSign = 0x8000000000000000ull;
#if defined(__GNUC__)
inline double negate(double b) { return -b; }
inline double absolute(double b) { return __builtin_fabs(b); }
inline double negAbsolute(double b) { return -__builtin_fabs(b); }
#else
inline double negate(double b) { return fromBits(bits(b) ^ kSign); }
inline double absolute(double b) { return fromBits(bits(b) & ~kSign); }
inline double negAbsolute(double b) { return fromBits(bits(b) | kSign); }
#endif

// fsel: c when a >= 0 (either zero included), else b (also for a NaN).
inline double sel(double a, double c, double b) { return a >= 0.0 ? c : b; }

// The reciprocal square root the runtime's frsqrte gives (its default NaN
// comes from squareRoot).
inline double frsqrte(double b) { return 1.0 / squareRoot(b); }

// Comparison code in condition-field form: LT 8, GT 4, EQ 2, unordered 1.
// Written without branches: at most one relation holds, none for a NaN.
inline u8 cmpCode(double a, double b) {
  return u8(u8(a < b) << 3 | u8(a > b) << 2 | u8(a == b) << 1 | u8(__builtin_isunordered(a, b)));
}
// FPSCR with FPCC (bits 12-15) replaced by a comparison code.
constexpr u32 withFpcc(u32 fpscr, u8 code) { return (fpscr & ~0xF000u) | (u32(code) << 12); }
constexpr u8 fpccOf(u32 fpscr) { return u8((fpscr >> 12) & 0xF); }

// The register an integer conversion or mffs leaves: the 32 bits under the
// pattern 0xFFF80000 in the high word.
inline double intPattern(u32 r) { return fromBits(0xFFF8000000000000ull | r); }
inline u32 lowWord(double d) { return u32(bits(d)); }

// FPSCR moves. Field 0 is bits 28-31; bit numbers count from the top.
constexpr u32 fieldMask(u32 fm) {
  u32 m = 0;
  for (int i = 0; i < 8; ++i)
    if (fm & (0x80u >> i)) m |= 0xF0000000u >> (4 * i);
  return m;
}
inline u32 mtfsf(u32 fpscr, u32 fm, double b) {
  u32 m = fieldMask(fm);
  return (fpscr & ~m) | (lowWord(b) & m);
}
constexpr u32 mtfsfi(u32 fpscr, u32 crf, u32 imm) {
  u32 sh = 28 - 4 * crf;
  return (fpscr & ~(0xFu << sh)) | ((imm & 0xF) << sh);
}
constexpr u32 mtfsb0(u32 fpscr, u32 bit) { return fpscr & ~(0x80000000u >> bit); }
constexpr u32 mtfsb1(u32 fpscr, u32 bit) { return fpscr | (0x80000000u >> bit); }
// The sticky exception bits that mcrfs clears when it copies them.
constexpr u32 kExceptionBits = 0x9FF80700u;
struct Mcrfs {
  u8 field;
  u32 fpscr;
};
constexpr Mcrfs mcrfs(u32 fpscr, u32 crfs) {
  u32 sh = 28 - 4 * crfs;
  return {u8((fpscr >> sh) & 0xF), fpscr & ~(kExceptionBits & (0xFu << sh))};
}
// cr[1] of a floating-point record form: FX, FEX, VX, OX.
constexpr u8 rec(u32 fpscr) { return u8(fpscr >> 28); }

// Paired singles: each slot follows the scalar single-precision rule.
struct Pair {
  double p0, p1;
};
// Each slot by itself: the rule, NaNs included.
namespace slots {
inline Pair add(Pair a, Pair b) { return {single(fp::add(a.p0, b.p0)), single(fp::add(a.p1, b.p1))}; }
inline Pair sub(Pair a, Pair b) { return {single(fp::sub(a.p0, b.p0)), single(fp::sub(a.p1, b.p1))}; }
inline Pair mul(Pair a, Pair c) { return {single(fp::mul(a.p0, c.p0)), single(fp::mul(a.p1, c.p1))}; }
inline Pair div(Pair a, Pair b) { return {single(fp::div(a.p0, b.p0)), single(fp::div(a.p1, b.p1))}; }
// A fused form; `neg` negates, `sub` subtracts frB.
template <bool Exact>
inline Pair fused(Pair a, Pair c, Pair b, bool sub, bool neg) {
  auto one = [&](double x, double y, double z) {
    double r = sub ? msubs<Exact>(x, y, z) : madds<Exact>(x, y, z);
    return neg ? negResult(r) : r;
  };
  return {one(a.p0, c.p0, b.p0), one(a.p1, c.p1, b.p1)};
}
}  // namespace slots

#if defined(__GNUC__) && defined(__x86_64__)
// Both slots in one vector register: one packed operation and one packed
// round trip through single precision (in asm, as in single()). A NaN in
// either slot, rare, takes the slot-wise rule instead, for its order.
using V2 = __m128d;
inline V2 v2(Pair p) { return _mm_set_pd(p.p1, p.p0); }
inline Pair pairOf(V2 v) { return {v[0], v[1]}; }
inline bool anyNan(V2 v) { return _mm_movemask_pd(_mm_cmpunord_pd(v, v)) != 0; }
inline Pair singles(V2 v) {
#if defined(__AVX__)
  asm("vcvtpd2ps %0, %0\n\tvcvtps2pd %0, %0" : "+x"(v));
#else
  asm("cvtpd2ps %0, %0\n\tcvtps2pd %0, %0" : "+x"(v));
#endif
  return pairOf(v);
}
template <bool Exact>
inline V2 mulAdd2(V2 a, V2 c, V2 b, bool hasFma) {
  if constexpr (Exact) return _mm_add_pd(_mm_mul_pd(a, c), b);
#if defined(__FMA__)
  (void)hasFma;
  return _mm_fmadd_pd(a, c, b);
#else
  if (__builtin_expect(hasFma, 1)) {
    asm("vfmadd231pd %2, %1, %0" : "+x"(b) : "x"(a), "x"(c));
    return b;
  }
  return v2(Pair{fmaCall(a[0], c[0], b[0]), fmaCall(a[1], c[1], b[1])});
#endif
}
// The packed result, or the slot-wise rule's for a NaN in either slot.
inline Pair packed(V2 r, Pair (*slow)(Pair, Pair), Pair a, Pair b) {
  if (!anyNan(r)) [[likely]]
    return singles(r);
  return slow(a, b);
}
inline Pair psAdd(Pair a, Pair b) { return packed(_mm_add_pd(v2(a), v2(b)), slots::add, a, b); }
inline Pair psSub(Pair a, Pair b) { return packed(_mm_sub_pd(v2(a), v2(b)), slots::sub, a, b); }
inline Pair psMul(Pair a, Pair c) { return packed(_mm_mul_pd(v2(a), v2(c)), slots::mul, a, c); }
inline Pair psDiv(Pair a, Pair b) { return packed(_mm_div_pd(v2(a), v2(b)), slots::div, a, b); }
template <bool Exact>
inline Pair psFused(Pair a, Pair c, Pair b, bool sub, bool neg, bool hasFma = hostFma()) {
  const V2 sign = _mm_set1_pd(-0.0);
  V2 r = mulAdd2<Exact>(v2(a), v2(c), sub ? _mm_xor_pd(v2(b), sign) : v2(b), hasFma);
  if (anyNan(r)) [[unlikely]]
    return slots::fused<Exact>(a, c, b, sub, neg);
  Pair p = singles(r);
  return neg ? Pair{-p.p0, -p.p1} : p;
}
#else
inline Pair psAdd(Pair a, Pair b) { return slots::add(a, b); }
inline Pair psSub(Pair a, Pair b) { return slots::sub(a, b); }
inline Pair psMul(Pair a, Pair c) { return slots::mul(a, c); }
inline Pair psDiv(Pair a, Pair b) { return slots::div(a, b); }
template <bool Exact>
inline Pair psFused(Pair a, Pair c, Pair b, bool sub, bool neg, bool = hostFma()) {
  return slots::fused<Exact>(a, c, b, sub, neg);
}
#endif
template <bool Exact = false>
inline Pair psMadd(Pair a, Pair c, Pair b) {
  return psFused<Exact>(a, c, b, false, false);
}
template <bool Exact = false>
inline Pair psMsub(Pair a, Pair c, Pair b) {
  return psFused<Exact>(a, c, b, true, false);
}
template <bool Exact = false>
inline Pair psNmadd(Pair a, Pair c, Pair b) {
  return psFused<Exact>(a, c, b, false, true);
}
template <bool Exact = false>
inline Pair psNmsub(Pair a, Pair c, Pair b) {
  return psFused<Exact>(a, c, b, true, true);
}
// The scalar forms: frC's one slot times both of frA's.
inline Pair psMuls0(Pair a, Pair c) { return psMul(a, Pair{c.p0, c.p0}); }
inline Pair psMuls1(Pair a, Pair c) { return psMul(a, Pair{c.p1, c.p1}); }
template <bool Exact = false>
inline Pair psMadds0(Pair a, Pair c, Pair b) {
  return psMadd<Exact>(a, Pair{c.p0, c.p0}, b);
}
template <bool Exact = false>
inline Pair psMadds1(Pair a, Pair c, Pair b) {
  return psMadd<Exact>(a, Pair{c.p1, c.p1}, b);
}
inline Pair psSum0(Pair a, Pair c, Pair b) { return {single(add(a.p0, b.p1)), c.p1}; }
inline Pair psSum1(Pair a, Pair c, Pair b) { return {c.p0, single(add(a.p0, b.p1))}; }
inline Pair psMerge00(Pair a, Pair b) { return {a.p0, b.p0}; }
inline Pair psMerge01(Pair a, Pair b) { return {a.p0, b.p1}; }
inline Pair psMerge10(Pair a, Pair b) { return {a.p1, b.p0}; }
inline Pair psMerge11(Pair a, Pair b) { return {a.p1, b.p1}; }
inline Pair psNeg(Pair b) { return {negate(b.p0), negate(b.p1)}; }
inline Pair psAbs(Pair b) { return {absolute(b.p0), absolute(b.p1)}; }
inline Pair psNabs(Pair b) { return {negAbsolute(b.p0), negAbsolute(b.p1)}; }
inline Pair psSel(Pair a, Pair c, Pair b) { return {sel(a.p0, c.p0, b.p0), sel(a.p1, c.p1, b.p1)}; }

}  // namespace ppc::fp
