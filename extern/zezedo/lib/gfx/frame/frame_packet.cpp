/*
 * Helpers over recorded frame data: naming commands, testing whether a pass's output is used,
 * hashing a target layout, and capturing operations. A captured operation points into the packet's
 * queues instead of copying records, so the packet must outlive it and its queues may only grow at
 * the ends meanwhile.
 */
#include "zezedo/lib/gfx/frame/frame_packet.hpp"

#include <xxhash.h>

namespace zezedo::gfx {

namespace detail {

const char* command_type_name(CommandType type) {
  switch (type) {
    case CommandType::SetViewport: return "SetViewport";
    case CommandType::SetScissor: return "SetScissor";
    case CommandType::Draw: return "Draw";
    case CommandType::CustomDraw: return "CustomDraw";
    case CommandType::DebugMarker: return "DebugMarker";
  }
  // Reached only by a value outside the enum.
  return "Unknown";
}

// A set xfbSource alone does not count.
bool RenderPass::has_consumer() const {
  return copyDestination || snapshotColor || snapshotDepth || snapshotNormal || xfbTarget || externalConsumer;
}

void finalize_render_target_layout(RenderTargetLayout& layout) {
  // Little-endian fields, packed, sizes left out.
  uint8_t bytes[4 + 8 * 5 + 4 + 4];
  // Counts the bytes written, so the unset tail is never hashed: one color gives 4 + 5 + 4 + 4 =
  // 17.
  size_t n = 0;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[n++] = uint8_t(v >> (8 * i));
  };
  put32(layout.colorCount);
  // Bounds the loop to the array, while the unclamped count has already gone into the hash.
  const uint32_t count = layout.colorCount < layout.colors.size() ? layout.colorCount : uint32_t(layout.colors.size());
  for (uint32_t i = 0; i < count; ++i) {
    bytes[n++] = uint8_t(layout.colors[i].kind);
    put32(layout.colors[i].format);
  }
  put32(layout.depthFormat);
  put32(layout.sampleCount);
  layout.hash = XXH3_64bits_withSeed(bytes, n, 0);
}

namespace {

template <typename T>
T* at(std::deque<T>& queue, uint32_t index) {
  return index < queue.size() ? &queue[index] : nullptr;
}

}  // namespace

FrameOp capture_frame_op(FramePacket& packet, FrameOpType type, uint32_t index) {
  FrameOp op;
  op.type = type;
  op.index = index;
  switch (type) {
    case FrameOpType::RenderPass: op.pass = at(packet.passes, index); break;
    case FrameOpType::TextureCopy: op.textureCopy = at(packet.textureCopies, index); break;
    case FrameOpType::EncoderTask: op.encoderTask = at(packet.encoderTasks, index); break;
    case FrameOpType::Readback: op.readback = at(packet.readbacks, index); break;
    case FrameOpType::Resample: op.resample = at(packet.resamples, index); break;
  }
  // Running totals since the packet's buffers were last emptied, not this operation's share.
  op.vertexBytes = uint32_t(packet.vertexData.size);
  op.uniformBytes = uint32_t(packet.uniformData.size);
  op.indexBytes = uint32_t(packet.indexData.size);
  op.storageBytes = uint32_t(packet.storageData.size);
  op.textureUploadBytes = uint32_t(packet.uploadData.size);
  op.uploadCount = packet.uploads.size();
  op.uploads.reserve(packet.uploads.size());
  // Lists earlier uploads again: with two queued, then a third, successive captures hold two and
  // three.
  for (TextureUpload& upload : packet.uploads) op.uploads.push_back(&upload);
  return op;
}

}  // namespace detail

}  // namespace zezedo::gfx
