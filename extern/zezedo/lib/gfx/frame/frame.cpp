/*
 * Runs the frame loop and owns the shared GPU buffers, the staging memory and the frame packets.
 * begin_frame takes a frame slot and a mapped staging buffer and points the packet's byte buffers
 * into it; end_frame queues end_of_frame_work, which submits and presents on the render worker.
 * Slot and staging come back only after the device reports the work done, and the staging buffer
 * must then be mapped again by process_events. The recording thread, the worker and device
 * callbacks share this state through atomics and a few small mutexes. initialize has to come
 * before the first frame, and shutdown drains the worker and the device before it frees anything.
 */
#include "zezedo/lib/gfx/frame/frame.hpp"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/frame/custom_types.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_counters.hpp"
#include "zezedo/lib/gfx/pipeline_cache/resource_cache.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/readback/readback_pass.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/gx/pipeline/pipeline.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/gpu_prof.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace zezedo::gfx {
namespace {

using detail::FramePacket;
using detail::Resources;
using detail::StagingBuffer;
using detail::StagingMapState;
using render_worker::FrameSlotPool;
using Clock = std::chrono::steady_clock;

constexpr Module Log{"zezedo::gfx"};

Resources g_resources;
std::array<StagingBuffer, detail::StagingBufferCount> g_stagingBuffers;
std::array<FramePacket, detail::FrameSlotCount> g_framePackets;
FrameSlotPool g_frameSlots(detail::FrameSlotCount);
FrameSlotPool g_stagingSlots(detail::StagingBufferCount);
// One state per staging buffer, going from Unmapped to MapPending to Mapped and back to Unmapped
// at the end of its frame. Atomic because the recording thread polls it while other threads change
// it.
std::array<std::atomic<uint32_t>, detail::StagingBufferCount> g_mappingStates{};

// Written by the frame-driving thread; the caches stamp with it on the worker.
std::atomic<uint32_t> g_frameIndex{0xFFFFFFFF};
uint64_t g_nextFrameId = 1;
// True from the moment a process_events job is queued until it has run, so polling loops do not
// flood the worker with jobs.
std::atomic<bool> g_processEventsQueued{false};
std::deque<Clock::time_point> g_presentTimes;
std::mutex g_presentStatsMutex;

// Allocated by map_staging_buffer and deleted by on_staging_mapped. releaseSlot is set when the
// answer should also hand the buffer back to g_stagingSlots, as after a finished frame; it is
// false when a caller holds the slot or the slot is free already.
struct StagingMapRequest {
  uint64_t index;
  bool releaseSlot;
};

// Host mappings wait here until events are processed.
std::mutex g_hostMapMutex;
// Guarded by g_hostMapMutex, as is g_mapOutcome below.
std::vector<StagingMapRequest*> g_pendingHostMaps;
detail::StagingMapOutcome g_mapOutcome;
std::mutex g_copyObserverMutex;
detail::StagingCopyObserver g_copyObserver;

std::mutex g_clockMutex;
detail::FrameClock g_clock;

// The replacement clock is called with the lock held, so it must not call set_frame_clock. Without
// one, the steady clock is used.
Clock::time_point now() {
  std::lock_guard lock(g_clockMutex);
  return g_clock ? g_clock() : Clock::now();
}

// The release store pairs with the acquire in load_state: a thread that sees Mapped also sees what
// was written before the state changed.
void store_state(uint64_t index, StagingMapState state) {
  g_mappingStates[index].store(uint32_t(state), std::memory_order_release);
}

StagingMapState load_state(uint64_t index) {
  return StagingMapState(g_mappingStates[index].load(std::memory_order_acquire));
}

// Answers one request and frees it, which is why its fields are copied out first. The state is
// stored before the slot is released, so whoever takes the slot next finds the answer and not a
// stale MapPending. A cancelled mapping still gives the slot back; its next user asks for the
// mapping again.
void on_staging_mapped(wgpu::MapAsyncStatus status, std::string_view message, StagingMapRequest* request) {
  const uint64_t index = request->index;
  const bool releaseSlot = request->releaseSlot;
  delete request;
  switch (status) {
    case wgpu::MapAsyncStatus::Success:
      store_state(index, StagingMapState::Mapped);
      break;
    case wgpu::MapAsyncStatus::CallbackCancelled:
    case wgpu::MapAsyncStatus::Aborted:
      Log.warn("Buffer mapping {}: {}", wgpu::ToString(status), message);
      store_state(index, StagingMapState::Unmapped);
      break;
    default:
      Log.fatal("Buffer mapping failed: {} {}", wgpu::ToString(status), message);
  }
  if (releaseSlot) g_stagingSlots.release(uint32_t(index));
}

// Answers every mapping asked for so far.
void complete_host_maps(bool cancelAll) {
  std::vector<StagingMapRequest*> pending;
  detail::StagingMapOutcome outcome;
  {
    std::lock_guard lock(g_hostMapMutex);
    // The list is taken in one swap and answered without the lock, so the outcome hook may itself
    // lead to map_staging_buffer, which takes the same mutex. Requests added meanwhile wait for
    // the next call.
    pending.swap(g_pendingHostMaps);
    outcome = g_mapOutcome;
  }
  for (StagingMapRequest* request : pending) {
    // A buffer whose memory has been released cannot be mapped, so its request is answered as
    // cancelled even when cancelAll is false.
    if (cancelAll || !g_stagingBuffers[request->index].data) {
      on_staging_mapped(wgpu::MapAsyncStatus::CallbackCancelled,
                        fmt::format("{} was released before the mapping completed",
                                    g_stagingBuffers[request->index].label),
                        request);
      continue;
    }
    const wgpu::MapAsyncStatus status = outcome ? outcome(request->index) : wgpu::MapAsyncStatus::Success;
    on_staging_mapped(status, status == wgpu::MapAsyncStatus::Success ? "" : "mapping refused", request);
  }
}

void map_staging_buffer(uint64_t index, bool releaseSlot) {
  uint32_t expected = uint32_t(StagingMapState::Unmapped);
  // The exchange lets one caller move the buffer out of Unmapped, so a buffer has at most one
  // request waiting. In any other state the call does nothing and its releaseSlot is dropped with
  // it; device_finished_frame therefore depends on end_of_frame_work having stored Unmapped
  // earlier.
  if (!g_mappingStates[index].compare_exchange_strong(expected, uint32_t(StagingMapState::MapPending),
                                                      std::memory_order_acq_rel))
    return;
  std::lock_guard lock(g_hostMapMutex);
  g_pendingHostMaps.push_back(new StagingMapRequest{index, releaseSlot});
}

void enqueue_process_events() {
  bool expected = false;
  // Only the caller that flips the flag from false to true queues a job.
  if (!g_processEventsQueued.compare_exchange_strong(expected, true)) return;
  render_worker::enqueue_work([] {
    detail::process_events();
    g_processEventsQueued = false;
  });
}

void wait_for_gpu_progress(std::chrono::nanoseconds duration) {
  // A busy worker processes events at the end of each frame's work. An idle one has to be
  // prompted, or the mapping or slot being waited for might not arrive. On the worker itself the
  // events are processed in place, since a queued job would sit behind the one that is waiting.
  if (render_worker::is_idle()) {
    if (render_worker::is_worker_thread())
      detail::process_events();
    else
      enqueue_process_events();
  }
  std::this_thread::sleep_for(duration);
}

void reset_frame_state() {
  g_processEventsQueued = false;
  std::lock_guard lock(g_presentStatsMutex);
  g_presentTimes.clear();
}

wgpu::Buffer create_buffer(const char* label, uint64_t size, wgpu::BufferUsage usage) {
  wgpu::BufferDescriptor desc;
  desc.label = label;
  desc.size = size;
  desc.usage = usage;
  return webgpu::g_device.CreateBuffer(&desc);
}

void create_staging_buffers() {
  for (uint32_t i = 0; i < detail::StagingBufferCount; ++i) {
    StagingBuffer& staging = g_stagingBuffers[i];
    staging.label = fmt::format("Staging Buffer {}", i);
    // Reserved, not committed: only pages a frame writes become resident.
    void* memory = mmap(nullptr, detail::StagingBufferSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) Log.fatal("Cannot reserve {} ({} bytes)", staging.label, detail::StagingBufferSize);
    staging.data = static_cast<uint8_t*>(memory);
    staging.size = detail::StagingBufferSize;
  }
}

// The pointers are cleared after unmapping, so copy_staging_to_buffer rejects any later use of the
// memory. Running it twice is harmless, as null buffers are passed over.
void release_staging_buffers() {
  for (StagingBuffer& staging : g_stagingBuffers) {
    if (staging.data) munmap(staging.data, staging.size);
    staging.data = nullptr;
    staging.size = 0;
  }
  // Mappings still in flight learn that their buffer is gone.
  complete_host_maps(true);
}

// Needs the shared buffers to exist already, because the groups bind them. Each layout is created
// before the group that refers to it.
void create_bind_groups() {
  Resources& r = g_resources;
  const wgpu::Device& device = webgpu::g_device;
  {
    wgpu::BindGroupLayoutEntry entries[2];
    entries[0].binding = 0;
    entries[0].visibility = wgpu::ShaderStage::Vertex;
    // Vertices are read by the shader as storage, which is why the vertex buffer is created with
    // Storage usage as well as Vertex.
    entries[0].buffer.type = wgpu::BufferBindingType::ReadOnlyStorage;
    entries[1].binding = 1;
    entries[1].visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
    entries[1].buffer.type = wgpu::BufferBindingType::ReadOnlyStorage;
    wgpu::BindGroupLayoutDescriptor desc;
    desc.label = "Static bind group layout";
    desc.entryCount = 2;
    desc.entries = entries;
    r.staticBindGroupLayout = device.CreateBindGroupLayout(&desc);
  }
  {
    wgpu::BindGroupEntry entries[2];
    entries[0].binding = 0;
    entries[0].buffer = &r.vertexBuffer;
    entries[0].size = detail::VertexBufferSize;
    entries[1].binding = 1;
    entries[1].buffer = &r.storageBuffer;
    entries[1].size = detail::StorageBufferSize;
    wgpu::BindGroupDescriptor desc;
    desc.label = "Static bind group";
    desc.layout = &r.staticBindGroupLayout;
    desc.entryCount = 2;
    desc.entries = entries;
    r.staticBindGroup = device.CreateBindGroup(&desc);
  }
  {
    wgpu::BindGroupLayoutEntry entry;
    entry.binding = 0;
    entry.visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
    entry.buffer.type = wgpu::BufferBindingType::Uniform;
    // One group serves many draws: each gives its own offset into the uniform buffer when it sets
    // the group. The size bound below is therefore one window, UniformBindingSize, and not the
    // whole buffer.
    entry.buffer.hasDynamicOffset = true;
    wgpu::BindGroupLayoutDescriptor desc;
    desc.label = "Uniform bind group layout";
    desc.entryCount = 1;
    desc.entries = &entry;
    r.uniformBindGroupLayout = device.CreateBindGroupLayout(&desc);
  }
  {
    wgpu::BindGroupEntry entry;
    entry.binding = 0;
    entry.buffer = &r.uniformBuffer;
    entry.size = detail::UniformBindingSize;
    wgpu::BindGroupDescriptor desc;
    desc.label = "Uniform bind group";
    desc.layout = &r.uniformBindGroupLayout;
    desc.entryCount = 1;
    desc.entries = &entry;
    r.uniformBindGroup = device.CreateBindGroup(&desc);
  }
}

// Frames submitted whose work the device has not finished yet.
std::mutex g_onDeviceMutex;
std::condition_variable g_onDeviceDone;
// Guarded by g_onDeviceMutex; wait_for_device_frames sleeps until it reaches zero.
uint32_t g_framesOnDevice = 0;

// The count goes down last, so a waiter that sees zero knows that the slot is free and the staging
// mapping has been requested. The mapping is not complete at that point; process_events still has
// to answer it, and that answer releases the staging slot.
void device_finished_frame(uint32_t slot, uint64_t stagingIndex) {
  g_frameSlots.release(slot);
  map_staging_buffer(stagingIndex, true);
  std::lock_guard lock(g_onDeviceMutex);
  --g_framesOnDevice;
  g_onDeviceDone.notify_all();
}

// A slot and its staging come back only once the device has run the frame,
// so the slots bound how far the device can fall behind.
void release_after_device_work(uint32_t slot, uint64_t stagingIndex) {
  {
    // Counted before the callback is registered, because AllowSpontaneous lets it run at once and
    // on another thread. The inner scope drops the lock first, as device_finished_frame takes the
    // same mutex.
    std::lock_guard lock(g_onDeviceMutex);
    ++g_framesOnDevice;
  }
  // With no queue there is nothing to wait for, so the frame counts as finished right away.
  if (!webgpu::g_queue) return device_finished_frame(slot, stagingIndex);
  webgpu::g_queue.OnSubmittedWorkDone(
      wgpu::CallbackMode::AllowSpontaneous,
      [slot, stagingIndex](wgpu::QueueWorkDoneStatus, wgpu::StringView) { device_finished_frame(slot, stagingIndex); });
}

// Bounded: a device that stopped without running its queue never answers.
bool wait_for_device_frames(std::chrono::milliseconds limit) {
  std::unique_lock lock(g_onDeviceMutex);
  if (g_onDeviceDone.wait_for(lock, limit, [] { return g_framesOnDevice == 0; })) return true;
  Log.warn("The device did not finish {} frames within {} ms", g_framesOnDevice, limit.count());
  g_framesOnDevice = 0;
  return false;
}

// Pairs with the relaxed loads in zezedo_get_stats. Each field is whole, but a reader may see some
// fields of one frame beside others of the next.
void store_stat(uint32_t& field, uint32_t value) { std::atomic_ref(field).store(value, std::memory_order_relaxed); }

// Runs on the render worker once the frame's ops have been queued. What is needed from the packet
// is moved out or used first, then the packet is cleared, and only then can its slot return to the
// pool.
void end_of_frame_work(uint32_t slot, uint64_t stagingIndex, const SubmitFn& submit) {
  FramePacket& packet = g_framePackets[slot];
  // Host staging has nothing to unmap: its bytes went out through the queue.
  store_state(stagingIndex, StagingMapState::Unmapped);
  // Moved into a local so that the encoder outlives the reset of the packet below.
  wgpu::CommandEncoder encoder = std::move(packet.encoder);
  packet.encoder = nullptr;
  std::vector<std::function<void()>> afterSubmit = std::move(packet.afterSubmit);
  packet.afterSubmit.clear();
  ZezedoFrameStats& stats = g_resources.stats;
  store_stat(stats.draws, packet.draws);
  store_stat(stats.mergedDraws, packet.mergedDraws);
  store_stat(stats.uberDraws, packet.uberDraws);
  store_stat(stats.vertexBytes, packet.vertexBytes);
  store_stat(stats.uniformBytes, packet.uniformBytes);
  store_stat(stats.indexBytes, packet.indexBytes);
  store_stat(stats.storageBytes, packet.storageBytes);
  store_stat(stats.textureUploadBytes, packet.textureUploadBytes);
  submit(encoder, afterSubmit);
  // Presents come after the submit, so the work that draws their images is already on the queue.
  for (const present::Request& request : packet.presents) present::submit(request);
  webgpu::gpu_prof::frame_end();
  webgpu::gpu_prof::after_submit();
  // Has to come before release_after_device_work: once the slot is free, begin_frame may fill this
  // packet on another thread, and a later reset would wipe the new frame.
  packet = FramePacket();
  detail::expire_cached_bind_groups();
  release_after_device_work(slot, stagingIndex);
  detail::process_events();
  encoder = nullptr;
}

}  // namespace

