// The pipeline cache in a process of its own, for what a test cannot do
// in its own process: watch its file opens with strace, or kill it.
//   pipeline_cache_tool start CACHE_DIR BASE_DIR   start and stop once
//   pipeline_cache_tool churn CACHE_DIR            request new pipelines until killed
#include <cstdio>
#include <cstring>
#include <string>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

using namespace zezedo::gfx;

static zezedo::gx::PipelineConfig config_of(uint32_t id) {
  // As the tests' fake builders read them: builds one pipeline, never gated.
  zezedo::gx::PipelineConfig c;
  config_bytes(c)[0] = 0;
  std::memcpy(&config_bytes(c)[1], &id, 4);
  config_bytes(c)[5] = 0;
  return c;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  zezedo::g_config.cachePath = argv[2];
  zezedo::g_config.basePath = argc > 3 ? argv[3] : nullptr;
  zezedo::g_config.logLevel = ZEZEDO_LOG_INFO;
  zezedo::gx::g_uberMode = 0;  // one pipeline per configuration
  zezedo::webgpu::g_backendType = wgpu::BackendType::WebGPU;
  set_pipeline_builders(
      {[](const clear::PipelineConfig&, const RenderTargetLayout&) { return CompiledPipeline{}; },
       [](const zezedo::gx::PipelineConfig&, const RenderTargetLayout&) { return CompiledPipeline{}; }});
  initialize_pipeline_cache();
  if (mode == "churn") {
    std::puts("ready");
    std::fflush(stdout);
    for (uint32_t id = 1;; id++) {
      stand_in::set_current_frame(id);
      begin_pipeline_frame();
      find_pipeline(config_of(id), scene_render_target_layout(), false);
      end_pipeline_frame();
    }
  }
  shutdown_pipeline_cache();
  return 0;
}
