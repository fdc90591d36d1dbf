// Frame recording on the product's device (GL on llvmpipe): the recorder's
// rules as the GX side reaches them through the frame calls, and whole
// frames encoded by the render worker and read back.
#include "zezedo/lib/gfx/record/recorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

#include "gx/commands.hpp"
#include "webgpu/device_fixture.hpp"
#include "zezedo/fifo.hpp"
#include "zezedo/lib/gfx/decode/gx_tex_format.hpp"
#include "zezedo/lib/gfx/frame/custom_types.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/sink/readback_streams.hpp"
#include "zezedo/lib/gfx/texture/tex_palette_conv.hpp"
#include "zezedo/lib/gfx/texture/texture.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/shell/window.hpp"

namespace gfx = zezedo::gfx;
using gfx::detail::CommandType;
using gfx::detail::RenderPass;
using zezedo_test::g_lines;

namespace {

// Counts the captured log lines that contain the text; a line holding it twice still counts once.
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

// Gives one texel as a 32-bit word, its first byte lowest on a little-endian machine, so opaque
// red in RGBA8 reads 0xFF0000FF. w is the width of a tightly packed row in texels, and x must stay
// below it.
uint32_t texel(const std::vector<uint8_t>& t, uint32_t w, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, &t[(size_t(y) * w + x) * 4], 4);
  return v;
}

// Makes a copy destination that works for each way a copy may take: CopyDst for a plain copy,
// RenderAttachment and the attachment view for a blit or conversion. CopySrc lets the test read
// the result back.
std::shared_ptr<gfx::TextureObject> copy_target(uint32_t w, uint32_t h, wgpu::TextureFormat format) {
  wgpu::TextureDescriptor td;
  td.size = {w, h, 1};
  td.format = format;
  td.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::TextureBinding |
             wgpu::TextureUsage::RenderAttachment;
  auto t = std::make_shared<gfx::TextureObject>();
  t->width = w;
  t->height = h;
  t->texture = zezedo::webgpu::g_device.CreateTexture(&td);
  t->view = t->texture.CreateView();
  t->attachmentView = t->texture.CreateView();
  return t;
}

// Each test gets fresh GX state, a headless 640x480 EFB and an initialized recorder, and gives
// them back in TearDown. Tests record through the frame calls, look into the packet while it is
// open, then call end or its three steps by hand.
class Recorder : public zezedo_test::Device {
 protected:
  void SetUp() override {
    Device::SetUp();
    // A fatal assertion in Device::SetUp only leaves that function, so without this check the
    // set-up would go on without a working device.
    if (HasFatalFailure()) return;
    zezedo::gx::g_gxState = {};
    // Clear draws wait for their pipelines instead of being skipped while
    // the pipeline cache builds them: every frame's picture is whole.
    zezedo::gx::g_gxState.drawsBlocking = true;
    gfx::efb::initialize({ZEZEDO_SURFACE_HEADLESS, 640, 480, 1, nullptr});
    gfx::initialize();
  }
  void TearDown() override {
    // Tests that suppress the worker leave the flag set; it is taken back here, before shutdown.
    gfx::detail::recorder().suppressWorker = false;
    gfx::shutdown();
    // The GL thread lets go of submitted work late; the device must not
    // outlive this test into the next one's.
    const wgpu::Future f =
        zezedo::webgpu::g_queue.OnSubmittedWorkDone(wgpu::CallbackMode::WaitAnyOnly, [](auto, wgpu::StringView) {});
    // The callback does nothing, only its future matters. The timeout is in nanoseconds, so a
    // stuck queue holds the test for at most 5 seconds.
    zezedo::webgpu::g_instance.WaitAny(f, 5'000'000'000ull);
    Device::TearDown();
  }
  // The recording packet is dereferenced unchecked, so this is valid only from begin_frame until
  // end_frame; after finish it still works.
  static gfx::detail::FramePacket& packet() { return *gfx::detail::recording_packet(); }
  // Copies, resolves and offscreen calls change which pass is current. Call this again after them
  // instead of keeping the reference.
  static RenderPass& open() { return packet().passes[gfx::detail::recorder().currentPass]; }
  // Closes the frame, hands it to the worker and waits until the worker is done, so what follows
  // may read textures and callback results. A test that has already called finish runs the last
  // two steps itself.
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
  // NaN compares unequal even to itself, so a filter that compares with the last viewport never
  // matches it. The count goes from 1 to 2 with the plain viewport, then to 4 with these two.
  gfx::set_viewport({0, 0, nan, 240, 0, 1});
  gfx::set_viewport({0, 0, nan, 240, 0, 1});
  EXPECT_EQ(count_commands(open(), CommandType::SetViewport), before + 3);
  gfx::set_scissor({1, 2, 3, 4});
  gfx::set_scissor({1, 2, 3, 4});
  // Two equal calls record one scissor; the other is the one the frame starts with.
  EXPECT_EQ(count_commands(open(), CommandType::SetScissor), 2u);
  end();
}

// The default window: a 1280x960 EFB for the game's 640x480. A viewport and
// scissor set once, before any frame, cover the whole EFB of every frame.
TEST_F(Recorder, AViewportSetBeforeTheFrameFillsTheDefaultWindowsEfb) {
  gfx::efb::set_display_size(1280, 960, 1);
  auto& s = zezedo::gx::g_gxState;
  // The logical size is half the EFB's in both directions, so 640x480 has to come out as 1280x960
  // in the recorded commands.
  s.logicalViewport = {0, 0, 640, 480, 0, 1};
  s.logicalScissor = {0, 0, 640, 480};
  // Nothing sets the viewport again for the second round, which shows that the state survives the
  // end of a frame and is scaled again.
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(gfx::begin_frame());
    const RenderPass& p = open();
    EXPECT_EQ(p.colorAttachments[0].size.width, 1280u);
    // The first viewport in the pass is the one recorded by the frame's start, before any draw
    // could use another.
    const auto viewport = std::find_if(p.commands.begin(), p.commands.end(),
                                       [](const auto& c) { return c.type == CommandType::SetViewport; });
    const auto scissor = std::find_if(p.commands.begin(), p.commands.end(),
                                      [](const auto& c) { return c.type == CommandType::SetScissor; });
    ASSERT_NE(viewport, p.commands.end());
    ASSERT_NE(scissor, p.commands.end());
    const auto v = viewport->data.as<zezedo::webgpu::Viewport>();
    EXPECT_EQ(v.width, 1280.0f) << "frame " << frame;
    EXPECT_EQ(v.height, 960.0f) << "frame " << frame;
    const auto r = scissor->data.as<gfx::ClipRect>();
    EXPECT_EQ(r.width, 1280) << "frame " << frame;
    EXPECT_EQ(r.height, 960) << "frame " << frame;
    end();
  }
  // Between frames the target is the EFB the next frame draws into.
  EXPECT_EQ(gfx::get_render_target_size(), uint64_t(1280) | uint64_t(960) << 32);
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
  // Depth is reversed and the GX value has 24 bits: 0x800000 / 0xFFFFFF is just over 0.5, so the
  // clear value is just under 0.5. The farthest GX depth, 0xFFFFFF, becomes 0.
  EXPECT_FLOAT_EQ(p.depthClearValue, 1.0f - float(0x800000) / 16777215.0f);
  EXPECT_EQ(p.width(), 640u);
  EXPECT_EQ(p.height(), 480u);
  // The size is packed into one word, width in the low 32 bits and height in the high ones.
  EXPECT_EQ(gfx::get_render_target_size(), 640u | uint64_t(480) << 32);
  end();
}

