// The test picture's bytes, the retrace count the skip rules use, and the
// frame log on an injected clock.
#include <bit>
#include <string>

#include "runtime/base/timebase.h"

#include "bridge_support.h"
#include "gfx/state.h"
#include "session/startup_calls.h"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u32;
using rt::u64;
namespace g = rt::gfx;

// Read once, at the first frame end of the program.
const bool kFrameLog = setenv("J5_FRAME_LOG", "5", 1) == 0;

u64 g_tb = 0;
u64 fakeClock() { return g_tb; }

u32 f(float v) { return std::bit_cast<u32>(v); }
Bytes fbytes(std::initializer_list<float> vs) {
  Bytes out;
  for (float v : vs) out = cat({out, be32(f(v))});
  return out;
}

TEST_F(Bridge, TestPictureBytes) {
  g::detail::emitTestPicture();
  const Bytes clear =
      cat({{0x50, 0x00, 0x52, 0x0F}, be32(0), be32(0), be32(0), be32(0), {255, 0, 255, 255}, be32(0x00FFFFFF)});
  Bytes quad = {0x80, 0x00, 0x04};
  for (auto [x, y] : {std::pair<float, float>{100, 100}, {540, 100}, {540, 380}, {100, 380}})
    quad = cat({quad, fbytes({x, y, 0}), {0, 255, 0, 255}});
  const Bytes want = cat({
      clear,
      cp(0x50, 0x00002200),
      cp(0x60, 0),
      cp(0x70, 0x40016009),
      xf(0x1008, {1}),
      xf(0x1009, {1}),
      xf(0x100E, {1}),
      xf(0x1010, {1}),
      xf(0x103F, {0}),
      bp(0x00, 0x000010),
      bp(0xC0, 0x08FFFA),
      bp(0xC1, 0x08FFD0),
      bp(0x28, 0x00003F),
      bp(0x41, 0x000018),
      bp(0x40, 0x000000),
      bp(0xF3, 0x3F0000),
      xf(0x0000, {f(1), 0, 0, 0, 0, f(1), 0, 0, 0, 0, f(1), 0}),
      cp(0x30, 0),
      xf(0x1018, {0}),
      xf(0x101A, {f(320), f(-240), f(16777215), f(660), f(580), f(16777215)}),
      xf(0x1020, {0x3B4CCCCD, f(-1), 0xBB888889, f(1), 0, f(-0.5f), 1}),
      bp(0x20, 0x154154),
      bp(0x21, 0x3D3333),
      bp(0x59, 0x0D5B56),
      quad,
  });
  // Then what the game had goes back: here it has written nothing, so only
  // the XF words go, as they stand at power-on.
  const Bytes back = cat({xf(0x1008, {0}), xf(0x1009, {0}), xf(0x100E, {0}), xf(0x1010, {0}), xf(0x103F, {0}),
                          xf(0x1018, {0}), xf(0x0000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
  EXPECT_EQ(stream(), cat({want, back}));
  EXPECT_EQ(f(0.003125f), 0x3B4CCCCDu);
  EXPECT_EQ(f(-0.0041666669f), 0xBB888889u);

  // A game's format, matrix, blend mode and scissor are sent again after it.
  for (const Bytes& c : {cp(0x50, 0x600), cp(0x70, 0x9), xf(0x0000, {f(2)}), bp(0x41, 0x0004BC), bp(0x20, 0x000000),
                         bp(0x21, 0x1DF27F)})
    send(c);
  stream();
  g::detail::emitTestPicture();
  const Bytes got = stream();
  ASSERT_GT(got.size(), want.size());
  EXPECT_EQ(Bytes(got.begin(), got.begin() + want.size()), want);
  EXPECT_EQ(Bytes(got.begin() + want.size(), got.end()),
            cat({cp(0x50, 0x600), cp(0x70, 0x9), xf(0x1008, {0}), xf(0x1009, {0}), xf(0x100E, {0}), xf(0x1010, {0}),
                 xf(0x103F, {0}), xf(0x1018, {0}), xf(0x0000, {f(2), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                 bp(0x41, 0x0004BC), bp(0xFE, 0xFFFFFF), bp(0x20, 0x000000), bp(0xFE, 0xFFFFFF),
                 bp(0x21, 0x1DF27F)}));
}

TEST_F(Bridge, RetracesAreCountedWithTheBridgeOnOrOff) {
  g::setBridgeEnabled(false);
  g::vblank();
  g::setBridgeEnabled(true);
  g::vblank();
  g::vblank();
  EXPECT_EQ(g::retraceCounter(), 3u);
  EXPECT_EQ(g::frames(), 0u);
  g::endFrame();
  EXPECT_EQ(g::frames(), 0u) << "no frame was open";
  send({0x00});  // any command opens one
  g::endFrame();
  EXPECT_EQ(g::frames(), 1u);
}

// At 60 Hz a period is 675,000 ticks; a frame is over when more than
// 1,012,500 follow the last. With J5_FRAME_LOG 5 the line comes after 5 s.
TEST_F(Bridge, TheFrameLogCountsLateFramesOverItsInterval) {
  ASSERT_TRUE(kFrameLog);
  g_tb = 1'000'000;
  rt::tbSetSource(fakeClock);
  auto frame = [](u64 gap) {
    g_tb += gap;
    send({0x00});
    g::endFrame();
  };
  testing::internal::CaptureStderr();
  frame(0);
  frame(1'012'500);  // exactly one and a half periods: not over
  frame(1'012'501);
  u32 n = 3;
  while (g_tb - 1'000'000 < 5 * rt::kTbHz - 675'000) {
    frame(675'000);
    ++n;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("[frame"), std::string::npos) << "not before 5 s";
  testing::internal::CaptureStderr();
  frame(675'000);
  ++n;
  const std::string log = testing::internal::GetCapturedStderr();
  rt::tbSetSource(nullptr);
  const std::string head = std::to_string(n) + " frames (";
  EXPECT_NE(log.find(head), std::string::npos) << log;
  EXPECT_NE(log.find(" fps), 1 over 1.5 periods, longest 25.00 ms;"), std::string::npos) << log;
}

}  // namespace
