// One lit, textured, indexed quad with fog range adjustment, then a texture
// copy and a display copy, as a game's bytes would bring them: everything
// the recording frame receives, byte for byte.

#include <cmath>
#include <cstring>

#include "commands.hpp"
#include "support.hpp"

namespace {

using namespace zezedo::gx;
using zezedo::gfx::Buffer;
using zezedo::gfx::ClipRect;
using zezedo::gfx::Range;
using Kind = zezedo::gfx::RecordingFrame::Command::Kind;

std::vector<uint8_t> big_endian_floats(const std::vector<float>& v) {
  std::vector<uint8_t> out;
  for (float f : v) {
    uint32_t w = std::bit_cast<uint32_t>(f);
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(w >> s));
  }
  return out;
}

class Golden : public gxtest::Stream {};

TEST_F(Golden, LitTexturedIndexedQuad) {
  frame_ = std::make_unique<zezedo::gfx::RecordingFrame>(1280, 960);
  zezedo::gfx::set_current_frame(frame_.get());
  zezedo::g_config.xfbEmulation = true;

  const auto positions = big_endian_floats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
  const auto normals = big_endian_floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
  const auto texcoords = big_endian_floats({0, 0, 1, 0, 1, 1, 0, 1});
  uint8_t texels[64 * 64 * 4] = {};
  uint8_t copyDest[64 * 64 * 4] = {};

  // The whole logical frame as the viewport.
  gxcmd::xf_floats(0x101A, {320, -240, 16777215, 660, 580, 16777215});
  // Vertex: matrix index direct, position, normal and texture coordinate
  // by 8-bit index; all three f32 (xyz, xyz, st).
  gxcmd::cp(0x50, 1u | (2u << 9) | (2u << 11));
  gxcmd::cp(0x60, 2u);
  gxcmd::cp(0x70, 1u | (4u << 1) | (4u << 10) | (1u << 21) | (4u << 22));
  gxcmd::cp(0xB0, 12);
  gxcmd::cp(0xB1, 12);
  gxcmd::cp(0xB4, 8);
  gxcmd::array_base(GX_VA_POS, positions.data(), uint32_t(positions.size()), false);
  gxcmd::array_base(GX_VA_NRM, normals.data(), uint32_t(normals.size()), false);
  gxcmd::array_base(GX_VA_TEX0, texcoords.data(), uint32_t(texcoords.size()), false);
  // Lit colour channel 0 with light 0; one texture generator; map 0.
  gxcmd::xf(0x1009, {1});
  gxcmd::xf(0x100E, {(1u << 1) | (1u << 2)});
  gxcmd::xf_floats(0x0600 + 10, {0, 0, 100, 0, 0, -1});
  gxcmd::load_texobj({0, texels, 64, 64, 6, 0, false, 1, 1});
  gxcmd::bp(0x28, 0 | (0 << 3) | (1 << 6));
  gxcmd::bp(0x42, 0);  // no constant destination alpha
  // Fog range adjustment: centre 342 + 320, factors rising across.
  gxcmd::bp(0xE8, (1u << 10) | 662);
  for (uint32_t i = 0; i < 5; ++i) gxcmd::bp(uint8_t(0xE9 + i), (64 + 32 * i) | ((80 + 32 * i) << 12));
  // The quad: matrix index 0, then indices 0-3 for every attribute.
  std::vector<uint8_t> quad;
  for (uint8_t v = 0; v < 4; ++v) quad.insert(quad.end(), {0, v, v, v});
  gxcmd::draw(GX_QUADS, 0, 4, quad);
  // Copy the top-left 64x64 into a texture, clearing; then to the display.
  gxcmd::tex_copy_src(0, 0, 64, 64);
  gxcmd::tex_copy_dst(64, 64, 0x06, false);
  gxcmd::tex_copy_target(copyDest);
  gxcmd::bp(0x52, 1u << 11);
  gxcmd::ext(GX_ZEZEDO_DISP_COPY_SRC);
  gxcmd::rect(0, 0, 640, 480);
  gxcmd::bp(0x52, 1u << 14);
  decode_written();

  ASSERT_EQ(frame().commands.size(), 4u);
  ASSERT_EQ(frame().commands[0].kind, Kind::Viewport);
  EXPECT_EQ(frame().commands[0].viewport, (zezedo::webgpu::Viewport{0, 0, 1280, 960, 0, 1}));
  ASSERT_EQ(frame().commands[1].kind, Kind::Draw);
  const DrawData& d = frame().commands[1].draw;

  // Vertex bytes unchanged; six indices; arrays at 256-byte steps, the fog
  // table after them.
  EXPECT_EQ(frame().bytes(Buffer::Vertex), quad);
  std::vector<uint16_t> idx(6);
  ASSERT_EQ(frame().bytes(Buffer::Index).size(), 12u);
  std::memcpy(idx.data(), frame().bytes(Buffer::Index).data(), 12);
  EXPECT_EQ(idx, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));
  const auto& storage = frame().bytes(Buffer::Storage);
  ASSERT_EQ(storage.size(), 768u + 1280 * 4);
  EXPECT_EQ(std::vector<uint8_t>(storage.begin(), storage.begin() + 48), positions);
  EXPECT_EQ(std::vector<uint8_t>(storage.begin() + 256, storage.begin() + 304), normals);
  EXPECT_EQ(std::vector<uint8_t>(storage.begin() + 512, storage.begin() + 544), texcoords);

  DrawData expected;
  expected.vertRange = {0, 16};
  expected.idxRange = {0, 12};
  expected.vertexCount = 4;
  expected.indexCount = 6;
  expected.instanceCount = 1;
  expected.dstAlpha = 0xFFFFFFFF;
  expected.immediates.vtx_start = 0;
  expected.immediates.current_pnmtx = 0;
  expected.immediates.fog_range_base = 768 / 4;
  expected.immediates.array_start = {0, 256, 0, 0, 512, 0, 0, 0, 0, 0, 0, 0};
  // No pipeline, bind group or uniform block yet: those pieces are stand-ins.
  EXPECT_EQ(d, expected);

  // The fog table: per target column, sqrt((x - c)^2 + K^2) / K with K
  // interpolated between the ten factors (pairs swapped, / 64).
  double kf[10];
  for (int i = 0; i < 5; ++i) {
    kf[2 * i] = (80 + 32 * i) / 64.0;
    kf[2 * i + 1] = (64 + 32 * i) / 64.0;
  }
  std::vector<float> table(1280);
  std::memcpy(table.data(), storage.data() + 768, 1280 * 4);
  for (int j = 0; j < 1280; j += 37) {
    double x = (j + 0.5) / 1280 * 2 - 1, dist = std::fabs(x);
    double t = std::clamp(9 - 9 * dist, 0.0, 9.0);
    int i = int(t), i1 = std::min(i + 1, 9);
    double k = std::max(kf[i] * (1 - (t - i)) + kf[i1] * (t - i), 1e-6);
    EXPECT_NEAR(table[size_t(j)], std::sqrt(x * x + k * k) / k, 2e-6) << j;
  }

  // The copies: the top-left quarter of the doubled target, into a texture
  // of twice the copy's size, cleared; then the whole target to the display.
  ASSERT_EQ(frame().commands[2].kind, Kind::Resolve);
  const auto& r = frame().commands[2].resolve;
  ASSERT_TRUE(r.destination);
  EXPECT_EQ(r.destination->width, 128u);
  EXPECT_EQ(r.destination->height, 128u);
  EXPECT_EQ(r.source, (ClipRect{0, 0, 128, 128}));
  EXPECT_EQ(r.region, ClipRect{});
  EXPECT_TRUE(r.clearColor);
  EXPECT_FALSE(r.clearAlpha);
  EXPECT_TRUE(r.clearDepth);
  EXPECT_EQ(r.format, 0x06u);
  EXPECT_EQ(r.color, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_FLOAT_EQ(r.depth, 0.0f);
  const auto& entry = g_gxState.copyTextures.at(uint64_t(uintptr_t(copyDest)));
  EXPECT_EQ(entry.texture, r.destination);
  EXPECT_EQ(entry.copyWidth, 64u);

  ASSERT_EQ(frame().commands[3].kind, Kind::DisplayCopy);
  const auto& dc = frame().commands[3].displayCopy;
  EXPECT_EQ(dc.source, (ClipRect{0, 0, 1280, 960}));
  EXPECT_FALSE(dc.clearColor);
  EXPECT_EQ(dc.lines, 0u);
}

}  // namespace
