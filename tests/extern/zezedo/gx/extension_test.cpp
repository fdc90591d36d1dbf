// The layer's own setters and calls, and the console's frame-buffer calls:
// what each stores or writes into the stream, and what that does when the
// stream is decoded.

#include <cmath>
#include <limits>

#include "commands.hpp"
#include "support.hpp"
#include "zezedo/GXZezedo.hpp"
#include "zezedo/lib/dolphin/gx/frame_buffer.hpp"

namespace {

using namespace zezedo::gx;
using Kind = zezedo::gfx::RecordingFrame::Command::Kind;
using gxtest::lines;

class Extension : public gxtest::Stream {};

TEST_F(Extension, SettersClampWhatTheyStore) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Finite values are held between 0 and 2, and infinities and NaN become 0 rather than the nearer
  // bound. The tiny 1e-40f must come through unchanged and not be flushed to zero.
  const std::pair<float, float> colour[] = {{5, 2}, {-0.5f, 0}, {inf, 0}, {-inf, 0}, {nan, 0}, {1.25f, 1.25f},
                                            {1e-40f, 1e-40f}};
  for (auto [in, out] : colour) {
    ZezedoSetColorCorrection(in);
    EXPECT_EQ(g_gxState.colorCorrection, out) << in;
  }
  // A scale of 0 or less can't be used, so it becomes 1, as infinity and NaN do. Any small
  // positive value stays as it is.
  const std::pair<float, float> xfb[] = {{0, 1}, {-2, 1}, {0.75f, 0.75f}, {inf, 1}, {nan, 1}, {1e-40f, 1e-40f}};
  for (auto [in, out] : xfb) {
    ZezedoSetXfbScaleX(in);
    EXPECT_EQ(g_gxState.xfbScaleX, out) << in;
  }
  // The value is unsigned: 0 is raised to 1, and 0xFFFFFFFF is a very large request cut to 16, not
  // a -1.
  for (auto [in, out] : {std::pair<uint32_t, uint16_t>{0, 1}, {8, 8}, {16, 16}, {100, 16}, {0xFFFFFFFF, 16}}) {
    ZezedoSetForcedAnisotropy(in);
    EXPECT_EQ(zezedo::gfx::g_forcedAnisotropy, out) << in;
  }
  for (auto [in, out] : {std::pair<int32_t, uint8_t>{-3, 0}, {0, 0}, {1, 1}, {7, 2}}) {
    // Cleared before each call so that the flag must come from that call. The step from -3 to 0
    // stores the same mode twice and still has to mark the pipeline, and nothing else, as dirty.
    g_gxState.dirty = 0;
    ZezedoSetUberShaders(in);
    EXPECT_EQ(g_uberMode, out) << in;
    EXPECT_EQ(g_gxState.dirty, DirtyPipeline) << in;
  }
  for (auto [in, out] : {std::pair<int32_t, int32_t>{-20, -1}, {0, 0}, {3, 1}}) {
    ZezedoSetHudWindowSide(in);
    EXPECT_EQ(g_gxState.hudWindowSide, out);
  }
}

// Twelve values are cut to the eight that fit. Setting two afterwards overwrites just the first
// two entries, and 3 to 8 stay behind them, so a reader must stop at the count. A null pointer is
// fine with a count of 0.
TEST_F(Extension, WidenedAspectsKeepTheirTail) {
  std::vector<float> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(1.0f + i);
  ZezedoSetWidenedAspects(twelve.data(), 12);
  EXPECT_EQ(g_gxState.widenedAspectCount, 8u);
  EXPECT_EQ(g_gxState.widenedAspects[7], 8.0f);
  const float two[] = {9, 10};
  ZezedoSetWidenedAspects(two, 2);
  EXPECT_EQ(g_gxState.widenedAspectCount, 2u);
  EXPECT_EQ(g_gxState.widenedAspects, (std::array<float, 8>{9, 10, 3, 4, 5, 6, 7, 8}));
  ZezedoSetWidenedAspects(nullptr, 0);
  EXPECT_EQ(g_gxState.widenedAspectCount, 0u);
}

TEST_F(Extension, SettersDrainFirst) {
  // A register write still in the buffer is decoded before the setter writes.
  gxcmd::bp(0x41, 0x18);
  // The setter changes the state directly, not through the stream. Without draining first,
  // commands written earlier would be decoded under the new setting.
  ZezedoSetHudAnchoring(1);
  EXPECT_TRUE(g_gxState.bpValid[0x41]);
  EXPECT_TRUE(g_gxState.hudAnchoring);
  ZezedoSetViewportPolicy(ZEZEDO_VIEWPORT_NATIVE);  // deferred to the next frame start
  EXPECT_EQ(g_gxState.viewportPolicy, 0u);
  EXPECT_EQ(update(), 2);
  EXPECT_EQ(g_gxState.viewportPolicy, 2u);
}

