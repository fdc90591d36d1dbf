/*
 * Turns ImGui draw data into WebGPU draw calls, with the pipeline, buffers and textures held in
 * one shared state object. The device is stored first, then the pipeline and font atlas are built
 * from it; until the pipeline exists, rendering returns at once. Textures pass through a registry:
 * registering a view gives an id, ImGui carries that id in its draw commands, and rendering looks
 * it up again to get a bind group. The registry maps have a mutex of their own, while the rest of
 * the state is used here without a lock.
 */
#include "zezedo/lib/imgui/imgui_renderer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/sdl/imgui_sdl2.h"
#include "zezedo/lib/core/logging.hpp"

namespace zezedo::imgui {
namespace {
constexpr Module Log{"zezedo::imgui"};
}  // namespace
}  // namespace zezedo::imgui

namespace zezedo::imgui::renderer {
namespace {

// Group 0 holds what a whole frame shares, group 1 the texture that changes between draws. The two
// vec2 uniforms make up the 16 bytes that render writes as four floats, so both sides must change
// together.
constexpr const char* ShaderWGSL = R"(
struct Uniforms {
  scale: vec2<f32>,
  offset: vec2<f32>,
};
@group(0) @binding(0) var<uniform> u: Uniforms;
@group(0) @binding(1) var s: sampler;
@group(1) @binding(0) var t: texture_2d<f32>;

struct VertexOut {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) color: vec4<f32>,
};

@vertex
fn vs_main(@location(0) pos: vec2<f32>, @location(1) uv: vec2<f32>, @location(2) color: vec4<f32>) -> VertexOut {
  var out: VertexOut;
  out.position = vec4<f32>(pos * u.scale + u.offset, 0.0, 1.0);
  out.uv = uv;
  out.color = color;
  return out;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
  return in.color * textureSample(t, s, in.uv);
}
)";

// One slot's buffers with their capacities in bytes, which can exceed what the current frame uses.
struct FrameBuffers {
  wgpu::Buffer vertices, indices;
  uint64_t vertexBytes = 0, indexBytes = 0;
};

// Everything the renderer owns. viewsMutex guards views and groups; a group is built from the view
// with the same id and both maps are emptied together, so a cached group never outlives its
// registration. frame is the slot the next render takes, from 0 to FramesInFlight - 1.
struct State {
  wgpu::Device device;
  wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
  wgpu::RenderPipeline pipeline;
  wgpu::BindGroupLayout commonLayout, textureLayout;
  wgpu::Buffer uniforms;
  wgpu::Sampler sampler;
  wgpu::BindGroup common;
  wgpu::Texture fontTexture;
  std::array<FrameBuffers, FramesInFlight> frames;
  int frame = 0;
  std::mutex viewsMutex;
  std::unordered_map<ImTextureID, wgpu::TextureView> views;
  std::unordered_map<ImTextureID, wgpu::BindGroup> groups;
};

State g;

wgpu::BindGroupLayout make_layout(std::initializer_list<wgpu::BindGroupLayoutEntry> entries) {
  const std::vector<wgpu::BindGroupLayoutEntry> list(entries);
  wgpu::BindGroupLayoutDescriptor d;
  d.entryCount = list.size();
  d.entries = list.data();
  return g.device.CreateBindGroupLayout(&d);
}

