/*
 * Turns a texture format into its block geometry and works out byte sizes and alignment from that.
 * format_info is the base: a switch gives the plain and BC formats, a table the ASTC ones, and
 * both calc_texture_size and is_block_aligned go through it. Nothing here keeps state, so the
 * functions can be called in any order and from any thread.
 */
#include "zezedo/lib/gfx/decode/texture_format.hpp"

#include <algorithm>

namespace zezedo::gfx {

namespace {
constexpr uint32_t u(TextureFormat f) { return static_cast<uint32_t>(f); }

// Block sizes of the ASTC formats, in the enumeration's order (linear and
// sRGB side by side).
constexpr uint8_t kAstcBlocks[14][2] = {{4, 4}, {5, 4},  {5, 5},   {6, 5},   {6, 6},   {8, 5},   {8, 6},
                                        {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
}  // namespace

bool is_bc_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::BC1RGBAUnorm:
    case TextureFormat::BC3RGBAUnorm:
    case TextureFormat::BC5RGUnorm:
    case TextureFormat::BC7RGBAUnorm:
      return true;
    default:
      return false;
  }
}

bool is_astc_format(TextureFormat format) {
  // Relies on the ASTC values being contiguous in the enumeration; a format inserted between the
  // two ends would count as ASTC and index kAstcBlocks.
  return u(format) >= u(TextureFormat::ASTC4x4Unorm) && u(format) <= u(TextureFormat::ASTC12x12UnormSrgb);
}

FormatInfo format_info(TextureFormat format) {
  switch (format) {
    case TextureFormat::Undefined:
      return {1, 1, 0, false};
    case TextureFormat::R8Unorm:
      return {1, 1, 1, false};
    case TextureFormat::RG8Unorm:
    case TextureFormat::R16Sint:
      return {1, 1, 2, false};
    case TextureFormat::RGBA8Unorm:
    case TextureFormat::BGRA8Unorm:
      return {1, 1, 4, false};
    case TextureFormat::BC1RGBAUnorm:
      return {4, 4, 8, true};
    case TextureFormat::BC3RGBAUnorm:
    case TextureFormat::BC5RGUnorm:
    case TextureFormat::BC7RGBAUnorm:
      return {4, 4, 16, true};
    default:
      break;
  }
  if (is_astc_format(format)) {
    // Two enumerators share one row, so the offset is halved: offsets 4 and 5 both give row 2, the
    // 5x5 block.
    const auto& b = kAstcBlocks[(u(format) - u(TextureFormat::ASTC4x4Unorm)) / 2];
    return {b[0], b[1], 16, true};
  }
  return {1, 1, 0, false};
}

uint64_t calc_texture_size(TextureFormat format, uint32_t width, uint32_t height, uint32_t mips) {
  const FormatInfo info = format_info(format);
  if (info.blockBytes == 0 || width == 0 || height == 0 || mips == 0) return 0;
  uint64_t total = 0;
  for (uint32_t i = 0; i < mips && i < 32; ++i) {
    const uint64_t w = std::max<uint64_t>(1, width >> i);
    const uint64_t h = std::max<uint64_t>(1, height >> i);
    // Sizes round up to whole blocks. BC1 at 8x8 with 4 levels gives 32 + 8 + 8 + 8 = 56 bytes, as
    // the 2x2 and 1x1 levels still take a full block.
    const uint64_t level = ((w + info.blockWidth - 1) / info.blockWidth) *
                           ((h + info.blockHeight - 1) / info.blockHeight) * info.blockBytes;
    if (total + level < total) return 0;
    total += level;
  }
  // Past 32 levels every level is one block.
  if (mips > 32) {
    const uint64_t rest = uint64_t(mips - 32) * info.blockBytes;
    if (total + rest < total) return 0;
    total += rest;
  }
  return total;
}

bool is_block_aligned(TextureFormat format, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return false;
  const FormatInfo info = format_info(format);
  if (!info.compressed) return true;
  return width % info.blockWidth == 0 && height % info.blockHeight == 0;
}

}  // namespace zezedo::gfx
