#pragma once
// The uniform block of a GX draw, packed from the GX state at the moment of
// the draw: the generated shader's variable sequence of members (decided by
// its ShaderInfo) or the uber shader's fixed record.

#include <array>
#include <cstdint>

#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gx/shader/shader_info.hpp"

namespace zezedo::gx {

constexpr uint32_t kUberUniformSize = 3904;

// Offsets of the uber block's members.
namespace uber_offset {
constexpr uint32_t line = 16, proj = 32, depthRange = 96, zfreezePlane = 112, postexMtx = 128, nrmMtx = 1136,
                   tcgPost = 1616, lights = 2000, tevRegs = 2640, kcolors = 2704, chanAmb = 2768, chanMat = 2832,
                   fog = 2896, texcoordScale = 2976, indMtx = 3104, texSizeBias = 3200, stages = 3328, tcgs = 3584,
                   attrs = 3712, chans = 3808, indStages = 3824, counts = 3840, flags = 3856, nbtCache = 3872;
}

gfx::Range build_uniform(const ShaderInfo& info);
gfx::Range build_uber_uniform(const ShaderConfig& config, const ShaderInfo& info);

// Width, height, LOD bias and 0 of texture map `map` as the state holds it.
std::array<float, 4> texture_size_bias(uint32_t map);

}  // namespace zezedo::gx
