/*
 * Converts EFB colour or depth into a texture's format on the GPU by drawing one full-screen
 * triangle with a fragment shader made for that format. Initialization joins WGSL pieces into
 * shader text and keeps the resulting pipelines, layouts and samplers in one file-wide state, so
 * the device and its configuration must be set up first. A conversion finds its pipeline by format
 * while a blit uses a fixed one, and both record their pass through the same helper. Depth
 * resolves and snapshots have small shaders of their own that read texels by pixel position.
 */
#include "zezedo/lib/gfx/texture/tex_copy_conv.hpp"

#include <atomic>
#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/texture/texture.hpp"
#include "zezedo/lib/webgpu/full_screen_wgsl.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace zezedo::gfx::tex_copy_conv {

namespace {

constexpr Module Log{"zezedo::gfx::tex_copy_conv"};

// The uniform block comes from the declarations joined in front, so both uniform structs must keep
// offset and scale under these names. With scale 0.5 and offset 0.25, a uv running from 0 to 1
// covers 0.25 to 0.75 of the source.
constexpr const char* kVertex = R"(@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {
    var out = full_screen_triangle(index);
    out.uv = out.uv * ubuf.scale + ubuf.offset;
    return out;
}
)";

// The binding numbers must agree with the layout built in initialize and the entries filled in
// execute. The struct has 20 bytes of members, rounded up to 24 by the 8-byte alignment of vec2f;
// the C++ Uniforms reaches the same size with its pad word.
constexpr const char* kColorDecls = R"(struct Uniforms {
    offset: vec2f,
    scale: vec2f,
    opaqueAlpha: u32,
};

@group(0) @binding(0) var src_samp: sampler;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> ubuf: Uniforms;

)";

// A channel of 0.5 becomes 128 in bits8; quantize5 keeps 16 and widens it to 132, quantize6 keeps
// 32 and widens it to 130, quantize3 keeps 4 and widens it to 146. quantize4 works on the float
// instead: 0.5 gives 8/15, and 1.0 gives 16/15, which a unorm target clamps to 1. Intensity runs
// from 16/255 for black to about 235/255 for white. A nonzero opaqueAlpha replaces the sampled
// alpha with 1.
constexpr const char* kColorFunctions = R"(
fn sample_efb(uv: vec2f) -> vec4f {
    let c = textureSample(src, src_samp, uv);
    return vec4f(c.rgb, select(c.a, 1.0, ubuf.opaqueAlpha != 0u));
}

fn intensity(rgb: vec3f) -> f32 {
    // ITU-R BT.601 luma coefficients
    return dot(rgb, vec3f(0.257, 0.504, 0.098)) + 16.0 / 255.0;
}

fn quantize4(v: f32) -> f32 {
    return floor(v * 16.0) / 15.0;
}

// The top bits of an 8-bit value, widened again as the texture decoder
// widens them: the copy holds only what the console's format stores.
fn bits8(v: f32) -> u32 {
    return u32(round(clamp(v, 0.0, 1.0) * 255.0));
}
fn quantize5(v: f32) -> f32 {
    let q = bits8(v) >> 3u;
    return f32((q << 3u) | (q >> 2u)) / 255.0;
}
fn quantize6(v: f32) -> f32 {
    let q = bits8(v) >> 2u;
    return f32((q << 2u) | (q >> 4u)) / 255.0;
}
fn quantize3(v: f32) -> f32 {
    let q = bits8(v) >> 5u;
    return f32((q << 5u) | (q << 2u) | (q >> 1u)) / 255.0;
}
// Opaque texels (alpha's top three bits set) keep five bits a channel, the
// rest four with three of alpha.
fn rgb5a3(c: vec4f) -> vec4f {
    if (bits8(c.a) >= 224u) { return vec4f(quantize5(c.r), quantize5(c.g), quantize5(c.b), 1.0); }
    return vec4f(quantize4(c.r), quantize4(c.g), quantize4(c.b), quantize3(c.a));
}
)";

