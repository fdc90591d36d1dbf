// The widescreen fixes as golden streams: the box offset carried into
// scissor, viewport and projection, the marker windows with the crawl ring
// and the scope mask, the 2-D mode and the full-screen quads in perspective.
#include <bit>

#include "bridge_support.h"
#include "vi_fake.h"

// Hand-built graphics commands go into the bridge and the bytes it sends on are compared with
// exact expected streams. A test calls send() and then stream(), which returns the output so far
// and empties it, so a bare stream() discards set-up output. Two fixtures load a vertex format and
// a projection before their tests. The bridge carries the box offset, scissor, projection, open
// marker window and draw mode from one send to the next, so the order of sends within a test
// matters.
BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u16;
using rt::u32;
namespace g = rt::gfx;

u32 f(float v) { return std::bit_cast<u32>(v); }
// Register 0xFE is the write mask: setting all its bits first lets the whole value that follows
// take effect. The top byte of the word is the register number, so 0x21000000 writes 0 to register
// 0x21.
Bytes full(u32 word) { return cat({{0x61, 0xFE, 0xFF, 0xFF, 0xFF}, {0x61}, be32(word)}); }
// The x field fills the low ten bits and y the ten above them.
Bytes box(u32 x, u32 y) { return bp(0x59, x | y << 10); }
// Offsets from the box register: field × 2 − 340.
u32 field(int off) { return u32((off + 340) / 2); }
// Scale x, y, z, then offset x, y, z. The x and y offsets include 340, so 660 and 580 centre the
// viewport at 320, 240.
Bytes viewport(float sx, float sy, float ox, float oy) {
  return xf(0x101A, {f(sx), f(sy), f(16777215), f(ox), f(oy), f(16777215)});
}
// The last word, 1, selects an orthographic projection; the perspective load in FullScreen ends in
// 0.
Bytes ortho(float p0, float p1, float p2, float p3) { return xf(0x1020, {f(p0), f(p1), f(p2), f(p3), 0, f(-1), 1}); }

TEST_F(Bridge, ABoxOffsetOfTwoMovesScissorAndViewportWithoutAShift) {
  send(viewport(320, -240, 662, 582));
  send(ortho(0.003125f, -1, -0.0041666669f, 1));
  // Register 0x21 still holds 0 at this write, so the first pair expected below ends in
  // 0x21000000.
  send(bp(0x20, 1 | 1 << 12));  // top 1, left 1
  send(bp(0x21, 481 | 641 << 12));
  EXPECT_EQ(stream(), cat({viewport(320, -240, 662, 582), ortho(0.003125f, -1, -0.0041666669f, 1),
                           full(0x20000000 | 1 << 12 | 1), full(0x21000000), full(0x20000000 | 1 << 12 | 1),
                           full(0x21000000 | 641 << 12 | 481)}))
      << "either scissor register sends both whole, through bpFull";
  // 171 × 2 − 340 = 2 on both axes. Left and top go from 1 to −1 and are clamped to 0; right goes
  // from 641 to 639, bottom from 481 to 479, and the viewport offsets from 662, 582 to 660, 580.
  send(box(171, 171));
  EXPECT_EQ(stream(), cat({full(0x590D5B56), full(0x20000000), full(0x21000000 | 639 << 12 | 479),
                           viewport(320, -240, 660, 580), ortho(0.003125f, -1, -0.0041666669f, 1)}));
  send(box(171, 171));
  EXPECT_TRUE(stream().empty()) << "the same offset again sends nothing";
  // The game's own viewport load is replaced while an offset is in force.
  send(viewport(320, -240, 662, 582));
  EXPECT_EQ(stream(), viewport(320, -240, 660, 580));
}

TEST_F(Bridge, WhatTheViewportCannotTakeBecomesAProjectionShift) {
  send(ortho(0.003125f, -1, -0.0041666669f, 1));
  send(viewport(320, -240, 660, 580));
  stream();
  send(box(field(-100), field(0)));
  const Bytes got = stream();
  // f = 660 − 340 + 100 = 420, clamped to 320: a shift of 100 / 320.
  const Bytes tail = cat({viewport(320, -240, 660, 580), ortho(0.003125f, -1 + 0.3125f, -0.0041666669f, 1)});
  // Guards the iterator below, which would start before the buffer if the output were shorter than
  // the tail.
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(Bytes(got.end() - tail.size(), got.end()), tail);
  // A projection load while the shift is in force is followed by the shifted one.
  send(ortho(0.005f, -1, -0.0041666669f, 1));
  // The shift stays 0.3125 although p0 changed, because it comes from the viewport's half-width of
  // 320 and not from the projection's scale.
  EXPECT_EQ(stream(), cat({ortho(0.005f, -1, -0.0041666669f, 1), ortho(0.005f, -1 + 0.3125f, -0.0041666669f, 1)}));
}

