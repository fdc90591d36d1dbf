#pragma once
// Block-compressed pictures on the CPU: BC1 and BC3 decoded to RGBA8 (the
// prompt line a pack brings) and the two BC7 mode-6 blocks the prompt texts
// write into a pack's picture.
#include <array>
#include <vector>

#include "runtime/base/types.h"

namespace rt::gfx::bc {

// The standard 4-bit index weights of BC7.
inline constexpr std::array<u32, 16> kWeights = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// RGBA8 rows from the top, width × height × 4; blocks run 8 (BC1) or 16
// (BC3) bytes each and must all be present. Pixels outside the picture in
// edge blocks are skipped.
std::vector<u8> decodeBc1(const u8* blocks, u32 width, u32 height);
std::vector<u8> decodeBc3(const u8* blocks, u32 width, u32 height);

using Block = std::array<u8, 16>;

// White with the sixteen alphas (row order).
Block encodeWhiteAlpha(const std::array<u8, 16>& alpha);
// Sixteen RGBA8 pixels in row order.
Block encodeFullColour(const std::array<u8, 64>& rgba);

}  // namespace rt::gfx::bc
