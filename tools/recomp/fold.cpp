/*
 * Tracks which registers hold a known constant, in a map where a missing entry means unknown.
 * step() carries that state past one instruction, called() past a call, and meet() joins two paths
 * by keeping what they agree on.
 */
#include "fold.h"

#include "analysis.h"
#include "ppc/forms.h"

namespace recomp {

using ppc::Inst;
using ppc::Op;

std::optional<u32> Fold::built(u32 word) const {
  Inst in{word};
  Op op = ppc::decode(word);
  if (op == Op::addi && in.ra())
    if (auto v = get(in.ra())) return *v + in.simm();
  if (op == Op::ori)
    if (auto v = get(in.rs())) return *v | in.uimm();
  return std::nullopt;
}

void Fold::step(u32 word) {
  Inst in{word};
  Op op = ppc::decode(word);
  std::optional<u32> v;
  u32 reg = 0;
  if (op == Op::addi || op == Op::addis) {
    u32 imm = op == Op::addi ? in.simm() : in.uimm() << 16;
    // rA 0 is the number zero, not r0. addis with 0x8001, then addi of -0x8000, gives 0x80010000 +
    // 0xFFFF8000 = 0x80008000, wrapping at 32 bits.
    auto base = in.ra() ? get(in.ra()) : std::optional<u32>(0);
    if (base) v = *base + imm, reg = in.rd();
  } else if (op == Op::ori) {
    if (auto b = get(in.rs())) v = *b | in.uimm(), reg = in.ra();
  }
  if (op == Op::mtspr && in.spr() == ppc::kSprCtr) {
    if (auto c = get(in.rs()))
      known_[kCtr] = *c;
    else
      known_.erase(kCtr);
  }
  if (op == Op::bc && !(in.bo() & 0x04)) known_.erase(kCtr);  // the branch counts down
  // Erasing comes after the operands are read and before the result is stored: addi r3,r3,4 needs
  // the old r3.
  for (u32 w = gprWrites(word), n = 0; n < 32; ++n)
    if (w & (1u << n)) known_.erase(n);
  if (v) known_[reg] = *v;
}

void Fold::called() {
  for (auto it = known_.begin(); it != known_.end();) {
    const u32 r = it->first;
    const bool kept = r == 2 || (r >= 13 && r < 32);
    it = kept ? std::next(it) : known_.erase(it);
  }
}

void Fold::meet(const Fold& o) {
  for (auto it = known_.begin(); it != known_.end();) {
    auto other = o.known_.find(it->first);
    it = other != o.known_.end() && other->second == it->second ? std::next(it) : known_.erase(it);
  }
}

}  // namespace recomp
