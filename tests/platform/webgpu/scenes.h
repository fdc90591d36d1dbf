/*
 * Draws, dispatches or copies small fixed scenes through the WebGPU C++ API and returns the
 * results as bytes for tests to compare. A scene makes its resources on the shared Gpu, records
 * commands, submits them, and copies the outcome into a mappable buffer that g.read turns into a
 * vector. Helpers carry the common steps: pipeline compiles GLSL and passes it to renderPipeline,
 * pass opens a cleared colour pass, submit finishes the encoder, and readTexture does the final
 * copy. A pass has to be ended before its encoder is submitted, and the submit has to come before
 * the readback. The struct holds nothing but the Gpu reference, so scenes share a device and queue
 * but no textures or buffers.
 */
#pragma once
// The acceptance scenes in C++ (GLSL), twins of scenes.mjs (WGSL on Dawn).
// Each returns the bytes it reads back.
#include <thread>

#include "fixture.h"

namespace wgpu_test {

// WebGPU wants the rows of a texture-to-buffer copy at a multiple of 256 bytes. A 32-pixel RGBA8
// row fills 128 of them and the rest is padding, so pixel (x, y) starts at y * 256 + x * 4.
constexpr uint32_t W = 32, H = 32, PITCH = 256;

// Covers the target with one triangle and no vertex buffer. Vertex ids 0, 1 and 2 give p = (0,0),
// (2,0) and (0,2), hence corners (-1,-1), (3,-1) and (-1,3), which enclose the whole clip square.
// It has to be drawn with three vertices.
inline const char* kFullscreenVS = R"(#version 450
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";

struct Scenes {
  // Borrowed, not owned: the Gpu must outlive this struct.
  Gpu& g;

