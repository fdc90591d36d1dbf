// EFB clears drawn on llvmpipe: each variant's channels, its scissor, the
// depth it writes, and the same draw on Dawn's OpenGL back end.
#include "zezedo/lib/gfx/record/clear.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "device_fixture.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache_internal.hpp"

namespace clear = zezedo::gfx::clear;
namespace zw = zezedo::webgpu;
using zezedo::gfx::AttachmentKind;
using zezedo::gfx::RenderTargetLayout;

namespace {

constexpr uint32_t W = 8, H = 8;

// Describes the same attachments that draw() puts in its pass: one colour target, or two with
// normals, and depth format 0 for none. WebGPU demands that a pipeline and its pass agree on
// these, so change both together.
RenderTargetLayout layout(bool normal, bool depth = true) {
  RenderTargetLayout l;
  l.colorCount = normal ? 2 : 1;
  l.colors[0] = {AttachmentKind::Color, uint32_t(wgpu::TextureFormat::RGBA8Unorm), W, H};
  if (normal) l.colors[1] = {AttachmentKind::Normal, uint32_t(wgpu::TextureFormat::RGB10A2Unorm), W, H};
  l.depthFormat = depth ? uint32_t(wgpu::TextureFormat::Depth32Float) : 0;
  l.sampleCount = 1;
  return l;
}

// CopySrc lets a test read the pixels back after drawing.
wgpu::Texture texture(wgpu::TextureFormat format) {
  wgpu::TextureDescriptor d;
  d.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::TextureBinding;
  d.size = {W, H, 1};
  d.format = format;
  return zw::g_device.CreateTexture(&d);
}

struct Targets {
  wgpu::Texture color = texture(wgpu::TextureFormat::RGBA8Unorm);
  wgpu::Texture normal = texture(wgpu::TextureFormat::RGB10A2Unorm);
  wgpu::Texture depth = texture(wgpu::TextureFormat::Depth32Float);
};

// Puts a built pipeline in the pipeline cache under a key of the test's own.
void put_pipeline(uint64_t key, const wgpu::RenderPipeline& pipeline) {
  // The builder only hands over the finished pipeline. Blocking priority is meant to have it ready
  // before the draw that looks it up by key. Keys must differ within a test, or a later pipeline
  // would meet the earlier entry.
  zezedo::gfx::find_pipeline_impl(key, [pipeline] { return zezedo::gfx::CompiledPipeline{pipeline, {}}; },
                                  zezedo::gfx::PipelinePriority::Blocking);
}

class Clears : public zezedo_test::Device {
 protected:
  // The cached pipelines hold the device.
  void TearDown() override {
    zezedo::gfx::detail::clear_pipeline_registry();
    Device::TearDown();
  }
  // Clears the targets to fixed values, then draws the clear inside (2,2)-(6,6).
  void draw(Targets& t, const clear::DrawData& data, bool normal, bool withDepth = true) {
    // The rectangle comes from the caller's data, and some tests pass the whole target. The normal
    // attachment is always filled in but counts only when normal is set.
    wgpu::TextureView color = t.color.CreateView(), normalView = t.normal.CreateView(), depth = t.depth.CreateView();
    wgpu::RenderPassColorAttachment a[2];
    a[0].view = &color;
    // In 8 bits these become 26, 51, 77 and 102, the values tests expect wherever the clear wrote
    // nothing.
    a[0].clearValue = {0.1, 0.2, 0.3, 0.4};
    a[1].view = &normalView;
    // All ones fills every bit of the packed texel, so an untouched normal reads 0xFFFFFFFF.
    a[1].clearValue = {1, 1, 1, 1};
    for (auto& x : a) x.loadOp = wgpu::LoadOp::Clear, x.storeOp = wgpu::StoreOp::Store;
    wgpu::RenderPassDepthStencilAttachment ds;
    ds.view = &depth;
    ds.depthLoadOp = wgpu::LoadOp::Clear;
    ds.depthStoreOp = wgpu::StoreOp::Store;
    ds.depthClearValue = 1.0f;
    wgpu::RenderPassDescriptor pd;
    pd.colorAttachmentCount = normal ? 2 : 1;
    pd.colorAttachments = a;
    pd.depthStencilAttachment = withDepth ? &ds : nullptr;
    const wgpu::CommandEncoder encoder = zw::g_device.CreateCommandEncoder();
    const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pd);
    // A new pass starts with no pipeline set, so whatever the layer remembers as bound from an
    // earlier pass must be dropped, or it could leave out a needed SetPipeline.
    zezedo::gfx::detail::forget_bound_pipeline();
    clear::render(data, pass, {W, H, 1});
    pass.End();
    submit(encoder);
  }

