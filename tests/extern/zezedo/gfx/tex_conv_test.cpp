// EFB copy conversions and palette passes drawn on llvmpipe: every copy
// format of a known picture against the conversion formulas worked out on
// the CPU, the palette variants, and each shader compiled by Dawn and drawn
// by Dawn's OpenGL back end for the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "device_fixture.hpp"
#include "zezedo/lib/gfx/decode/gx_tex_format.hpp"
#include "zezedo/lib/gfx/replacement/replacement_upload.hpp"
#include "zezedo/lib/gfx/texture/tex_copy_conv.hpp"
#include "zezedo/lib/gfx/texture/tex_palette_conv.hpp"
#include "zezedo/lib/gfx/texture/texture.hpp"

namespace zg = zezedo::gfx;
namespace conv = zezedo::gfx::tex_copy_conv;
namespace pal = zezedo::gfx::tex_palette_conv;
namespace zw = zezedo::webgpu;

namespace {

constexpr uint32_t W = 8, H = 8;

constexpr uint32_t kColourFormats[] = {GX_TF_I4,     GX_TF_I8,  GX_TF_IA4,  GX_TF_IA8,  GX_TF_RGB565,
                                       GX_TF_RGB5A3, GX_CTF_R4, GX_CTF_RA4, GX_CTF_RA8, GX_CTF_A8,
                                       GX_CTF_R8,    GX_CTF_G8, GX_CTF_B8,  GX_CTF_RG8, GX_CTF_GB8};
constexpr uint32_t kDepthFormats[] = {GX_CTF_Z4, GX_TF_Z8, GX_CTF_Z8M, GX_CTF_Z8L, GX_TF_Z16, GX_CTF_Z16L, GX_TF_Z24X8};

// Scales by 16 but divides by 15, so 1.0 gives 16/15 and relies on unorm to clamp it. 0.5 gives
// 8/15.
float q4(float v) { return std::floor(v * 16.0f) / 15.0f; }
// The top `n` bits of an 8-bit channel, widened by repeating them, as the
// console's texture formats store and read them.
float top_bits(uint8_t v, int n) {
  // For v = 200 and n = 5, q is 25. The loop adds 25 << 3 = 200, then 25 >> 2 = 6, and the result
  // is 206. With n = 3 it takes three rounds to fill the byte.
  uint32_t q = v >> (8 - n), w = 0;
  for (int at = 8 - n; at > -n; at -= n) w |= at >= 0 ? q << at : q >> -at;
  return float(w & 0xFF) / 255.0f;
}
// Clamps and rounds to the nearest step, as a write to an 8-bit normalised target does.
uint8_t unorm(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The conversion formulas of one texel, on the CPU.
std::array<float, 4> colour_reference(uint32_t format, const uint8_t* t, bool opaque) {
  const float r = t[0] / 255.0f, g = t[1] / 255.0f, b = t[2] / 255.0f, a = opaque ? 1.0f : t[3] / 255.0f;
  // Black gives 16/255 and white 0.859 + 16/255, about 235/255, so intensity never spans the full
  // byte range.
  const float I = r * 0.257f + g * 0.504f + b * 0.098f + 16.0f / 255.0f;
  switch (format) {
    case GX_TF_I4: return {q4(I), q4(I), q4(I), q4(I)};
    case GX_TF_I8: return {I, I, I, I};
    case GX_TF_IA4: return {q4(I), q4(I), q4(I), q4(a)};
    case GX_TF_IA8: return {I, I, I, a};
    case GX_TF_RGB565:
      return {top_bits(t[0], 5), top_bits(t[1], 6), top_bits(t[2], 5), 1};
    case GX_TF_RGB5A3:
      // Alpha of 0xE0 or more has its top three bits set, which selects the opaque form with 5
      // bits per colour. Below that a texel keeps 4 bits per colour and 3 of alpha: 0xDF stores 6
      // and reads back as 219.
      if (opaque || t[3] >= 0xE0) return {top_bits(t[0], 5), top_bits(t[1], 5), top_bits(t[2], 5), 1};
      return {top_bits(t[0], 4), top_bits(t[1], 4), top_bits(t[2], 4), top_bits(t[3], 3)};
    case GX_CTF_R4: return {q4(r), q4(r), q4(r), q4(r)};
    case GX_CTF_RA4: return {q4(r), q4(r), q4(r), q4(a)};
    case GX_CTF_RA8: return {r, r, r, a};
    case GX_CTF_A8: return {a, a, a, a};
    case GX_CTF_R8: return {r, r, r, r};
    case GX_CTF_G8: return {g, g, g, g};
    case GX_CTF_B8: return {b, b, b, b};
    // Two-channel copies put the first channel in red, green and blue and the second in alpha.
    case GX_CTF_RG8: return {r, r, r, g};
    default: return {g, g, g, b};  // GB8
  }
}

std::array<uint8_t, 4> depth_reference(uint32_t format, float depth) {
  // Depth runs backwards here: 0 becomes 0xFFFFFF and 1 becomes 0. A float has no room for
  // 16777215.5, so at depth 0 the sum rounds to 16777216, and min brings it back into 24 bits.
  const uint32_t z = std::min(uint32_t(std::clamp(1.0f - depth, 0.0f, 1.0f) * 16777215.0f + 0.5f), 0xFFFFFFu);
  auto B = [z](int s) { return uint8_t((z >> s) & 0xFF); };
  switch (format) {
    // Multiplying by 17 repeats the four bits: at depth 0.25 z is 0xC00000, the top nibble is 0xC
    // and the byte 0xCC.
    case GX_CTF_Z4: { const uint8_t v = uint8_t(((z >> 20) & 0xF) * 17); return {v, v, v, v}; }
    case GX_TF_Z8: return {B(16), B(16), B(16), B(16)};
    case GX_CTF_Z8M: return {B(8), B(8), B(8), B(8)};
    case GX_CTF_Z8L: return {B(0), B(0), B(0), B(0)};
    // The more significant byte goes to the colour channels and the less significant one to alpha.
    case GX_TF_Z16: return {B(16), B(16), B(16), B(8)};
    case GX_CTF_Z16L: return {B(8), B(8), B(8), B(0)};
    default: return {B(16), B(8), B(0), 255};  // Z24X8
  }
}

// Channels within one step: the GPU's float rounding of the luma sum.
::testing::AssertionResult near(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int tolerance) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "size " << got.size() << " vs " << want.size();
  // Stops at the first byte beyond the tolerance and names its texel and channel, which usually
  // tells a wrong formula from a wrong position.
  for (size_t i = 0; i < got.size(); ++i)
    if (std::abs(int(got[i]) - int(want[i])) > tolerance)
      return ::testing::AssertionFailure() << "byte " << i << " (texel " << i / 4 << ", channel " << i % 4 << "): got "
                                           << int(got[i]) << ", want " << int(want[i]);
  return ::testing::AssertionSuccess();
}

// Helpers that run a real conversion and return its pixels. convert() ties them together: it fills
// a uniform buffer, builds a request, records the pass, submits it and reads the target back.
class TexConv : public zezedo_test::Device {
 protected:
  wgpu::Buffer uniforms(bool opaque) {
    conv::Uniforms u;
    u.opaqueAlpha = opaque;
    wgpu::BufferDescriptor d;
    d.size = sizeof u;
    d.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst;
    wgpu::Buffer b = zw::g_device.CreateBuffer(&d);
    // Queue writes take effect before command buffers submitted later, so the pass sees this value
    // without any further waiting.
    zw::g_queue.WriteBuffer(b, 0, &u, sizeof u);
    return b;
  }

