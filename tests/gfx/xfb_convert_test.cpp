// YUYV values, sampling positions and the half-resolution copy.
#include "gfx/xfb_convert.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace rt;
using Bytes = std::vector<u8>;

TEST(Yuyv, Bt601LimitedRange) {
  struct Case {
    u8 a[3], b[3];
    u8 want[4];
  } cases[] = {
      {{255, 255, 255}, {255, 255, 255}, {235, 128, 235, 128}},
      {{0, 0, 0}, {0, 0, 0}, {16, 128, 16, 128}},
      {{255, 0, 0}, {255, 0, 0}, {82, 90, 82, 240}},
      {{0, 0, 255}, {0, 0, 255}, {41, 240, 41, 110}},
      // Chroma is the pair's average; each luma its own pixel's.
      {{255, 255, 255}, {0, 0, 0}, {235, 128, 16, 128}},
  };
  for (const Case& c : cases) {
    u8 out[4];
    rt::gfx::yuyvPair(c.a, c.b, out);
    EXPECT_EQ(Bytes(out, out + 4), Bytes(c.want, c.want + 4)) << int(c.a[0]) << "," << int(c.a[2]);
  }
}

// Each pixel holds its own column in red and row in green (mod 256), blue 0.
struct Grid {
  u32 w, h, pitch;
  Bytes px;
  Grid(u32 w_, u32 h_, bool bgra = false) : w(w_), h(h_), pitch((w_ * 4 + 255) / 256 * 256), px(size_t(pitch) * h_) {
    for (u32 y = 0; y < h; ++y)
      for (u32 x = 0; x < w; ++x) {
        u8* p = &px[size_t(y) * pitch + x * 4];
        p[bgra ? 2 : 0] = u8(x), p[1] = u8(y), p[bgra ? 0 : 2] = 0, p[3] = 255;
      }
  }
  rt::gfx::PictureView view(bool bgra = false) const { return {px.data(), w, h, pitch, bgra}; }
};

TEST(Yuyv, SamplesPixelCentres) {
  const Grid g(1280, 960);
  const Bytes out = rt::gfx::pictureToYuyv(g.view(), 640, 480);
  ASSERT_EQ(out.size(), 640u * 2 * 480);
  // Line i samples row 2i + 1; the first pair columns 1 and 3.
  for (u32 line : {0u, 1u, 2u, 100u}) {
    const u8 a[3] = {1, u8(2 * line + 1), 0}, b[3] = {3, u8(2 * line + 1), 0};
    u8 want[4];
    rt::gfx::yuyvPair(a, b, want);
    EXPECT_EQ(Bytes(&out[line * 1280], &out[line * 1280] + 4), Bytes(want, want + 4)) << line;
  }
  // The same picture stored BGRA gives the same lines.
  const Grid bgra(1280, 960, true);
  EXPECT_EQ(rt::gfx::pictureToYuyv(bgra.view(true), 640, 480), out);
}

TEST(HalfCopy, AveragesBlocksAndQuantisesAs565) {
  const Grid g(1279, 959);
  u32 w2 = 0, h2 = 0;
  const Bytes half = rt::gfx::halfResolutionCopy(g.view(), w2, h2);
  EXPECT_EQ(w2, 640u);
  EXPECT_EQ(h2, 480u);
  ASSERT_EQ(half.size(), 640u * 480 * 4);
  auto px = [&](u32 x, u32 y) { return Bytes(&half[(size_t(y) * w2 + x) * 4], &half[(size_t(y) * w2 + x) * 4] + 4); };
  // (0,0): red (0+1+0+1+2)>>2 = 1 → 0; green 1 → 0.
  EXPECT_EQ(px(0, 0), (Bytes{0, 0, 0, 255}));
  // (10, 20): red avg of 20,21 → (82+2)>>2 = 21 → 0x10|0 = 16; green avg of 40,41 → 41 → 0x28|0 = 40.
  EXPECT_EQ(px(10, 20), (Bytes{16, 40, 0, 255}));
  // Last column: column 1278 with itself (1278 mod 256 = 254): 254 → 0xF8|7 = 255.
  EXPECT_EQ(px(639, 0)[0], 255);
  // Last row: row 958 with itself (958 mod 256 = 190): 190 → 0xBC|2 = 190.
  EXPECT_EQ(px(0, 479)[1], 190);
}

}  // namespace
