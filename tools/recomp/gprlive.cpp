#include "gprlive.h"

#include "ppc/forms.h"

namespace recomp {

using ppc::Inst;
using ppc::Op;

RegEffect gprReadEffect(u32 word) {
  Inst in{word};
  Op op = ppc::decode(word);
  const u32 f = ppc::formOf(op).flags;
  auto reg = [](u32 n) { return 1u << n; };
  RegEffect e;
  // The string moves may write any register, or none: they surely write nothing.
  if (op != Op::lswi && op != Op::lswx) e.def = gprWrites(word);
  if (f & ppc::kBranch) return e;  // the count and link registers are not general ones
  // rB is a register in the X forms (primary 31, the indexed paired moves)
  // and rlwnm; elsewhere its field is part of an immediate.
  const u32 primary = word >> 26;
  const bool indexed = primary == 31 || op == Op::rlwnm || (primary == 4 && (f & (ppc::kLoad | ppc::kStore)));
  const u32 b = indexed ? reg(in.rb()) : 0;
  if (f & ppc::kFloat) {
    // frD, frA, frB name floating-point registers; loads and stores address through rA and rB.
    if (f & (ppc::kLoad | ppc::kStore)) e.use = (in.ra() ? reg(in.ra()) : 0) | b;
    return e;
  }
  e.use = b;
  // rA is the result of the logical, rotate and shift forms (rlwimi inserts into it).
  // rA 0 of addi, addis and the addressing forms is the number 0.
  const bool zeroBase = in.ra() == 0 && (op == Op::addi || op == Op::addis || (f & (ppc::kLoad | ppc::kStore)));
  if ((!(f & ppc::kWrA) || op == Op::rlwimi) && !zeroBase) e.use |= reg(in.ra());
  // rS of stores, logical forms and moves; a compare's is its field.
  const bool compare = op == Op::cmp || op == Op::cmpl || op == Op::cmpi || op == Op::cmpli;
  if (!(f & ppc::kWrD) && !compare) e.use |= reg(in.rd());
  if (op == Op::stmw) e.use |= ~0u << in.rs();
  if (op == Op::stswi || op == Op::stswx) e.use = kAllRegs;
  return e;
}

Liveness gprLiveness(const Program& prog, const Image& img, const Function& fn, const std::map<u32, u32>* storedAt) {
  return liveness(prog, img, fn, gprReadEffect, false, storedAt);
}

}  // namespace recomp