  // Converts a W×H picture with `format` into a fresh conversion target.
  std::vector<uint8_t> convert(uint32_t format, const wgpu::TextureView& source, bool opaque,
                               zg::TextureRef target = nullptr, conv::Rect rect = {}) {
    // Passing a target lets a second conversion draw over the result of a first. The default empty
    // rect is used for converting the whole picture.
    if (!target) target = zg::new_conv_texture(W, H, format, "Copy Conv Texture");
    conv::ConvRequest r;
    r.format = format;
    r.source = source;
    r.uniformBuffer = uniforms(opaque);
    r.uniformSize = sizeof(conv::Uniforms);
    r.destination = target;
    r.rect = rect;
    const wgpu::CommandEncoder e = zw::g_device.CreateCommandEncoder();
    conv::run(e, r);
    submit(e);
    return read(target->texture, W, H);
  }

  zw::TextureWithSampler solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> texels(W * H * 4);
    for (size_t i = 0; i < texels.size(); i += 4) texels[i] = r, texels[i + 1] = g, texels[i + 2] = b, texels[i + 3] = a;
    return upload(W, H, texels);
  }

  // The pass contains no draws: its load operation writes the value and the store operation keeps
  // it. TextureBinding is needed because the conversion then samples the texture.
  wgpu::Texture depth_cleared_to(float value) {
    wgpu::TextureDescriptor d;
    d.size = {W, H, 1};
    d.format = wgpu::TextureFormat::Depth32Float;
    d.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding;
    wgpu::Texture t = zw::g_device.CreateTexture(&d);
    wgpu::TextureView v = t.CreateView();
    wgpu::RenderPassDepthStencilAttachment ds;
    ds.view = &v;
    ds.depthLoadOp = wgpu::LoadOp::Clear;
    ds.depthStoreOp = wgpu::StoreOp::Store;
    ds.depthClearValue = value;
    wgpu::RenderPassDescriptor pd;
    pd.depthStencilAttachment = &ds;
    const wgpu::CommandEncoder e = zw::g_device.CreateCommandEncoder();
    e.BeginRenderPass(&pd).End();
    submit(e);
    return t;
  }
};

