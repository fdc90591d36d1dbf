#pragma once
// What the GPU device offers, set once when it is created and read without
// a lock afterwards. Until the device exists every flag is false, which
// makes the texture decoders widen host formats to RGBA8 themselves.

namespace zezedo::webgpu {

extern bool g_bcTexturesSupported;
extern bool g_textureComponentSwizzleSupported;
extern bool g_astcTexturesSupported;

}  // namespace zezedo::webgpu
