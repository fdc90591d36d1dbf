#pragma once
// What the GPU device offers, set once when it is created and read without
// a lock afterwards. Until the device exists every flag is false, which
// makes the texture decoders widen host formats to RGBA8 themselves, and the
// texture limits are the ones every WebGPU device grants.

#include <cstdint>

namespace zezedo::webgpu {

extern bool g_bcTexturesSupported;
extern bool g_textureComponentSwizzleSupported;
extern bool g_astcTexturesSupported;

inline constexpr uint32_t kDefaultMaxTextureDimension2D = 8192;
inline constexpr uint32_t kDefaultMaxTextureArrayLayers = 256;
extern uint32_t g_maxTextureDimension2D;
extern uint32_t g_maxTextureArrayLayers;

}  // namespace zezedo::webgpu
