// The EFB targets, the copy and the resample passes, drawn on llvmpipe and
// checked against Dawn's OpenGL back end and a CPU reference of the filter.
#include "zezedo/lib/webgpu/render_texture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "child.h"
#include "device_fixture.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"

namespace zw = zezedo::webgpu;

namespace {

// Draws generated patterns through the copy and resample passes, reads the pixels back as RGBA
// bytes, and compares them with Dawn's output and with formulas worked out here in double
// precision. The fixture's two helpers upload a source, make a fresh target, record one pass,
// submit it and read the result. The remaining tests call the functions that resize or enable the
// EFB targets, then look at the globals in zw, which hold the targets, the configuration and the
// pipeline cache. The last test reaches the same targets through the efb state, where a pending
// size becomes the applied one at a frame start.
class RenderTextures : public zezedo_test::Device {
 protected:
  // The copy pass onto a target cleared to a fixed colour.
  std::vector<uint8_t> copy(bool premultiplied, uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th) {
    const zw::TextureWithSampler src = upload(sw, sh, zezedo_test::pattern(sw, sh));
    const zw::TextureWithSampler dst = zw::create_render_texture(tw, th, false);
    // WebGPU requires a pipeline's colour format to equal its attachment's, so g_efbFormat here
    // must be the format that create_render_texture gives dst.
    const wgpu::RenderPipeline pipeline = zw::copy_pipeline(zw::g_efbFormat, premultiplied);
    const wgpu::BindGroup group = zw::create_copy_bind_group(src);
    wgpu::TextureView view = dst.view;
    wgpu::RenderPassColorAttachment a;
    a.view = &view;
    a.loadOp = wgpu::LoadOp::Clear;
    a.storeOp = wgpu::StoreOp::Store;
    // The clear colour is not black, so a blend that keeps part of the target shows in the result:
    // red 0.2 is 51 of 255.
    a.clearValue = {0.2, 0.4, 0.6, 1.0};
    wgpu::RenderPassDescriptor pd;
    pd.colorAttachmentCount = 1;
    pd.colorAttachments = &a;
    const wgpu::CommandEncoder encoder = zw::g_device.CreateCommandEncoder();
    const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pd);
    pass.SetPipeline(pipeline);
    pass.SetBindGroup(0, group);
    // Three vertices with no vertex buffer bound: the vertex shader has to make its positions from
    // the vertex index alone.
    pass.Draw(3);
    pass.End();
    submit(encoder);
    return read(dst.texture, tw, th);
  }

  std::vector<uint8_t> resample(uint32_t mode, float correction, uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th) {
    const zw::TextureWithSampler src = upload(sw, sh, zezedo_test::pattern(sw, sh));
    const zw::TextureWithSampler dst = zw::create_render_texture(tw, th, false);
    // The filter is global state and not an argument of resample(), so it has to be set before the
    // pass is recorded.
    zw::set_resampler(ZezedoSampler(mode));
    zw::ResampleUniform u = zw::resample_uniform(tw, th);
    u.color_correction = correction;
    // The uniform sits at an aligned offset, as the frame's shared buffer has it.
    wgpu::BufferDescriptor bd;
    // 512 bytes leave 256 for the uniform behind the offset of 256, which is WebGPU's default
    // alignment for uniform buffer offsets.
    bd.size = 512;
    bd.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
    const wgpu::Buffer buffer = zw::g_device.CreateBuffer(&bd);
    // The queue runs its work in order, so this write lands before the pass that submit() sends
    // after it.
    zw::g_queue.WriteBuffer(buffer, 256, &u, sizeof u);
    const wgpu::CommandEncoder encoder = zw::g_device.CreateCommandEncoder();
    zw::resample(encoder, src, dst, buffer, 256);
    submit(encoder);
    // The chosen filter would outlast this call, so it is put to bilinear before the pixels are
    // returned.
    zw::set_resampler(ZEZEDO_SAMPLER_BILINEAR);
    return read(dst.texture, tw, th);
  }
};

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // 256 is one more than two bytes can differ by, so a size mismatch fails whatever tolerance the
  // caller allows. Two empty images give 0.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

