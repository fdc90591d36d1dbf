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
};

const char* texture_format_name(TextureFormat format);

}  // namespace zezedo::gfx