namespace detail {

Resources& resources() { return g_resources; }

const StagingBuffer& staging_buffer(uint64_t index) { return g_stagingBuffers.at(index); }

StagingMapState staging_map_state(uint64_t index) { return load_state(index); }

// Copies between equal offsets: the place within the staging range is also the place in the
// destination buffer.
void copy_staging_to_buffer(uint64_t index, StagingRange range, uint64_t offset, uint64_t size,
                            const wgpu::Buffer& destination) {
  const StagingBuffer& staging = g_stagingBuffers.at(index);
  const StagingRangeInfo info = staging_range(range);
  // offset is tested first so that info.size - offset cannot wrap, and the subtraction avoids an
  // overflow in offset + size. In a range of 100 bytes, offset 96 with size 8 fails because 8 is
  // more than the 4 left.
  if (!staging.data || offset > info.size || size > info.size - offset)
    Log.fatal("Staging copy of [{}, +{}) outside the {} range of {}", offset, size, uint32_t(range), staging.label);
  if (size == 0) return;
  {
    std::lock_guard lock(g_copyObserverMutex);
    // Called with the lock held, so an observer must not replace itself through
    // set_staging_copy_observer. It sees offsets relative to the range, and empty copies are not
    // reported.
    if (g_copyObserver) g_copyObserver(range, offset, size);
  }
  // WriteBuffer takes its own copy of the bytes before it returns, so the staging memory can be
  // reused afterwards.
  webgpu::g_queue.WriteBuffer(destination, offset, staging.data + info.offset + offset, size_t(size));
}

FramePacket& frame_packet(uint32_t slot) { return g_framePackets.at(slot); }
FrameSlotPool& frame_slots() { return g_frameSlots; }
FrameSlotPool& staging_slots() { return g_stagingSlots; }

void set_staging_copy_observer(StagingCopyObserver observer) {
  std::lock_guard lock(g_copyObserverMutex);
  g_copyObserver = std::move(observer);
}

// An empty function restores the default, in which mappings succeed.
void set_staging_map_outcome(StagingMapOutcome outcome) {
  std::lock_guard lock(g_hostMapMutex);
  g_mapOutcome = std::move(outcome);
}

void set_frame_clock(FrameClock clock) {
  std::lock_guard lock(g_clockMutex);
  g_clock = std::move(clock);
}

void process_events() {
  // The device's callbacks go first: a frame that finishes here requests its staging mapping, and
  // complete_host_maps answers it in the same call.
  if (webgpu::g_instance) webgpu::g_instance.ProcessEvents();
  complete_host_maps(false);
}

}  // namespace detail

