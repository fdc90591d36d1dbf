#pragma once
// What the pipeline cache takes from the GX layer (the configuration, its
// builder, validation and normalisation) and the statistics counters.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "webgpu/webgpu.h"
#include "zezedo/lib/gfx/clear.hpp"
#include "zezedo/lib/gfx/render_target_layout.hpp"
#include "zezedo/lib/gx/draw.hpp"
#include "zezedo/lib/gx/pipeline.hpp"
#include "zezedo/lib/gx/pipeline_config.hpp"

namespace zezedo::gfx {

// The counters the start-up progress screen reads.
struct PipelineCounters {
  std::atomic<uint32_t> queuedPipelines{0};
  std::atomic<uint32_t> createdPipelines{0};
};
PipelineCounters& pipeline_counters();

}  // namespace zezedo::gfx

namespace zezedo::gx {

inline bool is_uber_config(const PipelineConfig& config) { return config.kind == kPipelineKindUber; }
PipelineConfig uber_pipeline_config(const PipelineConfig& config);

// The configuration's bytes after its version and kind, where tools and
// tests put tags of their own.
inline uint8_t* config_bytes(PipelineConfig& c) { return reinterpret_cast<uint8_t*>(&c.shaderConfig); }
inline const uint8_t* config_bytes(const PipelineConfig& c) { return reinterpret_cast<const uint8_t*>(&c.shaderConfig); }

}  // namespace zezedo::gx
