/*
 * Defines the shared GPU capability values as they stand until a device reports its own.
 */
#include "zezedo/lib/gfx/decode/device_caps.hpp"

namespace zezedo::webgpu {

bool g_bcTexturesSupported = false;
bool g_textureComponentSwizzleSupported = false;
bool g_astcTexturesSupported = false;
uint32_t g_maxTextureDimension2D = kDefaultMaxTextureDimension2D;
uint32_t g_maxTextureArrayLayers = kDefaultMaxTextureArrayLayers;

}  // namespace zezedo::webgpu
