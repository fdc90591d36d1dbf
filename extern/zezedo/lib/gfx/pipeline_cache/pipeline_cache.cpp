/*
 * Hashes a configuration and a render-target layout into a key, then finds, queues or builds the
 * pipeline stored under it. With workers, a missing key goes to a queue that pipeline_worker
 * empties; without them, the calling thread builds it until a per-frame allowance is used up, and
 * end_pipeline_frame works on what was put off. One mutex guards the stored pipelines, both
 * queues, the pending keys and the known configurations. Known configurations are kept apart from
 * layouts, so rebuild_pipeline_cache can request them again when the scene layout changes.
 */
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/host/thread.hpp"

#include <xxhash.h>
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache_internal.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/draw/draw_hooks.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/gpu_cache.hpp"

namespace zezedo::gfx {

namespace detail {
std::atomic<bool> g_gpuCachePrunePending{false};
}

namespace {

std::mutex g_pipelineMutex;
std::unordered_map<uint64_t, CompiledPipeline> g_pipelines;
std::unordered_map<uint64_t, KnownPipeline> g_knownPipelines;
std::deque<PendingPipeline> g_pipelineQueue;
std::deque<PendingPipeline> g_backgroundPipelineQueue;
// Holds a key from the moment it is queued until its result is stored. A key found here but in
// neither queue is therefore being built by another thread, which find_pipeline_impl relies on.
std::unordered_set<uint64_t> g_pendingPipelines;
uint64_t g_pipelinesPerFrame = 0;
std::optional<uint64_t> g_pipelineLayoutKey;

std::vector<std::thread> g_pipelineThreads;
bool g_hasPipelineThread = false;
std::atomic<bool> g_pipelineThreadEnd{false};
std::condition_variable g_pipelineQueueCv;
std::condition_variable g_pipelineReadyCv;

std::atomic<uint32_t>& g_queuedPipelines = pipeline_counters().queuedPipelines;
std::atomic<uint32_t>& g_createdPipelines = pipeline_counters().createdPipelines;

// A build counts towards the per-frame limit at least once, failed or not.
constexpr uint64_t kInlineBuildsPerFrame = 4;

PipelineBuilders& builders() {
  static PipelineBuilders b{
      [](const clear::PipelineConfig& c, const RenderTargetLayout& l) {
        return CompiledPipeline{clear::create_pipeline(c, l), {}};
      },
      [](const gx::PipelineConfig& c, const RenderTargetLayout& l) { return gx::create_pipeline(c, l); },
  };
  return b;
}

uint32_t handle_count(const CompiledPipeline& p) {
  return (p.pipeline ? 1 : 0) + (p.prepassPipeline ? 1 : 0) + (p.depthPipeline ? 1 : 0);
}

// With the mutex held: the part of completing a queued build that touches the registry.
uint32_t complete_locked(uint64_t key, CompiledPipeline result) {
  // Counted before the move, which would leave the handles in result empty.
  uint32_t n = handle_count(result);
  g_pipelines.try_emplace(key, std::move(result));  // a key already there keeps its handles
  g_pendingPipelines.erase(key);
  if (!g_hasPipelineThread) g_pipelinesPerFrame += std::max<uint32_t>(1, n);
  return n;
}

// After the mutex is released.
void complete_unlocked(uint32_t n) {
  g_createdPipelines.fetch_add(n);
  // fetch_sub returns the old value, so 1 means this was the last queued build. The exchange runs
  // only then, leaving the flag up while builds remain.
  if (g_queuedPipelines.fetch_sub(1) == 1 && detail::g_gpuCachePrunePending.exchange(false)) {
    webgpu::cache_prune();
  }
  g_pipelineReadyCv.notify_all();
}

std::optional<PendingPipeline> take_queued(std::deque<PendingPipeline>& queue, uint64_t key) {
  auto it = std::find_if(queue.begin(), queue.end(), [key](const PendingPipeline& p) { return p.hash == key; });
  if (it == queue.end()) return std::nullopt;
  PendingPipeline p = std::move(*it);
  queue.erase(it);
  return p;
}

// Returns when the key is stored or the workers are told to stop. In the second case the key may
// have no pipeline, so getting it back does not prove that one exists.
uint64_t wait_for_pipeline(uint64_t key) {
  std::unique_lock lock(g_pipelineMutex);
  g_pipelineReadyCv.wait(lock, [key] { return g_pipelines.contains(key) || g_pipelineThreadEnd.load(); });
  return key;
}

// Serves both modes: a worker thread loops until told to stop, while a call from
// end_pipeline_frame returns once the queues are empty or the allowance is spent. The allowance is
// tested before a build, so it can be overshot: builds of one handle bring the count to 5 before
// the sixth is refused, and builds of three handles go 3, 6 and stop after two.
void pipeline_worker() {
  for (;;) {
    std::unique_lock lock(g_pipelineMutex);
    if (!g_hasPipelineThread && g_pipelinesPerFrame > kInlineBuildsPerFrame) return;
    auto empty = [] { return g_pipelineQueue.empty() && g_backgroundPipelineQueue.empty(); };
    if (g_hasPipelineThread) {
      g_pipelineQueueCv.wait(lock, [&] { return !empty() || g_pipelineThreadEnd.load(); });
      if (g_pipelineThreadEnd) return;
    } else if (empty()) {
      return;
    }
    auto& queue = g_pipelineQueue.empty() ? g_backgroundPipelineQueue : g_pipelineQueue;
    PendingPipeline next = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    // Built without the mutex, so recording can look up and queue other keys during a slow
    // compile.
    CompiledPipeline result = next.builder();
    lock.lock();
    uint32_t n = complete_locked(next.hash, std::move(result));
    lock.unlock();
    complete_unlocked(n);
  }
}

// Records a configuration under its hash with the lowest frame seen, and queues a disk write only
// when that record changed. If it is known from frame 120, a use in frame 300 changes nothing,
// while frame 40 lowers the record and is written. The loader passes persist as false because its
// rows came from the database.
template <typename Config>
void remember(ShaderType type, const Config& config, uint32_t frame, bool persist) {
  uint64_t h = config_hash(type, &config, sizeof config);
  bool changed = false;
  {
    std::lock_guard lock(g_pipelineMutex);
    auto [it, inserted] = g_knownPipelines.try_emplace(h, KnownPipeline{type, config, frame});
    changed = inserted || frame < it->second.firstFrameUsed;
    it->second.firstFrameUsed = std::min(it->second.firstFrameUsed, frame);
  }
  if (!persist || !changed || !detail::pipeline_cache_db_usable()) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&config);
  detail::queue_pipeline_cache_write(
      PipelineCacheWrite{type, h, config.version, std::vector<uint8_t>(bytes, bytes + sizeof config), frame});
}

// The builder captures configuration, layout and build function by value, because it may run on a
// worker after this call has returned and the caller's objects are gone.
template <typename Config>
uint64_t resolve(ShaderType type, const Config& config, const RenderTargetLayout& layout, PipelinePriority priority) {
  uint64_t key = pipeline_key(config_hash(type, &config, sizeof config), layout);
  PipelineBuilder builder;
  if constexpr (std::is_same_v<Config, clear::PipelineConfig>) {
    builder = [config, layout, build = builders().clear] { return build(config, layout); };
  } else {
    builder = [config, layout, build = builders().gx] { return build(config, layout); };
  }
  return find_pipeline_impl(key, std::move(builder), priority);
}

}  // namespace

