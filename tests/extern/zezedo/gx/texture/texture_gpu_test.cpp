// Texture resolution on the product's device (GL on llvmpipe): a GX stream
// that loads a texture and draws with it records the draw with a bind group
// of the uploaded texture, and a palette read through an EFB copy is queued
// on the pass its draw is in and converts on the GPU.
#include <gtest/gtest.h>

#include <cstring>

#include "../commands.hpp"
#include "webgpu/device_fixture.hpp"
#include "zezedo/fifo.hpp"
#include "zezedo/lib/gfx/decode/texture_convert.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/pipeline_cache/resource_cache.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gfx/texture/tex_palette_conv.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/stream/command_processor.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"

namespace {

namespace gfx = zezedo::gfx;
namespace gx = zezedo::gx;
namespace pal = zezedo::gfx::tex_palette_conv;

class TextureGpu : public zezedo_test::Device {
 protected:
  void SetUp() override {
    Device::SetUp();
    if (HasFatalFailure()) return;
    gx::g_gxState = {};
    gx::texture::shutdown();
    gfx::efb::initialize({ZEZEDO_SURFACE_HEADLESS, 640, 480, 1, nullptr});
    gfx::initialize();
    gx::fifo::init(gx::fifo::ProcessingMode::DrainOnly);
    ASSERT_TRUE(gfx::begin_frame());
    gxcmd::position_only_format();
    gxcmd::bp(0x00, 1);
    gxcmd::xf(0x103F, {1});
    gxcmd::bp(0x28, 0 | (0 << 3) | (1 << 6));
    gxcmd::bp(0xC0, 0xFFF8);  // stage 0 puts out map 0's colour
    decode();
  }
  void TearDown() override {
    gx::fifo::shutdown();
    gx::shutdown();
    gfx::shutdown();
    const wgpu::Future f =
        zezedo::webgpu::g_queue.OnSubmittedWorkDone(wgpu::CallbackMode::WaitAnyOnly, [](auto, wgpu::StringView) {});
    zezedo::webgpu::g_instance.WaitAny(f, 5'000'000'000ull);
    Device::TearDown();
  }
  static void decode() {
    std::vector<uint8_t> bytes(gx::fifo::get_buffer_data(), gx::fifo::get_buffer_data() + gx::fifo::get_buffer_size());
    gx::fifo::clear_buffer();
    gx::fifo::process(bytes.data(), uint32_t(bytes.size()));
  }
  static gx::DrawData draw() {
    gxcmd::draw(gx::GX_LINES, 0, 2, std::vector<uint8_t>(24));
    decode();
    const gx::DrawData* d = gfx::get_last_draw_command();
    return d ? *d : gx::DrawData{};
  }
  static gfx::detail::RenderPass& open() {
    return gfx::detail::recording_packet()->passes[gfx::detail::recorder().currentPass];
  }
  static void end() {
    gfx::finish();
    gfx::end_frame(gfx::submit_frame);
    gfx::render_worker::synchronize();
  }
  static const gfx::TextureBind& bind() { return gx::g_gxState.textureBinds[0]; }
};

alignas(32) uint8_t g_texels[8 * 8 * 4];
alignas(32) uint8_t g_palette[256 * 2];
alignas(32) uint8_t g_copy[16 * 16];

TEST_F(TextureGpu, TheRecordedDrawBindsTheUploadedTexture) {
  for (size_t i = 0; i < sizeof g_texels; ++i) g_texels[i] = uint8_t(i * 7 + 3);
  gxcmd::load_texobj({0, g_texels, 8, 8, GX_TF_RGBA8, 0, false, 5, 1});
  const gx::DrawData d = draw();

  ASSERT_TRUE(bind().texture);
  EXPECT_TRUE(bind().texture->onGpu);
  EXPECT_EQ(bind().texture->label, "GX Static Texture");
  ASSERT_NE(d.bindGroups, 0u);
  EXPECT_TRUE(gfx::find_bind_group(d.bindGroups)) << "the draw's bind group is in the cache";
  EXPECT_EQ(bind().texture->texture.GetWidth(), 8u);
  EXPECT_EQ(bind().texture->texture.GetFormat(), wgpu::TextureFormat::RGBA8Unorm);
  end();
}

TEST_F(TextureGpu, APaletteOnAnEfbCopyIsQueuedOnTheDrawsPassAndConverts) {
  // Red 77 on the left half of a 16x16 corner, 200 on the right, copied as
  // R8: the copy's texels are palette indices.
  gxcmd::clear_efb_cmd(3, 0, 0, 8, 16, 77, 0, 0, 255, 0);
  gxcmd::clear_efb_cmd(3, 8, 0, 8, 16, 200, 0, 0, 255, 0);
  gxcmd::tex_copy_src(0, 0, 16, 16);
  gxcmd::tex_copy_dst(16, 16, GX_CTF_R8, false);
  gxcmd::tex_copy_target(g_copy);
  gxcmd::bp(0x52, 0);
  // An IA8 palette of 256 distinct entries.
  for (uint32_t i = 0; i < 256; ++i) g_palette[2 * i] = uint8_t(255 - i), g_palette[2 * i + 1] = uint8_t(i);
  gxcmd::load_tlut({3, g_palette, 0, 256, 80, 1});
  gxcmd::load_texobj({0, g_copy, 16, 16, GX_TF_C8, 3, false, 0, 0});
  const gx::DrawData d = draw();

  ASSERT_TRUE(bind().texture);
  EXPECT_EQ(bind().texture->label, "GX Dynamic Palette Texture");
  EXPECT_NE(d.bindGroups, 0u);
  ASSERT_EQ(open().paletteConversions.size(), 1u) << "on the pass the draw is recorded in";
  const pal::ConvRequest request = open().paletteConversions[0];
  EXPECT_EQ(request.variant, pal::FromFloat8);
  EXPECT_EQ(request.destination, bind().texture);
  ASSERT_TRUE(request.source && request.palette);
  EXPECT_EQ(request.source, gx::g_gxState.copyTextures.at(uint64_t(uintptr_t(g_copy))).texture);
  EXPECT_TRUE(request.source->onGpu && request.palette->onGpu && request.destination->onGpu);
  end();

  // The frame ran the copy, then the palette pass before the draw's pass.
  const std::vector<uint8_t> got = read(request.destination->texture, 16, 16);
  const gfx::ConvertedTexture entries = gfx::convert_tlut(GX_TF_IA8, 256, g_palette);
  ASSERT_EQ(entries.data.size(), 256u * 4);
  ASSERT_EQ(got.size(), 16u * 16 * 4);
  int wrong = 0;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      wrong += std::memcmp(&got[(y * 16 + x) * 4], &entries.data[(x < 8 ? 77 : 200) * 4], 4) != 0;
  EXPECT_EQ(wrong, 0);
}

}  // namespace
