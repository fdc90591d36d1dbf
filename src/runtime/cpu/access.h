#pragma once
// Guest loads and stores. Every access picks its target by one rule:
// hardware registers, the paged window, or plain memory at g_base + ea.
#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/base/types.h"
#include "runtime/cpu/cpu_calls.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/trace.h"
#include "runtime/cpu/vm.h"

namespace rt {

inline u16 swap16(u16 v) { return __builtin_bswap16(v); }
inline u32 swap32(u32 v) { return __builtin_bswap32(v); }

inline bool isIoAddr(u32 ea) { return u32(ea + 0x38000000u) < 0x18000000u; }
inline bool isVmAddr(u32 ea) { return i32(ea) >= i32(kVmBase); }
inline bool crossesPage(u32 ea, u32 n) { return (ea & 0xFFF) > 0x1000 - n; }

namespace detail {

template <u32 N>
using Word = std::conditional_t<N == 1, u8, std::conditional_t<N == 2, u16, u32>>;

template <u32 N>
inline u32 fromBig(const u8* p) {
  Word<N> v;
  memcpy(&v, p, N);
  if constexpr (N == 2) return swap16(v);
  if constexpr (N == 4) return swap32(v);
  return v;
}

template <u32 N>
inline void toBig(u8* p, u32 value) {
  Word<N> v = Word<N>(value);
  if constexpr (N == 2) v = swap16(v);
  if constexpr (N == 4) v = swap32(v);
  memcpy(p, &v, N);
}

}  // namespace detail

// Hardware registers and the paged window: the access rule's rare targets.
inline bool isRareAddr(u32 ea) { return isIoAddr(ea) || isVmAddr(ea); }

// The rare targets' paths, out of line so that an inlined access stays a
// bounds test, a load and a byte swap.
[[gnu::cold]] u32 loadRare(u32 ea, u32 n);
[[gnu::cold]] void storeRare(u32 ea, u32 value, u32 n);

template <u32 N>
inline u32 loadRareN(u32 ea) {
  if (isIoAddr(ea)) return ioRead(ea, N);
  if (N > 1 && crossesPage(ea, N)) return rdSplit(ea, N);
  u8* page = g_vmRead[(ea - kVmBase) >> 12];
  if (!page) page = vmMiss(ea, false);
  return detail::fromBig<N>(page + (ea & 0xFFF));
}

template <u32 N>
inline void storeRareN(u32 ea, u32 value) {
  if (g_watch) watchStore(ea, value, N);
  if (isIoAddr(ea)) return ioWrite(ea, N == 4 ? value : value & ((1u << (8 * N)) - 1), N);
  if (!isVmAddr(ea)) return detail::toBig<N>(g_base + ea, value);
  if (N > 1 && crossesPage(ea, N)) return wrSplit(ea, value, N);
  u8* page = g_vmWrite[(ea - kVmBase) >> 12];
  if (!page) page = vmMiss(ea, true);
  detail::toBig<N>(page + (ea & 0xFFF), value);
}

// The access rule for an n-byte read (n = 1, 2 or 4).
template <u32 N>
inline u32 load(u32 ea) {
  if (isRareAddr(ea)) [[unlikely]]
    return loadRare(ea, N);
  return detail::fromBig<N>(g_base + ea);
}

// The access rule for an n-byte write. The watch sees the value as passed.
template <u32 N>
inline void store(u32 ea, u32 value) {
  if (g_watch || isRareAddr(ea)) [[unlikely]]
    return storeRare(ea, value, N);
  detail::toBig<N>(g_base + ea, value);
}

// The paged-window paths of loadAt/storeAt, out of line like the other rare
// paths (access_at.cpp).
template <u32 N>
inline u32 loadWindowN(u32 ea, u32 pc) {
  if (N > 1 && crossesPage(ea, N)) return rdSplitAt(ea, N, pc);
  u8* page = g_vmRead[(ea - kVmBase) >> 12];
  if (!page) page = vmMissAt(ea, false, pc);
  return detail::fromBig<N>(page + (ea & 0xFFF));
}
template <u32 N>
inline void storeWindowN(u32 ea, u32 value, u32 pc) {
  if (g_watch) watchStore(ea, value, N);
  if (N > 1 && crossesPage(ea, N)) return wrSplitAt(ea, value, N, pc);
  u8* page = g_vmWrite[(ea - kVmBase) >> 12];
  if (!page) page = vmMissAt(ea, true, pc);
  detail::toBig<N>(page + (ea & 0xFFF), value);
}
[[gnu::cold]] u32 loadWindow(u32 ea, u32 n, u32 pc);
[[gnu::cold]] void storeWindow(u32 ea, u32 value, u32 n, u32 pc);

// The same for callers that know their instruction's address `pc`, which a
// page fault in the paged window reports as SRR0.
template <u32 N>
inline u32 loadAt(u32 ea, u32 pc) {
  if (!isVmAddr(ea)) [[likely]]
    return load<N>(ea);
  return loadWindow(ea, N, pc);
}

template <u32 N>
inline void storeAt(u32 ea, u32 value, u32 pc) {
  if (!isVmAddr(ea)) [[likely]]
    return store<N>(ea, value);
  storeWindow(ea, value, N, pc);
}

// Translated code's test for plain memory: main memory and its mirrors up to
// the register window, 0x80000000-0xC7FFFFFF, which as a signed number is
// everything below 0xC8000000, so one compare. Everything else (the paged
// window, the registers, the low and locked-cache addresses) takes the slow
// path, which sorts it out by the rule. A doubleword must end below it too.
constexpr i32 kPlainEnd = i32(0xC8000000u);
constexpr i32 kPlainEnd8 = kPlainEnd - 7;

// The memory base and the store watch as translated code holds them: in
// locals the host compiler keeps in registers, which a guest store (a byte
// store may alias anything) would otherwise make it read again every time.
// The watch sends every store to the slow path by lowering the stores' end
// below every address. It is read again after every call and safepoint.
struct HeldMem {
  u8* base;
  i32 storeEnd, storeEnd8;
};
inline void rewatch(HeldMem& m) {
  bool watch = g_watch != 0;
  m.storeEnd = watch ? INT32_MIN : kPlainEnd;
  m.storeEnd8 = watch ? INT32_MIN : kPlainEnd8;
}
inline HeldMem holdMem() {
  HeldMem m{g_base, 0, 0};
  rewatch(m);
  return m;
}

// The slow paths of the held accesses: the paged window, the register
// window, the registers, the watch and the other addresses the plain-memory
// test sends along.
extern "C" {
u32 qv_loadSlow(u32 ea, u32 n, u32 pc);
void qv_storeSlow(u32 ea, u32 value, u32 n, u32 pc);
u64 qv_load64Slow(u32 ea, u32 pc);
void qv_store64Slow(u32 ea, u64 value, u32 pc);
}

namespace detail {

// Each inlined access calls its slow path through a stub that keeps every
// register but the result (access_stubs.S), so the call site needs no spills
// and stays a few bytes. That needs code built without the red zone, which
// the translation's build asks for; other callers make a plain call.
#if defined(__x86_64__) && defined(QV_NO_RED_ZONE)
template <u32 N>
[[gnu::always_inline]] inline u32 loadSlow(u32 ea, u32 pc) {
  u32 r;
  if constexpr (N == 1) asm volatile("call qv_loadSlowStub1" : "=a"(r) : "D"(ea), "S"(pc) : "memory", "cc");
  if constexpr (N == 2) asm volatile("call qv_loadSlowStub2" : "=a"(r) : "D"(ea), "S"(pc) : "memory", "cc");
  if constexpr (N == 4) asm volatile("call qv_loadSlowStub4" : "=a"(r) : "D"(ea), "S"(pc) : "memory", "cc");
  return r;
}
template <u32 N>
[[gnu::always_inline]] inline void storeSlow(u32 ea, u32 value, u32 pc) {
  if constexpr (N == 1) asm volatile("call qv_storeSlowStub1" : : "D"(ea), "S"(value), "d"(pc) : "memory", "cc");
  if constexpr (N == 2) asm volatile("call qv_storeSlowStub2" : : "D"(ea), "S"(value), "d"(pc) : "memory", "cc");
  if constexpr (N == 4) asm volatile("call qv_storeSlowStub4" : : "D"(ea), "S"(value), "d"(pc) : "memory", "cc");
}
[[gnu::always_inline]] inline u64 load64Slow(u32 ea, u32 pc) {
  u64 r;
  asm volatile("call qv_load64SlowStub" : "=a"(r) : "D"(ea), "S"(pc) : "memory", "cc");
  return r;
}
[[gnu::always_inline]] inline void store64Slow(u32 ea, u64 value, u32 pc) {
  asm volatile("call qv_store64SlowStub" : : "D"(ea), "S"(value), "d"(pc) : "memory", "cc");
}
#else
template <u32 N>
inline u32 loadSlow(u32 ea, u32 pc) {
  return qv_loadSlow(ea, N, pc);
}
template <u32 N>
inline void storeSlow(u32 ea, u32 value, u32 pc) {
  qv_storeSlow(ea, value, N, pc);
}
inline u64 load64Slow(u32 ea, u32 pc) { return qv_load64Slow(ea, pc); }
inline void store64Slow(u32 ea, u64 value, u32 pc) { qv_store64Slow(ea, value, pc); }
#endif

}  // namespace detail

// Translated loads on x86-64 need no bounds test: every address outside
// plain memory lies in an inaccessible part of the window, and the fault
// handler completes such a load by its slow path (fast_loads.cpp). Each load
// is one instruction of a known form, listed with its guest pc in the
// section qv_fast_loads. Volatile: a register read is never merged, moved
// or dropped. Optimised builds only (the pc must be a constant); the
// sanitizer builds keep the bounds test.
#if defined(__x86_64__) && defined(QV_NO_RED_ZONE) && defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define QV_FAST_LOADS 1
#endif

#if defined(QV_FAST_LOADS)
inline constexpr bool kFastLoads = true;
#define QV_FAST_LOAD_SITE(n)               \
  "\n2:\n"                                 \
  ".pushsection qv_fast_loads,\"aw\"\n"     \
  ".balign 8\n"                            \
  ".quad 1b\n"                             \
  ".long %c[pc]\n"                         \
  ".byte " #n ", 2b-1b\n"                  \
  ".short 0\n"                             \
  ".popsection"

// Code with fast loads links the stub their faults go on in.
asm(".pushsection qv_fast_loads_stub,\"aw\"\n.quad qv_fastLoadStub\n.popsection");

namespace detail {
// The address as base and index registers; the memory operand, unused in
// the text, tells the compiler what the load reads.
template <u32 N>
[[gnu::always_inline]] inline u32 fastLoad(const u8* base, u32 ea, u32 pc) {
  typedef Word<N> __attribute__((may_alias)) Alias;
  const auto& w = *reinterpret_cast<const Alias*>(base + ea);
  const u64 i = ea;
  u32 r;
  if constexpr (N == 1)
    asm volatile("1: movzbl (%[b],%[i]), %k[r]" QV_FAST_LOAD_SITE(1)
                 : [r] "=r"(r) : [b] "r"(base), [i] "r"(i), "m"(w), [pc] "i"(pc));
  if constexpr (N == 2)
    asm volatile("1: movzwl (%[b],%[i]), %k[r]" QV_FAST_LOAD_SITE(2)
                 : [r] "=r"(r) : [b] "r"(base), [i] "r"(i), "m"(w), [pc] "i"(pc));
  if constexpr (N == 4)
    asm volatile("1: movl (%[b],%[i]), %k[r]" QV_FAST_LOAD_SITE(4)
                 : [r] "=r"(r) : [b] "r"(base), [i] "r"(i), "m"(w), [pc] "i"(pc));
  if constexpr (N == 2) return swap16(u16(r));
  if constexpr (N == 4) return swap32(r);
  return r;
}
[[gnu::always_inline]] inline u64 fastLoad64(const u8* base, u32 ea, u32 pc) {
  typedef u64 __attribute__((may_alias)) Alias;
  const auto& w = *reinterpret_cast<const Alias*>(base + ea);
  const u64 i = ea;
  u64 r;
  asm volatile("1: movq (%[b],%[i]), %q[r]" QV_FAST_LOAD_SITE(8)
               : [r] "=r"(r) : [b] "r"(base), [i] "r"(i), "m"(w), [pc] "i"(pc));
  return __builtin_bswap64(r);
}
}  // namespace detail
#else
inline constexpr bool kFastLoads = false;
#endif

template <u32 N>
[[gnu::always_inline]] inline u32 loadAt(const HeldMem& m, u32 ea, u32 pc) {
#if defined(QV_FAST_LOADS)
  // A register at an address the translation knows needs no fault.
  if (__builtin_constant_p(ea) && i32(ea) >= kPlainEnd) return detail::loadSlow<N>(ea, pc);
  return detail::fastLoad<N>(m.base, ea, pc);
#else
  if (i32(ea) >= kPlainEnd) [[unlikely]]
    return detail::loadSlow<N>(ea, pc);
  return detail::fromBig<N>(m.base + ea);
#endif
}

template <u32 N>
inline void storeAt(const HeldMem& m, u32 ea, u32 value, u32 pc) {
  if (i32(ea) >= m.storeEnd) [[unlikely]]
    return detail::storeSlow<N>(ea, value, pc);
  detail::toBig<N>(m.base + ea, value);
}

// A doubleword as one access; the slow path takes it as two words, upper
// first, each by the word rule.
[[gnu::always_inline]] inline u64 load64At(const HeldMem& m, u32 ea, u32 pc) {
#if defined(QV_FAST_LOADS)
  if (__builtin_constant_p(ea) && i32(ea) >= kPlainEnd8) return detail::load64Slow(ea, pc);
  return detail::fastLoad64(m.base, ea, pc);
#else
  if (i32(ea) >= kPlainEnd8) [[unlikely]]
    return detail::load64Slow(ea, pc);
  u64 v;
  memcpy(&v, m.base + ea, 8);
  return __builtin_bswap64(v);
#endif
}

// The same read as two words: for stack temporaries that were just written a
// word at a time (an integer-to-float conversion), which the host forwards to
// word loads but not to one doubleword load.
[[gnu::always_inline]] inline u64 load64WordsAt(const HeldMem& m, u32 ea, u32 pc) {
#if defined(QV_FAST_LOADS)
  return u64(loadAt<4>(m, ea, pc)) << 32 | loadAt<4>(m, ea + 4, pc);
#else
  if (i32(ea) >= kPlainEnd8) [[unlikely]]
    return detail::load64Slow(ea, pc);
  return u64(detail::fromBig<4>(m.base + ea)) << 32 | detail::fromBig<4>(m.base + ea + 4);
#endif
}

inline void store64At(const HeldMem& m, u32 ea, u64 value, u32 pc) {
  if (i32(ea) >= m.storeEnd8) [[unlikely]]
    return detail::store64Slow(ea, value, pc);
  value = __builtin_bswap64(value);
  memcpy(m.base + ea, &value, 8);
}

u32 rd8(u32 ea);
u32 rd16(u32 ea);
u32 rd16s(u32 ea);
u32 rd32(u32 ea);
u32 rd16r(u32 ea);
u32 rd32r(u32 ea);
u64 rd64(u32 ea);
u64 rd64At(u32 ea, u32 pc);
void wr8(u32 ea, u32 v);
void wr16(u32 ea, u32 v);
void wr32(u32 ea, u32 v);
void wr16r(u32 ea, u32 v);
void wr32r(u32 ea, u32 v);
void wr64(u32 ea, u64 v);
void wr64At(u32 ea, u64 v, u32 pc);

// Single-precision memory word to register slot and back, bit-exact as the
// processor's load-single and store-single conversions. Inline, since
// translated code widens its singles and stores its doubles through them:
// everything but a NaN takes the host conversion, which is exact with
// denormals kept (one compare on the common path); a NaN takes the bit rule,
// since the host would quiet a signalling one.
f64 s2dSpecial(u32 bits);
extern "C" f64 qv_s2dSpecial(u32 bits);

inline f64 s2d(u32 bits) {
  if ((bits & 0x7FFFFFFF) <= 0x7F800000u) [[likely]]
    return f64(std::bit_cast<f32>(bits));
#if defined(__x86_64__) && defined(QV_NO_RED_ZONE)
  // Through a stub that keeps every other register, as the accesses do.
  f64 r;
  asm("call qv_s2dSpecialStub" : "=Yz"(r) : "D"(bits) : "cc");
  return r;
#else
  return s2dSpecial(bits);
#endif
}

// Zeros and values outside the single denormal range select bits; the
// denormal range (exponents 874-896, which no zero has) shifts the mantissa
// down, out of line.
inline u32 d2sDenormal(u64 b) {
  u32 e = u32(b >> 52) & 0x7FF;
  u32 mant = 0x80000000u | u32((b >> 21) & 0x7FFFFFFF);
  return u32((b >> 32) & 0x80000000u) | (mant >> (905 - e));
}
extern "C" u32 qv_d2sDenormal(u64 bits);

// The selection part of the store rule, for everything outside the denormal
// range.
inline u32 d2sSelect(u64 b) { return u32(((b >> 32) & 0xC0000000u) | ((b >> 29) & 0x3FFFFFFF)); }

inline u32 d2s(f64 d) {
  u64 b = std::bit_cast<u64>(d);
  u32 e = u32(b >> 52) & 0x7FF;
  if (e - 874 <= 22) [[unlikely]] {
#if defined(__x86_64__) && defined(QV_NO_RED_ZONE)
    u32 r;
    asm("call qv_d2sDenormalStub" : "=a"(r) : "D"(b) : "cc");
    return r;
#else
    return d2sDenormal(b);
#endif
  }
  return d2sSelect(b);
}

// d2s of a value the translation knows to be a single (or an infinity or
// NaN): the host conversion is exact there and gives the same word; only a
// NaN, which the host would quiet, takes the bit rule (its selection part:
// a NaN is never in the denormal range).
inline u32 d2sOfSingle(f64 d) {
  f32 f = f32(d);
  if (f != f) [[unlikely]]
    return d2sSelect(std::bit_cast<u64>(d));
  return std::bit_cast<u32>(f);
}

}  // namespace rt
