// The seam blend of menu tiling, headless on llvmpipe: a tiled frame sent
// through the bridge at 1280 x 720, a known picture in the pass, and the
// pass read back after the first draw that is no tile draw, where the blend
// runs. The pixels are checked against the blend's formulas and against
// Dawn's OpenGL back end drawing the same shader.
#include "gfx/seam.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bridge_support.h"
#include "headless_graphics.h"
#include "runtime/settings/settings.h"
#include "tempdir.h"
#include "texture_readback.h"
#include "vi_fake.h"
#include "webgpu/internal.h"
#include "zezedo/lib/gfx/frame/custom_types.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::f32;
using rt::u32;
using rt::u8;
namespace g = rt::gfx;
namespace zg = zezedo::gfx;

constexpr u32 kW = 1280, kH = 720;

u32 f(float v) { return std::bit_cast<u32>(v); }

// Column, row and a mix of both in the channels: every texel near a seam
// differs from its mirror.
constexpr const char* kPictureShader = R"(
@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
    var corners = array<vec2f, 3>(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0));
    return vec4f(corners[i], 0.0, 1.0);
}
@fragment
fn fs_main(@builtin(position) p: vec4f) -> @location(0) vec4f {
    let x = u32(p.x);
    let y = u32(p.y);
    return vec4f(f32(x & 255u), f32((x >> 8u) * 40u + (y & 31u)), f32((x * 7u + y * 3u) & 255u), 255.0) / 255.0;
}
)";

u8 pictureTexel(u32 x, u32 y, u32 channel) {
  const u32 c[4] = {x & 255, (x >> 8) * 40 + (y & 31), (x * 7 + y * 3) & 255, 255};
  return u8(c[channel]);
}

// The picture's pipeline, made on the device of the suite's start; a new
// start (a repeated run) makes it again on its own device.
wgpu::RenderPipeline s_picturePipeline;

// The test picture as a custom draw of its own, over the whole target.
void pictureDraw(const zg::DrawContext& context, const wgpu::RenderPassEncoder& pass, const void*, uint64_t, void*) {
  wgpu::RenderPipeline& pipeline = s_picturePipeline;
  if (!pipeline) {
    wgpu::ShaderSourceWGSL source;
    source.code = kPictureShader;
    wgpu::ShaderModuleDescriptor md;
    md.nextInChain = &source;
    wgpu::ShaderModule module = context.device.CreateShaderModule(&md);
    wgpu::PipelineLayoutDescriptor pld;
    wgpu::PipelineLayout layout = context.device.CreatePipelineLayout(&pld);
    const zg::RenderTargetLayout& t = context.targetLayout;
    wgpu::ColorTargetState targets[8];
    for (u32 i = 0; i < t.colorCount; ++i) {
      targets[i].format = wgpu::TextureFormat(t.colors[i].format);
      targets[i].writeMask = i == 0 ? wgpu::ColorWriteMask::All : wgpu::ColorWriteMask::None;
    }
    wgpu::FragmentState fragment;
    fragment.module = &module;
    fragment.entryPoint = "fs_main";
    fragment.targetCount = t.colorCount;
    fragment.targets = targets;
    wgpu::DepthStencilState depth;
    depth.format = wgpu::TextureFormat(t.depthFormat);
    depth.depthWriteEnabled = wgpu::OptionalBool::False;
    depth.depthCompare = wgpu::CompareFunction::Always;
    wgpu::RenderPipelineDescriptor d;
    d.layout = &layout;
    d.vertex.module = &module;
    d.vertex.entryPoint = "vs_main";
    d.depthStencil = t.depthFormat ? &depth : nullptr;
    d.multisample.count = t.sampleCount;
    d.fragment = &fragment;
    pipeline = context.device.CreateRenderPipeline(&d);
  }
  pass.SetPipeline(pipeline);
  pass.SetViewport(0, 0, f32(context.targetLayout.width()), f32(context.targetLayout.height()), 0, 1);
  pass.SetScissorRect(0, 0, context.targetLayout.width(), context.targetLayout.height());
  pass.Draw(3, 1);
}

struct Shot {
  std::vector<u8> before, after;
  u32 w = 0, h = 0;
};

