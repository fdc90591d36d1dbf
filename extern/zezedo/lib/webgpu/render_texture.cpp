/*
 * Builds and uses the GPU objects that carry a finished picture from the EFB to its destination.
 * The targets live in globals which resize_efb replaces together, and the later passes sample them
 * through bind groups made from their views and samplers. Presentation draws a full-screen
 * triangle: either through resample, which scales one texture into another, or through
 * draw_full_screen with a pipeline from copy_pipeline. Order matters: g_device and
 * g_graphicsConfig come first, copy_pipeline must have run before create_copy_bind_group, and
 * create_resample_pipeline before resample. Only the resampler choice is atomic; the other globals
 * have no locking.
 */
#include "zezedo/lib/webgpu/render_texture.hpp"

#include <cmath>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/webgpu/full_screen_wgsl.hpp"
#include "zezedo/lib/webgpu/gpu_prof.hpp"

namespace zezedo::webgpu {

// Drawn into at the configured sample count; g_frameBufferResolved is its single-sample twin,
// which the copy and resample layouts can bind whatever that count is.
TextureWithSampler g_frameBuffer;
TextureWithSampler g_frameBufferResolved;
TextureWithSampler g_depthBuffer;
TextureWithSampler g_normalBuffer;
// Empty until the first copy_pipeline call fills it, then shared by the pipelines of every format,
// so one bind group fits them all.
wgpu::BindGroupLayout g_CopyBindGroupLayout;
std::map<wgpu::TextureFormat, std::pair<wgpu::RenderPipeline, wgpu::RenderPipeline>> g_CopyPipelines;
wgpu::BindGroupLayout g_ResampleBindGroupLayout;
wgpu::RenderPipeline g_ResamplePipeline;
// Atomic so that the setting can change on one thread while another builds the uniform for a
// frame.
std::atomic<ZezedoSampler> g_Resampler{ZezedoSampler(0)};

// Both fragment entries share the bindings and the vertex stage. fs_opaque forces alpha to 1, so
// whatever alpha the EFB holds can't show through on the surface; fs_premultiplied_alpha passes
// alpha on and relies on the blend state set in copy_pipeline.
const std::string CopyShaderWGSL = std::string(FullScreenTriangleWGSL) + R"(@group(0) @binding(0) var efb_sampler: sampler;
@group(0) @binding(1) var efb_texture: texture_2d<f32>;

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {
    return full_screen_triangle(index);
}

@fragment
fn fs_opaque(in: VertexOutput) -> @location(0) vec4f {
    return vec4f(textureSample(efb_texture, efb_sampler, in.uv).rgb, 1.0);
}

@fragment
fn fs_premultiplied_alpha(in: VertexOutput) -> @location(0) vec4f {
    return textureSample(efb_texture, efb_sampler, in.uv);
}
)";

// The Uniforms block must match ResampleUniform field for field. area_average weights each texel
// by its overlap with the fragment: going from 960 to 640 wide, the fragment at x = 0.5 covers 0
// to 1.5, so texel 0 weighs 1 and texel 1 weighs 0.5, and the sum is divided by the total.
// Dividing by the accumulated total keeps brightness right at fractional edges, and the small
// floor avoids a division by zero. Output alpha is 1 in both modes.
const std::string ResampleShaderWGSL = std::string(FullScreenTriangleWGSL) + R"(struct Uniforms {
    sampler_mode: u32,
    frame_width: f32,
    frame_height: f32,
    color_correction: f32,
};

@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var s: sampler;
@group(0) @binding(2) var t: texture_2d<f32>;

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {
    return full_screen_triangle(index);
}

