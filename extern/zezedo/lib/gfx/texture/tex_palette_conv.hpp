#pragma once
// A palette applied on the GPU: an EFB copy sampled as a colour-index
// texture reads one index per texel and gets the palette's colour at it.

#include <cstdint>
#include <string>

#include "webgpu/webgpu.h"
#include "zezedo/lib/gfx/decode/texture_ref.hpp"

namespace zezedo::gfx::tex_palette_conv {

enum Variant : uint8_t { Direct = 0, FromFloat8 = 1, FromFloat4 = 2 };

struct ConvRequest {
  uint8_t variant = Direct;
  TextureRef source;       // the index texture; its view is read
  TextureRef destination;  // rendered into through its attachment view
  TextureRef palette;      // one RGBA8 row, entry i at x = i
};

void initialize();
void shutdown();
void run(const wgpu::CommandEncoder& encoder, const ConvRequest& request);

std::string shader_source(uint8_t variant);

}  // namespace zezedo::gfx::tex_palette_conv