// Builds the objects that stay the same from frame to frame. Needs g.device and g.format set,
// since the pipeline is tied to the format of the target it draws to. The two layouts must match
// the group and binding numbers in the shader.
void create_pipeline() {
  wgpu::BindGroupLayoutEntry uniform;
  uniform.binding = 0;
  uniform.visibility = wgpu::ShaderStage::Vertex;
  uniform.buffer.type = wgpu::BufferBindingType::Uniform;
  wgpu::BindGroupLayoutEntry sampler;
  sampler.binding = 1;
  sampler.visibility = wgpu::ShaderStage::Fragment;
  sampler.sampler.type = wgpu::SamplerBindingType::Filtering;
  g.commonLayout = make_layout({uniform, sampler});
  wgpu::BindGroupLayoutEntry texture;
  texture.binding = 0;
  texture.visibility = wgpu::ShaderStage::Fragment;
  texture.texture.sampleType = wgpu::TextureSampleType::Float;
  g.textureLayout = make_layout({texture});
  const wgpu::BindGroupLayout layouts[2] = {g.commonLayout, g.textureLayout};
  wgpu::PipelineLayoutDescriptor pld;
  pld.bindGroupLayoutCount = 2;
  pld.bindGroupLayouts = layouts;
  wgpu::PipelineLayout layout = g.device.CreatePipelineLayout(&pld);

  wgpu::ShaderSourceWGSL source;
  source.code = ShaderWGSL;
  wgpu::ShaderModuleDescriptor md;
  md.nextInChain = &source;
  md.label = "ImGui Module";
  wgpu::ShaderModule module = g.device.CreateShaderModule(&md);

  // Offsets come from ImDrawVert itself, and the last number of each entry is the shader location.
  // Unorm8x4 turns the packed colour bytes into floats, so 255 arrives as 1.0.
  const wgpu::VertexAttribute attributes[3] = {
      {nullptr, wgpu::VertexFormat::Float32x2, offsetof(ImDrawVert, pos), 0},
      {nullptr, wgpu::VertexFormat::Float32x2, offsetof(ImDrawVert, uv), 1},
      {nullptr, wgpu::VertexFormat::Unorm8x4, offsetof(ImDrawVert, col), 2},
  };
  wgpu::VertexBufferLayout vertices;
  vertices.stepMode = wgpu::VertexStepMode::Vertex;
  vertices.arrayStride = sizeof(ImDrawVert);
  vertices.attributeCount = 3;
  vertices.attributes = attributes;

  wgpu::BlendState blend;
  blend.color = {wgpu::BlendOperation::Add, wgpu::BlendFactor::SrcAlpha, wgpu::BlendFactor::OneMinusSrcAlpha};
  // Alpha uses One for the source so that the target keeps its coverage: a source alpha of 0.5
  // over an opaque pixel gives 0.5 + 1 * 0.5 = 1. With SrcAlpha, as for colour, it would be 0.25 +
  // 0.5 = 0.75 and the pixel would turn translucent.
  blend.alpha = {wgpu::BlendOperation::Add, wgpu::BlendFactor::One, wgpu::BlendFactor::OneMinusSrcAlpha};
  wgpu::ColorTargetState target;
  target.format = g.format;
  target.blend = &blend;
  wgpu::FragmentState fragment;
  fragment.module = &module;
  fragment.entryPoint = "fs_main";
  fragment.targetCount = 1;
  fragment.targets = &target;
  wgpu::RenderPipelineDescriptor d;
  d.label = "ImGui Pipeline";
  d.layout = &layout;
  d.vertex.module = &module;
  d.vertex.entryPoint = "vs_main";
  d.vertex.bufferCount = 1;
  d.vertex.buffers = &vertices;
  d.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  d.multisample.count = 1;
  d.multisample.mask = 0xFFFFFFFF;
  d.multisample.alphaToCoverageEnabled = false;
  d.fragment = &fragment;
  g.pipeline = g.device.CreateRenderPipeline(&d);

  wgpu::BufferDescriptor bd;
  bd.label = "ImGui uniforms";
  bd.size = 16;
  bd.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
  g.uniforms = g.device.CreateBuffer(&bd);
  wgpu::SamplerDescriptor sd;
  sd.minFilter = wgpu::FilterMode::Linear;
  sd.magFilter = wgpu::FilterMode::Linear;
  g.sampler = g.device.CreateSampler(&sd);
  wgpu::BindGroupEntry entries[2];
  entries[0].binding = 0;
  entries[0].buffer = &g.uniforms;
  entries[0].size = 16;
  entries[1].binding = 1;
  entries[1].sampler = &g.sampler;
  wgpu::BindGroupDescriptor gd;
  gd.layout = &g.commonLayout;
  gd.entryCount = 2;
  gd.entries = entries;
  g.common = g.device.CreateBindGroup(&gd);
}

// Has ImGui build the atlas as RGBA, uploads it and stores its id in the font atlas, so text draws
// find their texture through the same registry as images. Needs a current ImGui context.
void create_font_texture() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  wgpu::TextureDescriptor td;
  td.label = "ImGui font texture";
  td.size = {uint32_t(w), uint32_t(h), 1};
  td.format = wgpu::TextureFormat::RGBA8Unorm;
  td.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding;
  g.fontTexture = g.device.CreateTexture(&td);
  wgpu::TexelCopyTextureInfo dst;
  dst.texture = &g.fontTexture;
  wgpu::TexelCopyBufferLayout layout;
  // Rows are tightly packed: a queue write, unlike a buffer-to-texture copy, does not need them
  // padded to 256 bytes.
  layout.bytesPerRow = uint32_t(w) * 4;
  layout.rowsPerImage = uint32_t(h);
  const wgpu::Extent3D size{uint32_t(w), uint32_t(h), 1};
  g.device.GetQueue().WriteTexture(&dst, pixels, size_t(w) * h * 4, &layout, &size);
  io.Fonts->SetTexID(register_view(g.fontTexture.CreateView()));
}

