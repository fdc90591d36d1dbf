#include "fplive.h"

#include "ppc/forms.h"

namespace recomp {

using ppc::Inst;
using ppc::Op;

RegEffect fpRawEffect(u32 word) {
  Inst in{word};
  Op op = ppc::decode(word);
  const u32 f = ppc::formOf(op).flags;
  auto reg = [](u32 n) { return 1u << n; };
  RegEffect e;
  switch (op) {
    // Loads that write both slots of frD.
    case Op::lfs:
    case Op::lfsu:
    case Op::lfsx:
    case Op::lfsux:
    case Op::psq_l:
    case Op::psq_lu:
    case Op::psq_lx:
    case Op::psq_lux:
    // Arithmetic and compares: the operands' NaNs come out quieted, or only
    // as unordered. The single forms and the paired ones write both slots.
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
      e.def = reg(in.rd());
      return e;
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

namespace {

// The registers an arithmetic, move, compare or status form reads.
u32 fpOperands(Op op, Inst in) {
  auto reg = [](u32 n) { return 1u << n; };
  const u32 a = reg(in.ra()), b = reg(in.rb()), c = reg(in.rc());
  switch (op) {
    case Op::fadd:
    case Op::fadds:
    case Op::fsub:
    case Op::fsubs:
    case Op::fdiv:
    case Op::fdivs:
    case Op::ps_add:
    case Op::ps_sub:
    case Op::ps_div:
    case Op::fcmpu:
    case Op::fcmpo:
    case Op::ps_cmpu0:
    case Op::ps_cmpu1:
    case Op::ps_cmpo0:
    case Op::ps_cmpo1:
    case Op::ps_merge00:
    case Op::ps_merge01:
    case Op::ps_merge10:
    case Op::ps_merge11:
      return a | b;
    case Op::fmul:
    case Op::fmuls:
    case Op::ps_mul:
    case Op::ps_muls0:
    case Op::ps_muls1:
      return a | c;
    case Op::fsqrt:
    case Op::fsqrts:
    case Op::fres:
    case Op::frsqrte:
    case Op::frsp:
    case Op::fctiw:
    case Op::fctiwz:
    case Op::fmr:
    case Op::fneg:
    case Op::fabs:
    case Op::fnabs:
    case Op::ps_res:
    case Op::ps_rsqrte:
    case Op::ps_mr:
    case Op::ps_neg:
    case Op::ps_abs:
    case Op::ps_nabs:
    case Op::mtfsf:
      return b;
    case Op::mffs:
    case Op::mtfsb0:
    case Op::mtfsb1:
    case Op::mtfsfi:
    case Op::mcrfs:
      return 0;
    default:
      return a | b | c;  // the fused forms, the selects and sums: all three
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
  if (!(f & ppc::kLoad)) e.use = fpOperands(op, in);
  switch (op) {
    // Both slots written: the single loads, the single-precision results
    // and every paired form. The double-precision forms, lfd and the moves
    // of one slot leave slot 1 as it was.
    case Op::lfs:
    case Op::lfsu:
    case Op::lfsx:
    case Op::lfsux:
    case Op::psq_l:
    case Op::psq_lu:
    case Op::psq_lx:
    case Op::psq_lux:
    case Op::frsp:
    case Op::fadds:
    case Op::fsubs:
    case Op::fmuls:
    case Op::fdivs:
    case Op::fsqrts:
    case Op::fres:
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
      e.def = reg(in.rd());
      break;
    default:
      break;
  }
  return e;
}

Liveness fpLiveness(const Program& prog, const Image& img, const Function& fn, const std::map<u32, u32>* storedAt) {
  return liveness(prog, img, fn, fpReadEffect, false, storedAt);
}

}  // namespace recomp