TEST_F(TexConv, EveryColourFormatFollowsTheFormulas) {
  const std::vector<uint8_t> picture = zezedo_test::pattern(W, H);
  const zw::TextureWithSampler efb = upload(W, H, picture);
  for (uint32_t format : kColourFormats) {
    ASSERT_TRUE(conv::needs_conversion(format)) << format;
    for (bool opaque : {false, true}) {
      std::vector<uint8_t> want;
      // One source texel yields four expected channels, in the byte order that read() returns.
      for (size_t i = 0; i < picture.size(); i += 4)
        for (float v : colour_reference(format, &picture[i], opaque)) want.push_back(unorm(v));
      // One step of tolerance covers rounding in the luma sum.
      EXPECT_TRUE(near(convert(format, efb.view, opaque), want, 1)) << GXTexFmt(format) << " opaque " << opaque;
    }
  }
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
}

TEST_F(TexConv, IntensityOfWhiteAndBlackAndOpaqueAlpha) {
  // The source alpha is 0, so 235 in the alpha channel shows that I8 writes intensity there too.
  const std::vector<uint8_t> white = convert(GX_TF_I8, solid(255, 255, 255, 0).view, false);
  EXPECT_EQ(white[0], 235) << "0.257 + 0.504 + 0.098 + 16/255 ≈ 0.922";
  EXPECT_EQ(white[3], 235);
  EXPECT_EQ(convert(GX_TF_I8, solid(0, 0, 0, 0).view, false)[0], 16);
  // White has intensity 0.922; times 16 is 14.7, floored to 14, so I4 white is 14/15 and not full
  // white.
  EXPECT_EQ(convert(GX_TF_I4, solid(255, 255, 255, 255).view, false)[0], unorm(14.0f / 15.0f));
  EXPECT_EQ(convert(GX_CTF_R4, solid(255, 0, 0, 0).view, false)[0], 255) << "quantize4 of 1 is 16/15, clamped to 1";
  // 128/255 × 16 is just above 8, so the floor gives 8 and the byte is 136.
  EXPECT_EQ(convert(GX_CTF_R4, solid(128, 0, 0, 0).view, false)[0], unorm(8.0f / 15.0f)) << "quantize4 of 0.5";
  const std::vector<uint8_t> a8 = convert(GX_CTF_A8, solid(10, 20, 30, 40).view, true);
  for (uint8_t v : a8) ASSERT_EQ(v, 255) << "opaqueAlpha forces alpha to 1 everywhere";
}

