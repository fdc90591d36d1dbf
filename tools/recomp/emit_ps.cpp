// Paired singles: each slot by the scalar single-precision rule, both slots
// floats. Where every slot an operation reads holds a single the float
// pairs go through the packed helpers; else the slots widen to doubles and
// the results narrow back (they are singles).
#include "fnwriter.h"

namespace recomp {

using ppc::Op;

bool FnWriter::emitPaired(const Insn& x) {
  const ppc::Inst& in = x.in;
  const u32 fd = in.rd(), fa = in.ra(), fb = in.rb(), fc = in.rc();
  const std::string rec1 = x.rc ? " ctx.cr[1] = ppc::fp::rec(ctx.fpscr);" : "";
  auto both = [&](u32 n) { return isSingle(n, 0) && isSingle(n, 1); };
  auto fpair = [&](u32 n) { return "single::Pair{" + G(n, 0) + ", " + G(n, 1) + "}"; };
  auto dpair = [&](u32 n) { return "ppc::fp::Pair{" + D(n, 0) + ", " + D(n, 1) + "}"; };
  // A result in both slots: single pair `v`, or a double pair of singles narrowed.
  auto result = [&](const std::string& v, bool isFloat, bool record) {
    const std::string d0 = GW(fd, 0), d1 = GW(fd, 1);
    put(std::string("{ ") + (isFloat ? "single::Pair p = " : "ppc::fp::Pair p = ") + v + "; " + d0 + " = " +
        (isFloat ? "p.p0; " : "f32(p.p0); ") + d1 + " = " + (isFloat ? "p.p1; }" : "f32(p.p1); }") +
        (record ? rec1 : ""));
  };
  // Two or three operand pairs; `need` the slots of frC the operation reads.
  auto arith2 = [&](const char* fn, u32 a, u32 b) {
    const bool f = both(a) && both(b);
    result(std::string(f ? "single::" : "ppc::fp::") + fn + "(" + (f ? fpair(a) : dpair(a)) + ", " +
               (f ? fpair(b) : dpair(b)) + ")",
           f, true);
  };
  auto scalar2 = [&](const char* fn, int cs) {  // frA's pair times slot cs of frC
    const bool f = both(fa) && isSingle(fc, cs);
    result(std::string(f ? "single::" : "ppc::fp::") + fn + "(" + (f ? fpair(fa) : dpair(fa)) + ", " +
               (f ? fpair(fc) : dpair(fc)) + ")",
           f, true);
  };
  // The fused forms; `cs` the slot of frC each slot multiplies by (-1: its own).
  auto fused = [&](const char* fn, bool sub, bool neg, int cs) {
    const bool c = cs < 0 ? both(fc) : isSingle(fc, cs);
    if (both(fa) && c && both(fb)) {
      result(std::string("single::") + fn + "(" + fpair(fa) + ", " + fpair(fc) + ", " + fpair(fb) + ")", true, true);
      return;
    }
    // Over doubles: exact without an FMA when frA's and frC's slots are singles.
    const bool exact = both(fa) && c;
    std::string cp = dpair(fc);
    if (cs >= 0) cp = "ppc::fp::Pair{" + D(fc, cs) + ", " + D(fc, cs) + "}";
    result(std::string("ppc::fp::psFused<") + (exact ? "true" : "false") + ">(" + dpair(fa) + ", " + cp + ", " +
               dpair(fb) + (sub ? ", true" : ", false") + (neg ? ", true, " : ", false, ") +
               (exact ? "true" : HASFMA()) + ")",
           false, true);
  };
  // A slot as it moves: its float or its double, and the local it goes to.
  struct Slot {
    std::string type, value;
    bool single;
  };
  auto slot = [&](u32 n, int s) {
    return isSingle(n, s) ? Slot{"f32", G(n, s), true} : Slot{"f64", F(n, s), false};
  };
  // Both slots from elsewhere, each through `op` ('#' the value), read before either is written.
  auto moves = [&](Slot s0, Slot s1, const char* opF, const char* opD, bool record) {
    auto apply = [&](const Slot& s) {
      std::string v = s.single ? opF : opD;
      for (size_t at; (at = v.find('#')) != std::string::npos;) v.replace(at, 1, s.value);
      return v;
    };
    const std::string v0 = apply(s0), v1 = apply(s1);
    const std::string d0 = s0.single ? GW(fd, 0) : FW(fd, 0), d1 = s1.single ? GW(fd, 1) : FW(fd, 1);
    put("{ " + s0.type + " a = " + v0 + "; " + s1.type + " b = " + v1 + "; " + d0 + " = a; " + d1 + " = b; }" +
        (record ? rec1 : ""));
  };
  // One slot the sum of frA's slot 0 and frB's slot 1, the other frC's as it was.
  auto sum = [&](int at) {
    const std::string s = isSingle(fa, 0) && isSingle(fb, 1)
                              ? "single::add(" + G(fa, 0) + ", " + G(fb, 1) + ")"
                              : "single::nearest(ppc::fp::add(" + D(fa, 0) + ", " + D(fb, 1) + "))";
    const Slot keep = slot(fc, 1 - at);
    const Slot sumSlot{"f32", s, true};
    if (at == 0)
      moves(sumSlot, keep, "#", "#", true);
    else
      moves(keep, sumSlot, "#", "#", true);
  };
  // ps_sel: each slot frC's when frA's is >= 0, else frB's.
  auto sel = [&](int s) {
    if (isSingle(fc, s) && isSingle(fb, s))
      return Slot{"f32", D(fa, s) + " >= 0.0 ? " + G(fc, s) + " : " + G(fb, s), true};
    return Slot{"f64", "ppc::fp::sel(" + D(fa, s) + ", " + Dx(fc, s) + ", " + Dx(fb, s) + ")", false};
  };
  switch (x.op) {
    case Op::ps_add:
      arith2("psAdd", fa, fb);
      return true;
    case Op::ps_sub:
      arith2("psSub", fa, fb);
      return true;
    case Op::ps_mul:
      arith2("psMul", fa, fc);
      return true;
    case Op::ps_div:
      arith2("psDiv", fa, fb);
      return true;
    case Op::ps_muls0:
      scalar2("psMuls0", 0);
      return true;
    case Op::ps_muls1:
      scalar2("psMuls1", 1);
      return true;
    case Op::ps_madd:
      fused("psMadd", false, false, -1);
      return true;
    case Op::ps_msub:
      fused("psMsub", true, false, -1);
      return true;
    case Op::ps_nmadd:
      fused("psNmadd", false, true, -1);
      return true;
    case Op::ps_nmsub:
      fused("psNmsub", true, true, -1);
      return true;
    case Op::ps_madds0:
      fused("psMadds0", false, false, 0);
      return true;
    case Op::ps_madds1:
      fused("psMadds1", false, false, 1);
      return true;
    case Op::ps_sum0:
      sum(0);
      return true;
    case Op::ps_sum1:
      sum(1);
      return true;
    case Op::ps_merge00:
      moves(slot(fa, 0), slot(fb, 0), "#", "#", true);
      return true;
    case Op::ps_merge01:
      moves(slot(fa, 0), slot(fb, 1), "#", "#", true);
      return true;
    case Op::ps_merge10:
      moves(slot(fa, 1), slot(fb, 0), "#", "#", true);
      return true;
    case Op::ps_merge11:
      moves(slot(fa, 1), slot(fb, 1), "#", "#", true);
      return true;
    case Op::ps_sel:
      moves(sel(0), sel(1), "#", "#", true);
      return true;
    case Op::ps_res:
      moves({"f32", "f32(fres(" + D(fb, 0) + "))", true}, {"f32", "f32(fres(" + D(fb, 1) + "))", true}, "#", "#", true);
      return true;
    case Op::ps_rsqrte:
      moves({"f32", "single::nearest(frsqrte(" + D(fb, 0) + "))", true},
            {"f32", "single::nearest(frsqrte(" + D(fb, 1) + "))", true}, "#", "#", true);
      return true;
    // The moves leave cr[1] alone, also with Rc; the sign changes keep a single a single.
    case Op::ps_mr:
      moves(slot(fb, 0), slot(fb, 1), "#", "#", false);
      return true;
    case Op::ps_neg:
      moves(slot(fb, 0), slot(fb, 1), "-#", "ppc::fp::negate(#)", false);
      return true;
    case Op::ps_abs:
      moves(slot(fb, 0), slot(fb, 1), "__builtin_fabsf(#)", "ppc::fp::absolute(#)", false);
      return true;
    case Op::ps_nabs:
      moves(slot(fb, 0), slot(fb, 1), "-__builtin_fabsf(#)", "ppc::fp::negAbsolute(#)", false);
      return true;
    case Op::ps_cmpu0:
    case Op::ps_cmpo0:
      compare(x, 0);
      return true;
    case Op::ps_cmpu1:
    case Op::ps_cmpo1:
      compare(x, 1);
      return true;
    default:
      return false;
  }
}

}  // namespace recomp
