// The overlay pass on llvmpipe: the game's commands through the bridge into
// zezedo, headless in a 1280 x 960 window, and the pass read back. The
// crawl view's ring (16 black quads fading in alpha) between the drop
// window's markers never reaches the picture; without the markers it does.
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <string>

#include "bridge_support.h"
#include "headless_graphics.h"
#include "runtime/settings/settings.h"
#include "texture_readback.h"
#include "vi_fake.h"
#include "zezedo/lib/gfx/frame/custom_types.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u32;
using rt::u8;
namespace g = rt::gfx;
namespace zg = zezedo::gfx;

constexpr u32 kW = 1280, kH = 960;

u32 f(float v) { return std::bit_cast<u32>(v); }

// A quad of four vertices: 16-bit integer positions, RGBA8 colour, a
// 16-bit texture coordinate; 51 bytes, as the game draws its overlays.
struct V {
  rt::i16 x, y;
  u8 r, g, b, a;
};
Bytes quad(const V (&v)[4]) {
  Bytes out = {0x80, 0x00, 0x04};
  for (const V& p : v) {
    const Bytes b = {u8(p.x >> 8), u8(p.x), u8(p.y >> 8), u8(p.y), p.r, p.g, p.b, p.a, 0, 0, 0, 0};
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}
Bytes fill(rt::i16 x0, rt::i16 y0, rt::i16 x1, rt::i16 y1, u8 r, u8 g, u8 b) {
  return quad({{x0, y0, r, g, b, 255}, {x1, y0, r, g, b, 255}, {x1, y1, r, g, b, 255}, {x0, y1, r, g, b, 255}});
}
// One band of the ring: alpha 0 above, 0xA0 below.
Bytes ringQuad(rt::i16 y) {
  return quad({{0, y, 0, 0, 0, 0},
               {300, y, 0, 0, 0, 0},
               {300, rt::i16(y + 30), 0, 0, 0, 0xA0},
               {0, rt::i16(y + 30), 0, 0, 0, 0xA0}});
}

std::array<u8, 3> rgb(const std::vector<u8>& p, u32 x, u32 y) {
  const u8* q = &p[(size_t(y) * kW + x) * 4];
  return {q[0], q[1], q[2]};
}
constexpr std::array<u8, 3> kMagenta = {255, 0, 255}, kBlack = {0, 0, 0};

class Overlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(s_graphics.start("1280x960", "qv_gfx_overlay")); }
  static void TearDownTestSuite() { s_graphics.stop(); }
  void SetUp() override {
    g::resetBridge();
    rt::settings::get().aspect = rt::settings::Aspect::A4_3;
    testing::internal::CaptureStderr();
  }
  void TearDown() override { testing::internal::GetCapturedStderr(); }

  // The state the game's 2-D drawing runs in: the vertex format above,
  // colour straight from the vertices, orthographic over 640 x 480.
  static void setUp2D() {
    send(cp(0x50, 0x2200));
    send(cp(0x60, 1));
    send(cp(0x70, 6u | 1u << 13 | 5u << 14 | 1u << 21 | 3u << 22));
    for (rt::u16 a : {0x1008, 0x1009, 0x100E, 0x1010}) send(xf(a, {1}));
    send(xf(0x103F, {0}));
    for (auto [reg, v] : {std::pair<u8, u32>{0x00, 0x000010},
                          {0xC0, 0x08FFFA},
                          {0xC1, 0x08FFD0},
                          {0x28, 0x00003F},
                          {0x41, 0x000018},
                          {0x40, 0x000000},
                          {0xF3, 0x3F0000}})
      send(bp(reg, v));
    send(xf(0x0000, {f(1), 0, 0, 0, 0, f(1), 0, 0, 0, 0, f(1), 0}));
    send(cp(0x30, 0));
    send(xf(0x1018, {0}));
    send(bp(0x59, 170 | 170 << 10));  // no box offset
    send(bp(0x20, 0x154154));
    send(bp(0x21, 0x3D3333));
    send(xf(0x101A, {f(320), f(-240), f(16777215), f(660), f(580), f(16777215)}));
    send(xf(0x1020, {0x3B4CCCCD, f(-1), 0xBB888889, f(1), 0, f(-0.5f), 1}));
  }

  // A magenta picture, the ring (between `open` and `close` when given) and
  // a black bar below it that is no ring; the pass as drawn.
  static std::vector<u8> frame(u32 open, u32 close) {
    // Each frame from a fresh shadow: every register goes to zezedo again.
    g::resetBridge();
    setUp2D();
    send(fill(0, 0, 640, 480, 255, 0, 255));
    if (open) send(bp(0x7E, open));
    for (rt::i16 i = 0; i < 16; ++i) send(ringQuad(rt::i16(i * 25)));
    send(fill(0, 420, 300, 470, 0, 0, 0));
    if (close) send(bp(0x7E, close));
    zg::ResolvedTargets r;
    EXPECT_TRUE(zg::resolve_pass({.color = true}, r));
    g::endFrame();
    zg::render_worker::synchronize();
    if (!r.color || r.width != kW || r.height != kH) return {};
    return readTexture(r.color, r.width, r.height);
  }

  static inline HeadlessGraphics s_graphics;
};

TEST_F(Overlay, TheRingBetweenTheDropMarkersIsLeftOutOfThePicture) {
  // Pipelines are built in the background and a draw whose pipeline is not
  // ready is skipped: frames without markers until the picture shows.
  std::vector<u8> drawn;
  auto shown = [&] { return drawn.size() == size_t(kW) * kH * 4 && rgb(drawn, 1000, 400) == kMagenta; };
  for (int i = 0; i < 500 && !shown(); ++i) {
    if (i) usleep(10000);
    drawn = frame(0, 0);
  }
  ASSERT_TRUE(shown()) << "the pipeline was never built";
  for (auto [x, y] : {std::pair<u32, u32>{40, 40}, {300, 400}, {580, 780}, {300, 890}})
    EXPECT_EQ(rgb(drawn, x, y), kBlack) << x << "," << y;
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();

  const std::vector<u8> dropped = frame(0x5C5231, 0x5C5230);
  ASSERT_EQ(dropped.size(), size_t(kW) * kH * 4);
  const std::string text = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_NE(text.find("crawl view's ring: 16 draws (left out)"), std::string::npos) << text;
  EXPECT_NE(g::shadeRingSeenAt(), 0u);
  // Picture pixels at twice the 640 x 480 coordinates.
  for (auto [x, y] : {std::pair<u32, u32>{40, 40}, {300, 400}, {580, 780}, {1000, 400}})
    EXPECT_EQ(rgb(dropped, x, y), kMagenta) << x << "," << y;
  EXPECT_EQ(rgb(dropped, 300, 890), kBlack) << "the bar is no ring quad";
}

TEST_F(Overlay, FifteenRingLikeQuadsAreNoCrawlRing) {
  setUp2D();
  send(bp(0x7E, 0x5C5231));
  for (rt::i16 i = 0; i < 15; ++i) send(ringQuad(rt::i16(i * 25)));
  send(bp(0x7E, 0x5C5230));
  g::endFrame();
  zg::render_worker::synchronize();
  const std::string text = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_NE(text.find("overlay pass: 15 ring-like quads (not the crawl view's ring)"), std::string::npos) << text;
  EXPECT_EQ(g::shadeRingSeenAt(), 0u);
}

}  // namespace
