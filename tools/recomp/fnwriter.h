#pragma once
// The translation of one guest function into one host function: the writer
// and what it keeps while it goes through the instructions. Its parts live
// in one file each: the function as a whole, labels, edges and condition
// fields (fnwriter.cpp), and the instruction classes (emit_int.cpp,
// emit_mem.cpp, emit_fp.cpp, emit_ps.cpp, emit_branch.cpp).
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "analysis.h"
#include "crlive.h"
#include "fold.h"
#include "fplive.h"
#include "ppc/forms.h"
#include "singles.h"

namespace recomp {

std::string fnName(u32 a);
std::string label(u32 a);
std::string hexu(u32 v);
// A signed displacement added to a base: "r1 + 8", "r1 - 16", "r1".
std::string plus(const std::string& base, u32 disp);

// A condition field left to be built: the compare's operands are in host
// locals (crNa and crNb or a constant, or for floating point crNx and crNy,
// crNp and crNq where both were singles), the field is built where
// something may see it.
struct LazyCr {
  bool on = false;
  char kind = 's';  // 's' signed, 'u' unsigned, 'f' floating point, 'g' singles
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

// Where the context and the locals meet, placed as data in the text and
// written out once the function's locals are known: a write-back of what may
// differ, a reload of what the code that ran may have changed, and the
// comparison code's way out to FPSCR and back in.
struct Sync {
  enum Kind : u8 { WriteBack, Reload, FpccOut, FpccIn } kind = WriteBack;
  Dirty dirty;            // WriteBack: what to store
  u32 gpr = 0, fpr = 0;   // Reload: what to load
  // The slots held as singles there: stored from their float locals, or
  // loaded into them; a reload that finds no single in one leaves the rest
  // of the function to dispatch at `resume`.
  Singles singles;
  std::string resume;
};

// Generated text with the syncs in place.
class Code {
 public:
  Code() = default;
  Code(std::string s) { add(std::move(s)); }
  Code(const char* s) { add(std::string(s)); }
  Code(const Sync& s) { parts_.emplace_back(s); }
  Code& operator+=(const Code& o) {
    for (const auto& p : o.parts_) {
      if (auto* s = std::get_if<std::string>(&p))
        add(*s);
      else
        parts_.push_back(p);
    }
    return *this;
  }
  friend Code operator+(Code a, const Code& b) { return a += b; }
  bool empty() const { return parts_.empty(); }
  const std::vector<std::variant<std::string, Sync>>& parts() const { return parts_; }

 private:
  void add(std::string s) {
    if (s.empty()) return;
    if (!parts_.empty())
      if (auto* last = std::get_if<std::string>(&parts_.back())) {
        *last += s;
        return;
      }
    parts_.emplace_back(std::move(s));
  }
  std::vector<std::variant<std::string, Sync>> parts_;
};

class FnWriter {
 public:
  // `settled`: the carry is final (also when empty), not a first writing.
  // `live`: the function's liveness of the CR bits, and `singles` the slots
  // held as singles around each instruction, the same for every writing.
  // `dirtyIn`: what may differ from the context at each label (a label not
  // in it has no way in), or null for everything at every label.
  FnWriter(const Program& prog, const Image& img, const Function& fn, bool orig, const std::vector<Writes>& writes,
           const CarryMap& carry, bool settled, const CrLiveness& live, const SinglesFlow& singles,
           const DirtyMap* dirtyIn);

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
  // The instruction being written.
  struct Insn {
    u32 pc = 0, word = 0;
    ppc::Inst in;
    ppc::Op op = ppc::Op::invalid;
    u32 flags = 0;
    bool rc = false;     // a record form with its bit set
    std::string pcs;     // the address as a host constant (0x80003100)
  };

  // The instruction classes; each returns false for an operation not its own.
  bool emitInteger(const Insn& x);
  bool emitCondition(const Insn& x);
  bool emitSystem(const Insn& x);
  bool emitLoadStore(const Insn& x);
  bool emitFloatMemory(const Insn& x);
  bool emitFloat(const Insn& x);
  bool emitPaired(const Insn& x);
  void compare(const Insn& x, int slot);
  bool emitBranch(const Insn& x);
  bool insn(u32 pc, u32 word, std::string& err);