// Start and stop ---------------------------------------------------------------

void initialize() {
  // The order matters further down: the staging memory must exist before its mappings are
  // answered, or they would be cancelled, and the shared buffers must exist before the bind groups
  // that refer to them.
  if (!webgpu::g_device) Log.fatal("The frame pipeline needs a WebGPU device");
  g_frameIndex = 0;
  reset_frame_state();
  render_worker::initialize();
  readback::initialize();
  Resources& r = g_resources;
  r.limits = wgpu::Limits();
  webgpu::g_device.GetLimits(&r.limits);
  using U = wgpu::BufferUsage;
  r.uniformBuffer = create_buffer("Shared Uniform Buffer", detail::UniformBufferSize, U::Uniform | U::CopyDst);
  r.vertexBuffer =
      create_buffer("Shared Vertex Buffer", detail::VertexBufferSize, U::Vertex | U::CopyDst | U::Storage);
  r.indexBuffer = create_buffer("Shared Index Buffer", detail::IndexBufferSize, U::Index | U::CopyDst);
  r.storageBuffer = create_buffer("Shared Storage Buffer", detail::StorageBufferSize, U::Storage | U::CopyDst);
  create_staging_buffers();
  for (uint64_t i = 0; i < detail::StagingBufferCount; ++i) store_state(i, StagingMapState::Unmapped);
  // Asks for the mappings ahead of the first frame. The loop before it sets Unmapped, the one
  // state from which map_staging_buffer acts, and releaseSlot is false because no slot has been
  // taken yet.
  for (uint64_t i = 0; i < detail::StagingBufferCount; ++i) map_staging_buffer(i, false);
  create_bind_groups();
  initialize_pipeline_cache();
}