TEST_F(RenderTextures, CopyOpaqueAndPremultipliedMatchDawn) {
  for (bool premultiplied : {false, true}) {
    const std::vector<uint8_t> ours = copy(premultiplied, 8, 8, 8, 8);
    // The numbers follow the order of copy()'s own parameters: the blend flag, then source and
    // target sizes.
    const auto dawn = zezedo_test::dawn_draw("copy", zw::CopyShaderWGSL, {double(premultiplied), 8, 8, 8, 8});
    // Stops the test before dawn[0] would index an empty result.
    ASSERT_EQ(dawn.size(), 1u);
    EXPECT_EQ(ours, dawn[0]) << "premultiplied " << premultiplied;
    // Same size: each texel lands on its own pixel.
    const std::vector<uint8_t> src = zezedo_test::pattern(8, 8);
    for (size_t i = 0; i < ours.size(); i += 4) {
      if (!premultiplied) {
        EXPECT_EQ(std::vector<uint8_t>(ours.begin() + i, ours.begin() + i + 3),
                  std::vector<uint8_t>(src.begin() + i, src.begin() + i + 3));
        EXPECT_EQ(ours[i + 3], 255) << "opaque forces alpha";
      } else {
        // One plus the cleared colour times one minus the source alpha.
        const double ia = 1.0 - src[i + 3] / 255.0;
        // With a source alpha of 51, ia is 0.8 and the cleared red adds 51 * 0.8 = 40.8, so a
        // source red of 100 should read about 141. The minimum mirrors the saturation of an 8-bit
        // target. Green and blue are covered by the Dawn comparison above.
        EXPECT_NEAR(ours[i], std::min(255.0, src[i] + 0.2 * 255 * ia), 1.0);
        // The target was cleared to alpha 1, so the sum comes to 255 for every source alpha: 51 +
        // 255 * 0.8 = 255.
        EXPECT_NEAR(ours[i + 3], std::min(255.0, src[i + 3] + 255 * ia), 1.0);
      }
    }
  }
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
}

// The area filter texel by texel, in double precision.
std::vector<double> area_reference(uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th, uint32_t px, uint32_t py) {
  const std::vector<uint8_t> src = zezedo_test::pattern(sw, sh);
  // The pixel's footprint in source texels. For 16 texels onto 6 pixels, pixel 1 covers 2.667 to
  // 5.333.
  const double lox = std::clamp(px / double(tw), 0.0, 1.0) * sw, hix = std::clamp((px + 1) / double(tw), 0.0, 1.0) * sw;
  const double loy = std::clamp(py / double(th), 0.0, 1.0) * sh, hiy = std::clamp((py + 1) / double(th), 0.0, 1.0) * sh;
  std::vector<double> sum(4, 0.0);
  double total = 0;
  // Each axis visits at most 16 texels, counted from the low edge. With 40 texels onto 2 pixels,
  // pixel 0 spans 0 to 20 but reads 0 to 15, and pixel 1 reads 20 to 35.
  for (int i = 0, y = int(std::floor(loy)); i < 16 && y < int(std::ceil(hiy)); ++i, ++y)
    for (int j = 0, x = int(std::floor(lox)); j < 16 && x < int(std::ceil(hix)); ++j, ++x) {
      // The weight is the area of the texel inside the footprint. For the span 2.667 to 5.333,
      // texels 2 and 5 weigh a third each along x, and texels 3 and 4 weigh 1.
      const double w = std::max(std::min(hix, x + 1.0) - std::max(lox, double(x)), 0.0) *
                       std::max(std::min(hiy, y + 1.0) - std::max(loy, double(y)), 0.0);
      const int cx = std::clamp(x, 0, int(sw) - 1), cy = std::clamp(y, 0, int(sh) - 1);
      for (int c = 0; c < 4; ++c) sum[c] += w * src[(size_t(cy) * sw + cx) * 4 + c] / 255.0;
      total += w;
    }
  // Dividing by the weight really added, not by the footprint's area, keeps the average right when
  // the 16 texel limit cuts the loop short. The lower bound avoids a division by zero.
  for (double& v : sum) v /= std::max(total, 1e-6);
  return sum;
}

