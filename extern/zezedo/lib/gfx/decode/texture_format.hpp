#pragma once
// Block geometry of the GPU formats, and the tight byte size of a level
// chain in them: what uploads and replacement files are measured by.

#include <cstdint>

#include "zezedo/lib/gfx/decode/gpu_format.hpp"

namespace zezedo::gfx {

struct FormatInfo {
  uint32_t blockWidth = 1;
  uint32_t blockHeight = 1;
  uint32_t blockBytes = 0;  // 0: Undefined
  bool compressed = false;
};
FormatInfo format_info(TextureFormat format);

bool is_bc_format(TextureFormat format);
bool is_astc_format(TextureFormat format);

// Whole blocks per level, levels back to back; 0 for a zero size or count,
// an unknown format, or a total past 64 bits.
uint64_t calc_texture_size(TextureFormat format, uint32_t width, uint32_t height, uint32_t mips);

// False for a zero size; otherwise a block-compressed format needs both
// sizes to be whole blocks.
bool is_block_aligned(TextureFormat format, uint32_t width, uint32_t height);

}  // namespace zezedo::gfx
