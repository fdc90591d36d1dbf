// GX draws from submission to pixels on llvmpipe: the draw path asks the
// pipeline cache for its pipelines, the recorder's pass hands each draw to
// `render`, which binds the cached pair, the draw's immediates, uniform
// window and index range and the constant destination alpha. A small shader
// stands in for the generated one: it places the draw's vertices from the
// vertex buffer at the immediates' start and paints the uniform's colour.

#include "zezedo/lib/gx/pipeline/pipeline.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "device_fixture.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/draw/draw_hooks.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace {

namespace gfx = zezedo::gfx;
namespace gx = zezedo::gx;
namespace zw = zezedo::webgpu;

constexpr uint32_t W = 640, H = 480;

std::string shader(gx::DstAlphaMode mode) {
  std::string out = mode == gx::DstAlphaMode::DualSource ? "enable dual_source_blending;\n" : "";
  out += R"(struct Imm { vtx_start: u32, current_pnmtx: u32, fog_range_base: u32, pad: u32, arrays: array<vec4u, 3> }
var<immediate> imm: Imm;
@group(0) @binding(0) var<storage, read> verts: array<f32>;
@group(1) @binding(0) var<uniform> color: vec4f;
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  let at = imm.vtx_start / 4u + i * 2u;
  return vec4f(verts[at], verts[at + 1u], 0.5, 1.0);
}
)";
  // Where the constant alpha is written, the colour's own alpha is 1 and the
  // blend takes the second source's (dual source) or is done by another pass.
  if (mode == gx::DstAlphaMode::DualSource)
    return out +
           "struct Out { @location(0) @blend_src(0) c: vec4f, @location(0) @blend_src(1) a: vec4f }\n"
           "@fragment fn fs_main() -> Out { return Out(vec4f(color.rgb, 1.0), color); }\n";
  if (mode == gx::DstAlphaMode::Constant)
    return out + "@fragment fn fs_main() -> @location(0) vec4f { return vec4f(color.rgb, 1.0); }\n";
  return out + "@fragment fn fs_main() -> @location(0) vec4f { return color; }\n";
}

// With an alpha test, a colour of alpha below one half fails it.
std::string shader(gx::DstAlphaMode mode, const gx::ShaderConfig& config) {
  std::string out = shader(mode);
  if (gx::alpha_test_may_fail(config.alphaCompare) && mode == gx::DstAlphaMode::None) {
    const size_t body = out.rfind("{ return color; }");
    out.replace(body, 17, "{ if (color.a < 0.5) { discard; } return color; }");
  }
  return out;
}

std::vector<gx::DstAlphaMode> g_modes;

wgpu::ShaderModule module_for(const gx::ShaderConfig& config, const gfx::RenderTargetLayout&, gx::DstAlphaMode mode) {
  g_modes.push_back(mode);
  const std::string code = shader(mode, config);
  wgpu::ShaderSourceWGSL source;
  source.code = code.c_str();
  wgpu::ShaderModuleDescriptor d;
  d.nextInChain = &source;
  return zw::g_device.CreateShaderModule(&d);
}

// The colour each draw's uniform block holds, set by the test.
std::array<float, 4> g_color{};
gfx::Range colour_uniform(const gx::DrawConfig&, bool) { return gfx::push_uniform(g_color.data(), 16); }

// A rectangle in clip space as four vertices of two floats and the six
// indices of its two triangles.
struct Rect {
  float left, top, right, bottom;
};

