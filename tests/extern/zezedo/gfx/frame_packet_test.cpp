// The frame packet's records: defaults, the layout hash against XXH3 of the
// packed fields, byte-buffer growth and operations captured past their queue.
#include "zezedo/lib/gfx/frame/frame_packet.hpp"

#include <xxhash.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace gfx = zezedo::gfx;
using gfx::AttachmentKind;
using gfx::RenderTargetLayout;

namespace {

TEST(RenderPass, Defaults) {
  const gfx::detail::RenderPass pass;
  EXPECT_EQ(pass.sampleCount, 1u);
  EXPECT_EQ(pass.depthClearValue, 1.0f);
  EXPECT_EQ(pass.depthStoreOp, wgpu::StoreOp::Store);
  EXPECT_EQ(pass.depthLoadOp, wgpu::LoadOp::Undefined);
  EXPECT_TRUE(pass.depthClear);
  EXPECT_TRUE(pass.hasDepth);
  EXPECT_FALSE(pass.hasStencil || pass.hasDraws || pass.skip || pass.sealed || pass.externalConsumer);
  EXPECT_EQ(pass.copyFormat, 6u);
  EXPECT_EQ(pass.copyPixelFormat, 1u);
  // An unset size is recognised by its width of 0, since the height defaults to 1.
  for (const auto& a : pass.colorAttachments) {
    EXPECT_EQ(a.kind, AttachmentKind::None);
    EXPECT_EQ(a.storeOp, wgpu::StoreOp::Store);
    EXPECT_TRUE(a.clear);
    EXPECT_EQ(a.size.width, 0u);
    EXPECT_EQ(a.size.height, 1u);
  }
}

TEST(RenderPass, ConsumersAreCopiesSnapshotsXfbOrExternal) {
  gfx::detail::RenderPass drawsOnly;
  drawsOnly.hasDraws = true;
  // Recorded commands and draws alone do not make a consumer, as nothing outside the pass would
  // read the result.
  drawsOnly.commands.resize(3);
  EXPECT_FALSE(drawsOnly.has_consumer());

  // The Null backend hands out real handles without a GPU, which is enough here because
  // has_consumer only needs the texture handles to be set.
  wgpu::Instance instance = wgpu::CreateInstance();
  wgpu::RequestAdapterOptions options;
  options.backendType = wgpu::BackendType::Null;
  wgpu::Adapter adapter;
  // WaitAnyOnly lets the callback run only inside WaitAny, so capturing the local adapter by
  // reference holds. A timeout of 0 polls once and does not need the timed-wait feature, which
  // this instance was not asked for.
  instance.WaitAny(instance.RequestAdapter(&options, wgpu::CallbackMode::WaitAnyOnly,
                                           [&](wgpu::RequestAdapterStatus, wgpu::Adapter a, wgpu::StringView) { adapter = a; }),
                   0);
  ASSERT_TRUE(adapter);
  wgpu::Device device;
  instance.WaitAny(adapter.RequestDevice(nullptr, wgpu::CallbackMode::WaitAnyOnly,
                                         [&](wgpu::RequestDeviceStatus, wgpu::Device d, wgpu::StringView) { device = d; }),
                   0);
  ASSERT_TRUE(device);
  wgpu::TextureDescriptor td;
  td.size = {4, 4, 1};
  td.format = wgpu::TextureFormat::RGBA8Unorm;
  td.usage = wgpu::TextureUsage::CopyDst;
  const wgpu::Texture texture = device.CreateTexture(&td);

  gfx::detail::RenderPass snapshot;
  snapshot.snapshotColor = texture;
  EXPECT_TRUE(snapshot.has_consumer());
  gfx::detail::RenderPass xfb;
  xfb.xfbTarget = texture;
  EXPECT_TRUE(xfb.has_consumer());
  gfx::detail::RenderPass external;
  external.externalConsumer = true;
  EXPECT_TRUE(external.has_consumer());

  // Moving hands every handle over and leaves the source empty.
  gfx::detail::RenderPass moved = std::move(snapshot);
  EXPECT_TRUE(moved.snapshotColor);
  EXPECT_FALSE(snapshot.snapshotColor);
}

// The hash is XXH3-64 (seed 0) of colorCount, then kind and format of each
// counted entry, then depth format and sample count, little-endian.
uint64_t reference_hash(const RenderTargetLayout& l) {
  // The fields are packed by hand because hashing the struct itself would take in padding and the
  // sizes. With one colour entry this makes 4 + (1 + 4) + 4 + 4 = 17 bytes, and a second entry
  // adds 5.
  std::vector<uint8_t> bytes;
  auto put = [&](uint32_t v) {
    // Shifting the bytes out lowest first gives the same sequence whatever the byte order of the
    // host.
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  };
  put(l.colorCount);
  for (uint32_t i = 0; i < l.colorCount; ++i) {
    bytes.push_back(uint8_t(l.colors[i].kind));
    put(l.colors[i].format);
  }
  put(l.depthFormat);
  put(l.sampleCount);
  return XXH3_64bits_withSeed(bytes.data(), bytes.size(), 0);
}

RenderTargetLayout scene(uint32_t width, uint32_t height) {
  RenderTargetLayout l;
  l.colorCount = 1;
  l.colors[0] = {AttachmentKind::Color, 0x16, width, height};
  l.depthFormat = 0x2E;
  l.sampleCount = 4;
  // The hash is a stored field and does not follow later edits, so this has to be the last step
  // after the other fields are set.
  gfx::detail::finalize_render_target_layout(l);
  return l;
}

TEST(RenderTargetLayout, HashIgnoresSizesAndUncountedEntries) {
  const RenderTargetLayout a = scene(640, 480);
  EXPECT_EQ(a.hash, reference_hash(a));
  EXPECT_EQ(scene(1920, 1080).hash, a.hash) << "sizes are not hashed";

  RenderTargetLayout extra = a;
  extra.colors[5] = {AttachmentKind::Color, 99, 1, 1};
  // The entry at index 5 is past colorCount, which is still 1. Finalizing again proves that it is
  // skipped and not merely that the old hash was copied along.
  gfx::detail::finalize_render_target_layout(extra);
  EXPECT_EQ(extra.hash, a.hash) << "entries beyond colorCount never count";

  struct Case {
    const char* what;
    void (*change)(RenderTargetLayout&);
  };
  // Each case changes one hashed field of the same starting layout, so a field left out of the
  // hash shows up by name. Raising the count to 2 brings in entry 1 with its default values, which
  // still changes the hash.
  const Case changes[] = {
      {"kind", [](RenderTargetLayout& l) { l.colors[0].kind = AttachmentKind::Normal; }},
      {"format", [](RenderTargetLayout& l) { l.colors[0].format = 0x17; }},
      {"count", [](RenderTargetLayout& l) { l.colorCount = 2; }},
      {"depth", [](RenderTargetLayout& l) { l.depthFormat = 0; }},
      {"samples", [](RenderTargetLayout& l) { l.sampleCount = 1; }},
  };
  for (const Case& c : changes) {
    // A fresh copy for each case keeps the changes from adding up.
    RenderTargetLayout changed = a;
    c.change(changed);
    gfx::detail::finalize_render_target_layout(changed);
    EXPECT_NE(changed.hash, a.hash) << c.what;
    EXPECT_EQ(changed.hash, reference_hash(changed)) << c.what;
  }
}

TEST(ByteBuffer, OwnedBuffersGrowToTwiceOrToWhatIsNeeded) {
  struct Case {
    uint64_t append, capacity;
  };
  // Each case starts with 90 of 100 bytes used. Adding 20 needs 110, so the capacity doubles to
  // 200. Adding 150 needs 240, which is more than twice 100, so it becomes exactly 240. Adding 10
  // fills the buffer to 100 without growing it.
  const Case cases[] = {{20, 200}, {150, 240}, {10, 100}};
  for (const Case& c : cases) {
    zezedo::ByteBuffer b;
    b.append(nullptr, 100);
    ASSERT_EQ(b.capacity, 100u) << "an empty buffer is allocated at the size needed";
    // Set by hand, since the first append leaves size and capacity equal and the cases need some
    // room left.
    b.size = 90;
    std::vector<uint8_t> bytes(c.append, 0xAB);
    // The result is the offset at which the appended bytes start, not the new size.
    EXPECT_EQ(b.append(bytes.data(), bytes.size()), 90u);
    EXPECT_EQ(b.capacity, c.capacity) << "+" << c.append;
    EXPECT_EQ(b.size, 90 + c.append);
    EXPECT_EQ(b.data[90 + c.append - 1], 0xAB);
    for (uint64_t i = b.size; i < b.capacity; ++i) ASSERT_EQ(b.data[i], 0) << "grown room is zeroed";
  }
}

TEST(ByteBuffer, AlignedAppendsPadWithZerosAndViewsNeverGrow) {
  alignas(16) uint8_t memory[64];
  // The fill with 0xEE makes the padding check mean something: a zero found later must have been
  // written by append.
  std::memset(memory, 0xEE, sizeof memory);
  zezedo::ByteBuffer view;
  view.point_at(memory, sizeof memory);
  EXPECT_FALSE(view.owned);
  const uint32_t word = 0x11223344;
  EXPECT_EQ(view.append(&word, 3), 0u);
  // The size is 3 after the first append, so aligning to 16 puts the word at 16 and clears bytes 3
  // to 15.
  EXPECT_EQ(view.append(&word, 4, 16), 16u);
  for (int i = 3; i < 16; ++i) EXPECT_EQ(memory[i], 0) << i;
  EXPECT_EQ(view.size, 20u);
  // The request is aligned first: 20 rounds up to 32, and 32 + 32 ends exactly at 64, which still
  // fits. One byte more would end at 65.
  EXPECT_TRUE(view.fits(32, 32));
  EXPECT_FALSE(view.fits(33, 32));
  EXPECT_FALSE(view.fits(8, 64)) << "the padding alone passes the end";
  EXPECT_EQ(view.capacity, 64u);

  // Moving a buffer leaves the source empty and owned.
  zezedo::ByteBuffer moved = std::move(view);
  EXPECT_EQ(moved.data, memory);
  EXPECT_EQ(view.data, nullptr);
  // The emptied source counts as an owning buffer again, so it no longer refers to the caller's
  // memory.
  EXPECT_TRUE(view.owned);
}

TEST(Command, DataBlockLayout) {
  gfx::detail::Command c;
  c.type = gfx::detail::CommandType::CustomDraw;
  gfx::detail::CustomDrawCommandData custom;
  custom.type = (uint64_t(2) << 32) | 1;
  custom.size = 3;
  custom.payload[0] = 7;
  c.data.set(custom);
  EXPECT_EQ(c.data.bytes[16], 7) << "the payload starts 16 bytes into the block";
  EXPECT_EQ(c.data.as<gfx::detail::CustomDrawCommandData>().type, custom.type);
  // The smaller record replaces the custom draw, and the payload byte 7 from before must be gone.
  c.data.set(gfx::ClipRect{1, 2, 3, 4});
  EXPECT_EQ(c.data.as<gfx::ClipRect>(), (gfx::ClipRect{1, 2, 3, 4}));
  EXPECT_EQ(c.data.bytes[16], 0) << "setting clears what the block held";
  EXPECT_STREQ(gfx::detail::command_type_name(gfx::detail::CommandType::SetScissor), "SetScissor");
  EXPECT_STREQ(gfx::detail::command_type_name(gfx::detail::CommandType::DebugMarker), "DebugMarker");
}

TEST(FrameOp, CarriesTheMarksOfItsCaptureAndNothingPastItsQueue) {
  gfx::detail::FramePacket packet;
  std::vector<uint8_t> staging(1024);
  // The two views split one allocation, so neither may grow. The uniform half has to hold
  // everything appended below, which ends at 280 of its 512 bytes.
  packet.uniformData.point_at(staging.data(), 512);
  packet.uploadData.point_at(staging.data() + 512, 512);
  packet.passes.emplace_back();
  packet.uniformData.append(nullptr, 40, 0);
  packet.uploads.emplace_back();

  gfx::detail::FrameOp first = gfx::detail::capture_frame_op(packet, gfx::detail::FrameOpType::RenderPass, 0);
  // The op keeps a pointer into the packet and not a copy of the pass, so the packet has to stay
  // alive and in place for as long as the op is used.
  EXPECT_EQ(first.pass, &packet.passes[0]);
  EXPECT_EQ(first.uniformBytes, 40u);
  EXPECT_EQ(first.uploadCount, 1u);
  ASSERT_EQ(first.uploads.size(), 1u);

  // Later records move nothing the first op points at.
  for (int i = 0; i < 100; ++i) packet.passes.emplace_back();
  packet.uniformData.append(nullptr, 24, 256);
  packet.uploads.emplace_back();
  EXPECT_EQ(first.pass, &packet.passes[0]);
  EXPECT_EQ(first.uploads[0], &packet.uploads[0]);
  EXPECT_EQ(first.uniformBytes, 40u) << "marks are those of the capture";

  // The uniform mark is 280 because the second append was aligned from 40 up to 256 and then added
  // 24 bytes.
  const gfx::detail::FrameOp later = gfx::detail::capture_frame_op(packet, gfx::detail::FrameOpType::RenderPass, 5);
  EXPECT_EQ(later.uniformBytes, 280u);
  EXPECT_EQ(later.uploadCount, 2u);

  for (auto type : {gfx::detail::FrameOpType::RenderPass, gfx::detail::FrameOpType::TextureCopy,
                    gfx::detail::FrameOpType::EncoderTask, gfx::detail::FrameOpType::Readback,
                    gfx::detail::FrameOpType::Resample}) {
    // Index 1000 lies past each queue, the longest here holding 101 passes. The capture has to
    // answer with an empty op and not read out of range.
    const gfx::detail::FrameOp beyond = gfx::detail::capture_frame_op(packet, type, 1000);
    EXPECT_TRUE(beyond.empty()) << int(type);
  }
  EXPECT_FALSE(gfx::detail::capture_frame_op(packet, gfx::detail::FrameOpType::TextureCopy, 0).empty() &&
               !packet.textureCopies.empty());
}

TEST(TextureUpload, RowsLieOnA256BytePitch) {
  // WebGPU wants bytesPerRow to be a multiple of 256 in buffer-to-texture copies. Rows round up to
  // it, so 257 bytes take 512, while 640 * 4 = 2560 is already ten times 256.
  EXPECT_EQ(gfx::upload_row_pitch(1), 256u);
  EXPECT_EQ(gfx::upload_row_pitch(256), 256u);
  EXPECT_EQ(gfx::upload_row_pitch(257), 512u);
  EXPECT_EQ(gfx::upload_row_pitch(640 * 4), 2560u);
}

TEST(FramePacket, ResetByMoveDropsWhatTheFrameHeld) {
  gfx::detail::FramePacket packet;
  auto held = std::make_shared<int>(1);
  // The callback holds a copy of the pointer, so the use count shows whether the callback itself
  // was destroyed by the reset.
  packet.afterSubmit.push_back([held] {});
  packet.passes.emplace_back();
  packet.frameId = 9;
  packet.vertexData.append(nullptr, 64);
  EXPECT_EQ(held.use_count(), 2);
  // Assigning a fresh packet has to release captured objects, or what an old frame held would live
  // on in the packet.
  packet = gfx::detail::FramePacket();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_TRUE(packet.passes.empty());
  EXPECT_EQ(packet.frameId, 0u);
  EXPECT_EQ(packet.vertexData.data, nullptr);
}

}  // namespace
