#pragma once
// What a texture map is bound to: the GPU texture resolved for it, the
// texture object it came from, and the sampler that object asks for.

#include <cstdint>

#include "webgpu/webgpu.h"
#include "zezedo/lib/gfx/decode/texture_ref.hpp"
#include "zezedo/lib/gx/state/texture_object.hpp"

namespace zezedo::gfx {

// What a sampler may do beyond the GX object's own request.
struct SamplerLimits {
  uint16_t maxAnisotropy = 16;    // the graphics configuration's
  uint16_t forcedAnisotropy = 1;  // the user's, 1 to 16
};

// The user's anisotropy for linear filters, 1 to 16 (ZezedoSetForcedAnisotropy).
extern uint16_t g_forcedAnisotropy;

struct TextureBind {
  TextureRef texture;
  gx::GXTexObj_ texObj{};
  uint64_t generation = 0;

  wgpu::SamplerDescriptor get_descriptor(const SamplerLimits& limits) const;
};

}  // namespace zezedo::gfx