TEST_F(Recorder, PushesAlignAndAnEmptyPushStillAligns) {
  ASSERT_TRUE(gfx::begin_frame());
  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(gfx::push_verts(bytes, 10, 0), (gfx::Range{0, 10}));
  // Ten bytes are in use, so aligning to 256 moves the end to 256 although nothing is written. The
  // range starts there with size 0, and the buffer's size keeps the padding.
  EXPECT_EQ(gfx::push_verts(bytes, 0, 256), (gfx::Range{256, 0}));
  EXPECT_EQ(packet().vertexData.size, 256u);
  EXPECT_EQ(std::memcmp(packet().vertexData.data, bytes, 10), 0);
  const uint32_t a = gfx::detail::resources().limits.minUniformBufferOffsetAlignment;
  // Occupies the first 3 bytes only to make the next push move up to the device's alignment. That
  // value differs between devices, so the expectations use a and no fixed number.
  gfx::push_uniform(bytes, 3);
  EXPECT_EQ(gfx::push_uniform(bytes, 3).offset, a) << "uniforms take the device's alignment";
  EXPECT_EQ(gfx::align_uniform(1), a);
  EXPECT_EQ(gfx::align_uniform(a), a);
  end();
  // Outside a frame there is no staging memory to write to: the push gives an empty range and logs
  // instead of failing hard.
  EXPECT_EQ(gfx::push_verts(bytes, 4, 0), (gfx::Range{0, 0}));
  EXPECT_EQ(count_lines("push_verts: called outside an active frame"), 1);
  EXPECT_TRUE(gfx::frame_has_room(~0ull, ~0ull, ~0ull, ~0ull)) << "no frame: nothing to refuse";
}

TEST_F(Recorder, RoomIsTheStagingCapacity) {
  ASSERT_TRUE(gfx::begin_frame());
  const uint64_t cap = packet().vertexData.capacity;
  // A request that fills the empty buffer to its last byte fits and one byte more does not. The
  // first argument is checked against the vertex buffer and the last against the storage buffer,
  // each with its own capacity.
  EXPECT_TRUE(gfx::frame_has_room(cap, 0, 0, 0));
  EXPECT_FALSE(gfx::frame_has_room(cap + 1, 0, 0, 0));
  EXPECT_FALSE(gfx::frame_has_room(0, 0, 0, packet().storageData.capacity + 1));
  end();
}

TEST_F(Recorder, DroppedDrawsAreReportedOncePerFrame) {
  ASSERT_TRUE(gfx::begin_frame());
  for (int i = 0; i < 10; ++i) gfx::note_dropped_draw();
  end();
  // The searched text stops after the slash, so it doesn't depend on the buffer's capacity. Zero
  // vertex bytes are in use because a noted drop pushes nothing.
  EXPECT_EQ(count_lines("frame buffers full: 10 draws dropped (verts 0/"), 1);
  ASSERT_TRUE(gfx::begin_frame());
  gfx::note_dropped_draw();
  end();
  EXPECT_EQ(count_lines("frame buffers full: 1 draws dropped"), 1) << "the count starts again each frame";
  // A frame without drops must stay silent, so the total remains at the two lines of the frames
  // before.
  ASSERT_TRUE(gfx::begin_frame());
  end();
  EXPECT_EQ(count_lines("frame buffers full"), 2);
}

TEST_F(Recorder, AfterFinishDrawsAreDroppedAndTheWindowSizesTheTarget) {
  ASSERT_TRUE(gfx::begin_frame());
  // The last draw command is what a following draw could be merged into. The steps below show what
  // ends such a run: a scissor change and a clear.
  gfx::push_draw_command(zezedo::gx::DrawData{});
  EXPECT_NE(gfx::get_last_draw_command(), nullptr);
  gfx::set_scissor({0, 0, 8, 8});
  EXPECT_EQ(gfx::get_last_draw_command(), nullptr) << "a scissor change ends the merge run";
  gfx::clear_rect({{0, 0, 8, 8}, true, true, false, {1, 0, 0, 1}, 0});
  gfx::push_draw_command(zezedo::gx::DrawData{});
  gfx::clear_rect({{0, 0, 8, 8}, true, true, false, {1, 0, 0, 1}, 0});
  EXPECT_EQ(gfx::get_last_draw_command(), nullptr) << "a clear draw is no GX draw";
  // Remembered before finish, so that the late draw can be shown to open no new pass.
  const size_t passes = packet().passes.size();
  gfx::finish();
  const ZezedoWindowSize window = zezedo::window::get_window_size();
  // With no pass open after finish, the size asked for is that of the window's framebuffer and no
  // longer the EFB's.
  EXPECT_EQ(gfx::get_render_target_size(), uint64_t(window.fbWidth) | uint64_t(window.fbHeight) << 32);
  gfx::push_draw_command(zezedo::gx::DrawData{});
  EXPECT_EQ(count_lines("Dropping command Draw"), 1);
  EXPECT_EQ(packet().passes.size(), passes);
  EXPECT_TRUE(packet().passes.back().sealed);
  // The frame is already finished, so the remaining steps of end are written out here instead of
  // calling it.
  gfx::end_frame(gfx::submit_frame);
  gfx::render_worker::synchronize();
}

// The display copy's line rules and the clears that follow a copy.
TEST_F(Recorder, DisplayCopiesAndTheClearsAfterThem) {
  // The test inspects recorded passes and operations only, so nothing needs to be encoded for it.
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
  // A copy seals the pass it reads and opens the next one, which receives the clears. These
  // references are used only before the next copy adds another pass.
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
  // The rectangle is 20x20 texels at (10, 10). Clearing on load would wipe the whole 640x480
  // target, so colour and depth both keep their contents and the draw does the clearing.
  EXPECT_FALSE(fourth.colorAttachments[0].clear);
  EXPECT_FALSE(fourth.depthClear);
  EXPECT_EQ(count_commands(fourth, CommandType::Draw), 1u);
  // Suppressed: the ops are kept but never encoded.
  EXPECT_EQ(packet().ops.size(), 3u);
  // The three copies have sealed three passes, one operation each. The fourth pass is still open,
  // and finish adds its operation.
  gfx::finish();
  EXPECT_EQ(packet().ops.size(), 4u);
  gfx::end_frame(gfx::submit_frame);
  gfx::render_worker::synchronize();
}

