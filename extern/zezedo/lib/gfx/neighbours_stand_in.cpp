// The least of the neighbouring frame-pipeline pieces, until each lands:
// presentation targets (the start-up surface is kept, nothing is
// presented) and the pipelines draws refer to.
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

namespace {
std::mutex g_pipelinesMutex;
std::unordered_map<uint64_t, wgpu::RenderPipeline> g_pipelines;
}  // namespace

bool bind_pipeline(uint64_t pipeline, const wgpu::RenderPassEncoder& pass) {
  std::lock_guard lock(g_pipelinesMutex);
  const auto it = g_pipelines.find(pipeline);
  if (it == g_pipelines.end() || !it->second) return false;
  pass.SetPipeline(it->second);
  return true;
}

namespace stand_in {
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
