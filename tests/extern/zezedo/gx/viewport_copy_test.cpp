// The logical-to-render mapping of viewports and scissors, EFB copies and
// clears, through the stream onto recording frames of several sizes.

#include <bit>

#include "commands.hpp"
#include "support.hpp"
#include "zezedo/lib/gx/draw/copies.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"

namespace {

using namespace zezedo::gx;
using zezedo::gfx::ClipRect;
using zezedo::webgpu::Viewport;
namespace vi = zezedo::vi;
using Kind = zezedo::gfx::RecordingFrame::Command::Kind;

// Base fixture for tests that write stream commands and look at the resulting state and the
// recording frame. Written commands take effect only when decode_written() runs, so the helpers
// end with it.
class Mapping : public gxtest::Stream {
 protected:
  // Replaces the recording frame, so commands recorded before the call are gone. The mapping
  // scales by the size of the current frame, which is why a test sets its target before it sends a
  // viewport.
  void target(uint32_t w, uint32_t h) {
    frame_ = std::make_unique<zezedo::gfx::RecordingFrame>(w, h);
    zezedo::gfx::set_current_frame(frame_.get());
  }
  // The XF viewport words for a logical rectangle.
  void xf_viewport(float left, float top, float width, float height) {
    // The registers hold half extents and a centre, with height negated and 340 added to both
    // centre coordinates. For 10, 20, 100, 50 this gives sx 50, sy -25 and centre 400, 385. Equal
    // depth scale and offset decode to near 0 and far 1.
    float sx = width / 2, sy = -height / 2;
    gxcmd::xf_floats(0x101A, {sx, sy, 16777215, left + 340 + sx, top + 340 - sy, 16777215});
    decode_written();
  }
  void bp_scissor(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    gxcmd::bp(0x20, y | (x << 12));
    // The second corner is inclusive, hence the -1: 0, 0, 640, 480 is sent as 639, 479. A zero
    // width or height at the origin would wrap, since the arithmetic is unsigned.
    gxcmd::bp(0x21, (y + h - 1) | ((x + w - 1) << 12));
    decode_written();
  }
};

TEST_F(Mapping, ViewportScalesIntoALargerTarget) {
  target(1280, 960);
  xf_viewport(10, 20, 100, 50);
  EXPECT_EQ(g_gxState.logicalViewport, (Viewport{10, 20, 100, 50, 0, 1}));
  // The logical size is 640x480 here, so a 1280x960 target scales both axes by 2.
  EXPECT_EQ(g_gxState.renderViewport, (Viewport{20, 40, 200, 100, 0, 1}));
  auto v = frame().commands_of(Kind::Viewport);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]->viewport, (Viewport{20, 40, 200, 100, 0, 1}));
}

