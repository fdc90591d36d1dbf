#pragma once
// The GPU side of a texture, shared between the caches, the recorded passes
// and the render worker. Handles stay empty where no device exists (tests,
// the headless stand-in), and then `onGpu` is false.

#include <cstdint>
#include <memory>
#include <string>

#include "webgpu/webgpu.h"
#include "zezedo/lib/gfx/decode/gpu_format.hpp"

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
  // Released in reverse order of declaration: attachment view, view, texture.
  wgpu::Texture texture;
  wgpu::TextureView view;
  wgpu::TextureView attachmentView;  // render and conversion targets only
};
using TextureRef = std::shared_ptr<TextureObject>;

}  // namespace zezedo::gfx
