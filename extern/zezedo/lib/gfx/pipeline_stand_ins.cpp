#include "gfx/pipeline_stand_ins.hpp"

namespace zezedo::gfx {

PipelineCounters& pipeline_counters() {
  static PipelineCounters counters;
  return counters;
}

}  // namespace zezedo::gfx

namespace zezedo::gx {

PipelineConfig uber_pipeline_config(const PipelineConfig& config) {
  PipelineConfig uber = config;
  uber.kind = kPipelineKindUber;
  return uber;
}

}  // namespace zezedo::gx