TEST_F(TexConv, RectangleLoadsAndDrawsOnlyInside) {
  zg::TextureRef target = zg::new_conv_texture(W, H, GX_TF_I8, "Copy Conv Texture");
  // Fills the whole target with 235 first. Texels outside the second rectangle can keep that value
  // only if the pass loads the old contents instead of clearing them.
  convert(GX_TF_I8, solid(255, 255, 255, 255).view, false, target);
  // The rectangle is x, y, width, height, so it covers columns and rows 2 to 5.
  const std::vector<uint8_t> out = convert(GX_TF_I8, solid(0, 0, 0, 0).view, false, target, {2, 2, 4, 4});
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      ASSERT_EQ(out[(y * W + x) * 4], inside ? 16 : 235) << x << "," << y;
    }
}

TEST_F(TexConv, DepthFormatsFollowTheConsoleDepthValue) {
  if (!zw::g_hasCoreFeatures) GTEST_SKIP() << "depth copies need core features";
  // Depths 0 and 1 make all three bytes of z equal, which would hide a swapped byte. The last
  // value gives three different bytes and tells Z8, Z8M and Z8L apart.
  for (float depth : {0.0f, 1.0f, 0.25f, 0.6180339f}) {
    const wgpu::Texture d = depth_cleared_to(depth);
    const wgpu::TextureView view = d.CreateView();
    for (uint32_t format : kDepthFormats) {
      ASSERT_TRUE(conv::needs_conversion(format));
      const std::array<uint8_t, 4> texel = depth_reference(format, depth);
      std::vector<uint8_t> want;
      for (uint32_t i = 0; i < W * H; ++i) want.insert(want.end(), texel.begin(), texel.end());
      // Depth bytes must match exactly, unlike the colour formats.
      EXPECT_TRUE(near(convert(format, view, false), want, 0)) << GXTexFmt(format) << " depth " << depth;
    }
  }
  const wgpu::Texture zero = depth_cleared_to(0.0f);
  EXPECT_EQ(convert(GX_TF_Z24X8, zero.CreateView(), false)[0], 255) << "depth 0 is z24 0xFFFFFF";
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
}

TEST_F(TexConv, WithoutCoreFeaturesDepthCopiesLeaveTheirTextureUntouched) {
  // The flag is global, so its value is saved and put back on the last line. The checks in between
  // are EXPECT ones, which do not leave the test early.
  const bool core = zw::g_hasCoreFeatures;
  zw::g_hasCoreFeatures = false;
  conv::initialize();
  for (uint32_t format : kDepthFormats) EXPECT_FALSE(conv::needs_conversion(format));
  for (uint32_t format : {uint32_t(GX_TF_RGBA8), uint32_t(GX_CTF_YUVA8)}) EXPECT_FALSE(conv::needs_conversion(format));
  // RGB5A3 keeps only its stored bits, a colour pass.
  EXPECT_TRUE(conv::needs_conversion(GX_TF_RGB5A3));

  zg::TextureRef target = zg::new_conv_texture(W, H, GX_TF_Z8, "Copy Conv Texture");
  // A colour pass first gives the depth-format target known contents, so "untouched" can be
  // compared with something other than an empty texture.
  const std::vector<uint8_t> before = convert(GX_TF_I8, solid(255, 255, 255, 255).view, false, target);
  const wgpu::Texture d = depth_cleared_to(0.5f);
  conv::ConvRequest r;
  r.format = GX_TF_Z8;
  r.source = d.CreateView();
  r.uniformBuffer = uniforms(false);
  r.uniformSize = sizeof(conv::Uniforms);
  r.destination = target;
  const wgpu::CommandEncoder e = zw::g_device.CreateCommandEncoder();
  // Both calls get the same depth request and neither may draw, yet the message counted below must
  // appear once, not twice.
  conv::run(e, r);
  conv::blit(e, r);
  submit(e);
  EXPECT_EQ(read(target->texture, W, H), before);
  size_t notes = 0;
  // Each comparison adds 0 or 1, so notes is the number of log lines containing the phrase.
  for (const std::string& l : zezedo_test::g_lines) notes += l.find("left untouched") != std::string::npos;
  EXPECT_EQ(notes, 1u) << "said once";
  zw::g_hasCoreFeatures = core;
}

