/*
 * Works out, going backward over a function's code, which members of a 32-register set may still
 * be read around each instruction. crEffect gives the condition-register reads and writes of one
 * instruction word; liveness combines such effects along branches and fall-through until nothing
 * changes. crLiveness joins the two, and another register set can be followed by passing liveness
 * a different effect function.
 */
#include "crlive.h"

#include <algorithm>

#include "ppc/forms.h"

namespace recomp {

using ppc::Inst;
using ppc::Op;

CrEffect crEffect(u32 word) {
  Inst in{word};
  Op op = ppc::decode(word);
  const u32 f = ppc::formOf(op).flags;
  CrEffect e;
  // A sure write is also a possible one, so def stays a subset of may.
  auto writes = [&](u32 m) { e.def |= m, e.may |= m; };
  auto bit = [](u32 b) { return 1u << b; };
  switch (op) {
    case Op::cmp:
    case Op::cmpl:
    case Op::cmpi:
    case Op::cmpli:
    case Op::mcrxr:
    case Op::fcmpu:
    case Op::fcmpo:
    case Op::ps_cmpu0:
    case Op::ps_cmpo0:
    case Op::ps_cmpu1:
    case Op::ps_cmpo1:
    case Op::mcrfs:
      writes(crField(in.crfd()));
      return e;
    case Op::mcrf:
      e.use = crField(in.crfs());
      writes(crField(in.crfd()));
      return e;
    case Op::mtcrf:
      // Mask bit 0x80 selects field 0 and 0x01 field 7, so a mask of 0x81 writes those two and
      // leaves the other six alone.
      for (u32 i = 0; i < 8; ++i)
        if (in.fxm() & (0x80u >> i)) writes(crField(i));
      return e;
    case Op::crand:
    case Op::crandc:
    case Op::creqv:
    case Op::crnand:
    case Op::crnor:
    case Op::cror:
    case Op::crorc:
    case Op::crxor:
      e.use = bit(in.ra()) | bit(in.rb());
      writes(bit(in.rd()));
      return e;
    case Op::bc:
    case Op::bclr:
    case Op::bcctr:
      if (in.lk()) e.use = kCrAll;
      // With BO bit 0x10 set the branch ignores the condition, so BI names no bit that is read.
      if (!(in.bo() & 0x10)) e.use |= bit(in.bi());
      return e;
    case Op::b:
      if (in.lk()) e.use = kCrAll;
      return e;
    case Op::mfspr:
    case Op::mtspr: {
      u32 s = in.spr();
      bool inline_ = s == ppc::kSprXer || s == ppc::kSprLr || s == ppc::kSprCtr ||
                     (s >= ppc::kSprGqr0 && s < ppc::kSprGqr0 + 8);
      if (!inline_) e.use = kCrAll;  // the runtime sees the context
      return e;
    }
    case Op::mfcr:
    case Op::dcbz:
    case Op::dcbz_l:
    case Op::stswi:
    case Op::stswx:
    case Op::sc:
    case Op::rfi:
    case Op::tw:
    case Op::twi:
    case Op::invalid:
      e.use = kCrAll;
      return e;
    default:
      break;
  }
  if (f & (ppc::kSystem | ppc::kMulti)) e.use = kCrAll;
  if (f & ppc::kRec) writes(crField(0));
  if ((f & ppc::kRc) && in.rcBit()) {
    // Only may is set: with field 1 in def, liveness would drop an older value that can survive
    // the instruction.
    if (f & ppc::kFloat)
      e.may |= crField(1);  // the moves leave cr[1] alone
    else
      writes(crField(0));
  }
  return e;
}

Liveness liveness(const Program& prog, const Image& img, const Function& fn, RegEffect (*effect)(u32 word),
                  bool contextSees, const std::map<u32, u32>* useAt) {
  const size_t n = fn.code.size();
  // The sets start empty and can only grow from round to round, which is why the loop below ends.
  Liveness l{std::vector<u32>(n, 0), std::vector<u32>(n, 0)};
  auto index = [&](u32 a) -> long {
    // The binary search needs fn.code in ascending order. An address that is not in it gives -1,
    // which liveAt turns into every register.
    auto it = std::lower_bound(fn.code.begin(), fn.code.end(), a);
    return it != fn.code.end() && *it == a ? long(it - fn.code.begin()) : -1;
  };
  auto liveAt = [&](u32 a) {
    long j = index(a);
    return j < 0 ? kAllRegs : l.in[size_t(j)];
  };
  // A branch inside the function; another entry is a tail call, and a back
  // edge passes the safepoint, which sees the whole context.
  auto edge = [&](u32 pc, u32 t) {
    if (t != fn.entry && prog.at(t)) return contextSees ? kAllRegs : 0u;
    if (fn.backEdges.count(pc) && contextSees) return kAllRegs;
    return liveAt(t);
  };
  for (bool changed = true; changed;) {
    changed = false;
    // Going from the last instruction up settles straight code in one round; a branch followed
    // backward may need more, as its target's set is not computed yet.
    for (size_t i = n; i-- > 0;) {
      const u32 pc = fn.code[i], word = *img.word(pc);
      Inst in{word};
      Op op = ppc::decode(word);
      RegEffect e = effect(word);
      if (useAt)
        if (auto u = useAt->find(pc); u != useAt->end()) e.use |= u->second;
      u32 out = 0;
      const bool call = (op == Op::b || op == Op::bc || op == Op::bclr || op == Op::bcctr) && in.lk();
      // Tested before the plain call case, because this call reads every register even when
      // contextSees is false.
      if (pc == fn.ctxSaveCall) {
        e.use = kAllRegs;
      } else if (auto sw = fn.switches.find(pc); sw != fn.switches.end()) {
        if (contextSees)
          e.use = kAllRegs;
        else
          for (u32 t : sw->second) out |= liveAt(t);
      } else if (call) {
        if (contextSees) e.use = kAllRegs;
      } else if (op == Op::b) {
        out |= edge(pc, (in.aa() ? 0 : pc) + in.li());
      } else if (op == Op::bc) {
        out |= edge(pc, (in.aa() ? 0 : pc) + in.bd());
      } else if (op == Op::bclr || op == Op::bcctr) {
        if (contextSees) out = kAllRegs;  // a return or a jump the build cannot follow
      }
      // Adds the path of a branch not taken and of a call that returns. If the last instruction
      // can fall through, pc + 4 is outside fn.code and every register is live.
      if (!endsFlow(word)) out |= liveAt(pc + 4);
      // With use 0x100, def 0x0F and out 0xFF, live is 0x100 | 0xF0 = 0x1F0.
      u32 live = e.use | (out & ~e.def);
      if (out != l.out[i] || live != l.in[i]) changed = true;
      l.out[i] = out;
      l.in[i] = live;
    }
  }
  return l;
}

CrLiveness crLiveness(const Program& prog, const Image& img, const Function& fn) {
  // Only def ends a value's life, so bits that are merely in may stay live across the instruction.
  return liveness(prog, img, fn, [](u32 word) {
    CrEffect e = crEffect(word);
    return RegEffect{e.use, e.def};
  });
}

}  // namespace recomp
