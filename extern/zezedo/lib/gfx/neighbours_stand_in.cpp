// The least of the neighbouring frame-pipeline pieces, until each lands:
// the pipelines draws refer to.
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "gfx/neighbours.hpp"
#include "logging.hpp"
#include "webgpu/gpu.hpp"
#include "webgpu/render_texture.hpp"

namespace zezedo {
namespace {

constexpr Module Log{"zezedo::gpu"};

void note(std::once_flag& once, const char* what) {
  std::call_once(once, [&] { Log.warn("{}", what); });
}

}  // namespace

namespace gfx {

namespace {
std::mutex g_pipelinesMutex;
std::unordered_map<uint64_t, wgpu::RenderPipeline> g_pipelines;
}  // namespace

namespace stand_in {
wgpu::RenderPipeline find_pipeline(uint64_t key) {
  std::lock_guard lock(g_pipelinesMutex);
  const auto it = g_pipelines.find(key);
  return it == g_pipelines.end() ? wgpu::RenderPipeline() : it->second;
}
void put_pipeline(uint64_t key, const wgpu::RenderPipeline& pipeline) {
  std::lock_guard lock(g_pipelinesMutex);
  g_pipelines[key] = pipeline;
}
void drop_pipelines() {
  std::lock_guard lock(g_pipelinesMutex);
  g_pipelines.clear();
}
}  // namespace stand_in

}  // namespace gfx

}  // namespace zezedo
