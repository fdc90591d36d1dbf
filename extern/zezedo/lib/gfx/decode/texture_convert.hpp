#pragma once
// GX texture and palette bytes, as the console stores them, decoded on the
// CPU into bytes a GPU texture takes as they are.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zezedo/lib/gfx/decode/gpu_format.hpp"
#include "zezedo/lib/gfx/decode/gx_tex_format.hpp"

namespace zezedo::gfx {

struct ConvertedTexture {
  TextureFormat format = TextureFormat::Undefined;
  uint32_t width = 0;  // of level 0
  uint32_t height = 0;
  uint32_t mips = 1;
  // Every level, back to back. Empty for a format the GPU takes as stored:
  // then the caller uploads its own input bytes.
  std::vector<uint8_t> data;
  // The stored lower levels are not downscaled copies of level 0.
  bool hasArbitraryMips = false;
};

// The GPU format a texture taking this GX or host format's bytes is made
// in: what convert_texture gives, and what a raw picture is uploaded as.
TextureFormat texture_format_for(uint32_t gxFormat);

// Block geometry of a format as the console stores it; linear host formats
// have 1x1 blocks. None for formats the decoder does not know.
struct Tiling {
  uint32_t blockWidth;
  uint32_t blockHeight;
  uint32_t blockBytes;
};
std::optional<Tiling> gx_tiling(uint32_t format);

// Bytes of `mips` levels, each padded to whole blocks and following the one
// before; 0 for an unknown format or a zero dimension or count.
uint64_t gx_source_size(uint32_t format, uint32_t width, uint32_t height, uint32_t mips);

// Every level of a texture. Reads at most gx_source_size bytes of `data`;
// what a shorter buffer lacks decodes as zero texels, with an error logged.
ConvertedTexture convert_texture(uint32_t format, uint32_t width, uint32_t height, uint32_t mips,
                                 std::span<const uint8_t> data);

// Palette entries in texture format 3 (IA8), 4 (RGB565) or 5 (RGB5A3), as an
// RGBA8 row of `entries` texels.
ConvertedTexture convert_tlut(uint32_t format, uint32_t entries, std::span<const uint8_t> data);

// GX_TL_IA8 -> 3, GX_TL_RGB565 -> 4, GX_TL_RGB5A3 -> 5.
uint32_t tlut_texture_format(GXTlutFmt format);

// A colour-index texture with its palette applied, in RGBA8. Indices past
// the palette give transparent black.
ConvertedTexture convert_texture_palette(uint32_t format, uint32_t width, uint32_t height, uint32_t mips,
                                         std::span<const uint8_t> data, GXTlutFmt paletteFormat,
                                         uint16_t paletteEntries, std::span<const uint8_t> paletteData);

}  // namespace zezedo::gfx
