#pragma once
// The GPU texture formats decoded textures come out in, named as WebGPU
// names them. The device layer maps each to its wgpu::TextureFormat.

#include <cstdint>

namespace zezedo::gfx {

enum class TextureFormat : uint32_t {
  Undefined = 0,
  R8Unorm,
  RG8Unorm,
  RGBA8Unorm,
  R16Sint,
  BC1RGBAUnorm,
  // What replacement files bring besides the decoders' formats.
  BGRA8Unorm,
  BC3RGBAUnorm,
  BC5RGUnorm,
  BC7RGBAUnorm,
  ASTC4x4Unorm,
  ASTC4x4UnormSrgb,
  ASTC5x4Unorm,
  ASTC5x4UnormSrgb,
  ASTC5x5Unorm,
  ASTC5x5UnormSrgb,
  ASTC6x5Unorm,
  ASTC6x5UnormSrgb,
  ASTC6x6Unorm,
  ASTC6x6UnormSrgb,
  ASTC8x5Unorm,
  ASTC8x5UnormSrgb,
  ASTC8x6Unorm,
  ASTC8x6UnormSrgb,
  ASTC8x8Unorm,
  ASTC8x8UnormSrgb,
  ASTC10x5Unorm,
  ASTC10x5UnormSrgb,
  ASTC10x6Unorm,
  ASTC10x6UnormSrgb,
  ASTC10x8Unorm,
  ASTC10x8UnormSrgb,
  ASTC10x10Unorm,
  ASTC10x10UnormSrgb,
  ASTC12x10Unorm,
  ASTC12x10UnormSrgb,
  ASTC12x12Unorm,
  ASTC12x12UnormSrgb,
};

const char* texture_format_name(TextureFormat format);

}  // namespace zezedo::gfx
