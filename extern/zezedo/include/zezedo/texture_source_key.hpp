#pragma once
// The key texture packs name a texture by: its size, format and the XXH64
// of its base level as stored, and for colour-index textures of the palette
// range it uses.

#include <cstdint>

namespace zezedo::texture {

struct TextureSourceKey {
  uint64_t textureHash = 0;  // all ones: the wildcard "$"
  uint64_t tlutHash = 0;     // 0 without a palette; all ones minus one: "$"
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  bool hasTlut = false;

  bool operator==(const TextureSourceKey&) const = default;
};

}  // namespace zezedo::texture
