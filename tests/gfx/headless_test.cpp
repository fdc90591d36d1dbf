// The program's graphics start-up headless (OpenGL on llvmpipe through EGL
// surfaceless): guest stores to the gather pipe reach zezedo through the sink
// the start-up installs, a display copy into the shown XFB ends the frame,
// and the picture it presents is read back from the device.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "bridge_support.h"
#include "gfx/state.h"
#include "gfx/xfb_convert.h"
#include "headless_graphics.h"
#include "runtime/cpu/access.h"
#include "runtime/hw/gx_fifo.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pe.h"
#include "runtime/hw/pi.h"
#include "texture_readback.h"
#include "vi_fake.h"
#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u16;
using rt::u32;
using rt::u64;
namespace g = rt::gfx;

constexpr u32 kGatherPipe = 0xCC008000;
constexpr u32 kFront = 0x00700000, kStride = 1280;

void store(const Bytes& b) {
  size_t i = 0;
  for (; i + 4 <= b.size(); i += 4)
    rt::wr32(kGatherPipe, u32(b[i]) << 24 | u32(b[i + 1]) << 16 | u32(b[i + 2]) << 8 | b[i + 3]);
  for (; i < b.size(); ++i) rt::wr8(kGatherPipe, b[i]);
  rt::gxFlushGatherPipe();
}

// Graphics start once a process, as in the program, and stop once at its
// end (the device thread may still be compiling: it is stopped before the
// process's own teardown pulls the driver from under it). A global
// environment: a repeated run of the tests goes on with the same start.
class GraphicsUp : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("J5_GFX_TEST", "1", 1);
    // The EFB follows the window: one EFB pixel per picture pixel.
    ASSERT_NO_FATAL_FAILURE(graphics_.start("640x480", "qv_gfx_headless"));
    EXPECT_EQ(graphics_.disc(), "demo.iso") << "no launcher: the disc stays";
  }
  void TearDown() override { graphics_.stop(); }

 private:
  bt::HeadlessGraphics graphics_;
};
[[maybe_unused]] ::testing::Environment* const s_graphics = ::testing::AddGlobalTestEnvironment(new GraphicsUp);

class Headless : public ::testing::Test {
 protected:
  // Every test starts where a running game is after it showed a frame: a
  // test before may have left a picture in the EFB, and a copy of it again
  // is not a new frame, so presents go first until one ends a frame. What
  // one test was told once, the next is told again.
  void SetUp() override;
};

u32 texel(const std::vector<rt::u8>& t, u32 x, u32 y) {
  const size_t i = (size_t(y) * 640 + x) * 4;
  return u32(t[i]) << 24 | u32(t[i + 1]) << 16 | u32(t[i + 2]) << 8 | t[i + 3];
}

// The test picture presented into the shown XFB (the copy clears the EFB).
void presentTestPicture(u32 front = kFront) {
  g_vi = FakeVi{front, 0x00800000, 480, 0};
  store(cat({bp(0x4D, kStride / 32), bp(0x49, 0), bp(0x4A, 639 | 479 << 10), bp(0x4B, front / 32),
             bp(0x52, 0x004800)}));
}

void Headless::SetUp() {
  for (u64 start = g::frames(), i = 0; i < 3 && g::frames() == start; ++i) presentTestPicture();
  ASSERT_NE(g::frames(), 0u);
  zezedo::gfx::render_worker::synchronize();
  g::resetNotices();
  zezedo::reset_log_limits();  // as a new session of the layer would
}

