#pragma once
// The least of the records the frame packet holds from pieces that are not
// here yet: each names what replaces it. They carry nothing yet and nothing
// here does any work.
#include <memory>

#include "gfx/efb.hpp"
#include "gfx/present.hpp"
#include "gx/gx.hpp"
#include "webgpu/gpu.hpp"

namespace zezedo::gfx {

namespace tex_palette_conv {
// Replaced by the palette conversion's request.
struct ConvRequest {};
}  // namespace tex_palette_conv

namespace readback {
// Replaced by the readback streams' job.
struct Job;
}  // namespace readback

}  // namespace zezedo::gfx