class Render : public zezedo_test::Device {
 protected:
  void SetUp() override {
    Device::SetUp();
    if (HasFatalFailure()) return;
    gx::g_gxState = {};
    gx::fifo::reset_draw_state();
    gx::g_drawHooks = gx::stand_in_draw_hooks();
    gx::g_drawHooks.build_uniform = colour_uniform;
    gx::g_uberMode = 0;
    gx::g_gxState.dstAlpha = gx::kNoDstAlpha;
    gx::g_gxState.depthCompare = false;
    gx::g_gxState.drawsBlocking = true;
    gx::g_gxState.clearColor = {0, 0, 0, 0};
    gx::g_shaderModules.generated = module_for;
    g_modes.clear();
    // Every test starts with no pipelines remembered from an earlier one.
    for (const char* f : {"pipeline_cache.db", "pipeline_cache.db-wal", "pipeline_cache.db-shm"})
      std::filesystem::remove(std::filesystem::path(zezedo::g_config.cachePath) / f);
    gfx::efb::initialize({ZEZEDO_SURFACE_HEADLESS, W, H, 1, nullptr});
    gfx::initialize();
  }
  void TearDown() override {
    gfx::shutdown();
    gx::g_shaderModules = gx::default_shader_modules();
    gx::g_drawHooks = gx::stand_in_draw_hooks();
    zw::g_dualSourceBlendingSupported = dualSource_;
    const wgpu::Future f = zw::g_queue.OnSubmittedWorkDone(wgpu::CallbackMode::WaitAnyOnly, [](auto, wgpu::StringView) {});
    zw::g_instance.WaitAny(f, 5'000'000'000ull);
    Device::TearDown();
  }

  // One GX draw of `r` in the current frame, painted with `color`. `pad`
  // vertices and indices go before it, so its ranges start further in.
  static void draw(const Rect& r, std::array<float, 4> color, uint32_t pad = 0) {
    g_color = color;
    std::vector<float> v(pad * 2, 0.0f);
    for (float f : {r.left, r.top, r.right, r.top, r.left, r.bottom, r.right, r.bottom}) v.push_back(f);
    std::vector<uint16_t> idx(pad, 0);
    for (uint16_t i : {0, 1, 2, 2, 1, 3}) idx.push_back(i);
    gfx::Range vertices = gfx::push_verts(v.data(), uint32_t(v.size() * 4), 4);
    gfx::Range indices = gfx::push_indices(idx.data(), uint32_t(idx.size() * 2), 4);
    vertices.offset += pad * 8;
    vertices.size -= pad * 8;
    indices.offset += pad * 2;
    indices.size -= pad * 2;
    // A new colour is a new uniform block.
    gx::g_gxState.dirty |= gx::DirtyUniforms;
    gx::fifo::push_gx_draw(gx::GX_TRIANGLES, 0, 4, vertices, indices, 6);
  }
  // Ends the frame with a display copy of the whole EFB and reads it back;
  // the copy clears the EFB to the state's clear colour unless `keep`.
  std::vector<uint8_t> end_and_read(bool keep = false) {
    gfx::DisplayCopyArgs copy;
    copy.source = {0, 0, int32_t(W), int32_t(H)};
    copy.lines = H;
    copy.clearColor = copy.clearAlpha = copy.clearDepth = !keep;
    const gx::Vec4& c = gx::g_gxState.clearColor;
    copy.color = {c.x, c.y, c.z, c.w};
    copy.depth = 0.0f;  // the console's far plane: depth is reversed
    gfx::copy_disp(copy);
    gfx::finish();
    gfx::end_frame(gfx::submit_frame);
    gfx::render_worker::synchronize();
    const zw::TextureWithSampler xfb = gfx::detail::xfb_present_source();
    EXPECT_TRUE(xfb.texture);
    return xfb.texture ? read(xfb.texture, W, H) : std::vector<uint8_t>{};
  }
  static std::array<uint8_t, 4> at(const std::vector<uint8_t>& p, uint32_t x, uint32_t y) {
    std::array<uint8_t, 4> c{};
    if (p.size() == size_t(W) * H * 4) std::memcpy(c.data(), &p[(size_t(y) * W + x) * 4], 4);
    return c;
  }

  const bool dualSource_ = zw::g_dualSourceBlendingSupported;
};

using RGBA = std::array<uint8_t, 4>;

}  // namespace