void shutdown() {
  // Queued frames have to reach the device before it can be waited for, and the worker has to stay
  // up until then. Only after it has stopped are the buffers and the staging memory it reads from
  // released.
  render_worker::synchronize();
  wait_for_device_frames(std::chrono::seconds(1));
  render_worker::shutdown();
  reset_frame_state();
  shutdown_pipeline_cache();
  gx::release_pipeline_layout();
  readback::shutdown();
  detail::shutdown_resource_cache();
  detail::clear_runtime_types();
  Resources& r = g_resources;
  r.vertexBuffer = nullptr;
  r.uniformBuffer = nullptr;
  r.indexBuffer = nullptr;
  r.storageBuffer = nullptr;
  release_staging_buffers();
  for (FramePacket& packet : g_framePackets) packet = FramePacket();
  detail::shutdown_recording();
  r.staticBindGroup = nullptr;
  r.staticBindGroupLayout = nullptr;
  r.uniformBindGroup = nullptr;
  r.uniformBindGroupLayout = nullptr;
  g_frameIndex = 0xFFFFFFFF;
  // The pools are reset after release_staging_buffers, since the mappings cancelled there may
  // still release staging slots.
  g_frameSlots.reset();
  g_stagingSlots.reset();
  for (uint64_t i = 0; i < detail::StagingBufferCount; ++i) store_state(i, StagingMapState::Unmapped);
}

