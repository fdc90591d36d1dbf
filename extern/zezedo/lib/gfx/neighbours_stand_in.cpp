// The least of the neighbouring frame-pipeline pieces, until each lands:
// the render worker (its work runs on the caller), frame statistics (nothing is counted), frame synchronisation (waits for the queue), the GPU blob
// cache (nothing is cached),
// the scene layout, the frame index and the pipelines draws refer to.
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

namespace gfx::render_worker {

void run(const std::function<void()>& fn) {
  static std::once_flag once;
  note(once, "Render worker stand-in: surface work runs on the calling thread");
  fn();
}

void enqueue_work(std::function<void()> fn) { run(fn); }

bool is_worker_thread() { return true; }

}  // namespace gfx::render_worker

namespace gfx {

void after_present() {}

void gpu_synchronize() {
  if (!webgpu::g_queue || !webgpu::g_instance) return;
  const wgpu::Future done = webgpu::g_queue.OnSubmittedWorkDone(wgpu::CallbackMode::WaitAnyOnly,
                                                                [](wgpu::QueueWorkDoneStatus, wgpu::StringView) {});
  webgpu::g_instance.WaitAny(done, UINT64_MAX);
}

RenderTargetLayout scene_render_target_layout() {
  RenderTargetLayout layout;
  const webgpu::TextureWithSampler& fb = webgpu::g_frameBuffer;
  layout.colorCount = 1;
  layout.colors[0] = {AttachmentKind::Color, uint32_t(webgpu::g_efbFormat), fb.size.width, fb.size.height};
  if (webgpu::g_graphicsConfig.normalBuffer) {
    const webgpu::TextureWithSampler& nb = webgpu::g_normalBuffer;
    layout.colorCount = 2;
    layout.colors[1] = {AttachmentKind::Normal, uint32_t(nb.format), nb.size.width, nb.size.height};
  }
  layout.depthFormat = uint32_t(webgpu::g_graphicsConfig.depthFormat);
  layout.sampleCount = webgpu::g_graphicsConfig.msaaSamples;
  return layout;
}

namespace {
std::atomic<uint32_t> g_frame{0};
std::mutex g_pipelinesMutex;
std::unordered_map<uint64_t, wgpu::RenderPipeline> g_pipelines;
}  // namespace

uint32_t current_frame() { return g_frame.load(std::memory_order_acquire); }

bool bind_pipeline(uint64_t pipeline, const wgpu::RenderPassEncoder& pass) {
  std::lock_guard lock(g_pipelinesMutex);
  const auto it = g_pipelines.find(pipeline);
  if (it == g_pipelines.end() || !it->second) return false;
  pass.SetPipeline(it->second);
  return true;
}

namespace stand_in {
void set_current_frame(uint32_t frame) { g_frame.store(frame, std::memory_order_release); }
void put_pipeline(uint64_t key, const wgpu::RenderPipeline& pipeline) {
  std::lock_guard lock(g_pipelinesMutex);
  g_pipelines[key] = pipeline;
}
}  // namespace stand_in

}  // namespace gfx

namespace webgpu {

size_t load_from_cache(const void*, size_t, void*, size_t) { return 0; }
void store_to_cache(const void*, size_t, const void*, size_t) {
  static std::once_flag once;
  note(once, "Blob cache stand-in: compiled GPU blobs are not kept between runs");
}
void cache_shutdown() {}

}  // namespace webgpu

}  // namespace zezedo
