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

PipelineCounters& pipeline_counters() {
  static PipelineCounters counters;
  return counters;
}

}  // namespace zezedo::gfx

namespace zezedo::gx {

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
