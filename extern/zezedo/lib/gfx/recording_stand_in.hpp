#pragma once
// The least of frame recording until it lands: it keeps which packet and
// slot the frame records into and stores the final byte counts when the
// frame ends. No pass, draw, copy or present is recorded.
#include <cstdint>
#include <utility>

#include "gfx/frame_packet.hpp"

namespace zezedo::gfx::detail {

void prepare_recording();
void begin_recording(FramePacket& packet, uint32_t slot);
// The packet and slot of the frame being recorded; null when none is.
std::pair<FramePacket*, uint32_t> end_recording();
void shutdown_recording();
// The packet being recorded into; null between frames.
FramePacket* recording_packet();

}  // namespace zezedo::gfx::detail
