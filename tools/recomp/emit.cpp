#include "emit.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>

#include "crlive.h"
#include "fold.h"
#include "fplive.h"
#include "gprlive.h"
#include "ppc/forms.h"
#include "ppc/semantics.h"

namespace recomp {

int unitOf(u32 index, u32 count) { return count ? int(u64(index) * kCodeUnits / count) : 0; }

std::vector<int> shardBySize(const Program& prog, int units) {
  // Contiguous runs in function order, each cut where the running size passes
  // the next share; a function goes where its middle falls.
  std::vector<int> out;
  u64 total = 0;
  auto weight = [](const Function& f) { return u64(f.code.size()) + 4; };
  for (const Function& f : prog.funcs) total += weight(f);
  u64 before = 0;
  for (const Function& f : prog.funcs) {
    u64 w = weight(f);
    u64 mid = before + w / 2;
    out.push_back(int(std::min<u64>(u64(units - 1), mid * u64(units) / total)));
    before += w;
  }
  return out;
}

namespace {

using ppc::i32;
using ppc::i64;
using ppc::Inst;
using ppc::Op;

std::string fnName(u32 a) { return "f_" + hex8(a); }
std::string label(u32 a) { return "L_" + hex8(a); }

// A C++ string literal's contents.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string hexu(u32 v) {
  char b[16];
  snprintf(b, sizeof b, "0x%Xu", v);
  return b;
}

// A signed displacement added to a base: "r1 + 8", "r1 - 16", "r1".
std::string plus(const std::string& base, u32 disp) {
  i32 d = i32(disp);
  if (d == 0) return base;
  return d < 0 ? base + " - " + std::to_string(-i64(d)) : base + " + " + std::to_string(d);
}

// What a call may change in the caller's registers: the general registers
// (bit n) and the floating-point registers (both slots) that the callee and
// everything it calls write. `all` when that cannot be known: indirect
// calls, hooks, the context save.
struct Writes {
  u32 gpr = 0, fpr = 0;
  bool all = false;
};

// A condition field left to be built: the compare's operands are in host
// locals (crNa and crNb or a constant, or for floating point crNx and crNy),
// the field is built where something may see it.
struct LazyCr {
  bool on = false;
  char kind = 's';  // 's' signed, 'u' unsigned, 'f' floating point
  std::string b;    // crNb or a constant
  bool operator==(const LazyCr& o) const { return on == o.on && kind == o.kind && b == o.b; }
};
using LazySet = std::array<LazyCr, 8>;
// Per label, the lazy fields control brings along from every way in.
using CarryMap = std::map<u32, LazySet>;
// The locals that may differ from the context (gpr, both slots of each fpr,
// the count, FPCC), and per label what every way into it brings.
struct Dirty {
  u32 g = 0, f0 = 0, f1 = 0;
  bool ctr = false, fpcc = false;
  bool operator==(const Dirty&) const = default;
  Dirty& operator|=(const Dirty& o) {
    g |= o.g, f0 |= o.f0, f1 |= o.f1, ctr |= o.ctr, fpcc |= o.fpcc;
    return *this;
  }
};
using DirtyMap = std::map<u32, Dirty>;

// The registers a reload brings back.
struct Keep {
  u32 gpr = ~0u, fpr = ~0u;
};

// The translation of one guest function into one host function.
class FnWriter {
 public:
  // `settled`: the carry is final (also when empty), not a first writing.
  // `live` and `fpRaw`: the function's liveness of the CR bits and of the
  // floating-point registers' exact bits, the same for every writing.
  // `dirtyIn`: what may differ from the context at each label (a label not
  // in it has no way in), or null for everything at every label.
  FnWriter(const Program& prog, const Image& img, const Function& fn, bool orig, const std::vector<Writes>& writes,
           const CarryMap& carry, bool settled, const CrLiveness& live, const Liveness& fpRaw,
           const DirtyMap* dirtyIn)
      : prog_(prog),
        img_(img),
        fn_(fn),
        orig_(orig),
        writes_(writes),
        carry_(carry),
        settled_(settled),
        dirtyIn_(dirtyIn),
        live_(live),
        fpRaw_(fpRaw) {
    if (!dirtyIn_) return;
    std::map<u32, u32> stored, storedF;
    for (const auto& [t, d] : *dirtyIn_) stored[t] = d.g, storedF[t] = d.f0 | d.f1;
    gprKeep_ = gprLiveness(prog_, img_, fn_, &stored);
    fprKeep_ = fpLiveness(prog_, img_, fn_, &storedF);
  }

  Result<std::string> write();
  // What every way into each label brought this time: the fields a label
  // may carry in the next writing.
  const CarryMap& edgesMet() const { return met_; }
  // And what may differ from the context on them.
  const DirtyMap& dirtyMet() const { return dirtyMet_; }

  std::set<u32> callees;        // entries called or tail-called
  std::set<std::string> hooks;  // hooks called by name
  std::vector<u32> dispatched;  // bctrs left to dispatch

 private:
  const Program& prog_;
  const Image& img_;
  const Function& fn_;
  bool orig_;
  const std::vector<Writes>& writes_;
  const CarryMap& carry_;
  bool settled_;
  CarryMap met_;
  const DirtyMap* dirtyIn_;
  DirtyMap dirtyMet_;
  std::string body_;
  u32 used_ = 0;
  // Registers whose local may differ from the context: written since the
  // last write-back and reload on the way here. After a label, what any way
  // into it brings (all of them without `dirtyIn`).
  u32 dirty_ = 0, dirtyF_[2] = {0, 0};
  bool dirtyAll_ = false;
  Dirty dirtyNow() const {
    if (dirtyAll_) return {~0u, ~0u, ~0u, true, true};
    return {dirty_, dirtyF_[0], dirtyF_[1], dirtyCtr_, dirtyFpcc_};
  }
  void dirtyAtLabel(u32 t) {
    if (!dirtyIn_) {
      dirtyAll_ = true;
      return;
    }
    auto it = dirtyIn_->find(t);
    const Dirty d = it == dirtyIn_->end() ? Dirty{} : it->second;
    dirty_ = d.g, dirtyF_[0] = d.f0, dirtyF_[1] = d.f1, dirtyCtr_ = d.ctr, dirtyFpcc_ = d.fpcc, dirtyAll_ = false;
  }
  // A host jump to label t from here; `reloaded`: every local was just
  // read again from the context.
  std::string gotoLabel(u32 t, bool reloaded = false) {
    dirtyMet_[t] |= reloaded ? Dirty{} : dirtyNow();
    return "goto " + label(t) + ";";
  }
  // The count register as a host local too, when the function touches it.
  bool usesCtr_ = false, wrCtr_ = false, dirtyCtr_ = false;
  // FPSCR's comparison code (FPCC) in a host local too: a compare sets it,
  // and only code that reads the status register sees it, so it goes to
  // the context with the write-backs and before the status moves. A compare
  // leaves its operands (fpx, fpy) and bit 7 set: the code is built there.
  bool usesFpcc_ = false, dirtyFpcc_ = false;
  std::string CTR() {
    usesCtr_ = true;
    return "ctr";
  }
  std::string CTRW() {
    wrCtr_ = dirtyCtr_ = true;
    return CTR();
  }
  // The quantisation registers the function uses, in host locals: a guest
  // store may alias the context, so the compiler would read them again
  // after each one. A move to one writes through; calls and safepoints
  // read them again.
  u32 usesGqr_ = 0;
  std::string GQR(u32 i) {
    usesGqr_ |= 1u << i;
    return "gqr" + std::to_string(i);
  }
  // The memory base and store watch held in a local (HeldMem).
  bool usesMem_ = false;
  std::string MEM() {
    if (fn_.ctxSaveCall) return "holdMem()";  // nothing changes in a frame a long jump returns to
    usesMem_ = true;
    return "mem";
  }

