// EFB copies: the copy formats, texture copies described to zezedo with
// their destination record, and display copies outside any shown XFB.
#include "gfx/copies.h"

#include <algorithm>

#include "bridge_support.h"
#include "gfx/state.h"
#include "gfx/textures.h"
#include "vi_fake.h"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u32;
namespace g = rt::gfx;

TEST_F(Bridge, CopyFormats) {
  struct Case {
    u32 pixelFormat, value, format;
  } cases[] = {
      {0, 0x0 << 4, 32},
      {0, 0x4 << 4, 4},
      {0, 0x6 << 4, 6},
      {0, 0x8 | 0x4 << 4, 44},
      {0, 0x8 | 0x5 << 4, 6},
      {0, 0x18000, 0},
      {0, 0x18000 | 6 << 4, 38},
      {0, 0x18000 | 0x8, 1},
      {0, 0x10000 | 3 << 4, 35},  // one intensity bit alone is colour
      {3, 0x0, 48},
      {3, 0x8 | 4 << 4, 60},
      {3, 0x8 | 5 << 4, 22},
      {3, 0x18000 | 1 << 4, 17},
  };
  for (const Case& c : cases) {
    send(bp(0x43, c.pixelFormat));
    EXPECT_EQ(g::copyFormat(c.value), c.format) << std::hex << c.pixelFormat << " " << c.value;
  }
  EXPECT_EQ(g::copyGeometry(40).bits, 8u);
  EXPECT_EQ(g::copyGeometry(48).blockW, 8u);
  EXPECT_EQ(g::copyGeometry(22).blockBytes, 64u);
  EXPECT_EQ(g::copyGeometry(59).bits, 16u);
  EXPECT_EQ(g::copyGeometry(4).bits, 16u);
}

Bytes rect(u32 x, u32 y, u32 w, u32 h) { return cat({be32(x), be32(y), be32(w), be32(h)}); }

TEST_F(Bridge, TextureCopyIsDescribedThenForwarded) {
  constexpr u32 kDest = 0x00600000;
  send(bp(0x49, 8 | 16 << 10));   // source 8, 16
  send(bp(0x4A, 99 | 49 << 10));  // 100 x 50
  send(bp(0x4B, kDest / 32));
  stream();
  const Bytes copy = bp(0x52, 0x000200 | 6 << 4 | 1 << 11);  // half, RGBA8, clearing
  send(copy);
  const Bytes want = cat({{0x50, 0x00, 0x35},
                          rect(8, 16, 100, 50),
                          {0x50, 0x00, 0x36},
                          be32(50),
                          be32(25),
                          be32(6),
                          {1},
                          {0x50, 0x00, 0x37},
                          hostPtr(rt::physPtr(kDest, 32)),
                          copy});
  EXPECT_EQ(stream(), want);
  const auto d = g::findCopyDest(kDest);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->width, 50u);
  EXPECT_EQ(d->height, 25u);
  EXPECT_EQ(d->bits, 32u);
  EXPECT_EQ(d->bytes, 64u * 13 * 7);
  // A smaller copy to the same place keeps the larger byte size.
  send(bp(0x4A, 7 | 7 << 10));
  send(bp(0x52, 6 << 4));
  EXPECT_EQ(g::findCopyDest(kDest)->bytes, 64u * 13 * 7);
  EXPECT_EQ(g::findCopyDest(kDest)->width, 8u);
}

