#pragma once
// Turning an analysed program into source text. The C++ emitter is the one
// in use; the interface keeps the analysis independent of the output.
#include <memory>
#include <string>
#include <vector>

#include "analysis.h"

namespace recomp {

constexpr int kCodeUnits = 96;

class Emitter {
 public:
  virtual ~Emitter() = default;
  // One unit of translated functions (their numbers, ascending).
  virtual Result<std::string> unit(const std::vector<u32>& funcs) = 0;
  // The generated tables.
  virtual std::string table(const std::vector<ModuleDigest>& modules) = 0;
  // The bctrs of the units written so far whose target is left to dispatch.
  virtual const std::vector<u32>& dispatched() const = 0;
};

// With hooksOnly, nothing is translated: the units hold only the hook stubs,
// whose kept bodies run in the interpreter, and the tables list only them,
// so every other function goes to the interpreter through dispatch.
std::unique_ptr<Emitter> makeCppEmitter(const Program& prog, const Image& img, bool hooksOnly = false);

// Which unit a function number goes into: contiguous runs, in order.
int unitOf(u32 index, u32 count);

// The unit of each function: contiguous runs in order, balanced by the
// amount of code, so the units take about as long to compile.
std::vector<int> shardBySize(const Program& prog, int units = kCodeUnits);

}  // namespace recomp