// The depth is turned round: 0.0 gives 0xffffff and 1.0 gives 0. The min is needed because f32 has
// 24 bits of precision, so 16777215 plus 0.5 can round up to 16777216, one past the largest 24-bit
// value.
constexpr const char* kZ24FromDepth = R"(fn gx_z24_from_depth(depth: f32) -> u32 {
    return min(u32(clamp(1.0 - depth, 0.0, 1.0) * 16777215.0 + 0.5), 0x00ffffffu);
}

)";

// There is no sampler because depth is read with textureLoad, so the bindings start with the
// texture. The struct stops after scale: the same copy uniforms can be bound, and opaqueAlpha is
// simply not read.
constexpr const char* kDepthDecls = R"(struct UVTransform {
    offset: vec2f,
    scale: vec2f,
};

@group(0) @binding(0) var src: texture_depth_2d;
@group(0) @binding(1) var<uniform> ubuf: UVTransform;

)";

// The clamp keeps a uv on or past the edge inside the texture: at width 640 a uv of 1.0 floors to
// column 640 and is pulled back to 639. z_byte takes one byte of the 24-bit value, so a shift of
// 16 gives the highest.
constexpr const char* kDepthFunctions = R"(
fn gx_z24(uv: vec2f) -> u32 {
    let texSize = vec2i(textureDimensions(src));
    let coord = clamp(vec2i(floor(uv * vec2f(texSize))), vec2i(0), texSize - vec2i(1));
    return gx_z24_from_depth(textureLoad(src, coord, 0));
}

fn z_byte(z24: u32, shift: u32) -> f32 {
    return f32((z24 >> shift) & 0xFFu) / 255.0;
}
)";

std::string color_preamble() {
  return std::string(kColorDecls) + std::string(webgpu::FullScreenTriangleWGSL) + kVertex + kColorFunctions;
}
std::string depth_preamble() {
  return std::string(kZ24FromDepth) + kDepthDecls + std::string(webgpu::FullScreenTriangleWGSL) + kVertex +
         kDepthFunctions;
}

// The body is a WGSL expression that may use c, the sampled colour, and I, its intensity. Doubled
// braces come out of fmt as single ones; only the lone pair is replaced by the body.
std::string color_fragment(const char* body) {
  return fmt::format(
      "\n@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {{\n    let c = sample_efb(in.uv);\n"
      "    let I = intensity(c.rgb);\n    return {};\n}}\n",
      body);
}

// Here the expression has z to work with, the 24-bit integer depth, instead of a colour.
std::string depth_fragment(const char* body) {
  return fmt::format(
      "\n@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {{\n    let z = gx_z24(in.uv);\n"
      "    return {};\n}}\n",
      body);
}

struct ConvPipeline {
  uint32_t format;
  const char* output;  // the fragment's returned value
  const char* label;
};

// A single-value format is spread over all four channels, and a two-value format puts its first
// value in rgb and its second in alpha. GX_CTF_RG8 therefore returns red as rgb and green as
// alpha. A format added here also needs texture_format_for to answer RGBA8Unorm, or initialize
// stops with a fatal log.
constexpr ConvPipeline kConvPipelines[] = {
    {GX_TF_I4, "vec4f(quantize4(I))", "TexCopyConv I4"},
    {GX_TF_I8, "vec4f(I)", "TexCopyConv I8"},
    {GX_TF_IA4, "vec4f(vec3f(quantize4(I)), quantize4(c.a))", "TexCopyConv IA4"},
    {GX_TF_IA8, "vec4f(vec3f(I), c.a)", "TexCopyConv IA8"},
    {GX_TF_RGB565, "vec4f(quantize5(c.r), quantize6(c.g), quantize5(c.b), 1.0)", "TexCopyConv RGB565"},
    {GX_TF_RGB5A3, "rgb5a3(c)", "TexCopyConv RGB5A3"},
    {GX_CTF_R4, "vec4f(quantize4(c.r))", "TexCopyConv R4"},
    {GX_CTF_RA4, "vec4f(vec3f(quantize4(c.r)), quantize4(c.a))", "TexCopyConv RA4"},
    {GX_CTF_RA8, "vec4f(vec3f(c.r), c.a)", "TexCopyConv RA8"},
    {GX_CTF_A8, "vec4f(c.a)", "TexCopyConv A8"},
    {GX_CTF_R8, "vec4f(c.r)", "TexCopyConv R8"},
    {GX_CTF_G8, "vec4f(c.g)", "TexCopyConv G8"},
    {GX_CTF_B8, "vec4f(c.b)", "TexCopyConv B8"},
    {GX_CTF_RG8, "vec4f(vec3f(c.r), c.g)", "TexCopyConv RG8"},
    {GX_CTF_GB8, "vec4f(vec3f(c.g), c.b)", "TexCopyConv GB8"},
};

