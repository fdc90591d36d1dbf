#include "fplive.h"

#include "ppc/forms.h"

namespace recomp {

using ppc::Inst;
using ppc::Op;

namespace {

// The loads of singles and the arithmetic that write both slots of frD (the
// single-precision and paired forms).
bool quietInBothSlots(Op op) {
  switch (op) {
    case Op::lfs:
    case Op::lfsu:
    case Op::lfsx:
    case Op::lfsux:
    case Op::psq_l:
    case Op::psq_lu:
    case Op::psq_lx:
    case Op::psq_lux:
    case Op::fadds:
    case Op::fsubs:
    case Op::fmuls:
    case Op::fdivs:
    case Op::fmadds:
    case Op::fmsubs:
    case Op::fnmadds:
    case Op::fnmsubs:
    case Op::ps_add:
    case Op::ps_sub:
    case Op::ps_mul:
    case Op::ps_div:
    case Op::ps_muls0:
    case Op::ps_muls1:
    case Op::ps_madd:
    case Op::ps_msub:
    case Op::ps_nmadd:
    case Op::ps_nmsub:
    case Op::ps_madds0:
    case Op::ps_madds1:
      return true;
    default:
      return false;
  }
}

// The other forms that write both slots: the remaining single-precision
// results and the paired merges, sums, selects, estimates and moves.
bool alsoBothSlots(Op op) {
  switch (op) {
    case Op::frsp:
    case Op::fsqrts:
    case Op::fres:
    case Op::ps_merge00:
    case Op::ps_merge01:
    case Op::ps_merge10:
    case Op::ps_merge11:
    case Op::ps_sum0:
    case Op::ps_sum1:
    case Op::ps_sel:
    case Op::ps_res:
    case Op::ps_rsqrte:
    case Op::ps_mr:
    case Op::ps_neg:
    case Op::ps_abs:
    case Op::ps_nabs:
      return true;
    default:
      return false;
  }
}

}  // namespace

RegEffect fpReadEffect(u32 word) {
  Inst in{word};
  Op op = ppc::decode(word);
  const u32 f = ppc::formOf(op).flags;
  auto reg = [](u32 n) { return 1u << n; };
  RegEffect e;
  if (!(f & ppc::kFloat)) return e;
  if (f & ppc::kStore) {
    e.use = reg(in.rs());
    return e;
  }
  const unsigned fp = ppc::fpOperands(op);
  e.use = (fp & ppc::kFpA ? reg(in.ra()) : 0) | (fp & ppc::kFpB ? reg(in.rb()) : 0) | (fp & ppc::kFpC ? reg(in.rc()) : 0);
  // A double-precision result, lfd and a move of one slot leave slot 1 as
  // it was: the register is not written.
  if (quietInBothSlots(op) || alsoBothSlots(op)) e.def = reg(in.rd());
  return e;
}

Liveness fpLiveness(const Program& prog, const Image& img, const Function& fn, const std::map<u32, u32>* storedAt) {
  return liveness(prog, img, fn, fpReadEffect, false, storedAt);
}

}  // namespace recomp