class Seams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One EFB pixel per window pixel: the pass is 1280 x 720.
    ASSERT_NO_FATAL_FAILURE(s_graphics.start("1280x720", "qv_gfx_seam"));
    s_picture = zg::register_draw_type({"seam test picture", pictureDraw, nullptr});
    ASSERT_NE(s_picture, 0u);
  }
  static void TearDownTestSuite() {
    s_picturePipeline = nullptr;
    s_graphics.stop();
  }

  void SetUp() override {
    unsetenv("J5_SEAM_BAND");
    // The band is read again, and the frame's tiling starts afresh.
    g::resetBridge();
    rt::settings::get().aspect = rt::settings::Aspect::A16_9;
    g::setMenuTiling(true);
  }
  void TearDown() override {
    g::setMenuTiling(false);
    rt::settings::get().aspect = rt::settings::Aspect::A4_3;
  }

  static zg::ResolvedTargets snapshot() {
    zg::ResolvedTargets r;
    EXPECT_TRUE(zg::resolve_pass({.color = true}, r));
    return r;
  }

  // A quad of four vertices at one point: the filter and the tiling see a
  // draw, the target gains no pixel.
  static Bytes pointQuad() {
    Bytes out = {0x80, 0x00, 0x04};
    out.resize(3 + 4 * 16, 0);
    return out;
  }

  // Eight 64 x 64 CMPR tiles in a run (their copies pending a blend), the
  // picture, `between`, then the first draw without texture coordinates.
  Shot tiledFrame(const std::function<void()>& between = {}) {
    // Position and texture coordinate 0 direct, both two f32; orthographic;
    // one generated coordinate.
    send(cp(0x50, 1u << 9));
    send(cp(0x60, 1));
    send(cp(0x70, 4u << 1 | 4u << 22));
    send(xf(0x1020, {f(0.003125f), f(-1), f(-0.0041666669f), f(1), 0, f(-1), 1}));
    send(bp(0x00, 1));
    for (u32 i = 0; i < 8; ++i) {
      send(bp(0x88, 14u << 20 | 63 | 63 << 10));
      send(bp(0x94, (0x00400000 + 0x800 * i) / 32));
      send(pointQuad());
    }
    EXPECT_EQ(g::tileTextureCount(), 8u);
    EXPECT_TRUE(zg::push_custom_draw(s_picture, nullptr, 0));
    const zg::ResolvedTargets before = snapshot();
    if (between) between();
    send(bp(0x00, 0));
    send(pointQuad());
    const zg::ResolvedTargets after = snapshot();
    g::endFrame();
    zg::render_worker::synchronize();
    Shot s;
    s.w = after.width;
    s.h = after.height;
    if (before.color) s.before = readTexture(before.color, before.width, before.height);
    if (after.color) s.after = readTexture(after.color, after.width, after.height);
    return s;
  }

  static inline HeadlessGraphics s_graphics;
  static inline rt::u64 s_picture = 0;
};

u8 at(const std::vector<u8>& p, u32 x, u32 y, u32 c) { return p[(size_t(y) * kW + x) * 4 + c]; }

// What the blend makes of pixel (x, y) of `before` with `fraction` of the
// height as band.
float expected(const std::vector<u8>& before, u32 x, u32 y, u32 c, float fraction) {
  const float W = kW, H = kH, band = H * fraction;
  const float half = H * 2 / 3 - H / 240;
  const float left = W / 2 - half, right = W / 2 + half;
  const float px = x + 0.5f;
  const bool inBand = (px >= left - band && px < left) || (px >= right && px < right + band);
  if (!inBand) return at(before, x, y, c);
  const float seam = px <= W / 2 ? left : right;
  const float d = std::clamp(std::abs(px - seam) / band, 0.0f, 1.0f);
  const float t = d * d * (3 - 2 * d);
  const u32 m = u32(std::clamp(int(2 * seam - px), 0, int(kW) - 1));
  const float a = at(before, m, y, c), b = at(before, x, y, c);
  return a + (b - a) * t;
}

