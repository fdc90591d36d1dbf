#pragma once
// Guest loads and stores. Every access picks its target by one rule:
// hardware registers, the paged window, or plain memory at g_base + ea.
#include <bit>
#include <cstring>

#include "runtime/base/types.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/trace.h"
#include "runtime/cpu/vm.h"
#include "runtime/hw/io.h"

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

// The memory base and the store watch as translated code holds them: in
// locals the host compiler keeps in registers, which a guest store (a byte
// store may alias anything) would otherwise make it read again every time.
// The watch is read again after every call and safepoint.
struct HeldMem {
  u8* base;
  bool watch;
};
inline HeldMem holdMem() { return {g_base, g_watch != 0}; }

template <u32 N>
inline u32 loadAt(const HeldMem& m, u32 ea, u32 pc) {
  if (isRareAddr(ea)) [[unlikely]]
    return isVmAddr(ea) ? loadWindow(ea, N, pc) : loadRare(ea, N);
  return detail::fromBig<N>(m.base + ea);
}

template <u32 N>
inline void storeAt(const HeldMem& m, u32 ea, u32 value, u32 pc) {
  if (m.watch || isRareAddr(ea)) [[unlikely]]
    return isVmAddr(ea) ? storeWindow(ea, value, N, pc) : storeRare(ea, value, N);
  detail::toBig<N>(m.base + ea, value);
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
// processor's load-single and store-single conversions. Inline, since every
// lfs and stfs of translated code goes through them: everything but a NaN
// takes the host conversion, which is exact with denormals kept (one compare
// on the common path); a NaN takes the bit rule, since the host would quiet
// a signalling one.
f64 s2dSpecial(u32 bits);

inline f64 s2d(u32 bits) {
  if ((bits & 0x7FFFFFFF) <= 0x7F800000u) [[likely]]
    return f64(std::bit_cast<f32>(bits));
  return s2dSpecial(bits);
}

// Zeros and values outside the single denormal range select bits; the
// denormal range shifts the mantissa down.
inline u32 d2s(f64 d) {
  u64 b = std::bit_cast<u64>(d);
  u32 e = u32(b >> 52) & 0x7FF;
  bool zero = (b & 0x7FFFFFFFFFFFFFFFull) == 0;
  if (!zero && e >= 874 && e <= 896) {
    u32 mant = 0x80000000u | u32((b >> 21) & 0x7FFFFFFF);
    return u32((b >> 32) & 0x80000000u) | (mant >> (905 - e));
  }
  return u32(((b >> 32) & 0xC0000000u) | ((b >> 29) & 0x3FFFFFFF));
}

// d2s of a value the translation knows to be a single (or an infinity or
// NaN): the host conversion is exact there and gives the same word; only a
// NaN, which the host would quiet, takes the bit rule (its selection part:
// a NaN is never in the denormal range).
inline u32 d2sOfSingle(f64 d) {
  f32 f = f32(d);
  if (f != f) [[unlikely]] {
    u64 b = std::bit_cast<u64>(d);
    return u32(((b >> 32) & 0xC0000000u) | ((b >> 29) & 0x3FFFFFFF));
  }
  return std::bit_cast<u32>(f);
}

}  // namespace rt
