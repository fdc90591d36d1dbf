// Generated GX modules on the shared device.
#include "zezedo/lib/gx/shader/shader_gen.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace zezedo::gx {

namespace {

// The descriptors keep raw pointers into text and label, so both strings must live until
// CreateShaderModule returns. The callers pass temporaries, which last until the end of the full
// call expression.
wgpu::ShaderModule create_module(const std::string& text, const std::string& label) {
  wgpu::ShaderSourceWGSL wgsl;
  wgsl.code = text.c_str();
  wgpu::ShaderModuleDescriptor d;
  d.nextInChain = &wgsl;
  d.label = label.c_str();
  return webgpu::g_device.CreateShaderModule(&d);
}

}  // namespace

wgpu::ShaderModule build_shader(const ShaderConfig& c, const gfx::RenderTargetLayout& layout, DstAlphaMode mode) {
  if (!webgpu::g_device) return {};
  // The same location goes to the source and to the label, so both are made from one layout;
  // without a device neither is generated.
  const uint32_t location = normal_target_location(layout);
  return create_module(build_shader_source(c, mode, location), shader_label(c, mode, location));
}

wgpu::ShaderModule build_uber_shader(const PipelineConfig& config, const gfx::RenderTargetLayout& layout,
                                     DstAlphaMode mode) {
  if (!webgpu::g_device) return {};
  const uint32_t location = normal_target_location(layout);
  return create_module(build_uber_shader_source(config, mode, location), uber_shader_label(config, mode, location));
}

}  // namespace zezedo::gx
