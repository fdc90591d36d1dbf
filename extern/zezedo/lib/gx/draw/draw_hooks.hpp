#pragma once
// Where the draw path calls into pieces that live elsewhere: the widescreen
// placement of 2-D draws, pipeline configuration with its shader facts and
// pipeline lookups, texture resolution and uniform packing. Each hook
// starts as a stand-in that logs once what it leaves undone; the piece that
// owns the work assigns its own function at start-up (or a test its fake).

#include <cstdint>

#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gx/placement/placement.hpp"
#include "zezedo/lib/gx/shader/shader_info.hpp"

namespace zezedo::gx {

// What the draw cache keeps of a configuration: its pipelines and the
// shader facts the draw path reads.
struct DrawConfig {
  uint64_t pipeline = 0;
  uint64_t uberPipeline = 0;  // 0 while the uber mode is off
  bool fogRange = false;      // the fog range adjustment is on
  uint32_t usedTexMaps = 0;
  uint32_t indTexMaps = 0;
  uint32_t uniformSize = 0;
  // The configuration the pipelines were asked for, and what it uses.
  PipelineConfig pipelineConfig{};
  ShaderInfo info{};
  // Coordinates that stages read with no generator behind them: read as zero.
  uint8_t zeroTexCoords = 0;
};

struct DrawHooks {
  // False drops the draw. May change projAdjust (raising dirty 4) and the
  // render scissor.
  bool (*place_2d)(const DrawView& draw);
  // Configuration, shader facts and pipeline handles for the current state
  // (the uber variant only when `uber` is set).
  DrawConfig (*configure)(uint32_t prim, uint32_t fmt, const gfx::RenderTargetLayout& layout, bool uber);
  // The pipeline cache's lookups, which the default `configure` and the
  // uber choice ask: a key at once (waiting for the build when `blocking`),
  // and whether that key's pipeline may be bound yet.
  uint64_t (*find_pipeline)(const PipelineConfig& config, const gfx::RenderTargetLayout& layout, bool blocking);
  // The uber-shader pipeline for the draw's own configuration (the uber
  // configuration it belongs to is the shader library's to make); never waits.
  uint64_t (*find_uber_pipeline)(const PipelineConfig& config, const gfx::RenderTargetLayout& layout);
  bool (*pipeline_ready)(uint64_t pipeline);
  // Resolves the textures the configuration samples and returns the bind
  // group handle (0 for none).
  uint64_t (*bind_textures)(const DrawConfig& config);
  uint32_t (*bind_generation)();
  // Packs the uniform block into the frame.
  gfx::Range (*build_uniform)(const DrawConfig& config, bool uber);
};

extern DrawHooks g_drawHooks;
// The defaults (the 2-D placement, the configuration, texture resolution
// and uniform packing themselves, stand-ins for the rest), for restoring
// after a fake. The pipeline cache puts its lookups in place while it runs.
DrawHooks stand_in_draw_hooks();

// The device's minimum uniform-buffer offset alignment, which block sizes
// are rounded to. WebGPU's default limit until the device set-up says less:
// a multiple of every smaller power of two, so never too small.
extern uint32_t g_uniformAlignment;

}  // namespace zezedo::gx
