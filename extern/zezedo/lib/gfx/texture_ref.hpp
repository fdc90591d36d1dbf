#pragma once
// The least of a GPU texture until the texture objects land: what EFB
// copies, readbacks and replacement packs need to know of one. `onGpu` is
// false for what a stand-in made: nothing was uploaded.

#include <cstdint>
#include <memory>
#include <string>

#include "gfx/gpu_format.hpp"

namespace zezedo::gfx {

struct TextureObject {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t gxFormat = 0xFFFFFFFF;  // none: the bytes are in the GPU format
  std::string label;
  TextureFormat format = TextureFormat::Undefined;
  uint32_t mipCount = 0;
  bool hasArbitraryMips = false;
  bool isReplacement = false;
  bool onGpu = false;
  // The GPU texture behind it, a wgpu::Texture, when the device made one.
  std::shared_ptr<void> gpu;
};
using TextureRef = std::shared_ptr<TextureObject>;

}  // namespace zezedo::gfx
