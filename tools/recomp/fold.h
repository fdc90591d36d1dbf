#pragma once
// Constants that lis, addi and ori build in a run of code. The emitter folds
// them into addresses and direct calls, and clears them where control can
// join from elsewhere and after every call (the translation assumes nothing
// of the guest's ABI); the analysis takes those that land on code as entry
// points, following them across labels and calls.
#include <map>
#include <optional>

#include "image.h"

namespace recomp {

class Fold {
 public:
  static constexpr u32 kCtr = 32;  // the count register, after mtctr of a constant

  std::optional<u32> get(u32 reg) const {
    auto it = known_.find(reg);
    return it == known_.end() ? std::nullopt : std::optional<u32>(it->second);
  }
  void clear() { known_.clear(); }
  // The constant the instruction completes (addi or ori on a known base),
  // read before step().
  std::optional<u32> built(u32 word) const;
  // After the instruction: what it built is known, what else it wrote is not.
  void step(u32 word);
  // After a call, as the guest's ABI has it: r2, r13 and r14-r31 keep their
  // values, the others and the count register do not.
  void called();
  // What this and `o` both know alike.
  void meet(const Fold& o);
  bool operator==(const Fold&) const = default;

 private:
  std::map<u32, u32> known_;
};

}  // namespace recomp