TEST_F(Headless, AGatherPipeStreamPresentsTheTestPicture) {
  ASSERT_TRUE(g::bridgeEnabled()) << "start-up installs the bridge";
  // The first command opens the frame (and J5_GFX_TEST's picture); a whole
  // display copy into the shown XFB presents it, and clears the EFB after.
  // Frames are counted for the run: the tests before this one drew some.
  const u64 before = g::frames();
  presentTestPicture();
  EXPECT_EQ(g::frames(), before + 1);
  zezedo::gfx::render_worker::synchronize();
  const zezedo::webgpu::TextureWithSampler xfb = zezedo::gfx::detail::xfb_at(kFront);
  ASSERT_TRUE(xfb.texture) << "a display copy was presented";
  ASSERT_EQ(xfb.size.width, 640u);
  ASSERT_EQ(xfb.size.height, 480u);
  const std::vector<rt::u8> picture = readTexture(xfb.texture, 640, 480);
  ASSERT_EQ(picture.size(), 640u * 480 * 4);
  // The magenta frame around the picture.
  for (auto [x, y] : {std::pair<u32, u32>{0, 0}, {639, 0}, {0, 479}, {639, 479}, {99, 240}, {320, 99}})
    EXPECT_EQ(texel(picture, x, y), 0xFF00FFFFu) << x << "," << y;

  // The next command opens the next frame; a second copy is a second frame.
  store(cat({bp(0x4B, kFront / 32), bp(0x52, 0x004000)}));
  EXPECT_EQ(g::frames(), before + 2);
}

TEST_F(Headless, OnceItsPipelineIsBuiltTheTestPictureIsWholeInEveryPixel) {
  // Pipelines are built in the background, and a draw whose pipeline is not
  // ready yet is skipped: present until the quad shows.
  std::vector<rt::u8> picture;
  auto quadShown = [&] { return picture.size() == 640u * 480 * 4 && texel(picture, 320, 240) == 0x00FF00FFu; };
  for (int i = 0; i < 500 && !quadShown(); ++i) {
    if (i) usleep(10000);
    presentTestPicture();
    zezedo::gfx::render_worker::synchronize();
    const zezedo::webgpu::TextureWithSampler xfb = zezedo::gfx::detail::xfb_at(kFront);
    ASSERT_TRUE(xfb.texture);
    picture = readTexture(xfb.texture, 640, 480);
  }
  ASSERT_TRUE(quadShown()) << "the quad's pipeline was never built";
  // The window test compares the X screen with the same picture.
  size_t wrong = 0;
  std::string first;
  for (u32 y = 0; y < 480; ++y)
    for (u32 x = 0; x < 640; ++x)
      if (texel(picture, x, y) != (testPictureRgb(x, y) << 8 | 0xFF) && wrong++ == 0)
        first = std::to_string(x) + "," + std::to_string(y);
  EXPECT_EQ(wrong, 0u) << "first at " << first;
}

TEST_F(Headless, TheRadioReadsThePresentedPictureBackAsYuyvAndRegistersItsHalf) {
  presentTestPicture();
  ASSERT_GE(g::frames(), 1u);
  std::memset(rt::physPtr(kFront, 640 * 2 * 480), 0x55, 640 * 2 * 480);
  testing::internal::CaptureStderr();
  g::readXfbToRam(kFront, 640, 480);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("read XFB 00700000 (640x480 YUYV) for CPU conversion"), std::string::npos) << log;
  rt::u8 magenta[4], green[4];
  const rt::u8 m[3] = {255, 0, 255};
  const rt::u8 gr[3] = {0, 255, 0};
  g::yuyvPair(m, m, magenta);
  g::yuyvPair(gr, gr, green);
  const rt::u8* xfb = rt::physPtr(kFront, 640 * 2 * 480);
  // The magenta border, line 0 and line 479.
  EXPECT_EQ(std::memcmp(xfb, magenta, 4), 0);
  EXPECT_EQ(std::memcmp(xfb + 479 * 1280 + 1276, magenta, 4), 0);
  const rt::u8* centre = xfb + 240 * 1280 + 640;
  EXPECT_TRUE(std::memcmp(centre, magenta, 4) == 0 || std::memcmp(centre, green, 4) == 0)
      << "the centre is the quad or, without GX pipelines, the clear";

  // The snapshot the game makes of it: the half copy takes its place.
  constexpr u32 kTexture = 0x00900000;
  testing::internal::CaptureStderr();
  g::tallcomSnapshotWritten(0x80000000 | kTexture, 160, 120, false);
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Tallcom background 320x240 at half framebuffer resolution (guest 160x120)"), std::string::npos)
      << log;
  EXPECT_EQ(g::tallcom().address, kTexture);
  EXPECT_EQ(g::tallcom().image, (119u << 10 | 159u | 0x400000u));
  EXPECT_NE(g::tallcom().textureId, 0u);

  // An odd width writes nothing and drops the picture: the next snapshot registers none.
  std::memset(rt::physPtr(kFront, 4), 0x55, 4);
  g::readXfbToRam(kFront, 641, 480);
  EXPECT_EQ(rt::physPtr(kFront, 1)[0], 0x55);
  testing::internal::CaptureStderr();
  g::tallcomSnapshotWritten(kTexture, 160, 120, false);
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("Tallcom background"), std::string::npos) << log;
}