std::vector<double> corrected(std::vector<double> rgb, double k) {
  // The weights add up to 1, so a grey pixel's luma is its own value, and stretching colours
  // around grey leaves the luma as it was.
  const double w[3] = {0.212656, 0.715158, 0.072186};
  const double sat = std::max({rgb[0], rgb[1], rgb[2]}) - std::min({rgb[0], rgb[1], rgb[2]});
  const double grey = w[0] * rgb[0] + w[1] * rgb[1] + w[2] * rgb[2];
  // Pale colours are stretched more than vivid ones. At k 1, a spread of 0.2 gives t = 1.12, and a
  // full spread of 1 gives t = 1.
  const double t = 1 + 0.15 * k * (1 - sat);
  double v[3], luma = 0;
  // The assignment inside the sum fills v[c] as the luma is added up; the last loop needs both.
  for (int c = 0; c < 3; ++c) luma += w[c] * (v[c] = grey + (rgb[c] - grey) * t);
  // An S-shaped curve that leaves 0, 0.5 and 1 where they are. A luma of 0.25 gives about 0.104,
  // and at k 1 the next line moves base 22.5 percent of the way there, to about 0.217.
  const double curve = luma * luma * luma * (luma * (6 * luma - 15) + 10);
  const double base = luma + (curve - luma) * 0.225 * k;
  // All three channels shift by the same base - luma, which keeps their differences until the
  // clamp cuts in.
  for (int c = 0; c < 3; ++c) rgb[c] = std::clamp(base + v[c] - luma, 0.0, 1.0);
  // Writes the fourth element, so the caller must pass a vector of four values.
  rgb[3] = 1.0;
  return rgb;
}

TEST_F(RenderTextures, AreaResampleFollowsItsFilter) {
  struct Case {
    uint32_t sw, sh, tw, th;
    float correction;
  } cases[] = {
      {16, 12, 6, 5, 0},  // uneven downscale, partial texels at the edges
      {40, 40, 2, 2, 0},  // 20 texels per pixel: only the first 16 count
      {4, 4, 10, 7, 0},   // upscale
      {16, 12, 6, 5, 1.0f}, {16, 12, 6, 5, 0.4f},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> ours = resample(1, c.correction, c.sw, c.sh, c.tw, c.th);
    ASSERT_EQ(ours.size(), size_t(c.tw) * c.th * 4);
    for (uint32_t y = 0; y < c.th; ++y)
      for (uint32_t x = 0; x < c.tw; ++x) {
        std::vector<double> want = area_reference(c.sw, c.sh, c.tw, c.th, x, y);
        // Alpha is expected to be 1 in both branches, so the averaged source alpha in want[3] is
        // never compared.
        want = c.correction > 0 ? corrected(want, c.correction) : std::vector<double>{want[0], want[1], want[2], 1.0};
        // One step of 255 is allowed per channel, for rounding to 8 bits and for the shader's
        // lower precision.
        for (int ch = 0; ch < 4; ++ch)
          EXPECT_NEAR(ours[(size_t(y) * c.tw + x) * 4 + ch], want[ch] * 255.0, 1.0)
              << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th << " k " << c.correction << " at " << x << ","
              << y << " channel " << ch;
      }
  }
}

TEST_F(RenderTextures, ResampleMatchesDawn) {
  struct Case {
    uint32_t mode;
    float correction;
    uint32_t sw, sh, tw, th;
  } cases[] = {{0, 0, 16, 12, 6, 5}, {1, 0, 16, 12, 6, 5}, {0, 0.7f, 8, 8, 13, 11}, {1, 1.0f, 40, 40, 2, 2}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> ours = resample(c.mode, c.correction, c.sw, c.sh, c.tw, c.th);
    const auto dawn =
        zezedo_test::dawn_draw("resample", zw::ResampleShaderWGSL,
                               {double(c.mode), c.correction, double(c.sw), double(c.sh), double(c.tw), double(c.th)});
    ASSERT_EQ(dawn.size(), 1u);
    // The copy has to match Dawn exactly, while a filtered pixel may differ by one step. Images of
    // different sizes yield 256 and fail here too.
    EXPECT_LE(max_difference(ours, dawn[0]), 1) << "mode " << c.mode << " k " << c.correction;
  }
  // Without correction alpha is 1 whatever the source had.
  const std::vector<uint8_t> plain = resample(0, 0, 8, 8, 8, 8);
  for (size_t i = 3; i < plain.size(); i += 4) EXPECT_EQ(plain[i], 255);
}