// For a z of 0x123456, Z4 keeps the top nibble 1 as 1/15, Z8 keeps 0x12, Z8M 0x34 and Z8L 0x56.
// Z16 puts 0x12 in rgb and 0x34 in alpha, Z16L puts 0x34 in rgb and 0x56 in alpha, and Z24X8
// spreads the three bytes over r, g and b.
constexpr ConvPipeline kDepthConvPipelines[] = {
    {GX_CTF_Z4, "vec4f(f32((z >> 20u) & 0xFu) / 15.0)", "TexCopyConv Z4"},
    {GX_TF_Z8, "vec4f(z_byte(z, 16u))", "TexCopyConv Z8"},
    {GX_CTF_Z8M, "vec4f(z_byte(z, 8u))", "TexCopyConv Z8M"},
    {GX_CTF_Z8L, "vec4f(z_byte(z, 0u))", "TexCopyConv Z8L"},
    {GX_TF_Z16, "vec4f(vec3f(z_byte(z, 16u)), z_byte(z, 8u))", "TexCopyConv Z16"},
    {GX_CTF_Z16L, "vec4f(vec3f(z_byte(z, 8u)), z_byte(z, 0u))", "TexCopyConv Z16L"},
    {GX_TF_Z24X8, "vec4f(z_byte(z, 16u), z_byte(z, 8u), z_byte(z, 0u), 1.0)", "TexCopyConv Z24X8"},
};

// Asks the table rather than the pipeline map, so a depth format is still recognised when its
// pipeline was not built for lack of core features.
bool is_depth_format(uint32_t f) {
  for (const ConvPipeline& p : kDepthConvPipelines)
    if (p.format == f) return true;
  return false;
}

struct State {
  wgpu::BindGroupLayout bindGroupLayout, depthBindGroupLayout;
  wgpu::BindGroupLayout snapshotLayout, snapshotLayoutMS;
  wgpu::Sampler nearestSampler, linearSampler;
  // Keyed by GX format. Depth formats are present only when initialize found core features, and
  // both needs_conversion and run take their answer from this map.
  std::unordered_map<uint32_t, wgpu::RenderPipeline> pipelines;
  // The snapshot pipelines stay null without core features, and the resolve pipeline also without
  // multisampling; callers of these passes test the handle instead of the feature flag.
  wgpu::RenderPipeline blitPipeline, snapshotPipeline, snapshotPipelineMS, resolvePipelineMS;
  // Target of resolve_depth_ms, kept between calls and made again when the requested size differs
  // from the one recorded below.
  wgpu::Texture resolvedDepth;
  wgpu::TextureView resolvedDepthView;
  uint32_t resolvedWidth = 0, resolvedHeight = 0;
};
State s;
// Said once a device: the first depth copy without core features.
std::atomic<bool> s_depthWithoutCoreSaid{false};

// The exchange returns the old value, so just the first caller after an initialize logs, even if
// two threads arrive together. Relaxed order is enough because the flag guards no other data.
void noteDepthWithoutCore() {
  if (!s_depthWithoutCoreSaid.exchange(true, std::memory_order_relaxed))
    Log.warn("depth copies need core features: their textures are left untouched");
}

wgpu::ShaderModule module(const std::string& code, const char* label) {
  wgpu::ShaderSourceWGSL source;
  source.code = code;
  wgpu::ShaderModuleDescriptor md;
  md.nextInChain = &source;
  md.label = label;
  return webgpu::g_device.CreateShaderModule(&md);
}

