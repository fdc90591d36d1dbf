// Frame recording on the product's device (GL on llvmpipe): the recorder's
// rules as the GX side reaches them through the frame calls, and whole
// frames encoded by the render worker and read back.
#include "gfx/recorder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gfx/efb.hpp"
#include "gfx/frame.hpp"
#include "gfx/render_worker.hpp"
#include "gx/gx.hpp"
#include "webgpu/device_fixture.hpp"
#include "window.hpp"

namespace gfx = zezedo::gfx;
using gfx::detail::CommandType;
using gfx::detail::RenderPass;
using zezedo_test::g_lines;

namespace {

int count_lines(const std::string& text) {
  int n = 0;
  for (const std::string& l : g_lines) n += l.find(text) != std::string::npos;
  return n;
}

size_t count_commands(const RenderPass& p, CommandType type) {
  size_t n = 0;
  for (const auto& c : p.commands) n += c.type == type;
  return n;
}

class Recorder : public zezedo_test::Device {
 protected:
  void SetUp() override {
    Device::SetUp();
    if (HasFatalFailure()) return;
    zezedo::gx::g_gxState = {};
    gfx::efb::initialize({ZEZEDO_SURFACE_HEADLESS, 640, 480, 1, nullptr});
    gfx::initialize();
  }
  void TearDown() override {
    gfx::detail::recorder().suppressWorker = false;
    gfx::shutdown();
    // The GL thread lets go of submitted work late; the device must not
    // outlive this test into the next one's.
    const wgpu::Future f =
        zezedo::webgpu::g_queue.OnSubmittedWorkDone(wgpu::CallbackMode::WaitAnyOnly, [](auto, wgpu::StringView) {});
    zezedo::webgpu::g_instance.WaitAny(f, 5'000'000'000ull);
    Device::TearDown();
  }
  static gfx::detail::FramePacket& packet() { return *gfx::detail::recording_packet(); }
  static RenderPass& open() { return packet().passes[gfx::detail::recorder().currentPass]; }
  static void end() {
    gfx::finish();
    gfx::end_frame(gfx::submit_frame);
    gfx::render_worker::synchronize();
  }
};

TEST_F(Recorder, ViewportChangesAreFilteredButNaNAlwaysRecords) {
  ASSERT_TRUE(gfx::begin_frame());
  const size_t before = count_commands(open(), CommandType::SetViewport);
  EXPECT_EQ(before, 1u) << "a frame starts with the GX viewport";
  const zezedo::webgpu::Viewport v{0, 0, 320, 240, 0, 1};
  gfx::set_viewport(v);
  gfx::set_viewport(v);
  EXPECT_EQ(count_commands(open(), CommandType::SetViewport), before + 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  gfx::set_viewport({0, 0, nan, 240, 0, 1});
  gfx::set_viewport({0, 0, nan, 240, 0, 1});
  EXPECT_EQ(count_commands(open(), CommandType::SetViewport), before + 3);
  gfx::set_scissor({1, 2, 3, 4});
  gfx::set_scissor({1, 2, 3, 4});
  EXPECT_EQ(count_commands(open(), CommandType::SetScissor), 2u);
  end();
}

TEST_F(Recorder, TheFirstPassClearsToTheGxCopyClearValues) {
  zezedo::gx::g_gxState.clearColor = {0.25f, 0.5f, 0.75f, 1};
  zezedo::gx::g_gxState.clearDepth = 0x800000;
  ASSERT_TRUE(gfx::begin_frame());
  const RenderPass& p = packet().passes[0];
  EXPECT_EQ(p.label, "EFB");
  EXPECT_EQ(p.colorAttachments[0].clearColor, (zezedo::gx::Vec4{0.25f, 0.5f, 0.75f, 1}));
  EXPECT_TRUE(p.colorAttachments[0].clear);
  EXPECT_TRUE(p.depthClear);
  EXPECT_FLOAT_EQ(p.depthClearValue, 1.0f - float(0x800000) / 16777215.0f);
  EXPECT_EQ(p.width(), 640u);
  EXPECT_EQ(p.height(), 480u);
  EXPECT_EQ(gfx::get_render_target_size(), 640u | uint64_t(480) << 32);
  end();
}

TEST_F(Recorder, PushesAlignAndAnEmptyPushStillAligns) {
  ASSERT_TRUE(gfx::begin_frame());
  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(gfx::push_verts(bytes, 10, 0), (gfx::Range{0, 10}));
  EXPECT_EQ(gfx::push_verts(bytes, 0, 256), (gfx::Range{256, 0}));
  EXPECT_EQ(packet().vertexData.size, 256u);
  EXPECT_EQ(std::memcmp(packet().vertexData.data, bytes, 10), 0);
  const uint32_t a = gfx::detail::resources().limits.minUniformBufferOffsetAlignment;
  gfx::push_uniform(bytes, 3);
  EXPECT_EQ(gfx::push_uniform(bytes, 3).offset, a) << "uniforms take the device's alignment";
  EXPECT_EQ(gfx::align_uniform(1), a);
  EXPECT_EQ(gfx::align_uniform(a), a);
  end();
  EXPECT_EQ(gfx::push_verts(bytes, 4, 0), (gfx::Range{0, 0}));
  EXPECT_EQ(count_lines("push_verts: called outside an active frame"), 1);
  EXPECT_TRUE(gfx::frame_has_room(~0ull, ~0ull, ~0ull, ~0ull)) << "no frame: nothing to refuse";
}

TEST_F(Recorder, RoomIsTheStagingCapacity) {
  ASSERT_TRUE(gfx::begin_frame());
  const uint64_t cap = packet().vertexData.capacity;
  EXPECT_TRUE(gfx::frame_has_room(cap, 0, 0, 0));
  EXPECT_FALSE(gfx::frame_has_room(cap + 1, 0, 0, 0));
  EXPECT_FALSE(gfx::frame_has_room(0, 0, 0, packet().storageData.capacity + 1));
  end();
}

TEST_F(Recorder, DroppedDrawsAreReportedOncePerFrame) {
  ASSERT_TRUE(gfx::begin_frame());
  for (int i = 0; i < 10; ++i) gfx::note_dropped_draw();
  end();
  EXPECT_EQ(count_lines("frame buffers full: 10 draws dropped (verts 0/"), 1);
  ASSERT_TRUE(gfx::begin_frame());
  gfx::note_dropped_draw();
  end();
  EXPECT_EQ(count_lines("frame buffers full: 1 draws dropped"), 1) << "the count starts again each frame";
  ASSERT_TRUE(gfx::begin_frame());
  end();
  EXPECT_EQ(count_lines("frame buffers full"), 2);
}

TEST_F(Recorder, AfterFinishDrawsAreDroppedAndTheWindowSizesTheTarget) {
  ASSERT_TRUE(gfx::begin_frame());
  gfx::push_draw_command(zezedo::gx::DrawData{});
  EXPECT_NE(gfx::get_last_draw_command(), nullptr);
  gfx::set_scissor({0, 0, 8, 8});
  EXPECT_EQ(gfx::get_last_draw_command(), nullptr) << "a scissor change ends the merge run";
  gfx::clear_rect({{0, 0, 8, 8}, true, true, false, {1, 0, 0, 1}, 0});
  gfx::push_draw_command(zezedo::gx::DrawData{});
  gfx::clear_rect({{0, 0, 8, 8}, true, true, false, {1, 0, 0, 1}, 0});
  EXPECT_EQ(gfx::get_last_draw_command(), nullptr) << "a clear draw is no GX draw";
  const size_t passes = packet().passes.size();
  gfx::finish();
  const ZezedoWindowSize window = zezedo::window::get_window_size();
  EXPECT_EQ(gfx::get_render_target_size(), uint64_t(window.fbWidth) | uint64_t(window.fbHeight) << 32);
  gfx::push_draw_command(zezedo::gx::DrawData{});
  EXPECT_EQ(count_lines("Dropping command Draw"), 1);
  EXPECT_EQ(packet().passes.size(), passes);
  EXPECT_TRUE(packet().passes.back().sealed);
  gfx::end_frame(gfx::submit_frame);
  gfx::render_worker::synchronize();
}

// The display copy's line rules and the clears that follow a copy.
TEST_F(Recorder, DisplayCopiesAndTheClearsAfterThem) {
  gfx::detail::recorder().suppressWorker = true;
  ASSERT_TRUE(gfx::begin_frame());
  gfx::DisplayCopyArgs copy;
  copy.source = {0, 0, 640, 480};
  copy.firstLine = 100;
  copy.lines = 480;
  copy.clearColor = copy.clearAlpha = copy.clearDepth = true;
  copy.color = {0, 0, 1, 1};
  copy.depth = 0.5f;
  gfx::copy_disp(copy);
  ASSERT_EQ(packet().passes.size(), 2u);
  const RenderPass& copied = packet().passes[0];
  EXPECT_TRUE(copied.sealed);
  EXPECT_EQ(copied.xfbFirstLine, 100u);
  EXPECT_EQ(copied.xfbHeight, 380u) << "no copy past the XFB's last line";
  EXPECT_EQ(copied.xfbWidth, 640u);
  // A whole-target clear of colour, alpha and depth is folded into loads.
  const RenderPass& next = packet().passes[1];
  EXPECT_TRUE(next.colorAttachments[0].clear);
  EXPECT_EQ(next.colorAttachments[0].clearColor, (zezedo::gx::Vec4{0, 0, 1, 1}));
  EXPECT_TRUE(next.depthClear);
  EXPECT_EQ(next.depthClearValue, 0.5f);
  EXPECT_EQ(count_commands(next, CommandType::Draw), 0u);

  // Colour without alpha cannot be a load: a colour-only clear draw.
  copy.clearAlpha = false;
  copy.firstLine = 0;
  gfx::copy_disp(copy);
  const RenderPass& third = packet().passes[2];
  EXPECT_FALSE(third.colorAttachments[0].clear);
  EXPECT_TRUE(third.depthClear);
  ASSERT_EQ(count_commands(third, CommandType::Draw), 1u);
  // A partial clear is a draw of its own.
  copy.source = {10, 10, 20, 20};
  copy.clearAlpha = true;
  gfx::copy_disp(copy);
  const RenderPass& fourth = packet().passes[3];
  EXPECT_FALSE(fourth.colorAttachments[0].clear);
  EXPECT_FALSE(fourth.depthClear);
  EXPECT_EQ(count_commands(fourth, CommandType::Draw), 1u);
  // Suppressed: the ops are kept but never encoded.
  EXPECT_EQ(packet().ops.size(), 3u);
  gfx::finish();
  EXPECT_EQ(packet().ops.size(), 4u);
  gfx::end_frame(gfx::submit_frame);
  gfx::render_worker::synchronize();
}

TEST_F(Recorder, EncodingRulesOfScissorsLabelsAndCopies) {
  EXPECT_EQ(gfx::detail::clamp_scissor({700, 0, 100, 480}, 640, 480), (gfx::ClipRect{640, 0, 0, 480}));
  EXPECT_EQ(gfx::detail::clamp_scissor({600, 470, 100, 100}, 640, 480), (gfx::ClipRect{600, 470, 40, 10}));
  EXPECT_EQ(gfx::detail::pass_label("EFB", 3), "EFB 3");
  EXPECT_EQ(gfx::detail::pass_label("", 3), "Render pass 3");
  using gfx::detail::EfbCopyKind;
  const uint32_t rgba8 = uint32_t(wgpu::TextureFormat::RGBA8Unorm);
  gfx::detail::EfbCopyChoice c{false, 6, 1, false, rgba8, rgba8};
  EXPECT_EQ(gfx::detail::efb_copy_kind(c), EfbCopyKind::Copy) << "RGBA6 into the EFB's own format";
  c.pixelFormat = 0;
  EXPECT_EQ(gfx::detail::efb_copy_kind(c), EfbCopyKind::Blit) << "RGB8 has no alpha to copy";
  c.copyFormat = 0x16;
  EXPECT_EQ(gfx::detail::efb_copy_kind(c), EfbCopyKind::Copy) << "depth formats ignore the pixel format";
  c = {false, 6, 1, true, rgba8, rgba8};
  EXPECT_EQ(gfx::detail::efb_copy_kind(c), EfbCopyKind::Blit) << "scaled";
  c.needsConversion = true;
  EXPECT_EQ(gfx::detail::efb_copy_kind(c), EfbCopyKind::Convert);
}

// One frame through the worker: the clear colour, a partial clear, an EFB
// copy into a texture and a display copy, read back.
TEST_F(Recorder, AFrameReadsBackTheExpectedPicture) {
  zezedo::gx::g_gxState.clearColor = {1, 0, 0, 1};
  // The partial clear waits for its pipeline rather than being skipped while it builds.
  zezedo::gx::g_gxState.drawsBlocking = true;
  ASSERT_TRUE(gfx::begin_frame());
  const wgpu::TextureFormat format = wgpu::TextureFormat(open().colorAttachments[0].format);
  gfx::clear_rect({{16, 8, 8, 4}, true, true, false, {0, 1, 0, 1}, 0});

  wgpu::TextureDescriptor td;
  td.size = {32, 16, 1};
  td.format = format;
  td.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::TextureBinding;
  auto destination = std::make_shared<gfx::TextureObject>();
  destination->width = 32;
  destination->height = 16;
  destination->texture = zezedo::webgpu::g_device.CreateTexture(&td);
  gfx::ResolveArgs resolve;
  resolve.destination = destination;
  resolve.source = {8, 4, 32, 16};
  resolve.format = 6;       // RGBA8
  resolve.pixelFormat = 1;  // RGBA6, Z24
  gfx::resolve_pass_into(resolve);

  gfx::DisplayCopyArgs copy;
  copy.source = {0, 0, 640, 480};
  copy.lines = 480;
  gfx::copy_disp(copy);
  end();

  auto expected_efb = [](uint32_t x, uint32_t y) {
    const bool green = x >= 16 && x < 24 && y >= 8 && y < 12;
    return green ? 0xFF00FF00u : 0xFF0000FFu;  // little-endian RGBA
  };
  auto texel = [](const std::vector<uint8_t>& t, uint32_t w, uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, &t[(size_t(y) * w + x) * 4], 4);
    return v;
  };
  const zezedo::webgpu::TextureWithSampler xfb = gfx::xfb_present_source();
  ASSERT_TRUE(xfb.texture);
  ASSERT_EQ(xfb.size.width, 640u);
  ASSERT_EQ(xfb.size.height, 480u);
  const std::vector<uint8_t> picture = read(xfb.texture, 640, 480);
  ASSERT_EQ(picture.size(), 640u * 480 * 4);
  int wrong = 0;
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) wrong += texel(picture, 640, x, y) != expected_efb(x, y);
  EXPECT_EQ(wrong, 0);
  const std::vector<uint8_t> copied = read(destination->texture, 32, 16);
  ASSERT_EQ(copied.size(), 32u * 16 * 4);
  int wrongCopy = 0;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) wrongCopy += texel(copied, 32, x, y) != expected_efb(x + 8, y + 4);
  EXPECT_EQ(wrongCopy, 0);
}

