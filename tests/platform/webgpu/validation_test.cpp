// Refusals: each is an error through the error scope (or the uncaptured
// callback) naming the object, and the device keeps working afterwards.
#include "scenes.h"

using namespace wgpu_test;

namespace {

// Googletest builds a new fixture for each test, so no device, buffer or recorded error carries
// over from one test to the next. Most tests break one rule inside g.validationOf, which hands
// back the error text or an empty string, compare that text, and finish with stillWorks.
class Validation : public ::testing::Test {
 protected:
  // Must stay declared above s: members are initialised in declaration order and s is built from
  // g. Destruction runs the other way, so s goes first.
  Gpu g;
  Scenes s{g};
  // A fatal failure in SetUp makes googletest skip the test body, so the tests can use g.device
  // without checking it again.
  void SetUp() override { ASSERT_TRUE(g.device); }
  // After a refusal the device must still do real work.
  void stillWorks() {
    // Needs both usages: CopyDst for the WriteBuffer below and MapRead for reading the contents
    // back.
    wgpu::Buffer a = g.buffer(16, wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead, "after");
    uint32_t v[4] = {1, 2, 3, 4};
    g.queue.WriteBuffer(a, 0, v, 16);
    std::vector<uint8_t> got = g.read(a, 16);
    // Fatal, because got[8] would be out of range if the read came back short or empty.
    ASSERT_EQ(got.size(), 16u);
    // Byte 8 is where the third uint32_t starts (2 * 4), and its low byte comes first in
    // little-endian order, so v[2] = 3 shows up as 3.
    EXPECT_EQ(got[8], 3);
  }
  // Builds a layout with one uniform buffer at binding 0, visible to the fragment stage. The label
  // matters to callers because refusal messages quote it. The descriptor points at the local e,
  // which is fine as WebGPU reads descriptors during the call.
  wgpu::BindGroupLayout uniformLayout(const char* label) {
    wgpu::BindGroupLayoutEntry e;
    e.binding = 0;
    e.visibility = wgpu::ShaderStage::Fragment;
    e.buffer.type = wgpu::BufferBindingType::Uniform;
    wgpu::BindGroupLayoutDescriptor d;
    d.label = label;
    d.entryCount = 1;
    d.entries = &e;
    return g.device.CreateBindGroupLayout(&d);
  }
};

}  // namespace

TEST_F(Validation, PipelineLayoutNotMatchingItsShader) {
  // The shader reads a uniform buffer at group 0 binding 0; the layout has a sampler there.
  wgpu::BindGroupLayoutEntry e;
  e.binding = 0;
  e.visibility = wgpu::ShaderStage::Fragment;
  // The kind of a layout entry follows from which member is filled in. Setting sampler.type alone
  // makes binding 0 a sampler, which is the mismatch this test wants.
  e.sampler.type = wgpu::SamplerBindingType::Filtering;
  wgpu::BindGroupLayoutDescriptor ld;
  ld.label = "samplers";
  ld.entryCount = 1;
  ld.entries = &e;
  wgpu::BindGroupLayout bgl = g.device.CreateBindGroupLayout(&ld);
  wgpu::PipelineLayoutDescriptor pd;
  pd.bindGroupLayoutCount = 1;
  pd.bindGroupLayouts = &bgl;
  wgpu::PipelineLayout layout = g.device.CreatePipelineLayout(&pd);
  // The layouts above are valid by themselves and are made outside the scope, so the text caught
  // here comes from building the pipeline.
  std::string err = g.validationOf([&] {
    // The last argument ties the GLSL name "Color" to group 0 binding 0. Without that the shader's
    // block would not meet the sampler entry in the layout.
    s.pipeline(kFullscreenVS, "#version 450\nlayout(std140) uniform Color { vec4 c; };\nlayout(location=0) out vec4 o; void main(){o=c;}",
               &layout, {{wgpu::GLSLResourceKind::UniformBuffer, "Color", 0, 0}});
  });
  // The pipeline has no label here, so the message names it by its bare type, while the layout is
  // quoted with its label.
  EXPECT_NE(err.find("[RenderPipeline]"), std::string::npos) << err;
  EXPECT_NE(err.find("a uniform buffer in the shader but a sampler in [BindGroupLayout \"samplers\"]"), std::string::npos) << err;
  stillWorks();
}