// The radio snapshot written by the CPU over an EFB copy: zezedo drops its
// copy texture once, and the bridge forgets the destination.
TEST_F(Bridge, ASnapshotOverAnEfbCopyDropsTheCopyOnce) {
  constexpr u32 kDest = 0x00600000;
  g::setBridgeEnabled(true);
  send(bp(0x49, 0));
  send(bp(0x4A, 159 | 119 << 10));
  send(bp(0x4B, kDest / 32));
  send(bp(0x52, 4 << 4));
  ASSERT_TRUE(g::isCopyDest(kDest));
  stream();
  g::tallcomSnapshotWritten(kDest, 160, 120, true);
  EXPECT_EQ(stream(), cat({{0x50, 0x00, 0x34}, hostPtr(rt::physPtr(kDest, 1))}));
  EXPECT_FALSE(g::isCopyDest(kDest));
  EXPECT_EQ(g::tallcom().address, kDest);
  g::tallcomSnapshotWritten(kDest, 160, 120, true);
  EXPECT_TRUE(stream().empty()) << "once";
  g::setBridgeEnabled(false);
}

TEST_F(Bridge, ADisplayCopyOutsideTheShownXfbGoesAsATextureCopy) {
  constexpr u32 kDest = 0x00700000;
  send(bp(0x49, 0));
  send(bp(0x4A, 639 | 479 << 10));
  send(bp(0x4B, kDest / 32));
  send(bp(0x4D, 640 * 2 / 32));
  stream();
  send(bp(0x52, 0x004000 | 1 << 11));
  const Bytes got = stream();
  const Bytes tail = bp(0x52, 1 << 11);  // bit 14 cleared
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(Bytes(got.end() - tail.size(), got.end()), tail);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 3), (Bytes{0x50, 0x00, 0x35}));
  EXPECT_TRUE(g::isCopyDest(kDest));
  EXPECT_FALSE(g::frameDraws().efbFresh);
  EXPECT_FALSE(g::copyStats().displayCopyThisFrame);
}

constexpr u32 kFront = 0x00700000, kPrevious = 0x00800000, kStride = 1280;

class DisplayCopies : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    g_vi = FakeVi{kFront, kPrevious, 480, 0};
    send(bp(0x4D, kStride / 32));
  }
  // The other cases show no XFB.
  void TearDown() override { g_vi = FakeVi{}; }
  // A non-clearing display copy of `h` lines from EFB line 0 to `dest`.
  void copyTo(u32 dest, u32 h = 480) {
    send(bp(0x49, 0));
    send(bp(0x4A, 639 | (h - 1) << 10));
    send(bp(0x4B, dest / 32));
    send(bp(0x52, 0x004000));
  }
  void drawSomething() { send(drawCmd(0x90, 3, 0)); }
};

TEST_F(DisplayCopies, AWholePictureIntoTheShownXfbPresents) {
  drawSomething();
  stream();
  copyTo(kFront);
  EXPECT_EQ(g::frameCounter(), 1u);
  const Bytes got = stream();
  const Bytes want = cat({bp(0x49, 0),
                          bp(0x4A, 639 | 479 << 10),
                          bp(0x4B, kFront / 32),
                          {0x50, 0x00, 0x43},
                          be32(kFront),
                          {0},
                          {0x50, 0x00, 0x3C},
                          be32(0),
                          be32(480),
                          {0x50, 0x00, 0x3B},
                          rect(0, 0, 640, 480),
                          bp(0x52, 0x004000)});
  EXPECT_EQ(got, want);
  EXPECT_EQ(g::copyStats().xfbLines, 480u);
  // The same picture copied again with nothing drawn: shown, not presented again.
  copyTo(kFront);
  EXPECT_EQ(g::frameCounter(), 1u);
  EXPECT_EQ(g::copyStats().recopies, 1u);
}

TEST_F(DisplayCopies, HalvesPresentOnceTheLastLineIsCopied) {
  drawSomething();
  copyTo(kFront, 240);
  EXPECT_EQ(g::frameCounter(), 0u) << "the top half alone";
  copyTo(kFront + 240 * kStride, 240);
  EXPECT_EQ(g::frameCounter(), 1u);
  // A copy that is not on a line of either XFB goes as a texture copy.
  drawSomething();
  copyTo(kFront + 64);
  EXPECT_EQ(g::frameCounter(), 1u);
  EXPECT_TRUE(g::isCopyDest(kFront + 64));
}

