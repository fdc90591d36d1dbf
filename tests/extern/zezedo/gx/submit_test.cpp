// Draw submission: the uber-shader choice and its uniform rebuild, and the
// fog range table, through draws of the stream.

#include <cmath>
#include <cstring>
#include <set>

#include "commands.hpp"
#include "support.hpp"

namespace {

using namespace zezedo::gx;
using zezedo::gfx::Buffer;
using Kind = zezedo::gfx::RecordingFrame::Command::Kind;

// Fakes of the pieces the draw path calls.
struct Fakes {
  static inline std::set<uint64_t> ready;
  static inline std::vector<bool> uniforms;  // the uber flag of each build
  static inline uint32_t configs = 0;
  static bool is_ready(uint64_t p) { return ready.count(p) != 0; }
  static DrawConfig configure(uint32_t, uint32_t, const zezedo::gfx::RenderTargetLayout&, bool uber) {
    ++configs;
    DrawConfig c;
    c.pipeline = 111;
    c.uberPipeline = uber ? 222 : 0;
    c.fogRange = g_gxState.fog.rangeEnabled;
    return c;
  }
  static zezedo::gfx::Range uniform(const DrawConfig&, bool uber) {
    uniforms.push_back(uber);
    uint8_t block[64] = {uint8_t(uber)};
    return zezedo::gfx::push_uniform(block, sizeof block);
  }
};

class Submit : public gxtest::Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    Fakes::ready.clear();
    Fakes::uniforms.clear();
    Fakes::configs = 0;
    g_drawHooks.configure = Fakes::configure;
    g_drawHooks.pipeline_ready = Fakes::is_ready;
    g_drawHooks.build_uniform = Fakes::uniform;
    gxcmd::position_only_format();
    decode_written();
  }
  DrawData lines(uint16_t n) {
    gxcmd::draw(GX_LINES, 0, n, std::vector<uint8_t>(size_t(n) * 12));
    decode_written();
    return frame().commands_of(Kind::Draw).back()->draw;
  }
};

TEST_F(Submit, UberPipelineStandsInUntilTheDrawsOwnIsReady) {
  Fakes::ready = {222};
  EXPECT_EQ(lines(2).pipeline, 222u);
  EXPECT_EQ(lines(2).pipeline, 222u);
  EXPECT_EQ(frame().uberDraws, 2u);
  EXPECT_EQ(Fakes::uniforms, std::vector<bool>{true});  // built once for the uber shader
  EXPECT_EQ(Fakes::configs, 1u);

  Fakes::ready = {111, 222};
  DrawData own = lines(2);
  EXPECT_EQ(own.pipeline, 111u);
  EXPECT_EQ(frame().uberDraws, 2u);
  EXPECT_EQ(Fakes::uniforms, (std::vector<bool>{true, false}));
  EXPECT_EQ(Fakes::configs, 1u);  // the configuration itself was reused
}

TEST_F(Submit, WithNeitherReadyTheDrawKeepsItsOwnPipeline) {
  EXPECT_EQ(lines(2).pipeline, 111u);
  EXPECT_EQ(frame().uberDraws, 0u);
}

TEST_F(Submit, UberModesTwoAndZero) {
  g_uberMode = 2;
  EXPECT_EQ(lines(2).pipeline, 222u);
  g_uberMode = 0;
  g_gxState.dirty |= DirtyPipeline;
  Fakes::ready = {222};
  EXPECT_EQ(lines(2).pipeline, 111u);
}

TEST_F(Submit, UniformBlockIsBuiltAgainInEachFrame) {
  lines(2);
  lines(2);
  EXPECT_EQ(Fakes::uniforms.size(), 1u);
  zezedo::gx::fifo::end_frame();
  frame_ = std::make_unique<zezedo::gfx::RecordingFrame>();
  zezedo::gfx::set_current_frame(frame_.get());
  lines(2);
  EXPECT_EQ(Fakes::uniforms.size(), 2u);
  EXPECT_EQ(Fakes::configs, 1u);
}

TEST_F(Submit, ImmediatesAndDestinationAlpha) {
  gxcmd::cp(0x30, 6);           // position matrix index 2
  gxcmd::bp(0x42, 0x100 | 77);  // constant destination alpha 77
  decode_written();
  DrawData d = lines(2);
  EXPECT_EQ(d.immediates.current_pnmtx, 2u);
  EXPECT_EQ(d.dstAlpha, 77u);
  EXPECT_EQ(d.immediates.vtx_start, d.vertRange.offset);
}

