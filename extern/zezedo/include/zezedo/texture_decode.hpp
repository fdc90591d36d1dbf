#pragma once
// GX texture bytes as the console stores them, decoded on the CPU into the
// colours zezedo draws, for the port's own tools (dumps, prompt pictures).
#include <cstdint>
#include <span>
#include <vector>

namespace zezedo {

// The base level as RGBA8 rows from the top. A colour-index format takes
// its palette (`tlutFormat` 0 IA8, 1 RGB565, 2 RGB5A3; big-endian entries).
// Empty when it cannot be decoded: an unknown format, a zero side, or a
// colour-index texture without a palette.
std::vector<uint8_t> decode_texture_rgba8(uint32_t format, uint32_t width, uint32_t height,
                                          std::span<const uint8_t> data, uint32_t tlutFormat,
                                          std::span<const uint8_t> tlut);

}  // namespace zezedo
