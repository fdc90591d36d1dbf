// Generated GX modules on the shared device.
#include "gx/shader_gen.hpp"
#include "webgpu/gpu.hpp"

namespace zezedo::gx {

// Returns an empty module when there is no device. Source and label get the same target location,
// so the label matches the code.
wgpu::ShaderModule build_shader(const ShaderConfig& c, const gfx::RenderTargetLayout& layout, DstAlphaMode mode) {
  if (!webgpu::g_device) return {};
  const uint32_t location = normal_target_location(layout);
  const std::string text = build_shader_source(c, mode, location);
  const std::string label = shader_label(c, mode, location);
  wgpu::ShaderSourceWGSL wgsl;
  // The descriptors only point at text and label, so both strings must outlive the
  // CreateShaderModule call.
  wgsl.code = text.c_str();
  wgpu::ShaderModuleDescriptor d;
  d.nextInChain = &wgsl;
  d.label = label.c_str();
  return webgpu::g_device.CreateShaderModule(&d);
}

}  // namespace zezedo::gx
