#pragma once
// The least of the records the frame packet holds from pieces that are not
// here yet: each names what replaces it. They carry nothing yet and nothing
// here does any work.
#include <memory>

#include "zezedo/lib/gfx/efb.hpp"
#include "zezedo/lib/gfx/present.hpp"
#include "zezedo/lib/gfx/tex_palette_conv.hpp"
#include "zezedo/lib/gx/gx.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace zezedo::gfx {

namespace readback {
// Replaced by the readback streams' job.
struct Job;
}  // namespace readback

}  // namespace zezedo::gfx