// Box filter over the source texels this fragment covers, at most 16 in
// each direction.
fn area_average(frag: vec2f) -> vec4f {
    let source = vec2f(textureDimensions(t, 0));
    let target_size = max(vec2f(uniforms.frame_width, uniforms.frame_height), vec2f(1.0, 1.0));
    let lo = clamp((frag - vec2f(0.5, 0.5)) / target_size, vec2f(0.0, 0.0), vec2f(1.0, 1.0)) * source;
    let hi = clamp((frag + vec2f(0.5, 0.5)) / target_size, vec2f(0.0, 0.0), vec2f(1.0, 1.0)) * source;
    let first = vec2i(floor(lo));
    let last = vec2i(ceil(hi));
    let max_texel = vec2i(source) - vec2i(1, 1);
    var sum = vec4f(0.0, 0.0, 0.0, 0.0);
    var total = 0.0;
    for (var i = 0; i < 16; i++) {
        let y = first.y + i;
        if (y >= last.y) {
            break;
        }
        let wy = max(min(hi.y, f32(y + 1)) - max(lo.y, f32(y)), 0.0);
        for (var j = 0; j < 16; j++) {
            let x = first.x + j;
            if (x >= last.x) {
                break;
            }
            let wx = max(min(hi.x, f32(x + 1)) - max(lo.x, f32(x)), 0.0);
            let w = wx * wy;
            sum += w * textureLoad(t, clamp(vec2i(x, y), vec2i(0, 0), max_texel), 0);
            total += w;
        }
    }
    return sum / max(total, 0.000001);
}

fn correct(rgb: vec3f, k: f32) -> vec3f {
    let w = vec3f(0.212656, 0.715158, 0.072186);
    let saturation = max(max(rgb.r, rgb.g), rgb.b) - min(min(rgb.r, rgb.g), rgb.b);
    let grey = vec3f(dot(w, rgb));
    let vibrant = mix(grey, rgb, 1.0 + 0.15 * k * (1.0 - saturation));
    let luma = dot(w, vibrant);
    let chroma = vibrant - vec3f(luma);
    let curve = luma * luma * luma * (luma * (6.0 * luma - 15.0) + 10.0);
    return clamp(vec3f(mix(luma, curve, 0.225 * k)) + chroma, vec3f(0.0), vec3f(1.0));
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4f {
    var color = textureSample(t, s, in.uv);
    if (uniforms.sampler_mode == 1u) {
        color = area_average(in.position.xy);
    }
    if (uniforms.color_correction > 0.0) {
        return vec4f(correct(color.rgb, uniforms.color_correction), 1.0);
    }
    return vec4f(color.rgb, 1.0);
}
)";

