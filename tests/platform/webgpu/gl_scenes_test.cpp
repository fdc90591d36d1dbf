// The acceptance scenes on our OpenGL back end, each compared byte for byte
// with the same scene drawn by Dawn's own OpenGL back end (scenes.mjs).
#include <cstdio>
#include <cstdlib>

#include "scenes.h"

using namespace wgpu_test;

namespace {

std::string hex(const std::vector<uint8_t>& v) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t b : v) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

std::string dawn(const char* scene) {
  std::string cmd = std::string("EGL_PLATFORM=surfaceless '") + QV_NODE + "' '" + SCENES_JS + "' '" + QV_NPM_WEBGPU + "' " + scene;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << "the Dawn run of " << scene << " failed";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class GLScenes : public ::testing::Test {
 protected:
  Gpu g;
  Scenes s{g};
  void SetUp() override {
    ASSERT_TRUE(g.device);
    ASSERT_NE(std::string(QV_NPM_WEBGPU), "") << "npm webgpu is not installed";
  }
  void TearDown() override { EXPECT_TRUE(g.errors.empty()) << g.errors.front(); }
  void same(const char* scene, const std::vector<uint8_t>& ours) {
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(hex(ours), dawn(scene));
  }
};

}  // namespace

TEST_F(GLScenes, AdapterIsOpenGLOnACpu) {
  wgpu::AdapterInfo info;
  g.adapter.GetInfo(&info);
  EXPECT_EQ(info.backendType, wgpu::BackendType::OpenGL);
  EXPECT_EQ(info.adapterType, wgpu::AdapterType::CPU);  // llvmpipe
  EXPECT_TRUE(g.adapter.HasFeature(wgpu::FeatureName::DualSourceBlending));
}

TEST_F(GLScenes, Clear) { same("clear", s.clear()); }
TEST_F(GLScenes, Upload256BytePitch) { same("upload", s.upload()); }
TEST_F(GLScenes, DynamicOffsetUniform) { same("dynamicUniform", s.dynamicUniform()); }
TEST_F(GLScenes, ComputeWritesStorage) { same("compute", s.compute()); }
TEST_F(GLScenes, Msaa4xResolve) { same("msaa", s.msaa()); }
// Dawn's compatibility mode has no flat "first", so the rule is checked by
// itself: every pixel has the first vertex's colour.
TEST_F(GLScenes, FlatInputsTakeTheFirstVertex) {
  std::vector<uint8_t> px = s.flatFirstVertex();
  ASSERT_EQ(px.size(), size_t(PITCH * H));
  for (uint32_t y = 0; y < H; y++)
    for (uint32_t x = 0; x < W; x++)
      ASSERT_EQ(std::vector<uint8_t>(px.begin() + y * PITCH + x * 4, px.begin() + y * PITCH + x * 4 + 4),
                (std::vector<uint8_t>{255, 0, 0, 255}))
          << x << "," << y;
}
// Dawn's OpenGL back end cannot compile dual-source blending on desktop
// Mesa (it asks for the GLES extension), so the blend is checked against its
// arithmetic: src0 + dst * src1 = (0.2 + 0.4*0.5, 0.4 + 0.4*0.25, 0.6 + 0.4*1, 1).
TEST_F(GLScenes, DualSourceBlending) {
  std::vector<uint8_t> px = s.dualSource();
  ASSERT_EQ(px.size(), size_t(PITCH * H));
  for (uint32_t y = 0; y < H; y++)
    for (uint32_t x = 0; x < W; x++) {
      const uint8_t* q = &px[y * PITCH + x * 4];
      ASSERT_EQ(q[0], 102);
      ASSERT_EQ(q[1], 128);
      ASSERT_EQ(q[2], 255);
      ASSERT_EQ(q[3], 255);
    }
}
TEST_F(GLScenes, ReversedDepth) { same("reversedDepth", s.reversedDepth()); }
TEST_F(GLScenes, IndexedDrawWithVertexBuffers) { same("indexed", s.indexed()); }
TEST_F(GLScenes, LinearAndComparisonSamplers) { same("sampled", s.sampled()); }
TEST_F(GLScenes, ArrayLayersAndMips) { same("arrayLayers", s.arrayLayers()); }
TEST_F(GLScenes, CullingAndFrontFace) { same("culling", s.culling()); }
TEST_F(GLScenes, TextureCopyBetweenMips) { same("mipCopy", s.mipCopy()); }
TEST_F(GLScenes, ObjectsMadeOffTheDeviceThread) { same("offThread", s.dynamicUniform(true)); }

// Immediates reach the shader per draw: each of four draws colours its
// quarter of the target from its own 64-byte block.
TEST_F(GLScenes, PerDrawImmediates) {
  wgpu::PipelineLayoutDescriptor pd;
  pd.immediateSize = 64;
  wgpu::PipelineLayout layout = g.device.CreatePipelineLayout(&pd);
  wgpu::RenderPipeline p = s.pipeline(kFullscreenVS, R"(#version 450
layout(std140) uniform Imm { vec4 color; uvec4 pad[3]; } imm;
layout(location = 0) out vec4 o;
void main() { o = imm.color; })", &layout, {}, nullptr, nullptr, 1, "Imm");
  wgpu::Texture t = s.target();
  wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
  wgpu::RenderPassEncoder rp = s.pass(enc, t.CreateView(), {0, 0, 0, 0});
  rp.SetPipeline(p);
  for (uint32_t i = 0; i < 4; i++) {
    float block[16] = {i * 0.25f, 1.0f - i * 0.25f, 0.5f, 1.0f};
    rp.SetImmediates(0, block, sizeof block);
    rp.SetScissorRect(i * 8, 0, 8, H);
    rp.Draw(3);
  }
  rp.End();
  s.submit(enc);
  std::vector<uint8_t> px = s.readTexture(t);
  ASSERT_EQ(px.size(), size_t(PITCH * H));
  for (uint32_t i = 0; i < 4; i++) {
    const uint8_t* q = &px[5 * PITCH + (i * 8 + 3) * 4];
    EXPECT_EQ(q[0], uint8_t(i * 0.25f * 255 + 0.5f)) << i;
    EXPECT_EQ(q[1], uint8_t((1 - i * 0.25f) * 255 + 0.5f)) << i;
    EXPECT_EQ(q[3], 255) << i;
  }
}