  // Draws white at depth 0.5 with a less-than test: pixels whose depth the
  // clear set below 0.5 stay as they were.
  std::vector<uint8_t> depth_probe(Targets& t) {
    // One oversized triangle covers the whole target, so each pixel gets exactly one fragment at
    // depth 0.5.
    const char* code = R"(@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
    var p = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
    return vec4f(p[i], 0.5, 1.0);
}
@fragment fn fs_main() -> @location(0) vec4f { return vec4f(1.0); }
)";
    wgpu::ShaderSourceWGSL src;
    src.code = code;
    wgpu::ShaderModuleDescriptor md;
    md.nextInChain = &src;
    wgpu::ShaderModule module = zw::g_device.CreateShaderModule(&md);
    wgpu::ColorTargetState target;
    target.format = wgpu::TextureFormat::RGBA8Unorm;
    wgpu::FragmentState fs;
    fs.module = &module;
    fs.entryPoint = "fs_main";
    fs.targetCount = 1;
    fs.targets = &target;
    wgpu::DepthStencilState dss;
    dss.format = wgpu::TextureFormat::Depth32Float;
    // The probe must not alter the depth it measures.
    dss.depthWriteEnabled = wgpu::OptionalBool::False;
    // Where the clear wrote 0.25, 0.5 < 0.25 fails and the output stays 0; where depth is still
    // 1.0, the test passes and the pixel turns 255.
    dss.depthCompare = wgpu::CompareFunction::Less;
    wgpu::PipelineLayoutDescriptor pld;
    wgpu::PipelineLayout pl = zw::g_device.CreatePipelineLayout(&pld);
    wgpu::RenderPipelineDescriptor d;
    d.layout = &pl;
    d.vertex.module = &module;
    d.vertex.entryPoint = "vs_main";
    d.depthStencil = &dss;
    d.fragment = &fs;
    const wgpu::RenderPipeline probe = zw::g_device.CreateRenderPipeline(&d);
    const wgpu::Texture out = texture(wgpu::TextureFormat::RGBA8Unorm);
    wgpu::TextureView view = out.CreateView(), depth = t.depth.CreateView();
    wgpu::RenderPassColorAttachment a;
    a.view = &view;
    a.loadOp = wgpu::LoadOp::Clear;
    a.storeOp = wgpu::StoreOp::Store;
    wgpu::RenderPassDepthStencilAttachment ds;
    ds.view = &depth;
    // Load keeps the depth left by the earlier pass; clearing here would wipe out what is being
    // tested.
    ds.depthLoadOp = wgpu::LoadOp::Load;
    ds.depthStoreOp = wgpu::StoreOp::Store;
    wgpu::RenderPassDescriptor pd;
    pd.colorAttachmentCount = 1;
    pd.colorAttachments = &a;
    pd.depthStencilAttachment = &ds;
    const wgpu::CommandEncoder encoder = zw::g_device.CreateCommandEncoder();
    const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pd);
    pass.SetPipeline(probe);
    pass.Draw(3);
    pass.End();
    submit(encoder);
    return read(out, W, H);
  }
};

// The upper bounds are exclusive: x and y run from 2 to 5, which matches a rectangle at 2,2 of
// size 4 by 4, or 16 of the 64 pixels.
bool inside(uint32_t x, uint32_t y) { return x >= 2 && x < 6 && y >= 2 && y < 6; }

// Runs each combination of write flags through four checks: colour bytes, depth by way of the
// probe, normals where the layout has them, and the same shader drawn by Dawn's OpenGL back end.
TEST_F(Clears, EachVariantWritesItsChannelsInsideTheScissor) {
  struct Case {
    const char* what;
    clear::PipelineConfig config;
    bool normal;
  } cases[] = {
      {"colour", {5, true, false, false, 0}, false},
      {"alpha only", {5, false, true, false, 0}, false},
      {"depth only", {5, false, false, true, 0}, false},
      {"all", {5, true, true, true, 0}, false},
      {"depth only with normals", {5, false, false, true, 0}, true},
      {"colour with normals", {5, true, true, false, 0}, true},
      {"nothing", {5, false, false, false, 0}, false},
  };
  const wgpu::Color value{0.75, 0.5, 0.25, 0.6};
  // The stored forms of the two colours: 0.75 * 255 = 191.25 gives 191, and 0.6 * 255 gives 153.
  // Values such as 0.5 * 255 = 127.5 may round either way, hence the tolerance of 1 below.
  const uint8_t before[4] = {26, 51, 77, 102}, cleared[4] = {191, 128, 64, 153};
  uint64_t key = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RenderTargetLayout l = layout(c.normal);
    const wgpu::RenderPipeline pipeline = clear::create_pipeline(c.config, l);
    ASSERT_TRUE(pipeline);
    put_pipeline(key, pipeline);
    Targets t;
    // The key moves on only here, after put_pipeline has used it, so each case draws with its own
    // pipeline.
    draw(t, {key++, value, 0.25f, 2, 2, 4, 4}, c.normal);
    const std::vector<uint8_t> color = read(t.color, W, H);
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          // Channels 0 to 2 follow the colour flag and channel 3 the alpha flag, so "alpha only"
          // must leave red, green and blue at their old values.
          const bool written = inside(x, y) && (ch < 3 ? c.config.color : c.config.alpha);
          ASSERT_NEAR(color[(y * W + x) * 4 + ch], written ? cleared[ch] : before[ch], 1)
              << x << "," << y << " channel " << ch;
        }
    const std::vector<uint8_t> probe = depth_probe(t);
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x)
        ASSERT_EQ(probe[(y * W + x) * 4], inside(x, y) && c.config.depth ? 0 : 255) << "depth at " << x << "," << y;
    // Normals go with the depth flag, not the colour flag: "colour with normals" must leave them
    // at all ones, while "depth only with normals" sets them to 0.
    if (c.normal) {
      const std::vector<uint8_t> normals = read(t.normal, W, H);
      for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
          // The 10, 10, 10 and 2 bit fields share one 32-bit word, so the texel is compared whole.
          uint32_t packed;
          std::memcpy(&packed, &normals[(y * W + x) * 4], 4);
          ASSERT_EQ(packed, inside(x, y) && c.config.depth ? 0u : 0xFFFFFFFFu) << "normal at " << x << "," << y;
        }
    }
    const auto dawn = zezedo_test::dawn_draw("clear", clear::shader_source(c.config, l),
                                             {double(c.config.color), double(c.config.alpha), double(c.config.depth),
                                              value.r, value.g, value.b, value.a, 0.25});
    // Dawn's OpenGL back end has no core devices, so no normal targets: its
    // draw checks attachment 0 alone.
    ASSERT_EQ(dawn.size(), 1u);
    // Exact, unlike the check against fixed values: both back ends have to round alike.
    EXPECT_EQ(color, dawn[0]);
  }
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
}