// These calls only write commands, so each takes effect in its order among the draws around it and
// not when it is called.
TEST_F(Extension, CallsKeepTheirPlaceInTheStream) {
  GXSetViewportRender(1, 2, 3, 4, 0, 1);
  GXSetScissorRender(5, 6, 7, 8);
  ZezedoSetDrawsBlocking(1);
  GXClear(true, true, true, {10, 20, 30, 40}, 0xFFFFFF);
  GXClearSubrect(true, false, false, {1, 2, 3, 4}, 0, 10, 10, 20, 20);
  const float poly[5] = {1, 2, 3, 4, 5};
  GX2SetPolygonOffset(poly[0], poly[1], poly[2], poly[3], poly[4]);
  EXPECT_EQ(g_gxState.renderScissor, (zezedo::gfx::ClipRect{0, 0, 640, 480}));  // not decoded yet
  decode_written();
  EXPECT_EQ(g_gxState.renderViewport, (zezedo::webgpu::Viewport{1, 2, 3, 4, 0, 1}));
  EXPECT_EQ(g_gxState.renderScissor, (zezedo::gfx::ClipRect{5, 6, 7, 8}));
  EXPECT_TRUE(g_gxState.drawsBlocking);
  EXPECT_EQ(g_gxState.polygonOffset, (std::array<float, 5>{1, 2, 3, 4, 5}));
  auto c = frame().commands_of(Kind::Clear);
  ASSERT_EQ(c.size(), 2u);
  // The full clear covers all 640x480 although the scissor was set to 5, 6, 7, 8 before it. The
  // scissor does not limit a clear.
  EXPECT_EQ(c[0]->clear.rect, (zezedo::gfx::ClipRect{0, 0, 640, 480}));
  EXPECT_FLOAT_EQ(c[0]->clear.value[0], 10 / 255.0f);
  EXPECT_FLOAT_EQ(c[0]->clear.value[3], 40 / 255.0f);
  EXPECT_EQ(c[1]->clear.rect, (zezedo::gfx::ClipRect{10, 10, 20, 20}));
  EXPECT_FALSE(c[1]->clear.depth);
}

TEST_F(Extension, AClearInADisplayListClearsWhenTheListRuns) {
  alignas(32) uint8_t list[256] = {};
  // From here until end_display_list, commands go into the list instead of the main stream. The
  // console's display lists need 32-byte alignment, hence the alignas.
  zezedo::gx::fifo::begin_display_list(list, sizeof list);
  GXClear(true, false, false, {255, 0, 0, 255}, 0);
  uint32_t size = zezedo::gx::fifo::end_display_list();
  ASSERT_GT(size, 0u);
  // Nothing may leak into the main buffer while recording, or the clear would run once now and
  // again with the list.
  EXPECT_EQ(zezedo::gx::fifo::get_buffer_size(), 0u);
  EXPECT_TRUE(frame().commands_of(Kind::Clear).empty());
  zezedo::gx::fifo::process(list, size);
  ASSERT_EQ(frame().commands_of(Kind::Clear).size(), 1u);
  EXPECT_FLOAT_EQ(frame().commands_of(Kind::Clear)[0]->clear.value[0], 1.0f);
}

TEST_F(Extension, DebugTextsAreCutTo65535Bytes) {
  std::string text(70000, 'x');
  // The length is sent in 16 bits. 70000 would wrap to 4464, and the remaining text would be
  // decoded as commands, so the text itself has to be cut to match the length.
  GXInsertDebugMarker(text.c_str());
  GXPushDebugGroup("group");
  decode_written();
  EXPECT_EQ(g_pending.debugGroups, 2u);
  EXPECT_EQ(g_pending.lastDebugText, "group");
  auto w = lines(ZEZEDO_LOG_WARNING);
  EXPECT_EQ(std::count(w.begin(), w.end(), "Debug marker size over u16 max, truncating"), 1);
  // The marker went out as exactly 65,535 bytes: the group after it decoded.
  std::string shorter(65535, 'x');
  GXInsertDebugMarker(shorter.c_str());
  decode_written();
  EXPECT_EQ(g_pending.lastDebugText, shorter);
}

// The console's frame-buffer calls --------------------------------------------

