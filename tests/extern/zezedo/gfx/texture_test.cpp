// GPU texture objects without a device: the sampler a GX binding asks for,
// the format choice, and what the level uploads use of the given bytes.
#include "zezedo/lib/gfx/texture/texture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/decode/gx_tex_format.hpp"
#include "zezedo/lib/gfx/decode/texture_format.hpp"

namespace {

namespace zg = zezedo::gfx;
using F = wgpu::FilterMode;
using M = wgpu::MipmapFilterMode;

std::vector<std::string> g_lines;
void collect(ZezedoLogLevel, const char*, const char* m, uint32_t n) { g_lines.emplace_back(m, n); }
size_t count(const std::string& text) {
  size_t n = 0;
  for (const std::string& l : g_lines) n += l.find(text) != std::string::npos;
  return n;
}

class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    zezedo::g_config = {};
    zezedo::g_config.logCallback = collect;
    g_lines.clear();
  }
  void TearDown() override { zezedo::g_config = {}; }
};

uint32_t mode0(uint32_t hwMin, bool magLinear, uint32_t aniso = 0, uint32_t wrapS = 0, uint32_t wrapT = 0) {
  return wrapS | wrapT << 2 | uint32_t(magLinear) << 4 | hwMin << 5 | aniso << 19;
}

zg::TextureRef texture(bool replacement = false, bool arbitraryMips = false) {
  auto t = std::make_shared<zg::TextureObject>();
  t->isReplacement = replacement;
  t->hasArbitraryMips = arbitraryMips;
  return t;
}

zg::TextureBind binding(zg::TextureRef t, uint32_t m0, uint32_t m1 = 0x8010) {
  zg::TextureBind b;
  b.texture = std::move(t);
  b.texObj.mode0 = m0;
  b.texObj.mode1 = m1;
  return b;
}

TEST_F(Textures, MinificationFiltersFromTheHardwareEncoding) {
  struct Case {
    uint32_t hw;
    F min;
    M mip;
  };
  // Hardware 0…7 name GX filters 0, 2, 4, 0, 1, 3, 5, 0.
  const Case cases[] = {{0, F::Nearest, M::Undefined}, {1, F::Nearest, M::Nearest}, {2, F::Nearest, M::Linear},
                        {3, F::Nearest, M::Undefined}, {4, F::Linear, M::Undefined}, {5, F::Linear, M::Nearest},
                        {6, F::Linear, M::Linear},     {7, F::Nearest, M::Undefined}};
  for (const Case& c : cases) {
    const wgpu::SamplerDescriptor d = binding(texture(), mode0(c.hw, false)).get_descriptor({1, 1});
    EXPECT_EQ(d.minFilter, c.min) << c.hw;
    EXPECT_EQ(d.mipmapFilter, c.mip) << c.hw;
    EXPECT_EQ(d.magFilter, F::Nearest);
    EXPECT_EQ(d.label.view(), "Generated Filtering Sampler");
    const bool mips = c.mip != M::Undefined;
    EXPECT_EQ(d.lodMinClamp, mips ? 1.0f : 0.0f) << c.hw;   // mode1 0x8010: 16/16 to 128/16
    EXPECT_EQ(d.lodMaxClamp, mips ? 8.0f : 0.0f) << c.hw;
  }
}

TEST_F(Textures, AnisotropyAndTheBoundTexture) {
  // No texture, a linear filter without levels: nothing of the forced anisotropy.
  wgpu::SamplerDescriptor d = binding(nullptr, mode0(4, true)).get_descriptor({16, 16});
  EXPECT_EQ(d.maxAnisotropy, 1);
  EXPECT_EQ(d.lodMinClamp, 0.0f);
  EXPECT_EQ(d.lodMaxClamp, 0.0f);
  EXPECT_EQ(d.mipmapFilter, M::Undefined);

  // GX 4×, configured 16, levels sampled, a normal texture: 16, all linear.
  d = binding(texture(), mode0(1, false, 2)).get_descriptor({16, 1});
  EXPECT_EQ(d.maxAnisotropy, 16);
  EXPECT_EQ(d.minFilter, F::Linear);
  EXPECT_EQ(d.magFilter, F::Linear);
  EXPECT_EQ(d.mipmapFilter, M::Linear);
  // The same with stored levels of their own keeps the GX filters.
  d = binding(texture(false, true), mode0(1, false, 2)).get_descriptor({16, 1});
  EXPECT_EQ(d.maxAnisotropy, 1);
  EXPECT_EQ(d.minFilter, F::Nearest);
  EXPECT_EQ(d.mipmapFilter, M::Nearest);

  // GX 2× is half the configured maximum; 3 is one.
  EXPECT_EQ(binding(texture(), mode0(1, false, 1)).get_descriptor({16, 1}).maxAnisotropy, 8);
  EXPECT_EQ(binding(texture(), mode0(1, false, 1)).get_descriptor({1, 1}).maxAnisotropy, 1);
  EXPECT_EQ(binding(texture(), mode0(1, false, 3)).get_descriptor({16, 1}).maxAnisotropy, 1);
  // The forced value lifts linear filters that sample levels.
  d = binding(texture(), mode0(6, true)).get_descriptor({16, 4});
  EXPECT_EQ(d.maxAnisotropy, 4);
  // A normal texture without levels: clamps 0 to 0, anisotropy 1.
  d = binding(texture(), mode0(4, true)).get_descriptor({16, 16});
  EXPECT_EQ(d.maxAnisotropy, 1);
  EXPECT_EQ(d.lodMaxClamp, 0.0f);
}