TEST_F(RenderTextures, ResizeMakesNewTargetsOnlyForANewSize) {
  // This handle keeps the old texture alive, so a new one cannot take its address and pass for it
  // in the comparisons below.
  const wgpu::Texture before = zw::g_frameBuffer.texture;
  zw::resize_efb(640, 480);
  EXPECT_EQ(zw::g_frameBuffer.texture, before) << "same size, nothing made";
  // A zero in either dimension leaves the current targets in place, unlike create_render_texture,
  // which aborts on one.
  zw::resize_efb(0, 480);
  EXPECT_EQ(zw::g_frameBuffer.texture, before);
  zw::resize_efb(320, 200);
  EXPECT_NE(zw::g_frameBuffer.texture, before);
  for (const zw::TextureWithSampler* t : {&zw::g_frameBuffer, &zw::g_frameBufferResolved, &zw::g_depthBuffer}) {
    EXPECT_EQ(t->texture.GetWidth(), 320u);
    EXPECT_EQ(t->texture.GetHeight(), 200u);
    EXPECT_TRUE(t->view && t->sampler);
  }
  EXPECT_EQ(zw::g_depthBuffer.texture.GetFormat(), wgpu::TextureFormat::Depth32Float);
  EXPECT_FALSE(zw::g_normalBuffer.texture) << "not enabled";

  // On a device without core features this holds with false on both sides, and the next assertion
  // then ends the test.
  ASSERT_EQ(zw::enable_normal_buffer(), zw::g_hasCoreFeatures);
  ASSERT_TRUE(zw::g_normalBuffer.texture);
  EXPECT_EQ(zw::g_normalBuffer.format, wgpu::TextureFormat::RGB10A2Unorm);
  EXPECT_FALSE(zw::g_normalBuffer.sampler);
  EXPECT_TRUE(zw::enable_normal_buffer()) << "already on";
  zw::resize_efb(64, 48);
  EXPECT_EQ(zw::g_normalBuffer.texture.GetWidth(), 64u) << "follows the EFB once enabled";
}

TEST_F(RenderTextures, NormalBufferNeedsOneSample) {
  zw::g_graphicsConfig.msaaSamples = 4;
  EXPECT_FALSE(zw::enable_normal_buffer());
  EXPECT_FALSE(zw::g_normalBuffer.texture);
  // Back to one sample, so the missing core features are the only reason left for the second
  // refusal.
  zw::g_graphicsConfig.msaaSamples = 1;
  zw::g_hasCoreFeatures = false;
  EXPECT_FALSE(zw::enable_normal_buffer()) << "compatibility device";
  EXPECT_FALSE(zw::g_graphicsConfig.normalBuffer);
}

TEST_F(RenderTextures, MultisampledTargetsTakeTheConfiguredCount) {
  zw::g_graphicsConfig.msaaSamples = 4;
  // The size has to differ from the current one: a resize to the same size makes nothing and would
  // not pick up the new sample count.
  zw::resize_efb(32, 32);
  EXPECT_EQ(zw::g_frameBuffer.texture.GetSampleCount(), 4u);
  // WebGPU resolves a multisampled texture into a single-sampled one, so this target stays at 1
  // whatever the configuration says.
  EXPECT_EQ(zw::g_frameBufferResolved.texture.GetSampleCount(), 1u);
  EXPECT_EQ(zw::g_depthBuffer.texture.GetSampleCount(), 4u);
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
}

