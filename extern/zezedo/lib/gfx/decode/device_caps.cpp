#include "zezedo/lib/gfx/decode/device_caps.hpp"

namespace zezedo::webgpu {

bool g_bcTexturesSupported = false;
bool g_textureComponentSwizzleSupported = false;
bool g_astcTexturesSupported = false;

}  // namespace zezedo::webgpu