TEST_F(Headless, AnArrayPastMainMemoryIsRefused) {
  // The sink passes commands it does not know on whole, so a stream can name
  // any host pointer: here a position array just past main memory, where
  // nothing is mapped. Position as an 8-bit index, XYZ floats; one triangle.
  const rt::u8* end = rt::physPtr(0, rt::kMem1Size) + rt::kMem1Size;
  testing::internal::CaptureStderr();
  for (const Bytes& c : {cp(0x50, 2u << 9), cp(0x70, 1u | 4u << 1),
                         cat({{0x50, 0x00, 0x10}, hostPtr(end), be32(256), {0}}), Bytes{0x90, 0x00, 0x03, 0, 0, 0}})
    send(c);
  presentTestPicture();
  zezedo::gfx::render_worker::synchronize();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("draw dropped: "), std::string::npos) << log;
  EXPECT_NE(log.find("of an array with 0 readable"), std::string::npos) << log;
  // The array went to zezedo behind the bridge's back: no array at all,
  // through the bridge, puts the two in step again for the tests after.
  store(cp(0xA0, 0));
}

TEST_F(Headless, AnArrayMovedOutOfMainMemoryIsNoLongerDrawnFrom) {
  // Three positions by 8-bit index, XYZ floats; one triangle through them.
  constexpr u32 kPositions = 0x00600000;
  const float xyz[9] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
  for (u32 i = 0; i < 9; ++i) {
    const Bytes word = be32(std::bit_cast<u32>(xyz[i]));
    std::copy(word.begin(), word.end(), rt::physPtr(kPositions + 4 * i, 4));
  }
  const Bytes draw = cat({cp(0x50, 2u << 9), cp(0x70, 1u | 4u << 1), cp(0xB0, 12), {0x90, 0x00, 0x03, 0, 1, 2}});
  testing::internal::CaptureStderr();
  store(cat({cp(0xA0, kPositions), draw}));
  presentTestPicture();
  zezedo::gfx::render_worker::synchronize();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("draw dropped: "), std::string::npos) << log;

  // The same draw once the game points the array past main memory: zezedo
  // must not draw from the array it had before.
  testing::internal::CaptureStderr();
  store(cat({cp(0xA0, 0x02100000), draw}));
  presentTestPicture();
  zezedo::gfx::render_worker::synchronize();
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("array 0 at 02100000 lies outside main memory: draws through it are dropped"), std::string::npos)
      << log;
  EXPECT_NE(log.find("draw dropped: "), std::string::npos) << log;
  EXPECT_NE(log.find("of an array with 0 readable"), std::string::npos) << log;
}