  wgpu::Texture target(uint32_t samples = 1) {
    wgpu::TextureDescriptor d;
    d.size = {W, H, 1};
    d.format = wgpu::TextureFormat::RGBA8Unorm;
    d.sampleCount = samples;
    // CopySrc is what lets readTexture copy the result out; without it that copy fails validation.
    d.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::CopyDst |
              wgpu::TextureUsage::TextureBinding;
    return g.device.CreateTexture(&d);
  }
  // Returns h rows of PITCH bytes for any w, so callers step by PITCH and not by w * 4. A row has
  // room for at most 64 RGBA8 texels.
  std::vector<uint8_t> readTexture(const wgpu::Texture& t, uint32_t w = W, uint32_t h = H, uint32_t mip = 0, uint32_t layer = 0) {
    wgpu::Buffer buf = g.buffer(PITCH * h, wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead, "readback");
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    wgpu::TexelCopyTextureInfo src;
    src.texture = const_cast<wgpu::Texture*>(&t);
    src.mipLevel = mip;
    // For a 2D texture the z of the origin selects the array layer.
    src.origin.z = layer;
    wgpu::TexelCopyBufferInfo dst;
    dst.buffer = &buf;
    dst.layout.bytesPerRow = PITCH;
    dst.layout.rowsPerImage = h;
    wgpu::Extent3D size{w, h, 1};
    enc.CopyTextureToBuffer(&src, &dst, &size);
    wgpu::CommandBuffer cb = enc.Finish();
    // The copy has to be submitted before the read, or the buffer would still hold its initial
    // zeroes.
    g.queue.Submit(1, &cb);
    return g.read(buf, PITCH * h);
  }
  // A pipeline of module entry points "vs" and "fs" writing one RGBA8Unorm
  // target; `d` gives the rest (layout, buffers, primitive, depth, samples).
  wgpu::RenderPipeline renderPipeline(const wgpu::ShaderModule& m, wgpu::RenderPipelineDescriptor d = {},
                                      const wgpu::BlendState* blend = nullptr) {
    wgpu::ColorTargetState target;
    target.format = wgpu::TextureFormat::RGBA8Unorm;
    // With a null blend the fragment colour simply replaces what is in the target.
    target.blend = blend;
    wgpu::FragmentState frag;
    frag.module = const_cast<wgpu::ShaderModule*>(&m);
    frag.entryPoint = "fs";
    frag.targetCount = 1;
    frag.targets = &target;
    d.vertex.module = const_cast<wgpu::ShaderModule*>(&m);
    d.vertex.entryPoint = "vs";
    // d was taken by value, so these pointers to locals never reach the caller's descriptor. They
    // need to last only until the pipeline is created below.
    d.fragment = &frag;
    return g.device.CreateRenderPipeline(&d);
  }
  wgpu::RenderPipeline pipeline(const char* vs, const char* fs, wgpu::PipelineLayout* layout = nullptr,
                                std::vector<wgpu::GLSLResource> res = {}, const wgpu::BlendState* blend = nullptr,
                                const wgpu::DepthStencilState* depth = nullptr, uint32_t samples = 1, const char* imm = nullptr) {
    // imm names the uniform block that is fed by immediates. The 64 bytes are declared only when a
    // name is given, otherwise 0.
    wgpu::ShaderModule m = glslModule(g.device, {{"vs", wgpu::ShaderStage::Vertex, vs}, {"fs", wgpu::ShaderStage::Fragment, fs}},
                                      res, imm, imm ? 64 : 0);
    wgpu::RenderPipelineDescriptor d;
    // A null layout lets the pipeline derive its own, which the caller then gets with
    // GetBindGroupLayout, as sampled does.
    d.layout = layout;
    d.depthStencil = depth;
    // Must equal the sample count of the attachments the pipeline draws to: msaa passes 4 both
    // here and to target.
    d.multisample.count = samples;
    return renderPipeline(m, d, blend);
  }
  // Clears the target, draws three vertices with the pipeline, reads back.
  std::vector<uint8_t> drawOnce(const wgpu::Texture& t, const wgpu::RenderPipeline& p, wgpu::Color clear) {
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    wgpu::RenderPassEncoder rp = pass(enc, t.CreateView(), clear);
    rp.SetPipeline(p);
    rp.Draw(3);
    rp.End();
    submit(enc);
    return readTexture(t);
  }
  wgpu::RenderPassEncoder pass(const wgpu::CommandEncoder& enc, const wgpu::TextureView& view, wgpu::Color clear,
                               wgpu::TextureView* resolve = nullptr, wgpu::StoreOp store = wgpu::StoreOp::Store,
                               const wgpu::RenderPassDepthStencilAttachment* depth = nullptr) {
    wgpu::RenderPassColorAttachment a;
    a.view = const_cast<wgpu::TextureView*>(&view);
    a.resolveTarget = resolve;
    // The pass starts from the clear colour, so whatever the view held before is lost. Draws that
    // build on one another must share one pass.
    a.loadOp = wgpu::LoadOp::Clear;
    a.storeOp = store;
    a.clearValue = clear;
    wgpu::RenderPassDescriptor d;
    d.colorAttachmentCount = 1;
    d.colorAttachments = &a;
    // Null means no depth attachment, which suits pipelines made without a depth state.
    d.depthStencilAttachment = depth;
    return enc.BeginRenderPass(&d);
  }
  void submit(const wgpu::CommandEncoder& enc) {
    // Finish ends the encoder's life: nothing more can be recorded on it, so each submit needs a
    // new encoder.
    wgpu::CommandBuffer cb = enc.Finish();
    g.queue.Submit(1, &cb);
  }

  std::vector<uint8_t> clear() {
    wgpu::Texture t = target();
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    // The pass ends without a draw, so the load operation alone makes the picture. 0.25 is stored
    // as 64 and 0.75 as 191, while 0.5 falls at 127.5, between two byte values.
    pass(enc, t.CreateView(), {0.25, 0.5, 0.75, 1}).End();
    submit(enc);
    return readTexture(t);
  }

  std::vector<uint8_t> upload() {
    wgpu::TextureDescriptor d;
    // 64 texels of 4 bytes are exactly PITCH, so these rows have no padding and the readback
    // should equal the uploaded 1024 bytes.
    d.size = {64, 4, 1};
    d.format = wgpu::TextureFormat::RGBA8Unorm;
    d.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc;
    wgpu::Texture t = g.device.CreateTexture(&d);
    std::vector<uint8_t> data(256 * 4);
    // The bytes go 3, 10, 17 and so on, and wrap past 255: i = 36 gives 255 and i = 37 gives 262 -
    // 256 = 6.
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 3);
    wgpu::TexelCopyTextureInfo dst;
    dst.texture = &t;
    wgpu::TexelCopyBufferLayout layout{0, 256, 4};
    wgpu::Extent3D size{64, 4, 1};
    g.queue.WriteTexture(&dst, data.data(), data.size(), &layout, &size);
    return readTexture(t, 64, 4);
  }