TEST_F(TexConv, BlitCopiesThePicture) {
  const std::vector<uint8_t> picture = zezedo_test::pattern(W, H);
  const zw::TextureWithSampler efb = upload(W, H, picture);
  // RGBA8 needs no conversion, so the picture must come back byte for byte.
  zg::TextureRef target = zg::new_render_texture(W, H, GX_TF_RGBA8, "Resolved Texture");
  conv::ConvRequest r;
  r.format = GX_TF_RGBA8;
  r.source = efb.view;
  r.uniformBuffer = uniforms(false);
  r.uniformSize = sizeof(conv::Uniforms);
  r.destination = target;
  const wgpu::CommandEncoder e = zw::g_device.CreateCommandEncoder();
  conv::blit(e, r);
  submit(e);
  EXPECT_EQ(read(target->texture, W, H), picture);
}

// With the device up, pack pictures and GX textures reach GPU memory.
// Sampled textures are no copy sources: the blit draws them out.
TEST_F(TexConv, ReplacementAndStaticTexturesReachTheGpu) {
  // The target takes the size of the texture, so each texel is drawn to one pixel and the result
  // can be compared exactly.
  auto drawn = [&](const zg::TextureRef& t) {
    zg::TextureRef target = zg::new_render_texture(t->width, t->height, GX_TF_RGBA8, "Resolved Texture");
    conv::ConvRequest r;
    r.format = GX_TF_RGBA8;
    r.source = t->view;
    r.uniformBuffer = uniforms(false);
    r.uniformSize = sizeof(conv::Uniforms);
    r.destination = target;
    const wgpu::CommandEncoder e = zw::g_device.CreateCommandEncoder();
    conv::blit(e, r);
    submit(e);
    return read(target->texture, t->width, t->height);
  };
  zg::ConvertedTexture picture;
  picture.format = zg::TextureFormat::RGBA8Unorm;
  picture.width = W;
  picture.height = H;
  picture.data = zezedo_test::pattern(W, H);
  const zg::TextureRef pack = zg::texture_uploader().create_converted("TextureReplacement test", picture);
  ASSERT_TRUE(pack->onGpu);
  EXPECT_TRUE(pack->isReplacement);
  EXPECT_EQ(drawn(pack), picture.data);

  // GX RGBA8 is tiled in 4×4 blocks of AR then GB pairs: one block of white
  // with alpha 0x80 decodes to that texel everywhere.
  std::vector<uint8_t> tiled(64);
  // The first 32 bytes are 16 alpha and red pairs, the last 32 are 16 green and blue pairs. Alpha
  // 0x80 sits at the even offsets of the first half, so a decoder that mixed up the order would
  // move it to another channel.
  for (size_t i = 0; i < 32; i += 2) tiled[i] = 0x80, tiled[i + 1] = 0xFF;
  for (size_t i = 32; i < 64; ++i) tiled[i] = 0xFF;
  const zg::TextureRef gx = zg::new_static_texture_2d(4, 4, 1, GX_TF_RGBA8, tiled, false, "GX Static Texture");
  ASSERT_TRUE(gx->onGpu);
  const std::vector<uint8_t> texels = drawn(gx);
  for (size_t i = 0; i < texels.size(); i += 4)
    ASSERT_EQ((std::array<uint8_t, 4>{texels[i], texels[i + 1], texels[i + 2], texels[i + 3]}),
              (std::array<uint8_t, 4>{255, 255, 255, 0x80}));
}