TEST_F(Recorder, EncodingRulesOfScissorsLabelsAndCopies) {
  // A rectangle starting right of the 640 wide target is pulled back to the edge with width 0,
  // never a negative one. In the next case 600 + 100 is cut at 640 to a width of 40, and 470 + 100
  // at 480 to a height of 10.
  EXPECT_EQ(gfx::detail::clamp_scissor({700, 0, 100, 480}, 640, 480), (gfx::ClipRect{640, 0, 0, 480}));
  EXPECT_EQ(gfx::detail::clamp_scissor({600, 470, 100, 100}, 640, 480), (gfx::ClipRect{600, 470, 40, 10}));
  EXPECT_EQ(gfx::detail::pass_label("EFB", 3), "EFB 3");
  EXPECT_EQ(gfx::detail::pass_label("", 3), "Render pass 3");
  using gfx::detail::EfbCopyKind;
  const uint32_t rgba8 = uint32_t(wgpu::TextureFormat::RGBA8Unorm);
  // Copy format 6 is RGBA8 and pixel format 1 is RGBA6. Both texture formats are equal here, so
  // they give no reason of their own to leave the plain copy.
  gfx::detail::EfbCopyChoice c{false, 6, 1, false, rgba8, rgba8};
  EXPECT_EQ(gfx::detail::efb_copy_kind(c), EfbCopyKind::Copy) << "RGBA6 into the EFB's own format";
  c.pixelFormat = 0;
  EXPECT_EQ(gfx::detail::efb_copy_kind(c), EfbCopyKind::Blit) << "RGB8 has no alpha to copy";
  // The pixel format is still 0, which has just forced a blit; changing the copy format alone
  // brings the plain copy back.
  c.copyFormat = 0x16;
  EXPECT_EQ(gfx::detail::efb_copy_kind(c), EfbCopyKind::Copy) << "depth formats ignore the pixel format";
  c = {false, 6, 1, true, rgba8, rgba8};
  EXPECT_EQ(gfx::detail::efb_copy_kind(c), EfbCopyKind::Blit) << "scaled";
  // The choice is still marked as scaled, so this also shows that a conversion takes precedence
  // over a blit.
  c.needsConversion = true;
  EXPECT_EQ(gfx::detail::efb_copy_kind(c), EfbCopyKind::Convert);
}

// One frame through the worker: the clear colour, a partial clear, an EFB
// copy into a texture and a display copy, read back.
TEST_F(Recorder, AFrameReadsBackTheExpectedPicture) {
  zezedo::gx::g_gxState.clearColor = {1, 0, 0, 1};
  ASSERT_TRUE(gfx::begin_frame());
  // The destination takes the EFB's own format, which together with the equal size and the RGBA6
  // pixel format makes the resolve a plain copy. It needs that: the texture below has neither
  // render usage nor an attachment view.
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
  // The copy starts at EFB texel (8, 4), so the green rectangle at (16, 8) shows up at (8, 4) of
  // the destination. The last check adds the same offset.
  resolve.source = {8, 4, 32, 16};
  resolve.format = 6;       // RGBA8
  resolve.pixelFormat = 1;  // RGBA6, Z24
  gfx::resolve_pass_into(resolve);

  gfx::DisplayCopyArgs copy;
  copy.source = {0, 0, 640, 480};
  copy.lines = 480;
  gfx::copy_disp(copy);
  end();

  // The EFB picture as a function of position: green for x 16 to 23 and y 8 to 11, from the 8x4
  // clear, and the red clear colour elsewhere.
  auto expected_efb = [](uint32_t x, uint32_t y) {
    const bool green = x >= 16 && x < 24 && y >= 8 && y < 12;
    return green ? 0xFF00FF00u : 0xFF0000FFu;  // little-endian RGBA
  };
  auto texel = [](const std::vector<uint8_t>& t, uint32_t w, uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, &t[(size_t(y) * w + x) * 4], 4);
    return v;
  };
  const zezedo::webgpu::TextureWithSampler xfb = gfx::detail::xfb_present_source();
  ASSERT_TRUE(xfb.texture);
  ASSERT_EQ(xfb.size.width, 640u);
  ASSERT_EQ(xfb.size.height, 480u);
  const std::vector<uint8_t> picture = read(xfb.texture, 640, 480);
  ASSERT_EQ(picture.size(), 640u * 480 * 4);
  // Wrong texels are counted and checked once, so a broken picture gives one failure instead of up
  // to 307200.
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
    // Gives the EFB pass something to draw in each frame before the copy closes it.
    gfx::clear_rect({{0, 0, 4, 4}, true, true, true, {0, 0, 0, 1}, 1});
    gfx::copy_disp(copy);
    // Measured right after the display copy, before the offscreen work: the copied pass and the
    // one after it make 2 passes, and only the sealed one has an operation.
    maxPasses = std::max(maxPasses, packet().passes.size());
    maxOps = std::max(maxOps, packet().ops.size());
    // An offscreen target and a snapshot every frame, from the pools.
    gfx::begin_offscreen(32, 32);
    gfx::ResolvedTargets snapshot;
    ASSERT_TRUE(gfx::resolve_pass({true, false, false}, snapshot));
    gfx::finish();
    gfx::end_frame(gfx::submit_frame);
    // Holding a reference keeps this texture alive for the whole run. Its address can't be given
    // to a newer texture, which makes the pointer comparison after the loop meaningful.
    if (i == 0) first = gfx::detail::xfb_present_source().texture;
  }
  // The loop never waits for the worker itself, so frames overlap as they would in play. The
  // packets are looked at only after this.
  gfx::render_worker::synchronize();
  EXPECT_EQ(gfx::detail::xfb_present_source().texture.Get(), first.Get()) << "one XFB texture for the whole run";
  EXPECT_EQ(maxPasses, 2u);
  EXPECT_EQ(maxOps, 1u);
  const auto cached = gfx::detail::testing::offscreen_cache_stats();
  EXPECT_EQ(cached.second, 1u) << "one offscreen target for the whole run";
  EXPECT_EQ(gfx::detail::testing::pooled_textures(), 2u) << "one snapshot per frame slot";
  for (uint32_t slot = 0; slot < 2; ++slot) {
    EXPECT_TRUE(gfx::detail::frame_packet(slot).passes.empty()) << "slot " << slot;
    EXPECT_TRUE(gfx::detail::frame_packet(slot).ops.empty()) << "slot " << slot;
  }
  std::printf("500 frames: at most %zu passes and %zu ops per frame, packets left holding %zu + %zu passes; "
              "%llu offscreen targets cached, %llu pooled snapshot and present textures\n",
              maxPasses, maxOps, gfx::detail::frame_packet(0).passes.size(), gfx::detail::frame_packet(1).passes.size(),
              (unsigned long long)cached.second, (unsigned long long)gfx::detail::testing::pooled_textures());
}

}  // namespace

