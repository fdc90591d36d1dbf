#pragma once
// The pipeline cache: recording asks for a pipeline by configuration and
// render-target layout and gets a 64-bit key at once; compile workers (or,
// without workers, the recording thread a few per frame) build it; the
// encoder looks it up by key. Every configuration used is remembered with
// its first frame, kept on disk, and rebuilt in that order at the next start.
#include <cstdint>
#include <functional>
#include <variant>

#include "zezedo/lib/gfx/pipeline_cache/pipeline_counters.hpp"
#include "zezedo/lib/gfx/record/clear.hpp"
#include "zezedo/lib/gx/pipeline/pipeline.hpp"
#include "zezedo/lib/gx/shader/pipeline_config.hpp"
#include "zezedo/render_target_layout.hpp"

namespace zezedo::gfx {

enum class ShaderType : uint8_t { Clear = 0, GX = 1 };
enum class PipelinePriority { Background = 0, Normal = 1, Blocking = 2 };

inline constexpr uint32_t kClearConfigVersion = 5;
inline constexpr uint32_t kGxConfigVersion = 13;

struct KnownPipeline {
  ShaderType type;
  std::variant<gx::PipelineConfig, clear::PipelineConfig> config;
  uint32_t firstFrameUsed;
};

using PipelineBuilder = std::function<CompiledPipeline()>;

struct PendingPipeline {
  uint64_t hash;
  PipelineBuilder builder;
};

uint64_t config_hash(ShaderType type, const void* config, size_t size);
uint64_t pipeline_key(uint64_t configHash, const RenderTargetLayout& layout);

uint64_t find_pipeline(const clear::PipelineConfig& config, const RenderTargetLayout& layout, bool blocking);
uint64_t find_pipeline(const gx::PipelineConfig& config, const RenderTargetLayout& layout, bool blocking);
void remember_pipeline_config(ShaderType type, const clear::PipelineConfig& config, uint32_t frame, bool persist);
void remember_pipeline_config(ShaderType type, const gx::PipelineConfig& config, uint32_t frame, bool persist);
uint64_t resolve_pipeline(ShaderType type, const clear::PipelineConfig& config, const RenderTargetLayout& layout,
                          PipelinePriority priority);
uint64_t resolve_pipeline(ShaderType type, const gx::PipelineConfig& config, const RenderTargetLayout& layout,
                          PipelinePriority priority);
uint64_t find_pipeline_impl(uint64_t key, PipelineBuilder builder, PipelinePriority priority);

bool pipeline_ready(uint64_t key);
bool get_pipeline(uint64_t key, CompiledPipeline& out);

// On the render worker, while a pass is encoded: sets the pipeline unless it
// is already the pass's current one. The key form is false, setting
// nothing, while the key's pipeline is not built.
bool bind_pipeline(uint64_t key, const wgpu::RenderPassEncoder& pass);
void bind_pipeline(const wgpu::RenderPipeline& pipeline, const wgpu::RenderPassEncoder& pass);
namespace detail {
// A new pass, or one whose state a custom draw may have changed, has no
// current pipeline.
void forget_bound_pipeline();
}  // namespace detail

void begin_pipeline_frame();
void end_pipeline_frame();
void rebuild_pipeline_cache();

void initialize_pipeline_cache();
void shutdown_pipeline_cache();

// Workers for a device: none on the WebGPU back end, else half the
// hardware threads, 1 to 8.
unsigned pipeline_worker_count(wgpu::BackendType backend, unsigned hardwareThreads);

// The type builders; tests and benchmarks put their own in place of the
// clear and GX ones. Set before initialize_pipeline_cache.
struct PipelineBuilders {
  std::function<CompiledPipeline(const clear::PipelineConfig&, const RenderTargetLayout&)> clear;
  std::function<CompiledPipeline(const gx::PipelineConfig&, const RenderTargetLayout&)> gx;
};
void set_pipeline_builders(PipelineBuilders builders);

}  // namespace zezedo::gfx