TEST_F(Bridge, AnIncompleteViewportIsNotResent) {
  // Only two of the six words arrive, so the viewport's offsets are still unknown.
  send(xf(0x101A, {f(320), f(-240)}));
  stream();
  send(box(field(-100), field(0)));
  // The scissor moves right by the offset; the viewport waits for its last words.
  EXPECT_EQ(stream(), cat({full(0x590D5B56), full(0x20000000 | 100 << 12), full(0x21000000 | 100 << 12)}));
}

TEST_F(Bridge, OtherValuesOfTheMarkerRegisterAreOrdinaryWrites) {
  send(bp(0x7E, 0x123456));
  EXPECT_EQ(stream(), bp(0x7E, 0x123456));
  EXPECT_EQ(g::shadow().bp[0x7E], 0x123456u);
  // The last hex digit opens (1) or closes (0) a window, and the digit before it picks which one.
  send(bp(0x7E, 0x5C5201));
  send(bp(0x7E, 0x5C5200));
  EXPECT_TRUE(stream().empty());
  EXPECT_EQ(g::shadow().bp[0x7E], 0x123456u) << "markers are never stored";
}

// The overlay pass's vertices: s16 position, RGBA8 colour, s16 texture coordinate pair.
class Overlay : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    // g_vi is shared by the whole program, so a retrace count set by one test would otherwise
    // reach the next.
    g_vi = FakeVi{};
    send(cp(0x50, 0x2200));
    send(cp(0x60, 1));
    send(cp(0x70, 6 | 5 << 14));
    send(ortho(0.003125f, -1, -0.0041666669f, 1));
    stream();
  }
  static Bytes vertex(int x, int y, rt::u8 alpha) {
    return cat({{rt::u8(u16(x) >> 8), rt::u8(x), rt::u8(u16(y) >> 8), rt::u8(y)}, {0, 0, 0, alpha}, {0, 0, 0, 0}});
  }
  // The first two vertices take alpha a01 and the last two a23.
  static Bytes quad(std::initializer_list<std::pair<int, int>> at, rt::u8 a01, rt::u8 a23) {
    Bytes out = {0x80, 0x00, 0x04};
    int i = 0;
    for (auto [x, y] : at) out = cat({out, vertex(x, y, i++ < 2 ? a01 : a23)});
    return out;
  }
  // Transparent on one edge and 0xA0 on the other: this alpha pattern marks a ring, since the same
  // corners with an even 0x40 are drawn as an ordinary quad.
  static Bytes ringQuad() { return quad({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0, 0xA0); }
};

TEST_F(Overlay, TheCrawlRingInTheDropWindowIsLeftOut) {
  g_vi.retraces = 77;
  send(bp(0x7E, 0x5C5231));
  testing::internal::CaptureStderr();
  for (int i = 0; i < 16; ++i) send(ringQuad());
  EXPECT_TRUE(stream().empty()) << "no ring quad reaches zezedo";
  // Closing the window writes the summary line, so the capture has to be running before this
  // marker.
  send(bp(0x7E, 0x5C5230));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("crawl view's ring: 16 draws (left out)"), std::string::npos) << log;
  EXPECT_EQ(g::shadeRingSeenAt(), 77u);
  EXPECT_EQ(g::frameDraws().draws, 16u) << "dropped ring quads still count";
}

TEST_F(Overlay, RingQuadsInTheScreenSpaceAllWindowAreOneLayer) {
  send(bp(0x7E, 0x5C5221));
  send(ringQuad());
  const Bytes got = stream();
  EXPECT_EQ(got, cat({{0x50, 0x00, 0x3D, 1}, ringQuad()})) << "a ring quad is screen-space";
  const Bytes plain = quad({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0x40, 0x40);
  send(plain);
  // The mode goes back to 0 ahead of the first draw that is not screen-space.
  EXPECT_EQ(stream(), cat({{0x50, 0x00, 0x3D, 0}, plain}));
  testing::internal::CaptureStderr();
  send(bp(0x7E, 0x5C5220));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("overlay pass: 1 ring-like quads (not the crawl view's ring)"), std::string::npos) << log;
  EXPECT_EQ(g::shadeRingSeenAt(), 0u);
}

