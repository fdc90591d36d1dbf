// The EFB size rule, the present letterbox and the settings, as tables of
// worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace efb = zezedo::gfx::efb;

namespace {

// Leaves the window size and framebuffer size at 0 and fills in only the native pixels and the
// scale. The window size then has to be derived as native pixels over scale, so 2560x1440 at scale
// 2 gives 1280x720.
ZezedoWindowSize surface(uint32_t pw, uint32_t ph, float sigma) { return {0, 0, 0, 0, pw, ph, sigma}; }

TEST(EfbSize, WorkedCases) {
  // A scale of 0 means the surface's own pixels; otherwise cw x ch times scale is the base,
  // widened or heightened to the target aspect. On 1920x1080 with scale 2 the base is 1280x960 and
  // the width grows to 960 * 16 / 9 = 1707. On a square surface 960x672 grows in height to
  // 960x960. With fit set, the configured size gives the aspect instead, unless a positive display
  // aspect is set, which wins over both.
  struct Case {
    const char* what;
    ZezedoWindowSize surface;
    uint32_t cw, ch;
    float scale;
    bool fit;
    float aspect;
    uint32_t w, h, windowW, windowH;
  } cases[] = {
      {"surface pixels", surface(1280, 960, 1), 640, 480, 0, false, 0, 1280, 960, 1280, 960},
      {"hi-dpi, fit", surface(2560, 1440, 2), 640, 480, 0, true, 0, 1920, 1440, 1280, 720},
      {"hi-dpi", surface(2560, 1440, 2), 640, 480, 0, false, 0, 2560, 1440, 1280, 720},
      {"scale 2", surface(1920, 1080, 1), 640, 480, 2, false, 0, 1707, 960, 1920, 1080},
      {"scale 2, fit", surface(1920, 1080, 1), 640, 480, 2, true, 0, 1280, 960, 1920, 1080},
      {"scale 2, 16:9", surface(1920, 1080, 1), 640, 480, 2, false, 16.0f / 9.0f, 1707, 960, 1920, 1080},
      {"scale 2, 16:9, fit", surface(1920, 1080, 1), 640, 480, 2, true, 16.0f / 9.0f, 1707, 960, 1920, 1080},
      {"4:3 inside", surface(1920, 1080, 1), 640, 480, 0, false, 4.0f / 3.0f, 1440, 1080, 1920, 1080},
      {"21:9 inside", surface(1920, 1080, 1), 640, 480, 0, false, 21.0f / 9.0f, 1920, 823, 1920, 1080},
      {"negative aspect is the surface's", surface(1920, 1080, 1), 640, 480, 2, false, -1, 1707, 960, 1920, 1080},
      {"no surface", surface(0, 0, 0), 640, 480, 0, false, 0, 640, 480, 640, 480},
      {"scale 1.5, fit", surface(1000, 1000, 1), 640, 448, 1.5f, true, 0, 960, 672, 1000, 1000},
      {"scale 1.5, taller surface", surface(1000, 1000, 1), 640, 448, 1.5f, false, 0, 960, 960, 1000, 1000},
      {"fit, taller surface", surface(1000, 1000, 1), 640, 480, 0, true, 0, 1000, 750, 1000, 1000},
      {"zero configured size", surface(300, 200, 1), 0, 0, 0, false, 0, 300, 200, 300, 200},
      {"NaN scale", surface(800, 600, 1), 640, 480, NAN, false, 0, 800, 600, 800, 600},
      {"infinite aspect", surface(800, 600, 1), 640, 480, 0, false, INFINITY, 800, 600, 800, 600},
      {"tiny scale clamps to 1", surface(800, 600, 1), 640, 480, 1e-30f, true, 0, 1, 1, 800, 600},
  };
  for (const Case& c : cases) {
    const ZezedoWindowSize r = efb::calculate_size(c.surface, c.cw, c.ch, c.scale, c.fit, c.aspect);
    EXPECT_EQ(r.fbWidth, c.w) << c.what;
    EXPECT_EQ(r.fbHeight, c.h) << c.what;
    EXPECT_EQ(r.width, c.windowW) << c.what;
    EXPECT_EQ(r.height, c.windowH) << c.what;
    EXPECT_EQ(r.nativeFbWidth, c.surface.nativeFbWidth) << c.what;
    // A surface scale of 0 comes back as 1, so the result can be divided by.
    EXPECT_EQ(r.scale, c.surface.scale > 0 ? c.surface.scale : 1.0f) << c.what;
  }
}

TEST(EfbSize, ASurfaceWindowSizeIsKept) {
  // The fields are the window size, the framebuffer size (0 on input), the native pixels and the
  // scale.
  const ZezedoWindowSize r = efb::calculate_size({1000, 700, 0, 0, 2000, 1400, 2}, 640, 480, 0, false, 0);
  EXPECT_EQ(r.width, 1000u);
  EXPECT_EQ(r.height, 700u);
  EXPECT_EQ(r.fbWidth, 2000u);
}

TEST(EfbSize, SettersReportChanges) {
  efb::initialize({ZEZEDO_SURFACE_HEADLESS, 0, 0, 0, nullptr});
  EXPECT_FALSE(efb::set_scale(-1.0f)) << "stored as 0, which it was";
  EXPECT_TRUE(efb::set_scale(2.0f));
  EXPECT_FALSE(efb::set_scale(2.0f));
  // NaN is stored as 0. Kept as NaN it would compare unequal to itself, and setting it again would
  // report a change each time.
  EXPECT_TRUE(efb::set_scale(std::numeric_limits<float>::quiet_NaN())) << "2 became 0";
  EXPECT_FALSE(efb::set_scale(0.0f));
  EXPECT_TRUE(efb::set_display_aspect(-1.0f)) << "negative ratios are kept";
  // Infinity is stored as 0, which the next line shows by reporting no change.
  EXPECT_TRUE(efb::set_display_aspect(INFINITY));
  EXPECT_FALSE(efb::set_display_aspect(0.0f));
  EXPECT_TRUE(efb::set_aspect_fit(true));
  EXPECT_FALSE(efb::set_aspect_fit(true));
  // initialize resets scale and fit but keeps the display aspect.
  EXPECT_TRUE(efb::set_display_aspect(1.5f));
  EXPECT_TRUE(efb::set_scale(3.0f));
  efb::initialize({ZEZEDO_SURFACE_HEADLESS, 0, 0, 0, nullptr});
  // A change is reported for the same 3 as before, so initialize had put the scale back to 0. The
  // display aspect below reports none, so it survived.
  EXPECT_TRUE(efb::set_scale(3.0f));
  EXPECT_TRUE(efb::set_aspect_fit(true));
  EXPECT_FALSE(efb::set_display_aspect(1.5f));
  // The display aspect outlives initialize, so it has to be put back by hand. Left at 1.5, the
  // next test's 1920x1080 surface would give a width of 1620 and not 1920.
  efb::set_display_aspect(0.0f);
}

TEST(EfbSize, PendingAndAppliedBeforeTheFirstFrame) {
  efb::initialize({ZEZEDO_SURFACE_NATIVE_VIEW, 1920, 1080, 2, nullptr});
  const ZezedoWindowSize p = efb::pending_size();
  EXPECT_EQ(p.width, 960u);
  EXPECT_EQ(p.fbWidth, 1920u);
  EXPECT_EQ(p.nativeFbHeight, 1080u);
  // Until a frame applies a size, applied_size answers with the pending one, while applied_state
  // still shows the stored zeros.
  EXPECT_EQ(efb::applied_size(), p);
  efb::set_scale(1.0f);
  EXPECT_EQ(efb::pending_size().fbHeight, 480u);
  EXPECT_EQ(efb::applied_state().size.fbWidth, 0u) << "nothing applied";
  efb::set_display_size(0, 0, 0);
  const ZezedoWindowSize none = efb::pending_size();
  EXPECT_EQ(none.fbWidth, 640u) << "the game's size stands in for no surface";
  EXPECT_EQ(none.width, 640u);
  EXPECT_EQ(none.scale, 1.0f);
}

TEST(PresentViewport, LetterboxAndPillarbox) {
  struct Case {
    // W x H is the target and w x h the content. For 1280x1024 and 4:3 content the width fills,
    // the height is 960 and y is (1024 - 960) / 2 = 32. Odd margins round down: (1921 - 1440) / 2
    // gives 240. A side that would shrink below one pixel stays at 1. The 4000000000 cases need
    // products wider than 32 bits, and their offsets are compared as floats, where 1999999999.5
    // rounds to 2000000000.
    uint32_t W, H, w, h;
    float x, y, width, height;
  } cases[] = {
      {1920, 1080, 640, 480, 240, 0, 1440, 1080},
      {1280, 1024, 640, 480, 0, 32, 1280, 960},
      {640, 480, 640, 480, 0, 0, 640, 480},
      {1000, 1000, 1, 1000, 499, 0, 1, 1000},
      {3, 1, 1000, 1, 0, 0, 3, 1},
      {1921, 1080, 640, 480, 240, 0, 1440, 1080},
      {4000000000u, 4000000000u, 1, 4000000000u, 1999999999.5f, 0, 1, 4000000000.0f},
      {4000000000u, 4000000000u, 4000000000u, 1, 0, 1999999999.5f, 4000000000.0f, 1},
  };
  for (const Case& c : cases) {
    const zezedo::webgpu::Viewport v = zezedo::webgpu::calculate_present_viewport(c.W, c.H, c.w, c.h);
    EXPECT_EQ(v, (zezedo::webgpu::Viewport{c.x, c.y, c.width, c.height, 0, 1})) << c.W << "x" << c.H;
  }
  // One zero dimension is enough for an all-zero viewport, whose maximum depth is 0 and not the
  // usual 1.
  for (const auto& zero :
       {std::array<uint32_t, 4>{0, 1080, 640, 480}, {1920, 0, 640, 480}, {1920, 1080, 0, 480}, {1920, 1080, 640, 0}})
    EXPECT_EQ(zezedo::webgpu::calculate_present_viewport(zero[0], zero[1], zero[2], zero[3]),
              (zezedo::webgpu::Viewport{0, 0, 0, 0, 0, 0}));
}

TEST(Resampler, OnlyOneSelectsTheAreaFilter) {
  namespace zw = zezedo::webgpu;
  // A value outside the enumeration falls back to bilinear.
  zw::set_resampler(ZezedoSampler(5));
  EXPECT_EQ(zw::get_resampler(), ZEZEDO_SAMPLER_BILINEAR);
  EXPECT_EQ(zw::resample_uniform(320, 240).sampler_mode, 0u);
  // The C entry point and the C++ functions share one process-wide setting, which is why the test
  // puts it back at the end.
  zezedo_set_resampler(ZEZEDO_SAMPLER_AREA);
  const zw::ResampleUniform u = zw::resample_uniform(320, 240);
  EXPECT_EQ(u.sampler_mode, 1u);
  EXPECT_EQ(u.frame_width, 320.0f);
  EXPECT_EQ(u.frame_height, 240.0f);
  EXPECT_EQ(u.color_correction, 0.0f);
  zw::set_resampler(ZEZEDO_SAMPLER_BILINEAR);
}

}  // namespace
