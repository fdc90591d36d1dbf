#include "gfx/pipeline_stand_ins.hpp"

#include <mutex>

#include "logging.hpp"

namespace zezedo::gfx {
namespace {
const Module Log{"zezedo::gfx::stand_in"};

void once(std::once_flag& flag, const char* what) {
  std::call_once(flag, [what] { Log.warn("{}", what); });
}
}  // namespace

namespace stand_in {
std::atomic<uint32_t> g_currentFrame{0};
RenderTargetLayout g_sceneLayout = [] {
  RenderTargetLayout l;
  l.colorCount = 1;
  l.colors[0] = {AttachmentKind::Color, uint32_t(wgpu::TextureFormat::RGBA8Unorm), 640, 480};
  l.depthFormat = uint32_t(wgpu::TextureFormat::Depth32Float);
  l.sampleCount = 1;
  detail::finalize_render_target_layout(l);
  return l;
}();
std::atomic<wgpu::BackendType> g_backendType{wgpu::BackendType::Null};
}  // namespace stand_in

PipelineCounters& pipeline_counters() {
  static PipelineCounters counters;
  return counters;
}

uint32_t current_frame() { return stand_in::g_currentFrame.load(); }
RenderTargetLayout scene_render_target_layout() { return stand_in::g_sceneLayout; }

namespace clear {
wgpu::RenderPipeline create_pipeline(const PipelineConfig&, const RenderTargetLayout&) {
  static std::once_flag flag;
  once(flag, "EFB clear pipelines are not built yet: every clear pipeline build fails");
  return {};
}
}  // namespace clear

}  // namespace zezedo::gfx

namespace zezedo::gx {

std::atomic<int> g_uberMode{0};

bool pipeline_config_valid(const PipelineConfig&) {
  static std::once_flag flag;
  gfx::once(flag, "GX pipeline configurations are not range-checked yet: every stored one is accepted");
  return true;
}

void normalize_pipeline_config(PipelineConfig&) {
  static std::once_flag flag;
  gfx::once(flag, "GX pipeline configurations are not normalised yet");
}

PipelineConfig uber_pipeline_config(const PipelineConfig& config) {
  PipelineConfig uber = config;
  std::memcpy(&uber.uberMarker, "UEBR", 4);
  return uber;
}

gfx::CompiledPipeline create_pipeline(const PipelineConfig&, const gfx::RenderTargetLayout&) {
  static std::once_flag flag;
  gfx::once(flag, "GX pipelines are not built yet: every GX pipeline build fails");
  return {};
}

}  // namespace zezedo::gx
