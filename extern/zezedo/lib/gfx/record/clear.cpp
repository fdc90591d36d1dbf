/*
 * Clears chosen channels of a render target by drawing, so that a clear can be limited to a
 * rectangle and to some channels. shader_source writes WGSL with one output per target to be
 * cleared, and create_pipeline builds on it with write masks that open the same targets. The
 * values of a clear stay out of the pipeline: render sets colour, depth and rectangle on the pass
 * as dynamic state, so one pipeline serves any of them.
 */
#include "zezedo/lib/gfx/record/clear.hpp"

#include <fmt/format.h>

#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace zezedo::gfx::clear {
namespace {

// The corners (-1,1), (-1,-3) and (3,1) make a triangle whose long edge passes through (1,-1), so
// it covers the whole clip square without an inner seam. z is 0, which render's viewport turns
// into the clear depth.
constexpr const char* VertexPart = R"(struct VertexOutput {
    @builtin(position) position: vec4f,
};

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {
    var positions = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
    var out: VertexOutput;
    out.position = vec4f(positions[index], 0.0, 1.0);
    return out;
}
)";

// Normal targets are cleared together with depth. The shader and the pipeline both ask here,
// because WebGPU refuses a pipeline whose write mask is open on a target the shader has no output
// for.
bool writes_normal(const PipelineConfig& config, const RenderTargetLayout& layout, uint32_t i) {
  return config.depth && layout.colors[i].kind == AttachmentKind::Normal;
}

}  // namespace

std::string shader_source(const PipelineConfig& config, const RenderTargetLayout& layout) {
  std::string members, body;
  // One output serves colour and alpha alike; the write mask of target 0 decides which channels
  // land.
  if (config.color || config.alpha) {
    members += fmt::format("    @location({}) color: vec4f,\n", 0);
    body += "    out.color = vec4f(1.0);\n";
  }
  for (uint32_t i = 0; i < layout.colorCount && i < layout.colors.size(); ++i) {
    if (!writes_normal(config, layout, i)) continue;
    members += fmt::format("    @location({0}) normal{0}: vec4f,\n", i);
    body += fmt::format("    out.normal{} = vec4f(0.0);\n", i);
  }
  std::string out = VertexPart;
  // A depth-only clear without a normal target has no outputs, and WGSL does not allow an empty
  // struct, so the entry point then returns nothing.
  if (members.empty())
    out += "\n@fragment\nfn fs_main() {\n}\n";
  else
    out += fmt::format(
        "\nstruct FragmentOutput {{\n{0}}};\n@fragment\nfn fs_main() -> FragmentOutput {{\n    var out: "
        "FragmentOutput;\n{1}    return out;\n}}\n",
        members, body);
  return out;
}

wgpu::RenderPipeline create_pipeline(const PipelineConfig& config, const RenderTargetLayout& layout) {
  const wgpu::Device& device = webgpu::g_device;
  const std::string code = shader_source(config, layout);
  wgpu::ShaderSourceWGSL source;
  source.code = code;
  wgpu::ShaderModuleDescriptor md;
  md.nextInChain = &source;
  md.label = "EFB Clear Module";
  wgpu::ShaderModule module = device.CreateShaderModule(&md);

  wgpu::PipelineLayoutDescriptor pld;
  wgpu::PipelineLayout pipelineLayout = device.CreatePipelineLayout(&pld);

  const uint32_t count = std::min<uint32_t>(layout.colorCount, uint32_t(layout.colors.size()));
  wgpu::ColorTargetState targets[8];
  for (uint32_t i = 0; i < count; ++i) {
    targets[i].format = wgpu::TextureFormat(layout.colors[i].format);
    targets[i].blend = nullptr;
    targets[i].writeMask = writes_normal(config, layout, i) ? wgpu::ColorWriteMask::All : wgpu::ColorWriteMask::None;
  }
  // Target 0 takes the blend constant for the channels being cleared.
  wgpu::BlendState constantBlend;
  // The result is source * constant + destination * 0. With the shader's 1.0 and a constant of
  // 0.25 that gives 0.25, whatever the target held.
  constantBlend.color = {wgpu::BlendOperation::Add, wgpu::BlendFactor::Constant, wgpu::BlendFactor::Zero};
  constantBlend.alpha = constantBlend.color;
  if (count > 0) {
    targets[0].blend = &constantBlend;
    wgpu::ColorWriteMask mask = wgpu::ColorWriteMask::None;
    if (config.color) mask |= wgpu::ColorWriteMask::Red | wgpu::ColorWriteMask::Green | wgpu::ColorWriteMask::Blue;
    if (config.alpha) mask |= wgpu::ColorWriteMask::Alpha;
    targets[0].writeMask = mask;
  }

  wgpu::FragmentState fragment;
  fragment.module = &module;
  fragment.entryPoint = "fs_main";
  fragment.targetCount = count;
  fragment.targets = targets;

  wgpu::DepthStencilState depthStencil;
  depthStencil.format = wgpu::TextureFormat(layout.depthFormat);
  depthStencil.depthWriteEnabled = config.depth ? wgpu::OptionalBool::True : wgpu::OptionalBool::False;
  // The clear depth must replace nearer and farther values alike, so no comparison may reject it.
  depthStencil.depthCompare = wgpu::CompareFunction::Always;
  depthStencil.stencilReadMask = 0xFFFFFFFF;
  depthStencil.stencilWriteMask = 0xFFFFFFFF;

  const std::string label =
      fmt::format("EFB Clear Pipeline (color {}, alpha {}, depth {})", config.color, config.alpha, config.depth);
  wgpu::RenderPipelineDescriptor d;
  d.label = label;
  d.layout = &pipelineLayout;
  d.vertex.module = &module;
  d.vertex.entryPoint = "vs_main";
  d.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  d.primitive.cullMode = wgpu::CullMode::None;
  // A depth format of 0 means the pass has no depth attachment, and the pipeline must then have no
  // depth state either to be compatible with it.
  d.depthStencil = layout.depthFormat != 0 ? &depthStencil : nullptr;
  d.multisample.count = layout.sampleCount;
  d.multisample.mask = 0xFFFFFFFF;
  d.multisample.alphaToCoverageEnabled = false;
  d.fragment = &fragment;
  return device.CreateRenderPipeline(&d);
}

void render(const DrawData& data, const wgpu::RenderPassEncoder& pass, const wgpu::Extent3D& targetSize) {
  if (!bind_pipeline(data.pipeline, pass)) return;
  pass.SetBlendConstant(&data.color);
  // With both ends of the depth range equal, z = 0 maps to data.depth + 0 * 0, so each fragment
  // gets exactly that depth. The viewport spans the whole target; the scissor cuts the triangle
  // down to the cleared rectangle.
  pass.SetViewport(0, 0, float(targetSize.width), float(targetSize.height), data.depth, data.depth);
  pass.SetScissorRect(data.x, data.y, data.width, data.height);
  pass.Draw(3, 1);
}

}  // namespace zezedo::gfx::clear
