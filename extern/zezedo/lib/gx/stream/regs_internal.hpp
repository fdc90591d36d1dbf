#pragma once
// Shared by the register decoders.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zezedo::gx::fifo {

// A register number's row: its decoder, the dirty flags a write raises, and
// whether a write acts even when it repeats the last value.
using Decoder = void (*)(uint8_t reg, uint32_t value);
struct Row {
  Decoder decode = nullptr;
  uint8_t dirty = 0;
  uint8_t always = 0;
};

template <size_t N>
constexpr void set_rows(std::array<Row, N>& table, unsigned from, unsigned to, Decoder decode, uint8_t dirty,
                        uint8_t always = 0) {
  for (unsigned r = from; r <= to; ++r) table[r] = {decode, dirty, always};
}

// 9 or more generators become 8, with one warning for the whole run.
uint8_t clamp_tex_gens(const char* name, uint32_t count);

// Reserved values the game's registers can hold: each becomes the nearest
// defined value, with one warning per value, so register state alone never
// stops the program further down (shaders, samplers).
uint32_t reserved_kc_sel(uint32_t sel);      // 8, 9 -> 7; 10, 11 -> 12
uint32_t reserved_ka_sel(uint32_t sel);      // 8-11 -> 7; 12-15 -> 16
uint32_t reserved_fog_type(uint32_t type);   // 1, 8, 9 -> 0 (none); 3 -> 2; 11 -> 10
uint32_t reserved_ind_wrap(uint32_t wrap);   // 7 -> 6
uint32_t reserved_tex_wrap(uint32_t mode0);  // wrap 3 in either direction -> 2 (mirror)

}  // namespace zezedo::gx::fifo