  // Two colours from one uniform buffer, placed by dynamic offsets. The
  // resources are made on `maker` (the off-thread scene makes them on
  // another thread).
  std::vector<uint8_t> dynamicUniform(bool offThread = false) {
    // The handles live outside the lambda, which fills them by reference, so they are still there
    // after the making thread has ended.
    wgpu::Texture t;
    wgpu::BindGroupLayout bgl;
    wgpu::PipelineLayout layout;
    wgpu::RenderPipeline p;
    wgpu::Buffer ubo;
    wgpu::BindGroup bg;
    auto make = [&] {
      t = target();
      wgpu::BindGroupLayoutEntry e;
      e.binding = 0;
      e.visibility = wgpu::ShaderStage::Fragment;
      e.buffer.type = wgpu::BufferBindingType::Uniform;
      // The offset is then given at each SetBindGroup, so one bind group serves both colours.
      e.buffer.hasDynamicOffset = true;
      wgpu::BindGroupLayoutDescriptor ld;
      ld.entryCount = 1;
      ld.entries = &e;
      bgl = g.device.CreateBindGroupLayout(&ld);
      wgpu::PipelineLayoutDescriptor pd;
      pd.bindGroupLayoutCount = 1;
      pd.bindGroupLayouts = &bgl;
      layout = g.device.CreatePipelineLayout(&pd);
      // The GLSL block has no binding number of its own; the resource entry ties it to the layout
      // by its name, Color.
      p = pipeline(kFullscreenVS, R"(#version 450
layout(std140) uniform Color { vec4 color; };
layout(location = 0) out vec4 o;
void main() { o = color; })", &layout, {{wgpu::GLSLResourceKind::UniformBuffer, "Color", 0, 0}});
      // The second colour sits at 256 because dynamic uniform offsets must by default be multiples
      // of 256, although a colour takes only 16 bytes.
      ubo = g.buffer(512, wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst, "colours");
      float a[4] = {1, 0, 0, 1}, b[4] = {0, 0.5f, 1, 1};
      g.queue.WriteBuffer(ubo, 0, a, 16);
      g.queue.WriteBuffer(ubo, 256, b, 16);
      wgpu::BindGroupEntry be;
      be.binding = 0;
      be.buffer = &ubo;
      // Binds a window of one vec4 that the dynamic offset moves. Left at the whole buffer, the
      // window would run past the end at offset 256.
      be.size = 16;
      wgpu::BindGroupDescriptor bd;
      bd.layout = &bgl;
      bd.entryCount = 1;
      bd.entries = &be;
      bg = g.device.CreateBindGroup(&bd);
    };
    // The join makes sure that every handle is written before this thread uses it. Both ways run
    // the same code, so the picture must be the same.
    if (offThread) std::thread(make).join();
    else make();
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    wgpu::RenderPassEncoder rp = pass(enc, t.CreateView(), {0, 0, 0, 1});
    rp.SetPipeline(p);
    uint32_t off = 0;
    // The triangle covers everything, so the scissor is what confines the first draw to columns 0
    // to 15, in red.
    rp.SetScissorRect(0, 0, 16, 32);
    rp.SetBindGroup(0, bg, 1, &off);
    rp.Draw(3);
    off = 256;
    // Columns 16 to 31 take the second colour, (0, 0.5, 1).
    rp.SetScissorRect(16, 0, 16, 32);
    rp.SetBindGroup(0, bg, 1, &off);
    rp.Draw(3);
    rp.End();
    submit(enc);
    return readTexture(t);
  }

