/*
 * Turns a texture of palette indices into colours by drawing a full-screen triangle whose fragment
 * shader looks each index up in a one-row palette texture. Initialization builds one pipeline for
 * each of the three ways an index can be stored, and a request's variant number selects among
 * them. Each run creates a new bind group and records a single pass into the destination. The
 * device must exist before initialization, and after shutdown a run with a valid variant does
 * nothing.
 */
#include "zezedo/lib/gfx/texture/tex_palette_conv.hpp"

#include <fmt/format.h>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/webgpu/full_screen_wgsl.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace zezedo::gfx::tex_palette_conv {

namespace {

constexpr Module Log{"zezedo::gfx::tex_palette_conv"};

constexpr const char* kPreamble = R"(@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {
    return full_screen_triangle(index);
}

fn intensity(rgb: vec3f) -> f32 {
    // ITU-R BT.601 luma coefficients
    return dot(rgb, vec3f(0.257, 0.504, 0.098)) + 16.0 / 255.0;
}
)";

// What differs between the variants' shaders and layouts. The sample type must suit the texture
// type: Sint for i32 texels, a float type for f32 ones.
struct VariantInfo {
  const char* label;
  const char* textureType;
  // A WGSL expression of type i32, pasted into the clamp of fs_main, where src and coord are in
  // scope.
  const char* index;
  wgpu::TextureSampleType sampleType;
};

// The order follows the Variant enum, which indexes this array. Direct reads an integer texel as
// it is; the float variants scale the 0 to 1 value back up, so 1.0 becomes index 255 in FromFloat8
// and 15 in FromFloat4. Unfilterable float is enough because textureLoad does no filtering.
constexpr VariantInfo kVariants[3] = {
    {"TexPaletteConv Direct", "texture_2d<i32>", "textureLoad(src, coord, 0).r", wgpu::TextureSampleType::Sint},
    {"TexPaletteConv FromFloat8", "texture_2d<f32>", "i32(textureLoad(src, coord, 0).r * 255.0)",
     wgpu::TextureSampleType::UnfilterableFloat},
    {"TexPaletteConv FromFloat4", "texture_2d<f32>", "i32(textureLoad(src, coord, 0).r * 15.0)",
     wgpu::TextureSampleType::UnfilterableFloat},
};

struct PipelineInfo {
  wgpu::RenderPipeline pipeline;
  // Kept beside the pipeline because run needs it to create a bind group for each request.
  wgpu::BindGroupLayout layout;
};

PipelineInfo s_pipelines[3];
// The shader declares this sampler yet reads with textureLoad. The layout has an entry for it, so
// a bind group without it would be rejected.
wgpu::Sampler s_sampler;

// An index past the palette reads its last entry: out-of-range loads are
// not defined alike on every back end.
PipelineInfo create_pipeline(uint8_t variant) {
  const VariantInfo& v = kVariants[variant];
  const std::string code = shader_source(variant);
  wgpu::ShaderSourceWGSL source;
  source.code = code;
  wgpu::ShaderModuleDescriptor md;
  md.nextInChain = &source;
  md.label = v.label;
  const wgpu::Device& device = webgpu::g_device;
  wgpu::ShaderModule module = device.CreateShaderModule(&md);

  wgpu::BindGroupLayoutEntry e[3];
  e[0].binding = 0;
  // Matches the sampler made in initialize, which leaves its filters at the default of nearest.
  e[0].sampler.type = wgpu::SamplerBindingType::NonFiltering;
  e[1].binding = 1;
  e[1].texture.sampleType = v.sampleType;
  e[2].binding = 2;
  e[2].texture.sampleType = wgpu::TextureSampleType::Float;
  for (auto& x : e) x.visibility = wgpu::ShaderStage::Fragment;
  // Held in a named string so that the pointer in the descriptor stays valid until the layout is
  // created.
  const std::string layoutLabel = fmt::format("{} Bind Group Layout", v.label);
  wgpu::BindGroupLayoutDescriptor bld;
  bld.label = layoutLabel.c_str();
  bld.entryCount = 3;
  bld.entries = e;
  PipelineInfo info;
  info.layout = device.CreateBindGroupLayout(&bld);

  wgpu::PipelineLayoutDescriptor pld;
  pld.bindGroupLayoutCount = 1;
  pld.bindGroupLayouts = &info.layout;
  wgpu::PipelineLayout pl = device.CreatePipelineLayout(&pld);
  wgpu::ColorTargetState target;
  // The destination's attachment view must have this format, or the pass is invalid.
  target.format = wgpu::TextureFormat::RGBA8Unorm;
  wgpu::FragmentState fragment;
  fragment.module = &module;
  fragment.entryPoint = "fs_main";
  fragment.targetCount = 1;
  fragment.targets = &target;
  wgpu::RenderPipelineDescriptor d;
  d.label = v.label;
  d.layout = &pl;
  d.vertex.module = &module;
  d.vertex.entryPoint = "vs_main";
  d.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  d.multisample.count = 1;
  d.fragment = &fragment;
  info.pipeline = device.CreateRenderPipeline(&d);
  return info;
}

}  // namespace

