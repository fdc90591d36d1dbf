#pragma once
// What the code-change check's entry points share with its core. The entry
// points the CPU and dispatch call live in files of their own, so tests that
// fake one of them still link the rest.
#include <vector>

#include "runtime/base/types.h"
#include "runtime/cpu/codepatch.h"

namespace rt::codepatch {

// Interpreter runs of changed functions since the last report.
struct RunStats {
  std::vector<u32> calls;  // per function
  u64 depth = 0;           // nesting of runs started here
  u64 outer = 0;           // outermost runs
  u64 ticks = 0;           // estimated time-base ticks spent in them
};
RunStats& runStats();

// Marks every function holding a word that [lo, hi) touches and that
// differs from the disc.
void checkWords(u32 lo, u64 hi);

}  // namespace rt::codepatch