// A pipeline's key is XXH3 of the layout's hash seeded with the configuration's
// hash, itself XXH3 of the raw configuration bytes seeded with the shader type.
uint64_t config_hash(ShaderType type, const void* config, size_t size) {
  return XXH3_64bits_withSeed(config, size, uint64_t(type));
}

uint64_t pipeline_key(uint64_t configHash, const RenderTargetLayout& layout) {
  // Spelled out lowest byte first, so the key does not depend on the machine's byte order: a
  // layout hash of 0x0102 gives the bytes 02 01 followed by six zeros.
  uint8_t bytes[8];
  for (int i = 0; i < 8; i++) bytes[i] = uint8_t(layout.hash >> (8 * i));
  return XXH3_64bits_withSeed(bytes, sizeof bytes, configHash);
}

void set_pipeline_builders(PipelineBuilders b) { builders() = std::move(b); }

void remember_pipeline_config(ShaderType type, const clear::PipelineConfig& config, uint32_t frame, bool persist) {
  remember(type, config, frame, persist);
}
void remember_pipeline_config(ShaderType type, const gx::PipelineConfig& config, uint32_t frame, bool persist) {
  remember(type, config, frame, persist);
}

uint64_t resolve_pipeline(ShaderType type, const clear::PipelineConfig& config, const RenderTargetLayout& layout,
                          PipelinePriority priority) {
  return resolve(type, config, layout, priority);
}
uint64_t resolve_pipeline(ShaderType type, const gx::PipelineConfig& config, const RenderTargetLayout& layout,
                          PipelinePriority priority) {
  return resolve(type, config, layout, priority);
}

uint64_t find_pipeline(const clear::PipelineConfig& config, const RenderTargetLayout& layout, bool blocking) {
  remember_pipeline_config(ShaderType::Clear, config, current_frame(), true);
  return resolve_pipeline(ShaderType::Clear, config, layout,
                          blocking ? PipelinePriority::Blocking : PipelinePriority::Normal);
}
uint64_t find_pipeline(const gx::PipelineConfig& config, const RenderTargetLayout& layout, bool blocking) {
  remember_pipeline_config(ShaderType::GX, config, current_frame(), true);
  return resolve_pipeline(ShaderType::GX, config, layout,
                          blocking ? PipelinePriority::Blocking : PipelinePriority::Normal);
}