// The descriptor points straight into the initializer list, which lives until the call made with
// it ends, so nothing has to be copied here.
wgpu::BindGroupLayout layout(const char* label, std::initializer_list<wgpu::BindGroupLayoutEntry> entries) {
  wgpu::BindGroupLayoutDescriptor d;
  d.label = label;
  d.entryCount = entries.size();
  d.entries = entries.begin();
  return webgpu::g_device.CreateBindGroupLayout(&d);
}

// A filtering binding accepts the nearest sampler as well as the linear one, which lets one layout
// serve both values of linearFilter.
wgpu::BindGroupLayoutEntry sampler_entry(uint32_t binding) {
  wgpu::BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = wgpu::ShaderStage::Fragment;
  e.sampler.type = wgpu::SamplerBindingType::Filtering;
  return e;
}
// The ms flag has to match the shader's texture type: true goes with
// texture_depth_multisampled_2d, and a mismatch fails pipeline creation.
wgpu::BindGroupLayoutEntry texture_entry(uint32_t binding, wgpu::TextureSampleType type, bool ms = false) {
  wgpu::BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = wgpu::ShaderStage::Fragment;
  e.texture.sampleType = type;
  e.texture.multisampled = ms;
  return e;
}
wgpu::BindGroupLayoutEntry uniform_entry(uint32_t binding, wgpu::ShaderStage stages) {
  wgpu::BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = stages;
  e.buffer.type = wgpu::BufferBindingType::Uniform;
  return e;
}

// Builds either a colour pass or, with depthTarget, a pass that writes depth alone. In the depth
// case the target count is 0, so the colour format is ignored and may be Undefined.
wgpu::RenderPipeline create_pipeline(const std::string& code, const char* label, wgpu::TextureFormat output,
                                     const wgpu::BindGroupLayout& bgl, bool depthTarget = false) {
  wgpu::ShaderModule m = module(code, label);
  wgpu::PipelineLayoutDescriptor pld;
  pld.bindGroupLayoutCount = 1;
  pld.bindGroupLayouts = &bgl;
  wgpu::PipelineLayout pl = webgpu::g_device.CreatePipelineLayout(&pld);
  wgpu::ColorTargetState target;
  target.format = output;
  wgpu::FragmentState fragment;
  fragment.module = &m;
  fragment.entryPoint = "fs_main";
  fragment.targetCount = depthTarget ? 0 : 1;
  fragment.targets = &target;
  wgpu::DepthStencilState ds;
  ds.format = webgpu::g_graphicsConfig.depthFormat;
  ds.depthWriteEnabled = wgpu::OptionalBool::True;
  // The drawn depth must replace what the attachment holds whatever its value, so the comparison
  // lets each fragment through.
  ds.depthCompare = wgpu::CompareFunction::Always;
  wgpu::RenderPipelineDescriptor d;
  d.label = label;
  d.layout = &pl;
  d.vertex.module = &m;
  d.vertex.entryPoint = "vs_main";
  d.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  d.primitive.cullMode = wgpu::CullMode::None;
  d.depthStencil = depthTarget ? &ds : nullptr;
  // These pipelines draw into single-sampled targets; a multisampled buffer appears only as a
  // source texture.
  d.multisample.count = 1;
  d.multisample.mask = 0xFFFFFFFF;
  d.fragment = &fragment;
  return webgpu::g_device.CreateRenderPipeline(&d);
}

// The corners (-1, 1), (-1, -3) and (3, 1) make one triangle that covers the whole clip square. No
// uv is passed on, since the fragment shaders use the pixel position.
constexpr const char* kSnapshotVertex = R"(@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> @builtin(position) vec4f {
    var positions = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
    return vec4f(positions[index], 0.0, 1.0);
}
)";

// The last argument of textureLoad is the mip level for a plain depth texture and the sample index
// for a multisampled one, so the same 0 suits both. Texels are read at the target's own pixel
// position, so nothing is scaled.
std::string snapshot_source(bool ms) {
  return fmt::format(
      "@group(0) @binding(0) var src: {};\n\n{}\n@fragment\nfn fs_main(@builtin(position) pos: vec4f) -> "
      "@location(0) vec4f {{\n    let depth = textureLoad(src, vec2i(pos.xy), 0);\n    return vec4f(depth, 0.0, 0.0, "
      "1.0);\n}}\n",
      ms ? "texture_depth_multisampled_2d" : "texture_depth_2d", kSnapshotVertex);
}