// Accessors ----------------------------------------------------------------------

wgpu::Device device() { return webgpu::g_device; }
wgpu::Queue queue() { return webgpu::g_queue; }
wgpu::TextureFormat color_format() { return webgpu::g_efbFormat; }
wgpu::TextureFormat depth_format() { return webgpu::g_graphicsConfig.depthFormat; }
uint32_t sample_count() { return webgpu::g_graphicsConfig.msaaSamples; }
bool uses_reversed_z() { return true; }

// Describes the targets the scene is drawn into, from the current frame buffer and configuration.
// With the normal buffer enabled there are two colour attachments, the normals in place 1;
// otherwise there is one.
RenderTargetLayout scene_render_target_layout() {
  RenderTargetLayout layout;
  const webgpu::TextureWithSampler& fb = webgpu::g_frameBuffer;
  layout.colorCount = 1;
  layout.colors[0] = {AttachmentKind::Color, uint32_t(color_format()), fb.size.width, fb.size.height};
  if (webgpu::g_graphicsConfig.normalBuffer) {
    const webgpu::TextureWithSampler& nb = webgpu::g_normalBuffer;
    layout.colorCount = 2;
    layout.colors[1] = {AttachmentKind::Normal, uint32_t(nb.format), nb.size.width, nb.size.height};
  }
  layout.depthFormat = uint32_t(depth_format());
  layout.sampleCount = sample_count();
  detail::finalize_render_target_layout(layout);
  return layout;
}

