// The least of the neighbouring frame-pipeline pieces, until each lands:
// presentation targets (the start-up surface is kept, nothing is
// presented), frame synchronisation (waits for the queue), the GPU blob
// cache (nothing is cached),
// the scene layout, the frame index and the pipelines draws refer to.
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "gfx/neighbours.hpp"
#include "logging.hpp"
#include "surface.hpp"
#include "webgpu/gpu.hpp"
#include "webgpu/render_texture.hpp"
#include "window.hpp"

namespace zezedo {
namespace {

constexpr Module Log{"zezedo::gpu"};

wgpu::Surface g_xfbSurface;

void note(std::once_flag& once, const char* what) {
  std::call_once(once, [&] { Log.warn("{}", what); });
}

}  // namespace

namespace gfx::present {

TargetHandle xfb_target() { return 0; }

TargetSnapshot snapshot(TargetHandle, bool) { return {}; }

bool bind_xfb_surface(const wgpu::Surface& surface, const ZezedoSurfaceDesc&) {
  static std::once_flag once;
  note(once, "Present stand-in: the start-up surface is kept but never configured; frames are not presented");
  g_xfbSurface = surface;
  return true;
}

void set_vsync(bool) {}

void shutdown() { g_xfbSurface = nullptr; }

bool replace_surface(const ZezedoSurfaceDesc& desc) {
  if (!webgpu::g_instance) return false;
  if (desc.type == ZEZEDO_SURFACE_HEADLESS) {
    g_xfbSurface = nullptr;
    return true;
  }
  window::SurfaceLock lock(desc.type == ZEZEDO_SURFACE_SDL_WINDOW);
  wgpu::Surface surface = webgpu::create_surface(webgpu::g_instance, desc, "Primary XFB");
  if (!surface) return false;
  g_xfbSurface = surface;
  return true;
}

bool window_target_ready() { return bool(g_xfbSurface) || webgpu::g_backendType == wgpu::BackendType::Null; }

void release_window_surfaces(const char* reason) { Log.debug("Releasing the window's surfaces: {}", reason); }

}  // namespace gfx::present

namespace gfx {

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
  detail::finalize_render_target_layout(layout);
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

}  // namespace zezedo