TEST_F(Textures, ReplacementTexturesSampleEveryLevelTheyBring) {
  wgpu::SamplerDescriptor d = binding(texture(true), mode0(0, false), 0x0000).get_descriptor({16, 16});
  EXPECT_EQ(d.mipmapFilter, M::Nearest);
  EXPECT_EQ(d.lodMinClamp, 0.0f);
  EXPECT_EQ(d.lodMaxClamp, 1000.0f);
  EXPECT_EQ(d.maxAnisotropy, 1);
  d = binding(texture(true), mode0(6, false), 0x0404).get_descriptor({16, 1});
  EXPECT_EQ(d.lodMinClamp, 0.0f);
  EXPECT_EQ(d.lodMaxClamp, 1000.0f);
}

TEST_F(Textures, WrapModesAndTheFourthOne) {
  const wgpu::AddressMode want[3] = {wgpu::AddressMode::ClampToEdge, wgpu::AddressMode::Repeat,
                                     wgpu::AddressMode::MirrorRepeat};
  for (uint32_t s = 0; s < 3; ++s)
    for (uint32_t t = 0; t < 3; ++t) {
      const wgpu::SamplerDescriptor d = binding(texture(), mode0(0, false, 0, s, t)).get_descriptor({16, 1});
      EXPECT_EQ(d.addressModeU, want[s]);
      EXPECT_EQ(d.addressModeV, want[t]);
      EXPECT_EQ(d.addressModeW, wgpu::AddressMode::Repeat);
    }
  // The console has no mode 3: repeat, said once.
  EXPECT_EQ(binding(texture(), mode0(0, false, 0, 3, 0)).get_descriptor({16, 1}).addressModeU, wgpu::AddressMode::Repeat);
  EXPECT_EQ(binding(texture(), mode0(0, false, 0, 0, 3)).get_descriptor({16, 1}).addressModeV, wgpu::AddressMode::Repeat);
  EXPECT_LE(count("invalid wrap mode 3"), 1u);
}

TEST_F(Textures, UploadsWarnWhenGivenMoreThanTheLevelsUse) {
  // Host RGBA8 bytes go up unchanged: 4×4 with 3 levels uses 64 + 16 + 4 bytes.
  std::vector<uint8_t> bytes(100);
  zg::TextureRef t = zg::new_static_texture_2d(4, 4, 3, GX_TF_RGBA8_PC, bytes, false, "pc");
  EXPECT_EQ(t->format, zg::TextureFormat::RGBA8Unorm);
  EXPECT_FALSE(t->onGpu) << "no device here";
  EXPECT_EQ(count("new_static_texture_2d[pc]: texture used 84 bytes, but given 100 bytes"), 1u);
  // A GX RGBA8 texture decodes to exactly what its levels use.
  std::vector<uint8_t> tiled(64);
  zg::new_static_texture_2d(4, 4, 1, GX_TF_RGBA8, tiled, false, "gx");
  EXPECT_EQ(count("new_static_texture_2d[gx]"), 0u);
  // A length of 0xFFFFFFFF is never compared.
  zg::new_static_texture_2d(4, 4, 1, GX_TF_RGBA8_PC, bytes, false, "unknown", zg::kUnknownLength);
  EXPECT_EQ(count("[unknown]"), 0u);
  zg::write_texture(*t, bytes);
  EXPECT_EQ(count("write_texture: texture used 84 bytes, but given 100 bytes"), 1u);
}

TEST_F(Textures, FormatsChosenForGxFormats) {
  for (uint32_t f : {uint32_t(GX_TF_C4), uint32_t(GX_TF_C8), uint32_t(GX_TF_C14X2)})
    EXPECT_EQ(zg::texture_format_for(f), zg::TextureFormat::R16Sint);
  // No device: no swizzles and no BC textures, so RGBA8.
  for (uint32_t f : {uint32_t(GX_TF_R8_PC), uint32_t(GX_TF_RG8_PC), uint32_t(GX_TF_BC1_PC), uint32_t(GX_TF_I8),
                     0xFFFFFFFFu})
    EXPECT_EQ(zg::texture_format_for(f), zg::TextureFormat::RGBA8Unorm) << f;
  zg::TextureRef conv = zg::new_conv_texture(8, 8, GX_TF_I8, "Copy Conv Texture");
  EXPECT_EQ(conv->mipCount, 1u);
  EXPECT_EQ(conv->gxFormat, uint32_t(GX_TF_I8));
  EXPECT_EQ(zg::calc_texture_size(zg::TextureFormat::BC1RGBAUnorm, 6, 6, 3), 48u);
  EXPECT_FALSE(zg::is_block_aligned(zg::TextureFormat::BC1RGBAUnorm, 8, 6));
  EXPECT_TRUE(zg::is_block_aligned(zg::TextureFormat::RGBA8Unorm, 3, 5));
}

}  // namespace
