#pragma once
// Where a replacement picture becomes a GPU texture. With a device the GPU
// texture objects' uploader is in place (gfx::use_device_textures); without
// one the layer's own uploader only records what a texture would be and says
// once that nothing reaches the GPU. Tests put their own uploader in place.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "zezedo/lib/gfx/decode/texture_convert.hpp"
#include "zezedo/lib/gfx/decode/texture_ref.hpp"

namespace zezedo::gfx {


class TextureUploader {
 public:
  virtual ~TextureUploader() = default;
  // A decoded picture in its GPU format, every level.
  virtual TextureRef create_converted(const std::string& label, const ConvertedTexture& texture) = 0;
  // A raw picture in a GX or host format, converted by the texture layer.
  virtual TextureRef create_static(const std::string& label, uint32_t width, uint32_t height, uint32_t mips,
                                      uint32_t gxFormat, TextureFormat gpuFormat, std::span<const uint8_t> bytes) = 0;
};

// Null puts the stand-in back. Set it while no replacement work runs.
void set_texture_uploader(TextureUploader* uploader);
TextureUploader& texture_uploader();

}  // namespace zezedo::gfx