namespace {

constexpr Module Log{"zezedo::gpu"};

// Clamping keeps linear filtering at the picture's border from blending in texels of the opposite
// edge. Leaving compare undefined makes this an ordinary filtering sampler, as the Filtering
// entries in the layouts demand.
wgpu::Sampler make_sampler(const char* label) {
  wgpu::SamplerDescriptor d;
  d.label = label;
  d.addressModeU = d.addressModeV = d.addressModeW = wgpu::AddressMode::ClampToEdge;
  d.magFilter = d.minFilter = wgpu::FilterMode::Linear;
  d.mipmapFilter = wgpu::MipmapFilterMode::Linear;
  d.lodMinClamp = 0.0f;
  d.lodMaxClamp = 1000.0f;
  d.compare = wgpu::CompareFunction::Undefined;
  d.maxAnisotropy = 1;
  return g_device.CreateSampler(&d);
}

wgpu::TextureView whole_view(const wgpu::Texture& texture, const char* label) {
  wgpu::TextureViewDescriptor d;
  d.label = label;
  d.dimension = wgpu::TextureViewDimension::e2D;
  d.aspect = wgpu::TextureAspect::All;
  return texture.CreateView(&d);
}

// The descriptor holds only pointers to the source struct and the text, so both have to stay alive
// until CreateShaderModule returns.
wgpu::ShaderModule wgsl_module(const std::string& code, const char* label) {
  wgpu::ShaderSourceWGSL source;
  source.code = code.c_str();
  wgpu::ShaderModuleDescriptor d;
  d.nextInChain = &source;
  d.label = label;
  return g_device.CreateShaderModule(&d);
}

// Fragment visibility is enough because the vertex stage works from the vertex index alone. The
// caller must still fill in exactly one of buffer, sampler or texture.
wgpu::BindGroupLayoutEntry fragment_entry(uint32_t binding) {
  wgpu::BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = wgpu::ShaderStage::Fragment;
  return e;
}

// The binding numbers must agree with CopyShaderWGSL and with create_copy_bind_group: 0 is the
// sampler, 1 the texture. As multisampled is false, a texture with more than one sample can't be
// bound here and has to be resolved first.
wgpu::BindGroupLayout make_copy_layout() {
  wgpu::BindGroupLayoutEntry entries[2] = {fragment_entry(0), fragment_entry(1)};
  entries[0].sampler.type = wgpu::SamplerBindingType::Filtering;
  entries[1].texture.sampleType = wgpu::TextureSampleType::Float;
  entries[1].texture.viewDimension = wgpu::TextureViewDimension::e2D;
  entries[1].texture.multisampled = false;
  wgpu::BindGroupLayoutDescriptor d;
  d.entryCount = 2;
  d.entries = entries;
  return g_device.CreateBindGroupLayout(&d);
}

wgpu::PipelineLayout one_group_layout(const wgpu::BindGroupLayout& group) {
  wgpu::PipelineLayoutDescriptor d;
  d.bindGroupLayoutCount = 1;
  d.bindGroupLayouts = &group;
  d.immediateSize = 0;
  return g_device.CreatePipelineLayout(&d);
}

// The pointers are borrowed for the length of the make_full_screen call, so callers can point at
// locals. A null blend makes the output overwrite the target.
struct FullScreenPipeline {
  const char* label;
  const wgpu::ShaderModule* module;
  const wgpu::PipelineLayout* layout;
  const char* fragmentEntry;
  wgpu::TextureFormat format;
  const wgpu::BlendState* blend;
};

// There are no vertex buffers and no depth state, so the pipeline fits only passes with one
// single-sampled colour attachment of p.format and no depth attachment. The module must hold both
// vs_main and the named fragment entry.
wgpu::RenderPipeline make_full_screen(const FullScreenPipeline& p) {
  wgpu::ColorTargetState target;
  target.format = p.format;
  target.blend = p.blend;
  target.writeMask = wgpu::ColorWriteMask::All;
  wgpu::FragmentState fragment;
  fragment.module = const_cast<wgpu::ShaderModule*>(p.module);
  fragment.entryPoint = p.fragmentEntry;
  fragment.targetCount = 1;
  fragment.targets = &target;
  wgpu::RenderPipelineDescriptor d;
  d.label = p.label;
  d.layout = const_cast<wgpu::PipelineLayout*>(p.layout);
  d.vertex.module = const_cast<wgpu::ShaderModule*>(p.module);
  d.vertex.entryPoint = "vs_main";
  d.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  d.multisample.count = 1;
  d.multisample.mask = 0xFFFFFFFF;
  d.fragment = &fragment;
  return g_device.CreateRenderPipeline(&d);
}

}  // namespace

// Works for drawing, sampling and copying in both directions. The size and format are stored
// beside the texture because resize_efb compares the size and resample takes its viewport from it.
TextureWithSampler create_render_texture(uint32_t width, uint32_t height, bool multisampled) {
  if (width == 0 || height == 0)
    Log.fatal("Invalid render texture size! {}x{}, multisampled {}, format {}", width, height, multisampled,
              uint32_t(g_efbFormat));
  wgpu::TextureDescriptor d;
  d.label = "Render texture";
  d.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst |
            wgpu::TextureUsage::CopySrc;
  d.dimension = wgpu::TextureDimension::e2D;
  d.size = {width, height, 1};
  d.format = g_efbFormat;
  d.mipLevelCount = 1;
  // With msaaSamples at 4, the multisampled texture gets 4 samples and its resolved twin 1; with
  // msaaSamples at 1 the two are alike.
  d.sampleCount = multisampled ? g_graphicsConfig.msaaSamples : 1;
  TextureWithSampler out;
  out.texture = g_device.CreateTexture(&d);
  out.view = whole_view(out.texture, "Render texture view");
  out.sampler = make_sampler("Render sampler");
  out.size = d.size;
  out.format = g_efbFormat;
  return out;
}