TEST_F(Mapping, RadarCameraKeepsItsShapeOnAWideTarget) {
  struct Case {
    uint32_t w, h;
    bool anchoring;
    Viewport in, out;
  };
  // On 1920x1080 the axis scales are 3 and 2.25. The radar takes 2.25 for both, so 120x104 becomes
  // 270x234, and its left edge is 256 * 3 + 120 * 2.25 = 1038. With anchoring it lies 192 pixels
  // further right at the same size. A top of 30.4 still counts as the radar while 31 does not and
  // is stretched to 360x234.
  const Case cases[] = {
      {1920, 1080, false, {376, 30, 120, 104, 0, 1}, {1038, 67.5f, 270, 234, 0, 1}},
      {1920, 1080, true, {376, 30, 120, 104, 0, 1}, {1230, 67.5f, 270, 234, 0, 1}},
      {1920, 1080, false, {376, 30.4f, 60, 52, 0, 1}, {256 * 3 + 2.25f * 120, 30.4f * 2.25f, 135, 117, 0, 1}},
      {1920, 1080, false, {378, 32, 56, 48, 0, 1}, {256 * 3 + 2.25f * 122, 72, 126, 108, 0, 1}},
      // Same aspect: scaled like any other.
      {1280, 960, false, {376, 30, 120, 104, 0, 1}, {752, 60, 240, 208, 0, 1}},
      // Not the radar: stretched.
      {1920, 1080, false, {376, 31, 120, 104, 0, 1}, {1128, 69.75f, 360, 234, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " left " << c.in.left << " top " << c.in.top);
    target(c.w, c.h);
    g_gxState.hudAnchoring = c.anchoring;
    Viewport m = map_logical_viewport(c.in);
    EXPECT_FLOAT_EQ(m.left, c.out.left);
    EXPECT_FLOAT_EQ(m.top, c.out.top);
    EXPECT_FLOAT_EQ(m.width, c.out.width);
    EXPECT_FLOAT_EQ(m.height, c.out.height);
  }
  // Through the XF registers as well.
  target(1920, 1080);
  g_gxState.hudAnchoring = false;
  // The registers carry only a rectangle, so the radar is recognised again from the decoded
  // numbers alone.
  xf_viewport(376, 30, 120, 104);
  EXPECT_EQ(g_gxState.renderViewport, (Viewport{1038, 67.5f, 270, 234, 0, 1}));
}

TEST_F(Mapping, ScissorsRoundOutwardAndClampToTheTarget) {
  target(1920, 1080);
  bp_scissor(0, 0, 640, 480);
  EXPECT_EQ(g_gxState.logicalScissor, (ClipRect{0, 0, 640, 480}));
  EXPECT_EQ(g_gxState.renderScissor, (ClipRect{0, 0, 1920, 1080}));
  EXPECT_EQ(frame().commands_of(Kind::Scissor).back()->scissor, (ClipRect{0, 0, 1920, 1080}));
  // The edges are rounded, not the size: the bottom edge is 111 * 2.25 = 249.75, so the height is
  // 250 - 22 = 228.
  EXPECT_EQ(map_logical_scissor({10, 10, 101, 101}), (ClipRect{30, 22, 303, 228}));  // 22.5 → 22, 249.75 → 250
  // The right edge 700 * 3 = 2100 is cut to 1920 and the bottom edge 500 * 2.25 = 1125 to 1080,
  // which leaves 120x180.
  EXPECT_EQ(map_logical_scissor({600, 400, 100, 100}), (ClipRect{1800, 900, 120, 180}));
  // Uniform scaling puts the edges at 67.5 and 301.5; rounding outward to 67 and 302 makes the
  // height 235 rather than 234.
  EXPECT_EQ(map_logical_scissor({376, 30, 120, 104}), (ClipRect{1038, 67, 270, 235}));  // the radar
  // A rectangle wholly outside the target becomes empty and never gets a negative size.
  EXPECT_EQ(map_logical_scissor({-10, -10, 5, 5}), (ClipRect{0, 0, 0, 0}));
}

TEST_F(Mapping, PolicyTwoUsesEverythingAsGiven) {
  target(1920, 1080);
  set_viewport_policy(2);
  EXPECT_EQ(g_gxState.viewportPolicy, 0u);  // only at the next frame start
  // The first update() takes over the waiting policy and returns it; the second finds none waiting
  // and returns -1.
  EXPECT_EQ(update(), 2);
  EXPECT_EQ(update(), -1);
  // Policy 2 also switches off the special case for the radar rectangle.
  EXPECT_EQ(map_logical_viewport({376, 30, 120, 104, 0, 1}), (Viewport{376, 30, 120, 104, 0, 1}));
  EXPECT_EQ(map_logical_scissor({0, 0, 640, 480}), (ClipRect{0, 0, 640, 480}));
}

TEST_F(Mapping, OnlyTheTopOfTheLogicalViewportRaisesNoUniformFlag) {
  target(640, 480);
  xf_viewport(10, 20, 100, 50);
  // Cleared after the first viewport, so that the flags show only what the next changes raise.
  // Moving the left edge from 10 to 11 afterwards proves that the check can see a flag at all.
  g_gxState.dirty = 0;
  // Top 21 maps to a render top of 21 too, which is not compared either.
  xf_viewport(10, 21, 100, 50);
  EXPECT_EQ(g_gxState.dirty & DirtyUniforms, 0);
  xf_viewport(11, 21, 100, 50);
  EXPECT_NE(g_gxState.dirty & DirtyUniforms, 0);
}

TEST_F(Mapping, VideoModeSetsTheLogicalSize) {
  target(1280, 960);
  vi::GXRenderModeObj mode{};
  mode.fbWidth = 320;
  mode.efbHeight = 240;
  // The result tells whether the logical size changed, so the same mode a second time gives false.
  EXPECT_TRUE(vi::configure(&mode));
  EXPECT_FALSE(vi::configure(&mode));
  // Width is in the low 32 bits and height in the high ones; the cast must come before the shift,
  // which would otherwise be done in 32 bits.
  EXPECT_EQ(logical_fb_size(), 320 | uint64_t(240) << 32);
  EXPECT_EQ(map_logical_viewport({10, 10, 10, 10, 0, 1}), (Viewport{40, 40, 40, 40, 0, 1}));
  // A null mode brings back 640x480, which counts as a change from 320x240.
  EXPECT_TRUE(vi::configure(nullptr));
  EXPECT_EQ(logical_fb_size(), 640 | uint64_t(480) << 32);
}

// Copies --------------------------------------------------------------------

class Copies : public Mapping {
 protected:
  void SetUp() override {
    Mapping::SetUp();
    target(1280, 960);
    zezedo::g_config.xfbEmulation = true;
  }
  // Source, size and address are set up first, because the write to 0x52 starts the copy with
  // whatever the registers hold by then. Bit 11 asks for a clear after the copy; bit 14 stays 0,
  // which makes it a texture copy. The source must not be negative, since its fields are cast to
  // unsigned.
  void copy(const uint8_t* dest, ClipRect src, uint32_t w, uint32_t h, uint32_t fmt, bool clear = false) {
    gxcmd::tex_copy_src(uint32_t(src.x), uint32_t(src.y), uint32_t(src.width), uint32_t(src.height));
    gxcmd::tex_copy_dst(w, h, fmt, false);
    gxcmd::tex_copy_target(dest);
    gxcmd::bp(0x52, clear ? 1u << 11 : 0);
    decode_written();
  }
  // At least one resolve must have been recorded: back() on an empty list is undefined.
  const zezedo::gfx::ResolveArgs& last_resolve() { return frame().commands_of(Kind::Resolve).back()->resolve; }
  // Copies are keyed by destination address, so offsets into this array stand for separate or
  // overlapping textures.
  uint8_t memory_[1 << 16] = {};
};

TEST_F(Copies, SourcesJoinTheRingOnce) {
  copy(memory_, {0, 0, 64, 64}, 64, 64, 0x06);
  copy(memory_, {0, 0, 64, 64}, 64, 64, 0x06);
  // The second copy has a source that is already in the ring, so the position does not advance.
  EXPECT_EQ(g_gxState.recentCopySrcNext, 1u);
  for (int32_t i = 1; i <= 8; ++i) copy(memory_, {i, 0, 64, 64}, 64, 64, 0x06);
  // The counter runs on without wrapping; the slot is its remainder by 8, so the ninth distinct
  // source lands in slot 0.
  EXPECT_EQ(g_gxState.recentCopySrcNext, 9u);
  EXPECT_EQ(g_gxState.recentCopySrcs[0], (ClipRect{8, 0, 64, 64}));  // the oldest slot
  EXPECT_EQ(g_gxState.recentCopySrcs[1], (ClipRect{1, 0, 64, 64}));
}

TEST_F(Copies, AFullCopyIsScaledToTheTarget) {
  copy(memory_, {16, 8, 64, 32}, 64, 32, 0x06, true);
  const auto& r = last_resolve();
  EXPECT_EQ(r.source, (ClipRect{32, 16, 128, 64}));
  ASSERT_TRUE(r.destination);
  EXPECT_EQ(r.destination->width, 128u);
  EXPECT_EQ(r.destination->height, 64u);
  // An empty region means that the copy fills the whole destination.
  EXPECT_EQ(r.region, ClipRect{});
  EXPECT_TRUE(r.clearColor);
  EXPECT_FALSE(r.clearAlpha);  // pixel format 0 has no alpha
  EXPECT_TRUE(r.clearDepth);
  EXPECT_EQ(r.format, 0x06u);
  EXPECT_FLOAT_EQ(r.depth, 0.0f);  // clear depth 0xFFFFFF, reversed
  // The entry keeps the copy's logical size of 64x32, while its texture key has the scaled width.
  const auto& e = g_gxState.copyTextures.at(uint64_t(uintptr_t(memory_)));
  EXPECT_EQ(e.copyWidth, 64u);
  EXPECT_EQ(e.copyHeight, 32u);
  EXPECT_EQ(e.key.width, 128u);

  // With policy 2 the texture has the copy's own size.
  g_gxState.viewportPolicy = 2;
  copy(memory_ + 0x8000, {0, 0, 64, 32}, 64, 32, 0x06);
  EXPECT_EQ(last_resolve().destination->width, 64u);
  EXPECT_EQ(last_resolve().destination->height, 32u);
}

TEST_F(Copies, ALowerBandOfAnEarlierCopyRendersIntoItsRows) {
  copy(memory_, {0, 0, 64, 64}, 64, 64, 0x06);
  // The reference is read again after the band copy, which adds no entry to the map.
  auto& e = g_gxState.copyTextures.at(uint64_t(uintptr_t(memory_)));
  uint32_t version = e.copyVersion;
  // RGBA8 blocks are 4x4 texels of 64 bytes: 1024 bytes a block row at width 64.
  copy(memory_ + 8 * 1024, {0, 32, 64, 32}, 64, 32, 0x06);
  EXPECT_EQ(g_gxState.copyTextures.size(), 1u);
  EXPECT_EQ(e.copyVersion, version + 1);
  const auto& r = last_resolve();
  EXPECT_EQ(r.destination, e.texture);
  EXPECT_EQ(r.region, (ClipRect{0, 64, 128, 64}));
  EXPECT_EQ(r.source, (ClipRect{0, 64, 128, 64}));
  EXPECT_EQ(e.copyHeight, 64u);  // the earlier copy's

  // Not on a block row, as tall as the earlier copy, or running past it: full copies.
  copy(memory_ + 8 * 1024 + 4, {0, 32, 64, 32}, 64, 32, 0x06);
  copy(memory_ + 1024, {0, 0, 64, 64}, 64, 64, 0x06);
  // Block row 12 is texel row 48, and 48 + 32 = 80 runs past the 64 rows of the first copy.
  copy(memory_ + 12 * 1024, {0, 0, 64, 32}, 64, 32, 0x06);
  EXPECT_EQ(g_gxState.copyTextures.size(), 4u);

  // In the next frame the band makes a texture of its own.
  zezedo::gx::fifo::end_frame();
  copy(memory_ + 8 * 1024, {0, 32, 64, 32}, 64, 32, 0x06);
  EXPECT_EQ(g_gxState.copyTextures.size(), 5u);
}

TEST_F(Copies, DisplayCopyLinesScaleWithTheTarget) {
  gxcmd::bp(0x40, 0x07);  // depth update off
  gxcmd::ext(GX_ZEZEDO_DISP_COPY_SRC);
  gxcmd::rect(0, 0, 640, 480);
  decode_written();
  g_gxState.dispCopyFirstLine = 10;
  g_gxState.dispCopyLines = 448;
  // Bit 14 turns the command into a display copy and bit 11 asks for a clear. Depth is still not
  // cleared, because its update was switched off above.
  gxcmd::bp(0x52, (1u << 14) | (1u << 11));
  decode_written();
  auto d = frame().commands_of(Kind::DisplayCopy);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]->displayCopy.source, (ClipRect{0, 0, 1280, 960}));
  // Lines scale by 960 / 480 = 2, so 10 becomes 20 and 448 becomes 896.
  EXPECT_EQ(d[0]->displayCopy.firstLine, 20);
  EXPECT_EQ(d[0]->displayCopy.lines, 896u);
  EXPECT_TRUE(d[0]->displayCopy.clearColor);
  EXPECT_FALSE(d[0]->displayCopy.clearDepth);

  zezedo::g_config.xfbEmulation = false;
  gxcmd::bp(0x52, (1u << 14) | (1u << 11));
  decode_written();
  // Without XFB emulation the same command records nothing: the count stays at the earlier 1, and
  // the clear bit does not lead to a separate clear.
  EXPECT_EQ(frame().commands_of(Kind::DisplayCopy).size(), 1u);
  EXPECT_EQ(frame().commands_of(Kind::Clear).size(), 0u);
}