  std::vector<uint8_t> compute() {
    // The workgroup size is given twice, in the GLSL and as {64, 1, 1}, and the two must agree.
    wgpu::GLSLEntryPoint ep{"cs", wgpu::ShaderStage::Compute, R"(#version 450
layout(local_size_x = 64) in;
layout(std430) buffer Out { uint v[]; } outv;
void main() { uint i = gl_GlobalInvocationID.x; outv.v[i] = i * i + 7u; })", {64, 1, 1}};
    wgpu::ShaderModule m = glslModule(g.device, {ep}, {{wgpu::GLSLResourceKind::StorageBuffer, "Out", 0, 0}});
    wgpu::ComputePipelineDescriptor cd;
    cd.compute.module = &m;
    cd.compute.entryPoint = "cs";
    wgpu::ComputePipeline p = g.device.CreateComputePipeline(&cd);
    wgpu::Buffer sb = g.buffer(1024, wgpu::BufferUsage::Storage | wgpu::BufferUsage::CopySrc, "storage");
    wgpu::Buffer rb = g.buffer(1024, wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead, "readback");
    // The pipeline was made without a layout, so the bind group has to be built from the one it
    // derived.
    wgpu::BindGroupLayout bgl = p.GetBindGroupLayout(0);
    wgpu::BindGroupEntry be;
    be.binding = 0;
    // No size is set, so the entry covers the whole 1024-byte buffer.
    be.buffer = &sb;
    wgpu::BindGroupDescriptor bd;
    bd.layout = &bgl;
    bd.entryCount = 1;
    bd.entries = &be;
    wgpu::BindGroup bg = g.device.CreateBindGroup(&bd);
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    wgpu::ComputePassEncoder cp = enc.BeginComputePass();
    cp.SetPipeline(p);
    cp.SetBindGroup(0, bg);
    // Four groups of 64 make 256 invocations, one for each uint in the buffer. v[3] becomes 3 * 3
    // + 7 = 16 and v[255] becomes 65032.
    cp.DispatchWorkgroups(4);
    cp.End();
    // A MapRead buffer can have no other usage than CopyDst, so the shader's output is copied to a
    // second buffer. The copy is recorded on the encoder after the compute pass has ended.
    enc.CopyBufferToBuffer(sb, 0, rb, 0, 1024);
    submit(enc);
    return g.read(rb, 1024);
  }