// Sample 0 stands for the whole pixel; the samples are not averaged. The value goes out as
// frag_depth, which is why this source needs a pipeline made with depthTarget.
std::string resolve_source() {
  return fmt::format(
      "@group(0) @binding(0) var src: texture_depth_multisampled_2d;\n\n{}\n@fragment\nfn fs_main(@builtin(position) "
      "pos: vec4f) -> @builtin(frag_depth) f32 {{\n    return textureLoad(src, vec2i(pos.xy), 0);\n}}\n",
      kSnapshotVertex);
}

wgpu::Sampler make_sampler(const char* label, wgpu::FilterMode filter) {
  wgpu::SamplerDescriptor d;
  d.label = label;
  d.magFilter = d.minFilter = filter;
  d.mipmapFilter = wgpu::MipmapFilterMode::Undefined;
  d.lodMaxClamp = 32;
  return webgpu::g_device.CreateSampler(&d);
}

// Records one pass for run or blit. The depth flag chooses the bind group's shape and must agree
// with the layout the pipeline was created with. The uniform offset has to meet the device's
// alignment for uniform buffers.
void execute(const wgpu::CommandEncoder& encoder, const ConvRequest& r, const wgpu::RenderPipeline& pipeline,
             bool depth) {
  // A destination without GPU memory has no attachment view, so its copy is dropped quietly here.
  if (!pipeline || !r.destination || !r.destination->attachmentView) return;
  // The bind group entries point at handles, so these locals have to stay alive until the group is
  // created.
  wgpu::Buffer buffer = r.uniformBuffer;
  wgpu::TextureView source = r.source;
  wgpu::BindGroupEntry entries[3];
  wgpu::BindGroupDescriptor bd;
  wgpu::Sampler sampler = r.linearFilter ? s.linearSampler : s.nearestSampler;
  if (depth) {
    entries[0].binding = 0;
    entries[0].textureView = &source;
    entries[1].binding = 1;
    entries[1].buffer = &buffer;
    entries[1].offset = r.uniformOffset;
    entries[1].size = r.uniformSize;
    bd.layout = &s.depthBindGroupLayout;
    bd.entryCount = 2;
  } else {
    entries[0].binding = 0;
    entries[0].sampler = &sampler;
    entries[1].binding = 1;
    entries[1].textureView = &source;
    entries[2].binding = 2;
    entries[2].buffer = &buffer;
    entries[2].offset = r.uniformOffset;
    entries[2].size = r.uniformSize;
    bd.layout = &s.bindGroupLayout;
    bd.entryCount = 3;
  }
  bd.entries = entries;
  const wgpu::BindGroup group = webgpu::g_device.CreateBindGroup(&bd);

  wgpu::TextureView target = r.destination->attachmentView;
  wgpu::RenderPassColorAttachment a;
  a.view = &target;
  a.storeOp = wgpu::StoreOp::Store;
  // An empty rect means the whole target, which is cleared first. With a real rect the old
  // contents are loaded, so texels outside it survive the pass.
  const bool whole = r.rect.width < 1 || r.rect.height < 1;
  a.loadOp = whole ? wgpu::LoadOp::Clear : wgpu::LoadOp::Load;
  a.clearValue = {0, 0, 0, 0};
  wgpu::RenderPassDescriptor pd;
  pd.label = "TexCopyConv Pass";
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &a;
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pd);
  if (!whole) {
    // The viewport squeezes the triangle into the rect, so a uv of 0 to 1 spans just that area.
    // The scissor casts to unsigned, so x and y must not be negative, and the rect has to lie
    // inside the target.
    pass.SetViewport(float(r.rect.x), float(r.rect.y), float(r.rect.width), float(r.rect.height), 0, 1);
    pass.SetScissorRect(uint32_t(r.rect.x), uint32_t(r.rect.y), uint32_t(r.rect.width), uint32_t(r.rect.height));
  }
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  pass.Draw(3, 1);
  pass.End();
}

}  // namespace

