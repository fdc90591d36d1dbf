#pragma once
// Readback streams: each stream holds the newest packet of results that
// the GPU side published for it. A capture becomes a job that travels with
// the frame; the GPU passes (readback_pass.hpp) fill its packet, and the
// newest sequence of a stream wins when packets finish out of order.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "webgpu/webgpu.h"
#include "zezedo/lib/gfx/decode/texture_ref.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"

namespace zezedo::gfx::readback {

struct Output {
  uint64_t key = 0;
  uint32_t offset = 0;  // of this output's result in the packet's bytes
  uint32_t size = 0;
};

// Immutable once published; readers hold it as long as they like.
struct Packet {
  uint64_t stream = 0;
  uint64_t sequence = 0;
  std::chrono::steady_clock::time_point timestamp;
  std::vector<Output> outputs;  // sorted by key
  std::vector<uint8_t> bytes;
  uint32_t width = 0, height = 0;  // colour captures only

  const Output* find(uint64_t key) const;
};

enum class JobKind : uint8_t { EfbGather = 0, CopyReadback = 1, ColorTarget = 2 };

// One EFB copy packed back into GX texture bytes.
struct CopySource {
  TextureRef texture;
  Range params;  // its 64-byte pack parameters in the uniform buffer
  uint32_t wordCount = 0;
};

struct Job {
  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  // A job dropped before its buffer was mapped gives the buffer back.
  ~Job();

  std::shared_ptr<Packet> packet;
  JobKind kind = JobKind::EfbGather;
  uint32_t size = 0;  // result bytes, the packet's byte count

  // Colour capture.
  wgpu::Texture sourceTexture;
  uint32_t width = 0, height = 0;
  uint32_t bytesPerRow = 0;  // width * 4 rounded up to 256
  uint32_t format = 0;       // RGBA8Unorm or BGRA8Unorm

  // EFB gather: the pass's targets, set when the job is queued.
  wgpu::TextureView depthView;
  wgpu::TextureView colorView;
  Range gatherEntries;  // in the storage buffer
  Range gatherParams;   // 48 bytes in the uniform buffer
  uint32_t totalWords = 0;

  // Copy readback.
  std::vector<CopySource> copies;

  // The staging buffer, from encoding until it is handed to mapping.
  wgpu::Buffer buffer;
  uint64_t sizeClass = 0;
};

// Starts the streams and the GPU side (readback_pass.cpp).
void initialize();
void shutdown();

// Whether the device can read back asynchronously; false until it says so.
bool supported();
void set_supported(bool value);

uint64_t create_stream();
void destroy_stream(uint64_t stream);
bool valid_stream(uint64_t stream);
// 1, 2, 3 ... for a live stream; 0 for a dead one.
uint64_t next_sequence(uint64_t stream);
std::shared_ptr<const Packet> latest(uint64_t stream);

std::shared_ptr<Job> create_job(uint64_t stream, uint64_t sequence, JobKind kind, std::vector<Output> outputs,
                                uint32_t size);
// Copies the mapped result in and publishes; a wrong length fails the job.
void complete_job(const std::shared_ptr<Job>& job, std::span<const uint8_t> data);
void fail_job(const Job& job, const char* reason);
// The job's packet becomes its stream's latest unless a newer one is there.
void publish_job(const std::shared_ptr<Job>& job);

// Queues a readback of the current pass's colour target (width x height x 4
// bytes) into the stream under the key; false without a frame, an EFB pass
// with a readable colour target, or a live stream.
bool capture_color(uint64_t stream, uint64_t key, uint32_t* width, uint32_t* height);

namespace detail {

// Start-up and shutdown empty the streams; numbering starts over.
void clear_streams();
// Where a dropped job's buffer goes: the GPU side's pool, while it runs.
using ReleaseBufferFn = void (*)(wgpu::Buffer buffer, uint64_t sizeClass);
void set_release_buffer(ReleaseBufferFn fn);

}  // namespace detail

}  // namespace zezedo::gfx::readback
