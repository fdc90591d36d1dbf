/*
 * Turns a PipelineConfig and a render-target layout into WebGPU pipelines and replays recorded
 * draws through them. create_pipeline decides how many pipelines a configuration needs, and
 * build_pipeline makes each one from the states describe_pipeline fills in. render fetches the
 * finished set by the draw's key, binds what the draw needs and lets issue_passes draw once per
 * pipeline. The layouts and the empty texture group are created on first use, shared under one
 * mutex, and dropped by release_pipeline_layout.
 */
#include "zezedo/lib/gx/pipeline/pipeline.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/gfx/pipeline_cache/resource_cache.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace zezedo::gx {

namespace {

constexpr Module Log{"zezedo::gx"};

using wgpu::BlendFactor;

OncePerValue sLogicOpWarned;

// fn indexes the table directly, 0 to 7. Only the orderings swap: 3, less or equal, becomes
// GreaterEqual, while Never, Equal, NotEqual and Always keep their places.
wgpu::CompareFunction depth_compare(uint32_t fn) {
  using C = wgpu::CompareFunction;
  // Depth is reversed: the console's "less" is our "greater".
  static constexpr C kFns[] = {C::Never, C::Greater,  C::Equal,     C::GreaterEqual,
                               C::Less,  C::NotEqual, C::LessEqual, C::Always};
  if (fn > 7) Log.fatal("invalid depth fn {}", fn);
  return kFns[fn];
}

// Separate from dst_factor because 2 and 3 mean the other side's colour: 2 is Dst here and Src
// there. The remaining codes agree in both tables.
BlendFactor src_factor(uint32_t f) {
  static constexpr BlendFactor kFactors[] = {BlendFactor::Zero,     BlendFactor::One,
                                             BlendFactor::Dst,      BlendFactor::OneMinusDst,
                                             BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha,
                                             BlendFactor::DstAlpha, BlendFactor::OneMinusDstAlpha};
  if (f > 7) Log.fatal("invalid blend factor {}", f);
  return kFactors[f];
}

BlendFactor dst_factor(uint32_t f) {
  static constexpr BlendFactor kFactors[] = {BlendFactor::Zero,     BlendFactor::One,
                                             BlendFactor::Src,      BlendFactor::OneMinusSrc,
                                             BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha,
                                             BlendFactor::DstAlpha, BlendFactor::OneMinusDstAlpha};
  if (f > 7) Log.fatal("invalid blend factor {}", f);
  return kFactors[f];
}

// Writes each op as source * first + target * second. For ops 0 to 7 this matches the bitwise
// result where channels are 0 or 1: op 6 gives 1*0 + 1*0 = 0 for white on white and 1*1 + 0*0 = 1
// for white on black. Values in between are blended arithmetically, not bit by bit.
wgpu::BlendComponent logic_op(uint32_t op) {
  using F = BlendFactor;
  static constexpr std::pair<F, F> kOps[] = {
      {F::Zero, F::Zero},        {F::Zero, F::Src}, {F::OneMinusDst, F::Zero},        {F::One, F::Zero},
      {F::Zero, F::OneMinusSrc}, {F::Zero, F::One}, {F::OneMinusDst, F::OneMinusSrc}, {F::One, F::OneMinusSrc},
      {F::Zero, F::Zero},        {F::Zero, F::One}, {F::OneMinusDst, F::Zero},        {F::One, F::OneMinusSrc},
      {F::Zero, F::Zero},        {F::Zero, F::One}, {F::OneMinusDst, F::Zero},        {F::One, F::OneMinusSrc}};
  if (op > 15) Log.fatal("invalid logic op {}", op);
  // Ops 8 to 15 fall back on pairs that simpler ops use too, for example 12 on the pair of 0. The
  // warning comes once per op, not once per pipeline.
  if (op >= 8 && sLogicOpWarned.first(op)) Log.warn("logic op {} approximated with blending", op);
  return {wgpu::BlendOperation::Add, kOps[op].first, kOps[op].second};
}

// With dual-source blending the first output's alpha is free to carry the constant, so blending
// must read the alpha of the second output. Factors that do not use source alpha pass through
// unchanged.
BlendFactor second_source(BlendFactor f) {
  if (f == BlendFactor::SrcAlpha) return BlendFactor::Src1Alpha;
  if (f == BlendFactor::OneMinusSrcAlpha) return BlendFactor::OneMinusSrc1Alpha;
  return f;
}

// Rounded away from zero; a stored value out of range must not overflow.
int32_t depth_bias(float bias) {
  if (!std::isfinite(bias)) return 0;
  // The sign flips because depth is reversed. A bias of 1.2 becomes floor(-1.2) = -2, and -1.2
  // becomes ceil(1.2) = 2.
  const double v = bias > 0 ? std::floor(-double(bias)) : std::ceil(-double(bias));
  constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  // Clamped while still a double, which holds both int32 limits exactly; converting an
  // out-of-range value to int32_t would be undefined.
  return int32_t(v < lo ? lo : v > hi ? hi : v);
}

wgpu::BindGroupLayout group_layout(const char* label, const wgpu::BindGroupLayoutEntry* entries, size_t count) {
  wgpu::BindGroupLayoutDescriptor d;
  d.label = label;
  d.entryCount = count;
  d.entries = entries;
  return webgpu::g_device.CreateBindGroupLayout(&d);
}

// Guards the three handles below. It is not recursive, so code that holds it must call
// texture_bind_group_layout and never pipeline_layout or empty_texture_bind_group.
std::mutex sLayoutMutex;
wgpu::PipelineLayout sPipelineLayout;
wgpu::BindGroupLayout sTextureBindGroupLayout;
wgpu::BindGroup sEmptyTextureBindGroup;

// With the layout mutex held.
const wgpu::BindGroupLayout& texture_bind_group_layout() {
  if (sTextureBindGroupLayout) return sTextureBindGroupLayout;
  wgpu::BindGroupLayoutEntry textures[16];
  // Map n takes binding 2n for its texture and 2n + 1 for its sampler, so map 3 has 6 and 7.
  // empty_texture_bind_group fills its entries by the same rule and must change along with this.
  for (uint32_t n = 0; n < 8; ++n) {
    textures[2 * n].binding = 2 * n;
    textures[2 * n].visibility = wgpu::ShaderStage::Fragment;
    textures[2 * n].texture.sampleType = wgpu::TextureSampleType::Float;
    textures[2 * n].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    textures[2 * n + 1].binding = 2 * n + 1;
    textures[2 * n + 1].visibility = wgpu::ShaderStage::Fragment;
    textures[2 * n + 1].sampler.type = wgpu::SamplerBindingType::Filtering;
  }
  sTextureBindGroupLayout = group_layout("GX Texture Bind Group Layout", textures, 16);
  return sTextureBindGroupLayout;
}

}  // namespace