namespace {

// Has no sampler and no TextureBinding usage: it can be rendered to and copied from, but not bound
// in a shader.
TextureWithSampler make_normal_texture(uint32_t width, uint32_t height) {
  wgpu::TextureDescriptor d;
  d.label = "Scene normals";
  d.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc;
  d.size = {width, height, 1};
  d.format = wgpu::TextureFormat::RGB10A2Unorm;
  d.mipLevelCount = 1;
  d.sampleCount = 1;
  TextureWithSampler out;
  out.texture = g_device.CreateTexture(&d);
  out.view = out.texture.CreateView();
  out.size = d.size;
  out.format = d.format;
  return out;
}

}  // namespace

// Does nothing for a zero size or before the device exists, so the old targets stay usable. The
// size is the only thing compared when deciding whether to rebuild.
void resize_efb(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || !g_device) return;
  if (g_frameBuffer.view && g_frameBuffer.size.width == width && g_frameBuffer.size.height == height) return;
  // Bind groups made earlier still hold the old views, so they must be made again after a size
  // change.
  g_frameBuffer = create_render_texture(width, height, true);
  g_frameBufferResolved = create_render_texture(width, height, false);

  wgpu::TextureDescriptor d;
  d.label = "Depth texture";
  d.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding;
  d.dimension = wgpu::TextureDimension::e2D;
  d.size = {width, height, 1};
  d.format = g_graphicsConfig.depthFormat;
  d.mipLevelCount = 1;
  // Must equal the sample count of g_frameBuffer, since attachments of one render pass have to
  // agree in sample count and size.
  d.sampleCount = g_graphicsConfig.msaaSamples;
  TextureWithSampler depth;
  depth.texture = g_device.CreateTexture(&d);
  depth.view = whole_view(depth.texture, "Depth texture view");
  depth.sampler = make_sampler("Depth sampler");
  depth.size = d.size;
  depth.format = d.format;
  g_depthBuffer = std::move(depth);

  // Once enabled, the normal buffer has to follow each new size for the same reason as the depth
  // texture.
  if (g_graphicsConfig.normalBuffer) g_normalBuffer = make_normal_texture(width, height);
}

// Turns the normal buffer on late, at the current EFB size, so resize_efb must have run. It needs
// one sample per pixel because make_normal_texture makes a single-sampled attachment. A refusal
// changes nothing, and repeated calls return true without a new texture.
bool enable_normal_buffer() {
  if (g_graphicsConfig.normalBuffer) return true;
  if (!g_hasCoreFeatures || g_graphicsConfig.msaaSamples != 1 || !g_device || g_frameBuffer.size.width == 0 ||
      g_frameBuffer.size.height == 0)
    return false;
  g_normalBuffer = make_normal_texture(g_frameBuffer.size.width, g_frameBuffer.size.height);
  // Set only after the texture exists; from here on resize_efb recreates it.
  g_graphicsConfig.normalBuffer = true;
  return true;
}

// Builds both variants on the first request for a format and caches them as a pair, so asking for
// the other variant later compiles nothing.
wgpu::RenderPipeline copy_pipeline(wgpu::TextureFormat format, bool premultiplied) {
  if (auto it = g_CopyPipelines.find(format); it != g_CopyPipelines.end())
    return premultiplied ? it->second.second : it->second.first;
  const wgpu::ShaderModule module = wgsl_module(CopyShaderWGSL, "XFB Copy Module");
  if (!g_CopyBindGroupLayout) g_CopyBindGroupLayout = make_copy_layout();
  const wgpu::PipelineLayout layout = one_group_layout(g_CopyBindGroupLayout);
  wgpu::BlendState premultipliedBlend;
  // The source colour is already multiplied by its alpha, hence the factor One. For example,
  // source (0.25, 0, 0) with alpha 0.5 over blue (0, 0, 1) gives (0.25, 0, 0.5).
  premultipliedBlend.color = {wgpu::BlendOperation::Add, wgpu::BlendFactor::One, wgpu::BlendFactor::OneMinusSrcAlpha};
  premultipliedBlend.alpha = premultipliedBlend.color;
  std::pair<wgpu::RenderPipeline, wgpu::RenderPipeline> pair{
      make_full_screen({"XFB Copy Pipeline", &module, &layout, "fs_opaque", format, nullptr}),
      make_full_screen({"XFB Premultiplied Alpha Copy Pipeline", &module, &layout, "fs_premultiplied_alpha", format,
                        &premultipliedBlend})};
  const auto [it, inserted] = g_CopyPipelines.emplace(format, std::move(pair));
  return premultiplied ? it->second.second : it->second.first;
}

