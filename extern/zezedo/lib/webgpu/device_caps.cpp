/*
 * Holds two texture capability flags, both false until device set-up runs.
 */
#include "webgpu/device_caps.hpp"

namespace zezedo::webgpu {

bool g_bcTexturesSupported = false;
bool g_textureComponentSwizzleSupported = false;

}  // namespace zezedo::webgpu
