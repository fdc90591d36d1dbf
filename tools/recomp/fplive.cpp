#include "fplive.h"

#include "ppc/forms.h"

namespace recomp {

using ppc::Inst;
using ppc::Op;

namespace {

// The loads of singles and the arithmetic that write both slots of frD (the
// single-precision and paired forms). The operands' NaNs come out quieted.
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

RegEffect fpRawEffect(u32 word) {
  Inst in{word};
  Op op = ppc::decode(word);
  const u32 f = ppc::formOf(op).flags;
  auto reg = [](u32 n) { return 1u << n; };
  RegEffect e;
  if (quietInBothSlots(op)) {
    e.def = reg(in.rd());
    return e;
  }
  switch (op) {
    // Double-precision arithmetic and compares: the operands' NaNs come out
    // quieted, or only as unordered.
    case Op::fadd:
    case Op::fsub:
    case Op::fmul:
    case Op::fdiv:
    case Op::fmadd:
    case Op::fmsub:
    case Op::fnmadd:
    case Op::fnmsub:
    case Op::fcmpu:
    case Op::fcmpo:
    case Op::ps_cmpu0:
    case Op::ps_cmpu1:
    case Op::ps_cmpo0:
    case Op::ps_cmpo1:
      return e;
    // Stores and moves see their source as it is.
    case Op::stfs:
    case Op::stfsu:
    case Op::stfsx:
    case Op::stfsux:
    case Op::stfd:
    case Op::stfdu:
    case Op::stfdx:
    case Op::stfdux:
    case Op::stfiwx:
    case Op::psq_st:
    case Op::psq_stu:
    case Op::psq_stx:
    case Op::psq_stux:
      e.use = reg(in.rs());
      return e;
    case Op::fmr:
    case Op::fneg:
    case Op::fabs:
    case Op::fnabs:
    case Op::ps_mr:
    case Op::ps_neg:
    case Op::ps_abs:
    case Op::ps_nabs:
      e.use = reg(in.rb());
      return e;
    case Op::ps_merge00:
    case Op::ps_merge01:
    case Op::ps_merge10:
    case Op::ps_merge11:
      e.use = reg(in.ra()) | reg(in.rb());
      return e;
    default:
      break;
  }
  // Anything else that touches the floating-point registers sees them all,
  // as does everything that hands the context to the runtime (mfcr only
  // reads the condition register).
  if ((f & ppc::kFloat) || (op != Op::mfcr && crEffect(word).use == kCrAll)) e.use = kAllRegs;
  return e;
}

Liveness fpRawLiveness(const Program& prog, const Image& img, const Function& fn) {
  return liveness(prog, img, fn, fpRawEffect);
}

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
