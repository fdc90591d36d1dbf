// The seam blend of menu tiling. The main thread snapshots the pass's colour
// and queues a "menu seams" draw carrying a reference to the snapshot's view;
// the render worker draws the two bands from it and lets the reference go.
#include "gfx/seam.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "gfx/startup.h"
#include "zezedo/frame.hpp"

namespace rt::gfx::detail {
namespace {

namespace zg = zezedo::gfx;

// Fades the hard edges where the centred 4:3 menu picture meets its tile copies. Each frame
// blendSeams resolves the open pass's colour into a texture and queues a draw whose payload
// carries that view and the band width; seamDraw later runs on the render worker, builds a
// pipeline for the target layout if none is kept, and draws both bands. The main thread owns the
// draw type and the cached band, the worker owns the pipelines, and an atomic registration count
// is the link between them.
constexpr const char* kSeamShader = R"(// All sizes in target pixels.
@group(0) @binding(0) var picture: texture_2d<f32>;
@group(0) @binding(1) var<uniform> params: vec4f;  // x: band as a fraction of the height

// The edges of the centred 4:3 picture, two lines of a 480-line picture
// inwards: its outermost texels carry the tiles' edge filtering, which a
// mirror would double.
fn seams(size: vec2f) -> vec2f {
    let half = size.y * (2.0 / 3.0) - size.y / 240.0;
    return vec2f(size.x * 0.5 - half, size.x * 0.5 + half);
}

// Vertices 0-5: the band left of the left seam, 6-11: right of the right one.
@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
    let size = vec2f(textureDimensions(picture));
    let band = size.y * params.x;
    let s = seams(size);
    let right = i >= 6u;
    let x0 = select(s.x, s.y, right);
    let x1 = select(x0 - band, x0 + band, right);
    let c = i % 6u;
    let u = select(0.0, 1.0, c == 1u || c == 4u || c == 5u);
    let v = select(0.0, 1.0, c == 2u || c == 3u || c == 5u);
    let x = mix(x0, x1, u);
    return vec4f(x / size.x * 2.0 - 1.0, 1.0 - 2.0 * v, 0.0, 1.0);
}

// The mirror image of the inner picture at the seam, the copy's own pixel
// one band away.
@fragment
fn fs_main(@builtin(position) p: vec4f) -> @location(0) vec4f {
    let dims = vec2i(textureDimensions(picture));
    let size = vec2f(dims);
    let band = size.y * params.x;
    let s = seams(size);
    let seam = select(s.y, s.x, p.x <= size.x * 0.5);
    let t = smoothstep(0.0, 1.0, abs(p.x - seam) / band);
    let y = clamp(i32(p.y), 0, dims.y - 1);
    let m = clamp(i32(2.0 * seam - p.x), 0, dims.x - 1);
    let a = textureLoad(picture, vec2i(m, y), 0);
    let b = textureLoad(picture, vec2i(clamp(i32(p.x), 0, dims.x - 1), y), 0);
    return mix(a, b, t);
}
)";

// Passed by value through zezedo; the draw owns the view's reference.
struct Payload {
  // A raw handle, because the payload is copied as plain bytes and a counted wgpu::TextureView
  // would not survive that.
  wgpu::detail::TextureViewObj* view;
  f32 band;
  // Fills the struct to 16 bytes (8 + 4 + 4) with no hidden padding; seamDraw rejects any other
  // size.
  u32 unused;
};
static_assert(sizeof(Payload) == 16);

struct Pipe {
  wgpu::RenderPipeline pipeline;
  wgpu::BindGroupLayout layout;
  wgpu::Buffer uniforms;
  // The value last written to `uniforms`. Queued bands are above 0, so -1 never equals one and the
  // first draw always writes the buffer.
  f32 band = -1.0f;
};

// Keyed by the render-target layout's hash; only the render worker touches it.
std::unordered_map<u64, Pipe>& pipes() {
  static std::unordered_map<u64, Pipe> map;
  return map;
}

// 0 means not registered; blendSeams registers at its next call.
u64 s_seamType = 0;
std::optional<f32> s_band;
// Counts registrations of the draw type: a new one (zezedo started again,
// on a new device) makes the render worker drop the pipelines it kept.
std::atomic<u32> s_registration{0};
u32 s_pipesRegistration = 0;  // render worker only

