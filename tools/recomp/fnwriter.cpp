#include "fnwriter.h"

#include <algorithm>
#include <cstdio>

#include "gprlive.h"
#include "ppc/semantics.h"

namespace recomp {

using ppc::i32;
using ppc::i64;
using ppc::Inst;
using ppc::Op;

std::string fnName(u32 a) { return "f_" + hex8(a); }
std::string label(u32 a) { return "L_" + hex8(a); }

std::string hexu(u32 v) {
  char b[16];
  snprintf(b, sizeof b, "0x%Xu", v);
  return b;
}

std::string plus(const std::string& base, u32 disp) {
  i32 d = i32(disp);
  if (d == 0) return base;
  return d < 0 ? base + " - " + std::to_string(-i64(d)) : base + " + " + std::to_string(d);
}

FnWriter::FnWriter(const Program& prog, const Image& img, const Function& fn, bool orig,
                   const std::vector<Writes>& writes, const CarryMap& carry, bool settled, const CrLiveness& live,
                   const SinglesFlow& singles, const DirtyMap* dirtyIn)
    : prog_(prog),
      img_(img),
      fn_(fn),
      orig_(orig),
      writes_(writes),
      carry_(carry),
      settled_(settled),
      dirtyIn_(dirtyIn),
      live_(live),
      singles_(singles) {
  // Each floating-point register as instructions read it, and every one
  // where the context may be read (a write-back).
  fpUse_ = liveness(prog_, img_, fn_, [](u32 word) {
    RegEffect e = fpReadEffect(word);
    if (crEffect(word).use == kCrAll) e.use = kAllRegs;
    return e;
  });
  if (!dirtyIn_) return;
  std::map<u32, u32> stored, storedF;
  for (const auto& [t, d] : *dirtyIn_) stored[t] = d.g, storedF[t] = d.f0 | d.f1;
  gprKeep_ = gprLiveness(prog_, img_, fn_, &stored);
  fprKeep_ = fpLiveness(prog_, img_, fn_, &storedF);
}

void FnWriter::put(const Code& s) {
  body_.emplace_back("  ");
  for (const auto& p : s.parts()) body_.push_back(p);
  body_.emplace_back("\n");
}

Code FnWriter::wb() {
  if (fn_.ctxSaveCall) return {};  // its registers are the context's own
  Sync s{Sync::WriteBack};
  s.dirty = dirtyNow();
  s.singles = flt_;
  return s;
}

Code FnWriter::rl(const Writes& w, Keep keep) {
  reloaded_ = true;
  if (fn_.ctxSaveCall) return {};
  Sync s{Sync::Reload};
  s.gpr = (w.all ? ~0u : w.gpr) & keep.gpr;
  s.fpr = (w.all ? ~0u : w.fpr) & keep.fpr;
  return s;
}

Code FnWriter::rlSingles(Keep keep, Singles singles, const std::string& resume) {
  reloaded_ = true;
  if (fn_.ctxSaveCall) return {};
  Sync s{Sync::Reload};
  s.gpr = keep.gpr;
  s.fpr = keep.fpr;
  s.singles = singles;
  s.resume = resume;
  for (int sl = 0; sl < 2; ++sl)
    for (u32 n = 0; n < 32; ++n)
      if (singles.has(n, sl) && (keep.fpr >> n & 1)) usedG_[sl == 1 && singles.mirrored(n) ? 0 : sl] |= 1u << n;
  return s;
}

void FnWriter::demote(Singles m) {
  std::string out;
  auto add = [&](const std::string& x) { out += (out.empty() ? "" : " ") + x; };
  for (u32 n = 0; n < 32; ++n) {
    for (int sl = 0; sl < 2; ++sl)
      if (m.has(n, sl) && isSingle(n, sl)) add(F(n, sl) + " = single::widen(" + G(n, sl) + ");");
    // A mirrored register that keeps slot 1 as a single: its own float now.
    if (flt_.mirrored(n) && m.has(n, 0) && !m.has(n, 1)) {
      usedG_[1] |= 1u << n;
      add("g" + std::to_string(n) + "_1 = " + G(n, 0) + ";");
    }
  }
  for (u32 n = 0; n < 32; ++n)
    for (int sl = 0; sl < 2; ++sl)
      if (m.has(n, sl)) flt_.set(n, sl, false);
  if (!out.empty()) put(out);
}

void FnWriter::unmirror(const Singles& out) {
  std::string text;
  for (u32 n = 0; n < 32; ++n) {
    if (!flt_.mirrored(n) || out.mirrored(n) || !out.has(n, 1)) continue;
    usedG_[1] |= 1u << n;
    text += (text.empty() ? "" : " ") + ("g" + std::to_string(n) + "_1 = " + G(n, 0) + ";");
    flt_.m &= ~(1u << n);
  }
  if (!text.empty()) put(text);
}

Singles FnWriter::singlesAt(u32 t) const {
  auto i = indexOf(t);
  return i ? singles_.in[*i] : Singles{};
}

std::string FnWriter::toLabel(u32 t) const {
  const Singles at = singlesAt(t), m = flt_.without(at);
  // Only what the label's code may read, or write back, before writing it.
  auto i = indexOf(t);
  const u32 live = i ? fpUse_.in[*i] : kAllRegs;
  std::string out;
  for (u32 n = 0; n < 32; ++n)
    for (int sl = 0; sl < 2; ++sl) {
      if (!(live >> n & 1)) continue;
      const std::string v = std::to_string(n) + "_" + std::to_string(sl);
      const std::string g = "g" + std::to_string(n) + (sl == 1 && flt_.mirrored(n) ? "_0" : "_" + std::to_string(sl));
      if (m.has(n, sl)) out += "f" + v + " = single::widen(" + g + "); ";
      // Mirrored here, its slots apart there.
      if (sl == 1 && flt_.mirrored(n) && !at.mirrored(n) && at.has(n, 1)) out += "g" + v + " = " + g + "; ";
    }
  return out;
}

// The registers a reload must bring back: those an instruction may read
// before writing them, or a write-back store before they are written
// (what is dirty here, unless just written back, or what a later label
// takes as changed on some way in). The others keep a stale local that
// nothing reads or stores, so the context's value stands. Without label
// dirt every local may be stored.
Keep FnWriter::keepAfterHere(bool synced) const {
  if (!dirtyIn_) return {};
  const Dirty d = synced ? Dirty{} : dirtyNow();
  return {gprKeep_.out[at_] | d.g, fprKeep_.out[at_] | d.f0 | d.f1};
}

Keep FnWriter::keepAtLabel(u32 t) const {
  auto i = indexOf(t);
  if (!dirtyIn_ || !i) return {};
  return {gprKeep_.in[*i], fprKeep_.in[*i]};
}

// What a direct call of the function at `t` may change.
const Writes& FnWriter::writesOf(u32 t) const {
  static const Writes kAll{0, 0, true};
  const Function* f = prog_.at(t);
  return f ? writes_[f->index] : kAll;
}

void FnWriter::dirtyAtLabel(u32 t) {
  if (!dirtyIn_) {
    dirtyAll_ = true;
    return;
  }
  auto it = dirtyIn_->find(t);
  const Dirty d = it == dirtyIn_->end() ? Dirty{} : it->second;
  dirty_ = d.g, dirtyF_[0] = d.f0, dirtyF_[1] = d.f1, dirtyCtr_ = d.ctr, dirtyFpcc_ = d.fpcc, dirtyAll_ = false;
}

u32 FnWriter::carried(u32 t) const {
  auto it = carry_.find(t);
  u32 m = 0;
  if (it != carry_.end())
    for (u32 f = 0; f < 8; ++f)
      if (it->second[f].on) m |= crField(f);
  return m;
}

std::optional<size_t> FnWriter::indexOf(u32 a) const {
  auto it = std::lower_bound(fn_.code.begin(), fn_.code.end(), a);
  if (it == fn_.code.end() || *it != a) return std::nullopt;
  return size_t(it - fn_.code.begin());
}

std::string FnWriter::dispEA(const Insn& x, u32 disp) {
  u32 v = 0;
  if (x.in.ra() == 0 || known(x.in.ra(), v)) return hexu(v + disp);
  return plus(R(x.in.ra()), disp);
}

std::string FnWriter::xform(const Insn& x) {
  u32 va = 0, vb;
  if ((x.in.ra() == 0 || known(x.in.ra(), va)) && known(x.in.rb(), vb)) return hexu(va + vb);
  return x.in.ra() ? R(x.in.ra()) + " + " + R(x.in.rb()) : R(x.in.rb());
}

// The BO/BI test as a host expression; empty for "always". A ctr decrement
// comes first so it happens whatever the CR bit says.
std::string FnWriter::cond(const Inst& in, bool ctrAllowed) {
  u32 bo = in.bo(), bi = in.bi();
  std::string c;
  if (!(bo & 0x04) && ctrAllowed) c = (bo & 0x02) ? "--" + CTRW() + " == 0" : "--" + CTRW() + " != 0";
  if (!(bo & 0x10)) {
    char b[48];
    snprintf(b, sizeof b, "%s(ctx.cr[%u] & %u)", (bo & 0x08) ? "" : "!", bi / 4, 1u << (3 - bi % 4));
    std::string t = b;
    if (lazy_[bi / 4].on) t = (bo & 0x08) ? "(" + crTest(bi) + ")" : "!(" + crTest(bi) + ")";
    c = c.empty() ? t : "(" + c + ") && " + t;
  }
  return c;
}

// Capture of a compare's operands, the field left to be built; nothing at
// all when no bit of the field is read before it is written again.
std::string FnWriter::crLazy(u32 f, bool sign, const std::string& a, const std::string& b) {
  lazy_[f].on = false;
  if (!(live_.out[at_] & crField(f))) return "";
  std::string n = "cr" + std::to_string(f);
  std::string out = " " + n + "a = " + a + ";";
  crLocals_ |= 1u << f;
  lazy_[f] = {true, sign ? 's' : 'u', b};
  if (b.rfind("0x", 0) != 0 && b != "0u") {
    out += " " + n + "b = " + b + ";";
    crLocals_ |= 1u << (f + 8);
    lazy_[f].b = n + "b";
  }
  return out;
}

// The same for a floating-point compare (its operands are doubles, or both
// singles).
std::string FnWriter::crLazyF(u32 f, const std::string& a, const std::string& b, bool singles) {
  lazy_[f].on = false;
  if (!(live_.out[at_] & crField(f))) return "";
  std::string n = "cr" + std::to_string(f);
  const char* x = singles ? "p" : "x";
  const char* y = singles ? "q" : "y";
  crLocals_ |= 1u << (f + (singles ? 24 : 16));
  lazy_[f] = {true, singles ? 'g' : 'f', n + y};
  return " " + n + x + " = " + a + "; " + n + y + " = " + b + ";";
}

// The field's value from its operands.
std::string FnWriter::crValue(u32 f, const LazyCr& z) const {
  std::string n = "cr" + std::to_string(f);
  if (z.kind == 'f') return "ppc::fp::cmpCode(" + n + "x, " + n + "y)";
  if (z.kind == 'g') return "single::cmpCode(" + n + "p, " + n + "q)";
  return std::string("ppc::") + (z.kind == 's' ? "cmpS" : "cmpU") + "(" + n + "a, " + z.b + ", ctx.so)";
}

std::string FnWriter::crBuild(u32 f) const {
  return "ctx.cr[" + std::to_string(f) + "] = " + crValue(f, lazy_[f]) + ";";
}

// An edge into label t: the lazy fields it brings that t reads.
void FnWriter::noteEdge(u32 t, const LazySet& s) {
  const u32 live = liveAt(t);
  LazySet in;
  for (u32 f = 0; f < 8; ++f)
    if (s[f].on && (live & crField(f))) in[f] = s[f];
  auto [it, first] = met_.emplace(t, in);
  if (!first)
    for (u32 f = 0; f < 8; ++f)
      if (!(it->second[f] == in[f])) it->second[f] = LazyCr{};
}

// The taken edges of a branch or jump table at pc, as they leave.
void FnWriter::noteBranchEdges(u32 pc, u32 word) {
  if (auto sw = fn_.switches.find(pc); sw != fn_.switches.end()) {
    for (u32 t : sw->second) noteEdge(t, LazySet{});  // the table builds every field first
    return;
  }
  if (auto j = localJump(pc, word)) noteEdge(j->target, j->idle ? LazySet{} : lazy_);
}

std::optional<FnWriter::LocalJump> FnWriter::localJump(u32 pc, u32 word) const {
  Inst in{word};
  Op op = ppc::decode(word);
  if ((op != Op::b && op != Op::bc) || in.lk()) return std::nullopt;
  u32 t = (in.aa() ? 0 : pc) + (op == Op::b ? in.li() : in.bd());
  if (isOtherEntry(t)) return std::nullopt;
  return LocalJump{t, fn_.backEdges.count(pc) && fn_.idleHeads.count(t)};
}

// The lazy fields live at an edge, built on that edge only.
std::string FnWriter::crEdge(u32 live) const {
  std::string out;
  for (u32 f = 0; f < 8; ++f)
    if (lazy_[f].on && (live & crField(f))) out += crBuild(f) + " ";
  return out;
}

// The same where control goes on with the fields in the context.
std::string FnWriter::crSettle(u32 live) {
  std::string out = crEdge(live);
  for (LazyCr& z : lazy_) z.on = false;
  return out;
}

// Bit bi of a lazy field as a host condition.
std::string FnWriter::crTest(u32 bi) const {
  const LazyCr& z = lazy_[bi / 4];
  if (z.kind == 'f' || z.kind == 'g') {  // a NaN makes every ordered test false
    const bool g = z.kind == 'g';
    std::string n = "cr" + std::to_string(bi / 4), x = n + (g ? "p" : "x"), y = n + (g ? "q" : "y");
    const char* const rel[] = {" < ", " > ", " == "};
    return bi % 4 == 3 ? "__builtin_isunordered(" + x + ", " + y + ")" : x + rel[bi % 4] + y;
  }
  const bool sign = z.kind == 's';
  std::string a = "cr" + std::to_string(bi / 4) + "a";
  const bool zero = z.b == "0u" || z.b == "0x0u";  // unsigned: nothing is below 0
  switch (bi % 4) {
    case 0:
      return sign ? "i32(" + a + ") < i32(" + z.b + ")" : zero ? "false" : a + " < " + z.b;
    case 1:
      return sign ? "i32(" + a + ") > i32(" + z.b + ")" : zero ? a + " != 0u" : a + " > " + z.b;
    case 2:
      return a + " == " + z.b;
    default:
      return "ctx.so != 0";
  }
}

// Before an instruction: the lazy fields it reads or partly writes are
// built, those it writes whole are dropped, and everything is built where
// the runtime may look (a branch sorts out its own edges).
void FnWriter::crBefore(u32 pc, u32 word) {
  Inst in{word};
  Op op = ppc::decode(word);
  CrEffect e = crEffect(word);
  bool any = false;
  for (const LazyCr& z : lazy_) any |= z.on;
  if (!any) return;
  const u32 live = live_.in[at_];
  const bool branch = op == Op::b || op == Op::bc || op == Op::bclr || op == Op::bcctr;
  const bool xer = (op == Op::mtspr && in.spr() == ppc::kSprXer) || op == Op::mcrxr;
  if (pc == fn_.ctxSaveCall || fn_.switches.count(pc) || (branch && in.lk()) || xer || e.use == kCrAll) {
    putBuilds(crSettle(live));
    return;
  }
  if (branch) {
    // A field both ways need built is built once, ahead of the branch.
    u32 taken = kCrAll;
    if (auto j = localJump(pc, word); j && !j->idle) taken = toBuild(j->target);
    // A label after the branch that carries the field takes it along (the
    // first writing builds nothing ahead, so that labels can take up what
    // their ways in bring).
    u32 fall = endsFlow(word)                  ? 0
               : isOtherEntry(pc + 4)          ? kCrAll
               : !fn_.labels.count(pc + 4)     ? liveAt(pc + 4)
               : carry_.empty() && !settled_   ? 0
                                               : toBuild(pc + 4);
    std::string out;
    for (u32 f = 0; f < 8; ++f) {
      if (lazy_[f].on && (taken & fall & crField(f))) {
        out += crBuild(f) + " ";
        lazy_[f].on = false;
      }
    }
    putBuilds(out);
    return;
  }
  std::string out;
  for (u32 f = 0; f < 8; ++f) {
    if (!lazy_[f].on) continue;
    if ((e.use | e.may) & crField(f) && !((e.def & crField(f)) == crField(f) && !(e.use & crField(f)))) {
      if (live & crField(f)) out += crBuild(f) + " ";
      lazy_[f].on = false;
    } else if ((e.def & crField(f)) == crField(f)) {
      lazy_[f].on = false;
    }
  }
  putBuilds(out);
}

// A taken branch to t: inside the function, or a tail call.
Code FnWriter::jump(u32 pc, u32 t) {
  if (isOtherEntry(t)) return crEdge(kCrAll) + tailCall(t);
  char b[32];
  snprintf(b, sizeof b, "0x%08X", t);
  if (fn_.backEdges.count(pc)) {
    if (fn_.idleHeads.count(t))
      return crEdge(kCrAll) + wb() + " idleWait(ctx, " + b + "); " +
             rlSingles(keepAtLabel(t), singlesAt(t), b) + " " + gotoLabel(t, true);
    return safepointThen(t);
  }
  return crEdge(toBuild(t)) + gotoLabel(t);
}

// The safepoint at `pc` as a back edge takes it: every condition field
// built and the registers written back before, every local reloaded after.
// The safepoint may change any register, but only on the way it is taken,
// so what is known stays known on the other.
Code FnWriter::safepointCall(const std::string& pc, Keep keep, Singles singles) {
  const bool was = reloaded_;
  Code w = wb(), r = rlSingles(keep, singles, pc);
  reloaded_ = was;
  return crEdge(kCrAll) + w + (w.empty() ? "" : " ") + "safepoint(ctx, " + pc + ");" + (r.empty() ? Code() : " " + r);
}

// A safepoint check on the way to t, then the jump to t. Each site writes
// back, reloads and goes on by itself: a block the sites shared would enter
// every loop a second time, from outside, and the host compiler then treats
// none of them as a loop (no loop-wise register allocation).
Code FnWriter::safepointThen(u32 t) {
  char b[16];
  snprintf(b, sizeof b, "0x%08X", t);
  // A field the head carries goes on from its operands, so it must be what
  // the safepoint left; should it differ, the rest of the function is the
  // interpreter's.
  std::string same;
  if (auto it = carry_.find(t); it != carry_.end())
    for (u32 f = 0; f < 8; ++f)
      if (it->second[f].on)
        same += std::string(same.empty() ? "" : " || ") + "ctx.cr[" + std::to_string(f) + "] != " + crValue(f, it->second[f]);
  if (!same.empty()) same = " if (" + same + ") [[unlikely]] { dispatch(ctx, " + std::string(b) + "u); return; }";
  // The target sees only its live fields.
  Code taken = safepointCall(b, keepAtLabel(t), singlesAt(t)) + same + " " + gotoLabel(t, true);
  return "if (irqPending()) { " + taken + " } " + crEdge(toBuild(t)) + gotoLabel(t);
}

// A bctr through a jump table the build has read: the known targets in
// this function are host jumps; anything else (a patched table, a target in
// another function) leaves through dispatch.
void FnWriter::jumpTable(u32 pc, const std::vector<u32>& targets) {
  // A case at or before the bctr is a back edge. One safepoint ahead of the
  // switch serves them all, so that a table of many such cases does not
  // carry a write-back and reload for each (a head that carries condition
  // fields needs its own check, after its own safepoint).
  std::string back;
  bool shared = true;
  for (u32 t : targets) {
    if (t > pc) continue;
    back += (back.empty() ? "" : " || ") + CTR() + " == " + hexu(t);
    if (carried(t)) shared = false;
  }
  if (shared && !back.empty()) put("if (irqPending() && (" + back + ")) { " + safepointCall(CTR(), {}, flt_) + " }");
  put("switch (" + CTR() + ") {");
  for (u32 t : targets) {
    char c[64];
    snprintf(c, sizeof c, "  case 0x%08Xu:", t);
    if (t <= pc && !shared) {
      put(c + (" " + safepointThen(t)));
    } else {
      put(std::string(c) + " " + gotoLabel(t));
    }
  }
  put("  default: " + wb() + " dispatch(ctx, " + CTR() + "); return;");
  put("}");
}

// The scheduler's call of the context save: a host jump buffer in this
// frame, resumed by a long jump when the saved thread runs again.
void FnWriter::contextSave(u32 pc) {
  hooks.insert(fn_.ctxSaveHook);
  put("ctx.lr = " + hexu(pc + 4) + ";");
  put("if (rt_setjmp(&jb) == 0) { ctx.jmpBuf = &jb; hle_" + fn_.ctxSaveHook +
      "(ctx); } else { ctxResumed(curCtx()); }");
}

bool FnWriter::insn(u32 pc, u32 word, std::string& err) {
  Insn x;
  x.pc = pc, x.word = word, x.in = Inst{word}, x.op = ppc::decode(word);
  x.flags = ppc::formOf(x.op).flags;
  x.rc = (x.flags & ppc::kRc) && x.in.rcBit();
  char pcs[16];
  snprintf(pcs, sizeof pcs, "0x%08X", pc);
  x.pcs = pcs;
  reloaded_ = false;
  // What reads registers back loses the singles it may change: their
  // doubles go to the context first.
  const Singles out = singles_.out[at_];
  unmirror(out);
  if (isCall(word) || x.op == Op::mtmsr || x.op == Op::lswi || x.op == Op::lswx || x.op == Op::stswi ||
      x.op == Op::stswx)
    demote(flt_.without(out));
  if (!emitInteger(x) && !emitCondition(x) && !emitSystem(x) && !emitLoadStore(x) && !emitFloatMemory(x) &&
      !emitFloat(x) && !emitPaired(x) && !emitBranch(x)) {
    err = std::string(ppc::formOf(x.op).mnemonic) + " is not translated yet";
    return false;
  }
  if (!(flt_ == out)) {
    err = "the slots it leaves as singles are not the analysis's";
    return false;
  }
  // What the next instructions may fold: constants built by lis, addi and ori.
  // A call or safepoint may have changed any register, the count too.
  known_.step(word);
  if (reloaded_) known_.clear();
  if (gprWrites(word) & 2) put("ctx.gpr[1] = r1;");
  dirty_ |= gprWrites(word) & ~2u;  // r1 goes to the context at once
  return true;
}

Result<std::string> FnWriter::write() {
  using R = Result<std::string>;
  const std::string name = fnName(fn_.entry) + (orig_ ? "_orig" : "");
  char check[160];
  snprintf(check, sizeof check, "  if (g_fnFlags[%u]) [[unlikely]] {\n    if (fnEntry(ctx, 0x%08X, %u)) return;\n  }\n",
           fn_.index, fn_.entry, fn_.index);
  std::string head = "// " + fn_.name + "\nvoid " + name + "(Ctx& ctx) {\n";

  // A lone blr: the entry check is the whole function.
  if (fn_.code.size() == 1 && *img_.word(fn_.entry) == 0x4E800020) {
    char b[96];
    snprintf(b, sizeof b, "  if (g_fnFlags[%u]) fnEntry(ctx, 0x%08X, %u);\n", fn_.index, fn_.entry, fn_.index);
    return {head + b + "  // " + hex8(fn_.entry) + "  blr\n}\n", ""};
  }

  // Code below the entry comes first in the text: the function starts with
  // a jump to its entry.
  const bool below = fn_.code.front() != fn_.entry;
  if (below) {
    noteEdge(fn_.entry, LazySet{});
    dirtyMet_[fn_.entry] |= Dirty{};
    put("goto " + label(fn_.entry) + ";");
  }
  for (size_t i = 0; i < fn_.code.size(); ++i) {
    u32 pc = fn_.code[i];
    u32 word = *img_.word(pc);
    at_ = i;
    if (fn_.labels.count(pc) || (below && pc == fn_.entry)) {
      // The ways in from above: the function's start, or the instruction before.
      const bool fallsIn = i > 0 && fn_.code[i - 1] == pc - 4 && !endsFlow(*img_.word(pc - 4));
      if (i == 0 && !below) {
        noteEdge(pc, LazySet{});
        dirtyMet_[pc] |= Dirty{};
      } else if (fallsIn) {
        noteEdge(pc, lazy_);
        dirtyMet_[pc] |= dirtyNow();
      }
      putBuilds(crSettle(toBuild(pc)));
      if (fallsIn) {
        const std::string conv = toLabel(pc);
        if (!conv.empty()) put(conv.substr(0, conv.size() - 1));
      }
      if (auto it = carry_.find(pc); it != carry_.end()) lazy_ = it->second;
      body_.emplace_back(label(pc) + ":;\n");
      known_.clear();
      dirtyAtLabel(pc);
    }
    flt_ = singles_.in[i];
    put("// " + hex8(pc) + "  " + ppc::disassemble(word, pc));
    std::string err;
    noteBranchEdges(pc, word);
    crBefore(pc, word);
    if (pc == fn_.ctxSaveCall) {
      contextSave(pc);
      known_.clear();  // the saved thread resumes here with its own registers
    } else if (auto sw = fn_.switches.find(pc); sw != fn_.switches.end()) {
      jumpTable(pc, sw->second);
    } else if (!insn(pc, word, err))
      return R::fail("cannot translate " + fn_.name + " (" + hex8(fn_.entry) + "): " + err + " at " + hex8(pc));
    // Control that goes on to pc + 4 where the next host line is not pc + 4.
    bool nextIsHere = i + 1 < fn_.code.size() && fn_.code[i + 1] == pc + 4;
    if (endsFlow(word)) crSettle(0);
    if (!endsFlow(word) && !nextIsHere) {
      if (!isOtherEntry(pc + 4)) noteEdge(pc + 4, lazy_);
      putBuilds(crSettle(isOtherEntry(pc + 4) ? kCrAll : toBuild(pc + 4)));
      if (isOtherEntry(pc + 4))
        put(tailCall(pc + 4) + "  // falls into the next function");
      else
        put(gotoLabel(pc + 4));
    }
  }

  u32 locals = used_ | fn_.writeSet;
  // The function with the context save is re-entered by a long jump: its
  // registers are the context's own (references), so nothing is cached in
  // its frame and write-back and reload have nothing to do.
  const bool inCtx = fn_.ctxSaveCall != 0;
  std::string decl;
  for (u32 n = 0; n < 32; ++n) {
    if (!(locals & (1u << n))) continue;
    std::string r = "r" + std::to_string(n), c = "ctx.gpr[" + std::to_string(n) + "]";
    if (inCtx) {
      decl += "  u32& " + r + " = " + c + ";\n";
      continue;
    }
    decl += (decl.empty() ? "  u32 " : ", ") + r + " = " + c;
  }
  if (inCtx) head = "// " + fn_.name + "\n[[gnu::noinline]] void " + name + "(Ctx& ctx) {\n";
  // Floating-point slots: the ones read or written live in locals, the written ones are stored back.
  std::string fdecl;
  for (u32 n = 0; n < 32; ++n) {
    for (int sl = 0; sl < 2; ++sl) {
      if (!((usedF_[sl] | wrF_[sl]) & (1u << n))) continue;
      std::string f = "f" + std::to_string(n) + "_" + std::to_string(sl);
      std::string c = std::string(sl ? "ctx.ps1[" : "ctx.ps0[") + std::to_string(n) + "]";
      if (inCtx) {
        decl += "  f64& " + f + " = " + c + ";\n";
        continue;
      }
      fdecl += (fdecl.empty() ? "  f64 " : ", ") + f + " = " + c;
    }
  }
  if (!fdecl.empty()) decl += (decl.empty() ? "" : ";\n") + fdecl;
  // The slots held as singles, in host floats (none in the context's frame).
  std::string gdecl;
  for (u32 n = 0; n < 32; ++n)
    for (int sl = 0; sl < 2; ++sl)
      if ((usedG_[0] | usedG_[1]) & (1u << n))
        gdecl += (gdecl.empty() ? "  f32 " : ", ") + ("g" + std::to_string(n) + "_" + std::to_string(sl) + " = 0");
  if (!gdecl.empty()) decl += (decl.empty() ? "" : ";\n") + gdecl;
  // The operands of the compares whose fields are built lazily.
  std::string cdecl;
  for (u32 f = 0; f < 8; ++f) {
    if (crLocals_ & (1u << f)) cdecl += (cdecl.empty() ? "  u32 " : ", ") + ("cr" + std::to_string(f) + "a = 0");
    if (crLocals_ & (1u << (f + 8))) cdecl += (cdecl.empty() ? "  u32 " : ", ") + ("cr" + std::to_string(f) + "b = 0");
  }
  if (!cdecl.empty()) decl += inCtx ? cdecl + ";\n" : (decl.empty() ? "" : ";\n") + cdecl;
  std::string xdecl;
  for (u32 f = 0; f < 8; ++f)
    if (crLocals_ & (1u << (f + 16)))
      xdecl += (xdecl.empty() ? "  f64 " : ", ") + ("cr" + std::to_string(f) + "x = 0, cr" + std::to_string(f) + "y = 0");
  if (!xdecl.empty()) decl += inCtx ? xdecl + ";\n" : (decl.empty() ? "" : ";\n") + xdecl;
  std::string pdecl;
  for (u32 f = 0; f < 8; ++f)
    if (crLocals_ & (1u << (f + 24)))
      pdecl += (pdecl.empty() ? "  f32 " : ", ") + ("cr" + std::to_string(f) + "p = 0, cr" + std::to_string(f) + "q = 0");
  if (!pdecl.empty()) decl += (decl.empty() ? "" : ";\n") + pdecl;
  if (usesCtr_) {
    if (inCtx) {
      decl += "  u32& ctr = ctx.ctr;\n";
    } else {
      decl += std::string(decl.empty() ? "" : ";\n") + "  u32 ctr = ctx.ctr";
    }
  }
  if (usesFpcc_)
    decl += std::string(decl.empty() ? "" : ";\n") + "  u8 fpcc = ppc::fp::fpccOf(ctx.fpscr); f64 fpx = 0, fpy = 0";
  if (usesFpccS_) decl += "; f32 fpxs = 0, fpys = 0";
  if (usesFma_) decl += std::string(decl.empty() ? "" : ";\n") + "  const bool hasFma = ppc::fp::hostFma()";
  for (u32 i = 0; i < 8; ++i) {
    if (!(usesGqr_ & (1u << i))) continue;
    const std::string g = "gqr" + std::to_string(i), c = "ctx.gqr[" + std::to_string(i) + "]";
    if (inCtx)
      decl += std::string(decl.empty() || decl.back() == '\n' ? "" : ";\n") + "  u32& " + g + " = " + c + ";\n";
    else
      decl += std::string(decl.empty() ? "" : ";\n") + "  u32 " + g + " = " + c;
  }
  std::string out = head + (fn_.hooked && !orig_ ? "" : std::string(check));
  if (inCtx) out += "  JmpBuf jb;\n";
  if (usesMem_) out += "  HeldMem mem = holdMem();\n";
  if (!decl.empty()) out += inCtx ? decl : decl + ";\n";
  // The syncs as stores and loads of the locals the function has; one that
  // has nothing to do takes the gap after it along.
  bool skipSpace = false;
  for (const auto& part : body_) {
    if (const Sync* sy = std::get_if<Sync>(&part)) {
      const std::string text = render(*sy, locals);
      out += text;
      skipSpace = text.empty();
      continue;
    }
    const std::string& t = std::get<std::string>(part);
    out += skipSpace && !t.empty() && t[0] == ' ' ? t.substr(1) : t;
    skipSpace = false;
  }
  return {out + "}\n", ""};
}

// A sync as the stores and loads of the locals the function has.
std::string FnWriter::render(const Sync& sy, u32 locals) const {
  std::string text;
  auto add = [&](const std::string& x) { text += (text.empty() ? "" : " ") + x; };
  const std::string fpccOut =
      usesFpccS_ ? "ctx.fpscr = ppc::fp::withFpcc(ctx.fpscr, fpcc & 0x80 ? ppc::fp::cmpCode(fpx, fpy) : fpcc & 0x40 ? "
                   "single::cmpCode(fpxs, fpys) : fpcc);"
                 : "ctx.fpscr = ppc::fp::withFpcc(ctx.fpscr, fpcc & 0x80 ? ppc::fp::cmpCode(fpx, fpy) : fpcc);";
  const char* const fpccIn = "fpcc = ppc::fp::fpccOf(ctx.fpscr);";
  switch (sy.kind) {
    case Sync::FpccOut:
      if (usesFpcc_) add(fpccOut);
      break;
    case Sync::FpccIn:
      if (usesFpcc_) add(fpccIn);
      break;
    case Sync::WriteBack: {
      const Dirty& d = sy.dirty;
      if (d.ctr && wrCtr_) add("ctx.ctr = ctr;");
      if (d.fpcc && usesFpcc_) add(fpccOut);
      const u32 slot[2] = {d.f0, d.f1};
      for (u32 n = 0; n < 32; ++n)
        if (d.g & fn_.writeSet & locals & (1u << n)) add("ctx.gpr[" + std::to_string(n) + "] = r" + std::to_string(n) + ";");
      for (int sl = 0; sl < 2; ++sl)
        for (u32 n = 0; n < 32; ++n) {
          if (!(slot[sl] & wrF_[sl] & (1u << n))) continue;
          const std::string to = std::string(sl ? "ctx.ps1[" : "ctx.ps0[") + std::to_string(n) + "] = ";
          const std::string v = std::to_string(n) + "_" + std::to_string(sl);
          if (sl == 1 && sy.singles.mirrored(n))  // slot 0's single, stored just before when it was dirty too
            add(to + ((slot[0] & wrF_[0] & (1u << n)) ? "ctx.ps0[" + std::to_string(n) + "];"
                                                      : "single::widenOut(g" + std::to_string(n) + "_0);"));
          else
            add(to + (sy.singles.has(n, sl) ? "single::widenOut(g" + v + ");" : "f" + v + ";"));
        }
      break;
    }
    case Sync::Reload:
      if (usesCtr_) add("ctr = ctx.ctr;");  // the count register is volatile across calls
      if (usesFpcc_) add(fpccIn);
      if (usesMem_) add("rewatch(mem);");  // a call may have set a watch
      for (u32 i = 0; i < 8; ++i)
        if (usesGqr_ & (1u << i)) add("gqr" + std::to_string(i) + " = ctx.gqr[" + std::to_string(i) + "];");
      for (u32 n = 0; n < 32; ++n)
        if (sy.gpr & locals & (1u << n)) add("r" + std::to_string(n) + " = ctx.gpr[" + std::to_string(n) + "];");
      {
        // Slots the code after it takes as singles must come back as
        // singles: where one does not, the rest of the function runs
        // through dispatch from the context as it stands.
        std::string check, floats;
        for (int sl = 0; sl < 2; ++sl)
          for (u32 n = 0; n < 32; ++n) {
            if (!(sy.fpr & (1u << n))) continue;
            const std::string c = std::string(sl ? "ctx.ps1[" : "ctx.ps0[") + std::to_string(n) + "]";
            const std::string v = std::to_string(n) + "_" + std::to_string(sl);
            if (sl == 1 && sy.singles.mirrored(n)) {  // the same single as slot 0
              check += " && single::same(" + c + ", ctx.ps0[" + std::to_string(n) + "])";
            } else if (sy.singles.has(n, sl)) {
              check += (check.empty() ? "" : " && ") + ("single::isSingle(" + c + ")");
              floats += " g" + v + " = single::narrow(" + c + ");";
            } else if ((usedF_[sl] | wrF_[sl]) & (1u << n)) {
              add("f" + v + " = " + c + ";");
            }
          }
        if (!check.empty())
          add("if (!(" + check + ")) [[unlikely]] { dispatch(ctx, " + sy.resume + "); return; }" + floats);
      }
      break;
  }
  return text;
}


}  // namespace recomp