namespace {

// The EFB is suspended while an offscreen target is drawn, a snapshot is
// taken of it and of the EFB, and the EFB goes on with what it held.
TEST_F(Recorder, OffscreenPassesAndSnapshotsReachTheirPictures) {
  zezedo::gx::g_gxState.clearColor = {1, 0, 0, 1};
  ASSERT_TRUE(gfx::begin_frame());
  const wgpu::TextureFormat format = wgpu::TextureFormat(open().colorAttachments[0].format);
  // The green mark is drawn before the EFB is suspended, so it also shows whether the earlier
  // contents survive the switch.
  gfx::clear_rect({{16, 8, 8, 4}, true, true, false, {0, 1, 0, 1}, 0});

  // Through the GX stream's entry, as the extension command reaches it.
  gfx::begin_offscreen(64, 32);
  EXPECT_TRUE(gfx::is_offscreen());
  EXPECT_EQ(gfx::get_render_target_size(), 64u | uint64_t(32) << 32);
  EXPECT_EQ(open().label, "Offscreen");
  EXPECT_EQ(open().depthClearValue, 0.0f) << "reversed depth: far is 0";
  // Fills only the left half of the 64x32 target; the right half keeps what the target was cleared
  // to, which the readback checks as well.
  gfx::clear_rect({{0, 0, 32, 32}, true, true, false, {0, 0, 1, 1}, 0});
  gfx::ResolvedTargets offscreen;
  // Only the first flag is set, and it is the colour picture that is read later. The resolve also
  // brings the EFB back as the open pass.
  ASSERT_TRUE(gfx::resolve_pass({true, false, false}, offscreen));
  EXPECT_FALSE(gfx::is_offscreen()) << "a resolve ends offscreen rendering";
  EXPECT_EQ(offscreen.width, 64u);
  EXPECT_EQ(open().label, "EFB");
  EXPECT_EQ(open().width(), 640u);

  gfx::ResolvedTargets efb;
  ASSERT_TRUE(gfx::resolve_pass({true, false, false}, efb));
  // Drawn after the EFB snapshot: yellow must appear in the XFB but not in the snapshot, which
  // tells a real copy from a view of the live target.
  gfx::clear_rect({{0, 0, 8, 8}, true, true, false, {1, 1, 0, 1}, 0});

  auto destination = copy_target(32, 16, format);
  gfx::ResolveArgs resolve;
  resolve.destination = destination;
  resolve.source = {8, 4, 32, 16};
  resolve.format = 6;
  resolve.pixelFormat = 1;
  gfx::resolve_pass_into(resolve);

  gfx::DisplayCopyArgs copy;
  copy.source = {0, 0, 640, 480};
  copy.lines = 480;
  gfx::copy_disp(copy);
  end();

  // The constants are little-endian RGBA words, so red is the lowest byte and alpha the highest.
  const uint32_t red = 0xFF0000FF, green = 0xFF00FF00, blue = 0xFFFF0000, yellow = 0xFF00FFFF;
  // The two expected pictures are layered: the final EFB is the snapshot's picture with the yellow
  // square over x and y 0 to 7.
  auto before_snapshot = [&](uint32_t x, uint32_t y) { return x >= 16 && x < 24 && y >= 8 && y < 12 ? green : red; };
  auto final_efb = [&](uint32_t x, uint32_t y) { return x < 8 && y < 8 ? yellow : before_snapshot(x, y); };
  auto count_wrong = [](const std::vector<uint8_t>& t, uint32_t w, uint32_t h, auto expected) {
    // A failed or short read gives -1, which can't pass for zero wrong texels.
    if (t.size() != size_t(w) * h * 4) return -1;
    int wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) wrong += texel(t, w, x, y) != expected(x, y);
    return wrong;
  };
  const auto xfb = gfx::detail::xfb_present_source();
  ASSERT_TRUE(xfb.texture);
  EXPECT_EQ(count_wrong(read(xfb.texture, 640, 480), 640, 480, final_efb), 0);
  EXPECT_EQ(count_wrong(read(efb.color, 640, 480), 640, 480, before_snapshot), 0);
  EXPECT_EQ(count_wrong(read(offscreen.color, 64, 32), 64, 32,
                        [&](uint32_t x, uint32_t) { return x < 32 ? blue : 0u; }),
            0)
      << "offscreen targets start transparent black";
  EXPECT_EQ(count_wrong(read(destination->texture, 32, 16), 32, 16,
                        [&](uint32_t x, uint32_t y) { return final_efb(x + 8, y + 4); }),
            0);
}

TEST_F(Recorder, OffscreenRulesAndTheTargetCache) {
  gfx::detail::testing::suppress_render_worker(true);
  ASSERT_TRUE(gfx::begin_frame());
  // A zero in either dimension is refused before anything changes, so the EFB pass is still open
  // for the next call.
  EXPECT_FALSE(gfx::create_pass(0, 10));
  EXPECT_EQ(count_lines("create_pass: invalid size 0x10"), 1);
  // Nothing reads the EFB pass: it is taken out while offscreen.
  ASSERT_TRUE(gfx::create_pass(32, 16));
  EXPECT_EQ(packet().passes.size(), 1u);
  // Unlike begin_offscreen further down, create_pass refuses to start while an offscreen pass is
  // active.
  EXPECT_FALSE(gfx::create_pass(32, 16));
  EXPECT_EQ(count_lines("create_pass: an offscreen pass is already active (nesting is unsupported)"), 1);
  // The GX side may switch targets without ending: the first is sealed,
  // skipped since nothing took its picture.
  gfx::begin_offscreen(16, 16);
  // The EFB pass is still set aside here: the two passes are the 32x16 one and the 16x16 one that
  // took over from it.
  ASSERT_EQ(packet().passes.size(), 2u);
  EXPECT_TRUE(packet().passes[0].sealed);
  EXPECT_TRUE(packet().passes[0].skip);
  gfx::end_offscreen();
  EXPECT_FALSE(gfx::is_offscreen());
  ASSERT_EQ(packet().passes.size(), 3u);
  EXPECT_EQ(packet().passes[2].label, "EFB");
  EXPECT_FALSE(packet().passes[2].sealed);
  // One viewport is from the frame's start and the other was added on the return, since the
  // offscreen target had a viewport of its own.
  EXPECT_EQ(count_commands(packet().passes[2], CommandType::SetViewport), 2u) << "the EFB pass resumed as it was";

  const uint32_t color = uint32_t(zezedo::webgpu::g_efbFormat);
  const uint32_t depth = uint32_t(zezedo::webgpu::g_graphicsConfig.depthFormat);
  using gfx::detail::testing::is_offscreen_cached;
  // A target is in the cache as soon as its pass has ended; it is looked up by size and both
  // formats.
  EXPECT_TRUE(is_offscreen_cached(32, 16, color, depth));
  EXPECT_TRUE(is_offscreen_cached(16, 16, color, depth));
  // Past the 64 MiB budget alone: used for this pass, not kept.
  gfx::begin_offscreen(4096, 2049);
  gfx::end_offscreen();
  // With 4 bytes of colour and 4 of depth a texel, 4096x2048 is exactly 64 MiB. The one row more
  // adds 32 KiB and takes the target over the budget.
  EXPECT_FALSE(is_offscreen_cached(4096, 2049, color, depth));
  // The oversized target has pushed nothing out: the entries are still 32x16 and 16x16.
  EXPECT_EQ(gfx::detail::testing::offscreen_cache_stats().second, 2u);
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
  gfx::render_worker::synchronize();

  // Entries idle for more than 32 frames go at the next 16th frame.
  gfx::detail::testing::seed_offscreen_cache(8, 8, color, depth);
  // An entry is due after 33 idle frames, and the next multiple of 16 is at most 15 frames later,
  // so 48 frames are enough wherever the counter stands.
  for (int i = 0; i < 48; ++i) {
    ASSERT_TRUE(gfx::begin_frame());
    end();
  }
  EXPECT_FALSE(is_offscreen_cached(8, 8, color, depth));
  EXPECT_FALSE(is_offscreen_cached(32, 16, color, depth));
  EXPECT_EQ(gfx::detail::testing::offscreen_cache_stats(), (std::pair<uint64_t, uint64_t>{0, 0}));
}