// Gives the bind group for a texture id, made on first use and cached after that. An id that was
// never registered gives a null group, which render checks for. The lock covers both lookups and
// the insertion.
wgpu::BindGroup group_for(ImTextureID id) {
  std::lock_guard lock(g.viewsMutex);
  if (const auto it = g.groups.find(id); it != g.groups.end()) return it->second;
  const auto view = g.views.find(id);
  if (view == g.views.end()) return {};
  wgpu::BindGroupEntry entry;
  entry.binding = 0;
  entry.textureView = &view->second;
  wgpu::BindGroupDescriptor gd;
  gd.layout = &g.textureLayout;
  gd.entryCount = 1;
  gd.entries = &entry;
  return g.groups[id] = g.device.CreateBindGroup(&gd);
}

// Grows a frame's buffer to hold `bytes`, rounded up so growth is rare.
void ensure(wgpu::Buffer& buffer, uint64_t& capacity, uint64_t bytes, wgpu::BufferUsage usage, const char* label) {
  if (buffer && capacity >= bytes) return;
  // Half as much again is reserved, with a floor of 4096: a need of 6004 bytes gives 9006, cut to
  // 9004. Cutting down to a multiple of 4 cannot fall below the need, as both callers pass
  // multiples of 4. The old contents are not copied, because render rewrites the buffer in full.
  capacity = std::max<uint64_t>(bytes + bytes / 2, 4096) / 4 * 4;
  wgpu::BufferDescriptor bd;
  bd.label = label;
  bd.size = capacity;
  bd.usage = usage | wgpu::BufferUsage::CopyDst;
  buffer = g.device.CreateBuffer(&bd);
}

}  // namespace