TEST_F(Submit, FogRangeTableHasOneEntryPerTargetColumn) {
  // Range adjustment on, centre at the middle of 640 (342 + 320), all
  // factors 128 (2.0 after / 64).
  gxcmd::bp(0xE8, (1u << 10) | (342 + 320));
  for (uint8_t r = 0xE9; r <= 0xED; ++r) gxcmd::bp(r, 128 | (128u << 12));
  decode_written();
  DrawData d = lines(2);
  auto& storage = frame().bytes(Buffer::Storage);
  uint32_t base = d.immediates.fog_range_base * 4;
  ASSERT_EQ(storage.size(), base + 640 * 4u);
  std::vector<float> table(640);
  std::memcpy(table.data(), storage.data() + base, 640 * 4);
  // sqrt(d^2 + K^2) / K with K = 2 everywhere.
  for (uint32_t j : {0u, 100u, 319u, 320u, 639u}) {
    float x = (j + 0.5f) / 640 * 2 - 1;
    EXPECT_NEAR(table[j], std::sqrt(x * x + 4) / 2, 1e-6) << j;
  }
  // Unchanged key: the same range, nothing pushed again.
  gxcmd::bp(0x41, 0x19);
  decode_written();
  EXPECT_EQ(lines(2).immediates.fog_range_base, d.immediates.fog_range_base);
  EXPECT_EQ(storage.size(), base + 640 * 4u);
}

// Ten different factors and the centre a quarter in (x = -0.5): each
// column takes the pair of factors its distance d from the centre falls
// between, t = 9 - 9d, and K interpolated between them. Register i holds
// factor 2i in bits 12-23 and factor 2i + 1 in bits 0-11; factor n is
// (32 + 16n) / 64. Worked out by hand per column:
//   j = 0:   d = 0.4984375, t = 4.5140625, K = 1.5 * 0.4859375 + 1.75 * 0.5140625 = 1.62851563
//   j = 320: d = 0.5015625, t = 4.4859375, K = 1.5 * 0.5140625 + 1.75 * 0.4859375 = 1.62148438
//   j = 479: d = 0.9984375, t = 0.0140625, K = 0.5 * 0.9859375 + 0.75 * 0.0140625 = 0.50351563
//   j = 639: d = 1.4984375, t clamped to 0, K = 0.5
// and the factor is sqrt(d^2 + K^2) / K.
TEST_F(Submit, FogRangeFactorsAreInterpolatedByDistanceFromTheCentre) {
  gxcmd::bp(0xE8, (1u << 10) | (342 + 160));
  for (uint32_t i = 0; i < 5; ++i) gxcmd::bp(uint8_t(0xE9 + i), (48 + 32 * i) | (32 + 32 * i) << 12);
  decode_written();
  DrawData d = lines(2);
  const auto& storage = frame().bytes(Buffer::Storage);
  const uint32_t base = d.immediates.fog_range_base * 4;
  ASSERT_EQ(storage.size(), base + 640 * 4u);
  std::vector<float> table(640);
  std::memcpy(table.data(), storage.data() + base, 640 * 4);
  const std::pair<uint32_t, float> want[] = {{0, 1.0457906f}, {320, 1.0467477f}, {479, 2.2208155f}, {639, 3.1593132f}};
  for (const auto& [j, factor] : want) EXPECT_NEAR(table[j], factor, 2e-6) << "column " << j;
}

TEST_F(Submit, FogTablesKeepTheNewest32) {
  for (uint8_t r = 0xE9; r <= 0xED; ++r) gxcmd::bp(r, 128 | (128u << 12));
  for (uint32_t i = 0; i < 33; ++i) {
    gxcmd::bp(0xE8, (1u << 10) | (342 + i));  // a new centre: a new key
    decode_written();
    lines(2);
    EXPECT_EQ(zezedo::gx::fifo::fog_range_table_count(), std::min(i + 1, 32u));
  }
  // The newest key again in the next frame: its table is kept, uploaded anew.
  zezedo::gx::fifo::end_frame();
  frame_ = std::make_unique<zezedo::gfx::RecordingFrame>();
  zezedo::gfx::set_current_frame(frame_.get());
  DrawData d = lines(2);
  EXPECT_EQ(zezedo::gx::fifo::fog_range_table_count(), 32u);
  EXPECT_EQ(frame().bytes(Buffer::Storage).size(), d.immediates.fog_range_base * 4 + 640 * 4u);
}

}  // namespace