// Needs the layout made by copy_pipeline, and a texture that has a sampler and a single-sampled
// view. The local handles exist because the entries store addresses.
wgpu::BindGroup create_copy_bind_group(const TextureWithSampler& texture) {
  wgpu::Sampler sampler = texture.sampler;
  wgpu::TextureView view = texture.view;
  wgpu::BindGroupEntry entries[2];
  entries[0].binding = 0;
  entries[0].sampler = &sampler;
  entries[1].binding = 1;
  entries[1].textureView = &view;
  wgpu::BindGroupDescriptor d;
  d.layout = &g_CopyBindGroupLayout;
  d.entryCount = 2;
  d.entries = entries;
  return g_device.CreateBindGroup(&d);
}

// Run it once g_efbFormat is settled: the pipeline is fixed to that format, so the targets given
// to resample must have it too.
void create_resample_pipeline() {
  const wgpu::ShaderModule module = wgsl_module(ResampleShaderWGSL, "Present Resample Module");
  wgpu::BindGroupLayoutEntry entries[3] = {fragment_entry(0), fragment_entry(1), fragment_entry(2)};
  entries[0].buffer.type = wgpu::BufferBindingType::Uniform;
  // With no dynamic offset, the uniform's position is baked into the bind group, which is why
  // resample makes a new group on each call.
  entries[0].buffer.hasDynamicOffset = false;
  entries[1].sampler.type = wgpu::SamplerBindingType::Filtering;
  entries[2].texture.sampleType = wgpu::TextureSampleType::Float;
  entries[2].texture.viewDimension = wgpu::TextureViewDimension::e2D;
  wgpu::BindGroupLayoutDescriptor ld;
  ld.entryCount = 3;
  ld.entries = entries;
  g_ResampleBindGroupLayout = g_device.CreateBindGroupLayout(&ld);
  const wgpu::PipelineLayout layout = one_group_layout(g_ResampleBindGroupLayout);
  g_ResamplePipeline =
      make_full_screen({"Present Resample Pipeline", &module, &layout, "fs_main", g_efbFormat, nullptr});
}

// Values other than 0 and 1 fall back to 0. The unsigned cast makes a negative value huge, so it
// fails the same test.
void set_resampler(ZezedoSampler value) {
  g_Resampler.store(uint32_t(value) < 2 ? value : ZezedoSampler(0), std::memory_order_release);
}

ZezedoSampler get_resampler() { return g_Resampler.load(std::memory_order_acquire); }

// The size must be that of the resample target, not of the source: area_average divides fragment
// positions by it to find the source texels. A correction of 0 makes the shader skip correct().
ResampleUniform resample_uniform(uint32_t width, uint32_t height) {
  return {get_resampler() == ZezedoSampler(1) ? 1u : 0u, float(width), float(height), 0.0f};
}