void initialize(const wgpu::Device& device, wgpu::TextureFormat format) {
  g.device = device;
  g.format = format;
  ImGui::GetIO().BackendRendererName = "zezedo_webgpu";
  // Tells ImGui that VtxOffset is honoured, so one list can hold more vertices than a 16-bit index
  // reaches. render must therefore keep adding that offset to the base vertex.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

void shutdown() {
  // The ImGui context may already be gone; the GPU objects are released either way.
  if (ImGui::GetCurrentContext()) {
    ImGui::GetIO().Fonts->SetTexID(nullptr);
    ImGui::GetIO().BackendRendererName = nullptr;
  }
  std::lock_guard lock(g.viewsMutex);
  g.views.clear();
  g.groups.clear();
  g.frames = {};
  g.fontTexture = nullptr;
  g.common = nullptr;
  g.sampler = nullptr;
  g.uniforms = nullptr;
  g.pipeline = nullptr;
  g.commonLayout = nullptr;
  g.textureLayout = nullptr;
  g.device = nullptr;
}

// Does nothing before initialize. The pipeline is built once, while the font texture is made anew
// on each call, which picks up a changed atlas.
void create_device_objects() {
  if (!g.device) return;
  if (!g.pipeline) create_pipeline();
  create_font_texture();
}

// The id is the view's raw handle. The reference kept in the map holds that handle alive, so no
// other view can get the same id while this one is registered.
ImTextureID register_view(const wgpu::TextureView& view) {
  const ImTextureID id = view.Get();
  std::lock_guard lock(g.viewsMutex);
  g.views[id] = view;
  return id;
}

// An unknown id gives a null view.
wgpu::TextureView view_of(ImTextureID id) {
  std::lock_guard lock(g.viewsMutex);
  const auto it = g.views.find(id);
  return it == g.views.end() ? wgpu::TextureView() : it->second;
}

void render(const wgpu::RenderPassEncoder& pass, const ImDrawData& data) {
  const float fbW = data.DisplaySize.x * data.FramebufferScale.x;
  const float fbH = data.DisplaySize.y * data.FramebufferScale.y;
  // An empty or zero-sized frame leaves here before it takes a buffer slot, and before the
  // divisions by DisplaySize below.
  if (!g.pipeline || fbW <= 0 || fbH <= 0 || data.TotalVtxCount == 0) return;
  FrameBuffers& f = g.frames[size_t(g.frame)];
  g.frame = (g.frame + 1) % FramesInFlight;
  const uint64_t vertexBytes = uint64_t(data.TotalVtxCount) * sizeof(ImDrawVert);
  // Rounded up to 4 because queue writes need sizes in multiples of 4: five 16-bit indices take 10
  // bytes and become 12. The spare bytes stay zero and no draw reads them.
  const uint64_t indexBytes = (uint64_t(data.TotalIdxCount) * sizeof(ImDrawIdx) + 3) / 4 * 4;
  ensure(f.vertices, f.vertexBytes, vertexBytes, wgpu::BufferUsage::Vertex, "ImGui vertices");
  ensure(f.indices, f.indexBytes, indexBytes, wgpu::BufferUsage::Index, "ImGui indices");
  // All lists are joined into one vertex and one index block, so the buffers are written and bound
  // once for the frame.
  std::vector<uint8_t> vertices(vertexBytes), indices(indexBytes);
  size_t vo = 0, io = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList* list = data.CmdLists[i];
    std::memcpy(vertices.data() + vo, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    std::memcpy(indices.data() + io, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    vo += size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert);
    io += size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx);
  }
  const wgpu::Queue queue = g.device.GetQueue();
  queue.WriteBuffer(f.vertices, 0, vertices.data(), vertices.size());
  queue.WriteBuffer(f.indices, 0, indices.data(), indices.size());
  // Display units to clip space, y down.
  const float L = data.DisplayPos.x, T = data.DisplayPos.y;
  // For an 800 x 600 display at the origin, x = 800 gives 800 * 2 / 800 - 1 = 1 and y = 600 gives
  // -2 + 1 = -1, the bottom right corner. DisplayPos moves the origin: with L = 100, x = 100 gives
  // 0.25 - 1.25 = -1.
  const float uniforms[4] = {2.0f / data.DisplaySize.x, -2.0f / data.DisplaySize.y,
                             -1.0f - L * 2.0f / data.DisplaySize.x, 1.0f + T * 2.0f / data.DisplaySize.y};
  queue.WriteBuffer(g.uniforms, 0, uniforms, sizeof(uniforms));

  pass.SetPipeline(g.pipeline);
  pass.SetBindGroup(0, g.common);
  pass.SetVertexBuffer(0, f.vertices, 0, vertexBytes);
  pass.SetIndexBuffer(f.indices, sizeof(ImDrawIdx) == 2 ? wgpu::IndexFormat::Uint16 : wgpu::IndexFormat::Uint32, 0,
                      indexBytes);
  const ImVec2 clipOff = data.DisplayPos, clipScale = data.FramebufferScale;
  uint32_t globalVtx = 0, globalIdx = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList* list = data.CmdLists[i];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        // The reset marker is a special value, not a function, so it must never be called.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      // Clip rectangles come in display units and are scaled to framebuffer pixels, then cut to
      // the framebuffer, because WebGPU rejects a scissor that reaches outside the target.
      const float x0 = std::max(0.0f, (cmd.ClipRect.x - clipOff.x) * clipScale.x);
      const float y0 = std::max(0.0f, (cmd.ClipRect.y - clipOff.y) * clipScale.y);
      const float x1 = std::min(fbW, (cmd.ClipRect.z - clipOff.x) * clipScale.x);
      const float y1 = std::min(fbH, (cmd.ClipRect.w - clipOff.y) * clipScale.y);
      if (x1 <= x0 || y1 <= y0) continue;
      const wgpu::BindGroup group = group_for(cmd.TextureId);
      if (!group) {
        static std::once_flag once;
        std::call_once(once, [] { Log.warn("ImGui draw with an unknown texture skipped"); });
        // The draw is dropped but the frame goes on; the warning appears once per process, not
        // once per draw.
        continue;
      }
      pass.SetBindGroup(1, group);
      pass.SetScissorRect(uint32_t(x0), uint32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0));
      // Indices count from the start of their own list, so the list's place in the joined buffers
      // is added. After a first list of 100 vertices and 150 indices, the second starts at base
      // vertex 100 and first index 150.
      pass.DrawIndexed(cmd.ElemCount, 1, globalIdx + cmd.IdxOffset, int32_t(globalVtx + cmd.VtxOffset), 0);
    }
    // Advanced after the whole list, since its commands all share the same base.
    globalVtx += uint32_t(list->VtxBuffer.Size);
    globalIdx += uint32_t(list->IdxBuffer.Size);
  }
}

}  // namespace zezedo::imgui::renderer

namespace zezedo::imgui {

// These four forward straight to the SDL2 back end and touch none of the renderer's state.
bool platform_init(sdl3::Window* window) { return sdl3::imgui::InitPlatform(window); }
void platform_new_frame() { sdl3::imgui::NewFrame(); }
void platform_shutdown() { sdl3::imgui::ShutdownPlatform(); }

void platform_process_event(const sdl3::Event& event) { sdl3::imgui::ProcessEvent(event); }

}  // namespace zezedo::imgui