namespace stand_in {
void set_current_frame(uint32_t frame) { g_frameIndex = frame; }
}  // namespace stand_in

// Slots and staging --------------------------------------------------------------

bool wait_for_staging_buffer(uint64_t index) {
  map_staging_buffer(index, false);
  for (;;) {
    switch (load_state(index)) {
      case StagingMapState::Mapped: return true;
      case StagingMapState::Unmapped: return false;
      // This break leaves only the switch, so the state is read again after the wait.
      case StagingMapState::MapPending: wait_for_gpu_progress(std::chrono::milliseconds(1)); break;
    }
  }
}

// Blocks until a staging slot is free and its mapping is answered. On success the caller owns the
// slot; on failure the slot has been given back and the index 0 in the result means nothing.
std::pair<uint64_t, bool> acquire_mapped_staging_buffer() {
  std::pair<uint32_t, bool> slot = g_stagingSlots.try_acquire();
  while (!slot.second) {
    wait_for_gpu_progress(std::chrono::microseconds(100));
    slot = g_stagingSlots.try_acquire();
  }
  const uint64_t index = slot.first;
  // Buffers returned after a frame are normally Mapped by now, which makes this a no-op. It
  // matters for one whose last mapping was cancelled and which is Unmapped again.
  map_staging_buffer(index, false);
  for (;;) {
    switch (load_state(index)) {
      case StagingMapState::Mapped: return {index, true};
      case StagingMapState::MapPending: wait_for_gpu_progress(std::chrono::milliseconds(1)); break;
      case StagingMapState::Unmapped: g_stagingSlots.release(uint32_t(index)); return {0, false};
    }
  }
}