// Records one pass and submits nothing. Source and target must be different textures, because a
// pass can't sample the texture it renders to. The uniform buffer needs 16 bytes from
// uniformOffset, and the offset must meet the device's uniform alignment, 256 by default in
// WebGPU.
void resample(const wgpu::CommandEncoder& encoder, const TextureWithSampler& source, const TextureWithSampler& target,
              const wgpu::Buffer& uniform, uint32_t uniformOffset) {
  wgpu::Buffer buffer = uniform;
  wgpu::Sampler sampler = source.sampler;
  wgpu::TextureView view = source.view;
  wgpu::BindGroupEntry entries[3];
  entries[0].binding = 0;
  entries[0].buffer = &buffer;
  entries[0].offset = uniformOffset;
  entries[0].size = sizeof(ResampleUniform);
  entries[1].binding = 1;
  entries[1].sampler = &sampler;
  entries[2].binding = 2;
  entries[2].textureView = &view;
  wgpu::BindGroupDescriptor bd;
  bd.layout = &g_ResampleBindGroupLayout;
  bd.entryCount = 3;
  bd.entries = entries;
  const wgpu::BindGroup group = g_device.CreateBindGroup(&bd);

  wgpu::TextureView targetView = target.view;
  wgpu::RenderPassColorAttachment attachment;
  attachment.view = &targetView;
  // A 2D target has no depth slices, and WebGPU requires the undefined value for it.
  attachment.depthSlice = wgpu::kDepthSliceUndefined;
  attachment.loadOp = wgpu::LoadOp::Clear;
  attachment.storeOp = wgpu::StoreOp::Store;
  attachment.clearValue = {0, 0, 0, 0};
  wgpu::RenderPassDescriptor pd;
  pd.label = "Present resample render pass";
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &attachment;
  pd.timestampWrites = gpu_prof::pass_writes("Present resample");
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pd);
  pass.SetPipeline(g_ResamplePipeline);
  pass.SetBindGroup(0, group);
  // Covers the whole target, so fragment positions run from 0 to its size, the range that
  // frame_width and frame_height describe.
  pass.SetViewport(0, 0, float(target.size.width), float(target.size.height), 0, 1);
  pass.Draw(3, 1);
  pass.End();
}

// Sets no viewport, so the triangle fills the whole of the target view. The view's format must be
// the one the pipeline was built for, and the group must come from the same layout.
void draw_full_screen(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& target,
                      const wgpu::RenderPipeline& pipeline, const wgpu::BindGroup& group, const char* label) {
  wgpu::TextureView view = target;
  wgpu::RenderPassColorAttachment a;
  a.view = &view;
  a.loadOp = wgpu::LoadOp::Clear;
  a.storeOp = wgpu::StoreOp::Store;
  wgpu::RenderPassDescriptor pd;
  pd.label = label;
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &a;
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pd);
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  pass.Draw(3, 1);
  pass.End();
}

// Fits by width first and turns to height when that is too tall. Content of 640x480 on 1920x1080
// would need 1440 lines, so the height becomes 1080, the width 1440 and x 240. On 1080x1920 it
// takes 810 lines, with y at 555. If any size is zero the viewport is all zeros.
Viewport calculate_present_viewport(uint32_t W, uint32_t H, uint32_t w, uint32_t h) {
  if (W == 0 || H == 0 || w == 0 || h == 0) return {0, 0, 0, 0, 0, 0};
  // In double throughout: W × h ÷ w can pass any integer type for huge sizes,
  // and nothing beyond the surface's own size matters.
  const auto rounded = [](double v) { return std::max(1.0, std::round(v)); };
  // At least one pixel remains for extreme shapes: 10000x1 content on a 100x100 surface works out
  // at 0.01 lines and is raised to 1.
  const double fitH = rounded(double(W) * h / w);
  const double height = std::min(fitH, double(H));
  double width = W;
  if (fitH >= H) width = std::min(double(W), rounded(double(w) * height / h));
  // Integer division keeps the origin on a whole pixel; an odd remainder leaves its extra pixel at
  // the right or bottom.
  const uint32_t x = (W - uint32_t(width)) / 2, y = (H - uint32_t(height)) / 2;
  return {float(x), float(y), float(width), float(height), 0, 1};
}

}  // namespace zezedo::webgpu

// The C entry point, outside the namespace. The new choice takes effect with the next
// resample_uniform call, while uniforms already built keep the old mode.
void zezedo_set_resampler(ZezedoSampler sampler) { zezedo::webgpu::set_resampler(sampler); }
