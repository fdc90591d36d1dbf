#pragma once
// GPU textures for GX data, EFB copies and conversion targets: creation,
// level-by-level uploads, and the sampler a GX texture binding asks for.

#include <cstdint>
#include <span>
#include <string>

#include "webgpu/webgpu.h"
#include "zezedo/lib/gfx/decode/texture_convert.hpp"
#include "zezedo/lib/gfx/decode/texture_ref.hpp"
#include "zezedo/lib/gfx/texture/texture_bind.hpp"
#include "zezedo/lib/gx/state/gx.hpp"

namespace zezedo::gfx {

inline constexpr uint32_t kNoGxFormat = 0xFFFFFFFF;
// A data length that is never compared with what the levels use.
inline constexpr uint64_t kUnknownLength = 0xFFFFFFFF;

wgpu::TextureFormat to_wgpu(TextureFormat format);

TextureRef new_dynamic_texture_2d(uint32_t width, uint32_t height, uint32_t mips, uint32_t gxFormat,
                                  const std::string& label);
// With `palette` the data is a palette of `width` entries in GX texture
// format 3, 4 or 5.
TextureRef new_static_texture_2d(uint32_t width, uint32_t height, uint32_t mips, uint32_t gxFormat,
                                 std::span<const uint8_t> data, bool palette, const std::string& label,
                                 uint64_t givenLength = 0);
// A one-level target in the EFB colour format, for EFB copies.
TextureRef new_render_texture(uint32_t width, uint32_t height, uint32_t gxFormat, const std::string& label);
// A one-level target in the GPU format of the GX format, for the conversion passes.
TextureRef new_conv_texture(uint32_t width, uint32_t height, uint32_t gxFormat, const std::string& label);
void write_texture(TextureObject& texture, std::span<const uint8_t> data);

// Queues every level of already converted bytes; returns the bytes used.
uint64_t upload_levels(const TextureObject& texture, std::span<const uint8_t> bytes);

// With the device up, EFB copies and replacement packs make their textures
// here; without it they fall back to records without GPU memory.
void use_device_textures(bool on);

}  // namespace zezedo::gfx