  // Locals.
  std::string R(u32 n) {
    used_ |= 1u << n;
    return "r" + std::to_string(n);
  }
  std::string RA0(u32 n) { return n ? R(n) : std::string("0u"); }
  // Slot s of fpr[n] as a host double local; FW also marks it written.
  std::string F(u32 n, int s = 0) {
    usedF_[s] |= 1u << n;
    return "f" + std::to_string(n) + "_" + std::to_string(s);
  }
  std::string FW(u32 n, int s) {
    wrF_[s] |= 1u << n;
    dirtyF_[s] |= 1u << n;
    flt_.set(n, s, false);
    return F(n, s);
  }
  // The slot as a single in its host float local (slot 1 of a mirrored
  // register is slot 0's); GW also marks it written, GWs both slots as one.
  std::string G(u32 n, int s = 0) {
    if (s == 1 && flt_.mirrored(n)) s = 0;
    usedG_[s] |= 1u << n;
    return "g" + std::to_string(n) + "_" + std::to_string(s);
  }
  std::string GW(u32 n, int s) {
    wrF_[s] |= 1u << n;
    dirtyF_[s] |= 1u << n;
    flt_.set(n, s, true);
    return G(n, s);
  }
  std::string GWs(u32 n) {
    wrF_[0] |= 1u << n, wrF_[1] |= 1u << n;
    dirtyF_[0] |= 1u << n, dirtyF_[1] |= 1u << n;
    flt_.mirror(n);
    return G(n, 0);
  }
  // Whether the slot holds a single here (in its float local).
  bool isSingle(u32 n, int s) const { return flt_.has(n, s); }
  // The slot as a double operand of arithmetic: a single widens by the host
  // conversion (the NaN rules look at the operands themselves).
  std::string D(u32 n, int s = 0) { return isSingle(n, s) ? "f64(" + G(n, s) + ")" : F(n, s); }
  // The slot's double bit for bit (a move, a store, the context).
  std::string Dx(u32 n, int s = 0) { return isSingle(n, s) ? "single::widen(" + G(n, s) + ")" : F(n, s); }
  // Slots that stop holding singles where the instruction does not write
  // them (a call, a reload): their doubles from the floats.
  void demote(Singles m);
  // Mirrored registers whose slots go apart at this instruction: slot 1's own float.
  void unmirror(const Singles& out);
  // The conversions on an edge to label t of the slots it takes as doubles.
  std::string toLabel(u32 t) const;
  // Whether the fused single at x adds into a value its loop carries: frD
  // is frB, and in the innermost loop around it nothing else writes frD.
  bool accumulates(const Insn& x) const;
  std::string HASFMA() {
    usesFma_ = true;
    return "hasFma";
  }
  std::string CTR() {
    usesCtr_ = true;
    return "ctr";
  }
  std::string CTRW() {
    wrCtr_ = dirtyCtr_ = true;
    return CTR();
  }
  std::string GQR(u32 i) {
    usesGqr_ |= 1u << i;
    return "gqr" + std::to_string(i);
  }
  std::string MEM() {
    if (fn_.ctxSaveCall) return "holdMem()";  // nothing changes in a frame a long jump returns to
    usesMem_ = true;
    return "mem";
  }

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

  // Text.
  void put(const Code& s);
  // A line of field builds (each ends in a space to go before more code).
  void putBuilds(const std::string& s) {
    if (!s.empty()) put(s.substr(0, s.size() - 1));
  }
  // Before control leaves for code that reads the context: the registers
  // that may differ from it (all of them after a label).
  Code wb();
  // After it: every local, or with `w` what that code may have written, of
  // those in `keep`.
  Code rl(const Writes& w = Writes{0, 0, true}, Keep keep = {});
  // After a safepoint: every local of those in `keep`, the slots of `singles`
  // into their floats (for what goes on at `resume`).
  Code rlSingles(Keep keep, Singles singles, const std::string& resume);
  Keep keepAfterHere(bool synced) const;
  Keep keepAtLabel(u32 t) const;
  const Writes& writesOf(u32 t) const;
  // Locals and context agree again (an unconditional call came back).
  void synced() { dirty_ = dirtyF_[0] = dirtyF_[1] = 0, dirtyCtr_ = dirtyFpcc_ = dirtyAll_ = false; }
  bool isOtherEntry(u32 a) const { return a != fn_.entry && prog_.at(a); }
  Code tailCall(u32 t) {
    callees.insert(t);
    return wb() + " " + fnName(t) + "(ctx); return;";
  }
  Dirty dirtyNow() const {
    if (dirtyAll_) return {~0u, ~0u, ~0u, true, true};
    return {dirty_, dirtyF_[0], dirtyF_[1], dirtyCtr_, dirtyFpcc_};
  }
  void dirtyAtLabel(u32 t);
  // A host jump to label t from here; `reloaded`: every local was just
  // read again from the context.
  std::string gotoLabel(u32 t, bool reloaded = false) {
    dirtyMet_[t] |= reloaded ? Dirty{} : dirtyNow();
    return (reloaded ? std::string() : toLabel(t)) + "goto " + label(t) + ";";
  }
  // The slots label t holds as singles.
  Singles singlesAt(u32 t) const;

