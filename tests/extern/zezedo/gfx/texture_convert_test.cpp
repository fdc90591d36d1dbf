// The decoders' edge cases with hand-worked values; random blocks of every
// format are checked against the reference decoder (texture_reference.py).
#include "zezedo/lib/gfx/decode/texture_convert.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/gfx/decode/device_caps.hpp"

namespace {

using zezedo::gfx::convert_texture;
using zezedo::gfx::convert_texture_palette;
using zezedo::gfx::ConvertedTexture;
using zezedo::gfx::TextureFormat;
using Bytes = std::vector<uint8_t>;

struct Line {
  ZezedoLogLevel level;
  std::string module, message;
};
std::vector<Line> g_lines;

void capture(ZezedoLogLevel level, const char* module, const char* message, uint32_t length) {
  g_lines.push_back({level, module, std::string(message, length)});
}

class TextureConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    zezedo::g_config = {};
    zezedo::g_config.logCallback = capture;
    zezedo::reset_log_limits();  // each case is a session of its own
    g_lines.clear();
    zezedo::webgpu::g_bcTexturesSupported = false;
    zezedo::webgpu::g_textureComponentSwizzleSupported = false;
  }
  void TearDown() override { zezedo::g_config = {}; }
};

Bytes texelAt(const ConvertedTexture& t, size_t index) {
  return Bytes(t.data.begin() + index * 4, t.data.begin() + index * 4 + 4);
}