TEST_F(Recorder, DisplayCopiesKeepAPicturePerGuestAddress) {
  gfx::detail::testing::suppress_render_worker(true);
  // Does one display copy to a guest address and returns the texture now kept for it. The handles
  // the test holds keep the textures alive, so the pointers can still be compared after a release.
  auto copy_to = [](uint32_t address, int32_t width) {
    zezedo::gx::g_gxState.dispCopyDst = address;
    gfx::DisplayCopyArgs copy;
    copy.source = {0, 0, width, 480};
    copy.lines = 480;
    gfx::copy_disp(copy);
    return gfx::detail::xfb_at(address).texture;
  };
  ASSERT_TRUE(gfx::begin_frame());
  const wgpu::Texture a = copy_to(0x100000, 640);
  const wgpu::Texture b = copy_to(0x200000, 640);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.Get(), b.Get());
  // This copy also makes 0x100000 the latest address again. So the third address pushes out
  // 0x200000, although that one was first used later.
  EXPECT_EQ(copy_to(0x100000, 640).Get(), a.Get()) << "each address keeps its picture";
  const wgpu::Texture c = copy_to(0x300000, 640);
  EXPECT_NE(c.Get(), a.Get());
  EXPECT_NE(c.Get(), b.Get());
  EXPECT_EQ(gfx::detail::xfb_at(0x100000).texture.Get(), a.Get()) << "the current picture becomes the other";
  const auto gone = gfx::detail::xfb_at(0x200000);
  EXPECT_FALSE(gone.texture) << "the older picture is released";
  EXPECT_EQ(gone.size.height, 1u);
  EXPECT_EQ(gone.size.depthOrArrayLayers, 1u);
  EXPECT_EQ(gfx::detail::xfb_present_source().texture.Get(), c.Get());
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
  gfx::render_worker::synchronize();
}

// Double buffering: each new picture into the other XFB is the EFB's; only
// a copy marked as the picture just shown carries the last one over.
TEST_F(Recorder, AlternatingXfbsTakeNewPicturesFromTheEfb) {
  // Paints the copied area in one colour, then copies it to the address. shownAgain is the mark
  // that tells a repeated picture from a new one.
  auto copy_to = [](uint32_t address, bool shownAgain, std::array<float, 4> colour) {
    zezedo::gx::GXState& s = zezedo::gx::g_gxState;
    gfx::clear_rect({{0, 0, 64, 32}, true, true, false, colour, 0});
    s.dispCopyDst = address;
    s.dispCopyPicture = address;
    s.dispCopyShown = shownAgain;
    gfx::DisplayCopyArgs copy;
    copy.source = {0, 0, 64, 32};
    copy.lines = 32;
    gfx::copy_disp(copy);
  };
  // Returns the distinct texel values at an address. A set with one element proves a uniform
  // picture, and a missing texture gives an empty set, which equals none of the expectations.
  auto colours = [this](uint32_t address) {
    const zezedo::webgpu::TextureWithSampler xfb = gfx::detail::xfb_at(address);
    std::set<uint32_t> seen;
    if (!xfb.texture) return seen;
    const std::vector<uint8_t> picture = read(xfb.texture, 64, 32);
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 64; ++x) seen.insert(texel(picture, 64, x, y));
    return seen;
  };
  const uint32_t red = 0xFF0000FFu, green = 0xFF00FF00u, blue = 0xFFFF0000u;  // little-endian RGBA
  ASSERT_TRUE(gfx::begin_frame());
  copy_to(0x100000, false, {1, 0, 0, 1});
  end();
  ASSERT_TRUE(gfx::begin_frame());
  copy_to(0x200000, false, {0, 1, 0, 1});
  end();
  EXPECT_EQ(colours(0x100000), std::set<uint32_t>{red});
  EXPECT_EQ(colours(0x200000), std::set<uint32_t>{green}) << "the second XFB holds its own frame";
  ASSERT_TRUE(gfx::begin_frame());
  // Goes to the address that holds red, after green went to the other one. Blue is right only if
  // the EFB was read; red would be a stale picture and green the last one carried over.
  copy_to(0x100000, false, {0, 0, 1, 1});
  end();
  EXPECT_EQ(colours(0x100000), std::set<uint32_t>{blue}) << "the third frame is not the second carried over";
  // Nothing drawn since: the bridge marks the copy, and the picture shown stays.
  ASSERT_TRUE(gfx::begin_frame());
  // White is drawn so that a copy from the EFB would be noticed. The marked copy must give this
  // address the blue picture shown last, neither white nor the green it held.
  copy_to(0x200000, true, {1, 1, 1, 1});
  end();
  EXPECT_EQ(colours(0x200000), std::set<uint32_t>{blue});
}