// Builds everything that depends on the device and the target layout. Runs on the render worker,
// inside the first draw for a given layout.
void createPipe(Pipe& pipe, const zg::DrawContext& context) {
  const wgpu::Device& device = context.device;
  const zg::RenderTargetLayout& target = context.targetLayout;
  wgpu::ShaderSourceWGSL source;
  source.code = kSeamShader;
  wgpu::ShaderModuleDescriptor md;
  md.nextInChain = &source;
  md.label = "menu seams";
  wgpu::ShaderModule module = device.CreateShaderModule(&md);

  wgpu::BindGroupLayoutEntry entries[2];
  entries[0].binding = 0;
  // The vertex stage needs both bindings too: it places the bands from the picture's size and the
  // band fraction.
  entries[0].visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
  // The shader reads texels with textureLoad and has no sampler, so the format need not be
  // filterable.
  entries[0].texture.sampleType = wgpu::TextureSampleType::UnfilterableFloat;
  entries[0].texture.viewDimension = wgpu::TextureViewDimension::e2D;
  entries[1].binding = 1;
  entries[1].visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
  entries[1].buffer.type = wgpu::BufferBindingType::Uniform;
  entries[1].buffer.minBindingSize = 16;
  wgpu::BindGroupLayoutDescriptor bld;
  bld.label = "menu seams";
  bld.entryCount = 2;
  bld.entries = entries;
  pipe.layout = device.CreateBindGroupLayout(&bld);

  wgpu::PipelineLayoutDescriptor pld;
  pld.label = "menu seams";
  pld.bindGroupLayoutCount = 1;
  pld.bindGroupLayouts = &pipe.layout;
  wgpu::PipelineLayout pipelineLayout = device.CreatePipelineLayout(&pld);

  // The shader writes the colour only: further attachments (the normal
  // buffer) keep what the pass drew there.
  const u32 count = std::min<u32>(target.colorCount, u32(target.colors.size()));
  wgpu::ColorTargetState targets[8];
  for (u32 i = 0; i < count; ++i) {
    targets[i].format = wgpu::TextureFormat(target.colors[i].format);
    targets[i].writeMask = i == 0 ? wgpu::ColorWriteMask::All : wgpu::ColorWriteMask::None;
  }
  wgpu::FragmentState fragment;
  fragment.module = &module;
  fragment.entryPoint = "fs_main";
  fragment.targetCount = count;
  fragment.targets = targets;

  wgpu::DepthStencilState depth;
  depth.format = wgpu::TextureFormat(target.depthFormat);
  // The bands cover whatever lies there and leave the depth buffer as it was. The state is still
  // given when the pass has depth, since a pipeline must match its pass's attachments.
  depth.depthWriteEnabled = wgpu::OptionalBool::False;
  depth.depthCompare = wgpu::CompareFunction::Always;

  wgpu::RenderPipelineDescriptor d;
  d.label = "menu seams";
  d.layout = &pipelineLayout;
  d.vertex.module = &module;
  d.vertex.entryPoint = "vs_main";
  d.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  d.primitive.cullMode = wgpu::CullMode::None;
  d.depthStencil = target.depthFormat != 0 ? &depth : nullptr;
  // Must equal the pass's sample count, or WebGPU refuses the pipeline in that pass.
  d.multisample.count = target.sampleCount;
  d.multisample.mask = 0xFFFFFFFF;
  d.fragment = &fragment;
  pipe.pipeline = device.CreateRenderPipeline(&d);

  wgpu::BufferDescriptor bd;
  bd.label = "menu seams";
  bd.size = 16;
  bd.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
  pipe.uniforms = device.CreateBuffer(&bd);
  // The new buffer holds no band yet, so the next comparison in seamDraw has to fail.
  pipe.band = -1.0f;
}

}  // namespace

// Reads the environment once and keeps the answer until resetSeams. Text that is not a number
// becomes 0, which turns the blend off.
f32 seamBand() {
  if (!s_band) {
    const char* v = std::getenv("J5_SEAM_BAND");
    s_band = v ? std::strtof(v, nullptr) : 0.08f;
  }
  return *s_band;
}

