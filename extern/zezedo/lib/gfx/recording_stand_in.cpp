/*
 * Two file-level variables carry the frame's packet and slot from begin_recording to
 * end_recording, which writes the sizes of the packet's buffers into its byte counts and closes
 * the frame.
 */
#include "gfx/recording_stand_in.hpp"

#include <mutex>

#include "logging.hpp"

namespace zezedo::gfx::detail {
namespace {

constexpr Module Log{"zezedo::gfx"};

// Borrowed from the caller of begin_recording, who must keep it alive until end_recording or
// shutdown_recording.
FramePacket* g_packet = nullptr;
uint32_t g_slot = 0;

}  // namespace

void prepare_recording() {
  static std::once_flag once;
  std::call_once(once, [] {
    Log.warn("Recording stand-in: frames carry no passes, draws, copies or presents; nothing is drawn or shown");
  });
}

void begin_recording(FramePacket& packet, uint32_t slot) {
  g_packet = &packet;
  g_slot = slot;
}

std::pair<FramePacket*, uint32_t> end_recording() {
  FramePacket* packet = g_packet;
  g_packet = nullptr;
  if (packet) {
    packet->vertexBytes = uint32_t(packet->vertexData.size);
    packet->uniformBytes = uint32_t(packet->uniformData.size);
    packet->indexBytes = uint32_t(packet->indexData.size);
    packet->storageBytes = uint32_t(packet->storageData.size);
    packet->textureUploadBytes = uint32_t(packet->uploadData.size);
  }
  // The slot is not cleared, so a null packet comes with the slot of the last frame.
  return {packet, g_slot};
}

void shutdown_recording() { g_packet = nullptr; }

FramePacket* recording_packet() { return g_packet; }

}  // namespace zezedo::gfx::detail
