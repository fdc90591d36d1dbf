// Draws per second for a 10,000-draw frame: each draw sets its 64 bytes of
// immediates and a bind group at its own dynamic uniform offset, on the
// OpenGL back end (llvmpipe) and on Null. The frame is recorded, submitted
// and waited for, so the GL figure includes replay on the device thread.
#include <benchmark/benchmark.h>

#include "webgpu/webgpu.h"

namespace {

constexpr uint32_t kDraws = 10000;

// Needs no vertex buffer: vertex IDs 0, 1 and 2 give (0,0), (2,0) and (0,2), scaled by 0.01 to a
// small triangle. The Imm block is 16 + 48 = 64 bytes and must keep the size given as
// immediateSize.
const char* kVS = R"(#version 450
layout(std140) uniform Imm { vec4 offset; uvec4 pad[3]; } imm;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 0.01;
  gl_Position = vec4(p + imm.offset.xy, 0.0, 1.0);
})";
const char* kFS = R"(#version 450
layout(std140) uniform Color { vec4 color; };
layout(location = 0) out vec4 o;
void main() { o = color; })";

struct Frame {
  wgpu::Instance instance;
  wgpu::Device device;
  wgpu::Queue queue;
  wgpu::Texture target;
  wgpu::TextureView view;
  wgpu::RenderPipeline pipeline;
  wgpu::BindGroup group;
  uint32_t align = 256;
  bool ok = false;