// The same indices and palette as the 'palette' scene of dawn_draw.mjs.
uint32_t index_at(uint32_t x, uint32_t y) { return (x * 37 + y * 11) & 255; }
// Blue is 255 - i, so all 256 entries differ and a wrong index shows as a wrong colour. Alpha
// stays between 128 and 255.
std::array<uint8_t, 4> colour_at(uint32_t i) {
  return {uint8_t(i * 5), uint8_t(i * 11), uint8_t(255 - i), uint8_t(128 + (i >> 1))};
}

// Draws one index picture through a palette on the GPU with apply() and works out the same picture
// on the CPU with reference(). Both take their indices from index_at and colours from colour_at,
// so a difference comes from the pass or the textures fed to it.
class Palette : public TexConv {
 protected:
  static constexpr uint32_t PW = 16, PH = 16;

  zg::TextureRef index_texture(uint8_t variant) {
    // Direct indices are stored as two bytes per texel, the index first and then 0. The other
    // variants get an RGBA texture with the index in red.
    if (variant == pal::Direct) {
      zg::TextureRef t = zg::new_dynamic_texture_2d(PW, PH, 1, GX_TF_C8, "index");
      std::vector<uint8_t> bytes;
      for (uint32_t y = 0; y < PH; ++y)
        for (uint32_t x = 0; x < PW; ++x) bytes.push_back(uint8_t(index_at(x, y))), bytes.push_back(0);
      zg::upload_levels(*t, bytes);
      return t;
    }
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < PH; ++y)
      for (uint32_t x = 0; x < PW; ++x) {
        const uint32_t v = index_at(x, y);
        // For four-bit indices the value is spread over the byte, so 9 is stored as 153, which is
        // 9/15 of full scale. Eight-bit indices are stored as they are.
        bytes.insert(bytes.end(), {uint8_t(variant == pal::FromFloat4 ? (v & 15) * 17 : v), 0, 0, 255});
      }
    return zg::new_static_texture_2d(PW, PH, 1, zg::kNoGxFormat, bytes, false, "index");
  }

  std::vector<uint8_t> apply(uint8_t variant, uint32_t entries) {
    std::vector<uint8_t> row;
    for (uint32_t i = 0; i < entries; ++i) {
      const auto c = colour_at(i);
      row.insert(row.end(), c.begin(), c.end());
    }
    pal::ConvRequest r;
    r.variant = variant;
    r.source = index_texture(variant);
    // The palette is a texture one row high, with one texel per entry, so its width is the number
    // of entries.
    r.palette = zg::new_static_texture_2d(entries, 1, 1, zg::kNoGxFormat, row, false, "Loaded TLUT");
    r.destination = zg::new_conv_texture(PW, PH, GX_TF_RGBA8, "GX Dynamic Palette Texture");
    const wgpu::CommandEncoder e = zw::g_device.CreateCommandEncoder();
    pal::run(e, r);
    submit(e);
    return read(r.destination->texture, PW, PH);
  }

  std::vector<uint8_t> reference(uint8_t variant, uint32_t entries) {
    std::vector<uint8_t> want;
    for (uint32_t y = 0; y < PH; ++y)
      for (uint32_t x = 0; x < PW; ++x) {
        // Four-bit indices stop at 15, so even the 16-entry palette covers them. The other
        // variants go past the shorter palettes: with 200 entries, index 230 reads entry 199.
        uint32_t i = variant == pal::FromFloat4 ? index_at(x, y) & 15 : index_at(x, y);
        const auto c = colour_at(std::min(i, entries - 1));
        want.insert(want.end(), c.begin(), c.end());
      }
    return want;
  }
};