// Two draws in one pass: each lands where its own vertex range says (the
// immediates' start), with its own index range and its own uniform window.
TEST_F(Render, EachDrawUsesItsOwnRangesThroughTheCachedPipeline) {
  const uint32_t skipped = zezedo_get_stats()->skippedDraws;
  ASSERT_TRUE(gfx::begin_frame());
  draw({-1, 1, 0, 0}, {1, 0, 0, 1});        // upper left quarter, red
  draw({0, 0, 1, -1}, {0, 0, 1, 1}, 5);     // lower right quarter, blue, ranges 5 in
  const std::vector<uint8_t> p = end_and_read();
  EXPECT_EQ(at(p, 100, 100), (RGBA{255, 0, 0, 0}));
  EXPECT_EQ(at(p, 500, 400), (RGBA{0, 0, 255, 0}));
  EXPECT_EQ(at(p, 500, 100), (RGBA{0, 0, 0, 0}));
  EXPECT_EQ(at(p, 100, 400), (RGBA{0, 0, 0, 0}));
  EXPECT_EQ(zezedo_get_stats()->skippedDraws, skipped);
  // Both draws share one configuration: one pipeline, built once.
  EXPECT_EQ(g_modes, (std::vector<gx::DstAlphaMode>{gx::DstAlphaMode::None}));
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
  EXPECT_FALSE(zezedo_test::logged("pipeline cache is not running"));
}

// The EFB keeps from frame to frame what no copy cleared: a display copy
// without its clear leaves the picture for the next frame to draw over; one
// with it clears to the copy's colour.
TEST_F(Render, TheEfbKeepsWhatNoCopyCleared) {
  gx::g_gxState.clearColor = {0, 0, 1, 1};
  ASSERT_TRUE(gfx::begin_frame());
  draw({-1, 1, 0, -1}, {1, 0, 0, 1});  // left half red
  (void)end_and_read(true);
  ASSERT_TRUE(gfx::begin_frame());
  draw({0, 1, 1, -1}, {0, 1, 0, 1});  // right half green
  std::vector<uint8_t> p = end_and_read();
  EXPECT_EQ(at(p, 100, 240), (RGBA{255, 0, 0, 255})) << "kept from the frame before";
  EXPECT_EQ(at(p, 500, 240), (RGBA{0, 255, 0, 255}));
  ASSERT_TRUE(gfx::begin_frame());
  p = end_and_read();
  EXPECT_EQ(at(p, 100, 240), (RGBA{0, 0, 255, 255})) << "cleared by the last copy";
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
}

