#pragma once
// The pipeline cache's counters, which the start-up progress screen reads.
#include <atomic>
#include <cstdint>

namespace zezedo::gfx {

struct PipelineCounters {
  std::atomic<uint32_t> queuedPipelines{0};
  std::atomic<uint32_t> createdPipelines{0};
};
PipelineCounters& pipeline_counters();

}  // namespace zezedo::gfx