TEST_F(RenderTextures, CopyPipelinesAreBuiltInPairsOncePerFormat) {
  EXPECT_EQ(zw::g_CopyPipelines.count(wgpu::TextureFormat::RGBA8Unorm), 1u) << "built at start-up";
  // Asking for one blend mode of a new format builds both: first is the opaque pipeline, second
  // the premultiplied one.
  const wgpu::RenderPipeline premul = zw::copy_pipeline(wgpu::TextureFormat::BGRA8Unorm, true);
  ASSERT_EQ(zw::g_CopyPipelines.size(), 2u);
  const auto& pair = zw::g_CopyPipelines.at(wgpu::TextureFormat::BGRA8Unorm);
  EXPECT_EQ(pair.second, premul);
  EXPECT_TRUE(pair.first);
  EXPECT_EQ(zw::copy_pipeline(wgpu::TextureFormat::BGRA8Unorm, false), pair.first);
  EXPECT_EQ(zw::g_CopyPipelines.size(), 2u);
}

TEST_F(RenderTextures, AZeroSizedRenderTextureIsFatal) {
  // The abort would end the whole test program, so the call runs in a child process whose signal
  // and error output are checked.
  const qvtest::ChildResult r = qvtest::runChild([] {
    zezedo::g_config.logCallback = nullptr;
    zw::create_render_texture(0, 16, true);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_NE(r.err.find("Invalid render texture size! 0x16, multisampled true, format 18"), std::string::npos) << r.err;
}

}  // namespace

namespace {

namespace efb = zezedo::gfx::efb;

// The size state drives the EFB at each frame start, and the applied state
// holds what the frame was given.
TEST_F(RenderTextures, FrameStartsResizeTheEfbToThePendingSize) {
  efb::initialize({ZEZEDO_SURFACE_NATIVE_VIEW, 1920, 1080, 1, nullptr});
  EXPECT_TRUE(efb::set_scale(2.0f));
  EXPECT_EQ(zw::g_frameBuffer.size.width, 640u) << "applied at the next frame start, not before";
  const efb::State s = efb::prepare_frame(true);
  // The height is 480 * 2 = 960, and the width follows the 1920x1080 window: 960 * 16 / 9 =
  // 1706.67, rounded to 1707.
  EXPECT_EQ(s.size.fbWidth, 1707u);
  EXPECT_EQ(s.size.fbHeight, 960u);
  EXPECT_EQ(zw::g_frameBuffer.texture.GetWidth(), 1707u);
  EXPECT_EQ(s.frameBuffer.texture, zw::g_frameBuffer.texture);
  EXPECT_EQ(s.depthBuffer.texture, zw::g_depthBuffer.texture);
  EXPECT_EQ(s.layout.colorCount, 1u);
  EXPECT_EQ(s.layout.colors[0].width, 1707u);
  EXPECT_EQ(s.layout.depthFormat, uint32_t(wgpu::TextureFormat::Depth32Float));
  EXPECT_EQ(efb::applied_state().size, s.size);
  EXPECT_EQ(efb::applied_size(), s.size);
  // A settings change shows in the pending size at once, in the applied one
  // only after the next frame start.
  EXPECT_TRUE(efb::set_aspect_fit(true));
  // With aspect fit on, the width comes from 4:3 instead of the window's shape: 960 * 4 / 3 =
  // 1280.
  EXPECT_EQ(efb::pending_size().fbWidth, 1280u);
  EXPECT_EQ(efb::applied_size().fbWidth, 1707u);
  // capture_state() reports the applied size, not the pending one.
  EXPECT_EQ(efb::capture_state().size.fbWidth, 1707u);
  const efb::State unapplied = efb::prepare_frame(false);
  EXPECT_EQ(unapplied.size.fbWidth, 1280u);
  EXPECT_EQ(efb::applied_size().fbWidth, 1707u) << "prepare_frame(false) applies nothing";
  efb::prepare_frame(true);
  EXPECT_EQ(efb::applied_size().fbWidth, 1280u);
  efb::shutdown();
  // Shutting down empties the applied state, its size as well as its texture handles.
  EXPECT_EQ(efb::applied_state().size.fbWidth, 0u);
  EXPECT_FALSE(efb::applied_state().frameBuffer.texture);
}

}  // namespace
