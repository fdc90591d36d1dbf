// Floating point: loads and stores with their conversions, arithmetic,
// moves, compares and the status register. A slot known to hold a single
// lives in a host float (G); where an operation needs its double it widens
// (D for arithmetic, Dx bit for bit); single-precision results are floats.
#include "fnwriter.h"

namespace recomp {

using ppc::Op;

namespace {

// The operation of a scalar instruction by name, for the helpers of both
// representations.
const char* arith(Op op) {
  switch (op) {
    case Op::fadd:
    case Op::fadds:
      return "add";
    case Op::fsub:
    case Op::fsubs:
      return "sub";
    case Op::fmul:
    case Op::fmuls:
      return "mul";
    case Op::fdiv:
    case Op::fdivs:
      return "div";
    case Op::fmadd:
    case Op::fmadds:
      return "madd";
    case Op::fmsub:
    case Op::fmsubs:
      return "msub";
    case Op::fnmadd:
    case Op::fnmadds:
      return "nmadd";
    case Op::fnmsub:
    case Op::fnmsubs:
      return "nmsub";
    default:
      return nullptr;
  }
}

}  // namespace

bool FnWriter::emitFloatMemory(const Insn& x) {
  const ppc::Inst& in = x.in;
  const u32 fd = in.rd();
  // The word a single store writes: a single's own bits, or the store rule.
  auto word = [&](u32 n, int slot) {
    return isSingle(n, slot) ? "single::bits(" + G(n, slot) + ")" : "d2s(" + F(n, slot) + ")";
  };
  auto lfs = [&](const std::string& ea, bool update) {
    put("{ u32 ea = " + ea + "; " + GWs(fd) + " = single::fromBits(" + ld(x, 4, "ea") + ");" + upd(x, update) + " }");
  };
  // Off the stack pointer, two words: stack temporaries are written a word at a time.
  auto lfd = [&](const std::string& ea, bool update) {
    std::string v = in.ra() == 1 ? "load64WordsAt(" + MEM() + ", ea, " + x.pcs + ")" : ld8(x, "ea");
    put("{ u32 ea = " + ea + "; " + FW(fd, 0) + " = ppc::fp::fromBits(" + v + ");" + upd(x, update) + " }");
  };
  auto stfs = [&](const std::string& ea, bool update) {
    put("{ u32 ea = " + ea + "; " + st(x, 4, "ea", word(fd, 0)) + ";" + upd(x, update) + " }");
  };
  auto stfd = [&](const std::string& ea, bool update) {
    put("{ u32 ea = " + ea + "; " + st8(x, "ea", "ppc::fp::bits(" + Dx(fd) + ")") + ";" + upd(x, update) + " }");
  };
  switch (x.op) {
    case Op::lfs:
    case Op::lfsu:
      lfs(dform(x), x.op == Op::lfsu);
      return true;
    case Op::lfsx:
    case Op::lfsux:
      lfs(xform(x), x.op == Op::lfsux);
      return true;
    case Op::lfd:
    case Op::lfdu:
      lfd(dform(x), x.op == Op::lfdu);
      return true;
    case Op::lfdx:
    case Op::lfdux:
      lfd(xform(x), x.op == Op::lfdux);
      return true;
    case Op::stfs:
    case Op::stfsu:
      stfs(dform(x), x.op == Op::stfsu);
      return true;
    case Op::stfsx:
    case Op::stfsux:
      stfs(xform(x), x.op == Op::stfsux);
      return true;
    case Op::stfd:
    case Op::stfdu:
      stfd(dform(x), x.op == Op::stfdu);
      return true;
    case Op::stfdx:
    case Op::stfdux:
      stfd(xform(x), x.op == Op::stfdux);
      return true;
    case Op::stfiwx:
      put(st(x, 4, xform(x), "ppc::fp::lowWord(" + Dx(fd) + ")") + ";");
      return true;
    // Paired-single moves: the float types inline, the integer types through
    // the quantising routines, kept off the hot path so that values live
    // across the loop are not spilled around their calls.
    case Op::psq_l:
    case Op::psq_lu:
    case Op::psq_lx:
    case Op::psq_lux: {
      const bool indexed = x.op == Op::psq_lx || x.op == Op::psq_lux;
      const bool update = x.op == Op::psq_lu || x.op == Op::psq_lux;
      const bool w = indexed ? in.psWx() : in.psW();
      const std::string ea = indexed ? xform(x) : dispEA(x, in.psD());
      const std::string q = GQR(indexed ? in.psIx() : in.psI());
      const std::string d0 = GW(fd, 0), d1 = GW(fd, 1);
      put("{ u32 ea = " + ea + "; u32 q = " + q + "; if (q & 0x40000) [[unlikely]] { PsPair p = psqLoad(ea, " +
          (w ? "true" : "false") + ", q, " + x.pcs + "); " + d0 + " = f32(p.p0); " + d1 + " = f32(p.p1); } else { " +
          (w ? d0 + " = single::fromBits(" + ld(x, 4, "ea") + "); " + d1 + " = 1.0f;"
             : "u64 v = " + ld8(x, "ea") + "; " + d0 + " = single::fromBits(u32(v >> 32)); " + d1 +
                   " = single::fromBits(u32(v));") +
          " }" + upd(x, update) + " }");
      return true;
    }
    case Op::psq_st:
    case Op::psq_stu:
    case Op::psq_stx:
    case Op::psq_stux: {
      const bool indexed = x.op == Op::psq_stx || x.op == Op::psq_stux;
      const bool update = x.op == Op::psq_stu || x.op == Op::psq_stux;
      const bool w = indexed ? in.psWx() : in.psW();
      const std::string ea = indexed ? xform(x) : dispEA(x, in.psD());
      const std::string q = GQR(indexed ? in.psIx() : in.psI());
      put("{ u32 ea = " + ea + "; u32 q = " + q + "; if (q & 0x4) [[unlikely]] { psqStore(ea, " +
          (w ? "true" : "false") + ", q, " + Dx(fd, 0) + ", " + Dx(fd, 1) + ", " + x.pcs + "); } else { " +
          (w ? st(x, 4, "ea", word(fd, 0)) : st8(x, "ea", "u64(" + word(fd, 0) + ") << 32 | " + word(fd, 1))) +
          "; }" + upd(x, update) + " }");
      return true;
    }
    default:
      return false;
  }
}

// The comparison of slot `slot` of frA and frB into cr[crfD] and FPCC, left
// to be built from its operands: floats where both are singles.
void FnWriter::compare(const Insn& x, int slot) {
  const u32 fa = x.in.ra(), fb = x.in.rb(), crf = x.in.crfd();
  const bool singles = isSingle(fa, slot) && isSingle(fb, slot);
  const std::string a = singles ? G(fa, slot) : D(fa, slot), b = singles ? G(fb, slot) : D(fb, slot);
  if (fn_.ctxSaveCall) {  // no locals in that frame
    put("{ u8 c = ppc::fp::cmpCode(" + a + ", " + b + "); ctx.cr[" + std::to_string(crf) +
        "] = c; ctx.fpscr = ppc::fp::withFpcc(ctx.fpscr, c); }");
    return;
  }
  usesFpcc_ = dirtyFpcc_ = true;
  usesFpccS_ |= singles;
  // FPCC too is left to be built from the operands (fpcc's bit 7, or 6 for singles, says so).
  const std::string n = "cr" + std::to_string(crf);
  const std::string c = crLazyF(crf, a, b, singles);
  const std::string fx = singles ? "fpxs" : "fpx", fy = singles ? "fpys" : "fpy", mark = singles ? "0x40" : "0x80";
  put(c.empty() ? fx + " = " + a + "; " + fy + " = " + b + "; fpcc = " + mark + ";"
                : c.substr(1) + " " + fx + " = " + n + (singles ? "p" : "x") + "; " + fy + " = " + n +
                      (singles ? "q" : "y") + "; fpcc = " + mark + ";");
}

bool FnWriter::emitFloat(const Insn& x) {
  const ppc::Inst& in = x.in;
  const u32 fd = in.rd(), fa = in.ra(), fb = in.rb(), fc = in.rc();
  const std::string rec1 = x.rc ? " ctx.cr[1] = ppc::fp::rec(ctx.fpscr);" : "";
  // Results: a double in slot 0, or one single in both slots.
  auto fdbl = [&](const std::string& v) { put(FW(fd, 0) + " = " + v + ";" + rec1); };
  auto fsgl = [&](const std::string& v) { put(GWs(fd) + " = " + v + ";" + rec1); };
  // The fused forms: over singles as floats; with frA and frC singles, their
  // product is exact in double and needs no FMA; else the host's FMA.
  auto fused = [&](const char* fn) {
    if (isSingle(fa, 0) && isSingle(fc, 0))
      return std::string("ppc::fp::") + fn + "<true>(" + D(fa) + ", " + D(fc) + ", " + D(fb) + ")";
    return std::string("ppc::fp::") + fn + "(" + D(fa) + ", " + D(fc) + ", " + D(fb) + ", " + HASFMA() + ")";
  };
  // The moves keep a single a single; slot 1 keeps what it held.
  auto move = [&](const char* floatForm, const char* doubleForm) {
    if (isSingle(fb, 0)) {
      const std::string b = G(fb, 0);
      std::string v = floatForm;
      for (size_t at; (at = v.find('#')) != std::string::npos;) v.replace(at, 1, b);
      put(GW(fd, 0) + " = " + v + ";" + rec1);
    } else {
      fdbl(std::string(doubleForm) + "(" + F(fb) + ")");
    }
  };
  // The status moves see the comparison code and may change it.
  const bool inCtx = fn_.ctxSaveCall != 0;
  auto fpscrIn = [&] { return inCtx ? Code() : Code(Sync{Sync::FpccOut}) + " "; };
  auto fpscrOut = [&] { return inCtx ? Code() : " " + Code(Sync{Sync::FpccIn}); };

  switch (x.op) {
    // Double precision: slot 0 only. Each operation rounds once.
    case Op::fadd:
    case Op::fsub:
      fdbl(std::string("ppc::fp::") + arith(x.op) + "(" + D(fa) + ", " + D(fb) + ")");
      return true;
    case Op::fmul:
      fdbl("ppc::fp::mul(" + D(fa) + ", " + D(fc) + ")");
      return true;
    case Op::fdiv:
      fdbl("ppc::fp::div(" + D(fa) + ", " + D(fb) + ")");
      return true;
    case Op::fsqrt:
      fdbl("ppc::fp::squareRoot(" + D(fb) + ")");
      return true;
    case Op::fmadd:
    case Op::fmsub:
    case Op::fnmadd:
    case Op::fnmsub:
      fdbl(fused(arith(x.op)));
      return true;
    case Op::fsel:
      if (isSingle(fc, 0) && isSingle(fb, 0)) {
        put(GW(fd, 0) + " = " + D(fa) + " >= 0.0 ? " + G(fc) + " : " + G(fb) + ";" + rec1);
        return true;
      }
      fdbl("ppc::fp::sel(" + D(fa) + ", " + Dx(fc) + ", " + Dx(fb) + ")");
      return true;
    case Op::frsqrte:
      fdbl("frsqrte(" + D(fb) + ")");
      return true;
    case Op::fmr:
      move("#", "");
      return true;
    case Op::fneg:
      move("-#", "ppc::fp::negate");
      return true;
    case Op::fabs:
      move("__builtin_fabsf(#)", "ppc::fp::absolute");
      return true;
    case Op::fnabs:
      move("-__builtin_fabsf(#)", "ppc::fp::negAbsolute");
      return true;
    case Op::fctiw:
    case Op::fctiwz:
      fdbl("ppc::fp::intPattern(fctiw(ctx, " + D(fb) + (x.op == Op::fctiwz ? ", true))" : ", false))"));
      return true;

    // Single precision: both slots, as floats.
    case Op::frsp:
      fsgl(isSingle(fb, 0) ? "single::round(" + G(fb) + ")" : "single::nearest(" + F(fb) + ")");
      return true;
    case Op::fadds:
    case Op::fsubs:
    case Op::fdivs:
      if (isSingle(fa, 0) && isSingle(fb, 0))
        fsgl(std::string("single::") + arith(x.op) + "(" + G(fa) + ", " + G(fb) + ")");
      else
        fsgl(std::string("single::nearest(ppc::fp::") + arith(x.op) + "(" + D(fa) + ", " + D(fb) + "))");
      return true;
    case Op::fmuls:
      if (isSingle(fa, 0) && isSingle(fc, 0))
        fsgl("single::mul(" + G(fa) + ", " + G(fc) + ")");
      else
        fsgl("single::nearest(ppc::fp::mul(" + D(fa) + ", " + D(fc) + "))");
      return true;
    case Op::fsqrts:
      fsgl("single::nearest(ppc::fp::squareRoot(" + D(fb) + "))");
      return true;
    case Op::fres:
      fsgl("f32(fres(" + D(fb) + "))");  // already a single
      return true;
    case Op::fmadds:
    case Op::fmsubs:
    case Op::fnmadds:
    case Op::fnmsubs: {
      const char* fn = arith(x.op);
      const bool neg = x.op == Op::fnmadds || x.op == Op::fnmsubs;
      const bool sub = x.op == Op::fmsubs || x.op == Op::fnmsubs;
      if (isSingle(fa, 0) && isSingle(fc, 0) && isSingle(fb, 0)) {
        if (accumulates(x)) {
          const std::string r = "single::maddChain(" + G(fa) + ", " + G(fc) + ", " + G(fb) + (sub ? ", true, " : ", false, ") +
                                HASFMA() + ")";
          fsgl(neg ? "single::negResult(" + r + ")" : r);
          return true;
        }
        fsgl(std::string("single::") + fn + "(" + G(fa) + ", " + G(fc) + ", " + G(fb) + ")");
        return true;
      }
      // The negation is of the result rounded to single.
      const char* base = x.op == Op::fmadds || x.op == Op::fnmadds ? "madd" : "msub";
      const std::string r = "single::nearest(" + fused(base) + ")";
      fsgl(neg ? "single::negResult(" + r + ")" : r);
      return true;
    }

    // Compares and the status register.
    case Op::fcmpu:
    case Op::fcmpo:
      compare(x, 0);
      return true;
    case Op::mffs:
      put(fpscrIn() + FW(fd, 0) + " = ppc::fp::intPattern(ctx.fpscr);" + rec1);
      return true;
    case Op::mtfsf:
      if (in.fm() == 0xFF)
        put(fpscrIn() + "ctx.fpscr = ppc::fp::lowWord(" + Dx(fb) + ");" + rec1 + fpscrOut());
      else
        put(fpscrIn() + "ctx.fpscr = ppc::fp::mtfsf(ctx.fpscr, " + hexu(in.fm()) + ", " + Dx(fb) + ");" + rec1 +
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
    default:
      return false;
  }
}

bool FnWriter::accumulates(const Insn& x) const {
  const u32 fd = x.in.rd();
  if (fd != x.in.rb()) return false;
  // The innermost loop: the back edge after it whose target lies before it.
  u32 head = 0, tail = ~0u;
  for (u32 b : fn_.backEdges) {
    const u32 t = branchTarget(*img_.word(b), b);
    if (t <= x.pc && b >= x.pc && b - t < tail - head) head = t, tail = b;
  }
  if (tail == ~0u) return false;
  for (u32 pc : fn_.code) {
    if (pc < head || pc > tail) continue;
    const u32 word = *img_.word(pc);
    const ppc::Inst in{word};
    const Op op = ppc::decode(word);
    const bool writes = (ppc::formOf(op).flags & ppc::kWrF) && in.rd() == fd;
    const bool chain = (op == Op::fmadds || op == Op::fmsubs || op == Op::fnmadds || op == Op::fnmsubs) && in.rb() == fd;
    if ((writes && !chain) || isCall(word)) return false;
  }
  return true;
}

}  // namespace recomp