// Needs no device, as it just joins strings; initialize compiles this same text.
std::string shader_source(uint32_t format) {
  for (const ConvPipeline& p : kConvPipelines)
    if (p.format == format) return color_preamble() + color_fragment(p.output);
  for (const ConvPipeline& p : kDepthConvPipelines)
    if (p.format == format) return depth_preamble() + depth_fragment(p.output);
  return {};
}

// Applies the uv transform and the opaque alpha choice but no quantizing, so the colour keeps the
// precision of the EFB format.
std::string blit_source() {
  return color_preamble() +
         "\n@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {\n    return sample_efb(in.uv);\n}\n";
}

// Layouts are made before the pipelines built on them. The device, the EFB format, the core
// feature flag and the graphics configuration are read here and must already be final.
void initialize() {
  s_depthWithoutCoreSaid.store(false, std::memory_order_relaxed);
  using T = wgpu::TextureSampleType;
  s.bindGroupLayout =
      layout("TexCopyConv Bind Group Layout",
             {sampler_entry(0), texture_entry(1, T::Float), uniform_entry(2, wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment)});
  // The uniforms are visible to the vertex stage alone, because the depth fragment code reads
  // nothing from them.
  s.depthBindGroupLayout = layout("TexCopyConv Depth Bind Group Layout",
                                  {texture_entry(0, T::Depth), uniform_entry(1, wgpu::ShaderStage::Vertex)});
  s.blitPipeline = create_pipeline(blit_source(), "TexCopyConv Blit", webgpu::g_efbFormat, s.bindGroupLayout);
  s.pipelines.clear();
  for (const ConvPipeline& p : kConvPipelines) {
    s.pipelines[p.format] = create_pipeline(shader_source(p.format), p.label, wgpu::TextureFormat::RGBA8Unorm,
                                            s.bindGroupLayout);
    // new_conv_texture picks its format through texture_format_for, so a different answer there
    // would give a target that this pipeline cannot draw into.
    if (to_wgpu(texture_format_for(p.format)) != wgpu::TextureFormat::RGBA8Unorm)
      Log.fatal("Output format mismatch for {}", GXTexFmt(p.format));
  }
  if (webgpu::g_hasCoreFeatures) {
    for (const ConvPipeline& p : kDepthConvPipelines) {
      s.pipelines[p.format] = create_pipeline(shader_source(p.format), p.label, wgpu::TextureFormat::RGBA8Unorm,
                                              s.depthBindGroupLayout);
      if (to_wgpu(texture_format_for(p.format)) != wgpu::TextureFormat::RGBA8Unorm)
        Log.fatal("Output format mismatch for {}", GXTexFmt(p.format));
    }
    s.snapshotLayout = layout("Depth Snapshot Bind Group Layout", {texture_entry(0, T::Depth)});
    s.snapshotLayoutMS = layout("Depth Snapshot MS Bind Group Layout", {texture_entry(0, T::Depth, true)});
    s.snapshotPipeline =
        create_pipeline(snapshot_source(false), "Depth Snapshot", wgpu::TextureFormat::R32Float, s.snapshotLayout);
    s.snapshotPipelineMS =
        create_pipeline(snapshot_source(true), "Depth Snapshot MS", wgpu::TextureFormat::R32Float, s.snapshotLayoutMS);
    // The sample count is looked at just here, so turning multisampling on later takes another
    // initialize before resolve_depth_ms returns a view.
    if (webgpu::g_graphicsConfig.msaaSamples >= 2)
      s.resolvePipelineMS = create_pipeline(resolve_source(), "Depth Resolve MS", wgpu::TextureFormat::Undefined,
                                            s.snapshotLayoutMS, true);
  }
  s.nearestSampler = make_sampler("TexCopyConv Nearest Sampler", wgpu::FilterMode::Nearest);
  s.linearSampler = make_sampler("TexCopyConv Linear Sampler", wgpu::FilterMode::Linear);
}

// Assigning a fresh State drops the handles and empties the pipeline map, so needs_conversion
// answers false until the next initialize.
void shutdown() { s = State{}; }

bool needs_conversion(uint32_t format) { return s.pipelines.contains(format); }