ShaderModules default_shader_modules() { return {build_shader, build_uber_shader}; }
ShaderModules g_shaderModules = default_shader_modules();

void describe_pipeline(PipelineStates& out, const PipelineConfig& config, const gfx::RenderTargetLayout& layout,
                       const PipelineOptions& options, bool coreFeatures) {
  // With the depth compare off, depth is not written either, whatever the options ask for; the
  // test then becomes Always.
  const bool depthWrite = config.depthCompare && options.depthWrite;
  out.hasDepth = layout.depthFormat != 0;
  if (out.hasDepth) {
    wgpu::DepthStencilState& ds = out.depthStencil;
    ds.format = wgpu::TextureFormat(layout.depthFormat);
    ds.depthWriteEnabled = depthWrite ? wgpu::OptionalBool::True : wgpu::OptionalBool::False;
    ds.depthCompare = config.depthCompare ? depth_compare(config.depthFunc) : wgpu::CompareFunction::Always;
    ds.stencilReadMask = 0xFFFFFFFF;
    ds.stencilWriteMask = 0xFFFFFFFF;
    // Both the constant and the slope bias are negated to suit the reversed depth range.
    ds.depthBias = depth_bias(config.depthBias);
    ds.depthBiasSlopeScale = -config.depthBiasSlope;
    ds.depthBiasClamp = coreFeatures ? config.depthBiasClamp : 0;
  }

  wgpu::BlendComponent color;
  switch (config.blendMode) {
    case 0:
      color = {wgpu::BlendOperation::Add, BlendFactor::One, BlendFactor::Zero};
      break;
    case 1:
      color = {wgpu::BlendOperation::Add, src_factor(config.blendFacSrc), dst_factor(config.blendFacDst)};
      break;
    case 2:
      color = logic_op(config.blendOp);
      break;
    case 3:
      // Target minus source, with the configured factors ignored: 0.75 in the target and 0.25 from
      // the shader leave 0.5.
      color = {wgpu::BlendOperation::ReverseSubtract, BlendFactor::One, BlendFactor::One};
      break;
    default:
      Log.fatal("unsupported blend mode {}", config.blendMode);
  }
  // Done after the switch so that it covers whichever factors were chosen there, and before color
  // is copied into out.blend.
  if (options.dstAlphaMode == DstAlphaMode::DualSource) {
    color.srcFactor = second_source(color.srcFactor);
    color.dstFactor = second_source(color.dstFactor);
  }
  out.blend.color = color;
  // With a constant destination alpha the alpha written is the blend
  // constant, which each draw sets.
  out.blend.alpha = config.dstAlpha == kNoDstAlpha
                        ? color
                        : wgpu::BlendComponent{wgpu::BlendOperation::Add, BlendFactor::Constant, BlendFactor::Zero};

  out.targetCount = std::min<uint32_t>(layout.colorCount, uint32_t(out.targets.size()));
  for (uint32_t i = 0; i < out.targetCount; ++i) {
    wgpu::ColorTargetState& t = out.targets[i];
    t = {};
    t.format = wgpu::TextureFormat(layout.colors[i].format);
    if (i == 0) {
      // Points into out itself, so out has to stay alive and in place until the pipeline has been
      // created.
      t.blend = &out.blend;
      wgpu::ColorWriteMask mask = wgpu::ColorWriteMask::None;
      if (options.colorWrite)
        mask |= wgpu::ColorWriteMask::Red | wgpu::ColorWriteMask::Green | wgpu::ColorWriteMask::Blue;
      if (options.alphaWrite) mask |= wgpu::ColorWriteMask::Alpha;
      t.writeMask = mask;
    } else {
      t.blend = nullptr;
      const bool normal = layout.colors[i].kind == gfx::AttachmentKind::Normal;
      // Normals are written exactly where depth is, so the two describe the same surface. When
      // create_pipeline makes a depth pass, that pass writes them and the main pipeline does not.
      t.writeMask = normal && depthWrite ? wgpu::ColorWriteMask::All : wgpu::ColorWriteMask::None;
    }
  }

  out.primitive = {};
  out.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  out.primitive.frontFace = wgpu::FrontFace::CW;
  switch (config.cullMode) {
    case 0:
    case 3:  // draws culling everything are dropped before they get here
      out.primitive.cullMode = wgpu::CullMode::None;
      break;
    case 1:
      out.primitive.cullMode = wgpu::CullMode::Front;
      break;
    case 2:
      out.primitive.cullMode = wgpu::CullMode::Back;
      break;
    default:
      Log.fatal("unsupported cull mode {}", config.cullMode);
  }

  out.multisample = {};
  // A layout with a sample count of 0 is treated as single-sampled.
  out.multisample.count = layout.sampleCount ? layout.sampleCount : 1;
  out.multisample.mask = 0xFFFFFFFF;
}

