/*
 * Decodes a single texture level to RGBA8, through the palette for colour-index formats, and
 * returns an empty vector when the converter gives another format or too few bytes.
 */
#include "zezedo/texture_decode.hpp"

#include "zezedo/lib/gfx/decode/texture_convert.hpp"

namespace zezedo {

std::vector<uint8_t> decode_texture_rgba8(uint32_t format, uint32_t width, uint32_t height,
                                          std::span<const uint8_t> data, uint32_t tlutFormat,
                                          std::span<const uint8_t> tlut) {
  using gfx::ConvertedTexture;
  if (width == 0 || height == 0) return {};
  ConvertedTexture c;
  if (gfx::is_color_index_format(format)) {
    const size_t entries = tlut.size() / 2;
    // The count is passed on as uint16_t, where 65536 entries would wrap to 0.
    if (entries == 0 || entries > 0xFFFF) return {};
    c = gfx::convert_texture_palette(format, width, height, 1, data, GXTlutFmt(tlutFormat), uint16_t(entries), tlut);
  } else {
    c = gfx::convert_texture(format, width, height, 1, data);
  }
  const size_t bytes = size_t(width) * height * 4;
  if (c.format != gfx::TextureFormat::RGBA8Unorm || c.data.size() < bytes) return {};
  c.data.resize(bytes);
  // Returning a member does not move it implicitly; without std::move the pixels would be copied.
  return std::move(c.data);
}

}  // namespace zezedo