// Many frames with two in flight: the XFB picture is reused and every
// frame's passes go with its packet.
TEST_F(Recorder, FiveHundredFramesKeepNothingBehind) {
  gfx::DisplayCopyArgs copy;
  copy.source = {0, 0, 640, 480};
  copy.lines = 480;
  wgpu::Texture first;
  size_t maxPasses = 0, maxOps = 0;
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(gfx::begin_frame());
    gfx::clear_rect({{0, 0, 4, 4}, true, true, true, {0, 0, 0, 1}, 1});
    gfx::copy_disp(copy);
    maxPasses = std::max(maxPasses, packet().passes.size());
    maxOps = std::max(maxOps, packet().ops.size());
    gfx::finish();
    gfx::end_frame(gfx::submit_frame);
    if (i == 0) first = gfx::xfb_present_source().texture;
  }
  gfx::render_worker::synchronize();
  EXPECT_EQ(gfx::xfb_present_source().texture.Get(), first.Get()) << "one XFB texture for the whole run";
  EXPECT_EQ(maxPasses, 2u);
  EXPECT_EQ(maxOps, 1u);
  for (uint32_t slot = 0; slot < 2; ++slot) {
    EXPECT_TRUE(gfx::detail::frame_packet(slot).passes.empty()) << "slot " << slot;
    EXPECT_TRUE(gfx::detail::frame_packet(slot).ops.empty()) << "slot " << slot;
  }
  std::printf("500 frames: at most %zu passes and %zu ops per frame, packets left holding %zu + %zu passes\n",
              maxPasses, maxOps, gfx::detail::frame_packet(0).passes.size(), gfx::detail::frame_packet(1).passes.size());
}

}  // namespace