// Blocks while the frame slots are all in use. This is where the recording thread is held back
// when the device falls behind.
uint32_t acquire_frame_slot() {
  std::pair<uint32_t, bool> slot = g_frameSlots.try_acquire();
  while (!slot.second) {
    wait_for_gpu_progress(std::chrono::microseconds(100));
    slot = g_frameSlots.try_acquire();
  }
  return slot.first;
}

// The frame loop -------------------------------------------------------------------

bool begin_frame() {
  const uint32_t slot = acquire_frame_slot();
  const auto [stagingIndex, mapped] = acquire_mapped_staging_buffer();
  if (!mapped) {
    // The frame slot was taken first, so it has to go back here; otherwise each failed begin_frame
    // would leave one slot fewer.
    g_frameSlots.release(slot);
    return false;
  }
  FramePacket& packet = g_framePackets[slot];
  packet = FramePacket();
  packet.frameId = g_nextFrameId++;
  packet.frameIndex = g_frameIndex;
  packet.stagingIndex = stagingIndex;
  detail::prepare_recording();
  packet.efb = efb::prepare_frame(true);
  uint8_t* base = g_stagingBuffers[stagingIndex].data;
  using detail::StagingRange;
  // Points a packet buffer straight at its part of the staging memory, so recorded data is written
  // where copy_staging_to_buffer later reads it.
  auto view = [&](ByteBuffer& buffer, StagingRange range) {
    const detail::StagingRangeInfo info = detail::staging_range(range);
    buffer.point_at(base + info.offset, info.size);
  };
  view(packet.vertexData, StagingRange::Vertices);
  view(packet.uniformData, StagingRange::Uniforms);
  view(packet.indexData, StagingRange::Indices);
  view(packet.storageData, StagingRange::Storage);
  view(packet.uploadData, StagingRange::TextureUploads);
  detail::begin_recording(packet, slot);
  begin_pipeline_frame();
  // The encoder is created on the worker, which also records into it and finishes it. The lambda
  // carries the slot number and looks the packet up when it runs.
  render_worker::enqueue_begin_frame(packet.frameId, [slot] {
    wgpu::CommandEncoderDescriptor desc;
    desc.label = "Redraw encoder";
    g_framePackets[slot].encoder = webgpu::g_device.CreateCommandEncoder(&desc);
    webgpu::gpu_prof::frame_begin();
  });
  return true;
}

void end_frame(SubmitFn submit) {
  const auto [packet, slot] = detail::end_recording();
  if (!packet) Log.fatal("end_frame without a frame begun");
  end_pipeline_frame();
  // The packet kept its own frameIndex when the frame began, so raising the shared one here does
  // not change the frame still waiting on the worker.
  ++g_frameIndex;
  // Read before the work is queued: end_of_frame_work clears the packet, possibly before this
  // function returns.
  const uint64_t stagingIndex = packet->stagingIndex;
  render_worker::enqueue_end_frame(packet->frameId, [slot, stagingIndex, submit = std::move(submit)] {
    end_of_frame_work(slot, stagingIndex, submit);
  });
}

