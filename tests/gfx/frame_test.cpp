// The test picture's bytes, and the retrace count the skip rules use.
#include <bit>

#include "bridge_support.h"
#include "gfx/state.h"
#include "session/startup_calls.h"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u32;
namespace g = rt::gfx;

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
  EXPECT_EQ(stream(), want);
  EXPECT_EQ(f(0.003125f), 0x3B4CCCCDu);
  EXPECT_EQ(f(-0.0041666669f), 0xBB888889u);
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

}  // namespace
