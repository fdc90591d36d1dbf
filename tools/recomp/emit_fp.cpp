// Floating point and paired singles: loads and stores with their
// conversions, arithmetic, compares and the status register.
#include "fnwriter.h"

namespace recomp {

using ppc::Op;

bool FnWriter::emitFloat(const Insn& x) {
  const ppc::Inst& in = x.in;
  const bool rc = x.rc;
  const u32 fd = in.rd(), fa = in.ra(), fb = in.rb(), fc = in.rc();
  const std::string rec1 = rc ? " ctx.cr[1] = ppc::fp::rec(ctx.fpscr);" : "";
  auto fdbl = [&](const std::string& v) { put(FW(fd, 0) + " = " + v + ";" + rec1); };
  auto fsgl = [&](const std::string& v) {
    put("{ f64 v = " + v + "; " + FW(fd, 0) + " = v; " + FW(fd, 1) + " = v; }" + rec1);
    setArith(fd);
  };
  auto pair = [&](u32 n) { return "ppc::fp::Pair{" + F(n, 0) + ", " + F(n, 1) + "}"; };
  auto pset = [&](const std::string& v, bool record) {
    put("{ ppc::fp::Pair p = " + v + "; " + FW(fd, 0) + " = p.p0; " + FW(fd, 1) + " = p.p1; }" + (record ? rec1 : ""));
  };
  auto ps2 = [&](const char* fn, u32 x, u32 y) {
    pset(std::string("ppc::fp::") + fn + "(" + pair(x) + ", " + pair(y) + ")", true);
  };
  auto ps3 = [&](const char* fn) {
    pset(std::string("ppc::fp::") + fn + "(" + pair(fa) + ", " + pair(fc) + ", " + pair(fb) + ")", true);
  };
  // The moves: a sign change keeps a single a single (slot 1 of a scalar
  // move keeps what it held); a merge takes slot `a` of frA and `b` of frB.
  auto fmove = [&](const std::string& v) {
    bool s0 = isSingle(fb, 0), q0 = isQuiet(fb, 0);
    fdbl(v);
    setSingle(fd, s0, isSingle(fd, 1));
    setQuiet(fd, q0, isQuiet(fd, 1));
  };
  auto psMove = [&](const std::string& v) {
    bool s0 = isSingle(fb, 0), s1 = isSingle(fb, 1), q0 = isQuiet(fb, 0), q1 = isQuiet(fb, 1);
    pset(v, false);
    setSingle(fd, s0, s1);
    setQuiet(fd, q0, q1);
  };
  auto psMerge = [&](const char* fn, int a, int b) {
    bool s0 = isSingle(fa, a), s1 = isSingle(fb, b), q0 = isQuiet(fa, a), q1 = isQuiet(fb, b);
    ps2(fn, fa, fb);
    setSingle(fd, s0, s1);
    setQuiet(fd, q0, q1);
  };
  // The fused paired forms; `cs` the slot of frC each slot multiplies by (-1: its own).
  auto psFused = [&](const char* fn, int cs) {
    bool exact = isSingle(fa, 0) && isSingle(fa, 1) &&
                 (cs < 0 ? isSingle(fc, 0) && isSingle(fc, 1) : isSingle(fc, cs));
    pset(std::string("ppc::fp::") + fn + (exact ? "<true>(" : "(") + pair(fa) + ", " + pair(fc) + ", " + pair(fb) + ")",
         true);
    setArith(fd);
  };
  auto fma3 = [&](const char* fn) {
    bool exact = isSingle(fa, 0) && isSingle(fc, 0);
    return std::string("ppc::fp::") + fn + (exact ? "<true>(" : "(") + F(fa) + ", " + F(fc) + ", " + F(fb) + ")";
  };
  auto compare = [&](int slot) {
    std::string code = "ppc::fp::cmpCode(" + F(fa, slot) + ", " + F(fb, slot) + ")";
    std::string cr = "ctx.cr[" + std::to_string(in.crfd()) + "]";
    if (fn_.ctxSaveCall) {  // no locals in that frame
      put("{ u8 c = " + code + "; " + cr + " = c; ctx.fpscr = ppc::fp::withFpcc(ctx.fpscr, c); }");
      return;
    }
    usesFpcc_ = dirtyFpcc_ = true;
    // FPCC too is left to be built from the operands (fpcc's bit 7 says so).
    std::string n = "cr" + std::to_string(in.crfd());
    std::string c = crLazyF(in.crfd(), F(fa, slot), F(fb, slot));
    put(c.empty() ? "fpx = " + F(fa, slot) + "; fpy = " + F(fb, slot) + "; fpcc = 0x80;"
                  : c.substr(1) + " fpx = " + n + "x; fpy = " + n + "y; fpcc = 0x80;");
  };
  // The status moves see the comparison code and may change it.
  const bool inCtx = fn_.ctxSaveCall != 0;
  auto fpscrIn = [&] { return inCtx ? Code() : Code(Sync{Sync::FpccOut}) + " "; };
  auto fpscrOut = [&] { return inCtx ? Code() : " " + Code(Sync{Sync::FpccIn}); };
    auto lfs = [&](const std::string& ea, bool update) {
    // A value that is only ever an operand of arithmetic needs no NaN test.
    const bool raw = fpRaw_.out[at_] & (1u << fd);
    put("{ u32 ea = " + ea + "; f64 v = " + (raw ? "s2d(" : "s2dOperand(") + ld(x, 4, "ea") + "); " + FW(fd, 0) +
        " = v; " + FW(fd, 1) + " = v;" + upd(x, update) + " }");
    setSingle(fd, true, true);
    setQuiet(fd, !raw, !raw);
  };
  // Off the stack pointer, two words: stack temporaries are written a word at a time.
  auto lfd = [&](const std::string& ea, bool update) {
    std::string v = in.ra() == 1 ? "load64WordsAt(" + MEM() + ", ea, " + x.pcs + ")" : ld8(x, "ea");
    put("{ u32 ea = " + ea + "; " + FW(fd, 0) + " = ppc::fp::fromBits(" + v + ");" + upd(x, update) + " }");
  };
  // A slot as the word a single store writes; a known single takes the host conversion.
  auto toSingleWord = [&](u32 n, int slot) {
    const char* conv = !isSingle(n, slot) ? "d2s(" : isQuiet(n, slot) ? "d2sQuiet(" : "d2sOfSingle(";
    return conv + F(n, slot) + ")";
  };
  // A pair as the doubleword a paired store writes; two known singles convert together.
  auto pairWord = [&](u32 n) {
    if (!isSingle(n, 0) || !isSingle(n, 1)) return "u64(" + toSingleWord(n, 0) + ") << 32 | " + toSingleWord(n, 1);
    const bool quiet = isQuiet(n, 0) && isQuiet(n, 1);
    return "d2sPairOfSingles(" + F(n, 0) + ", " + F(n, 1) + (quiet ? ", true)" : ", false)");
  };
  auto stfs = [&](const std::string& ea, bool update) {
    put("{ u32 ea = " + ea + "; " + st(x, 4, "ea", toSingleWord(fd, 0)) + ";" + upd(x, update) + " }");
  };
  auto stfd = [&](const std::string& ea, bool update) {
    put("{ u32 ea = " + ea + "; " + st8(x, "ea", "ppc::fp::bits(" + F(fd) + ")") + ";" + upd(x, update) + " }");
  };
  // Paired-single moves: the float types inline, the integer types through the quantising routines, kept
  // off the hot path so that values live across the loop are not spilled around their calls.
  auto psqL = [&](const std::string& ea, bool update, bool w, u32 i) {
    std::string d0 = FW(fd, 0), d1 = FW(fd, 1);
    put("{ u32 ea = " + ea + "; u32 q = " + GQR(i) +
        "; if (q & 0x40000) [[unlikely]] { PsPair p = psqLoad(ea, " + (w ? "true" : "false") + ", q, " + x.pcs + "); " + d0 +
        " = p.p0; " + d1 + " = p.p1; } else { " +
        (w ? d0 + " = s2d(" + ld(x, 4, "ea") + "); " + d1 + " = 1.0;"
           : "SinglePair s = s2dPair(" + ld8(x, "ea") + "); " + d0 + " = s.p0; " + d1 + " = s.p1;") +
        " }" + upd(x, update) + " }");
    setSingle(fd, true, true);  // the dequantised values are singles too
  };
  auto psqSt = [&](const std::string& ea, bool update, bool w, u32 i) {
    std::string s0 = F(fd, 0), s1 = F(fd, 1);
    put("{ u32 ea = " + ea + "; u32 q = " + GQR(i) + "; if (q & 0x4) [[unlikely]] { psqStore(ea, " +
        (w ? "true" : "false") + ", q, " + s0 + ", " + s1 + ", " + x.pcs + "); } else { " +
        (w ? st(x, 4, "ea", toSingleWord(fd, 0))
           : st8(x, "ea", pairWord(fd))) +
        "; }" +
        upd(x, update) + " }");
  };
  switch (x.op) {
    // Floating-point loads and stores.
    case Op::lfs:
      lfs(dform(x), false);
      return true;
    case Op::lfsu:
      lfs(dform(x), true);
      return true;
    case Op::lfsx:
      lfs(xform(x), false);
      return true;
    case Op::lfsux:
      lfs(xform(x), true);
      return true;
    case Op::lfd:
      lfd(dform(x), false);
      return true;
    case Op::lfdu:
      lfd(dform(x), true);
      return true;
    case Op::lfdx:
      lfd(xform(x), false);
      return true;
    case Op::lfdux:
      lfd(xform(x), true);
      return true;
    case Op::stfs:
      stfs(dform(x), false);
      return true;
    case Op::stfsu:
      stfs(dform(x), true);
      return true;
    case Op::stfsx:
      stfs(xform(x), false);
      return true;
    case Op::stfsux:
      stfs(xform(x), true);
      return true;
    case Op::stfd:
      stfd(dform(x), false);
      return true;
    case Op::stfdu:
      stfd(dform(x), true);
      return true;
    case Op::stfdx:
      stfd(xform(x), false);
      return true;
    case Op::stfdux:
      stfd(xform(x), true);
      return true;
    case Op::stfiwx:
      put(st(x, 4, xform(x), "ppc::fp::lowWord(" + F(fd) + ")") + ";");
      return true;
    case Op::psq_l:
    case Op::psq_lu:
      psqL(dispEA(x, in.psD()), x.op == Op::psq_lu, in.psW(), in.psI());
      return true;
    case Op::psq_st:
    case Op::psq_stu:
      psqSt(dispEA(x, in.psD()), x.op == Op::psq_stu, in.psW(), in.psI());
      return true;
    case Op::psq_lx:
    case Op::psq_lux:
      psqL(xform(x), x.op == Op::psq_lux, in.psWx(), in.psIx());
      return true;
    case Op::psq_stx:
    case Op::psq_stux:
      psqSt(xform(x), x.op == Op::psq_stux, in.psWx(), in.psIx());
      return true;

    // Double precision: slot 0 only. Each operation rounds once.
    case Op::fadd:
      fdbl("ppc::fp::add(" + F(fa) + ", " + F(fb) + ")");
      return true;
    case Op::fsub:
      fdbl("ppc::fp::sub(" + F(fa) + ", " + F(fb) + ")");
      return true;
    case Op::fmul:
      fdbl("ppc::fp::mul(" + F(fa) + ", " + F(fc) + ")");
      return true;
    case Op::fdiv:
      fdbl("ppc::fp::div(" + F(fa) + ", " + F(fb) + ")");
      return true;
    case Op::fsqrt:
      fdbl("ppc::fp::squareRoot(" + F(fb) + ")");
      return true;
    case Op::fmadd:
      fdbl(fma3("madd"));
      return true;
    case Op::fmsub:
      fdbl(fma3("msub"));
      return true;
    case Op::fnmadd:
      fdbl(fma3("nmadd"));
      return true;
    case Op::fnmsub:
      fdbl(fma3("nmsub"));
      return true;
    case Op::fsel:
      fdbl("ppc::fp::sel(" + F(fa) + ", " + F(fc) + ", " + F(fb) + ")");
      return true;
    case Op::frsqrte:
      fdbl("frsqrte(" + F(fb) + ")");
      return true;
    case Op::fmr:
      fmove(F(fb));
      return true;
    case Op::fneg:
      fmove("ppc::fp::negate(" + F(fb) + ")");
      return true;
    case Op::fabs:
      fmove("ppc::fp::absolute(" + F(fb) + ")");
      return true;
    case Op::fnabs:
      fmove("ppc::fp::negAbsolute(" + F(fb) + ")");
      return true;
    case Op::fctiw:
    case Op::fctiwz:
      fdbl("ppc::fp::intPattern(fctiw(ctx, " + F(fb) + (x.op == Op::fctiwz ? ", true))" : ", false))"));
      return true;

    // Single precision: one rounding through the host float, both slots.
    case Op::frsp:
      fsgl("ppc::fp::single(" + F(fb) + ")");
      return true;
    case Op::fadds:
      fsgl("ppc::fp::single(ppc::fp::add(" + F(fa) + ", " + F(fb) + "))");
      return true;
    case Op::fsubs:
      fsgl("ppc::fp::single(ppc::fp::sub(" + F(fa) + ", " + F(fb) + "))");
      return true;
    case Op::fmuls:
      fsgl("ppc::fp::single(ppc::fp::mul(" + F(fa) + ", " + F(fc) + "))");
      return true;
    case Op::fdivs:
      fsgl("ppc::fp::single(ppc::fp::div(" + F(fa) + ", " + F(fb) + "))");
      return true;
    case Op::fsqrts:
      fsgl("ppc::fp::single(ppc::fp::squareRoot(" + F(fb) + "))");
      return true;
    case Op::fres:
      fsgl("fres(" + F(fb) + ")");
      return true;
    case Op::fmadds:
      fsgl(fma3("madds"));
      return true;
    case Op::fmsubs:
      fsgl(fma3("msubs"));
      return true;
    case Op::fnmadds:
      fsgl(fma3("nmadds"));
      return true;
    case Op::fnmsubs:
      fsgl(fma3("nmsubs"));
      return true;

    // Compares and the status register.
    case Op::fcmpu:
    case Op::fcmpo:
    case Op::ps_cmpu0:
    case Op::ps_cmpo0:
      compare(0);
      return true;
    case Op::ps_cmpu1:
    case Op::ps_cmpo1:
      compare(1);
      return true;
    case Op::mffs:
      put(fpscrIn() + FW(fd, 0) + " = ppc::fp::intPattern(ctx.fpscr);" + rec1);
      return true;
    case Op::mtfsf:
      if (in.fm() == 0xFF)
        put(fpscrIn() + "ctx.fpscr = ppc::fp::lowWord(" + F(fb) + ");" + rec1 + fpscrOut());
      else
        put(fpscrIn() + "ctx.fpscr = ppc::fp::mtfsf(ctx.fpscr, " + hexu(in.fm()) + ", " + F(fb) + ");" + rec1 +
            fpscrOut());
      return true;
    case Op::mtfsfi:
      put(fpscrIn() + "ctx.fpscr = ppc::fp::mtfsfi(ctx.fpscr, " + std::to_string(in.crfd()) + ", " +
          std::to_string(in.imm4()) + ");" + rec1 + fpscrOut());
      return true;
    case Op::mtfsb0:
      put(fpscrIn() + "ctx.fpscr &= " + hexu(~(0x80000000u >> in.crbd())) + ";" + rec1 + fpscrOut());
      return true;
    case Op::mtfsb1:
      put(fpscrIn() + "ctx.fpscr |= " + hexu(0x80000000u >> in.crbd()) + ";" + rec1 + fpscrOut());
      return true;
    case Op::mcrfs:
      put(fpscrIn() + "{ auto m = ppc::fp::mcrfs(ctx.fpscr, " + std::to_string(in.crfs()) + "); ctx.cr[" +
          std::to_string(in.crfd()) + "] = m.field; ctx.fpscr = m.fpscr; }" + fpscrOut());
      return true;

    // Paired singles: each slot by the scalar single-precision rule.
    case Op::ps_add:
      ps2("psAdd", fa, fb);
      setArith(fd);
      return true;
    case Op::ps_sub:
      ps2("psSub", fa, fb);
      setArith(fd);
      return true;
    case Op::ps_mul:
      ps2("psMul", fa, fc);
      setArith(fd);
      return true;
    case Op::ps_div:
      ps2("psDiv", fa, fb);
      setArith(fd);
      return true;
    case Op::ps_muls0:
      ps2("psMuls0", fa, fc);
      setArith(fd);
      return true;
    case Op::ps_muls1:
      ps2("psMuls1", fa, fc);
      setArith(fd);
      return true;
    case Op::ps_merge00:
      psMerge("psMerge00", 0, 0);
      return true;
    case Op::ps_merge01:
      psMerge("psMerge01", 0, 1);
      return true;
    case Op::ps_merge10:
      psMerge("psMerge10", 1, 0);
      return true;
    case Op::ps_merge11:
      psMerge("psMerge11", 1, 1);
      return true;
    case Op::ps_madd:
      psFused("psMadd", -1);
      return true;
    case Op::ps_msub:
      psFused("psMsub", -1);
      return true;
    case Op::ps_nmadd:
      psFused("psNmadd", -1);
      return true;
    case Op::ps_nmsub:
      psFused("psNmsub", -1);
      return true;
    case Op::ps_madds0:
      psFused("psMadds0", 0);
      return true;
    case Op::ps_madds1:
      psFused("psMadds1", 1);
      return true;
    // One slot a sum, the other frC's as it was.
    case Op::ps_sum0: {
      bool s1 = isSingle(fc, 1), q1 = isQuiet(fc, 1);
      ps3("psSum0");
      setSingle(fd, true, s1);
      setQuiet(fd, true, q1);
      return true;
    }
    case Op::ps_sum1: {
      bool s0 = isSingle(fc, 0), q0 = isQuiet(fc, 0);
      ps3("psSum1");
      setSingle(fd, s0, true);
      setQuiet(fd, q0, true);
      return true;
    }
    case Op::ps_sel: {
      bool s0 = isSingle(fc, 0) && isSingle(fb, 0), s1 = isSingle(fc, 1) && isSingle(fb, 1);
      ps3("psSel");
      setSingle(fd, s0, s1);
      return true;
    }
    case Op::ps_res:
      pset("ppc::fp::Pair{fres(" + F(fb, 0) + "), fres(" + F(fb, 1) + ")}", true);
      setArith(fd);
      return true;
    case Op::ps_rsqrte:
      pset("ppc::fp::Pair{ppc::fp::single(frsqrte(" + F(fb, 0) + ")), ppc::fp::single(frsqrte(" + F(fb, 1) + "))}",
           true);
      setSingle(fd, true, true);
      return true;
    // The moves leave cr[1] alone, also with Rc; the sign changes keep a single a single.
    case Op::ps_mr:
      psMove(pair(fb));
      return true;
    case Op::ps_neg:
      psMove("ppc::fp::psNeg(" + pair(fb) + ")");
      return true;
    case Op::ps_abs:
      psMove("ppc::fp::psAbs(" + pair(fb) + ")");
      return true;
    case Op::ps_nabs:
      psMove("ppc::fp::psNabs(" + pair(fb) + ")");
      return true;

    default:
      return false;
  }
}

}  // namespace recomp