TEST_F(Validation, BindGroupOfTheWrongType) {
  wgpu::BindGroupLayout bgl = uniformLayout("uniforms");
  wgpu::Sampler smp = g.device.CreateSampler();
  wgpu::BindGroupEntry be;
  be.binding = 0;
  // Fills the sampler member for a binding that the layout declares as a uniform buffer. The
  // binding number and entry count do match, so the type is the one thing wrong.
  be.sampler = &smp;
  wgpu::BindGroupDescriptor bd;
  bd.label = "wrong";
  bd.layout = &bgl;
  bd.entryCount = 1;
  bd.entries = &be;
  std::string err = g.validationOf([&] { g.device.CreateBindGroup(&bd); });
  // Compares the whole message, so a change to its wording has to be made here as well.
  EXPECT_EQ(err, "[BindGroup \"wrong\"]: binding 0 is a uniform buffer in [BindGroupLayout \"uniforms\"] but a sampler was given");
  stillWorks();
}

TEST_F(Validation, CopyOutOfBounds) {
  wgpu::Buffer a = g.buffer(64, wgpu::BufferUsage::CopySrc, "small");
  wgpu::Buffer b = g.buffer(256, wgpu::BufferUsage::CopyDst, "big");
  wgpu::CommandEncoder enc;
  std::string err = g.validationOf([&] {
    wgpu::CommandEncoderDescriptor ed;
    ed.label = "copies";
    enc = g.device.CreateCommandEncoder(&ed);
    // 128 bytes fit the 256-byte destination but not the 64-byte source, so the message has to
    // blame "small" and not "big".
    enc.CopyBufferToBuffer(a, 0, b, 0, 128);
    wgpu::CommandBuffer cb = enc.Finish();
    g.queue.Submit(1, &cb);  // an invalid command buffer is refused as well
  });
  // Equality also shows that the later refusal by Submit does not replace or extend the text: the
  // scope reports the encoder's own error.
  EXPECT_EQ(err, "[CommandEncoder \"copies\"]: CopyBufferToBuffer reads [0, +128) beyond [Buffer \"small\"] of size 64");
  // Texture copies check their region against the mip's size.
  err = g.validationOf([&] {
    wgpu::Texture t = s.target();
    // Large enough for H rows of PITCH bytes, so the buffer side of the copy is in range and the
    // texture region is what gets refused.
    wgpu::Buffer rb = g.buffer(PITCH * H, wgpu::BufferUsage::CopyDst);
    wgpu::CommandEncoder e2 = g.device.CreateCommandEncoder();
    // Starts at x = 16 in mip 0 while the copy below is a full W wide, so the region ends at 16 +
    // W, 16 texels past the right edge.
    wgpu::TexelCopyTextureInfo src{&t, 0, {16, 0, 0}};
    wgpu::TexelCopyBufferInfo dst{{0, PITCH, H}, &rb};
    wgpu::Extent3D size{W, H, 1};
    e2.CopyTextureToBuffer(&src, &dst, &size);
    // No Submit is needed: the bad region recorded by the encoder is reported when it finishes.
    e2.Finish();
  });
  EXPECT_NE(err.find("is outside mip 0 of [Texture]"), std::string::npos) << err;
  stillWorks();
}