// Finishes the encoder and submits it as one command buffer. The callbacks then run in the order
// they were added, after the Submit call but not necessarily after the device has done the work;
// empty ones are skipped and the list is left empty.
void submit_frame(wgpu::CommandEncoder& encoder, std::vector<std::function<void()>>& afterSubmit) {
  wgpu::CommandBufferDescriptor desc;
  desc.label = "Redraw command buffer";
  const wgpu::CommandBuffer commands = encoder.Finish(&desc);
  webgpu::g_queue.Submit(1, &commands);
  for (const std::function<void()>& callback : afterSubmit)
    if (callback) callback();
  afterSubmit.clear();
}

uint32_t current_frame() { return g_frameIndex; }

void synchronize() { gpu_synchronize(); }
void gpu_synchronize() {
  // Draining the worker first makes sure that the queued frames are counted in g_framesOnDevice
  // before the wait below looks at it.
  render_worker::synchronize();
  wait_for_device_frames(std::chrono::seconds(2));
  // The freed slots' staging mappings complete here.
  render_worker::run(detail::process_events);
}

bool frame_slot_free() { return g_frameSlots.free_count() != 0; }

uint32_t frames_on_device() {
  std::lock_guard lock(g_onDeviceMutex);
  return g_framesOnDevice;
}

namespace {
// The caller must hold g_presentStatsMutex. Times are in order, so it can stop at the first one
// that is not over a second old.
void drop_old_presents(Clock::time_point at) {
  while (!g_presentTimes.empty() && g_presentTimes.front() + std::chrono::seconds(1) < at) g_presentTimes.pop_front();
}
}  // namespace

void after_present() {
  // The time is read before the lock is taken, so the clock's mutex and the statistics' mutex are
  // not held together.
  const Clock::time_point at = now();
  std::lock_guard lock(g_presentStatsMutex);
  g_presentTimes.push_back(at);
  drop_old_presents(at);
}

float calculate_fps() {
  const Clock::time_point at = now();
  std::lock_guard lock(g_presentStatsMutex);
  // Old entries are dropped here as well, so the rate falls to 0 after a pause of more than a
  // second even though nothing new was presented.
  drop_old_presents(at);
  const size_t n = g_presentTimes.size();
  if (n < 2) return 0;
  const float span =
      float(std::chrono::duration_cast<std::chrono::nanoseconds>(g_presentTimes.back() - g_presentTimes.front()).count()) /
      1e9f;
  if (span <= 0) return 0;
  // n presents span n - 1 intervals: 31 presents spread over 0.5 s give 30 / 0.5 = 60. Fewer than
  // two presents, or a clock that has not moved, give 0 above instead of a division by zero.
  return float(n - 1) / span;
}

}  // namespace zezedo::gfx

// The returned pointer refers to storage of the calling thread: the next call on that thread
// overwrites it, while calls on other threads leave it alone.
const ZezedoFrameStats* zezedo_get_stats() {
  // The render worker writes the record while the host reads: each field is
  // loaded whole into the caller's own copy.
  thread_local ZezedoFrameStats copy;
  ZezedoFrameStats& live = zezedo::gfx::detail::resources().stats;
  auto load = [](uint32_t& field) { return std::atomic_ref(field).load(std::memory_order_relaxed); };
  const zezedo::gfx::PipelineCounters& counters = zezedo::gfx::pipeline_counters();
  // The pipeline counts come from their own live atomics and not from the per-frame record, so
  // they may be ahead of the draw counts beside them.
  copy.queuedPipelines = counters.queuedPipelines.load(std::memory_order_relaxed);
  copy.createdPipelines = counters.createdPipelines.load(std::memory_order_relaxed);
  copy.draws = load(live.draws);
  copy.mergedDraws = load(live.mergedDraws);
  copy.vertexBytes = load(live.vertexBytes);
  copy.uniformBytes = load(live.uniformBytes);
  copy.indexBytes = load(live.indexBytes);
  copy.storageBytes = load(live.storageBytes);
  copy.textureUploadBytes = load(live.textureUploadBytes);
  copy.skippedDraws = load(live.skippedDraws);
  copy.uberDraws = load(live.uberDraws);
  return &copy;
}

float zezedo_get_fps() { return zezedo::gfx::calculate_fps(); }
