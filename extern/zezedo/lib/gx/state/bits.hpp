#pragma once
// Bit fields of console register words; ranges are inclusive.

#include <bit>
#include <cstdint>

namespace zezedo::gx {

constexpr uint32_t bits(uint32_t v, unsigned lo, unsigned hi) {
  return (v >> lo) & ((hi - lo + 1 >= 32) ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1));
}
constexpr bool bit(uint32_t v, unsigned n) { return (v >> n) & 1; }
// A two's complement field of n bits.
constexpr int32_t sbits(uint32_t v, unsigned lo, unsigned n) {
  uint32_t f = bits(v, lo, lo + n - 1);
  return f & (1u << (n - 1)) ? int32_t(f) - int32_t(1u << n) : int32_t(f);
}
inline float float_bits(uint32_t v) { return std::bit_cast<float>(v); }

}  // namespace zezedo::gx