  // Condition fields are built where they can be observed, not where they
  // are written: a compare keeps its operands in host locals and a branch on
  // one of its bits tests them directly. A label takes the lazy fields every
  // way into it brings (the function is written again until they agree);
  // everything the runtime or a callee sees (calls, returns, safepoints,
  // mfcr, the CR logical ops) builds them first.
  u32 carried(u32 t) const;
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
  // The instruction at `a`, in fn_.code, if the function has one there.
  std::optional<size_t> indexOf(u32 a) const;
  u32 liveAt(u32 a) const {
    auto i = indexOf(a);
    return i ? live_.in[*i] : kCrAll;
  }
  std::string crLazy(u32 f, bool sign, const std::string& a, const std::string& b);
  std::string crLazyF(u32 f, const std::string& a, const std::string& b, bool singles);
  std::string crValue(u32 f, const LazyCr& z) const;
  std::string crBuild(u32 f) const;
  std::string crSettle(u32 live);
  std::string crEdge(u32 live) const;
  std::string crTest(u32 bi) const;
  void crBefore(u32 pc, u32 word);
  std::string rec(const ppc::Inst& in, const std::string& r) { return in.rcBit() ? crLazy(0, true, r, "0u") : ""; }

  // Control.
  Code safepointCall(const std::string& pc, Keep keep, Singles singles);
  Code safepointThen(u32 t);
  std::string cond(const ppc::Inst& in, bool ctrAllowed);
  Code jump(u32 pc, u32 t);
  void jumpTable(u32 pc, const std::vector<u32>& targets);
  void contextSave(u32 pc);

  // Memory accesses name their instruction, which a page fault in the paged
  // window reports as SRR0; plain memory never reads it.
  std::string ld(const Insn& x, int n, const std::string& ea) {
    return "loadAt<" + std::to_string(n) + ">(" + MEM() + ", " + ea + ", " + x.pcs + ")";
  }
  std::string st(const Insn& x, int n, const std::string& ea, const std::string& v) {
    return "storeAt<" + std::to_string(n) + ">(" + MEM() + ", " + ea + ", " + v + ", " + x.pcs + ")";
  }
  // Doublewords: one access; the slow path takes two words, upper first.
  std::string ld8(const Insn& x, const std::string& ea) { return "load64At(" + MEM() + ", " + ea + ", " + x.pcs + ")"; }
  std::string st8(const Insn& x, const std::string& ea, const std::string& v) {
    return "store64At(" + MEM() + ", " + ea + ", " + v + ", " + x.pcs + ")";
  }
  // Effective addresses; a known base gives a constant the host compiler folds.
  std::string dispEA(const Insn& x, u32 disp);
  std::string dform(const Insn& x) { return dispEA(x, x.in.simm()); }
  std::string xform(const Insn& x);
  std::string upd(const Insn& x, bool update) { return update ? " " + R(x.in.ra()) + " = ea;" : std::string(); }

  std::string render(const Sync& s, u32 locals) const;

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
  std::vector<std::variant<std::string, Sync>> body_;
  u32 used_ = 0;
  // Registers whose local may differ from the context: written since the
  // last write-back and reload on the way here. After a label, what any way
  // into it brings (all of them without `dirtyIn`).
  u32 dirty_ = 0, dirtyF_[2] = {0, 0};
  bool dirtyAll_ = false;
  // The count register as a host local too, when the function touches it.
  bool usesCtr_ = false, wrCtr_ = false, dirtyCtr_ = false;
  // FPSCR's comparison code (FPCC) in a host local too: a compare sets it,
  // and only code that reads the status register sees it, so it goes to
  // the context with the write-backs and before the status moves. A compare
  // leaves its operands (fpx, fpy) and bit 7 set: the code is built there.
  bool usesFpcc_ = false, dirtyFpcc_ = false;
  // The quantisation registers the function uses, in host locals: a guest
  // store may alias the context, so the compiler would read them again
  // after each one. A move to one writes through; calls and safepoints
  // read them again.
  u32 usesGqr_ = 0;
  // The memory base and store watch held in a local (HeldMem).
  bool usesMem_ = false;
  u32 usedF_[2] = {0, 0}, wrF_[2] = {0, 0}, usedG_[2] = {0, 0};
  // The slots holding singles (in their float locals) here.
  Singles flt_;
  // The host's FMA support in a local (hasFma), for fused forms over doubles.
  bool usesFma_ = false;
  // FPCC left to be built from single operands (fpxs, fpys; fpcc's bit 6).
  bool usesFpccS_ = false;
  // Registers whose value is known here (lis, addi, ori): their addresses fold.
  Fold known_;
  bool reloaded_ = false;
  LazySet lazy_;
  u32 crLocals_ = 0;  // bit n: crNa declared, n + 8: crNb, n + 16: crNx and crNy, n + 24: crNp and crNq
  const CrLiveness& live_;
  const SinglesFlow& singles_;
  Liveness gprKeep_;       // the general registers read or stored from the local before they are written
  Liveness fprKeep_;       // the same of the floating-point registers
  Liveness fpUse_;         // the floating-point registers read, or written back, before they are written
  size_t at_ = 0;          // the instruction being written, in fn_.code
};

}  // namespace recomp