// Fills in the shared preamble, the texture type and the index expression, in that order. A uv of
// 0.5 on a source 8 texels wide reads column 4; with a 16-entry palette, last is 15, so an index
// of 20 reads entry 15. The variant is not checked here and must be 0 to 2.
std::string shader_source(uint8_t variant) {
  const VariantInfo& v = kVariants[variant];
  return fmt::format(
      "{}\n@group(0) @binding(0) var src_samp: sampler;\n@group(0) @binding(1) var src: {};\n"
      "@group(0) @binding(2) var tlut: texture_2d<f32>;\n\n@fragment\nfn fs_main(in: VertexOutput) -> @location(0) "
      "vec4f {{\n    let texSize = vec2f(textureDimensions(src));\n    let coord = vec2i(floor(in.uv * texSize));\n"
      "    let last = i32(textureDimensions(tlut).x) - 1;\n    let idx = clamp({}, 0, last);\n"
      "    return textureLoad(tlut, vec2i(idx, 0), 0);\n}}\n",
      std::string(webgpu::FullScreenTriangleWGSL) + kPreamble, v.textureType, v.index);
}

void initialize() {
  for (uint8_t i = 0; i < 3; ++i) s_pipelines[i] = create_pipeline(i);
  wgpu::SamplerDescriptor d;
  d.label = "TexPaletteConv Sampler";
  d.mipmapFilter = wgpu::MipmapFilterMode::Undefined;
  d.lodMaxClamp = 32;
  s_sampler = webgpu::g_device.CreateSampler(&d);
}

// Nulls the pipelines, which run tests before it records a pass.
void shutdown() {
  for (PipelineInfo& p : s_pipelines) p = {};
  s_sampler = nullptr;
}

void run(const wgpu::CommandEncoder& encoder, const ConvRequest& r) {
  // Has to come before the array access below, which has just three entries.
  if (r.variant > 2) Log.fatal("invalid palette conv variant {}", r.variant);
  const PipelineInfo& p = s_pipelines[r.variant];
  // An incomplete request is skipped without a message, including one whose destination has no GPU
  // memory and so no attachment view.
  if (!p.pipeline || !r.source || !r.destination || !r.palette || !r.destination->attachmentView) return;
  wgpu::Sampler sampler = s_sampler;
  // Local handles, because the bind group entries take pointers to them.
  wgpu::TextureView src = r.source->view, tlut = r.palette->view;
  wgpu::BindGroupEntry e[3];
  e[0].binding = 0;
  e[0].sampler = &sampler;
  e[1].binding = 1;
  e[1].textureView = &src;
  e[2].binding = 2;
  e[2].textureView = &tlut;
  wgpu::BindGroupDescriptor bd;
  wgpu::BindGroupLayout layout = p.layout;
  bd.layout = &layout;
  bd.entryCount = 3;
  bd.entries = e;
  webgpu::draw_full_screen(encoder, r.destination->attachmentView, p.pipeline,
                           webgpu::g_device.CreateBindGroup(&bd), "TexPaletteConv Pass");
}

}  // namespace zezedo::gfx::tex_palette_conv