// Pixels off the formula by more than two steps, as "x,y" text, at most a few.
std::string offFormula(const Shot& s, float fraction) {
  std::string out;
  u32 n = 0;
  for (u32 y = 0; y < kH; ++y)
    for (u32 x = 0; x < kW; ++x)
      for (u32 c = 0; c < 4; ++c) {
        const float want = expected(s.before, x, y, c, fraction);
        if (std::abs(float(at(s.after, x, y, c)) - want) <= 2.0f) continue;
        if (n++ < 8)
          out += std::to_string(x) + "," + std::to_string(y) + ":" + std::to_string(c) + " got " +
                 std::to_string(at(s.after, x, y, c)) + " want " + std::to_string(want) + "; ";
      }
  return n ? std::to_string(n) + " off: " + out : "";
}

TEST_F(Seams, BandsOfEightPercentBlendTheMirrorIntoTheCopy) {
  const Shot s = tiledFrame();
  ASSERT_EQ(s.w, kW);
  ASSERT_EQ(s.h, kH);
  ASSERT_EQ(s.before.size(), size_t(kW) * kH * 4);
  ASSERT_EQ(s.after.size(), s.before.size());
  for (auto [x, y] : {std::pair<u32, u32>{0, 0}, {143, 360}, {640, 100}, {1279, 719}})
    for (u32 c = 0; c < 4; ++c) ASSERT_EQ(at(s.before, x, y, c), pictureTexel(x, y, c)) << x << "," << y;
  // Seams at 163 and 1117, bands of 57.6 pixels. 20 pixels left of the left
  // seam: the mirror texel 20 pixels right of it mixed with its own.
  const float t = 19.5f / 57.6f, tt = t * t * (3 - 2 * t);
  for (u32 c = 0; c < 3; ++c) {
    const float mirror = pictureTexel(182, 360, c), own = pictureTexel(143, 360, c);
    EXPECT_NEAR(at(s.after, 143, 360, c), mirror + (own - mirror) * tt, 2.0f) << c;
  }
  EXPECT_EQ(offFormula(s, 0.08f), "");
  EXPECT_NE(s.after, s.before);
}

TEST_F(Seams, ABandOfTwentyPercentReachesFurther) {
  setenv("J5_SEAM_BAND", "0.2", 1);
  const Shot s = tiledFrame();
  ASSERT_EQ(s.after.size(), size_t(kW) * kH * 4);
  EXPECT_EQ(offFormula(s, 0.2f), "");
  // 100 pixels out of the seam: outside an 8 % band, inside a 20 % one.
  EXPECT_NE(at(s.after, 63, 10, 0), at(s.before, 63, 10, 0));
}

// Each of these leaves the picture as it was: hard seams for the frame.
TEST_F(Seams, NoBlendWithoutBandOrPendingCopies) {
  struct Case {
    const char* name;
    const char* band;
    std::function<void()> between;
  } cases[] = {
      {"J5_SEAM_BAND=0", "0", {}},
      {"J5_SEAM_BAND not a number", "wide", {}},
      {"tiling switched off", nullptr, [] { g::setMenuTiling(false); }},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.band) setenv("J5_SEAM_BAND", c.band, 1);
    const Shot s = tiledFrame(c.between);
    ASSERT_EQ(s.after.size(), size_t(kW) * kH * 4) << c.name;
    EXPECT_EQ(s.after, s.before) << c.name;
  }
}

// A seam draw of the wrong size, or without a view, draws nothing.
TEST_F(Seams, AWrongPayloadDrawsNothing) {
  zg::ResolvedTargets blended;
  const Shot s = tiledFrame([&] {
    g::detail::seamBlend();  // registers the type; the trigger draw then finds nothing pending
    blended = snapshot();
    const rt::u64 words[2] = {0, 0};
    EXPECT_NE(g::detail::seamDrawType(), 0u);
    EXPECT_TRUE(zg::push_custom_draw(g::detail::seamDrawType(), words, 8));
    EXPECT_TRUE(zg::push_custom_draw(g::detail::seamDrawType(), words, 16));
  });
  ASSERT_TRUE(blended.color);
  const std::vector<u8> once = readTexture(blended.color, kW, kH);
  EXPECT_NE(once, s.before) << "blended once";
  EXPECT_EQ(s.after, once);
}

