#pragma once
// What the two halves of the pipeline cache (registry and database) share.
#include <atomic>
#include <cstdint>
#include <vector>

#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"

namespace zezedo::gfx {

// One row for the database writer.
struct PipelineCacheWrite {
  ShaderType type;
  uint64_t hash;
  uint32_t configVersion;
  std::vector<uint8_t> config;
  uint32_t firstFrameUsed;
};

namespace detail {
extern std::atomic<bool> g_gpuCachePrunePending;

void start_pipeline_workers();
void stop_pipeline_workers();
void clear_pipeline_registry();
// While the cache runs, the GX draw path asks it for its pipelines.
void serve_draw_lookups(bool on);

// The keys waiting in the main and background queues, front first: what
// tests and a debug view need to see of the order.
struct QueuedKeys {
  std::vector<uint64_t> main, background;
};
QueuedKeys queued_pipeline_keys();

// Database side: rows are dropped while it is unusable.
bool pipeline_cache_db_usable();
void queue_pipeline_cache_write(PipelineCacheWrite row);
}  // namespace detail

}  // namespace zezedo::gfx
