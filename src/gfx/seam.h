#pragma once
// The seam blend of menu tiling: at both edges of the 4:3 picture a band
// fades from the inner picture's mirror image into the tile copy beside it.
// The blend is a custom draw in zezedo's current pass.
#include <cstdint>
#include <string_view>

#include "runtime/base/types.h"
#include "zezedo/frame.hpp"

namespace rt::gfx::detail {

// Snapshots the open pass and queues the seam draw, unless rendering is
// offscreen, the band is off or zezedo refuses; every failure keeps the hard
// seams for this frame.
void blendSeams();
// The band as a fraction of the picture height: J5_SEAM_BAND once read, else 0.08.
f32 seamBand();
// The band is read again at the next blend.
void resetSeams();

// The callback of the "menu seams" draw type, on zezedo's render worker.
void seamDraw(const zezedo::gfx::DrawContext& context, const wgpu::RenderPassEncoder& pass, const void* payload,
              uint64_t size, void* user);
// The handle of the "menu seams" draw type; 0 until the first blend registered it.
u64 seamDrawType();
std::string_view seamShaderSource();

}  // namespace rt::gfx::detail