void run(const wgpu::CommandEncoder& encoder, const ConvRequest& request) {
  const auto it = s.pipelines.find(request.format);
  if (it == s.pipelines.end()) {
    // Without core features the depth formats have no pass: the copy keeps
    // what its texture held rather than getting colour data.
    if (is_depth_format(request.format)) {
      noteDepthWithoutCore();
      return;
    }
    // This call must not return, because the code below reads the pipeline through the iterator,
    // which is at the end here.
    Log.fatal("No copy conversion pipeline for format {}", request.format);
  }
  execute(encoder, request, it->second, is_depth_format(request.format));
}

// The format matters only for the check below; the pipeline is the same whatever it is. Like run,
// it leaves a depth copy's texture untouched without core features.
void blit(const wgpu::CommandEncoder& encoder, const ConvRequest& request) {
  if (is_depth_format(request.format) && !webgpu::g_hasCoreFeatures) {
    noteDepthWithoutCore();
    return;
  }
  execute(encoder, request, s.blitPipeline, false);
}

// Returns a view of one shared texture: a later call of the same size draws over it, so commands
// that need this result must be recorded before that call. The view is null for a zero size or
// when no resolve pipeline was built. The source has to cover width by height, since texels are
// fetched by pixel position.
wgpu::TextureView resolve_depth_ms(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& msDepth,
                                   uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || !s.resolvePipelineMS) return {};
  if (!s.resolvedDepth || s.resolvedWidth != width || s.resolvedHeight != height) {
    wgpu::TextureDescriptor d;
    d.label = "Resolved Depth";
    d.size = {width, height, 1};
    d.format = webgpu::g_graphicsConfig.depthFormat;
    d.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
    s.resolvedDepth = webgpu::g_device.CreateTexture(&d);
    s.resolvedDepthView = s.resolvedDepth.CreateView();
    s.resolvedWidth = width;
    s.resolvedHeight = height;
  }
  wgpu::TextureView src = msDepth;
  wgpu::BindGroupEntry e;
  e.binding = 0;
  e.textureView = &src;
  wgpu::BindGroupDescriptor bd;
  bd.layout = &s.snapshotLayoutMS;
  bd.entryCount = 1;
  bd.entries = &e;
  const wgpu::BindGroup group = webgpu::g_device.CreateBindGroup(&bd);
  wgpu::RenderPassDepthStencilAttachment ds;
  ds.view = &s.resolvedDepthView;
  ds.depthLoadOp = wgpu::LoadOp::Clear;
  ds.depthStoreOp = wgpu::StoreOp::Store;
  ds.depthClearValue = 1.0f;
  wgpu::RenderPassDescriptor pd;
  pd.label = "Depth Resolve Pass";
  pd.depthStencilAttachment = &ds;
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pd);
  pass.SetPipeline(s.resolvePipelineMS);
  pass.SetBindGroup(0, group);
  pass.Draw(3, 1);
  pass.End();
  return s.resolvedDepthView;
}

bool snapshot_depth_supported() { return bool(s.snapshotPipeline); }

// Does nothing without core features, so callers can ask snapshot_depth_supported first. The
// destination must be an R32Float view, the format both snapshot pipelines were built for.
void snapshot_depth(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& depth, uint32_t sampleCount,
                    const wgpu::TextureView& destination) {
  const bool ms = sampleCount > 1;
  const wgpu::RenderPipeline& pipeline = ms ? s.snapshotPipelineMS : s.snapshotPipeline;
  if (!pipeline) return;
  wgpu::TextureView src = depth;
  wgpu::BindGroupEntry e;
  e.binding = 0;
  e.textureView = &src;
  wgpu::BindGroupDescriptor bd;
  // Each pipeline has its own layout, so this choice must follow the same ms flag as the pipeline
  // above.
  bd.layout = ms ? &s.snapshotLayoutMS : &s.snapshotLayout;
  bd.entryCount = 1;
  bd.entries = &e;
  webgpu::draw_full_screen(encoder, destination, pipeline, webgpu::g_device.CreateBindGroup(&bd),
                           "Depth Snapshot Pass");
}

}  // namespace zezedo::gfx::tex_copy_conv
