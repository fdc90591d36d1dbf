#pragma once
// What identifies a GX texture by its bytes: the size of its source data in
// the console's layout, the content key decoded textures are shared under,
// the texture-pack key, and the test for tiny single-colour textures.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "zezedo/texture_source_key.hpp"

namespace zezedo::gx::texture {

// Bytes of `mips` levels, each padded to whole tiles; 0 for a format that is
// not a texture format or a zero dimension or count.
uint64_t texture_source_size(uint32_t format, uint32_t width, uint32_t height, uint32_t mips);
uint64_t tlut_source_size(uint16_t entries);

// A texture's bytes with its effective size, format and level count. Only
// `length` bytes at `data` are read; a pointer below 0x10000 counts as no
// data.
struct TextureSource {
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  uint32_t mips = 1;
};

struct PaletteSource {
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  uint32_t format = 0;  // GXTlutFmt
  uint16_t entries = 0;
};

// At most 64 texels whose base level repeats one texel, tile padding
// included. Such textures are kept away from replacement by content.
bool solid_small_texture(const TextureSource& texture);

}  // namespace zezedo::gx::texture

namespace zezedo::gx {

struct TextureContentKey {
  uint64_t hashLow = 0;  // XXH3-128 of every level
  uint64_t hashHigh = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  uint32_t mipCount = 0;
  uint64_t tlutHashLow = 0;  // XXH3-128 of the whole palette
  uint64_t tlutHashHigh = 0;
  uint32_t tlutFormat = 0;
  uint16_t tlutEntries = 0;

  bool operator==(const TextureContentKey&) const = default;
};

struct TextureContentKeyHash {
  size_t operator()(const TextureContentKey& key) const;
};

struct TextureSourceHash {
  TextureContentKey content;
  std::optional<zezedo::texture::TextureSourceKey> sourceKey;
  uint64_t hashedBytes = 0;  // for the texture statistics
};

// The content key over every level and the whole palette, and with `build`
// the texture-pack key over the base level and the palette range its indices
// use. Reads no more than the source's and palette's lengths; a short buffer
// is hashed as far as it goes, with an error logged.
TextureSourceHash hash_texture_source(const texture::TextureSource& texture, const texture::PaletteSource* palette,
                                      bool build);

// The source-key cache: emptied at shutdown, and by itself when it reaches
// its limit.
void clear_source_key_cache();
size_t source_key_cache_size();
inline constexpr size_t kSourceKeyCacheLimit = 16384;

}  // namespace zezedo::gx