// Constant destination alpha over a blended colour: with dual-source
// blending one pipeline writes both; without it an "alpha" pipeline writes
// the constant first and the main one only the colour. The picture is the
// same either way.
TEST_F(Render, ConstantDestinationAlphaWithAndWithoutDualSource) {
  struct Case {
    const char* what;
    bool dualSource;
    uint32_t alpha;  // a configuration of its own per case
    std::vector<gx::DstAlphaMode> modes;
  } cases[] = {
      {"dual source", true, 64, {gx::DstAlphaMode::DualSource}},
      {"alpha pipeline first", false, 96, {gx::DstAlphaMode::Constant, gx::DstAlphaMode::None}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zw::g_dualSourceBlendingSupported = c.dualSource;
    g_modes.clear();
    gx::GXState& s = gx::g_gxState;
    s.pixelFmt = 1;  // RGBA6_Z24: the EFB keeps alpha
    s.clearColor = {0, 1, 0, 1};
    s.blendMode = 1;
    s.blendFacSrc = 4;  // source alpha
    s.blendFacDst = 5;  // inverse source alpha
    s.dstAlpha = c.alpha;
    s.dirty |= gx::DirtyPipeline;
    ASSERT_TRUE(gfx::begin_frame());
    draw({-1, 1, 1, -1}, {1, 0, 0, 0.5f});
    const std::vector<uint8_t> p = end_and_read();
    // Half red over green; the alpha written is the constant.
    const RGBA got = at(p, 320, 240);
    EXPECT_NEAR(got[0], 128, 1);
    EXPECT_NEAR(got[1], 128, 1);
    EXPECT_EQ(got[2], 0);
    EXPECT_EQ(got[3], c.alpha);
    EXPECT_EQ(g_modes, c.modes);
    EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
  }
}

// Depth tested before texturing through the frame: a draw whose pixels
// all fail the alpha test still writes their depth, so a second draw at the
// same depth fails the console's LESS and the clear colour stays; tested
// after texturing, the second draw shows.
TEST_F(Render, DepthBeforeTexturingIsWrittenWhereTheAlphaTestFails) {
  for (const bool early : {false, true}) {
    SCOPED_TRACE(early ? "before texturing" : "after texturing");
    gx::GXState& s = gx::g_gxState;
    s.clearColor = {0, 0, 1, 1};
    s.depthCompare = true;
    s.depthFunc = 1;  // less
    s.depthUpdate = true;
    s.zCompLoc = early;
    s.alphaCompare = {6, 128, 0, 7, 0};  // alpha at least 128
    s.dirty |= gx::DirtyPipeline;
    ASSERT_TRUE(gfx::begin_frame());
    draw({-1, 1, 1, -1}, {1, 0, 0, 0});  // red, dropped by the alpha test
    s.alphaCompare = {7, 0, 0, 7, 0};
    s.depthUpdate = false;
    s.dirty |= gx::DirtyPipeline;
    draw({-1, 1, 1, -1}, {0, 1, 0, 1});  // green at the same depth
    const std::vector<uint8_t> p = end_and_read();
    EXPECT_EQ(at(p, 320, 240), early ? (RGBA{0, 0, 255, 255}) : (RGBA{0, 255, 0, 255}));
    EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
  }
}

// NEVER before texturing draws nothing, also where the depth pass left the
// stored depth equal to the draw's own.
TEST_F(Render, NeverBeforeTexturingDrawsNothing) {
  gx::GXState& s = gx::g_gxState;
  s.clearColor = {0, 0, 1, 1};
  s.depthCompare = true;
  s.depthFunc = 7;  // always
  s.depthUpdate = true;
  s.dirty |= gx::DirtyPipeline;
  ASSERT_TRUE(gfx::begin_frame());
  draw({-1, 1, 1, -1}, {0, 1, 0, 1});  // green, writing its depth
  s.depthFunc = 0;  // never
  s.zCompLoc = true;
  s.alphaCompare = {6, 128, 0, 7, 0};
  s.dirty |= gx::DirtyPipeline;
  draw({-1, 1, 1, -1}, {1, 0, 0, 1});  // red at the same depth, passing the alpha test
  const std::vector<uint8_t> p = end_and_read();
  EXPECT_EQ(at(p, 320, 240), (RGBA{0, 255, 0, 255}));
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
}

// A configuration whose pipeline cannot be built is skipped at every draw
// and counted; the frame goes on.
TEST_F(Render, ADrawWhosePipelineFailedIsSkippedAndCounted) {
  gx::g_shaderModules.generated = [](const gx::ShaderConfig&, const gfx::RenderTargetLayout&, gx::DstAlphaMode) {
    return wgpu::ShaderModule();
  };
  const uint32_t before = zezedo_get_stats()->skippedDraws;
  gx::g_gxState.clearColor = {0, 0, 1, 1};
  ASSERT_TRUE(gfx::begin_frame());
  draw({-1, 1, 1, -1}, {1, 1, 1, 1});
  draw({-1, 1, 1, -1}, {1, 1, 1, 1});
  const std::vector<uint8_t> p = end_and_read();
  EXPECT_EQ(at(p, 320, 240), (RGBA{0, 0, 255, 255}));
  EXPECT_EQ(zezedo_get_stats()->skippedDraws - before, 2u);
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
}

// With the uber mode on, each draw also asks for the uber-shader pipeline of
// the class of draws it belongs to: configurations that differ only in their
// shaders share one.
TEST_F(Render, DrawsOfOneClassShareTheirUberPipeline) {
  gx::g_uberMode = 1;
  ASSERT_TRUE(gfx::begin_frame());
  const gfx::RenderTargetLayout layout = gfx::get_render_target_layout();
  std::vector<uint64_t> uber, own;
  for (uint8_t stages : {1, 2}) {
    gx::g_gxState.numTevStages = stages;
    gx::g_gxState.dirty |= gx::DirtyPipeline;
    draw({-1, 1, 1, -1}, {1, 1, 1, 1});
    const gx::DrawConfig& c = gx::draw_cache().config;
    own.push_back(c.pipeline);
    uber.push_back(c.uberPipeline);
    const gx::PipelineConfig u = gx::uber_pipeline_config(c.pipelineConfig);
    EXPECT_EQ(c.uberPipeline, gfx::pipeline_key(gfx::config_hash(gfx::ShaderType::GX, &u, sizeof u), layout));
  }
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
  gfx::render_worker::synchronize();
  EXPECT_NE(own[0], own[1]);
  EXPECT_EQ(uber[0], uber[1]);
  EXPECT_NE(uber[0], 0u);
}