TEST_F(TextureConvert, BlocksArePaddedAndLevelsFollowEachOther) {
  struct Case {
    uint32_t format, width, height, mips;
    size_t inputBytes;   // exactly what the layout needs
    size_t outputBytes;  // texels of every level
  };
  const Case cases[] = {
      {GX_TF_I4, 1, 1, 1, 32, 4},                                       // one whole block for one texel
      {GX_TF_RGB565, 10, 6, 1, 192, 240},                               // 3x2 blocks, padding skipped
      {GX_TF_I8, 8, 8, 2, 96, 320},                                     // 64 bytes, then one block for 4x4
      {GX_TF_C8, 8, 8, 2, 96, 160},                                     // indices are two bytes a texel
      {GX_TF_RGBA8, 4, 4, 3, 192, 84},                                  // 4x4, 2x2, 1x1: a 64-byte block each
      {GX_TF_CMPR, 16, 16, 1, 128, 1024}, {GX_TF_I8, 9, 9, 0, 0, 324},  // no levels: zeros of level 0's size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
    EXPECT_EQ(zezedo::gfx::gx_source_size(c.format, c.width, c.height, c.mips), c.inputBytes);
    const Bytes input(c.inputBytes, 0x5A);
    const ConvertedTexture t = convert_texture(c.format, c.width, c.height, c.mips, input);
    EXPECT_EQ(t.data.size(), c.outputBytes);
    EXPECT_EQ(t.width, c.width);
    EXPECT_EQ(t.mips, c.mips);
  }
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(TextureConvert, TexelRules) {
  struct Case {
    const char* what;
    uint32_t format;
    Bytes firstBytes;  // of the block; the rest is zero
    Bytes texel0;
  };
  const Case cases[] = {
      {"I4 high nibble first", GX_TF_I4, {0xA3}, {0xAA, 0xAA, 0xAA, 0xAA}},
      {"IA4 alpha in the high nibble", GX_TF_IA4, {0x3C}, {0xCC, 0xCC, 0xCC, 0x33}},
      {"IA8 alpha first", GX_TF_IA8, {0x40, 0x90}, {0x90, 0x90, 0x90, 0x40}},
      {"RGB565 widened", GX_TF_RGB565, {0xF8, 0x1F}, {255, 0, 255, 255}},
      {"RGB565 low bits", GX_TF_RGB565, {0x08, 0x21}, {8, 4, 8, 255}},
      {"RGB5A3 0x7FFF", GX_TF_RGB5A3, {0x7F, 0xFF}, {255, 255, 255, 255}},
      {"RGB5A3 0x0000", GX_TF_RGB5A3, {0x00, 0x00}, {0, 0, 0, 0}},
      {"RGB5A3 0x8000", GX_TF_RGB5A3, {0x80, 0x00}, {0, 0, 0, 255}},
      {"RGB5A3 a3 widened", GX_TF_RGB5A3, {0x31, 0x23}, {0x11, 0x22, 0x33, 0x6D}},
      {"RGBA8 as AR then GB", GX_TF_RGBA8, {0x11, 0x22}, {0x22, 0, 0, 0x11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes block(zezedo::gfx::gx_tiling(c.format)->blockBytes, 0);
    std::copy(c.firstBytes.begin(), c.firstBytes.end(), block.begin());
    EXPECT_EQ(texelAt(convert_texture(c.format, 4, 4, 1, block), 0), c.texel0);
  }
  // RGBA8's green and blue come from the second half of the block.
  Bytes rgba8(64, 0);
  rgba8[32 + 2 * 5] = 0x77;
  rgba8[33 + 2 * 5] = 0x88;
  EXPECT_EQ(texelAt(convert_texture(GX_TF_RGBA8, 4, 4, 1, rgba8), 5), (Bytes{0, 0x77, 0x88, 0}));
}

TEST_F(TextureConvert, ColourIndicesBecomeSixteenBitTexels) {
  Bytes c14(32, 0);
  c14[0] = 0xFF;
  c14[1] = 0xFF;
  const ConvertedTexture t = convert_texture(GX_TF_C14X2, 4, 4, 1, c14);
  EXPECT_EQ(t.format, TextureFormat::R16Sint);
  EXPECT_EQ(t.data[0] | t.data[1] << 8, 0x3FFF);
  const ConvertedTexture c4 = convert_texture(GX_TF_C4, 2, 1, 1, Bytes(32, 0x9C));
  EXPECT_EQ(c4.data, (Bytes{0x09, 0, 0x0C, 0}));
}

TEST_F(TextureConvert, CompressedBlocksBothColourModes) {
  // Sub-block with c0 = c1 = pure red: the c0 <= c1 rule, colour 3 keeps the
  // average with alpha 0. Indices 0, 1, 2, 3 along the first row.
  Bytes equal(32, 0);
  equal[0] = equal[2] = 0xF8;
  equal[4] = 0x1B;
  const ConvertedTexture a = convert_texture(GX_TF_CMPR, 8, 8, 1, equal);
  EXPECT_EQ(texelAt(a, 0), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(texelAt(a, 2), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(texelAt(a, 3), (Bytes{255, 0, 0, 0}));
  // c0 = white > c1 = black: eighths, not thirds.
  Bytes greater(32, 0);
  greater[0] = greater[1] = 0xFF;
  greater[4] = 0x1B;
  const ConvertedTexture b = convert_texture(GX_TF_CMPR, 8, 8, 1, greater);
  EXPECT_EQ(texelAt(b, 2), (Bytes{159, 159, 159, 255}));
  EXPECT_EQ(texelAt(b, 3), (Bytes{95, 95, 95, 255}));
  // The top-right sub-block lands at x 4..7.
  Bytes second(32, 0);
  second[8] = 0x07;
  second[9] = 0xE0;  // green
  const ConvertedTexture c = convert_texture(GX_TF_CMPR, 8, 8, 1, second);
  EXPECT_EQ(texelAt(c, 4), (Bytes{0, 255, 0, 255}));
  EXPECT_EQ(texelAt(c, 3), (Bytes{0, 0, 0, 255}));
}

TEST_F(TextureConvert, HostFormatsPassThroughOrWiden) {
  const Bytes rgba(64, 7);
  ConvertedTexture t = convert_texture(GX_TF_RGBA8_PC, 4, 4, 1, rgba);
  EXPECT_EQ(t.format, TextureFormat::RGBA8Unorm);
  EXPECT_TRUE(t.data.empty());
  EXPECT_FALSE(t.hasArbitraryMips);

  const Bytes bc1(8 * 4, 0);
  t = convert_texture(GX_TF_BC1_PC, 8, 8, 1, bc1);
  EXPECT_EQ(t.format, TextureFormat::RGBA8Unorm);
  EXPECT_EQ(t.data.size(), 256u);
  zezedo::webgpu::g_bcTexturesSupported = true;
  t = convert_texture(GX_TF_BC1_PC, 8, 8, 1, bc1);
  EXPECT_EQ(t.format, TextureFormat::BC1RGBAUnorm);
  EXPECT_TRUE(t.data.empty());

  const Bytes rg{1, 2, 3, 4};
  t = convert_texture(GX_TF_RG8_PC, 2, 1, 1, rg);
  EXPECT_EQ(t.data, (Bytes{1, 1, 1, 2, 3, 3, 3, 4}));
  zezedo::webgpu::g_textureComponentSwizzleSupported = true;
  t = convert_texture(GX_TF_RG8_PC, 2, 1, 1, rg);
  EXPECT_EQ(t.format, TextureFormat::RG8Unorm);
  EXPECT_TRUE(t.data.empty());
  t = convert_texture(GX_TF_R8_PC, 4, 1, 1, rg);
  EXPECT_EQ(t.format, TextureFormat::R8Unorm);
  EXPECT_TRUE(t.data.empty());
}

// A short buffer is read no further than it goes: what it lacks reads as
// zero, and a pass-through format gets a padded copy instead of the caller's
// bytes, so an upload never reads past them either.
TEST_F(TextureConvert, ShortInputIsBoundedAndReported) {
  // 10x6 RGB565 needs 192 bytes; 96 hold the top row of blocks.
  const Bytes half(96, 0xFF);
  const ConvertedTexture t = convert_texture(GX_TF_RGB565, 10, 6, 1, half);
  ASSERT_EQ(t.data.size(), 240u);
  EXPECT_EQ(texelAt(t, 3 * 10 + 9), (Bytes{255, 255, 255, 255}));
  EXPECT_EQ(texelAt(t, 4 * 10), (Bytes{0, 0, 0, 0}));
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].level, ZEZEDO_LOG_ERROR);
  EXPECT_EQ(g_lines[0].module, "zezedo::gfx");
  EXPECT_EQ(
      g_lines[0].message,
      "convert_texture: a 10x6 GX_TF_RGB565 texture with 1 levels needs 192 bytes, got 96; the rest reads as zero");

  const ConvertedTexture pass = convert_texture(GX_TF_RGBA8_PC, 4, 4, 1, Bytes(10, 3));
  ASSERT_EQ(pass.data.size(), 64u);
  EXPECT_EQ(pass.data[9], 3);
  EXPECT_EQ(pass.data[10], 0);
  EXPECT_TRUE(convert_texture(GX_TF_CMPR, 8, 8, 1, {}).data == Bytes(256, 0));
}

TEST_F(TextureConvert, ReservedFormatsReadAsTransparentBlackWithOneWarning) {
  const Bytes input(256, 0xFF);
  for (int round = 0; round < 3; ++round) {
    for (uint32_t format : {7u, 11u, 0x11u}) {
      const ConvertedTexture t = convert_texture(format, 8, 4, 2, input);
      EXPECT_EQ(t.format, TextureFormat::RGBA8Unorm);
      EXPECT_EQ(t.data, Bytes((32 + 8) * 4, 0));
      EXPECT_FALSE(t.hasArbitraryMips);
    }
  }
  ASSERT_EQ(g_lines.size(), 3u);
  EXPECT_EQ(g_lines[0].level, ZEZEDO_LOG_WARNING);
  EXPECT_EQ(g_lines[0].message, "convert_texture: unknown texture format 7; it reads as transparent black");
  EXPECT_EQ(g_lines[2].message, "convert_texture: unknown texture format 17; it reads as transparent black");
}

// Sizes are 32-bit numbers from the stream; nothing they give may wrap the
// size arithmetic or fail an allocation.
TEST_F(TextureConvert, TexturesNoGpuCouldHoldAreRefused) {
  const Bytes input(4096, 0x11);
  struct Case {
    uint32_t width, height, mips;
  };
  for (const Case& c :
       {Case{0xFFFFFFFF, 0xFFFFFFFF, 1}, Case{65537, 1, 1}, Case{32768, 32768, 1}, Case{1, 1, 0xFFFFFFFF}}) {
    const ConvertedTexture t = convert_texture(GX_TF_I8, c.width, c.height, c.mips, input);
    EXPECT_EQ(t.format, TextureFormat::Undefined);
    EXPECT_TRUE(t.data.empty());
  }
  EXPECT_EQ(convert_texture_palette(GX_TF_C8, 1u << 20, 1u << 20, 1, input, GX_TL_IA8, 4, input).format,
            TextureFormat::Undefined);
  EXPECT_TRUE(zezedo::gfx::convert_tlut(GX_TF_IA8, 0xFFFFFFFF, input).data.empty());
  ASSERT_EQ(g_lines.size(), 6u);
  EXPECT_EQ(g_lines[0].message,
            "convert_texture: a 4294967295x4294967295 texture with 1 levels is larger than any GPU texture; nothing "
            "converted");
  EXPECT_EQ(g_lines[5].message.substr(0, 14), "convert_tlut: ");

  // A long chain of 1x1 levels is no such case: each level is one block.
  const ConvertedTexture chain = convert_texture(GX_TF_I8, 1, 1, 100, input);
  EXPECT_EQ(chain.data.size(), 400u);
  EXPECT_EQ(chain.data[99 * 4], 0x11);
  EXPECT_EQ(zezedo::gfx::gx_source_size(GX_TF_I8, 0xFFFFFFFF, 1, 1), (uint64_t{0xFFFFFFFF} + 7) / 8 * 32);
}

// Level 0 in RGBA8 tiles from a row-major RGBA picture.
Bytes tileRgba8(const Bytes& pixels, uint32_t w, uint32_t h) {
  Bytes out(zezedo::gfx::gx_source_size(GX_TF_RGBA8, w, h, 1), 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t block = (y / 4) * ((w + 3) / 4) + x / 4, n = (y % 4) * 4 + x % 4;
      const uint8_t* p = &pixels[(y * w + x) * 4];
      out[block * 64 + 2 * n] = p[3];
      out[block * 64 + 2 * n + 1] = p[0];
      out[block * 64 + 32 + 2 * n] = p[1];
      out[block * 64 + 33 + 2 * n] = p[2];
    }
  return out;
}

TEST_F(TextureConvert, ArbitraryMipCheck) {
  // An 8x8 gradient whose 4x4 level is its exact box reduction, then a 4x4
  // level that is another picture.
  Bytes level0(8 * 8 * 4), reduced(4 * 4 * 4), other(4 * 4 * 4);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      for (int c = 0; c < 4; ++c) level0[(y * 8 + x) * 4 + c] = uint8_t(x * 32 + c * 8);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) {
        reduced[(y * 4 + x) * 4 + c] = uint8_t(x * 64 + 16 + c * 8);
        other[(y * 4 + x) * 4 + c] = uint8_t((x + y) % 2 ? 255 : 0);
      }
  auto chain = [&](const Bytes& level1) {
    Bytes data = tileRgba8(level0, 8, 8);
    const Bytes l1 = tileRgba8(level1, 4, 4);
    data.insert(data.end(), l1.begin(), l1.end());
    return data;
  };
  EXPECT_FALSE(convert_texture(GX_TF_RGBA8, 8, 8, 2, chain(reduced)).hasArbitraryMips);
  EXPECT_TRUE(convert_texture(GX_TF_RGBA8, 8, 8, 2, chain(other)).hasArbitraryMips);
  EXPECT_FALSE(convert_texture(GX_TF_RGBA8, 8, 8, 1, chain(other)).hasArbitraryMips);
}

TEST_F(TextureConvert, PaletteApplied) {
  // C8 indices 0, 1, 2, 3 along the first row; a two-entry RGB565 palette.
  Bytes indices(32, 0);
  for (int i = 0; i < 4; ++i) indices[i] = uint8_t(i);
  const Bytes palette{0xF8, 0x00, 0x00, 0x1F};
  const ConvertedTexture t = convert_texture_palette(GX_TF_C8, 4, 1, 1, indices, GX_TL_RGB565, 2, palette);
  EXPECT_EQ(t.format, TextureFormat::RGBA8Unorm);
  EXPECT_EQ(t.data, (Bytes{255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}));

  const ConvertedTexture none = convert_texture_palette(GX_TF_C8, 4, 1, 1, indices, GX_TL_RGB565, 0, {});
  EXPECT_EQ(none.format, TextureFormat::Undefined);
  EXPECT_EQ(none.width, 0u);
  EXPECT_EQ(none.mips, 1u);
  EXPECT_TRUE(none.data.empty());
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(TextureConvert, ReservedPaletteFormatReadsAsRgb5a3WithOneWarning) {
  const Bytes indices(32, 0);
  const Bytes palette{0x7F, 0xFF};
  for (int round = 0; round < 2; ++round) {
    const ConvertedTexture t = convert_texture_palette(GX_TF_C8, 1, 1, 1, indices, GXTlutFmt(3), 1, palette);
    EXPECT_EQ(t.data, (Bytes{255, 255, 255, 255}));
  }
  EXPECT_EQ(zezedo::gfx::tlut_texture_format(GX_TL_IA8), 3u);
  EXPECT_EQ(zezedo::gfx::tlut_texture_format(GX_TL_RGB5A3), 5u);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].message, "tlut_texture_format: unsupported tlut format GXTlutFmt(3); it reads as GX_TL_RGB5A3");
}

TEST(TextureFormatNames, AsMessagesPrintThem) {
  EXPECT_EQ(fmt::format("{}", GX_TF_CMPR), "GX_TF_CMPR");
  EXPECT_EQ(fmt::format("{}", GX_CTF_Z16L), "GX_CTF_Z16L");
  EXPECT_EQ(fmt::format("{}", GX_TF_BC1_PC), "GX_TF_BC1_PC");
  EXPECT_EQ(fmt::format("{}", GX_TF_C8), "GXTexFmt(9)");
  EXPECT_EQ(fmt::format("{}", GXTexFmt(7)), "GXTexFmt(7)");
  EXPECT_EQ(fmt::format("{}", GX_TL_IA8), "GX_TL_IA8");
  EXPECT_EQ(fmt::format("{}", GXTlutFmt(5)), "GXTlutFmt(5)");
}

}  // namespace