TEST_F(Copies, ClearsMapTheirRectangleAndKeepAlphaWithoutAnAlphaFormat) {
  gxcmd::clear_efb_cmd(0x07, 10, 10, 100, 50, 255, 128, 0, 64, 0x7FFFFF);
  // Bit 0x08 makes the clear ignore its rectangle.
  gxcmd::clear_efb_cmd(0x0B, 1, 2, 3, 4, 0, 0, 0, 0, 0);  // whole target
  decode_written();
  auto c = frame().commands_of(Kind::Clear);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0]->clear.rect, (ClipRect{20, 20, 200, 100}));
  EXPECT_TRUE(c[0]->clear.color);
  // The mask asks for alpha with bit 0x02, but the current pixel format has none. The same bit
  // takes effect below, once the format has alpha.
  EXPECT_FALSE(c[0]->clear.alpha);
  EXPECT_TRUE(c[0]->clear.depth);
  EXPECT_FLOAT_EQ(c[0]->clear.value[0], 1.0f);
  EXPECT_FLOAT_EQ(c[0]->clear.value[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(c[0]->clear.value[3], 64 / 255.0f);
  // Depth is reversed: the 24-bit value is divided by its maximum and taken from 1, so 0x7FFFFF
  // comes out at about one half.
  EXPECT_FLOAT_EQ(c[0]->clear.depthValue, 1 - 0x7FFFFF / 16777215.0f);
  EXPECT_EQ(c[1]->clear.rect, (ClipRect{0, 0, 1280, 960}));

  gxcmd::bp(0x43, 1);  // RGBA6_Z24
  gxcmd::clear_efb_cmd(0x02, 0, 0, 8, 8, 0, 0, 0, 0, 0);
  decode_written();
  EXPECT_TRUE(frame().commands_of(Kind::Clear).back()->clear.alpha);
}

}  // namespace