TEST_F(Clears, ShaderText) {
  // A depth clear with normals writes location 1 alone; declaring location 0 as well would make it
  // touch the colour target.
  EXPECT_NE(clear::shader_source({5, false, false, true, 0}, layout(true))
                .find("\nstruct FragmentOutput {\n    @location(1) normal1: vec4f,\n};\n@fragment\nfn fs_main() -> "
                      "FragmentOutput {\n    var out: FragmentOutput;\n    out.normal1 = vec4f(0.0);\n    return "
                      "out;\n}\n"),
            std::string::npos);
  const std::string colour = clear::shader_source({5, true, false, false, 0}, layout(true));
  EXPECT_NE(colour.find("    @location(0) color: vec4f,\n};"), std::string::npos);
  EXPECT_EQ(colour.find("normal"), std::string::npos) << "normals only with depth";
  const std::string none = clear::shader_source({5, false, false, false, 0}, layout(false));
  EXPECT_TRUE(none.ends_with("\n@fragment\nfn fs_main() {\n}\n"));
  // The empty variant still builds and draws nothing.
  const wgpu::RenderPipeline p = clear::create_pipeline({5, false, false, false, 0}, layout(false));
  put_pipeline(99, p);
  Targets t;
  // White at depth 0 over the whole target would show at once if anything were written: red would
  // leave 26 and the probe would drop to 0.
  draw(t, {99, {1, 1, 1, 1}, 0.0f, 0, 0, W, H}, false);
  EXPECT_EQ(depth_probe(t)[0], 255);
  EXPECT_EQ(read(t.color, W, H)[0], 26);
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
}

TEST_F(Clears, ALayoutWithoutDepthGetsNoDepthState) {
  // The config asks for depth but the layout has none. A pipeline with depth state is a validation
  // error in a pass without a depth attachment, so the layout has to win.
  const wgpu::RenderPipeline p = clear::create_pipeline({5, true, true, true, 0}, layout(false, false));
  put_pipeline(77, p);
  Targets t;
  draw(t, {77, {1, 0, 0, 1}, 0.5f, 0, 0, W, H}, false, false);
  EXPECT_EQ(read(t.color, W, H)[0], 255);
  EXPECT_FALSE(zezedo_test::logged("WebGPU error")) << "the pipeline fits a pass without depth";
}

TEST_F(Clears, APipelineStillBuildingSkipsTheDraw) {
  Targets t;
  // Nothing was put under this key, so render finds no pipeline. The pass still performs its load
  // clears, which is why red reads 26 and the probe 255.
  draw(t, {0xDEAD, {1, 1, 1, 1}, 0.0f, 0, 0, W, H}, false);
  EXPECT_EQ(read(t.color, W, H)[0], 26);
  EXPECT_EQ(depth_probe(t)[0], 255);
}

// Pins the byte layout: a 32-bit version, low byte first, then one byte each for colour, alpha and
// depth, and a last byte of 0. Reordering or resizing a field fails here, as does changing the
// default version without updating this test.
TEST(ClearConfig, IsAStoredFormat) {
  const clear::PipelineConfig c{5, true, false, true, 0};
  uint8_t bytes[8];
  std::memcpy(bytes, &c, 8);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{5, 0, 0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(clear::PipelineConfig{}.version, 5u);
}

}  // namespace