TEST_F(Headless, ATextureThatCannotBeDrawnLeavesNoTextureBound) {
  // One stage showing map 0 through one generated coordinate; a triangle
  // of positions by 8-bit index.
  constexpr u32 kPositions = 0x00620000, kTexture = 0x00630000, kPast = 0x2000000 - 32;
  const float xyz[9] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
  for (u32 i = 0; i < 9; ++i) {
    const Bytes word = be32(std::bit_cast<u32>(xyz[i]));
    std::copy(word.begin(), word.end(), rt::physPtr(kPositions + 4 * i, 4));
  }
  std::memset(rt::physPtr(kTexture, 16 * 16 * 4), 0xA5, 16 * 16 * 4);
  const Bytes setup = cat({cp(0x50, 2u << 9), cp(0x70, 1u | 4u << 1), cp(0xA0, kPositions), cp(0xB0, 12), bp(0x00, 1),
                           xf(0x103F, {1}), bp(0x28, 1u << 6), bp(0xC0, 0xFFF8)});
  auto drawWith = [&](u32 address) {
    store(cat({setup, bp(0x80, 0), bp(0x84, 0), bp(0x88, 15 | 15 << 10 | 6u << 20), bp(0x94, address / 32),
               Bytes{0x90, 0x00, 0x03, 0, 1, 2}}));
    presentTestPicture();  // the frame's end runs what the stream holds
    zezedo::gfx::render_worker::synchronize();
    return zezedo::gx::g_gxState.textureBinds[0];
  };
  testing::internal::CaptureStderr();
  const zezedo::gfx::TextureBind good = drawWith(kTexture);
  EXPECT_EQ(good.texObj.data, rt::physPtr(kTexture, 1));
  EXPECT_TRUE(good.texture) << "the good texture is bound";
  const zezedo::gfx::TextureBind past = drawWith(kPast);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("texture map 0 at 01FFFFE0 (16x16, format 6, 1024 bytes) runs past main memory: not drawn"),
            std::string::npos)
      << log;
  EXPECT_EQ(past.texObj.data, nullptr);
  EXPECT_FALSE(past.texture) << "nothing of the texture before";
  EXPECT_EQ(zezedo::gx::g_gxState.textures[0].id, 0u);
}

TEST_F(Headless, IndexedXfLoadsPastTheirArrayLeaveTheProgramRunning) {
  // Loads B past the end of main memory and D from an array never set
  // would stop zezedo; the one that ends on the last word goes through.
  testing::internal::CaptureStderr();
  store(cat({cp(0xAD, 0x2000000 - 0x100), cp(0xBD, 16), xfIndexed(0x28, 15, 4, 0x040), xfIndexed(0x28, 16, 1, 0x050),
             xfIndexed(0x38, 0, 4, 0x070)}));
  const u64 before = g::frames();
  presentTestPicture();
  zezedo::gfx::render_worker::synchronize();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g::frames(), before + 1) << log;
  EXPECT_NE(log.find("indexed XF load 16 of array 13 (base 01FFFF00, stride 16, 1 word) lies outside main memory"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("indexed XF load 0 of array 15, which was never set"), std::string::npos) << log;
  EXPECT_EQ(log.find("load 15 of array 13"), std::string::npos) << log;
}

TEST_F(Headless, TheGamesVertexFormatHoldsInTheFramesAfterTheTestPicture) {
  // Each frame opens with the test picture, whose own format (direct float
  // positions and colours) must not stay in zezedo: the game sets its format
  // once and then draws by 8-bit index in every frame. Read with the
  // picture's format, the draw would swallow the display copy after it.
  constexpr u32 kPositions = 0x00610000;
  const float xyz[9] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
  for (u32 i = 0; i < 9; ++i) {
    const Bytes word = be32(std::bit_cast<u32>(xyz[i]));
    std::copy(word.begin(), word.end(), rt::physPtr(kPositions + 4 * i, 4));
  }
  const Bytes draw = {0x90, 0x00, 0x03, 0, 1, 2};
  testing::internal::CaptureStderr();
  store(cat({cp(0x50, 2u << 9), cp(0x70, 1u | 4u << 1), cp(0xA0, kPositions), cp(0xB0, 12), draw}));
  presentTestPicture();
  for (u32 front : {0x00900000u, 0x00A00000u}) {
    store(draw);
    presentTestPicture(front);
    zezedo::gfx::render_worker::synchronize();
    EXPECT_TRUE(zezedo::gfx::detail::xfb_at(front).texture) << std::hex << front;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("draw dropped"), std::string::npos) << log;
}

TEST_F(Headless, StatisticsComeFromZezedo) {
  const std::string line = g::stats();
  EXPECT_EQ(line.rfind("zezedo: ", 0), 0u) << line;
  EXPECT_NE(line.find("arrays sent: "), std::string::npos) << line;
}

}  // namespace
