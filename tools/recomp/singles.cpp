/*
 * Computes which floating-point register slots hold singles around each instruction of a function.
 * callWrites first summarises, over the whole program, what registers a call may change;
 * singlesFlow then takes that table and runs singlesAfter over one function's instructions until
 * nothing changes. The table is indexed by Function::index, so it must come from the same Program.
 * Both loops are fixed points, but they run in opposite directions: the write sets grow from each
 * function's own writes, while the slot sets shrink from everything held.
 */
#include "singles.h"

#include <algorithm>

#include "ppc/forms.h"

namespace recomp {

using ppc::Inst;
using ppc::Op;

std::vector<Writes> callWrites(const Program& prog, const Image& img) {
  std::vector<Writes> w(prog.funcs.size());
  std::vector<std::vector<u32>> calls(prog.funcs.size());
  for (const Function& f : prog.funcs) {
    Writes& x = w[f.index];
    x.gpr = f.writeSet;
    // Either flag makes the summary unknown from the start, and the loop below passes that on to
    // every caller.
    x.all = f.hooked || f.ctxSaveCall;
    for (u32 pc : f.code) {
      u32 word = *img.word(pc);
      Inst in{word};
      Op op = ppc::decode(word);
      if (ppc::formOf(op).flags & ppc::kWrF) x.fpr |= 1u << in.rd();
      // A branch to another function's entry becomes a call edge, with or without link, so tail
      // calls count. Recursion adds no edge because a function's own writes are already in its
      // entry. A target that is no function's entry is taken as local unless the link bit is set.
      auto to = [&](u32 t) {
        if (const Function* c = prog.at(t); c && c->entry != f.entry)
          calls[f.index].push_back(c->index);
        else if (!c && in.lk())
          x.all = true;
      };
      if (op == Op::b || op == Op::bc) to(branchTarget(word, pc));
      if ((op == Op::bclr && in.lk()) || op == Op::rfi) x.all = true;
      // An indirect jump is bounded when it has no link, has a jump table, and the function's
      // switch lists as many targets as the table has distinct ones. A table of 6 entries with 2
      // repeats needs 4.
      if (op == Op::bcctr) {
        auto jt = prog.jumpTables.find(pc);
        auto sw = f.switches.find(pc);
        if (in.lk() || jt == prog.jumpTables.end() || sw == f.switches.end() ||
            sw->second.size() != std::set<u32>(jt->second.targets.begin(), jt->second.targets.end()).size())
          x.all = true;
      }
      // Code that runs off the end of the function's addresses enters whatever lies at pc + 4, so
      // that counts like a tail call. The binary search needs f.code in ascending order.
      if (!endsFlow(word) && !std::binary_search(f.code.begin(), f.code.end(), pc + 4)) to(pc + 4);
    }
  }
  // Bits are only ever added, so this ends even when functions call each other in a circle.
  for (bool changed = true; changed;) {
    changed = false;
    for (const Function& f : prog.funcs) {
      Writes& x = w[f.index];
      for (u32 c : calls[f.index]) {
        Writes n{x.gpr | w[c].gpr, x.fpr | w[c].fpr, x.all || w[c].all};
        if (n.gpr != x.gpr || n.fpr != x.fpr || n.all != x.all) x = n, changed = true;
      }
    }
  }
  return w;
}

Singles singlesAfter(u32 word, Singles in, const Writes* callee) {
  const Inst i{word};
  const Op op = ppc::decode(word);
  const u32 d = i.rd(), a = i.ra(), b = i.rb(), c = i.rc();
  Singles out = in;
  auto both = [&](bool s0, bool s1) { out.set(d, 0, s0), out.set(d, 1, s1); };
  if (isCall(word)) {
    // An unknown callee costs every register; otherwise a callee with fpr 0x6 costs f1 and f2,
    // both slots and the mirror bit.
    const u32 lost = !callee || callee->all ? ~0u : callee->fpr;
    out.s[0] &= ~lost, out.s[1] &= ~lost, out.m &= ~lost;
    return out;
  }
  switch (op) {
    // Loads of singles and scalar single-precision results: both slots one single.
    case Op::lfs:
    case Op::lfsu:
    case Op::lfsx:
    case Op::lfsux:
    case Op::fadds:
    case Op::fsubs:
    case Op::fmuls:
    case Op::fdivs:
    case Op::fmadds:
    case Op::fmsubs:
    case Op::fnmadds:
    case Op::fnmsubs:
    case Op::frsp:
    case Op::fsqrts:
    case Op::fres:
      out.mirror(d);
      return out;
    // Paired loads and arithmetic.
    case Op::psq_l:
    case Op::psq_lu:
    case Op::psq_lx:
    case Op::psq_lux:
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
    case Op::ps_res:
    case Op::ps_rsqrte:
      both(true, true);
      return out;
    // One slot a sum, the other frC's.
    case Op::ps_sum0:
      both(true, in.has(c, 1));
      return out;
    case Op::ps_sum1:
      both(in.has(c, 0), true);
      return out;
    // The moves take what they move.
    case Op::ps_merge00:
      both(in.has(a, 0), in.has(b, 0));
      return out;
    case Op::ps_merge01:
      both(in.has(a, 0), in.has(b, 1));
      return out;
    case Op::ps_merge10:
      both(in.has(a, 1), in.has(b, 0));
      return out;
    case Op::ps_merge11:
      both(in.has(a, 1), in.has(b, 1));
      return out;
    case Op::ps_mr:
    case Op::ps_neg:
    case Op::ps_abs:
    case Op::ps_nabs:
      both(in.has(b, 0), in.has(b, 1));
      return out;
    case Op::ps_sel:
      // Either source may be selected at run time, so a slot stays a single when both candidates
      // are singles.
      both(in.has(c, 0) && in.has(b, 0), in.has(c, 1) && in.has(b, 1));
      return out;
    case Op::fmr:
    case Op::fneg:
    case Op::fabs:
    case Op::fnabs:
      // Slot 1 keeps its state, but set() drops the mirror bit, since the slots may now differ.
      out.set(d, 0, in.has(b, 0));
      return out;
    case Op::fsel:
      out.set(d, 0, in.has(c, 0) && in.has(b, 0));
      return out;
    // What reads every register back from the context.
    case Op::mtmsr:
    case Op::lswi:
    case Op::lswx:
    case Op::stswi:
    case Op::stswx:
      return {};
    default:
      // A double in slot 0 (lfd, double-precision results, conversions).
      if (ppc::formOf(op).flags & ppc::kWrF) out.set(d, 0, false);
      return out;
  }
}

SinglesFlow singlesFlow(const Program& prog, const Image& img, const Function& fn, const std::vector<Writes>& writes) {
  const size_t n = fn.code.size();
  SinglesFlow f;
  f.in.assign(n, {});
  f.out.assign(n, {});
  if (fn.ctxSaveCall || n == 0) return f;
  auto index = [&](u32 a) -> std::optional<size_t> {
    auto it = std::lower_bound(fn.code.begin(), fn.code.end(), a);
    if (it == fn.code.end() || *it != a) return std::nullopt;
    return size_t(it - fn.code.begin());
  };
  auto calleeOf = [&](u32 pc, u32 word) -> const Writes* {
    const Op op = ppc::decode(word);
    if (op != Op::b && op != Op::bc) return nullptr;
    const Function* t = prog.at(branchTarget(word, pc));
    return t ? &writes[t->index] : nullptr;
  };
  std::vector<std::vector<size_t>> preds(n);
  for (size_t i = 0; i < n; ++i) {
    const u32 pc = fn.code[i], word = *img.word(pc);
    const Op op = ppc::decode(word);
    if (!endsFlow(word) && i + 1 < n && fn.code[i + 1] == pc + 4) preds[i + 1].push_back(i);
    // A branch to another function's entry leaves this function and gives no predecessor here.
    if ((op == Op::b || op == Op::bc) && !Inst{word}.lk()) {
      const u32 t = branchTarget(word, pc);
      if (t == fn.entry || !prog.at(t))
        if (auto j = index(t)) preds[*j].push_back(i);
    }
    if (auto sw = fn.switches.find(pc); sw != fn.switches.end())
      for (u32 t : sw->second)
        if (auto j = index(t)) preds[*j].push_back(i);
  }
  const size_t start = *index(fn.entry);
  // Starting from everything held lets a single loaded before a loop survive the back edge;
  // starting from nothing would lose it at the loop's head for good.
  const Singles top{{~0u, ~0u}, ~0u};
  std::vector<Singles> out(n, top);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < n; ++i) {
      // Nothing is known on entry, even if a loop branches back there.
      Singles in = i == start || preds[i].empty() ? Singles{} : top;
      for (size_t p : preds[i]) in = in & out[p];
      const u32 pc = fn.code[i], word = *img.word(pc);
      const Singles o = singlesAfter(word, in, calleeOf(pc, word));
      // The last pass changes no out, so the in values it stores agree with the final result.
      f.in[i] = in;
      if (!(o == out[i])) out[i] = o, changed = true;
    }
  }
  f.out = out;
  return f;
}

}  // namespace recomp
