#pragma once
// The frame pipeline's shared GPU buffers, staging buffers and frame slots,
// its start and stop order, and the frame loop: begin takes a slot and a
// mapped staging buffer, end hands the packet to the render worker, which
// submits, presents, frees the slot and maps the staging buffer again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "webgpu/webgpu.h"
#include "zezedo/lib/gfx/frame/frame_packet.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/render_target_layout.hpp"
#include "zezedo/zezedo.h"

namespace zezedo::gfx {

namespace detail {

struct Resources {
  wgpu::Buffer vertexBuffer;
  wgpu::Buffer uniformBuffer;
  wgpu::Buffer indexBuffer;
  wgpu::Buffer storageBuffer;
  wgpu::BindGroupLayout staticBindGroupLayout;
  wgpu::BindGroup staticBindGroup;
  wgpu::BindGroupLayout uniformBindGroupLayout;
  wgpu::BindGroup uniformBindGroup;
  wgpu::Limits limits;
  ZezedoFrameStats stats{};
};

// Fixed address for the whole run.
Resources& resources();

constexpr uint64_t VertexBufferSize = 0xA00000;
constexpr uint64_t UniformBufferSize = 0x3000000;
constexpr uint64_t IndexBufferSize = 0x500000;
constexpr uint64_t StorageBufferSize = 0x1400000;
constexpr uint64_t TextureUploadSize = 0x1800000;
constexpr uint64_t UniformBindingSize = 4096;

// The five ranges of a staging buffer, in order, filling it exactly.
enum class StagingRange : uint32_t { Vertices, Uniforms, Indices, Storage, TextureUploads };
struct StagingRangeInfo {
  uint64_t offset;
  uint64_t size;
};
constexpr StagingRangeInfo StagingRanges[] = {
    {0x0000000, VertexBufferSize},
    {0x0A00000, UniformBufferSize},
    {0x3A00000, IndexBufferSize},
    {0x3F00000, StorageBufferSize},
    {0x5300000, TextureUploadSize},
};
constexpr StagingRangeInfo staging_range(StagingRange range) { return StagingRanges[uint32_t(range)]; }
constexpr uint64_t StagingBufferSize = 0x6B00000;
constexpr uint32_t StagingBufferCount = 5;
constexpr uint32_t FrameSlotCount = 2;

enum class StagingMapState : uint32_t { Unmapped = 0, MapPending = 1, Mapped = 2 };

// A staging buffer is host memory: mapping it for writing completes when
// WebGPU events are processed, and its bytes reach the GPU through the
// queue's writes (copy_staging_to_buffer), counted in bytes written rather
// than in the buffer's size.
struct StagingBuffer {
  std::string label;
  uint8_t* data = nullptr;  // null when released
  uint64_t size = 0;
};
const StagingBuffer& staging_buffer(uint64_t index);
StagingMapState staging_map_state(uint64_t index);
// Writes bytes [offset, offset + size) of one range of a staging buffer to the
// same offset of a GPU buffer, on the queue's timeline.
void copy_staging_to_buffer(uint64_t index, StagingRange range, uint64_t offset, uint64_t size,
                            const wgpu::Buffer& destination);

// For tests: how each host mapping ends (success by default); the callback
// is told the staging index.
using StagingMapOutcome = std::function<wgpu::MapAsyncStatus(uint64_t index)>;
void set_staging_map_outcome(StagingMapOutcome outcome);
// For tests: told of every staging write to a GPU buffer (range, offset in
// it, byte count), on the thread that makes it.
using StagingCopyObserver = std::function<void(StagingRange range, uint64_t offset, uint64_t size)>;
void set_staging_copy_observer(StagingCopyObserver observer);
// For tests: the clock the present times are taken from.
using FrameClock = std::function<std::chrono::steady_clock::time_point()>;
void set_frame_clock(FrameClock clock);

// Completes host mappings and WebGPU's own events.
void process_events();

FramePacket& frame_packet(uint32_t slot);
render_worker::FrameSlotPool& frame_slots();
render_worker::FrameSlotPool& staging_slots();

}  // namespace detail

void initialize();
void shutdown();

wgpu::Device device();
wgpu::Queue queue();
wgpu::TextureFormat color_format();
wgpu::TextureFormat depth_format();
uint32_t sample_count();
bool uses_reversed_z();
RenderTargetLayout scene_render_target_layout();

bool wait_for_staging_buffer(uint64_t index);
std::pair<uint64_t, bool> acquire_mapped_staging_buffer();
uint32_t acquire_frame_slot();

// False: the frame is skipped.
bool begin_frame();
// Finishes the encoder, submits it, then runs the callbacks.
using SubmitFn = std::function<void(wgpu::CommandEncoder& encoder, std::vector<std::function<void()>>& afterSubmit)>;
void end_frame(SubmitFn submit);
// The submit of every frame: finishes the encoder as "Redraw command buffer",
// submits it, then runs and drops the callbacks.
void submit_frame(wgpu::CommandEncoder& encoder, std::vector<std::function<void()>>& afterSubmit);
uint32_t current_frame();
// Returns once the device has run every frame submitted (bounded in time).
void gpu_synchronize();
// Frames submitted whose device work has not finished.
uint32_t frames_on_device();
void after_present();
float calculate_fps();

namespace stand_in {
// Tests move the frame index by hand.
void set_current_frame(uint32_t frame);
}  // namespace stand_in

}  // namespace zezedo::gfx