// Mapping for writing, then copying: the bytes written through the mapped
// range arrive; an async pipeline completes through ProcessEvents.
TEST_F(GLScenes, MapWriteAndAsyncPipeline) {
  wgpu::Buffer up = g.buffer(256, wgpu::BufferUsage::MapWrite | wgpu::BufferUsage::CopySrc, "upload");
  bool mapped = false;
  auto f = up.MapAsync(wgpu::MapMode::Write, 0, 256, wgpu::CallbackMode::AllowProcessEvents,
                       [&](wgpu::MapAsyncStatus st, wgpu::StringView) { mapped = st == wgpu::MapAsyncStatus::Success; });
  while (!mapped) g.instance.ProcessEvents();
  (void)f;
  auto* p = static_cast<uint8_t*>(up.GetMappedRange());
  for (int i = 0; i < 256; i++) p[i] = uint8_t(255 - i);
  up.Unmap();
  wgpu::Buffer rb = g.buffer(256, wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst, "read");
  wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
  enc.CopyBufferToBuffer(up, 0, rb, 0, 256);
  s.submit(enc);
  std::vector<uint8_t> got = g.read(rb, 256);
  ASSERT_EQ(got.size(), 256u);
  for (int i = 0; i < 256; i++) ASSERT_EQ(got[i], uint8_t(255 - i));

  wgpu::ShaderModule m = glslModule(g.device, {{"vs", wgpu::ShaderStage::Vertex, kFullscreenVS},
                                               {"fs", wgpu::ShaderStage::Fragment, "#version 450\nlayout(location=0) out vec4 o; void main(){o=vec4(1);}"}});
  wgpu::ColorTargetState target;
  target.format = wgpu::TextureFormat::RGBA8Unorm;
  wgpu::FragmentState frag;
  frag.module = &m;
  frag.targetCount = 1;
  frag.targets = &target;
  wgpu::RenderPipelineDescriptor d;
  d.vertex.module = &m;
  d.fragment = &frag;
  wgpu::CreatePipelineAsyncStatus status = wgpu::CreatePipelineAsyncStatus::InternalError;
  auto pf = g.device.CreateRenderPipelineAsync(&d, wgpu::CallbackMode::WaitAnyOnly,
                                               [&](wgpu::CreatePipelineAsyncStatus st, wgpu::RenderPipeline, wgpu::StringView) { status = st; });
  EXPECT_EQ(g.instance.WaitAny(pf, 5'000'000'000ull), wgpu::WaitStatus::Success);
  EXPECT_EQ(status, wgpu::CreatePipelineAsyncStatus::Success);
}

// GLSL the driver rejects is a validation error naming the pipeline and the
// entry point; the device goes on.
TEST_F(GLScenes, ShaderThatDoesNotCompile) {
  std::string err = g.validationOf([&] {
    wgpu::RenderPipeline p = s.pipeline(kFullscreenVS, "#version 450\nlayout(location=0) out vec4 o; void main(){ o = nonsense; }");
    EXPECT_TRUE(bool(p));  // an error object, not a null handle
  });
  EXPECT_NE(err.find("[RenderPipeline]: entry point \"fs\" does not compile"), std::string::npos) << err;
  same("clear", s.clear());
}

// BC1 through S3TC: blocks written go back out unchanged, at the copy's pitch.
TEST_F(GLScenes, CompressedTextureRoundTrip) {
  if (!g.device.HasFeature(wgpu::FeatureName::TextureCompressionBC)) GTEST_SKIP() << "no S3TC in this driver";
  wgpu::TextureDescriptor td;
  td.size = {8, 8, 1};
  td.format = wgpu::TextureFormat::BC1RGBAUnorm;
  td.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::TextureBinding;
  wgpu::Texture t = g.device.CreateTexture(&td);
  // Four blocks: colour0 pure red / green / blue / white (RGB565), every texel index 0.
  const uint16_t c0[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  std::vector<uint8_t> blocks(32, 0);
  for (int b = 0; b < 4; b++) {
    blocks[b * 8] = uint8_t(c0[b]);
    blocks[b * 8 + 1] = uint8_t(c0[b] >> 8);
  }
  wgpu::TexelCopyTextureInfo dst;
  dst.texture = &t;
  wgpu::TexelCopyBufferLayout layout{0, 16, 2};
  wgpu::Extent3D size{8, 8, 1};
  g.queue.WriteTexture(&dst, blocks.data(), blocks.size(), &layout, &size);
  wgpu::Buffer rb = g.buffer(512, wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead);
  wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
  wgpu::TexelCopyBufferInfo out{{0, 256, 2}, &rb};
  enc.CopyTextureToBuffer(&dst, &out, &size);
  s.submit(enc);
  std::vector<uint8_t> got = g.read(rb, 512);
  ASSERT_EQ(got.size(), 512u);
  EXPECT_TRUE(std::equal(blocks.begin(), blocks.begin() + 16, got.begin()));
  EXPECT_TRUE(std::equal(blocks.begin() + 16, blocks.end(), got.begin() + 256));
}