  std::vector<uint8_t> msaa() {
    wgpu::Texture ms = target(4), res = target();
    // The triangle covers half the target and its slanted edge cuts through pixels. A pixel with
    // two of its four samples covered resolves to half the colour over the black clear: green 0.8
    // becomes 0.4.
    wgpu::RenderPipeline p = pipeline(R"(#version 450
const vec2 pos[3] = vec2[3](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0));
void main() { gl_Position = vec4(pos[gl_VertexID], 0.0, 1.0); })",
                                      R"(#version 450
layout(location = 0) out vec4 o;
void main() { o = vec4(1.0, 0.8, 0.4, 1.0); })", nullptr, {}, nullptr, nullptr, 4);
    wgpu::TextureView rv = res.CreateView();
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    // Discard drops the four-sample contents once they have been resolved into res, which is why
    // the readback uses res and not ms.
    wgpu::RenderPassEncoder rp = pass(enc, ms.CreateView(), {0, 0, 0, 1}, &rv, wgpu::StoreOp::Discard);
    rp.SetPipeline(p);
    rp.Draw(3);
    rp.End();
    submit(enc);
    return readTexture(res);
  }

  // One triangle over the whole target whose vertices carry different flat
  // colours: WebGPU's flat inputs take the first vertex's.
  std::vector<uint8_t> flatFirstVertex() {
    wgpu::Texture t = target();
    // The first vertex is red and the last blue, so OpenGL's default of taking flat values from
    // the last vertex would turn the whole target blue.
    wgpu::RenderPipeline p = pipeline(R"(#version 450
const vec2 pos[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
const vec4 col[3] = vec4[3](vec4(1.0, 0.0, 0.0, 1.0), vec4(0.0, 1.0, 0.0, 1.0), vec4(0.0, 0.0, 1.0, 1.0));
layout(location = 0) flat out vec4 c;
void main() { gl_Position = vec4(pos[gl_VertexID], 0.0, 1.0); c = col[gl_VertexID]; })",
                                      R"(#version 450
layout(location = 0) flat in vec4 c;
layout(location = 0) out vec4 o;
void main() { o = c; })");
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    wgpu::RenderPassEncoder rp = pass(enc, t.CreateView(), {0, 0, 0, 1});
    rp.SetPipeline(p);
    rp.Draw(3);
    rp.End();
    submit(enc);
    return readTexture(t);
  }

  std::vector<uint8_t> dualSource() {
    wgpu::Texture t = target();
    wgpu::BlendState blend;
    // Src1 is the shader's second output, b, used as the factor on the destination. It needs the
    // device's dual-source blending feature.
    blend.color = {wgpu::BlendOperation::Add, wgpu::BlendFactor::One, wgpu::BlendFactor::Src1};
    // Alpha comes from the first output alone, so it stays 1 although b has an alpha of 0.
    blend.alpha = {wgpu::BlendOperation::Add, wgpu::BlendFactor::One, wgpu::BlendFactor::Zero};
    wgpu::RenderPipeline p = pipeline(kFullscreenVS, R"(#version 450
layout(location = 0, index = 0) out vec4 a;
layout(location = 0, index = 1) out vec4 b;
void main() { a = vec4(0.2, 0.4, 0.6, 1.0); b = vec4(0.5, 0.25, 1.0, 0.0); })", nullptr, {}, &blend);
    // 0.4 is exactly 102 / 255, so storing the clear colour adds no rounding error to the blend.
    return drawOnce(t, p, {0.4, 0.4, 0.4, 1});
  }

  std::vector<uint8_t> reversedDepth() {
    wgpu::Texture t = target();
    wgpu::TextureDescriptor dd;
    dd.size = {W, H, 1};
    dd.format = wgpu::TextureFormat::Depth32Float;
    dd.usage = wgpu::TextureUsage::RenderAttachment;
    wgpu::Texture d = g.device.CreateTexture(&dd);
    wgpu::DepthStencilState ds;
    ds.format = wgpu::TextureFormat::Depth32Float;
    ds.depthWriteEnabled = wgpu::OptionalBool::True;
    // In reversed depth the larger value is nearer, so a fragment passes if its depth is above the
    // stored one.
    ds.depthCompare = wgpu::CompareFunction::Greater;
    wgpu::RenderPipeline p = pipeline(R"(#version 450
const vec3 pos[9] = vec3[9](vec3(-1.0, -1.0, 0.25), vec3(3.0, -1.0, 0.25), vec3(-1.0, 3.0, 0.25),
                            vec3(-0.5, -0.5, 0.75), vec3(0.5, -0.5, 0.75), vec3(0.0, 0.5, 0.75),
                            vec3(-1.0, -1.0, 0.5), vec3(3.0, -1.0, 0.5), vec3(-1.0, 3.0, 0.5));
const vec4 col[3] = vec4[3](vec4(1.0, 0.0, 0.0, 1.0), vec4(0.0, 1.0, 0.0, 1.0), vec4(0.0, 0.0, 1.0, 1.0));
layout(location = 0) flat out vec4 c;
void main() { gl_Position = vec4(pos[gl_VertexID], 1.0); c = col[gl_VertexID / 3]; })",
                                      R"(#version 450
layout(location = 0) flat in vec4 c;
layout(location = 0) out vec4 o;
void main() { o = c; })", nullptr, {}, nullptr, &ds);
    wgpu::TextureView dv = d.CreateView();
    wgpu::RenderPassDepthStencilAttachment da;
    da.view = &dv;
    da.depthLoadOp = wgpu::LoadOp::Clear;
    da.depthStoreOp = wgpu::StoreOp::Store;
    // 0 is the farthest value here. The usual clear of 1 would make every fragment fail.
    da.depthClearValue = 0;
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    wgpu::RenderPassEncoder rp = pass(enc, t.CreateView(), {0, 0, 0, 1}, nullptr, wgpu::StoreOp::Store, &da);
    rp.SetPipeline(p);
    // gl_VertexID counts from the first vertex of the draw, so the three draws use positions 0-2,
    // 3-5 and 6-8, and dividing by 3 picks the colour. Red at 0.25 fills the target, green at 0.75
    // covers its middle, and blue at 0.5 then replaces red but fails over green. What remains is a
    // green triangle on blue.
    rp.Draw(3, 1, 0);
    rp.Draw(3, 1, 3);
    rp.Draw(3, 1, 6);
    rp.End();
    submit(enc);
    return readTexture(t);
  }

  std::vector<uint8_t> indexed() {
    wgpu::Texture t = target();
    // GLSL's gl_InstanceID leaves out the first instance, which is 0 here.
    wgpu::ShaderModule m = glslModule(g.device, {{"vs", wgpu::ShaderStage::Vertex, R"(#version 450
layout(location = 0) in vec2 p;
layout(location = 1) in vec4 c;
layout(location = 0) out vec4 vc;
void main() { gl_Position = vec4(p.x + float(gl_InstanceID), p.y, 0.0, 1.0); vc = c; })"},
                                                 {"fs", wgpu::ShaderStage::Fragment, R"(#version 450
layout(location = 0) in vec4 vc;
layout(location = 0) out vec4 o;
void main() { o = vc; })"}});
    wgpu::VertexAttribute pos{nullptr, wgpu::VertexFormat::Float32x2, 0, 0};
    // Bytes are normalised on the way in and stored again as bytes on the way out, so 128 becomes
    // about 0.502 and should come back as 128.
    wgpu::VertexAttribute col{nullptr, wgpu::VertexFormat::Unorm8x4, 0, 1};
    // Positions advance per vertex by 8 bytes and colours per instance by 4, so each quad has one
    // flat-looking colour. The slots must match the SetVertexBuffer calls below.
    wgpu::VertexBufferLayout vbl[2] = {{nullptr, wgpu::VertexStepMode::Vertex, 8, 1, &pos},
                                       {nullptr, wgpu::VertexStepMode::Instance, 4, 1, &col}};
    wgpu::RenderPipelineDescriptor d;
    d.vertex.bufferCount = 2;
    d.vertex.buffers = vbl;
    wgpu::RenderPipeline p = renderPipeline(m, d);
    // The four corners span x from -0.9 to -0.2. The shader adds the instance number, so the
    // second quad spans 0.1 to 0.8 and does not touch the first.
    float v[8] = {-0.9f, -0.8f, -0.2f, -0.8f, -0.2f, 0.6f, -0.9f, 0.6f};
    uint8_t c[8] = {255, 128, 0, 255, 0, 64, 255, 255};
    // The draw uses the first six indices: triangles 0-1-2 and 0-2-3, which share a diagonal.
    uint16_t idx[8] = {0, 1, 2, 0, 2, 3, 0, 0};
    wgpu::Buffer vb = g.buffer(32, wgpu::BufferUsage::Vertex | wgpu::BufferUsage::CopyDst);
    wgpu::Buffer cb = g.buffer(8, wgpu::BufferUsage::Vertex | wgpu::BufferUsage::CopyDst);
    wgpu::Buffer ib = g.buffer(16, wgpu::BufferUsage::Index | wgpu::BufferUsage::CopyDst);
    g.queue.WriteBuffer(vb, 0, v, sizeof v);
    g.queue.WriteBuffer(cb, 0, c, sizeof c);
    g.queue.WriteBuffer(ib, 0, idx, sizeof idx);
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    wgpu::RenderPassEncoder rp = pass(enc, t.CreateView(), {0, 0, 0, 1});
    rp.SetPipeline(p);
    rp.SetVertexBuffer(0, vb);
    rp.SetVertexBuffer(1, cb);
    rp.SetIndexBuffer(ib, wgpu::IndexFormat::Uint16);
    rp.DrawIndexed(6, 2);
    rp.End();
    submit(enc);
    return readTexture(t);
  }

  std::vector<uint8_t> sampled() {
    wgpu::Texture t = target();
    wgpu::TextureDescriptor td;
    td.size = {4, 4, 1};
    td.format = wgpu::TextureFormat::RGBA8Unorm;
    td.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst;
    wgpu::Texture tex = g.device.CreateTexture(&td);
    uint8_t px[64];
    for (int i = 0; i < 16; i++) {
      // Red rises from 0 to 15 * 17 = 255 and green falls from 255 to 60, so neither wraps and
      // every texel differs.
      px[i * 4] = uint8_t(i * 17);
      px[i * 4 + 1] = uint8_t(255 - i * 13);
      px[i * 4 + 2] = 0;
      px[i * 4 + 3] = 255;
    }
    wgpu::TexelCopyTextureInfo dst;
    dst.texture = &tex;
    wgpu::TexelCopyBufferLayout layout{0, 16, 4};
    wgpu::Extent3D size{4, 4, 1};
    g.queue.WriteTexture(&dst, px, sizeof px, &layout, &size);
    wgpu::TextureDescriptor dd;
    dd.size = {W, H, 1};
    dd.format = wgpu::TextureFormat::Depth32Float;
    dd.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding;
    wgpu::Texture dep = g.device.CreateTexture(&dd);
    // Depth 0.8 on the left half, the clear value 0.3 on the right.
    wgpu::ShaderModule dm = glslModule(g.device, {{"vs", wgpu::ShaderStage::Vertex, R"(#version 450
const vec2 p[6] = vec2[6](vec2(-1.0, -1.0), vec2(0.0, -1.0), vec2(-1.0, 3.0), vec2(0.0, -1.0), vec2(0.0, 3.0), vec2(-1.0, 3.0));
void main() { gl_Position = vec4(p[gl_VertexID], 0.8, 1.0); })"}});
    wgpu::DepthStencilState ds;
    ds.format = wgpu::TextureFormat::Depth32Float;
    ds.depthWriteEnabled = wgpu::OptionalBool::True;
    // Always stores 0.8 whatever the clear value is.
    ds.depthCompare = wgpu::CompareFunction::Always;
    wgpu::RenderPipelineDescriptor dpd;
    dpd.vertex.module = &dm;
    dpd.depthStencil = &ds;
    wgpu::RenderPipeline dp = g.device.CreateRenderPipeline(&dpd);
    wgpu::RenderPipeline p = pipeline(kFullscreenVS, R"(#version 450
uniform sampler2D texSmp;
uniform sampler2DShadow depCmp;
layout(location = 0) out vec4 o;
void main() {
  vec2 uv = gl_FragCoord.xy / 32.0;
  vec4 c = texture(texSmp, uv);
  float d = texture(depCmp, vec3(uv, 0.5));
  o = vec4(c.rg, d, 1.0);
})", nullptr,
                                      {{wgpu::GLSLResourceKind::CombinedSampler, "texSmp", 0, 0, 0, 1},
                                       {wgpu::GLSLResourceKind::CombinedSampler, "depCmp", 0, 2, 0, 3, wgpu::TextureSampleType::Depth, true}});
    wgpu::SamplerDescriptor sd;
    // Each texel spreads over 8 pixels, so linear filtering shows as smooth steps between the 16
    // colours.
    sd.magFilter = sd.minFilter = wgpu::FilterMode::Linear;
    wgpu::Sampler smp = g.device.CreateSampler(&sd);
    wgpu::SamplerDescriptor cd;
    // The shader's reference of 0.5 is compared with the stored depth: 0.5 < 0.8 holds on the left
    // and gives blue 1, while 0.5 < 0.3 fails on the right and gives 0.
    cd.compare = wgpu::CompareFunction::Less;
    wgpu::Sampler cmp = g.device.CreateSampler(&cd);
    wgpu::TextureView tv = tex.CreateView(), dv = dep.CreateView();
    // Each GLSL combined sampler takes two bindings, a texture and a sampler: 0 and 1 for texSmp,
    // 2 and 3 for depCmp. The numbers must match the resource list given to the pipeline.
    wgpu::BindGroupEntry be[4];
    be[0].binding = 0;
    be[0].textureView = &tv;
    be[1].binding = 1;
    be[1].sampler = &smp;
    be[2].binding = 2;
    be[2].textureView = &dv;
    be[3].binding = 3;
    be[3].sampler = &cmp;
    wgpu::BindGroupLayout bgl = p.GetBindGroupLayout(0);
    wgpu::BindGroupDescriptor bd;
    bd.layout = &bgl;
    bd.entryCount = 4;
    bd.entries = be;
    wgpu::BindGroup bg = g.device.CreateBindGroup(&bd);
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    wgpu::RenderPassDepthStencilAttachment da;
    da.view = &dv;
    da.depthLoadOp = wgpu::LoadOp::Clear;
    da.depthStoreOp = wgpu::StoreOp::Store;
    da.depthClearValue = 0.3f;
    // Built by hand because pass always attaches a colour target, and this pipeline has none.
    wgpu::RenderPassDescriptor dpass;
    dpass.depthStencilAttachment = &da;
    wgpu::RenderPassEncoder d = enc.BeginRenderPass(&dpass);
    d.SetPipeline(dp);
    d.Draw(6);
    // The depth pass has to end first: a texture cannot be a writable attachment and be sampled
    // within the same pass.
    d.End();
    wgpu::RenderPassEncoder rp = pass(enc, t.CreateView(), {0, 0, 0, 1});
    rp.SetPipeline(p);
    rp.SetBindGroup(0, bg);
    rp.Draw(3);
    rp.End();
    submit(enc);
    return readTexture(t);
  }

  std::vector<uint8_t> arrayLayers() {
    wgpu::TextureDescriptor td;
    td.size = {W, H, 2};
    td.mipLevelCount = 2;
    td.format = wgpu::TextureFormat::RGBA8Unorm;
    td.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::CopyDst |
               wgpu::TextureUsage::TextureBinding;
    wgpu::Texture tex = g.device.CreateTexture(&td);
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    const wgpu::Color colors[2] = {{1, 0.5, 0, 1}, {0, 0.25, 1, 1}};
    for (uint32_t layer = 0; layer < 2; layer++) {
      // A render attachment must be exactly one layer and one mip level, so the view narrows the
      // array texture to that even though its dimension stays an array.
      wgpu::TextureViewDescriptor vd;
      vd.dimension = wgpu::TextureViewDimension::e2DArray;
      vd.baseArrayLayer = layer;
      vd.arrayLayerCount = 1;
      vd.mipLevelCount = 1;
      pass(enc, tex.CreateView(&vd), colors[layer]).End();
    }
    submit(enc);
    std::vector<uint8_t> px(16 * 16 * 4);
    // The pattern wraps modulo 256: i = 49 gives 256, stored as 0.
    for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 5 + 11);
    // Writes mip level 1 of layer 1 only, so the cleared level 0 of both layers must come through
    // unchanged.
    wgpu::TexelCopyTextureInfo dst{&tex, 1, {0, 0, 1}};
    wgpu::TexelCopyBufferLayout layout{0, 64, 16};
    wgpu::Extent3D size{16, 16, 1};
    g.queue.WriteTexture(&dst, px.data(), px.size(), &layout, &size);
    std::vector<uint8_t> all;
    // Layer 1 is read before layer 0, then the uploaded mip. The order is part of the result, so a
    // change here changes the bytes that tests compare.
    for (auto part : {readTexture(tex, W, H, 0, 1), readTexture(tex, W, H, 0, 0), readTexture(tex, 16, 16, 1, 1)})
      all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  std::vector<uint8_t> culling() {
    wgpu::Texture t = target();
    // With y pointing up, the left triangle winds counter-clockwise and the right one clockwise,
    // so back-face culling keeps just one of them at a time.
    wgpu::ShaderModule m = glslModule(g.device, {{"vs", wgpu::ShaderStage::Vertex, R"(#version 450
const vec2 p[6] = vec2[6](vec2(-0.9, -0.5), vec2(-0.1, -0.5), vec2(-0.5, 0.5),
                          vec2(0.1, -0.5), vec2(0.5, 0.5), vec2(0.9, -0.5));
void main() { gl_Position = vec4(p[gl_VertexID], 0.0, 1.0); })"},
                                                 {"fs", wgpu::ShaderStage::Fragment, R"(#version 450
layout(location = 0) out vec4 o;
void main() { o = vec4(0.0, 1.0, 0.0, 1.0); })"}});
    auto make = [&](wgpu::FrontFace face) {
      wgpu::RenderPipelineDescriptor d;
      d.primitive.cullMode = wgpu::CullMode::Back;
      d.primitive.frontFace = face;
      return renderPipeline(m, d);
    };
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    wgpu::RenderPassEncoder rp = pass(enc, t.CreateView(), {0, 0, 0, 1});
    // Counter-clockwise is the front here, so the left triangle survives. The viewport puts it in
    // rows 0 to 15, which are the top rows in WebGPU.
    rp.SetPipeline(make(wgpu::FrontFace::CCW));
    rp.SetViewport(0, 0, 32, 16, 0, 1);
    rp.Draw(6);
    // The same six vertices with the rule turned round: the right triangle survives, in rows 16 to
    // 31.
    rp.SetPipeline(make(wgpu::FrontFace::CW));
    rp.SetViewport(0, 16, 32, 16, 0, 1);
    rp.Draw(6);
    rp.End();
    submit(enc);
    return readTexture(t);
  }

  std::vector<uint8_t> mipCopy() {
    wgpu::TextureDescriptor d;
    d.size = {16, 16, 1};
    // The levels are 16, 8 and 4 texels wide; the scene works on the 8 by 8 one.
    d.mipLevelCount = 3;
    d.format = wgpu::TextureFormat::RGBA8Unorm;
    d.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc;
    wgpu::Texture a = g.device.CreateTexture(&d), b = g.device.CreateTexture(&d);
    std::vector<uint8_t> data(8 * 8 * 4);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 13 + 1);
    wgpu::TexelCopyTextureInfo dst;
    dst.texture = &a;
    dst.mipLevel = 1;
    wgpu::TexelCopyBufferLayout layout{0, 32, 8};
    wgpu::Extent3D size{8, 8, 1};
    g.queue.WriteTexture(&dst, data.data(), data.size(), &layout, &size);
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    // Texel (2, 2) of a lands at (0, 0) of b. Its first byte is at 2 * 32 + 2 * 4 = 72 in data, so
    // b starts with 72 * 13 + 1 = 937, stored as 169.
    wgpu::TexelCopyTextureInfo s2{&a, 1, {2, 2, 0}}, d2{&b, 1, {0, 0, 0}};
    // 2 + 6 = 8 ends exactly at the level's edge. Rows and columns 6 and 7 of b are never written
    // and read as zero, as WebGPU clears new textures.
    wgpu::Extent3D copy{6, 6, 1};
    enc.CopyTextureToTexture(&s2, &d2, &copy);
    submit(enc);
    return readTexture(b, 8, 8, 1);
  }
};

}  // namespace wgpu_test