const wgpu::PipelineLayout& pipeline_layout() {
  std::lock_guard lock(sLayoutMutex);
  if (sPipelineLayout) return sPipelineLayout;
  // The frame's shared static and uniform layouts are described here as
  // the frame resources declare them; equal layouts are interchangeable.
  using S = wgpu::ShaderStage;
  wgpu::BindGroupLayoutEntry statics[2];
  statics[0].binding = 0;
  statics[0].visibility = S::Vertex;
  statics[0].buffer.type = wgpu::BufferBindingType::ReadOnlyStorage;
  statics[1].binding = 1;
  statics[1].visibility = S::Vertex | S::Fragment;
  statics[1].buffer.type = wgpu::BufferBindingType::ReadOnlyStorage;
  wgpu::BindGroupLayoutEntry uniform;
  uniform.binding = 0;
  uniform.visibility = S::Vertex | S::Fragment;
  uniform.buffer.type = wgpu::BufferBindingType::Uniform;
  // One uniform bind group serves all draws: render passes each draw's offset into the buffer when
  // it binds group 1.
  uniform.buffer.hasDynamicOffset = true;
  // The position in this array is the group index: 0 static, 1 uniform, 2 textures. render binds
  // groups 1 and 2 by these numbers.
  const wgpu::BindGroupLayout groups[3] = {group_layout("Static bind group layout", statics, 2),
                                           group_layout("Uniform bind group layout", &uniform, 1),
                                           texture_bind_group_layout()};
  wgpu::PipelineLayoutDescriptor d;
  d.label = "GX Pipeline Layout";
  d.bindGroupLayoutCount = 3;
  d.bindGroupLayouts = groups;
  // issue_passes sends a whole Immediate from offset 0, so that struct must fit in these bytes.
  d.immediateSize = 64;
  sPipelineLayout = webgpu::g_device.CreatePipelineLayout(&d);
  return sPipelineLayout;
}