// Uploads reach their textures row by row from the frame's upload range;
// what does not fit goes through a buffer of its own.
TEST_F(Recorder, UploadsTheirRowPitchAndTheOverflowBuffer) {
  ASSERT_TRUE(gfx::begin_frame());
  // 25 RGBA8 texels a row: 100 bytes, laid 256 apart.
  wgpu::TextureDescriptor td;
  td.size = {25, 4, 1};
  td.format = wgpu::TextureFormat::RGBA8Unorm;
  td.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc | wgpu::TextureUsage::TextureBinding;
  const wgpu::Texture small = zezedo::webgpu::g_device.CreateTexture(&td);
  std::vector<uint8_t> rows(100 * 4);
  // Seven is odd, so the bytes repeat only after 256, and each row differs from the one above (700
  // bytes' worth of steps leaves 188). A wrong row pitch can't go unnoticed.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 7 + 1);
  gfx::queue_texture_upload_data(rows.data(), 100, 4, {small}, {25, 4, 1});
  // Each of the four rows takes 256 bytes in the upload range whatever its real length: 4 * 256 =
  // 1024.
  EXPECT_EQ(packet().uploadData.size, 1024u);
  gfx::ResolvedTargets unused;
  ASSERT_TRUE(gfx::resolve_pass({true, false, false}, unused)) << "the upload goes with the next op";
  end();
  EXPECT_EQ(read(small, 25, 4), rows);

  ASSERT_TRUE(gfx::begin_frame());
  td.size = {1024, 1, 1};
  const wgpu::Texture wide = zezedo::webgpu::g_device.CreateTexture(&td);
  std::vector<uint8_t> big(4096 * 6144);
  // 4096 is a multiple of 256, so these rows need no padding. The 6143 rows here and the single
  // one after them add up to 6144 * 4096 bytes, exactly 24 MiB; only the amount of data matters,
  // the texture takes one row.
  gfx::queue_texture_upload_data(big.data(), 4096, 6143, {wide}, {1024, 1, 1});
  gfx::queue_texture_upload_data(big.data(), 4096, 1, {wide}, {1024, 1, 1});
  EXPECT_EQ(packet().uploadData.size, 24u << 20) << "exactly 24 MiB still fits";
  EXPECT_FALSE(packet().uploads.back().buffer);
  // Two rows of two texels: 512 bytes at the 256-byte pitch, past the range.
  td.size = {2, 2, 1};
  const wgpu::Texture tiny = zezedo::webgpu::g_device.CreateTexture(&td);
  const std::vector<uint8_t> texels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  gfx::queue_texture_upload_data(texels.data(), 8, 2, {tiny}, {2, 2, 1});
  // The upload that didn't fit leaves the range as it was instead of filling it partly.
  EXPECT_EQ(packet().uploadData.size, 24u << 20);
  ASSERT_TRUE(packet().uploads.back().buffer) << "past the range: a buffer of its own";
  EXPECT_EQ(packet().uploads.back().buffer.GetSize(), 512u);
  end();
  // The source rows were 8 bytes apart and the buffer's 256, so equal texels show that the
  // separate buffer uses the padded pitch too.
  EXPECT_EQ(read(tiny, 2, 2), texels);
}

// What the host callbacks saw. They write it without a lock while the frame is processed, and the
// test reads it only after end has waited for the worker.
struct HostCalls {
  int draws = 0, tasks = 0, completions = 0;
  uint8_t lastByte = 0;
  uint64_t lastSize = 0, layoutHash = 0;
};
HostCalls g_host;

TEST_F(Recorder, CustomDrawsAndEncoderTasksRunOnTheWorker) {
  g_host = {};
  gfx::DrawTypeDescriptor draw;
  // Reads byte 127 whatever the size says. That holds for the draw pushed without a payload too,
  // because its record carries 128 zero bytes.
  draw.draw = [](const gfx::DrawContext& c, const wgpu::RenderPassEncoder&, const void* payload, uint64_t size,
                 void*) {
    ++g_host.draws;
    g_host.lastByte = static_cast<const uint8_t*>(payload)[127];
    g_host.lastSize = size;
    g_host.layoutHash = c.targetLayout.hash;
  };
  const uint64_t drawType = gfx::register_draw_type(draw);
  gfx::EncoderTaskDescriptor task;
  task.encode = [](const gfx::EncoderTaskContext&, const wgpu::CommandEncoder&, const void*, uint64_t, void*) {
    ++g_host.tasks;
  };
  task.complete = [](const gfx::EncoderTaskCompletionContext&, const void* payload, uint64_t size, void*) {
    ++g_host.completions;
    // Adds the first payload byte to the size, so that one number shows both: 5 bytes with a first
    // byte of 3 give 8. It overwrites the draws' value, as completion comes last.
    g_host.lastSize = size + static_cast<const uint8_t*>(payload)[0];
  };
  const uint64_t taskType = gfx::register_encoder_task_type(task);

  EXPECT_FALSE(gfx::push_custom_draw(drawType, nullptr, 0)) << "no frame";
  EXPECT_EQ(count_lines("push_custom_draw: called outside an active render pass"), 1);
  ASSERT_TRUE(gfx::begin_frame());
  // Noted while the EFB pass is open, to compare with the layout the draw callback is given later.
  const uint64_t layout = gfx::get_render_target_layout().hash;
  std::array<uint8_t, 129> payload{};
  payload[127] = 0x5A;
  // One byte over the inline payload. A refused push records nothing, so the draw count at the end
  // includes only the two accepted ones.
  EXPECT_FALSE(gfx::push_custom_draw(drawType, payload.data(), 129));
  EXPECT_EQ(count_lines("push_custom_draw: payload size 129 exceeds inline payload size 128"), 1);
  EXPECT_FALSE(gfx::push_custom_draw(0, payload.data(), 4));
  EXPECT_EQ(count_lines("push_custom_draw: invalid draw type"), 1);
  EXPECT_FALSE(gfx::push_custom_draw(drawType, nullptr, 4));
  EXPECT_EQ(count_lines("push_custom_draw: non-zero payload size with null payload"), 1);
  EXPECT_FALSE(gfx::push_custom_draw(drawType + 1, payload.data(), 4));
  EXPECT_EQ(count_lines("push_custom_draw: unregistered draw type"), 1);
  EXPECT_TRUE(gfx::push_custom_draw(drawType, nullptr, 0));
  const auto recorded = open().commands.back().data.as<gfx::detail::CustomDrawCommandData>();
  EXPECT_EQ(recorded.payload, (std::array<uint8_t, 128>{})) << "no payload: 128 zero bytes";
  EXPECT_TRUE(gfx::push_custom_draw(drawType, payload.data(), 128));
  // Set for the push and cleared right after it. The completion must still see 3, long after the
  // caller's array has changed.
  payload[0] = 3;
  EXPECT_TRUE(gfx::push_encoder_task(taskType, payload.data(), 5));
  payload[0] = 0;  // the task took its own copy
  EXPECT_EQ(packet().passes.size(), 2u) << "a task runs between passes";
  gfx::begin_offscreen(8, 8);
  EXPECT_FALSE(gfx::push_encoder_task(taskType, payload.data(), 5));
  EXPECT_EQ(count_lines("push_encoder_task: unsupported while an offscreen pass is active"), 1);
  gfx::end_offscreen();
  end();
  EXPECT_EQ(g_host.draws, 2);
  EXPECT_EQ(g_host.lastByte, 0x5A);
  EXPECT_EQ(g_host.layoutHash, layout);
  EXPECT_EQ(g_host.tasks, 1);
  EXPECT_EQ(g_host.completions, 1) << "after the frame's submit";
  EXPECT_EQ(g_host.lastSize, 5u + 3u);
  // The types go away only after the frame that uses them has been processed.
  gfx::unregister_draw_type(drawType);
  gfx::unregister_encoder_task_type(taskType);
}

