#pragma once
// The texture bind groups of GX draws on the device: one cached bind group
// per set of bound views and samplers, with an empty texture and sampler in
// every slot the draw does not sample or that has no texture.

#include <cstdint>

#include "zezedo/lib/gx/shader/shader_info.hpp"
#include "zezedo/lib/gx/state/gx.hpp"

namespace zezedo::gx {

// The binding of texture map 0-7.
gfx::TextureBind* get_texture(uint32_t map);
// The bind group reference of the draw's texture bindings; 0 (the empty
// bind group) when the shader samples nothing or there is no device.
uint64_t build_bind_groups(const ShaderInfo& info);
// With the device: the layout, the empty texture and the empty sampler.
void release_bind_group_objects();

}  // namespace zezedo::gx