const wgpu::BindGroup& empty_texture_bind_group() {
  std::lock_guard lock(sLayoutMutex);
  if (sEmptyTextureBindGroup) return sEmptyTextureBindGroup;
  wgpu::TextureDescriptor td;
  td.label = "Empty texture";
  td.size = {1, 1, 1};
  td.format = wgpu::TextureFormat::RGBA8Unorm;
  td.usage = wgpu::TextureUsage::TextureBinding;
  // Nothing is uploaded: WebGPU zero-initialises textures, so sampling this one gives 0 in every
  // channel. The bind group keeps the texture and sampler alive after the local handles go.
  const wgpu::Texture texture = webgpu::g_device.CreateTexture(&td);
  wgpu::TextureView view = texture.CreateView();
  wgpu::SamplerDescriptor sd;
  sd.label = "Empty sampler";
  sd.lodMaxClamp = 32;
  wgpu::Sampler sampler = gfx::sampler_ref(sd);
  wgpu::BindGroupEntry entries[16];
  for (uint32_t n = 0; n < 8; ++n) {
    entries[2 * n].binding = 2 * n;
    entries[2 * n].textureView = &view;
    entries[2 * n + 1].binding = 2 * n + 1;
    entries[2 * n + 1].sampler = &sampler;
  }
  wgpu::BindGroupDescriptor d;
  d.label = "GX Empty Texture Bind Group";
  wgpu::BindGroupLayout layout = texture_bind_group_layout();
  d.layout = &layout;
  d.entryCount = 16;
  d.entries = entries;
  sEmptyTextureBindGroup = webgpu::g_device.CreateBindGroup(&d);
  return sEmptyTextureBindGroup;
}

// Taking the lock keeps this from crossing a creation in progress. With the handles null, the next
// request builds them again on the current device.
void release_pipeline_layout() {
  std::lock_guard lock(sLayoutMutex);
  sPipelineLayout = {};
  sEmptyTextureBindGroup = {};
  sTextureBindGroupLayout = {};
}