TEST_F(Extension, XfbLineCounts) {
  struct Case {
    uint16_t efb;
    float scale;
    uint16_t lines;
  };
  // The scale becomes a whole step of 256 / scale, and the count is (height - 1) * 256 / step + 1.
  // Scale 2 gives step 128 and 479 * 256 / 128 + 1 = 959. Scale 1.5 gives 170.67, cut to 170, and
  // 722 lines. Scale 4 would give 1917 and is held at 1024.
  const Case cases[] = {
      {480, 1.0f, 480},       {480, 448.0f / 480, 448}, {480, 2.0f, 959},  {480, 1.5f, 722},
      {480, 1.599f, 768},  // step 160: 480 divisible by 5 adds the extra line
      {480, 1.6f, 772},    // step 159.99998 truncates to 159
      {480, 4.0f, 1024},      {1, 1.0f, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(GXGetNumXfbLines(c.efb, c.scale), c.lines) << c.efb << " " << c.scale;
  float s = GXGetYScaleFactor(480, 448);
  // The step is truncated, so the factor has to be one that leads back to exactly the height asked
  // for, both when shrinking to 448 and when stretching to 574.
  EXPECT_EQ(GXGetNumXfbLines(480, s), 448);
  EXPECT_EQ(GXGetNumXfbLines(480, GXGetYScaleFactor(480, 574)), 574);
}

TEST_F(Extension, ZeroScalesCountAsOne) {
  EXPECT_EQ(GXGetNumXfbLines(480, 0.0f), 480);
  EXPECT_EQ(GXGetNumXfbLines(480, -0.0f), 480);
  EXPECT_EQ(GXGetNumXfbLines(480, 1e-30f), 480);
  EXPECT_EQ(GXGetNumXfbLines(480, std::numeric_limits<float>::quiet_NaN()), 480);
  EXPECT_EQ(GXGetYScaleFactor(0, 448), 1.0f);
  // The same call again on purpose: the list below shows that four unusable scales and two zero
  // heights log one warning each.
  EXPECT_EQ(GXGetYScaleFactor(0, 448), 1.0f);
  auto w = lines(ZEZEDO_LOG_WARNING);
  EXPECT_EQ(w, (std::vector<std::string>{"GXGetNumXfbLines: scale 0 is unusable, taken as 1",
                                         "GXGetYScaleFactor: EFB height 0, scale 1"}));
  // An XFB taller than any count ends all the same.
  EXPECT_GT(GXGetYScaleFactor(480, 2000), 2.0f);
}

TEST_F(Extension, CopyCallsWriteTheStream) {
  uint8_t dest[64];
  zezedo::g_config.xfbEmulation = true;
  GXSetCopyClear({0x11, 0x22, 0x33, 0x44}, 0x123456);
  GXSetTexCopySrc(0, 0, 64, 32);
  GXSetTexCopyDst(64, 32, 0x06, false);
  // The second argument asks for a clear after the copy. It must reach the recorded resolve as
  // true here, while the display copy below passes false.
  GXCopyTex(dest, true);
  GXSetDispCopySrc(0, 0, 640, 480);
  GXCopyDisp(nullptr, false);
  decode_written();
  EXPECT_FLOAT_EQ(g_gxState.clearColor.x, 0x11 / 255.0f);
  EXPECT_FLOAT_EQ(g_gxState.clearColor.w, 0x44 / 255.0f);
  EXPECT_EQ(g_gxState.clearDepth, 0x123456u);
  auto r = frame().commands_of(Kind::Resolve);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0]->resolve.clearColor);
  EXPECT_EQ(r[0]->resolve.source, (zezedo::gfx::ClipRect{0, 0, 64, 32}));
  // The destination's address is the key under which the copied texture is found again.
  EXPECT_EQ(g_gxState.copyTextures.count(uint64_t(uintptr_t(dest))), 1u);
  auto d = frame().commands_of(Kind::DisplayCopy);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FALSE(d[0]->displayCopy.clearColor);
}

TEST_F(Extension, OverscanAdjustsTheRenderMode) {
  zezedo::vi::GXRenderModeObj in{};
  in.fbWidth = 640;
  in.efbHeight = 480;
  in.xfbHeight = 480;
  in.viXOrigin = 40;
  in.viYOrigin = 0;
  in.viWidth = 640;
  in.viHeight = 480;
  in.xFBmode = 0;
  zezedo::vi::GXRenderModeObj out{};
  // A margin comes off both sides, so widths lose 32 and heights 24, while each origin moves by
  // one margin: 40 + 16 = 56. In this mode xfbHeight loses the 12 only once and becomes 468. With
  // xFBmode 1 it loses both and becomes 456.
  GXAdjustForOverscan(&in, &out, 16, 12);
  EXPECT_EQ(out.fbWidth, 608);
  EXPECT_EQ(out.efbHeight, 480 - 480 * 12 * 2 / 480);
  EXPECT_EQ(out.xfbHeight, 468);
  EXPECT_EQ(out.viXOrigin, 56);
  EXPECT_EQ(out.viYOrigin, 12);
  EXPECT_EQ(out.viWidth, 608);
  EXPECT_EQ(out.viHeight, 456);
  in.xFBmode = 1;  // field-doubled
  GXAdjustForOverscan(&in, &out, 16, 12);
  EXPECT_EQ(out.xfbHeight, 456);
}

}  // namespace
