#pragma once
// Which condition-register bits a function may still read: the emitter
// computes a field only where some bit of it is live, and keeps a compare as
// a host condition until something observes the field.
#include <map>
#include <vector>

#include "analysis.h"

namespace recomp {

// CR bit b (0 the most significant) is bit b of a mask.
constexpr u32 crField(u32 f) { return 0xFu << (4 * f); }
constexpr u32 kCrAll = ~0u;
constexpr u32 kAllRegs = ~0u;

// An instruction's own use of the CR, control flow aside: the bits it reads
// (all of them where the runtime or a callee sees the context), the bits it
// surely writes, and the bits it may write.
struct CrEffect {
  u32 use = 0, def = 0, may = 0;
};
CrEffect crEffect(u32 word);

// Live members of a 32-register set before and after each instruction of
// fn.code (same order), from each instruction's own use and surely written
// set. Exits, calls, jump tables, the context save and back edges (their
// safepoint) see every register.
struct Liveness {
  std::vector<u32> in, out;
};
struct RegEffect {
  u32 use = 0, def = 0;
};
// With `contextSees` false, none of them reads a register by itself: they
// go on to their targets, a call to the next instruction, and the rest read
// nothing (for the locals translated code keeps, which leave for the context
// only once written).
// `useAt`: more registers read on entering some instructions.
Liveness liveness(const Program& prog, const Image& img, const Function& fn, RegEffect (*effect)(u32 word),
                  bool contextSees = true, const std::map<u32, u32>* useAt = nullptr);

// Live CR bits.
using CrLiveness = Liveness;
CrLiveness crLiveness(const Program& prog, const Image& img, const Function& fn);

}  // namespace recomp