// The payload carries one reference to the view: the draw lets it go on
// the render worker, also when it draws nothing.
TEST_F(Seams, TheDrawReleasesItsView) {
  // The frame opened, the type registered.
  send(bp(0x00, 0));
  g::detail::seamBlend();
  ASSERT_NE(g::detail::seamDrawType(), 0u);
  const zg::ResolvedTargets r = snapshot();
  ASSERT_TRUE(r.colorView);
  auto refs = [&] { return static_cast<const wgpu::detail::Object*>(r.colorView.Get())->refs.load(); };
  const int held = refs();
  struct {
    wgpu::detail::TextureViewObj* view;
    float band;
    u32 unused;
  } payload{nullptr, 0.08f, 0};
  static_assert(sizeof payload == 16);
  wgpu::TextureView extra = r.colorView;
  payload.view = extra.MoveToCHandle();
  ASSERT_TRUE(zg::push_custom_draw(g::detail::seamDrawType(), &payload, 16));
  ASSERT_TRUE(zg::push_custom_draw(g::detail::seamDrawType(), &payload, 12)) << "wrong size: left alone";
  EXPECT_EQ(refs(), held + 1);
  g::endFrame();
  zg::render_worker::synchronize();
  // The device thread lets the frame's commands (and what they hold) go once run.
  gpuIdle();
  EXPECT_EQ(refs(), held);
}

TEST_F(Seams, OffscreenRenderingIsLeftAlone) {
  const Shot s = tiledFrame([] {
    ASSERT_TRUE(zg::create_pass(64, 64));
    send(bp(0x00, 0));
    send(pointQuad());  // the first draw that is no tile draw
    EXPECT_TRUE(zg::is_offscreen()) << "a snapshot would have ended the offscreen pass";
    zg::ResolvedTargets done;
    EXPECT_TRUE(zg::resolve_pass({.color = false}, done));
    EXPECT_FALSE(zg::is_offscreen());
  });
  ASSERT_EQ(s.after.size(), size_t(kW) * kH * 4);
  EXPECT_EQ(s.after, s.before) << "the pending blend went with the offscreen attempt";
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

TEST(SeamShader, DawnCompilesIt) {
  qvtest::TempDir dir("qv_seam_wgsl");
  std::ofstream(dir / "seam.wgsl") << g::detail::seamShaderSource();
  const std::string out =
      run(std::string(QV_NODE) + " " + TINT_CHECK_JS + " " + QV_NPM_WEBGPU + " " + (dir / "seam.wgsl"));
  EXPECT_EQ(out, "");
}

// Dawn's OpenGL back end draws the same shader over the same picture: rows
// of both results agree within a step.
TEST_F(Seams, DawnDrawsTheSameBands) {
  const Shot s = tiledFrame();
  ASSERT_EQ(s.after.size(), size_t(kW) * kH * 4);
  qvtest::TempDir dir("qv_seam_dawn");
  std::ofstream(dir / "seam.wgsl") << g::detail::seamShaderSource();
  std::ofstream(dir / "picture.rgba", std::ios::binary)
      .write(reinterpret_cast<const char*>(s.before.data()), std::streamsize(s.before.size()));
  const u32 rows[] = {0, 360, 719};
  const std::string out =
      run(std::string("EGL_PLATFORM=surfaceless ") + QV_NODE + " " + SEAM_DAWN_JS + " " + QV_NPM_WEBGPU + " " +
          (dir / "seam.wgsl") + " " + (dir / "picture.rgba") + " 1280 720 0.08 0,360,719");
  std::istringstream words(out);
  for (u32 y : rows) {
    std::string hex;
    ASSERT_TRUE(words >> hex) << out;
    ASSERT_EQ(hex.size(), kW * 8) << y;
    u32 off = 0;
    for (u32 i = 0; i < kW * 4; ++i) {
      const int dawn = std::stoi(hex.substr(i * 2, 2), nullptr, 16);
      if (std::abs(dawn - int(s.after[size_t(y) * kW * 4 + i])) > 1) ++off;
    }
    EXPECT_EQ(off, 0u) << "row " << y;
  }
}

}  // namespace