// Returns the same key on every path, by which time it is stored, queued or being built. A
// Blocking call also waits for the result, unless the workers are stopped meanwhile.
uint64_t find_pipeline_impl(uint64_t key, PipelineBuilder builder, PipelinePriority priority) {
  const bool blocking = priority == PipelinePriority::Blocking;
  std::unique_lock lock(g_pipelineMutex);
  // An entry with a null handle counts as present, so a build that yielded nothing is not tried
  // again for this key.
  if (g_pipelines.contains(key)) return key;

  if (g_pendingPipelines.contains(key)) {
    if (blocking && !g_hasPipelineThread) {
      // Without workers nobody else may come to empty the queue during this call, so waiting could
      // last for good; the queued build is run on the spot instead.
      std::optional<PendingPipeline> taken = take_queued(g_pipelineQueue, key);
      if (!taken) taken = take_queued(g_backgroundPipelineQueue, key);
      if (!taken) {
        lock.unlock();  // another thread is building it
        return wait_for_pipeline(key);
      }
      uint32_t n = complete_locked(key, taken->builder());
      lock.unlock();
      complete_unlocked(n);
      return key;
    }
    if (priority == PipelinePriority::Background) return key;
    // A key first requested by the rebuild moves up to the main queue when a draw asks for it, and
    // to the very front if that draw is blocking.
    if (std::optional<PendingPipeline> moved = take_queued(g_backgroundPipelineQueue, key)) {
      if (blocking) {
        g_pipelineQueue.push_front(std::move(*moved));
      } else {
        g_pipelineQueue.push_back(std::move(*moved));
      }
    }
    lock.unlock();
    g_pipelineQueueCv.notify_one();
    return blocking ? wait_for_pipeline(key) : key;
  }

  if (g_hasPipelineThread || (!blocking && g_pipelinesPerFrame > kInlineBuildsPerFrame)) {
    PendingPipeline pending{key, std::move(builder)};
    if (blocking) {
      g_pipelineQueue.push_front(std::move(pending));
    } else if (priority == PipelinePriority::Normal) {
      g_pipelineQueue.push_back(std::move(pending));
    } else {
      g_backgroundPipelineQueue.push_back(std::move(pending));
    }
    g_pendingPipelines.insert(key);
    // Raised before the mutex is released: a worker can take the entry only after that, so its
    // decrement cannot come first.
    g_queuedPipelines.fetch_add(1);
    lock.unlock();
    g_pipelineQueueCv.notify_one();
    return blocking ? wait_for_pipeline(key) : key;
  }

  // Runs with the mutex held, so a builder must not call back into this registry and lock it a
  // second time. Without workers a Blocking request lands here even when the allowance is spent.
  CompiledPipeline result = builder();
  uint32_t n = handle_count(result);
  g_pipelines.try_emplace(key, std::move(result));
  g_pipelinesPerFrame += std::max<uint32_t>(1, n);
  lock.unlock();
  g_createdPipelines.fetch_add(n);
  g_pipelineReadyCv.notify_all();
  return key;
}

bool pipeline_ready(uint64_t key) {
  std::lock_guard lock(g_pipelineMutex);
  auto it = g_pipelines.find(key);
  return it != g_pipelines.end() && it->second.pipeline;
}

// Copies the handles, which are reference counted, so the caller's stay valid if the registry is
// cleared. On false, out is untouched; that covers a missing key and an entry without a main
// handle.
bool get_pipeline(uint64_t key, CompiledPipeline& out) {
  std::lock_guard lock(g_pipelineMutex);
  auto it = g_pipelines.find(key);
  if (it == g_pipelines.end() || !it->second.pipeline) return false;
  out = it->second;
  return true;
}

// Must come before the frame's lookups, which spend the allowance reset here. A new scene layout
// hash gives the known configurations new keys, so they are requested again.
void begin_pipeline_frame() {
  if (!g_hasPipelineThread) {
    std::lock_guard lock(g_pipelineMutex);
    g_pipelinesPerFrame = 0;
  }
  RenderTargetLayout scene = scene_render_target_layout();
  if (!g_pipelineLayoutKey || *g_pipelineLayoutKey != scene.hash) rebuild_pipeline_cache();
}

void end_pipeline_frame() {
  if (!g_hasPipelineThread) pipeline_worker();
}

