#pragma once
// Where shader text comes from: our GLSL descriptor, or WGSL through the
// translator (the one place that will call it).
#include "internal.h"

namespace wgpu::detail {

// Fills the module's entry points, resources and immediate block from the
// descriptor chain; false with `err` when the source is missing or refused.
bool loadShaderSource(const ChainedStruct* chain, ShaderModuleObj& m, std::string& err);

}  // namespace wgpu::detail
