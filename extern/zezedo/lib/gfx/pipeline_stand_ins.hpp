#pragma once
// What the pipeline cache needs of the layers not built yet: the clear and
// GX pipeline configurations and builders, the frame counter, the scene
// layout, the statistics counters and the device's back-end type. Each
// stand-in logs once what it does not do; the real layers replace them.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "gfx/render_target_layout.hpp"
#include "webgpu/webgpu.h"

namespace zezedo::gfx {

struct CompiledPipeline {
  wgpu::RenderPipeline pipeline;
  wgpu::RenderPipeline prepassPipeline;
};

namespace clear {
// Stored as bytes in the pipeline database, so the layout is a file format.
struct PipelineConfig {
  uint32_t version = 5;
  bool color = false;
  bool alpha = false;
  bool depth = false;
  uint8_t pad = 0;
};
static_assert(sizeof(PipelineConfig) == 8);
wgpu::RenderPipeline create_pipeline(const PipelineConfig& config, const RenderTargetLayout& layout);
}  // namespace clear

// The counters the start-up progress screen reads.
struct PipelineCounters {
  std::atomic<uint32_t> queuedPipelines{0};
  std::atomic<uint32_t> createdPipelines{0};
};
PipelineCounters& pipeline_counters();

uint32_t current_frame();
RenderTargetLayout scene_render_target_layout();

namespace stand_in {
// Set by whoever drives frames until the frame lifecycle exists.
extern std::atomic<uint32_t> g_currentFrame;
extern RenderTargetLayout g_sceneLayout;
extern std::atomic<wgpu::BackendType> g_backendType;
}  // namespace stand_in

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

extern std::atomic<int> g_uberMode;
bool pipeline_config_valid(const PipelineConfig& config);
void normalize_pipeline_config(PipelineConfig& config);
PipelineConfig uber_pipeline_config(const PipelineConfig& config);
gfx::CompiledPipeline create_pipeline(const PipelineConfig& config, const gfx::RenderTargetLayout& layout);

}  // namespace zezedo::gx