// Requests known configurations in order of first use, so what was needed earliest is built
// earliest, and at Background priority so that draws overtake them.
void rebuild_pipeline_cache() {
  RenderTargetLayout scene = scene_render_target_layout();
  RenderTargetLayout variant = scene;
  variant.colorCount = 1;
  variant.sampleCount = 1;
  detail::finalize_render_target_layout(variant);
  g_pipelineLayoutKey = scene.hash;

  // Copied out first, because resolve_pipeline takes the same mutex and would deadlock under this
  // lock.
  std::vector<KnownPipeline> known;
  {
    std::lock_guard lock(g_pipelineMutex);
    known.reserve(g_knownPipelines.size());
    for (auto& [hash, record] : g_knownPipelines) known.push_back(record);
  }
  std::sort(known.begin(), known.end(),
            [](const KnownPipeline& a, const KnownPipeline& b) { return a.firstFrameUsed < b.firstFrameUsed; });
  for (const KnownPipeline& record : known) {
    std::visit(
        [&](const auto& config) {
          resolve_pipeline(record.type, config, scene, PipelinePriority::Background);
          if (variant.hash != scene.hash) resolve_pipeline(record.type, config, variant, PipelinePriority::Background);
        },
        record.config);
  }
}

unsigned pipeline_worker_count(wgpu::BackendType backend, unsigned hardwareThreads) {
  if (backend == wgpu::BackendType::WebGPU) return 0;
  // hardware_concurrency may return 0 when the number is unknown; that still gives one worker.
  // Beyond that, 3 threads give 1, 12 give 6 and 32 are held at 8.
  if (hardwareThreads <= 1) return 1;
  return std::min(hardwareThreads / 2, 8u);
}

namespace detail {

void start_pipeline_workers() {
  g_pipelineThreadEnd = false;
  g_gpuCachePrunePending = false;
  unsigned count = pipeline_worker_count(webgpu::g_backendType, std::thread::hardware_concurrency());
  g_hasPipelineThread = count > 0;
  for (unsigned i = 0; i < count; i++)
    g_pipelineThreads.emplace_back([i] {
      thread::set_current({fmt::format("Pipelines {}", i), thread::Normal, 0});
      pipeline_worker();
    });
}

void stop_pipeline_workers() {
  if (g_hasPipelineThread) {
    {
      // The flag changes under the mutex so that a waiter between testing its condition and going
      // to sleep cannot miss the notification.
      std::lock_guard lock(g_pipelineMutex);
      g_pipelineThreadEnd = true;
    }
    g_pipelineQueueCv.notify_all();
    g_pipelineReadyCv.notify_all();
    for (std::thread& t : g_pipelineThreads) t.join();
    g_pipelineThreads.clear();
  }
  g_hasPipelineThread = false;
}

QueuedKeys queued_pipeline_keys() {
  std::lock_guard lock(g_pipelineMutex);
  QueuedKeys keys;
  for (const PendingPipeline& p : g_pipelineQueue) keys.main.push_back(p.hash);
  for (const PendingPipeline& p : g_backgroundPipelineQueue) keys.background.push_back(p.hash);
  return keys;
}

void serve_draw_lookups(bool on) {
  const gx::DrawHooks standIn = gx::stand_in_draw_hooks();
  gx::g_drawHooks.find_pipeline = on ? [](const gx::PipelineConfig& config, const RenderTargetLayout& layout,
                                          bool blocking) { return find_pipeline(config, layout, blocking); }
                                     : standIn.find_pipeline;
  gx::g_drawHooks.find_uber_pipeline =
      on ? [](const gx::PipelineConfig& config, const RenderTargetLayout& layout) {
        return find_pipeline(gx::uber_pipeline_config(config), layout, false);
      }
         : standIn.find_uber_pipeline;
  gx::g_drawHooks.pipeline_ready = on ? [](uint64_t key) { return pipeline_ready(key); } : standIn.pipeline_ready;
}

// Expects the workers to have been joined: a build finishing later would store its result in the
// emptied registry and wrap the queued count below zero.
void clear_pipeline_registry() {
  std::deque<PendingPipeline> queue, background;
  std::unordered_map<uint64_t, CompiledPipeline> pipelines;
  {
    std::lock_guard lock(g_pipelineMutex);
    g_pipelinesPerFrame = 0;
    g_gpuCachePrunePending = false;
    pipelines.swap(g_pipelines);
    g_knownPipelines.clear();
    g_pipelineLayoutKey.reset();
    queue.swap(g_pipelineQueue);
    background.swap(g_backgroundPipelineQueue);
    g_pendingPipelines.clear();
    g_queuedPipelines = 0;
    g_createdPipelines = 0;
  }
  forget_bound_pipeline();
  // Handles and unbuilt builders are released outside the lock.
}

}  // namespace detail

}  // namespace zezedo::gfx