TEST_F(Recorder, ReadbacksAndColourCapturesFollowThePassTheyRead) {
  gfx::detail::testing::suppress_render_worker(true);
  const uint64_t stream = gfx::readback::create_stream();
  ASSERT_TRUE(gfx::begin_frame());
  // Nothing drawn yet, but the first pass clears: it goes first.
  auto job = gfx::readback::create_job(stream, 0, gfx::readback::JobKind::EfbGather, {{1, 0, 4}}, 4);
  ASSERT_TRUE(gfx::push_readback_op(job, true));
  // The pass was sealed ahead of the readback, in that order, so the readback sees the cleared
  // picture even though nothing had been drawn.
  ASSERT_EQ(packet().ops.size(), 2u);
  EXPECT_EQ(packet().ops[0].type, gfx::detail::FrameOpType::RenderPass);
  EXPECT_EQ(packet().ops[1].type, gfx::detail::FrameOpType::Readback);
  // The push fills in the views of the pass it follows; the job was created without them.
  EXPECT_TRUE(job->colorView && job->depthView);
  // The continuation has drawn nothing: a second readback leaves it open.
  ASSERT_TRUE(gfx::push_readback_op(job, true));
  // Only the readback itself is added this time. Sealing the empty continuation again would cost a
  // pass for each readback.
  EXPECT_EQ(packet().ops.size(), 3u);
  EXPECT_EQ(packet().passes.size(), 2u);

  uint32_t w = 0, h = 0;
  ASSERT_TRUE(gfx::readback::capture_color(stream, 7, &w, &h));
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  const auto& captured = packet().readbacks.back().job;
  // 640 texels of 4 bytes are 2560, already a multiple of 256, so captured rows have no padding
  // and the output is 640 * 480 * 4 bytes.
  EXPECT_EQ(captured->bytesPerRow, 2560u);
  EXPECT_EQ(captured->packet->find(7)->size, 640u * 480 * 4);
  // Marks that something outside the pass list needs its picture, so the pass can't be left out as
  // unread.
  EXPECT_TRUE(packet().passes[1].externalConsumer);
  const size_t readbacks = packet().readbacks.size();
  // Changed in the record only, to provoke the refusal. It is put back before finish, because the
  // record must match the real attachment again.
  open().colorAttachments[0].format = uint32_t(wgpu::TextureFormat::RGBA16Float);
  EXPECT_FALSE(gfx::readback::capture_color(stream, 8, &w, &h)) << "only 8-bit colour is captured";
  EXPECT_EQ(packet().readbacks.size(), readbacks);
  open().colorAttachments[0].format = uint32_t(zezedo::webgpu::g_efbFormat);
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
  gfx::render_worker::synchronize();
  gfx::readback::destroy_stream(stream);
}

TEST_F(Recorder, PresentsToOtherTargetsAreChecked) {
  // Made-up handles and the primary target each have a refusal of their own. Without a frame the
  // missing pass is reported first, before the handle is looked at.
  EXPECT_FALSE(gfx::present_to(12345));
  EXPECT_EQ(count_lines("present_to: called outside an active render pass"), 1);
  ASSERT_TRUE(gfx::begin_frame());
  EXPECT_FALSE(gfx::present_to(gfx::xfb_target()));
  EXPECT_EQ(count_lines("present_to: the primary XFB is presented at frame end"), 1);
  EXPECT_FALSE(gfx::present_to(12345));
  EXPECT_EQ(count_lines("present_to: invalid or retired target"), 1);
  EXPECT_EQ(packet().passes.size(), 1u) << "a refused present seals nothing";
  gfx::finish();
  // Headless: no primary target, so the frame's end records no present.
  gfx::detail::record_xfb_present({}, {}, false);
  EXPECT_TRUE(packet().presents.empty());
  gfx::end_frame(gfx::submit_frame);
  gfx::render_worker::synchronize();
}

// Each op copies the staging bytes recorded since the one before, in whole
// words: a partial word goes again with the next op.
TEST_F(Recorder, StagingCopiesAreTheBytesSinceTheLastOpInWholeWords) {
  struct Copy {
    gfx::detail::StagingRange range;
    uint64_t offset, size;
  };
  std::mutex mutex;
  std::vector<Copy> copies;
  // The observer may be called from the worker's thread, hence the lock. Other staging ranges are
  // left out, so their copies can't upset the count.
  gfx::detail::set_staging_copy_observer([&](gfx::detail::StagingRange range, uint64_t offset, uint64_t size) {
    std::lock_guard lock(mutex);
    if (range == gfx::detail::StagingRange::Vertices) copies.push_back({range, offset, size});
  });
  ASSERT_TRUE(gfx::begin_frame());
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  gfx::ResolvedTargets unused;
  // Five bytes end inside the second word. Buffer copies work in units of 4 bytes, so the copy is
  // rounded up to 8.
  gfx::push_verts(bytes, 5, 0);
  ASSERT_TRUE(gfx::resolve_pass({true, false, false}, unused));
  ASSERT_TRUE(gfx::resolve_pass({true, false, false}, unused)) << "nothing new: no copy";
  // Bytes 5 to 12 are new. The copy has to start at a word boundary, so it goes back to 4, and the
  // end at 13 is rounded up to 16, which makes 12 bytes.
  gfx::push_verts(bytes, 8, 0);
  ASSERT_TRUE(gfx::resolve_pass({true, false, false}, unused));
  end();
  // Removed only after end has waited for the worker, and before the vector and mutex it refers to
  // go out of scope.
  gfx::detail::set_staging_copy_observer({});
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].offset, 0u);
  EXPECT_EQ(copies[0].size, 8u) << "5 bytes go as two words";
  EXPECT_EQ(copies[1].offset, 4u);
  EXPECT_EQ(copies[1].size, 12u) << "13 bytes: the word at 4 again, up to 16";
}

