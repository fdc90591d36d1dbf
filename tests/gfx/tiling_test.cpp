// Menu tiling: runs of tile textures, the copies beside the 4:3 picture for
// the aspect in use, the eviction of unused tiles and the switch.
#include <algorithm>
#include <bit>

#include "bridge_support.h"
#include "runtime/settings/settings.h"
#include "vi_fake.h"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u32;
namespace g = rt::gfx;
using Aspect = rt::settings::Aspect;

u32 f(float v) { return std::bit_cast<u32>(v); }
Bytes ortho(float p1) { return xf(0x1020, {f(0.003125f), f(p1), f(-0.0041666669f), f(1), 0, f(-1), 1}); }

size_t count(const Bytes& hay, const Bytes& needle) {
  size_t n = 0;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
  return n;
}

TEST(TileCopies, OnePerSideUpTo32By9AndTwoAt48By9) {
  struct {
    Aspect aspect;
    u32 copies;
  } cases[] = {{Aspect::A4_3, 0}, {Aspect::A16_10, 1}, {Aspect::A16_9, 1}, {Aspect::A21_9, 1}, {Aspect::A32_9, 1},
               {Aspect::A48_9, 2}};
  for (auto c : cases) {
    rt::settings::get().aspect = c.aspect;
    EXPECT_EQ(g::tileCopies(), c.copies) << rt::settings::aspectName(c.aspect);
  }
  rt::settings::get().aspect = Aspect::A4_3;
}

class Tiling : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    rt::settings::get().aspect = Aspect::A16_9;
    g::setMenuTiling(true);
    send(ortho(-1));
    send(cp(0x60, 1));  // texture coordinate 0 direct
    send(bp(0x00, 1));  // one generated coordinate
    stream();
  }
  void TearDown() override {
    g::setMenuTiling(false);
    rt::settings::get().aspect = Aspect::A4_3;
  }
  // A draw of a 64 x 64 CMPR texture at `address`.
  void tile(u32 address, u32 format = 14) {
    send(bp(0x88, format << 20 | 63 | 63 << 10));
    send(bp(0x94, address / 32));
    send(kDraw);
  }
  void frames(u32 to) {
    while (g::frameCounter() < to) {
      g::detail::ensureFrame();
      g::endFrame();
    }
  }
  const Bytes kDraw = drawCmd(0x80, 4, 0);
};

TEST_F(Tiling, EightTilesInARunAreDrawnBesideThePicture) {
  for (u32 i = 0; i < 7; ++i) tile(0x00400000 + 0x800 * i);
  EXPECT_EQ(g::tileTextureCount(), 0u) << "seven tiles are no run yet";
  EXPECT_EQ(count(stream(), kDraw), 7u);
  tile(0x00400000 + 0x800 * 7);
  EXPECT_EQ(g::tileTextureCount(), 8u);
  Bytes got = stream();
  // At 16:9 one copy each side: two more draws, the projection moved by a
  // picture width to each side, then put back.
  EXPECT_EQ(count(got, kDraw), 3u);
  const Bytes tail = cat({ortho(1), kDraw, ortho(-3), kDraw, ortho(-1)});
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(Bytes(got.end() - tail.size(), got.end()), tail);
  // The run is confirmed: the next tile is a tile texture at once.
  tile(0x00400000 + 0x800 * 8);
  EXPECT_EQ(g::tileTextureCount(), 9u);
  EXPECT_EQ(count(stream(), kDraw), 3u);
  // A gap of more than 64 KiB starts a new run.
  tile(0x00500000);
  EXPECT_EQ(count(stream(), kDraw), 1u);
}

TEST_F(Tiling, TexturesNotCmprOrOutOfSizeAreNoTiles) {
  for (u32 i = 0; i < 8; ++i) tile(0x00400000 + 0x800 * i, 6);
  EXPECT_EQ(g::tileTextureCount(), 0u);
  send(bp(0x88, 14u << 20 | 511 | 7 << 10));  // 512 x 8
  for (u32 i = 0; i < 8; ++i) {
    send(bp(0x94, (0x00400000 + 0x800 * i) / 32));
    send(kDraw);
  }
  EXPECT_EQ(g::tileTextureCount(), 0u);
}

TEST_F(Tiling, ATileUnusedFor121FramesGoesAtTheNextMultipleOf64) {
  frames(10);
  for (u32 i = 0; i < 8; ++i) tile(0x00400000 + 0x800 * i);
  ASSERT_EQ(g::tileTextureCount(), 8u);
  frames(129);
  EXPECT_EQ(g::tileTextureCount(), 8u) << "at frame 128 it was 118 frames old";
  frames(192);
  EXPECT_EQ(g::tileTextureCount(), 8u);
  frames(193);
  EXPECT_EQ(g::tileTextureCount(), 0u) << "dropped at frame 192";
}

TEST_F(Tiling, TheSwitchDropsTheTilesBothWays) {
  for (u32 i = 0; i < 8; ++i) tile(0x00400000 + 0x800 * i);
  ASSERT_EQ(g::tileTextureCount(), 8u);
  g::setMenuTiling(false);
  EXPECT_EQ(g::tileTextureCount(), 0u);
  stream();
  tile(0x00400000);
  EXPECT_EQ(count(stream(), kDraw), 1u) << "off: nothing is tiled";
  g::setMenuTiling(true);
  EXPECT_EQ(g::tileTextureCount(), 0u);
}

TEST_F(Tiling, AtFourByThreeTilesAreKnownButNotCopied) {
  rt::settings::get().aspect = Aspect::A4_3;
  for (u32 i = 0; i < 8; ++i) tile(0x00400000 + 0x800 * i);
  EXPECT_EQ(g::tileTextureCount(), 8u);
  EXPECT_EQ(count(stream(), kDraw), 8u);
}

}  // namespace
