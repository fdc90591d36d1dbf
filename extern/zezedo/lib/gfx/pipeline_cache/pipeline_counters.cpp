/*
 * Keeps one process-wide set of counters, built on the first call.
 */
#include "zezedo/lib/gfx/pipeline_cache/pipeline_counters.hpp"

namespace zezedo::gfx {

PipelineCounters& pipeline_counters() {
  static PipelineCounters counters;
  return counters;
}

}  // namespace zezedo::gfx
