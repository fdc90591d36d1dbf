#pragma once
// The floating-point register slots the translation holds as singles, in
// host floats: loaded by lfs or psq_l, or results of single-precision
// arithmetic, and what the moves take along. A slot is known at a label
// when every way into it brings it (a fixed point over the loops), and lost
// where a call may write the register. A float local holds the single
// whose load-single conversion is the slot's double, so its bits load and
// store as they are and it widens to the double exactly.
#include <vector>

#include "analysis.h"

namespace recomp {

// Slot s of fpr[n] is bit n of s[s]; bit n of m says that slot 1 holds the
// same single as slot 0 (a scalar single-precision result or load), which
// then keeps one float local for both.
struct Singles {
  u32 s[2] = {0, 0};
  u32 m = 0;
  bool has(u32 n, int slot) const { return s[slot] >> n & 1; }
  bool mirrored(u32 n) const { return m >> n & 1; }
  void set(u32 n, int slot, bool on) {
    s[slot] = (s[slot] & ~(1u << n)) | (u32(on) << n);
    m &= ~(1u << n);
  }
  // Both slots the same single.
  void mirror(u32 n) { s[0] |= 1u << n, s[1] |= 1u << n, m |= 1u << n; }
  bool operator==(const Singles&) const = default;
  Singles operator&(const Singles& o) const { return {{s[0] & o.s[0], s[1] & o.s[1]}, m & o.m}; }
  // The slots held here and not in `o` (a mirrored register's slot 1 among
  // them only as a slot).
  Singles without(const Singles& o) const { return {{s[0] & ~o.s[0], s[1] & ~o.s[1]}, 0}; }
  bool empty() const { return !s[0] && !s[1]; }
};

// What a call may change in the caller's registers: the general registers
// (bit n) and the floating-point registers (both slots) that the callee and
// everything it calls write. `all` when that cannot be known: indirect
// calls, hooks, the context save.
struct Writes {
  u32 gpr = 0, fpr = 0;
  bool all = false;
};

// Each function's Writes: its own, and those of everything it calls or
// tail-calls, to a fixed point.
std::vector<Writes> callWrites(const Program& prog, const Image& img);

// The slots an instruction leaves as singles, given those before it; a
// call (the callee writes `callee`) loses what it may write.
Singles singlesAfter(u32 word, Singles in, const Writes* callee);

// Per instruction of fn.code, the slots that hold singles before and after
// it. None in a function whose registers live in the context.
struct SinglesFlow {
  std::vector<Singles> in, out;
};
SinglesFlow singlesFlow(const Program& prog, const Image& img, const Function& fn, const std::vector<Writes>& writes);

}  // namespace recomp
