#pragma once
// Readback streams: each stream holds the newest packet of results that
// the GPU side published for it. Jobs carry what the gather and pack passes
// need; the passes themselves belong to the device side.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/frame_sink.hpp"

namespace zezedo::gfx::readback {

struct Output {
  uint64_t key = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

struct Packet {
  uint64_t stream = 0;
  uint64_t sequence = 0;
  std::chrono::steady_clock::time_point time;
  std::vector<Output> outputs;  // sorted by key
  std::vector<uint8_t> bytes;
  const Output* find(uint64_t key) const;
};

enum class JobKind : uint32_t { EfbGather = 0, CopyReadback = 1, ColorTarget = 2 };

struct CopySource {
  TextureRef texture;
  Range params;
  uint32_t outWord = 0;
};

struct Job {
  JobKind kind = JobKind::EfbGather;
  std::shared_ptr<Packet> packet;
  Range gatherJobs;    // EFB gather: the per-point records
  Range gatherParams;  // and the pass parameters
  uint32_t pointCount = 0;
  std::vector<CopySource> copies;
  // Colour target: what to copy and how its rows lie.
  wgpu::Texture sourceTexture;
  uint32_t width = 0, height = 0, bytesPerRow = 0, format = 0;
  // EFB gather: the EFB pass's targets, set when the job is queued.
  wgpu::TextureView depthView, colorView;
};

// Whether the device can read back asynchronously; false until it says so.
bool supported();
void set_supported(bool value);

uint64_t create_stream();
void destroy_stream(uint64_t stream);
bool valid_stream(uint64_t stream);
uint64_t next_sequence(uint64_t stream);
std::shared_ptr<const Packet> latest(uint64_t stream);
// The GPU side's hand-over of a finished job's packet.
void publish(const std::shared_ptr<Packet>& packet);

std::shared_ptr<Job> create_job(uint64_t stream, uint64_t sequence, JobKind kind, std::vector<Output> outputs,
                                uint32_t size);
void fail_job(const Job& job, const char* reason);

// Queues a readback of the current pass's colour target (width x height x 4
// bytes) into the stream under the key; false without a frame, an EFB pass
// or a live stream.
bool capture_color(uint64_t stream, uint64_t key, uint32_t* width, uint32_t* height);

}  // namespace zezedo::gfx::readback

namespace zezedo::gfx::detail {
struct FramePacket;
}

namespace zezedo::gfx::readback::gpu {

// Turns a queued job into GPU work on the frame's encoder (render worker).
void encode_job(const wgpu::CommandEncoder& encoder, detail::FramePacket& packet, const std::shared_ptr<Job>& job);

}  // namespace zezedo::gfx::readback