TEST_F(Palette, EachVariantReadsItsIndexAndClampsPastThePalette) {
  // 200 entries: indices 200 … 255 of the picture lie beyond it and read the last.
  for (uint8_t variant : {pal::Direct, pal::FromFloat8, pal::FromFloat4})
    for (uint32_t entries : {256u, 200u, 16u})
      EXPECT_EQ(apply(variant, entries), reference(variant, entries)) << int(variant) << " entries " << entries;
  EXPECT_FALSE(zezedo_test::logged("WebGPU error"));
}

std::vector<uint8_t> from_hex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

TEST_F(Palette, DawnDrawsTheSamePixels) {
  for (uint8_t variant : {pal::Direct, pal::FromFloat8, pal::FromFloat4}) {
    const auto dawn = zezedo_test::dawn_draw("palette", pal::shader_source(variant), {double(variant), PW, PH, 200});
    // Has to be an ASSERT, because dawn[0] is read next and an empty result would be out of range.
    ASSERT_EQ(dawn.size(), 1u) << int(variant);
    EXPECT_EQ(apply(variant, 200), dawn[0]) << int(variant);
  }
}

TEST_F(TexConv, DawnDrawsTheSameConversions) {
  const zw::TextureWithSampler efb = upload(W, H, zezedo_test::pattern(W, H));
  for (uint32_t format : kColourFormats)
    for (bool opaque : {false, true}) {
      const auto dawn = zezedo_test::dawn_draw("texconv", conv::shader_source(format), {double(opaque), W, H});
      ASSERT_EQ(dawn.size(), 1u) << GXTexFmt(format);
      // Compared without tolerance: both sides run the same shader source, so even rounding is
      // expected to agree.
      EXPECT_EQ(convert(format, efb.view, opaque), dawn[0]) << GXTexFmt(format) << " opaque " << opaque;
    }
}

// Dawn's compiler takes every shader the passes build, depth ones included
// (its OpenGL back end cannot draw those: no core features there).
TEST(TexConvShaders, DawnCompilesEveryShader) {
  std::vector<std::string> sources;
  for (uint32_t f : kColourFormats) sources.push_back(conv::shader_source(f));
  for (uint32_t f : kDepthFormats) sources.push_back(conv::shader_source(f));
  sources.push_back(conv::blit_source());
  // Variants 0 to 2 are the valid ones; the death test below covers 3.
  for (uint8_t v = 0; v < 3; ++v) sources.push_back(pal::shader_source(v));
  std::string command = std::string(QV_NODE) + " " + TINT_CHECK_JS + " " + QV_NPM_WEBGPU;
  std::vector<std::string> paths;
  for (const std::string& s : sources) {
    // mkstemp writes the final name over the X characters, so the template must be a writable
    // array and be made afresh for each shader.
    char path[] = "/tmp/zezedo_conv_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the reserved name is needed; the stream below opens the file again by path.
    close(fd);
    // The temporary stream closes at the end of the statement, so the source is fully written
    // before the command runs.
    std::ofstream(path) << s;
    paths.push_back(path);
    command += " " + paths.back();
  }
  std::string output;
  // The pipe carries standard output, which is read to its end before pclose so the child cannot
  // block on a full pipe.
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  // This is a wait status, not a plain exit code, but it is 0 exactly when the command exited with
  // 0.
  const int status = pclose(p);
  // The files are removed before the status is checked, so a failed compilation leaves none
  // behind.
  for (const std::string& path : paths) unlink(path.c_str());
  EXPECT_EQ(status, 0) << output;
}

// Needs no device: the variant has to be rejected before the empty encoder is used. EXPECT_DEATH
// runs the call in a child process and matches the text the child writes to standard error.
TEST(TexPaletteConvDeath, VariantAboveTwoStops) {
  pal::ConvRequest r;
  r.variant = 3;
  zezedo::g_config.logCallback = nullptr;  // the message goes to standard error
  EXPECT_DEATH(pal::run(wgpu::CommandEncoder{}, r), "invalid palette conv variant 3");
}

}  // namespace