  std::string R(u32 n) {
    used_ |= 1u << n;
    return "r" + std::to_string(n);
  }
  std::string RA0(u32 n) { return n ? R(n) : std::string("0u"); }
  // Slot s of fpr[n] as a host double local; FW also marks it written.
  u32 usedF_[2] = {0, 0}, wrF_[2] = {0, 0};
  std::string F(u32 n, int s = 0) {
    usedF_[s] |= 1u << n;
    return "f" + std::to_string(n) + "_" + std::to_string(s);
  }
  std::string FW(u32 n, int s) {
    wrF_[s] |= 1u << n;
    dirtyF_[s] |= 1u << n;
    single_[s] &= ~(1u << n);
    quiet_[s] &= ~(1u << n);
    return F(n, s);
  }
  // Slots known, since the last label or reload, to hold a single (or an
  // infinity or NaN): loads of singles and single-precision results. A
  // product of two of them is exact in double, so the fused forms over them
  // need no FMA.
  u32 single_[2] = {0, 0};
  bool isSingle(u32 n, int s) const { return single_[s] >> n & 1; }
  void setSingle(u32 n, bool s0, bool s1) {
    single_[0] = (single_[0] & ~(1u << n)) | (u32(s0) << n);
    single_[1] = (single_[1] & ~(1u << n)) | (u32(s1) << n);
  }
  // Slots known, on the same terms, to hold no signalling NaN: results of
  // arithmetic, loads through the host conversion, and sign moves of them. A
  // single of these stores through the host conversion without a NaN test.
  u32 quiet_[2] = {0, 0};
  bool isQuiet(u32 n, int s) const { return quiet_[s] >> n & 1; }
  void setQuiet(u32 n, bool q0, bool q1) {
    quiet_[0] = (quiet_[0] & ~(1u << n)) | (u32(q0) << n);
    quiet_[1] = (quiet_[1] & ~(1u << n)) | (u32(q1) << n);
  }
  // An arithmetic result in both slots: a single, and quiet.
  void setArith(u32 n) { setSingle(n, true, true), setQuiet(n, true, true); }
  void forgetSingles() { single_[0] = single_[1] = quiet_[0] = quiet_[1] = 0; }
  // Registers whose value is known here (lis, addi, ori): their addresses fold.
  Fold known_;
  bool reloaded_ = false;
  bool known(u32 n, u32& v) const {
    auto c = known_.get(n);
    if (c) v = *c;
    return c.has_value();
  }
  // The function an indirect branch reaches when the count register holds a
  // known entry: it becomes a direct call, whose entry check still runs.
  std::optional<u32> knownCtrEntry() const {
    auto c = known_.get(Fold::kCtr);
    return c && prog_.at(*c) ? c : std::nullopt;
  }
  void put(const std::string& s) { body_ += "  " + s + "\n"; }
  // A line of field builds (each ends in a space to go before more code).
  void putBuilds(const std::string& s) {
    if (!s.empty()) put(s.substr(0, s.size() - 1));
  }
  // Before control leaves for code that reads the context: the registers
  // that may differ from it (all of them after a label). The stores are
  // filled in once the function's locals are known (marked with \\1).
  std::string wb() {
    if (fn_.ctxSaveCall) return "";  // its registers are the context's own
    char b[64];
    if (dirtyAll_)
      snprintf(b, sizeof b, "\1W%08X,%08X,%08X,%X,%X\1", ~0u, ~0u, ~0u, 1u, 1u);
    else
      snprintf(b, sizeof b, "\1W%08X,%08X,%08X,%X,%X\1", dirty_, dirtyF_[0], dirtyF_[1], unsigned(dirtyCtr_),
               unsigned(dirtyFpcc_));
    return b;
  }
  // After it: every local, or with `w` what that code may have written, of
  // those in `keep`.
  std::string rl(const Writes& w = Writes{0, 0, true}, Keep keep = {}) {
    reloaded_ = true;
    if (fn_.ctxSaveCall) return "";
    char b[40];
    snprintf(b, sizeof b, "\1R%08X,%08X\1", (w.all ? ~0u : w.gpr) & keep.gpr, (w.all ? ~0u : w.fpr) & keep.fpr);
    return b;
  }
  // The registers a reload must bring back: those an instruction may read
  // before writing them, or a write-back store before they are written
  // (what is dirty here, unless just written back, or what a later label
  // takes as changed on some way in). The others keep a stale local that
  // nothing reads or stores, so the context's value stands. Without label
  // dirt every local may be stored.
  Keep keepAfterHere(bool synced) const {
    if (!dirtyIn_) return {};
    const Dirty d = synced ? Dirty{} : dirtyNow();
    return {gprKeep_.out[at_] | d.g, fprKeep_.out[at_] | d.f0 | d.f1};
  }
  Keep keepAtLabel(u32 t) const {
    auto i = indexOf(t);
    if (!dirtyIn_ || !i) return {};
    return {gprKeep_.in[*i], fprKeep_.in[*i]};
  }
  // What a direct call of the function at `t` may change.
  const Writes& writesOf(u32 t) const {
    static const Writes kAll{0, 0, true};
    const Function* f = prog_.at(t);
    return f ? writes_[f->index] : kAll;
  }
  // Locals and context agree again (an unconditional call came back).
  void synced() { dirty_ = dirtyF_[0] = dirtyF_[1] = 0, dirtyCtr_ = dirtyFpcc_ = dirtyAll_ = false; }
  bool isOtherEntry(u32 a) const { return a != fn_.entry && prog_.at(a); }
  std::string tailCall(u32 t) {
    callees.insert(t);
    return wb() + " " + fnName(t) + "(ctx); return;";
  }
  std::string rec(const Inst& in, const std::string& r) { return in.rcBit() ? crLazy(0, true, r, "0u") : ""; }
  // Condition fields are built where they can be observed, not where they
  // are written: a compare keeps its operands in host locals and a branch on
  // one of its bits tests them directly. A label takes the lazy fields every
  // way into it brings (the function is written again until they agree);
  // everything the runtime or a callee sees (calls, returns, safepoints,
  // mfcr, the CR logical ops) builds them first.
  LazySet lazy_;
  u32 crLocals_ = 0;  // bit n: crNa declared, bit n + 8: crNb, bit n + 16: crNx and crNy
  u32 carried(u32 t) const {
    auto it = carry_.find(t);
    u32 m = 0;
    if (it != carry_.end())
      for (u32 f = 0; f < 8; ++f)
        if (it->second[f].on) m |= crField(f);
    return m;
  }
  // The fields label t reads that it does not carry in: built on each way in.
  u32 toBuild(u32 t) const { return liveAt(t) & ~carried(t); }
  void noteEdge(u32 t, const LazySet& s);
  void noteBranchEdges(u32 pc, u32 word);
  // A b or bc at pc, not a call, whose target is in the function; idle: the
  // back edge of an idle wait (which reloads the context).
  struct LocalJump {
    u32 target;
    bool idle;
  };
  std::optional<LocalJump> localJump(u32 pc, u32 word) const;
  const CrLiveness& live_;
  const Liveness& fpRaw_;  // the floating-point registers whose exact bits may be seen
  Liveness gprKeep_;       // the general registers read or stored from the local before they are written
  Liveness fprKeep_;       // the same of the floating-point registers
  size_t at_ = 0;          // the instruction being written, in fn_.code
  // The instruction at `a`, in fn_.code, if the function has one there.
  std::optional<size_t> indexOf(u32 a) const {
    auto it = std::lower_bound(fn_.code.begin(), fn_.code.end(), a);
    if (it == fn_.code.end() || *it != a) return std::nullopt;
    return size_t(it - fn_.code.begin());
  }
  u32 liveAt(u32 a) const {
    auto i = indexOf(a);
    return i ? live_.in[*i] : kCrAll;
  }
  std::string crLazy(u32 f, bool sign, const std::string& a, const std::string& b);
  std::string crLazyF(u32 f, const std::string& a, const std::string& b);
  std::string crValue(u32 f, const LazyCr& z) const;
  std::string crBuild(u32 f) const;
  std::string crSettle(u32 live);
  std::string crEdge(u32 live) const;
  std::string crTest(u32 bi) const;
  void crBefore(u32 pc, u32 word);
  std::string safepointCall(const std::string& pc, Keep keep = {});
  std::string safepointThen(u32 t);
  std::string cond(const Inst& in, bool ctrAllowed);
  std::string jump(u32 pc, u32 t);
  void jumpTable(u32 pc, const std::vector<u32>& targets);
  void contextSave(u32 pc);
  bool insn(u32 pc, u32 word, std::string& err);
  std::string fillSyncs(const std::string& body, u32 locals) const;
};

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

// The same for a floating-point compare (its operands are doubles).
std::string FnWriter::crLazyF(u32 f, const std::string& a, const std::string& b) {
  lazy_[f].on = false;
  if (!(live_.out[at_] & crField(f))) return "";
  std::string n = "cr" + std::to_string(f);
  crLocals_ |= 1u << (f + 16);
  lazy_[f] = {true, 'f', n + "y"};
  return " " + n + "x = " + a + "; " + n + "y = " + b + ";";
}

// The field's value from its operands.
std::string FnWriter::crValue(u32 f, const LazyCr& z) const {
  std::string n = "cr" + std::to_string(f);
  if (z.kind == 'f') return "ppc::fp::cmpCode(" + n + "x, " + n + "y)";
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
  if (z.kind == 'f') {  // a NaN makes every ordered test false
    std::string n = "cr" + std::to_string(bi / 4), x = n + "x", y = n + "y";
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
std::string FnWriter::jump(u32 pc, u32 t) {
  if (isOtherEntry(t)) return crEdge(kCrAll) + tailCall(t);
  char b[32];
  snprintf(b, sizeof b, "0x%08X", t);
  if (fn_.backEdges.count(pc)) {
    if (fn_.idleHeads.count(t))
      return crEdge(kCrAll) + wb() + " idleWait(ctx, " + b + "); " + rl(Writes{0, 0, true}, keepAtLabel(t)) + " " +
             gotoLabel(t, true);
    return safepointThen(t);
  }
  return crEdge(toBuild(t)) + gotoLabel(t);
}

// The safepoint at `pc` as a back edge takes it: every condition field
// built and the registers written back before, every local reloaded after.
// The safepoint may change any register, but only on the way it is taken,
// so what is known stays known on the other.
std::string FnWriter::safepointCall(const std::string& pc, Keep keep) {
  const bool was = reloaded_;
  std::string w = wb(), r = rl(Writes{0, 0, true}, keep);
  reloaded_ = was;
  return crEdge(kCrAll) + w + (w.empty() ? "" : " ") + "safepoint(ctx, " + pc + ");" + (r.empty() ? "" : " " + r);
}

// A safepoint check on the way to t, then the jump to t. Each site writes
// back, reloads and goes on by itself: a block the sites shared would enter
// every loop a second time, from outside, and the host compiler then treats
// none of them as a loop (no loop-wise register allocation).
std::string FnWriter::safepointThen(u32 t) {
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
  std::string taken = safepointCall(b, keepAtLabel(t)) + same + " " + gotoLabel(t, true);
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
  if (shared && !back.empty()) put("if (irqPending() && (" + back + ")) { " + safepointCall(CTR()) + " }");
  put("switch (" + CTR() + ") {");
  for (u32 t : targets) {
    char c[64];
    snprintf(c, sizeof c, "  case 0x%08Xu:", t);
    if (t <= pc && !shared) {
      put(std::string(c) + " " + safepointThen(t));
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
  Inst in{word};
  Op op = ppc::decode(word);
  const u32 f = ppc::formOf(op).flags;
  const bool rc = (f & ppc::kRc) && in.rcBit();
  auto rd = [&] { return R(in.rd()); };
  auto ra = [&] { return R(in.ra()); };
  auto rb = [&] { return R(in.rb()); };
  auto rs = [&] { return R(in.rs()); };
  auto carry = [&](const std::string& dst, const std::string& a, const std::string& b, const std::string& c) {
    put("{ auto s = ppc::addCarry(" + a + ", " + b + ", " + c + "); " + dst + " = s.r; ctx.ca = s.ca;" +
        (rc ? crLazy(0, true, dst, "0u") : "") + " }");
  };
  char pcs[16];
  snprintf(pcs, sizeof pcs, "0x%08X", pc);
  // Memory accesses name their instruction, which a page fault in the paged
  // window reports as SRR0; plain memory never reads it.
  auto ld = [&](int n, const std::string& ea) {
    return "loadAt<" + std::to_string(n) + ">(" + MEM() + ", " + ea + ", " + pcs + ")";
  };
  auto st = [&](int n, const std::string& ea, const std::string& v) {
    return "storeAt<" + std::to_string(n) + ">(" + MEM() + ", " + ea + ", " + v + ", " + pcs + ")";
  };
  auto xo = [&](const std::string& expr) { put(rd() + " = " + expr + ";" + rec(in, R(in.rd()))); };
  auto logical = [&](const std::string& expr) { put(ra() + " = " + expr + ";" + rec(in, R(in.ra()))); };
  reloaded_ = false;
  // Effective addresses; a known base gives a constant the host compiler folds.
  auto dispEA = [&](u32 disp) {
    u32 v = 0;
    if (in.ra() == 0 || known(in.ra(), v)) return hexu(v + disp);
    return plus(ra(), disp);
  };
  auto dform = [&] { return dispEA(in.simm()); };
  auto xform = [&] {
    u32 va = 0, vb;
    if ((in.ra() == 0 || known(in.ra(), va)) && known(in.rb(), vb)) return hexu(va + vb);
    return in.ra() ? R(in.ra()) + " + " + rb() : rb();
  };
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
  auto fpscrIn = [&] { return inCtx ? std::string() : std::string("\1P\1 "); };
  auto fpscrOut = [&] { return inCtx ? std::string() : std::string(" \1Q\1"); };
  auto upd = [&](bool update) { return update ? " " + ra() + " = ea;" : std::string(); };
  auto lfs = [&](const std::string& ea, bool update) {
    // A value that is only ever an operand of arithmetic needs no NaN test.
    const bool raw = fpRaw_.out[at_] & (1u << fd);
    put("{ u32 ea = " + ea + "; f64 v = " + (raw ? "s2d(" : "s2dOperand(") + ld(4, "ea") + "); " + FW(fd, 0) +
        " = v; " + FW(fd, 1) + " = v;" + upd(update) + " }");
    setSingle(fd, true, true);
    setQuiet(fd, !raw, !raw);
  };
  // Doublewords: one access; the slow path takes two words, upper first.
  auto ld8 = [&](const std::string& ea) { return "load64At(" + MEM() + ", " + ea + ", " + pcs + ")"; };
  auto st8 = [&](const std::string& ea, const std::string& v) {
    return "store64At(" + MEM() + ", " + ea + ", " + v + ", " + pcs + ")";
  };
  // Off the stack pointer, two words: stack temporaries are written a word at a time.
  auto lfd = [&](const std::string& ea, bool update) {
    std::string v = in.ra() == 1 ? "load64WordsAt(" + MEM() + ", ea, " + pcs + ")" : ld8("ea");
    put("{ u32 ea = " + ea + "; " + FW(fd, 0) + " = ppc::fp::fromBits(" + v + ");" + upd(update) + " }");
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
    put("{ u32 ea = " + ea + "; " + st(4, "ea", toSingleWord(fd, 0)) + ";" + upd(update) + " }");
  };
  auto stfd = [&](const std::string& ea, bool update) {
    put("{ u32 ea = " + ea + "; " + st8("ea", "ppc::fp::bits(" + F(fd) + ")") + ";" + upd(update) + " }");
  };
  // Paired-single moves: the float types inline, the integer types through the quantising routines, kept
  // off the hot path so that values live across the loop are not spilled around their calls.
  auto psqL = [&](const std::string& ea, bool update, bool w, u32 i) {
    std::string d0 = FW(fd, 0), d1 = FW(fd, 1);
    put("{ u32 ea = " + ea + "; u32 q = " + GQR(i) +
        "; if (q & 0x40000) [[unlikely]] { PsPair p = psqLoad(ea, " + (w ? "true" : "false") + ", q, " + pcs + "); " + d0 +
        " = p.p0; " + d1 + " = p.p1; } else { " +
        (w ? d0 + " = s2d(" + ld(4, "ea") + "); " + d1 + " = 1.0;"
           : "SinglePair s = s2dPair(" + ld8("ea") + "); " + d0 + " = s.p0; " + d1 + " = s.p1;") +
        " }" + upd(update) + " }");
    setSingle(fd, true, true);  // the dequantised values are singles too
  };
  auto psqSt = [&](const std::string& ea, bool update, bool w, u32 i) {
    std::string s0 = F(fd, 0), s1 = F(fd, 1);
    put("{ u32 ea = " + ea + "; u32 q = " + GQR(i) + "; if (q & 0x4) [[unlikely]] { psqStore(ea, " +
        (w ? "true" : "false") + ", q, " + s0 + ", " + s1 + ", " + pcs + "); } else { " +
        (w ? st(4, "ea", toSingleWord(fd, 0))
           : st8("ea", pairWord(fd))) +
        "; }" +
        upd(update) + " }");
  };
  // tw/twi: the condition of the TO field; TO 31 (the game's) traps always.
  auto trapIf = [&](const std::string& a, const std::string& b) {
    u32 to = in.rd();
    std::string c;
    auto add = [&](u32 bit, const std::string& t) {
      if (to & bit) c += (c.empty() ? "" : " || ") + t;
    };
    add(0x10, "i32(" + a + ") < i32(" + b + ")");
    add(0x08, "i32(" + a + ") > i32(" + b + ")");
    add(0x04, a + " == " + b);
    add(0x02, a + " < " + b);
    add(0x01, a + " > " + b);
    std::string call = std::string("trap(ctx, ") + pcs + ");";
    if ((to & 0x1C) == 0x1C || (to & 0x07) == 0x07)
      put(call);
    else if (!c.empty())
      put("if (" + c + ") " + call);
    else
      put("// never traps");
  };
  const std::string next = hexu(pc + 4);

  auto load = [&](int n, const std::string& ea, bool update, const char* wrap) {
    std::string v = ld(n, "ea");
    if (wrap) v = std::string(wrap) + "(" + v + ")";
    put("{ u32 ea = " + ea + "; " + rd() + " = " + v + ";" + (update ? " " + ra() + " = ea;" : "") + " }");
  };
  auto store = [&](int n, const std::string& ea, bool update, const char* wrap) {
    std::string v = rs();
    if (wrap) v = std::string(wrap) + "(" + v + ")";
    put("{ u32 ea = " + ea + "; " + st(n, "ea", v) + ";" +
        (update ? " " + ra() + " = ea;" : "") + " }");
  };

  switch (op) {
    // Arithmetic with immediates.
    case Op::addi:
      put(rd() + " = " + (in.ra() ? plus(ra(), in.simm()) : hexu(in.simm())) + ";");
      break;
    case Op::addis:
      put(rd() + " = " + (in.ra() ? ra() + " + " + hexu(in.uimm() << 16) : hexu(in.uimm() << 16)) + ";");
      break;
    case Op::mulli:
      put(rd() + " = " + ra() + " * " + hexu(in.simm()) + ";");
      break;
    case Op::subfic:
      carry(rd(), "~" + ra(), hexu(in.simm()), "1");
      break;
    case Op::addic:
      carry(rd(), ra(), hexu(in.simm()), "0");
      break;
    case Op::addic_rc:
      put("{ auto s = ppc::addCarry(" + ra() + ", " + hexu(in.simm()) + ", 0); " + rd() +
          " = s.r; ctx.ca = s.ca;" + crLazy(0, true, rd(), "0u") + " }");
      break;
    case Op::cmpi:
    case Op::cmpli:
    case Op::cmp:
    case Op::cmpl: {
      bool sign = op == Op::cmpi || op == Op::cmp;
      std::string b = op == Op::cmpi ? hexu(in.simm()) : op == Op::cmpli ? hexu(in.uimm()) : rb();
      std::string c = crLazy(in.crfd(), sign, ra(), b);
      put(c.empty() ? "// the field is not read" : c.substr(1));
      break;
    }

    // Logical immediates (zero-extended).
    case Op::ori:
      if (word == 0x60000000)
        put("// nop");
      else
        put(ra() + " = " + rs() + " | " + hexu(in.uimm()) + ";");
      break;
    case Op::oris:
      put(ra() + " = " + rs() + " | " + hexu(in.uimm() << 16) + ";");
      break;
    case Op::xori:
      put(ra() + " = " + rs() + " ^ " + hexu(in.uimm()) + ";");
      break;
    case Op::xoris:
      put(ra() + " = " + rs() + " ^ " + hexu(in.uimm() << 16) + ";");
      break;
    case Op::andi_rc:
      put(ra() + " = " + rs() + " & " + hexu(in.uimm()) + ";" + crLazy(0, true, ra(), "0u"));
      break;
    case Op::andis_rc:
      put(ra() + " = " + rs() + " & " + hexu(in.uimm() << 16) + ";" + crLazy(0, true, ra(), "0u"));
      break;

    // Rotates: the mask is worked out here.
    case Op::rlwinm: {
      u32 m = ppc::mask(in.mb(), in.me());
      std::string v = in.sh() ? "ppc::rotl(" + rs() + ", " + std::to_string(in.sh()) + ")" : rs();
      logical(m == 0xFFFFFFFF ? v : v + " & " + hexu(m));
      break;
    }
    case Op::rlwnm: {
      u32 m = ppc::mask(in.mb(), in.me());
      std::string v = "ppc::rotl(" + rs() + ", " + rb() + ")";
      logical(m == 0xFFFFFFFF ? v : v + " & " + hexu(m));
      break;
    }
    case Op::rlwimi: {
      u32 m = ppc::mask(in.mb(), in.me());
      logical("(ppc::rotl(" + rs() + ", " + std::to_string(in.sh()) + ") & " + hexu(m) + ") | (" + ra() + " & " +
              hexu(~m) + ")");
      break;
    }

    // XO-form arithmetic. OE computes what the plain form computes.
    case Op::add:
      xo(ra() + " + " + rb());
      break;
    case Op::subf:
      xo(rb() + " - " + ra());
      break;
    case Op::neg:
      xo("0u - " + ra());
      break;
    case Op::mullw:
      xo(ra() + " * " + rb());
      break;
    case Op::mulhw:
      xo("ppc::mulhw(" + ra() + ", " + rb() + ")");
      break;
    case Op::mulhwu:
      xo("ppc::mulhwu(" + ra() + ", " + rb() + ")");
      break;
    case Op::divw:
      xo("ppc::divw(" + ra() + ", " + rb() + ")");
      break;
    case Op::divwu:
      xo("ppc::divwu(" + ra() + ", " + rb() + ")");
      break;
    case Op::addc:
      carry(rd(), ra(), rb(), "0");
      break;
    case Op::adde:
      carry(rd(), ra(), rb(), "ctx.ca");
      break;
    case Op::addze:
      carry(rd(), ra(), "0", "ctx.ca");
      break;
    case Op::addme:
      carry(rd(), ra(), "0xFFFFFFFFu", "ctx.ca");
      break;
    case Op::subfc:
      carry(rd(), "~" + ra(), rb(), "1");
      break;
    case Op::subfe:
      carry(rd(), "~" + ra(), rb(), "ctx.ca");
      break;
    case Op::subfze:
      carry(rd(), "~" + ra(), "0", "ctx.ca");
      break;
    case Op::subfme:
      carry(rd(), "~" + ra(), "0xFFFFFFFFu", "ctx.ca");
      break;

    // X-form logical and shifts.
    case Op::and_:
      logical(rs() + " & " + rb());
      break;
    case Op::andc:
      logical(rs() + " & ~" + rb());
      break;
    case Op::or_:
      logical(in.rs() == in.rb() ? rs() : rs() + " | " + rb());
      break;
    case Op::orc:
      logical(rs() + " | ~" + rb());
      break;
    case Op::xor_:
      logical(rs() + " ^ " + rb());
      break;
    case Op::nand:
      logical("~(" + rs() + " & " + rb() + ")");
      break;
    case Op::nor:
      logical(in.rs() == in.rb() ? "~" + rs() : "~(" + rs() + " | " + rb() + ")");
      break;
    case Op::eqv:
      logical("~(" + rs() + " ^ " + rb() + ")");
      break;
    case Op::slw:
      logical("ppc::slw(" + rs() + ", " + rb() + ")");
      break;
    case Op::srw:
      logical("ppc::srw(" + rs() + ", " + rb() + ")");
      break;
    case Op::cntlzw:
      logical("ppc::cntlzw(" + rs() + ")");
      break;
    case Op::extsb:
      logical("ppc::extsb(" + rs() + ")");
      break;
    case Op::extsh:
      logical("ppc::extsh(" + rs() + ")");
      break;
    case Op::sraw:
      put("{ auto s = ppc::sraw(" + rs() + ", " + rb() + "); " + ra() + " = s.r; ctx.ca = s.ca;" + rec(in, ra()) +
          " }");
      break;
    case Op::srawi:
      put("{ auto s = ppc::srawi(" + rs() + ", " + std::to_string(in.sh()) + "); " + ra() + " = s.r; ctx.ca = s.ca;" +
          rec(in, ra()) + " }");
      break;

    // Condition register and XER.
    case Op::mfcr:
      put(rd() + " = ctx.getcr();");
      break;
    case Op::mtcrf:
      if (in.fxm() == 0xFF)
        put("ctx.mtcrf(0xFF, " + rs() + ");");
      else
        put("ctx.mtcrf(" + hexu(in.fxm()) + ", " + rs() + ");");
      break;
    case Op::mcrf:
      put("ctx.cr[" + std::to_string(in.crfd()) + "] = ctx.cr[" + std::to_string(in.crfs()) + "];");
      break;
    case Op::mcrxr:
      put("ctx.cr[" + std::to_string(in.crfd()) +
          "] = u8(ctx.so << 3 | ctx.ov << 2 | ctx.ca << 1); ctx.so = 0; ctx.ov = 0; ctx.ca = 0;");
      break;
    case Op::crand:
    case Op::crandc:
    case Op::creqv:
    case Op::crnand:
    case Op::crnor:
    case Op::cror:
    case Op::crorc:
    case Op::crxor: {
      u32 d = in.rd(), a = in.ra(), b = in.rb();
      u8 bit = u8(1u << (3 - d % 4));
      std::string cr = "ctx.cr[" + std::to_string(d / 4) + "]";
      if (a == d && b == d && op == Op::crxor) {
        put(cr + " &= " + hexu(u8(~bit)) + ";  // crclr");
        break;
      }
      if (a == d && b == d && op == Op::creqv) {
        put(cr + " |= " + hexu(bit) + ";  // crset");
        break;
      }
      std::string x = "ppc::crBit(ctx.cr, " + std::to_string(a) + ")",
                  y = "ppc::crBit(ctx.cr, " + std::to_string(b) + ")";
      std::string v = op == Op::crand    ? x + " & " + y
                      : op == Op::crandc ? x + " & (" + y + " ^ 1)"
                      : op == Op::creqv  ? "(" + x + " ^ " + y + ") ^ 1"
                      : op == Op::crnand ? "(" + x + " & " + y + ") ^ 1"
                      : op == Op::crnor  ? "(" + x + " | " + y + ") ^ 1"
                      : op == Op::cror   ? x + " | " + y
                      : op == Op::crorc  ? x + " | (" + y + " ^ 1)"
                                         : x + " ^ " + y;
      put("ppc::setCrBit(ctx.cr, " + std::to_string(d) + ", " + v + ");");
      break;
    }
    case Op::mfspr:
      if (in.spr() == ppc::kSprXer)
        put(rd() + " = ctx.getxer();");
      else if (in.spr() == ppc::kSprLr)
        put(rd() + " = ctx.lr;");
      else if (in.spr() == ppc::kSprCtr)
        put(rd() + " = " + CTR() + ";");
      else if (in.spr() >= ppc::kSprGqr0 && in.spr() < ppc::kSprGqr0 + 8)
        put(rd() + " = " + GQR(in.spr() - ppc::kSprGqr0) + ";");
      else
        put(rd() + " = mfspr(ctx, " + std::to_string(in.spr()) + ");");
      break;
    case Op::mtspr:
      if (in.spr() == ppc::kSprXer)
        put("ctx.setxer(" + rs() + ");");
      else if (in.spr() == ppc::kSprLr)
        put("ctx.lr = " + rs() + ";");
      else if (in.spr() == ppc::kSprCtr)
        put(CTRW() + " = " + rs() + ";");
      else if (in.spr() >= ppc::kSprGqr0 && in.spr() < ppc::kSprGqr0 + 8)
        put("ctx.gqr[" + std::to_string(in.spr() - ppc::kSprGqr0) + "] = " + GQR(in.spr() - ppc::kSprGqr0) + " = " +
            rs() + ";");
      else
        put("mtspr(ctx, " + std::to_string(in.spr()) + ", " + rs() + ");");
      break;
    case Op::sync:
    case Op::isync:
    case Op::eieio:
    case Op::tlbsync:
    case Op::dcbt:
    case Op::dcbtst:
    case Op::dcbf:
    case Op::dcbst:
      put("// no effect on the host");
      break;

    // The machine state and the rest of the system side.
    case Op::mftb:
      put(rd() + " = mftb(ctx, " + std::to_string(in.spr()) + ");");
      break;
    case Op::mfmsr:
      put(rd() + " = ctx.msr;");
      break;
    case Op::mtmsr:
      // Enabling interrupts can run the safepoint: the context is exact around it.
      put(wb() + " mtmsr(ctx, " + rs() + ", " + pcs + "); " + rl(Writes{0, 0, true}, keepAfterHere(true)));
      synced();
      break;
    case Op::sc:
      put(std::string("sc(ctx, ") + pcs + ");");
      break;
    case Op::tw:
      trapIf(ra(), rb());
      break;
    case Op::twi:
      trapIf(ra(), hexu(in.simm()));
      break;
    case Op::rfi:
      put(std::string("rfi(ctx, ") + pcs + ");");
      break;
    case Op::mfsr:
      put(rd() + " = mfsr(ctx, " + std::to_string(in.sr()) + ");");
      break;
    case Op::mfsrin:
      put(rd() + " = mfsr(ctx, " + rb() + " >> 28);");
      break;
    case Op::mtsr:
      put("mtsr(ctx, " + std::to_string(in.sr()) + ", " + rs() + ");");
      break;
    case Op::mtsrin:
      put("mtsr(ctx, " + rb() + " >> 28, " + rs() + ");");
      break;
    case Op::tlbie:
      put("tlbie(ctx, " + rb() + ");");
      break;
    case Op::eciwx:
    case Op::ecowx: {
      char b[64];
      snprintf(b, sizeof b, "illegal(ctx, %s, 0x%08X);", pcs, word);
      put(b);
      break;
    }

    // Cache blocks: indexed addresses, out of line.
    case Op::dcbz:
      put("dcbz(ctx, " + xform() + ", " + pcs + ");");
      break;
    case Op::dcbz_l:
      put("dcbzl(ctx, " + xform() + ");");
      break;
    case Op::dcbi:
      put("dcbi(ctx, " + xform() + ");");
      break;
    case Op::icbi:
      put("icbi(ctx, " + xform() + ");");
      break;

    // Reservations: nothing else can take one, so stwcx. always stores and succeeds.
    case Op::lwarx:
      put("{ u32 ea = " + xform() + "; ctx.reserve = ea; " + rd() + " = " + ld(4, "ea") + "; }");
      break;
    case Op::stwcx_rc:
      put(st(4, xform(), rs()) + "; ctx.cr[0] = u8(2 | ctx.so);");
      break;

    // String moves: the routines work on the context's registers.
    case Op::lswi:
    case Op::stswi: {
      u32 n = in.nb() ? in.nb() : 32;
      std::string ea = in.ra() ? ra() : std::string("0u");
      put(wb() + " " + (op == Op::lswi ? "lswi" : "stswi") + "(ctx, " + std::to_string(in.rd()) + ", " + ea + ", " +
          std::to_string(n) + ", " + pcs + "); " + rl());
      break;
    }
    case Op::lswx:
    case Op::stswx:
      put("{ u32 ea = " + xform() + "; " + wb() + " " + (op == Op::lswx ? "lswi" : "stswi") + "(ctx, " +
          std::to_string(in.rd()) + ", ea, ctx.xerCount, " + pcs + "); " + rl() + " }");
      break;

    // Floating-point loads and stores.
    case Op::lfs:
      lfs(dform(), false);
      break;
    case Op::lfsu:
      lfs(dform(), true);
      break;
    case Op::lfsx:
      lfs(xform(), false);
      break;
    case Op::lfsux:
      lfs(xform(), true);
      break;
    case Op::lfd:
      lfd(dform(), false);
      break;
    case Op::lfdu:
      lfd(dform(), true);
      break;
    case Op::lfdx:
      lfd(xform(), false);
      break;
    case Op::lfdux:
      lfd(xform(), true);
      break;
    case Op::stfs:
      stfs(dform(), false);
      break;
    case Op::stfsu:
      stfs(dform(), true);
      break;
    case Op::stfsx:
      stfs(xform(), false);
      break;
    case Op::stfsux:
      stfs(xform(), true);
      break;
    case Op::stfd:
      stfd(dform(), false);
      break;
    case Op::stfdu:
      stfd(dform(), true);
      break;
    case Op::stfdx:
      stfd(xform(), false);
      break;
    case Op::stfdux:
      stfd(xform(), true);
      break;
    case Op::stfiwx:
      put(st(4, xform(), "ppc::fp::lowWord(" + F(fd) + ")") + ";");
      break;
    case Op::psq_l:
    case Op::psq_lu:
      psqL(dispEA(in.psD()), op == Op::psq_lu, in.psW(), in.psI());
      break;
    case Op::psq_st:
    case Op::psq_stu:
      psqSt(dispEA(in.psD()), op == Op::psq_stu, in.psW(), in.psI());
      break;
    case Op::psq_lx:
    case Op::psq_lux:
      psqL(xform(), op == Op::psq_lux, in.psWx(), in.psIx());
      break;
    case Op::psq_stx:
    case Op::psq_stux:
      psqSt(xform(), op == Op::psq_stux, in.psWx(), in.psIx());
      break;

    // Double precision: slot 0 only. Each operation rounds once.
    case Op::fadd:
      fdbl("ppc::fp::add(" + F(fa) + ", " + F(fb) + ")");
      break;
    case Op::fsub:
      fdbl("ppc::fp::sub(" + F(fa) + ", " + F(fb) + ")");
      break;
    case Op::fmul:
      fdbl("ppc::fp::mul(" + F(fa) + ", " + F(fc) + ")");
      break;
    case Op::fdiv:
      fdbl("ppc::fp::div(" + F(fa) + ", " + F(fb) + ")");
      break;
    case Op::fsqrt:
      fdbl("ppc::fp::squareRoot(" + F(fb) + ")");
      break;
    case Op::fmadd:
      fdbl(fma3("madd"));
      break;
    case Op::fmsub:
      fdbl(fma3("msub"));
      break;
    case Op::fnmadd:
      fdbl(fma3("nmadd"));
      break;
    case Op::fnmsub:
      fdbl(fma3("nmsub"));
      break;
    case Op::fsel:
      fdbl("ppc::fp::sel(" + F(fa) + ", " + F(fc) + ", " + F(fb) + ")");
      break;
    case Op::frsqrte:
      fdbl("frsqrte(" + F(fb) + ")");
      break;
    case Op::fmr:
      fmove(F(fb));
      break;
    case Op::fneg:
      fmove("ppc::fp::negate(" + F(fb) + ")");
      break;
    case Op::fabs:
      fmove("ppc::fp::absolute(" + F(fb) + ")");
      break;
    case Op::fnabs:
      fmove("ppc::fp::negAbsolute(" + F(fb) + ")");
      break;
    case Op::fctiw:
    case Op::fctiwz:
      fdbl("ppc::fp::intPattern(fctiw(ctx, " + F(fb) + (op == Op::fctiwz ? ", true))" : ", false))"));
      break;

    // Single precision: one rounding through the host float, both slots.
    case Op::frsp:
      fsgl("ppc::fp::single(" + F(fb) + ")");
      break;
    case Op::fadds:
      fsgl("ppc::fp::single(ppc::fp::add(" + F(fa) + ", " + F(fb) + "))");
      break;
    case Op::fsubs:
      fsgl("ppc::fp::single(ppc::fp::sub(" + F(fa) + ", " + F(fb) + "))");
      break;
    case Op::fmuls:
      fsgl("ppc::fp::single(ppc::fp::mul(" + F(fa) + ", " + F(fc) + "))");
      break;
    case Op::fdivs:
      fsgl("ppc::fp::single(ppc::fp::div(" + F(fa) + ", " + F(fb) + "))");
      break;
    case Op::fsqrts:
      fsgl("ppc::fp::single(ppc::fp::squareRoot(" + F(fb) + "))");
      break;
    case Op::fres:
      fsgl("fres(" + F(fb) + ")");
      break;
    case Op::fmadds:
      fsgl(fma3("madds"));
      break;
    case Op::fmsubs:
      fsgl(fma3("msubs"));
      break;
    case Op::fnmadds:
      fsgl(fma3("nmadds"));
      break;
    case Op::fnmsubs:
      fsgl(fma3("nmsubs"));
      break;

    // Compares and the status register.
    case Op::fcmpu:
    case Op::fcmpo:
    case Op::ps_cmpu0:
    case Op::ps_cmpo0:
      compare(0);
      break;
    case Op::ps_cmpu1:
    case Op::ps_cmpo1:
      compare(1);
      break;
    case Op::mffs:
      put(fpscrIn() + FW(fd, 0) + " = ppc::fp::intPattern(ctx.fpscr);" + rec1);
      break;
    case Op::mtfsf:
      if (in.fm() == 0xFF)
        put(fpscrIn() + "ctx.fpscr = ppc::fp::lowWord(" + F(fb) + ");" + rec1 + fpscrOut());
      else
        put(fpscrIn() + "ctx.fpscr = ppc::fp::mtfsf(ctx.fpscr, " + hexu(in.fm()) + ", " + F(fb) + ");" + rec1 +
            fpscrOut());
      break;
    case Op::mtfsfi:
      put(fpscrIn() + "ctx.fpscr = ppc::fp::mtfsfi(ctx.fpscr, " + std::to_string(in.crfd()) + ", " +
          std::to_string(in.imm4()) + ");" + rec1 + fpscrOut());
      break;
    case Op::mtfsb0:
      put(fpscrIn() + "ctx.fpscr &= " + hexu(~(0x80000000u >> in.crbd())) + ";" + rec1 + fpscrOut());
      break;
    case Op::mtfsb1:
      put(fpscrIn() + "ctx.fpscr |= " + hexu(0x80000000u >> in.crbd()) + ";" + rec1 + fpscrOut());
      break;
    case Op::mcrfs:
      put(fpscrIn() + "{ auto m = ppc::fp::mcrfs(ctx.fpscr, " + std::to_string(in.crfs()) + "); ctx.cr[" +
          std::to_string(in.crfd()) + "] = m.field; ctx.fpscr = m.fpscr; }" + fpscrOut());
      break;

    // Paired singles: each slot by the scalar single-precision rule.
    case Op::ps_add:
      ps2("psAdd", fa, fb);
      setArith(fd);
      break;
    case Op::ps_sub:
      ps2("psSub", fa, fb);
      setArith(fd);
      break;
    case Op::ps_mul:
      ps2("psMul", fa, fc);
      setArith(fd);
      break;
    case Op::ps_div:
      ps2("psDiv", fa, fb);
      setArith(fd);
      break;
    case Op::ps_muls0:
      ps2("psMuls0", fa, fc);
      setArith(fd);
      break;
    case Op::ps_muls1:
      ps2("psMuls1", fa, fc);
      setArith(fd);
      break;
    case Op::ps_merge00:
      psMerge("psMerge00", 0, 0);
      break;
    case Op::ps_merge01:
      psMerge("psMerge01", 0, 1);
      break;
    case Op::ps_merge10:
      psMerge("psMerge10", 1, 0);
      break;
    case Op::ps_merge11:
      psMerge("psMerge11", 1, 1);
      break;
    case Op::ps_madd:
      psFused("psMadd", -1);
      break;
    case Op::ps_msub:
      psFused("psMsub", -1);
      break;
    case Op::ps_nmadd:
      psFused("psNmadd", -1);
      break;
    case Op::ps_nmsub:
      psFused("psNmsub", -1);
      break;
    case Op::ps_madds0:
      psFused("psMadds0", 0);
      break;
    case Op::ps_madds1:
      psFused("psMadds1", 1);
      break;
    // One slot a sum, the other frC's as it was.
    case Op::ps_sum0: {
      bool s1 = isSingle(fc, 1), q1 = isQuiet(fc, 1);
      ps3("psSum0");
      setSingle(fd, true, s1);
      setQuiet(fd, true, q1);
      break;
    }
    case Op::ps_sum1: {
      bool s0 = isSingle(fc, 0), q0 = isQuiet(fc, 0);
      ps3("psSum1");
      setSingle(fd, s0, true);
      setQuiet(fd, q0, true);
      break;
    }
    case Op::ps_sel: {
      bool s0 = isSingle(fc, 0) && isSingle(fb, 0), s1 = isSingle(fc, 1) && isSingle(fb, 1);
      ps3("psSel");
      setSingle(fd, s0, s1);
      break;
    }
    case Op::ps_res:
      pset("ppc::fp::Pair{fres(" + F(fb, 0) + "), fres(" + F(fb, 1) + ")}", true);
      setArith(fd);
      break;
    case Op::ps_rsqrte:
      pset("ppc::fp::Pair{ppc::fp::single(frsqrte(" + F(fb, 0) + ")), ppc::fp::single(frsqrte(" + F(fb, 1) + "))}",
           true);
      setSingle(fd, true, true);
      break;
    // The moves leave cr[1] alone, also with Rc; the sign changes keep a single a single.
    case Op::ps_mr:
      psMove(pair(fb));
      break;
    case Op::ps_neg:
      psMove("ppc::fp::psNeg(" + pair(fb) + ")");
      break;
    case Op::ps_abs:
      psMove("ppc::fp::psAbs(" + pair(fb) + ")");
      break;
    case Op::ps_nabs:
      psMove("ppc::fp::psNabs(" + pair(fb) + ")");
      break;

    // Loads and stores through the access rule.
    case Op::lwz:
      load(4, dform(), false, nullptr);
      break;
    case Op::lwzu:
      load(4, dform(), true, nullptr);
      break;
    case Op::lwzx:
      load(4, xform(), false, nullptr);
      break;
    case Op::lwzux:
      load(4, xform(), true, nullptr);
      break;
    case Op::lhz:
      load(2, dform(), false, nullptr);
      break;
    case Op::lhzu:
      load(2, dform(), true, nullptr);
      break;
    case Op::lhzx:
      load(2, xform(), false, nullptr);
      break;
    case Op::lhzux:
      load(2, xform(), true, nullptr);
      break;
    case Op::lha:
      load(2, dform(), false, "ppc::extsh");
      break;
    case Op::lhau:
      load(2, dform(), true, "ppc::extsh");
      break;
    case Op::lhax:
      load(2, xform(), false, "ppc::extsh");
      break;
    case Op::lhaux:
      load(2, xform(), true, "ppc::extsh");
      break;
    case Op::lbz:
      load(1, dform(), false, nullptr);
      break;
    case Op::lbzu:
      load(1, dform(), true, nullptr);
      break;
    case Op::lbzx:
      load(1, xform(), false, nullptr);
      break;
    case Op::lbzux:
      load(1, xform(), true, nullptr);
      break;
    case Op::lwbrx:
      load(4, xform(), false, "swap32");
      break;
    case Op::lhbrx:
      load(2, xform(), false, "swap16");
      break;
    case Op::stw:
      store(4, dform(), false, nullptr);
      break;
    case Op::stwu:
      store(4, dform(), true, nullptr);
      break;
    case Op::stwx:
      store(4, xform(), false, nullptr);
      break;
    case Op::stwux:
      store(4, xform(), true, nullptr);
      break;
    case Op::sth:
      store(2, dform(), false, nullptr);
      break;
    case Op::sthu:
      store(2, dform(), true, nullptr);
      break;
    case Op::sthx:
      store(2, xform(), false, nullptr);
      break;
    case Op::sthux:
      store(2, xform(), true, nullptr);
      break;
    case Op::stb:
      store(1, dform(), false, nullptr);
      break;
    case Op::stbu:
      store(1, dform(), true, nullptr);
      break;
    case Op::stbx:
      store(1, xform(), false, nullptr);
      break;
    case Op::stbux:
      store(1, xform(), true, nullptr);
      break;
    case Op::stwbrx:
      store(4, xform(), false, "swap32");
      break;
    case Op::sthbrx:
      store(2, xform(), false, "swap16");
      break;
    case Op::lmw:
    case Op::stmw: {
      std::string s = "{ u32 ea = " + dform() + ";";
      for (u32 r = in.rd(), off = 0; r < 32; ++r, off += 4) {
        std::string a = off ? "ea + " + std::to_string(off) : "ea";
        s += op == Op::lmw ? " " + R(r) + " = " + ld(4, a) + ";" : " " + st(4, a, R(r)) + ";";
      }
      put(s + " }");
      break;
    }

    // Branches.
    case Op::b: {
      u32 t = (in.aa() ? 0 : pc) + in.li();
      if (in.lk()) {
        callees.insert(t);
        put("ctx.lr = " + next + "; " + wb() + " " + fnName(t) + "(ctx); " + rl(writesOf(t), keepAfterHere(true)));
        synced();
      } else {
        put(jump(pc, t));
      }
      break;
    }
    case Op::bc: {
      u32 t = (in.aa() ? 0 : pc) + in.bd();
      std::string c = cond(in, true);
      if (in.lk()) {
        callees.insert(t);
        std::string call = wb() + " " + fnName(t) + "(ctx); " + rl(writesOf(t), keepAfterHere(c.empty()));
        put("ctx.lr = " + next + "; " + (c.empty() ? call : "if (" + c + ") { " + call + " }"));
        if (c.empty()) synced();
      } else {
        std::string j = jump(pc, t);
        put(c.empty() ? j : "if (" + c + ") { " + j + " }");
      }
      break;
    }
    case Op::bclr: {
      std::string c = cond(in, true);
      if (in.lk()) {
        std::string call = wb() + " dispatch(ctx, t); " + rl(Writes{0, 0, true}, keepAfterHere(c.empty()));
        put("{ u32 t = ctx.lr; ctx.lr = " + next + "; " + (c.empty() ? call : "if (" + c + ") { " + call + " }") +
            " }");
        if (c.empty()) synced();
      } else {
        std::string ret = crEdge(kCrAll) + wb() + " return;";
        put(c.empty() ? ret : "if (" + c + ") { " + ret + " }");
      }
      break;
    }
    case Op::bcctr: {
      std::string c = cond(in, false);
      auto direct = knownCtrEntry();
      if (direct) callees.insert(*direct);
      if (in.lk()) {
        std::string call = wb() + " " + (direct ? fnName(*direct) + "(ctx); " : "dispatch(ctx, " + CTR() + "); ") +
                           rl(direct ? writesOf(*direct) : Writes{0, 0, true}, keepAfterHere(c.empty()));
        put("ctx.lr = " + next + "; " + (c.empty() ? call : "if (" + c + ") { " + call + " }"));
        if (c.empty()) synced();
      } else {
        std::string tail =
            crEdge(kCrAll) + wb() + " " + (direct ? fnName(*direct) + "(ctx);" : "dispatch(ctx, " + CTR() + ");") + " return;";
        if (!direct && c.empty()) dispatched.push_back(pc);
        put(c.empty() ? tail : "if (" + c + ") { " + tail + " }");
      }
      break;
    }
    case Op::invalid: {
      char b[64];
      snprintf(b, sizeof b, " illegal(ctx, %s, 0x%08X);", pcs, word);
      put(wb() + b);
      break;
    }
    default:
      err = std::string(ppc::formOf(op).mnemonic) + " is not translated yet";
      return false;
  }
  // What the next instructions may fold: constants built by lis, addi and ori.
  // A call or safepoint may have changed any register, the count too.
  known_.step(word);
  if (reloaded_) known_.clear(), forgetSingles();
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

  for (size_t i = 0; i < fn_.code.size(); ++i) {
    u32 pc = fn_.code[i];
    u32 word = *img_.word(pc);
    at_ = i;
    if (fn_.labels.count(pc)) {
      // The way in from above: the function's start, or the instruction before.
      if (i == 0) {
        noteEdge(pc, LazySet{});
        dirtyMet_[pc] |= Dirty{};
      } else if (fn_.code[i - 1] == pc - 4 && !endsFlow(*img_.word(pc - 4))) {
        noteEdge(pc, lazy_);
        dirtyMet_[pc] |= dirtyNow();
      }
      putBuilds(crSettle(toBuild(pc)));
      if (auto it = carry_.find(pc); it != carry_.end()) lazy_ = it->second;
      body_ += label(pc) + ":;\n";
      known_.clear();
      forgetSingles();
      dirtyAtLabel(pc);
    }
    put("// " + hex8(pc) + "  " + ppc::disassemble(word, pc));
    std::string err;
    noteBranchEdges(pc, word);
    crBefore(pc, word);
    if (pc == fn_.ctxSaveCall) {
      contextSave(pc);
      known_.clear();  // the saved thread resumes here with its own registers
      forgetSingles();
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
  if (usesCtr_) {
    if (inCtx) {
      decl += "  u32& ctr = ctx.ctr;\n";
    } else {
      decl += std::string(decl.empty() ? "" : ";\n") + "  u32 ctr = ctx.ctr";
    }
  }
  if (usesFpcc_)
    decl += std::string(decl.empty() ? "" : ";\n") + "  u8 fpcc = ppc::fp::fpccOf(ctx.fpscr); f64 fpx = 0, fpy = 0";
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
  out += fillSyncs(body_, locals) + "}\n";
  return {out, ""};
}

// The partial write-backs (\\1Wgpr,f0,f1\\1) and reloads (\\1Rgpr,fpr\\1) as stores
// and loads of the locals the function has.
std::string FnWriter::fillSyncs(const std::string& body, u32 locals) const {
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t m = body.find('\1', at);
    if (m == std::string::npos) return out + body.substr(at);
    size_t e = body.find('\1', m + 1);
    out += body.substr(at, m - at);
    std::string tok = body.substr(m + 2, e - m - 2);
    unsigned g = 0, a = 0, c = 0, k = 0, q = 0;
    std::string text;
    auto add = [&](const std::string& x) { text += (text.empty() ? "" : " ") + x; };
    const char* const fpccOut =
        "ctx.fpscr = ppc::fp::withFpcc(ctx.fpscr, fpcc & 0x80 ? ppc::fp::cmpCode(fpx, fpy) : fpcc);";
    const char* const fpccIn = "fpcc = ppc::fp::fpccOf(ctx.fpscr);";
    if (body[m + 1] == 'P') {
      if (usesFpcc_) add(fpccOut);
    } else if (body[m + 1] == 'Q') {
      if (usesFpcc_) add(fpccIn);
    } else if (body[m + 1] == 'W') {
      sscanf(tok.c_str(), "%x,%x,%x,%x,%x", &g, &a, &c, &k, &q);
      if (k && wrCtr_) add("ctx.ctr = ctr;");
      if (q && usesFpcc_) add(fpccOut);
      const u32 slot[2] = {a, c};
      for (u32 n = 0; n < 32; ++n)
        if (g & fn_.writeSet & locals & (1u << n))
          add("ctx.gpr[" + std::to_string(n) + "] = r" + std::to_string(n) + ";");
      for (int sl = 0; sl < 2; ++sl)
        for (u32 n = 0; n < 32; ++n)
          if (slot[sl] & wrF_[sl] & (1u << n))
            add(std::string(sl ? "ctx.ps1[" : "ctx.ps0[") + std::to_string(n) + "] = f" + std::to_string(n) + "_" +
                std::to_string(sl) + ";");
    } else {
      sscanf(tok.c_str(), "%x,%x", &g, &a);
      if (usesCtr_) add("ctr = ctx.ctr;");  // the count register is volatile across calls
      if (usesFpcc_) add(fpccIn);
      if (usesMem_) add("rewatch(mem);");   // a call may have set a watch
      for (u32 i = 0; i < 8; ++i)
        if (usesGqr_ & (1u << i)) add("gqr" + std::to_string(i) + " = ctx.gqr[" + std::to_string(i) + "];");
      for (u32 n = 0; n < 32; ++n)
        if (g & locals & (1u << n)) add("r" + std::to_string(n) + " = ctx.gpr[" + std::to_string(n) + "];");
      for (int sl = 0; sl < 2; ++sl)
        for (u32 n = 0; n < 32; ++n)
          if (a & (usedF_[sl] | wrF_[sl]) & (1u << n))
            add("f" + std::to_string(n) + "_" + std::to_string(sl) + (sl ? " = ctx.ps1[" : " = ctx.ps0[") +
                std::to_string(n) + "];");
    }
    out += text;
    at = e + 1;
    if (text.empty() && at < body.size() && body[at] == ' ') ++at;  // nothing to sync: no gap either
  }
}

// Each function's Writes: its own, and those of everything it calls or
// tail-calls, to a fixed point.
std::vector<Writes> callWrites(const Program& prog, const Image& img) {
  std::vector<Writes> w(prog.funcs.size());
  std::vector<std::vector<u32>> calls(prog.funcs.size());
  for (const Function& f : prog.funcs) {
    Writes& x = w[f.index];
    x.gpr = f.writeSet;
    x.all = f.hooked || f.ctxSaveCall;
    for (u32 pc : f.code) {
      u32 word = *img.word(pc);
      Inst in{word};
      Op op = ppc::decode(word);
      if (ppc::formOf(op).flags & ppc::kWrF) x.fpr |= 1u << in.rd();
      auto to = [&](u32 t) {
        if (const Function* c = prog.at(t); c && c->entry != f.entry)
          calls[f.index].push_back(c->index);
        else if (!c && in.lk())
          x.all = true;
      };
      if (op == Op::b || op == Op::bc) to((in.aa() ? 0 : pc) + (op == Op::b ? in.li() : in.bd()));
      if ((op == Op::bclr && in.lk()) || op == Op::rfi) x.all = true;
      if (op == Op::bcctr) {
        auto jt = prog.jumpTables.find(pc);
        auto sw = f.switches.find(pc);
        if (in.lk() || jt == prog.jumpTables.end() || sw == f.switches.end() ||
            sw->second.size() != std::set<u32>(jt->second.targets.begin(), jt->second.targets.end()).size())
          x.all = true;
      }
      if (!endsFlow(word) && !std::binary_search(f.code.begin(), f.code.end(), pc + 4)) to(pc + 4);
    }
  }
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

// The fields labels may carry in the next writing: the floating-point ones
// every way in brought alike this time (of `carry` only, once a writing
// carried a field some way in did not bring: from then on each writing can
// only lose some, so the rounds end). A writing is sound when it keeps all
// it carried. Integer fields are built on the edges instead: their operands
// would stay live in general registers across the loop, where integer loops
// already spill, while a floating-point field's sit in vector registers.
constexpr int kCarryRounds = 16;
CarryMap agreed(const CarryMap* carry, const CarryMap& met) {
  CarryMap out;
  for (const auto& [t, in] : met) {
    LazySet keep;
    bool any = false;
    const LazySet* was = nullptr;
    if (carry) {
      auto it = carry->find(t);
      if (it == carry->end()) continue;
      was = &it->second;
    }
    for (u32 f = 0; f < 8; ++f)
      if (in[f].on && in[f].kind == 'f' && (!was || (*was)[f] == in[f])) keep[f] = in[f], any = true;
    if (any) out.emplace(t, keep);
  }
  return out;
}

// Adds to `dirty` what the ways into each label brought; true when that was
// nothing new, so the writing that brought it was sound.
bool grow(DirtyMap& dirty, const DirtyMap& met) {
  bool same = true;
  for (const auto& [t, d] : met) {
    Dirty& have = dirty[t];
    Dirty both = have;
    both |= d;
    if (!(both == have)) same = false, have = both;
  }
  return same;
}

class CppEmitter : public Emitter {
 public:
  CppEmitter(const Program& prog, const Image& img, bool hooksOnly)
      : prog_(prog), img_(img), hooksOnly_(hooksOnly), writes_(callWrites(prog, img)) {}

  Result<std::string> unit(const std::vector<u32>& funcs) override {
    if (hooksOnly_) return hookUnit(funcs);
    std::string defs;
    std::set<u32> callees;
    std::set<std::string> hles;
    for (u32 i : funcs) {
      const Function& f = prog_.funcs[i];
      if (f.hooked) {
        const std::string& g = prog_.hookName.at(f.entry);
        hles.insert(g);
        defs += "\n// " + f.name + ": hooked\nvoid " + fnName(f.entry) + "(Ctx& ctx) { hle_" + g + "(ctx); }\n";
      }
      const CrLiveness live = crLiveness(prog_, img_, f);
      const Liveness fpRaw = fpRawLiveness(prog_, img_, f);
      CarryMap carry;
      // What may differ from the context at each label grows from nothing
      // until every way in brings no more than the writing assumed.
      DirtyMap dirty;
      std::unique_ptr<FnWriter> w;
      Result<std::string> text;
      bool shrinking = false;
      for (int round = 0;; ++round) {
        const bool first = round == 0 && !f.ctxSaveCall;
        w = std::make_unique<FnWriter>(prog_, img_, f, f.hooked, writes_, carry, !first, live, fpRaw, &dirty);
        text = w->write();
        if (!text.value || f.ctxSaveCall) break;
        const CarryMap& met = w->edgesMet();
        const bool sound = agreed(&carry, met) == carry;
        const bool dirtySound = grow(dirty, w->dirtyMet());
        if (!first && sound && dirtySound && (shrinking || agreed(nullptr, met) == carry)) break;
        if (round == kCarryRounds) {  // not settled: carry nothing, and take every local as changed at labels
          carry.clear();
          w = std::make_unique<FnWriter>(prog_, img_, f, f.hooked, writes_, carry, true, live, fpRaw, nullptr);
          text = w->write();
          break;
        }
        shrinking |= !sound;
        carry = agreed(shrinking ? &carry : nullptr, met);
      }
      if (!text.value) return text;
      callees.insert(w->callees.begin(), w->callees.end());
      hles.insert(w->hooks.begin(), w->hooks.end());
      dispatched_.insert(dispatched_.end(), w->dispatched.begin(), w->dispatched.end());
      defs += "\n" + *text.value;
    }
    std::string out =
        "// Translated guest code, generated by recomp. Do not edit.\n#include \"runtime/contract.h\"\n\n"
        "namespace rt {\n\n";
    for (const std::string& h : hles) out += "void hle_" + h + "(Ctx&);\n";
    for (u32 c : callees) out += "void " + fnName(c) + "(Ctx&);\n";
    return {out + defs + "\n}  // namespace rt\n", ""};
  }

  std::string table(const std::vector<ModuleDigest>& modules) override {
    char b[256];
    std::string out =
        "// Tables of the translated code, generated by recomp. Do not edit.\n#include \"runtime/cpu/tables.h\"\n\n"
        "namespace rt {\n\n";
    std::vector<Function> listed;
    for (const Function& f : prog_.funcs)
      if (!hooksOnly_ || f.hooked) listed.push_back(f);
    for (const Function& f : listed) {
      out += "void " + fnName(f.entry) + "(Ctx&);\n";
      if (f.hooked) out += "void " + fnName(f.entry) + "_orig(Ctx&);\n";
    }
    u32 n = u32(listed.size());
    snprintf(b, sizeof b, "\nextern const u32 g_funcCount = %u;\n\nextern const FuncRange g_funcRange[%u] = {\n", n,
             n ? n : 1);
    out += b;
    for (const Function& f : listed) {
      snprintf(b, sizeof b, "    {0x%08X, 0x%08X, 0x%016llXull},\n", f.start, f.end, (unsigned long long)f.digest);
      out += b;
    }
    snprintf(b, sizeof b,
             "};\n\nextern const u64 g_dolHash = 0x%016llXull;\n\nextern const FuncEntry g_funcTable[%u] = {\n",
             (unsigned long long)prog_.dolHash, n ? n : 1);
    out += b;
    for (const Function& f : listed) {
      snprintf(b, sizeof b, "    {0x%08X, %s},\n", f.entry, fnName(f.entry).c_str());
      out += b;
    }
    out += "};\n\nextern const SymName g_symNames[] = {\n";
    for (const Symbol& s : prog_.symbols) {
      snprintf(b, sizeof b, "    {0x%08X, \"", s.addr);
      out += b + escaped(s.name) + "\"},\n";
    }
    out += "    {0, nullptr},\n};\n\nextern const FuncEntry g_origTable[] = {\n";
    for (const Function& f : listed) {
      if (!f.hooked) continue;
      snprintf(b, sizeof b, "    {0x%08X, %s_orig},\n", f.entry, fnName(f.entry).c_str());
      out += b;
    }
    out += "    {0, nullptr},\n};\n\nextern const RelModule g_relModules[] = {\n";
    for (const ModuleDigest& m : modules) {
      snprintf(b, sizeof b, "    {0x%08X, 0x%08X, \"%s\", 0x%016llXull},\n", m.row.loadAddr, m.row.bssAddr,
               escaped(m.row.path).c_str(), (unsigned long long)m.digest);
      out += b;
    }
    snprintf(b, sizeof b, "    {0, 0, nullptr, 0},\n};\n\nu8 g_fnFlags[%u];\n\n}  // namespace rt\n", n ? n : 1);
    return out + b;
  }

 private:
  // Only the hooks: their stubs, and the kept bodies run by the interpreter.
  Result<std::string> hookUnit(const std::vector<u32>& funcs) {
    std::string out =
        "// Hooks of the interpreted build, generated by recomp. Do not edit.\n#include \"runtime/contract.h\"\n\n"
        "namespace rt {\n\nvoid interpretFunction(Ctx&, u32);\n";
    for (u32 i : funcs) {
      const Function& f = prog_.funcs[i];
      if (!f.hooked) continue;
      const std::string& g = prog_.hookName.at(f.entry);
      out += "\n// " + f.name + ": hooked\nvoid hle_" + g + "(Ctx&);\nvoid " + fnName(f.entry) + "(Ctx& ctx) { hle_" +
             g + "(ctx); }\nvoid " + fnName(f.entry) + "_orig(Ctx& ctx) { interpretFunction(ctx, 0x" + hex8(f.entry) +
             "); }\n";
    }
    return {out + "\n}  // namespace rt\n", ""};
  }

  const std::vector<u32>& dispatched() const override { return dispatched_; }

  const Program& prog_;
  const Image& img_;
  bool hooksOnly_;
  std::vector<Writes> writes_;
  std::vector<u32> dispatched_;
};

}  // namespace

std::unique_ptr<Emitter> makeCppEmitter(const Program& prog, const Image& img, bool hooksOnly) {
  return std::make_unique<CppEmitter>(prog, img, hooksOnly);
}

}  // namespace recomp
