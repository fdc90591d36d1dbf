#pragma once
// GX render pipelines: a configuration and a render-target layout into the
// main pipeline and, where constant destination alpha cannot be had in one
// pass, an "alpha" pipeline drawn before it; where depth is written before
// the alpha test, a "depth" pipeline before those.

#include <array>
#include <functional>
#include <string>

#include "webgpu/webgpu.h"
#include "zezedo/lib/gx/shader/pipeline_config.hpp"
#include "zezedo/render_target_layout.hpp"

namespace zezedo::gfx {

// A built set: the main pipeline, the optional one that writes only the
// constant alpha first, and the optional depth-only pass before both for
// depth tested before texturing. All empty when the build failed.
struct CompiledPipeline {
  wgpu::RenderPipeline pipeline;
  wgpu::RenderPipeline prepassPipeline;
  wgpu::RenderPipeline depthPipeline;
};

}  // namespace zezedo::gfx

namespace zezedo::gx {

// Where the shader modules come from: the shader generator and the uber
// shader. Tests put their own in place.
struct ShaderModules {
  wgpu::ShaderModule (*generated)(const ShaderConfig& config, const gfx::RenderTargetLayout& layout,
                                  DstAlphaMode mode);
  wgpu::ShaderModule (*uber)(const PipelineConfig& config, const gfx::RenderTargetLayout& layout, DstAlphaMode mode);
};
extern ShaderModules g_shaderModules;
ShaderModules default_shader_modules();

// The fixed-function part of a pipeline, with the storage its pointers
// refer to. Copying it would leave them pointing into the original.
struct PipelineStates {
  PipelineStates() = default;
  PipelineStates(const PipelineStates&) = delete;
  PipelineStates& operator=(const PipelineStates&) = delete;

  bool hasDepth = false;
  wgpu::DepthStencilState depthStencil;
  wgpu::BlendState blend;
  uint32_t targetCount = 0;
  std::array<wgpu::ColorTargetState, 8> targets{};
  wgpu::PrimitiveState primitive;
  wgpu::MultisampleState multisample;
};

// The states build_pipeline creates its pipeline with. `coreFeatures` says
// whether the device takes a depth-bias clamp.
void describe_pipeline(PipelineStates& out, const PipelineConfig& config, const gfx::RenderTargetLayout& layout,
                       const PipelineOptions& options, bool coreFeatures);

// "GX Pipeline Layout": the frame's static group, the uniform group with
// one dynamic offset, the eight texture maps, 64 bytes of immediate data.
const wgpu::PipelineLayout& pipeline_layout();

wgpu::RenderPipeline build_pipeline(const PipelineConfig& config, const gfx::RenderTargetLayout& layout,
                                    const PipelineOptions& options, uint32_t vertexBufferCount,
                                    const wgpu::VertexBufferLayout* vertexBuffers, const wgpu::ShaderModule& module,
                                    const std::string& label);
gfx::CompiledPipeline create_pipeline(const PipelineConfig& config, const gfx::RenderTargetLayout& layout);

struct DrawData;
struct Immediate;
// Issues one draw (`issue`) once per pipeline of the set, in order: the
// depth pass, the constant alpha, the main pipeline, each with the draw's
// immediates (the depth pass's marked as such).
void issue_passes(const gfx::CompiledPipeline& compiled, const Immediate& immediates,
                  const wgpu::RenderPassEncoder& pass, const std::function<void()>& issue);
// Records one GX draw into a pass on the render worker: the draw's pipeline
// pair from the pipeline cache (a draw whose pipeline is not built yet is
// skipped and counted), its immediates, uniform block and textures, the
// frame's 16-bit index buffer and the constant destination alpha.
void render(const DrawData& draw, const wgpu::RenderPassEncoder& pass);

// Group 2 of a draw that samples nothing: every map an empty 1x1 texture.
// Bound at the start of every pass, so a draw always has a group 2.
const wgpu::BindGroup& empty_texture_bind_group();

// Releases the shared layout and the empty group with the device.
void release_pipeline_layout();

}  // namespace zezedo::gx
