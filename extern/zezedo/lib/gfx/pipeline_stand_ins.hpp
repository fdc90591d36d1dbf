#pragma once
// What the pipeline cache needs of the layers not built yet: the GX
// pipeline configuration and its builder, validation and normalisation, and
// the statistics counters. Each stand-in logs once what it does not do; the
// real layers replace them.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "gfx/clear.hpp"
#include "gfx/render_target_layout.hpp"
#include "gx/draw.hpp"
#include "webgpu/webgpu.h"

namespace zezedo::gfx {

struct CompiledPipeline {
  wgpu::RenderPipeline pipeline;
  wgpu::RenderPipeline prepassPipeline;
};

// The counters the start-up progress screen reads.
struct PipelineCounters {
  std::atomic<uint32_t> queuedPipelines{0};
  std::atomic<uint32_t> createdPipelines{0};
};
PipelineCounters& pipeline_counters();

}  // namespace zezedo::gfx

namespace zezedo::gx {

// Opaque until the GX pipeline configuration exists: the cache relies only
// on the version word and the uber marker word.
struct PipelineConfig {
  uint32_t version = 13;
  uint32_t uberMarker = 1;
  uint8_t state[2764] = {};
};
static_assert(sizeof(PipelineConfig) == 2772);

inline bool is_uber_config(const PipelineConfig& config) { return std::memcmp(&config.uberMarker, "UEBR", 4) == 0; }

bool pipeline_config_valid(const PipelineConfig& config);
void normalize_pipeline_config(PipelineConfig& config);
PipelineConfig uber_pipeline_config(const PipelineConfig& config);
gfx::CompiledPipeline create_pipeline(const PipelineConfig& config, const gfx::RenderTargetLayout& layout);

}  // namespace zezedo::gx