// The copy's way into its texture shows in what alpha it gets: a plain
// copy keeps the EFB's, a blit of an RGB8 EFB makes it opaque; conversions
// write the channels their format takes, depth from the depth buffer.
TEST_F(Recorder, EfbCopiesAreCopiedBlittedOrConverted) {
  zezedo::gx::g_gxState.clearColor = {0.2f, 0.4f, 0.6f, 0.5f};
  // Each byte of the depth value is different, so a swapped or missing byte would show in the
  // Z24X8 case.
  zezedo::gx::g_gxState.clearDepth = 0x123456;
  ASSERT_TRUE(gfx::begin_frame());
  const wgpu::TextureFormat format = wgpu::TextureFormat(open().colorAttachments[0].format);
  // The expected values below are in RGBA byte order, so another EFB format would make them
  // meaningless.
  ASSERT_EQ(format, wgpu::TextureFormat::RGBA8Unorm);
  struct Case {
    uint32_t copyFormat, pixelFormat;
    std::shared_ptr<gfx::TextureObject> target;
  };
  // Each pair is a copy format and a pixel format. The first two differ in the pixel format only,
  // so alpha alone tells the plain copy from the blit.
  std::vector<Case> cases = {{6, 1, nullptr}, {6, 0, nullptr}, {0x28, 1, nullptr}, {0x16, 1, nullptr}};
  for (Case& c : cases) {
    c.target = copy_target(16, 16, format);
    gfx::ResolveArgs resolve;
    resolve.destination = c.target;
    resolve.source = {0, 0, 16, 16};
    resolve.format = c.copyFormat;
    resolve.pixelFormat = c.pixelFormat;
    gfx::resolve_pass_into(resolve);
  }
  end();
  // Counts bytes more than 1 away from the expected texel. The margin is for rounding: 0.5 of 255
  // is 127.5 and may be stored as 127 or 128.
  auto near = [](const std::vector<uint8_t>& t, std::array<int, 4> want) {
    int wrong = 0;
    for (size_t i = 0; i < t.size(); ++i) wrong += std::abs(int(t[i]) - want[i % 4]) > 1;
    return wrong;
  };
  EXPECT_EQ(near(read(cases[0].target->texture, 16, 16), {51, 102, 153, 128}), 0) << "RGBA6: a plain copy";
  EXPECT_EQ(near(read(cases[1].target->texture, 16, 16), {51, 102, 153, 255}), 0) << "RGB8: a blit, opaque";
  EXPECT_EQ(near(read(cases[2].target->texture, 16, 16), {51, 51, 51, 51}), 0) << "R8: red in every channel";
  // The depth case is recorded on each device, but its result is compared only where the core
  // features are present.
  if (zezedo::webgpu::g_hasCoreFeatures)
    EXPECT_EQ(near(read(cases[3].target->texture, 16, 16), {0x12, 0x34, 0x56, 255}), 0) << "Z24X8: the depth bytes";
}

// A palette applied to an index texture runs on the encoder before the pass
// it was queued on.
TEST_F(Recorder, PaletteConversionsRunBeforeTheirPass) {
  namespace pal = gfx::tex_palette_conv;
  std::vector<uint8_t> indices, palette;
  // The index sits in the red byte and repeats 0, 1, 2, 3 along each row; the other channels play
  // no part in the expected result.
  for (uint32_t i = 0; i < 16; ++i) indices.insert(indices.end(), {uint8_t(i % 4), 0, 0, 255});
  const std::array<uint32_t, 4> colours = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  // Split from the low byte up, which puts red first, as in the words that texel gives back.
  for (uint32_t c : colours)
    for (int b = 0; b < 4; ++b) palette.push_back(uint8_t(c >> (8 * b)));
  pal::ConvRequest r;
  r.variant = pal::FromFloat8;
  r.source = gfx::new_static_texture_2d(4, 4, 1, gfx::kNoGxFormat, indices, false, "index");
  r.palette = gfx::new_static_texture_2d(4, 1, 1, gfx::kNoGxFormat, palette, false, "Loaded TLUT");
  r.destination = gfx::new_conv_texture(4, 4, GX_TF_RGBA8, "GX Dynamic Palette Texture");
  ASSERT_TRUE(gfx::begin_frame());
  gfx::queue_palette_conv(r);
  // The conversion is attached to the open pass and waits there until the worker encodes the
  // frame.
  EXPECT_EQ(open().paletteConversions.size(), 1u);
  end();
  const std::vector<uint8_t> out = read(r.destination->texture, 4, 4);
  ASSERT_EQ(out.size(), 64u);
  // Texel i lies at column i % 4 and row i / 4 and has index i % 4, so each column must show one
  // palette colour.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(texel(out, 4, i % 4, i / 4), colours[i % 4]) << i;
}

// The GX stream's own commands reach the recorder: display copies to the
// XFB address of BP 0x4B, offscreen passes from their extension command.
TEST_F(Recorder, TheStreamsCopiesAndOffscreenPassesReachTheRecorder) {
  namespace f = zezedo::gx::fifo;
  // The setting is global and is put back at the end, after the stream has been shut down.
  const bool xfbEmulation = zezedo::g_config.xfbEmulation;
  zezedo::g_config.xfbEmulation = true;
  f::init(f::ProcessingMode::DrainOnly);
  gfx::detail::testing::suppress_render_worker(true);
  // Takes the bytes written so far out of the stream and decodes them here. They are copied first,
  // so the buffer can be emptied before the decoder runs.
  auto decode = [] {
    std::vector<uint8_t> bytes(f::get_buffer_data(), f::get_buffer_data() + f::get_buffer_size());
    f::clear_buffer();
    f::process(bytes.data(), uint32_t(bytes.size()));
  };
  auto copy_to = [&](uint32_t address) {
    // The register holds the address in units of 32 bytes: 0x00100000 is written as 0x8000. The
    // picture must then be found under the full address.
    gxcmd::bp(0x4B, address >> 5);
    gxcmd::bp(0x52, 1u << 14);  // a display copy, no clear
    decode();
    return gfx::detail::xfb_at(address).texture;
  };
  ASSERT_TRUE(gfx::begin_frame());
  gxcmd::disp_copy_src(0, 0, 640, 480);
  decode();
  // The two copies run from left to right, so a belongs to the first address and b to the second.
  const wgpu::Texture a = copy_to(0x00100000), b = copy_to(0x00200000);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.Get(), b.Get());
  // Going back to the first address must find its texture again, just as with direct calls to
  // copy_disp.
  EXPECT_EQ(copy_to(0x00100000).Get(), a.Get());
  EXPECT_EQ(packet().ops.size(), 3u) << "each copy seals its pass";

  gxcmd::begin_offscreen(64, 32);
  decode();
  EXPECT_TRUE(gfx::is_offscreen());
  EXPECT_EQ(open().label, "Offscreen");
  EXPECT_EQ(open().width(), 64u);
  // Decoded in a step of its own, so the offscreen state can be checked between the two commands.
  gxcmd::end_offscreen();
  decode();
  EXPECT_FALSE(gfx::is_offscreen());
  EXPECT_EQ(open().label, "EFB");
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
  gfx::render_worker::synchronize();
  f::shutdown();
  zezedo::g_config.xfbEmulation = xfbEmulation;
}

}  // namespace