TEST_F(Overlay, OpaqueScopeQuadsReachTheSidesOfAWidePicture) {
  send(bp(0x7E, 0x5C5221));
  const Bytes game = quad({{12000, 3584}, {-9000, 3584}, {9000, 3584}, {4096, 3584}}, 0xFF, 0xFF);
  send(game);
  // Far x values are tripled about 4096: 12000 gives 4096 + 3 × 7904 = 27808, while −9000 gives
  // −35192 and is clamped to the s16 minimum. 9000 and 4096 are near enough to stay.
  const Bytes want = quad({{27808, 3584}, {-32768, 3584}, {9000, 3584}, {4096, 3584}}, 0xFF, 0xFF);
  EXPECT_EQ(stream(), cat({{0x50, 0x00, 0x3D, 2}, want})) << "kept at 4:3, far vertices scaled out";
  // Inside the area it is an ordinary draw.
  const Bytes inside = quad({{0, 0}, {8000, 0}, {8000, 7000}, {0, 7000}}, 0xFF, 0xFF);
  send(inside);
  EXPECT_EQ(stream(), cat({{0x50, 0x00, 0x3D, 0}, inside}));
  testing::internal::CaptureStderr();
  send(bp(0x7E, 0x5C5220));
  // The quad inside the area is not counted, hence 1.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("scope mask: 1 draws (kept round at 4:3)"), std::string::npos);
}

TEST_F(Overlay, TheScreenSpaceWindowSendsOrthographicDrawsNotAtScaleOne) {
  send(bp(0x7E, 0x5C5201));
  const Bytes draw = quad({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0x40, 0x40);
  send(draw);
  EXPECT_EQ(stream(), cat({{0x50, 0x00, 0x3D, 1}, draw}));
  send(ortho(1, 0, 1, 0));
  stream();
  send(draw);
  EXPECT_EQ(stream(), cat({{0x50, 0x00, 0x3D, 0}, draw})) << "p0 exactly 1";
  send(bp(0x7E, 0x5C5211));
  send(draw);
  // The mode is already 0 from the draw before, so no 0x3D command is repeated. The two zero words
  // are the shift.
  EXPECT_EQ(stream(), cat({{0x50, 0x00, 0x3E, 1}, be32(0), be32(0), draw})) << "the fill window with no shift";
}

// A quad in perspective at z = −1 with an identity position matrix: its
// corners at ±s in normalised device coordinates.
class FullScreen : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    send(cp(0x50, 0x200));
    send(cp(0x60, 0));
    send(cp(0x70, 9));
    send(cp(0x30, 0));
    send(xf(0x0000, {f(1), 0, 0, 0, 0, f(1), 0, 0, 0, 0, f(1), 0}));
    // With this projection w = −z, which is 1 at z = −1, so x and y reach the screen unscaled.
    send(xf(0x1020, {f(1), 0, f(1), 0, 0, f(-1), 0}));
    stream();
  }
  // Three header bytes and four vertices of 12 bytes make the 51 bytes the tests slice by.
  static Bytes quad(float s) {
    Bytes out = {0x80, 0x00, 0x04};
    for (auto [x, y] : {std::pair<float, float>{-s, -s}, {s, -s}, {s, s}, {-s, s}})
      out = cat({out, be32(f(x)), be32(f(y)), be32(f(-1))});
    return out;
  }
};

TEST_F(FullScreen, AQuadCoveringThePictureIsDrawnAgainOnFourSides) {
  send(quad(1.0f));
  const Bytes got = stream();
  ASSERT_EQ(got.size(), 5 * quad(1.0f).size());
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 51), quad(1.0f));
  // Beyond the min-X side: the max-X vertices take their partners' data, the
  // min-X ones move out to −1 − 4 × 2 = −9.
  Bytes left = {0x80, 0x00, 0x04};
  for (auto [x, y] : {std::pair<float, float>{-9, -1}, {-1, -1}, {-1, 1}, {-9, 1}})
    left = cat({left, be32(f(x)), be32(f(y)), be32(f(-1))});
  EXPECT_EQ(Bytes(got.begin() + 51, got.begin() + 102), left);
  Bytes bottom = {0x80, 0x00, 0x04};
  // The same rule in y: the max-Y vertices drop to −1 and the min-Y ones move out to −1 − 4 × 2 =
  // −9. This side is sent last.
  for (auto [x, y] : {std::pair<float, float>{-1, -9}, {1, -9}, {1, -1}, {-1, -1}})
    bottom = cat({bottom, be32(f(x)), be32(f(y)), be32(f(-1))});
  EXPECT_EQ(Bytes(got.end() - 51, got.end()), bottom);
}

TEST_F(FullScreen, AQuadShortOfTheEdgesOrBehindTheEyeIsNotExtended) {
  send(quad(0.97f));
  EXPECT_EQ(stream(), quad(0.97f));
  Bytes behind = quad(1.0f);
  for (int i = 0; i < 4; ++i) {
    const Bytes z = be32(f(1));
    // Skips the 3-byte header, the earlier vertices and this one's x and y; for i = 1 that is byte
    // 23. z = 1 makes w negative, which puts the quad behind the eye.
    std::copy(z.begin(), z.end(), behind.begin() + 3 + 12 * i + 8);
  }
  send(behind);
  EXPECT_EQ(stream(), behind);
}

}  // namespace