  // Each failed step returns early and leaves ok false, so the caller must check ok before draw().
  explicit Frame(wgpu::BackendType backend) {
    // WaitAny accepts a timeout other than zero only on an instance created with this feature.
    wgpu::InstanceFeatureName timed = wgpu::InstanceFeatureName::TimedWaitAny;
    wgpu::InstanceDescriptor id{nullptr, 1, &timed};
    instance = wgpu::CreateInstance(&id);
    wgpu::RequestAdapterOptions o;
    o.backendType = backend;
    wgpu::Adapter adapter;
    // WaitAnyOnly means the callback runs inside WaitAny, so adapter is set by the time the call
    // returns. After 5 seconds without an answer it is still null.
    instance.WaitAny(instance.RequestAdapter(&o, wgpu::CallbackMode::WaitAnyOnly,
                                             [&](wgpu::RequestAdapterStatus, wgpu::Adapter a, wgpu::StringView) { adapter = a; }),
                     5'000'000'000ull);
    if (!adapter) return;
    wgpu::DeviceDescriptor dd;
    instance.WaitAny(adapter.RequestDevice(&dd, wgpu::CallbackMode::WaitAnyOnly,
                                           [&](wgpu::RequestDeviceStatus, wgpu::Device d, wgpu::StringView) { device = d; }),
                     5'000'000'000ull);
    if (!device) return;
    queue = device.GetQueue();
    wgpu::Limits limits;
    device.GetLimits(&limits);
    // Dynamic offsets must be multiples of this limit, so the device's value replaces the default
    // before the buffer is sized.
    align = limits.minUniformBufferOffsetAlignment;
    wgpu::TextureDescriptor td;
    td.size = {256, 256, 1};
    td.format = wgpu::TextureFormat::RGBA8Unorm;
    td.usage = wgpu::TextureUsage::RenderAttachment;
    target = device.CreateTexture(&td);
    view = target.CreateView();
    wgpu::BindGroupLayoutEntry e;
    e.binding = 0;
    e.visibility = wgpu::ShaderStage::Fragment;
    e.buffer.type = wgpu::BufferBindingType::Uniform;
    e.buffer.hasDynamicOffset = true;
    wgpu::BindGroupLayoutDescriptor ld;
    ld.entryCount = 1;
    ld.entries = &e;
    wgpu::BindGroupLayout bgl = device.CreateBindGroupLayout(&ld);
    wgpu::PipelineLayoutDescriptor pd;
    pd.bindGroupLayoutCount = 1;
    pd.bindGroupLayouts = &bgl;
    pd.immediateSize = 64;
    wgpu::PipelineLayout layout = device.CreatePipelineLayout(&pd);
    wgpu::GLSLEntryPoint eps[] = {{"vs", wgpu::ShaderStage::Vertex, kVS}, {"fs", wgpu::ShaderStage::Fragment, kFS}};
    // The names here and in immediateBlock must match the blocks declared in the GLSL text above.
    wgpu::GLSLResource res[] = {{wgpu::GLSLResourceKind::UniformBuffer, "Color", 0, 0}};
    wgpu::ShaderSourceGLSL src;
    src.entryPointCount = 2;
    src.entryPoints = eps;
    src.resourceCount = 1;
    src.resources = res;
    src.immediateBlock = "Imm";
    src.immediateSize = 64;
    wgpu::ShaderModuleDescriptor md;
    md.nextInChain = &src;
    wgpu::ShaderModule m = device.CreateShaderModule(&md);
    wgpu::ColorTargetState ct;
    ct.format = wgpu::TextureFormat::RGBA8Unorm;
    wgpu::FragmentState fs;
    fs.module = &m;
    fs.entryPoint = "fs";
    fs.targetCount = 1;
    fs.targets = &ct;
    wgpu::RenderPipelineDescriptor rd;
    rd.layout = &layout;
    rd.vertex.module = &m;
    rd.vertex.entryPoint = "vs";
    rd.fragment = &fs;
    pipeline = device.CreateRenderPipeline(&rd);
    wgpu::BufferDescriptor bd;
    // Holds 64 slots, one alignment step apart. With an alignment of 256 that is 16384 bytes, and
    // the last slot starts at 16128.
    bd.size = uint64_t(align) * 64;
    bd.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
    wgpu::Buffer ubo = device.CreateBuffer(&bd);
    wgpu::BindGroupEntry be;
    be.binding = 0;
    be.buffer = &ubo;
    // The binding covers one vec4, not the whole buffer; the dynamic offset moves this 16-byte
    // window from slot to slot.
    be.size = 16;
    wgpu::BindGroupDescriptor gd;
    gd.layout = &bgl;
    gd.entryCount = 1;
    gd.entries = &be;
    group = device.CreateBindGroup(&gd);
    ok = bool(pipeline);
  }

  // False when the frame's work did not finish in time.
  bool draw() {
    wgpu::CommandEncoder enc = device.CreateCommandEncoder();
    wgpu::RenderPassColorAttachment a;
    a.view = &view;
    a.loadOp = wgpu::LoadOp::Clear;
    a.storeOp = wgpu::StoreOp::Store;
    wgpu::RenderPassDescriptor rp;
    rp.colorAttachmentCount = 1;
    rp.colorAttachments = &a;
    wgpu::RenderPassEncoder pass = enc.BeginRenderPass(&rp);
    pass.SetPipeline(pipeline);
    // Only the first two floats change between draws, but all 64 bytes are set each time, as that
    // cost is part of the measurement.
    float imm[16] = {};
    for (uint32_t i = 0; i < kDraws; i++) {
      // Draws cycle through the 64 slots: draw 65 uses slot 1, at offset 256 when the alignment is
      // 256. Neighbouring draws thus differ in offset, and the group is bound anew for each.
      uint32_t off = (i % 64) * align;
      pass.SetBindGroup(0, group, 1, &off);
      // Spreads the draws over a grid of 100 by 100: draw 250 is in column 50 and row 2, at x = 0
      // and y = -0.96. The step of 0.02 equals the triangle's side.
      imm[0] = float(i % 100) * 0.02f - 1.0f;
      imm[1] = float(i / 100) * 0.02f - 1.0f;
      pass.SetImmediates(0, imm, sizeof imm);
      pass.Draw(3);
    }
    pass.End();
    wgpu::CommandBuffer cb = enc.Finish();
    queue.Submit(1, &cb);
    bool done = false;
    // Waiting here puts the execution of the frame into the measured time and keeps frames from
    // queueing up. If 60 seconds pass first, done stays false.
    instance.WaitAny(queue.OnSubmittedWorkDone(wgpu::CallbackMode::WaitAnyOnly,
                                               [&](wgpu::QueueWorkDoneStatus, wgpu::StringView) { done = true; }),
                     60'000'000'000ull);
    return done;
  }
};

void run(benchmark::State& state, wgpu::BackendType backend) {
  // Device, pipeline and buffers are created once, outside the timed loop, so only draw() is
  // measured.
  Frame f(backend);
  if (!f.ok) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    if (!f.draw()) {
      state.SkipWithError("the frame's work did not finish");
      break;
    }
  }
  // Counts draws, not frames: 10 iterations in half a second are 100,000 draws, or 200,000 per
  // second.
  state.counters["draws/s"] = benchmark::Counter(double(kDraws) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Frame10kDraws_OpenGL(benchmark::State& s) { run(s, wgpu::BackendType::OpenGL); }
void BM_Frame10kDraws_Null(benchmark::State& s) { run(s, wgpu::BackendType::Null); }
// Wall-clock time is used because work done on another thread would not show in the CPU time of
// the thread that calls draw().
BENCHMARK(BM_Frame10kDraws_OpenGL)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_Frame10kDraws_Null)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(false);

}  // namespace