TEST_F(Validation, MapOfABufferInUse) {
  wgpu::Buffer rb = g.buffer(256, wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst, "staging");
  wgpu::Buffer src = g.buffer(256, wgpu::BufferUsage::CopySrc, "source");
  bool first = false, second = false;
  // Starts as Success, the opposite of what is expected, so the check for Error can pass only if
  // the second callback really ran and wrote it.
  wgpu::MapAsyncStatus secondStatus = wgpu::MapAsyncStatus::Success;
  std::string err = g.validationOf([&] {
    // With WaitAnyOnly the callback runs inside a WaitAny on its future, so the two waits below
    // are what set the flags captured by reference.
    auto f1 = rb.MapAsync(wgpu::MapMode::Read, 0, 256, wgpu::CallbackMode::WaitAnyOnly,
                          [&](wgpu::MapAsyncStatus st, wgpu::StringView) { first = st == wgpu::MapAsyncStatus::Success; });
    // Requested while the first map is pending or done, so it must fail. Its callback still has to
    // run, with Error, and the validation error is raised as well.
    auto f2 = rb.MapAsync(wgpu::MapMode::Read, 0, 256, wgpu::CallbackMode::WaitAnyOnly, [&](wgpu::MapAsyncStatus st, wgpu::StringView) {
      second = true;
      secondStatus = st;
    });
    // The timeout is in nanoseconds: 5'000'000'000 is five seconds, an upper limit so that a map
    // that never completes fails the test instead of hanging it.
    g.instance.WaitAny(f1, 5'000'000'000ull);
    g.instance.WaitAny(f2, 5'000'000'000ull);
  });
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(secondStatus, wgpu::MapAsyncStatus::Error);
  EXPECT_NE(err.find("[Buffer \"staging\"]"), std::string::npos) << err;
  // While mapped, a submit that copies into it is refused.
  err = g.validationOf([&] {
    // rb is still mapped from the first request. Recording and finishing the copy is allowed; the
    // mapped state matters at Submit, which is why the message names the command buffer.
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    enc.CopyBufferToBuffer(src, 0, rb, 0, 256);
    wgpu::CommandBuffer cb = enc.Finish();
    g.queue.Submit(1, &cb);
  });
  EXPECT_NE(err.find("[Buffer \"staging\"] used in [CommandBuffer] is mapped"), std::string::npos) << err;
  rb.Unmap();
  stillWorks();
}

// Without a scope the error reaches the uncaptured-error callback.
TEST_F(Validation, UncapturedErrorsReachTheCallback) {
  // Called outside validationOf on purpose, so the error has no scope to land in and is added to
  // g.errors. The returned buffer is dropped because the message is what counts.
  g.buffer(16, wgpu::BufferUsage::MapRead | wgpu::BufferUsage::Uniform, "bad usage");
  // Fatal, since the next line indexes the first entry. The exact count also catches one mistake
  // being reported twice.
  ASSERT_EQ(g.errors.size(), 1u);
  EXPECT_EQ(g.errors[0], "[Buffer \"bad usage\"]: MapRead may only be combined with CopyDst");
  stillWorks();
}

// A pass let go of before End fails its encoder at Finish, as WebGPU does;
// the encoder must not reach the freed pass.
TEST_F(Validation, APassReleasedWithoutEndFailsTheEncoder) {
  wgpu::Texture target = s.target();
  wgpu::TextureView view = target.CreateView();
  for (bool render : {true, false}) {
    wgpu::CommandEncoder e = g.device.CreateCommandEncoder();
    if (render) {
      wgpu::RenderPassColorAttachment c;
      c.view = &view;
      c.loadOp = wgpu::LoadOp::Clear;
      c.storeOp = wgpu::StoreOp::Store;
      wgpu::RenderPassDescriptor d;
      d.colorAttachmentCount = 1;
      d.colorAttachments = &c;
      // The handle is the only reference to the pass and dies at the closing brace, so the pass is
      // released before Finish without End having been called.
      wgpu::RenderPassEncoder pass = e.BeginRenderPass(&d);
    } else {
      wgpu::ComputePassEncoder pass = e.BeginComputePass();
    }
    // Declared outside the lambda because the result of the failed Finish is submitted afterwards.
    wgpu::CommandBuffer cb;
    const std::string error = g.validationOf([&] { cb = e.Finish(); });
    EXPECT_NE(error.find("was released without End"), std::string::npos) << (render ? "render: " : "compute: ") << error;
    // Finish still yields something that can be passed to Submit. Any message will do here; what
    // matters is that the submit is not silently accepted.
    EXPECT_NE(g.validationOf([&] { g.queue.Submit(1, &cb); }), "") << "the failed command buffer is refused";
  }
  stillWorks();
}

// Compute entry points of one module, each with its own buffer: a pipeline
// counts only what its entry point uses, and a binding smaller than the
// shader's type is refused at the dispatch (reported at Finish).
TEST_F(Validation, ABindingSmallerThanTheShadersTypeIsRefused) {
  // Big is four vec4u of 16 bytes, so 64 bytes in all. Entry point a writes v[3].w, its last four
  // bytes (60 to 63), and does not touch other, so binding 1 must stay out of a's automatic
  // layout.
  const char* code = R"(
struct Big { v: array<vec4u, 4> }
@group(0) @binding(0) var<storage, read_write> big: Big;
@group(0) @binding(1) var<storage, read_write> other: array<u32>;
@compute @workgroup_size(1) fn a() { big.v[3].w = 7u; }
@compute @workgroup_size(1) fn b() { other[0] = 1u; }
)";
  wgpu::ShaderSourceWGSL src;
  src.code = code;
  wgpu::ShaderModuleDescriptor md;
  md.nextInChain = &src;
  wgpu::ShaderModule m = g.device.CreateShaderModule(&md);
  wgpu::ComputePipelineDescriptor cd;
  cd.compute.module = &m;
  cd.compute.entryPoint = "a";
  wgpu::ComputePipeline p;
  EXPECT_EQ(g.validationOf([&] { p = g.device.CreateComputePipeline(&cd); }), "");
  // Taken from the pipeline, which was created without an explicit layout, so it reflects what
  // entry point a uses.
  wgpu::BindGroupLayout layout = p.GetBindGroupLayout(0);
  // 64 is exactly the minimum and must pass. 48 holds three vec4u and would leave v[3] outside the
  // binding.
  for (uint64_t size : {64u, 48u}) {
    SCOPED_TRACE(size);
    wgpu::Buffer buffer = g.buffer(256, wgpu::BufferUsage::Storage, "big");
    wgpu::BindGroupEntry be;
    be.binding = 0;
    be.buffer = &buffer;
    // Limits the binding, not the buffer, which has 256 bytes in both rounds. This shows that the
    // bound range is what gets compared with the shader's type.
    be.size = size;
    wgpu::BindGroupDescriptor bd;
    bd.layout = &layout;
    bd.entryCount = 1;
    bd.entries = &be;
    wgpu::BindGroup group;
    // Creating the group must succeed for 48 bytes too; the shortfall is found later, when the
    // group meets the pipeline at the dispatch.
    EXPECT_EQ(g.validationOf([&] { group = g.device.CreateBindGroup(&bd); }), "")
        << "the automatic layout holds binding 0 only";
    wgpu::CommandEncoder e = g.device.CreateCommandEncoder();
    wgpu::ComputePassEncoder pass = e.BeginComputePass();
    pass.SetPipeline(p);
    pass.SetBindGroup(0, group);
    pass.DispatchWorkgroups(1);
    pass.End();
    // The dispatch itself is outside the scope. Its refusal is held by the encoder and comes out
    // here.
    const std::string err = g.validationOf([&] { e.Finish(); });
    if (size == 64)
      EXPECT_EQ(err, "");
    else
      EXPECT_NE(err.find("binding size 48 of"), std::string::npos) << err;
    if (size != 64) EXPECT_NE(err.find("below the shader's minimum of 64"), std::string::npos) << err;
  }
  stillWorks();
}

TEST_F(Validation, UnmapBeforeTheMapCompletesAborts) {
  wgpu::Buffer rb = g.buffer(64, wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst, "b");
  wgpu::MapAsyncStatus st = wgpu::MapAsyncStatus::Success;
  auto f = rb.MapAsync(wgpu::MapMode::Read, 0, 64, wgpu::CallbackMode::WaitAnyOnly, [&](wgpu::MapAsyncStatus s2, wgpu::StringView) { st = s2; });
  // Called before anything waits on the future, so the request is normally still pending and gets
  // cancelled.
  rb.Unmap();
  // WaitStatus::Success says that the future completed, not that the map worked. An aborted map
  // must still complete its future and run the callback, whose own status is checked next.
  EXPECT_EQ(g.instance.WaitAny(f, 5'000'000'000ull), wgpu::WaitStatus::Success);
  // On Null the mapping may already have completed; then Unmap just unmaps.
  EXPECT_TRUE(st == wgpu::MapAsyncStatus::Aborted || st == wgpu::MapAsyncStatus::Success);
  EXPECT_EQ(rb.GetMapState(), wgpu::BufferMapState::Unmapped);
  // Cancelling a map is ordinary use, so it must not be reported as a device error.
  EXPECT_TRUE(g.errors.empty());
}

// Async creation answers refusals through its callback, not as errors.
TEST_F(Validation, AsyncPipelineRefusalGoesToItsCallback) {
  wgpu::BindGroupLayout bgl = uniformLayout("uniforms");
  wgpu::PipelineLayoutDescriptor pd;  // an empty layout: the shader's buffer is missing
  wgpu::PipelineLayout layout = g.device.CreatePipelineLayout(&pd);
  wgpu::ShaderModule m = glslModule(g.device, {{"cs", wgpu::ShaderStage::Compute,
                                                "#version 450\nlayout(local_size_x=1) in; layout(std430) buffer B { uint v[]; } b; void main(){ b.v[0]=1u; }"}},
                                    {{wgpu::GLSLResourceKind::StorageBuffer, "B", 0, 0}});
  wgpu::ComputePipelineDescriptor cd;
  cd.label = "async";
  cd.layout = &layout;
  cd.compute.module = &m;
  // status and gotPipeline both start with the values of a successful creation, so the checks
  // below fail if the callback is not run.
  wgpu::CreatePipelineAsyncStatus status = wgpu::CreatePipelineAsyncStatus::Success;
  std::string msg;
  bool gotPipeline = true;
  auto f = g.device.CreateComputePipelineAsync(&cd, wgpu::CallbackMode::WaitAnyOnly,
                                               [&](wgpu::CreatePipelineAsyncStatus st, wgpu::ComputePipeline p, wgpu::StringView m2) {
                                                 status = st;
                                                 gotPipeline = bool(p);
                                                 // Copied into a string because the view's text is
                                                 // only guaranteed to last for the duration of the
                                                 // callback.
                                                 msg = std::string(m2.view());
                                               });
  EXPECT_EQ(g.instance.WaitAny(f, 5'000'000'000ull), wgpu::WaitStatus::Success);
  EXPECT_EQ(status, wgpu::CreatePipelineAsyncStatus::ValidationError);
  EXPECT_FALSE(gotPipeline);
  EXPECT_EQ(msg, "[ComputePipeline \"async\"]: \"B\" (group 0 binding 0) of entry point \"cs\" is not in the pipeline layout");
  // The refusal was already delivered through the callback; an entry here would mean that it was
  // reported twice.
  EXPECT_TRUE(g.errors.empty());
}

// Sampling the texture a pass renders into is refused at Finish.
TEST_F(Validation, TextureReadWhileItIsTheAttachment) {
  wgpu::Texture t = s.target();
  // One GLSL sampler2D becomes two WebGPU bindings in group 0: the texture at binding 0 and the
  // sampler at binding 1, matching the two entries filled in below.
  wgpu::RenderPipeline p = s.pipeline(kFullscreenVS, "#version 450\nuniform sampler2D img;\nlayout(location=0) out vec4 o; void main(){ o = texture(img, vec2(0.5)); }",
                                      nullptr, {{wgpu::GLSLResourceKind::CombinedSampler, "img", 0, 0, 0, 1}});
  wgpu::Sampler smp = g.device.CreateSampler();
  wgpu::TextureView v = t.CreateView();
  wgpu::BindGroupEntry be[2];
  be[0].binding = 0;
  be[0].textureView = &v;
  be[1].binding = 1;
  be[1].sampler = &smp;
  wgpu::BindGroupLayout bgl = p.GetBindGroupLayout(0);
  wgpu::BindGroupDescriptor bd;
  bd.label = "feedback";
  bd.layout = &bgl;
  bd.entryCount = 2;
  bd.entries = be;
  // Valid by itself and so made outside the scope. The conflict arises once the same texture is
  // also the attachment of the pass that uses this group.
  wgpu::BindGroup bg = g.device.CreateBindGroup(&bd);
  std::string err = g.validationOf([&] {
    wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
    // v is the very view bound in the group above, which makes the texture both input and output
    // of the draw.
    wgpu::RenderPassEncoder rp = s.pass(enc, v, {0, 0, 0, 1});
    rp.SetPipeline(p);
    rp.SetBindGroup(0, bg);
    rp.Draw(3);
    rp.End();
    enc.Finish();
  });
  EXPECT_NE(err.find("Draw: [Texture] is bound through [BindGroup \"feedback\"] while the pass renders into it"), std::string::npos) << err;
  stillWorks();
}

// A draw may read its vertex buffer up to where the last vertex's attributes
// end, not to the end of its stride.
TEST_F(Validation, DrawReadsWithinItsVertexBuffer) {
  wgpu::ShaderModule m = glslModule(
      g.device, {{"vs", wgpu::ShaderStage::Vertex, "#version 450\nlayout(location=0) in float x;\nvoid main(){ gl_Position = vec4(x, 0.0, 0.0, 1.0); }"},
                 {"fs", wgpu::ShaderStage::Fragment, "#version 450\nlayout(location=0) out vec4 o; void main(){ o = vec4(1.0); }"}});
  // Offset and shader location keep their defaults of 0, so the attribute covers the first 4 bytes
  // of each 32-byte stride.
  wgpu::VertexAttribute attr;
  attr.format = wgpu::VertexFormat::Float32;
  wgpu::VertexBufferLayout vbl;
  vbl.arrayStride = 32;
  vbl.attributeCount = 1;
  vbl.attributes = &attr;
  wgpu::RenderPipelineDescriptor d;
  d.vertex.bufferCount = 1;
  d.vertex.buffers = &vbl;
  wgpu::RenderPipeline p = s.renderPipeline(m, d);
  // Three vertices: two whole strides and the last one's float.
  wgpu::Buffer vb = g.buffer(2 * 32 + 4, wgpu::BufferUsage::Vertex, "vertices");
  wgpu::Texture t = s.target();
  // Records a pass with a new encoder on each call, since a finished encoder cannot be reused, and
  // returns the error text, empty when the draw is accepted.
  auto draw = [&](uint32_t vertices) {
    return g.validationOf([&] {
      wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
      wgpu::RenderPassEncoder rp = s.pass(enc, t.CreateView(), {0, 0, 0, 1});
      rp.SetPipeline(p);
      rp.SetVertexBuffer(0, vb);
      rp.Draw(vertices);
      rp.End();
      enc.Finish();
    });
  };
  EXPECT_EQ(draw(3), "");
  std::string err = draw(4);
  EXPECT_NE(err.find("Draw reads beyond vertex buffer [Buffer \"vertices\"] in slot 0"), std::string::npos) << err;
  stillWorks();
}

// Blend factors that read the second source need a fragment output at
// @blend_src(1); without one the pipeline is refused, as Dawn refuses it.
namespace {

// One row of the table: whether the shader writes a second output, then the colour factors and the
// alpha factors. The blend operation is Add in each case.
struct SecondSourceCase {
  bool secondOutput;
  wgpu::BlendFactor src, dst, alphaSrc, alphaDst;
};

// Gives the WebGPU JavaScript spelling of a factor, used in the trace text and in the JSON for the
// node script. A factor newly used in the table needs a line here, or "?" is sent in its place.
const char* jsFactor(wgpu::BlendFactor f) {
  using F = wgpu::BlendFactor;
  switch (f) {
    case F::One: return "one";
    case F::Zero: return "zero";
    case F::SrcAlpha: return "src-alpha";
    case F::OneMinusSrcAlpha: return "one-minus-src-alpha";
    case F::Src1: return "src1";
    case F::OneMinusSrc1: return "one-minus-src1";
    case F::Src1Alpha: return "src1-alpha";
    case F::OneMinusSrc1Alpha: return "one-minus-src1-alpha";
    default: return "?";
  }
}

// Returns a module that differs only in its fragment output, so that any change in the verdict
// comes from the second output. The enable line is in both variants and must stay first, as WGSL
// wants directives before declarations.
std::string secondSourceWGSL(bool secondOutput) {
  std::string s = "enable dual_source_blending;\n"
                  "@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {\n"
                  "  return vec4f(f32(i & 1u) * 4.0 - 1.0, f32(i >> 1u) * 4.0 - 1.0, 0.0, 1.0);\n}\n";
  // Both outputs share location 0 and differ by blend_src: they feed one colour target, not two.
  if (secondOutput)
    return s + "struct Out { @location(0) @blend_src(0) c: vec4f, @location(0) @blend_src(1) a: vec4f }\n"
               "@fragment fn fs() -> Out { return Out(vec4f(0.25), vec4f(0.5)); }\n";
  return s + "@fragment fn fs() -> @location(0) vec4f { return vec4f(0.25); }\n";
}

}  // namespace

TEST_F(Validation, SecondSourceFactorsNeedABlendSrc1Output) {
  using F = wgpu::BlendFactor;
  // The order matters: the verdicts are collected in this order and compared by position with
  // those from the node script.
  const std::vector<SecondSourceCase> cases = {
      {false, F::Src1Alpha, F::OneMinusSrc1Alpha, F::One, F::Zero},  // colour factors
      {false, F::One, F::Zero, F::Src1Alpha, F::Zero},               // alpha source factor only
      {false, F::One, F::OneMinusSrc1, F::One, F::Zero},             // destination factor only
      {false, F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero},    // first source only
      {true, F::Src1Alpha, F::OneMinusSrc1Alpha, F::One, F::Zero},
      {true, F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero},
  };
  std::vector<bool> ours;
  for (const SecondSourceCase& c : cases) {
    SCOPED_TRACE(std::string(jsFactor(c.src)) + "/" + jsFactor(c.dst) + (c.secondOutput ? " with" : " without"));
    std::string code = secondSourceWGSL(c.secondOutput);
    wgpu::ShaderSourceWGSL src;
    src.code = code.c_str();
    wgpu::ShaderModuleDescriptor md;
    md.nextInChain = &src;
    wgpu::ShaderModule m = g.device.CreateShaderModule(&md);
    wgpu::BlendState blend;
    blend.color = {wgpu::BlendOperation::Add, c.src, c.dst};
    blend.alpha = {wgpu::BlendOperation::Add, c.alphaSrc, c.alphaDst};
    // The default descriptor leaves the blend state as the only thing that varies between the
    // cases besides the shader.
    std::string err = g.validationOf([&] { s.renderPipeline(m, {}, &blend); });
    auto second = [](F f) { return f == F::Src1 || f == F::OneMinusSrc1 || f == F::Src1Alpha || f == F::OneMinusSrc1Alpha; };
    // Any one of the four factors is enough. The second case reads the second source through
    // alphaSrc alone and must still be refused.
    bool readsSecond = second(c.src) || second(c.dst) || second(c.alphaSrc) || second(c.alphaDst);
    // The reverse is allowed: the last case writes a second output that no factor reads, and must
    // pass without an error.
    if (readsSecond && !c.secondOutput)
      EXPECT_NE(err.find("colour target 0: a blend factor reads the second source, which the fragment stage does "
                         "not write (no @blend_src(1) output)"),
                std::string::npos)
          << err;
    else
      EXPECT_EQ(err, "");
    // Keeps just accepted or refused, since the wording of the two implementations need not agree.
    ours.push_back(!err.empty());
  }
  // Our own GLSL says it with a layout index; the same rule holds.
  const char* fsOne = "#version 450\nlayout(location = 0) out vec4 o; void main(){ o = vec4(1.0); }";
  const char* fsTwo =
      "#version 450\nlayout(location = 0, index = 0) out vec4 o;\nlayout(location = 0, index = 1) out vec4 a;\n"
      "void main(){ o = vec4(1.0); a = vec4(0.5); }";
  wgpu::BlendState blend;
  // Src1 as the colour destination factor makes the second source necessary, so fsOne must fail
  // and fsTwo must pass with the same blend state.
  blend.color = {wgpu::BlendOperation::Add, F::One, F::Src1};
  blend.alpha = {wgpu::BlendOperation::Add, F::One, F::Zero};
  EXPECT_NE(g.validationOf([&] { s.pipeline(kFullscreenVS, fsOne, nullptr, {}, &blend); }), "");
  EXPECT_EQ(g.validationOf([&] { s.pipeline(kFullscreenVS, fsTwo, nullptr, {}, &blend); }), "");
  stillWorks();

#ifdef QV_NPM_WEBGPU
  if (std::string(QV_NPM_WEBGPU).empty() || std::string(QV_NODE).empty()) GTEST_FAIL() << "npm webgpu or node missing";
  // Builds a JSON array of the same cases for the script, which tries them on Dawn.
  std::string json = "[";
  for (const SecondSourceCase& c : cases) {
    std::string code = secondSourceWGSL(c.secondOutput), escaped;
    // Newlines and double quotes are the characters escaped, which is enough for the WGSL built
    // above. A backslash in it would need escaping here too, and an apostrophe would end the
    // single-quoted shell argument.
    for (char ch : code) escaped += ch == '\n' ? std::string("\\n") : ch == '"' ? std::string("\\\"") : std::string(1, ch);
    // The array already holds "[", so a size above 1 means that an earlier case was written and a
    // comma is due.
    json += std::string(json.size() > 1 ? "," : "") + "{\"wgsl\":\"" + escaped + "\",\"src\":\"" + jsFactor(c.src) +
            "\",\"dst\":\"" + jsFactor(c.dst) + "\",\"asrc\":\"" + jsFactor(c.alphaSrc) + "\",\"adst\":\"" +
            jsFactor(c.alphaDst) + "\"}";
  }
  json += "]";
  std::string cmd = std::string(QV_NODE) + " " + SECOND_SOURCE_JS + " " + QV_NPM_WEBGPU + " '" + json + "'";
  // Runs the command through the shell and reads its standard output, where one line per case is
  // expected.
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<bool> dawn;
  // fgets stops after 63 characters, so a longer line would be read as several entries and upset
  // the comparison below.
  char line[64];
  while (fgets(line, sizeof line, p)) dawn.push_back(std::string(line) == "refused\n");
  // Closing waits for the script to end and gives its exit status, so a script that crashes fails
  // here even if its output looked right.
  EXPECT_EQ(pclose(p), 0);
  // Vector equality covers length as well as values, so a missing or extra line fails too.
  EXPECT_EQ(dawn, ours);
#endif
}