wgpu::RenderPipeline build_pipeline(const PipelineConfig& config, const gfx::RenderTargetLayout& layout,
                                    const PipelineOptions& options, uint32_t vertexBufferCount,
                                    const wgpu::VertexBufferLayout* vertexBuffers, const wgpu::ShaderModule& module,
                                    const std::string& label) {
  // A missing shader module or device yields a null pipeline, which create_pipeline treats as a
  // failed build.
  if (!module || !webgpu::g_device) return {};
  // The descriptor below points at states, shader, pl and fragment, so they all have to live until
  // CreateRenderPipeline returns.
  PipelineStates states;
  describe_pipeline(states, config, layout, options, webgpu::g_hasCoreFeatures);
  wgpu::ShaderModule shader = module;
  wgpu::PipelineLayout pl = pipeline_layout();

  wgpu::FragmentState fragment;
  fragment.module = &shader;
  fragment.entryPoint = "fs_main";
  fragment.targetCount = states.targetCount;
  fragment.targets = states.targets.data();

  wgpu::RenderPipelineDescriptor d;
  d.label = label;
  d.layout = &pl;
  d.vertex.module = &shader;
  d.vertex.entryPoint = "vs_main";
  d.vertex.bufferCount = vertexBufferCount;
  d.vertex.buffers = vertexBuffers;
  d.primitive = states.primitive;
  d.depthStencil = states.hasDepth ? &states.depthStencil : nullptr;
  d.multisample = states.multisample;
  d.fragment = &fragment;
  return webgpu::g_device.CreateRenderPipeline(&d);
}

gfx::CompiledPipeline create_pipeline(const PipelineConfig& config, const gfx::RenderTargetLayout& layout) {
  const uint64_t key = pipeline_key(config, layout.hash);
  const bool uber = config.kind == kPipelineKindUber;
  gfx::CompiledPipeline out;

  // Depth before texturing: a depth-only pass without the alpha test writes
  // every pixel's depth, then the colour passes draw where it equals theirs.
  // Triangles of one draw then hide each other as on the console; a pixel
  // exactly at the stored depth under a strict function is the exception.
  PipelineConfig colour = config;
  const bool earlyDepth =
      config.shaderConfig.early_depth() && layout.depthFormat != 0 && config.depthCompare && config.depthUpdate;
  if (earlyDepth) {
    PipelineConfig depthOnly = config;
    depthOnly.shaderConfig.alphaCompare = {7, 0, 0, 7, 0};  // the uber shader skips it by the immediates
    const wgpu::ShaderModule module =
        uber ? g_shaderModules.uber(config, layout, DstAlphaMode::None)
             : g_shaderModules.generated(depthOnly.shaderConfig, layout, DstAlphaMode::None);
    // Built from the unchanged config, so this pass tests with the draw's real depth function. The
    // options switch off colour and alpha and leave only the depth write on.
    out.depthPipeline = build_pipeline(config, layout, {DstAlphaMode::None, false, false, true}, 0, nullptr, module,
                                       fmt::format("GX Pipeline {:x} depth", key));
    if (!out.depthPipeline) return {};
    if (config.depthFunc != 0) colour.depthFunc = 2;  // equal; NEVER stays
  }

  // Fixed-function state comes from colour, which holds the equality test after a depth pass,
  // while the shader still comes from config and so keeps its alpha test.
  auto build = [&](const PipelineOptions& options, const char* which) {
    wgpu::ShaderModule module = uber ? g_shaderModules.uber(config, layout, options.dstAlphaMode)
                                     : g_shaderModules.generated(config.shaderConfig, layout, options.dstAlphaMode);
    return build_pipeline(colour, layout, options, 0, nullptr, module, fmt::format("GX Pipeline {:x} {}", key, which));
  };

  // Depth is not written a second time when the depth pass has already done it.
  PipelineOptions options{DstAlphaMode::None, config.colorUpdate != 0, config.alphaUpdate != 0,
                          config.depthUpdate != 0 && !earlyDepth};
  // A constant of 0 needs no special mode: describe_pipeline multiplies the shader's alpha by the
  // blend constant, and 0 times any alpha is 0. With another constant the product depends on the
  // alpha the shader puts out.
  if (options.alphaWrite && config.dstAlpha != kNoDstAlpha && config.dstAlpha != 0) {
    // Codes 4 and 5 are SrcAlpha and OneMinusSrcAlpha in both factor tables.
    const bool sourceAlpha =
        config.blendFacSrc == 4 || config.blendFacSrc == 5 || config.blendFacDst == 4 || config.blendFacDst == 5;
    // Here colour blending has no use for the source alpha, so the alpha output can serve the
    // constant in a single pass. Mode 1 with factors 4 and 5 does need it and goes on to the
    // branches below.
    if (!options.colorWrite || config.blendMode != 1 || !sourceAlpha) {
      options.dstAlphaMode = DstAlphaMode::Constant;
    } else if (webgpu::g_dualSourceBlendingSupported && layout.colorCount == 1) {
      options.dstAlphaMode = DstAlphaMode::DualSource;
    } else {
      // Writes only alpha and leaves depth alone, so the main pipeline still meets the depth
      // values it would have met without this pass. The main one then stops writing alpha, or it
      // would overwrite the constant.
      out.prepassPipeline = build({DstAlphaMode::Constant, false, true, false}, "alpha");
      if (!out.prepassPipeline) return {};
      options.alphaWrite = false;
    }
  }
  out.pipeline = build(options, "main");
  // If one pipeline of the set fails, the whole set is returned empty, so a draw is not issued
  // with a pass missing.
  if (!out.pipeline) return {};
  return out;
}