// The draw type goes too: a restarted zezedo no longer knows the handle.
void resetSeams() {
  s_band.reset();
  if (s_seamType) zg::unregister_draw_type(s_seamType);
  s_seamType = 0;
}

u64 seamDrawType() { return s_seamType; }
std::string_view seamShaderSource() { return kSeamShader; }

void blendSeams() {
  // Without zezedo (the bridge's own tests) there is no pass to blend.
  if (!startFlags().zezedoUp || zg::is_offscreen()) return;
  if (s_seamType == 0) {
    s_seamType = zg::register_draw_type({"menu seams", seamDraw, nullptr});
    // Raised before the draw is queued, so the worker sees the new count by the time it runs a
    // draw of the new type.
    s_registration.fetch_add(1, std::memory_order_release);
  }
  const f32 band = seamBand();
  // Written as a negation so that NaN is refused along with 0 and negative values; the shader
  // divides by the band.
  if (!(band > 0) || s_seamType == 0) return;
  zg::ResolvedTargets resolved;
  if (!zg::resolve_pass({.color = true, .depth = false, .normal = false}, resolved) || !resolved.colorView) return;
  wgpu::TextureView extra = resolved.colorView;
  // MoveToCHandle empties `extra` without releasing it, so its reference passes to the payload.
  const Payload payload{extra.MoveToCHandle(), band, 0};
  if (!zg::push_custom_draw(s_seamType, &payload, sizeof payload)) {
    const wgpu::TextureView refused{payload.view};
  }
}

// Sets every piece of pass state it relies on, since earlier draws in the same pass may have left
// other pipelines, viewports or scissors.
void seamDraw(const zg::DrawContext& context, const wgpu::RenderPassEncoder& pass, const void* data, uint64_t size,
              void*) {
  if (size != sizeof(Payload) || !data) return;
  Payload payload;
  // Copied out because `data` is an untyped pointer with no promise of Payload's alignment.
  std::memcpy(&payload, data, sizeof payload);
  if (!payload.view) return;
  wgpu::TextureView view{payload.view};
  const zg::RenderTargetLayout& target = context.targetLayout;
  if (target.colorCount == 0) return;
  // The acquire pairs with the release in blendSeams. Clearing comes before the lookup below, so a
  // pipeline of the earlier device is never bound.
  if (const u32 r = s_registration.load(std::memory_order_acquire); r != s_pipesRegistration) {
    pipes().clear();
    s_pipesRegistration = r;
  }
  // An unknown layout gets an empty entry here, which the next line recognises by its null
  // pipeline.
  Pipe& pipe = pipes()[target.hash];
  if (!pipe.pipeline) createPipe(pipe, context);
  if (payload.band != pipe.band) {
    const f32 words[4] = {payload.band, 0, 0, 0};
    context.queue.WriteBuffer(pipe.uniforms, 0, words, sizeof words);
    pipe.band = payload.band;
  }
  wgpu::BindGroupEntry entries[2];
  entries[0].binding = 0;
  entries[0].textureView = &view;
  entries[1].binding = 1;
  entries[1].buffer = &pipe.uniforms;
  entries[1].offset = 0;
  entries[1].size = 16;
  wgpu::BindGroupDescriptor bd;
  bd.label = "menu seams";
  bd.layout = &pipe.layout;
  bd.entryCount = 2;
  bd.entries = entries;
  // Made for each draw, because the view comes with the payload while the layout and buffer are
  // kept.
  const wgpu::BindGroup group = context.device.CreateBindGroup(&bd);
  const f32 w = f32(target.width()), h = f32(target.height());
  pass.SetPipeline(pipe.pipeline);
  pass.SetBindGroup(0, group);
  // The shader works in pixels of the whole target, so the viewport must span all of it.
  pass.SetViewport(0, 0, w, h, 0, 1);
  pass.SetScissorRect(0, 0, target.width(), target.height());
  // Two bands of six vertices. On a 1920 x 1080 target with band 0.08 the seams lie at x = 244.5
  // and 1675.5 and each band is 86.4 wide: 158.1 to 244.5 and 1675.5 to 1761.9. A pixel at 200.5
  // mixes in its mirror image from 288.5.
  pass.Draw(12, 1);
}

}  // namespace rt::gfx::detail
