/*
 * Holds the process's counters in a static that starts at zero.
 */
#include "zezedo/lib/gfx/pipeline_stand_ins.hpp"

namespace zezedo::gfx {

PipelineCounters& pipeline_counters() {
  static PipelineCounters counters;
  return counters;
}

}  // namespace zezedo::gfx