TEST_F(DisplayCopies, HiddenXfbRunsPresentAfter120OrALongFrame) {
  drawSomething();
  copyTo(kPrevious);
  EXPECT_EQ(g::frameCounter(), 1u);
  for (int i = 0; i < 120; ++i) {
    drawSomething();
    copyTo(kPrevious);
  }
  EXPECT_EQ(g::frameCounter(), 1u) << "120 copies into the hidden XFB with no flip";
  EXPECT_EQ(g::copyStats().hiddenRuns, 1u);
  drawSomething();
  copyTo(kPrevious);
  EXPECT_EQ(g::frameCounter(), 2u) << "the 121st presents";
  drawSomething();
  copyTo(kPrevious);
  EXPECT_EQ(g::frameCounter(), 2u) << "a new run";
  for (int i = 0; i < 40000; ++i) drawSomething();
  copyTo(kPrevious);
  EXPECT_EQ(g::frameCounter(), 3u) << "a frame of 40,000 draws is shown anyway";
  // A flip between copies is a new picture.
  drawSomething();
  copyTo(kPrevious);
  EXPECT_EQ(g::frameCounter(), 3u);
  g_vi.flips = 1;
  drawSomething();
  copyTo(kPrevious);
  EXPECT_EQ(g::frameCounter(), 4u);
}

// Double buffering starts with a picture copied into the second XFB before
// the game hands that one to the VI: it presents like the first.
TEST_F(DisplayCopies, TheFirstPictureIntoTheSecondXfbPresentsBeforeTheVideoInterfaceKnowsIt) {
  constexpr u32 kSecond = 0x00900000;
  g_vi = FakeVi{kFront, 0, 480, 0};
  drawSomething();
  copyTo(kSecond);
  EXPECT_EQ(g::frameCounter(), 0u) << "no picture placed yet, so nothing to take the size from";
  EXPECT_TRUE(g::isCopyDest(kSecond));
  drawSomething();
  copyTo(kFront);
  EXPECT_EQ(g::frameCounter(), 1u);
  drawSomething();
  stream();
  copyTo(kSecond + 0x10000);
  EXPECT_EQ(g::frameCounter(), 2u);
  const Bytes info = cat({{0x50, 0x00, 0x43}, be32(kSecond + 0x10000), {0}});
  const Bytes got = stream();
  EXPECT_NE(std::search(got.begin(), got.end(), info.begin(), info.end()), got.end()) << "placed as an XFB";
  // Part of a picture or another size outside the shown XFB stays a texture copy.
  drawSomething();
  copyTo(kSecond + 0x20000, 240);
  EXPECT_EQ(g::frameCounter(), 2u);
  EXPECT_TRUE(g::isCopyDest(kSecond + 0x20000));
  // Once the VI has shown two buffers, a third place is no XFB.
  g_vi.previous = kSecond;
  drawSomething();
  copyTo(0x00A00000);
  EXPECT_EQ(g::frameCounter(), 2u);
  EXPECT_TRUE(g::isCopyDest(0x00A00000));
}

TEST_F(DisplayCopies, WithoutXfbEmulationTheFrameEndsBeforeTheCopy) {
  setenv("J5_NO_XFB", "1", 1);
  drawSomething();
  copyTo(kFront);
  EXPECT_EQ(g::frameCounter(), 1u);
  EXPECT_TRUE(g::copyStats().displayCopyThisFrame) << "the copy went into the next frame";
}

TEST_F(DisplayCopies, NoXfbFramesEndAFrameAtEveryTextureCopy) {
  setenv("J5_NO_XFB", "2", 1);
  send(bp(0x4B, 0x00600000 / 32));
  send(bp(0x52, 0));
  send(bp(0x52, 0));
  EXPECT_EQ(g::frameCounter(), 2u);
}

}  // namespace