void issue_passes(const gfx::CompiledPipeline& compiled, const Immediate& immediates,
                  const wgpu::RenderPassEncoder& pass, const std::function<void()>& issue) {
  if (compiled.depthPipeline) {
    // The flag goes on a copy, because the later passes need the draw's own immediates.
    Immediate depth = immediates;
    depth.depth_pass = 1;
    pass.SetImmediates(0, &depth, sizeof depth);
    gfx::bind_pipeline(compiled.depthPipeline, pass);
    issue();
  }
  // Set again even after a depth pass, which would otherwise leave its flag on for the alpha and
  // main pipelines.
  pass.SetImmediates(0, &immediates, sizeof immediates);
  // The constant alpha goes first where the main pipeline cannot write it.
  if (compiled.prepassPipeline) {
    gfx::bind_pipeline(compiled.prepassPipeline, pass);
    issue();
  }
  gfx::bind_pipeline(compiled.pipeline, pass);
  issue();
}

void render(const DrawData& draw, const wgpu::RenderPassEncoder& pass) {
  gfx::detail::Resources& res = gfx::detail::resources();
  gfx::CompiledPipeline compiled;
  // Checked before touching the pass, so a skipped draw leaves its bindings and blend constant as
  // they were.
  if (!gfx::get_pipeline(draw.pipeline, compiled)) {
    std::atomic_ref(res.stats.skippedDraws).fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const uint32_t uniformOffset = draw.uniformRange.offset;
  pass.SetBindGroup(1, res.uniformBindGroup, 1, &uniformOffset);
  if (draw.bindGroups) {
    // A group the cache no longer has leaves the pass's group 2 as it is.
    if (const wgpu::BindGroup textures = gfx::find_bind_group(draw.bindGroups)) pass.SetBindGroup(2, textures, 0, nullptr);
  }
  // A draw without indices has nothing in the index range to bind.
  if (draw.indexCount)
    pass.SetIndexBuffer(res.indexBuffer, wgpu::IndexFormat::Uint16, draw.idxRange.offset, draw.idxRange.size);
  if (draw.dstAlpha != kNoDstAlpha) {
    // Only alpha blending reads the constant, so the colour parts can be 0. A dstAlpha of 128
    // becomes about 0.502.
    const wgpu::Color constant{0, 0, 0, double(draw.dstAlpha) / 255.0};
    pass.SetBlendConstant(&constant);
  }
  // Runs once for each pipeline in the set, so the bindings made above are shared by all its
  // passes. With an index count of 0 the vertex count decides the draw's size.
  issue_passes(compiled, draw.immediates, pass, [&] {
    if (draw.indexCount)
      pass.DrawIndexed(draw.indexCount, draw.instanceCount, 0, 0, 0);
    else
      pass.Draw(draw.vertexCount, draw.instanceCount, 0, 0);
  });
}

}  // namespace zezedo::gx
