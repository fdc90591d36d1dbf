#include "analysis.h"

#include <algorithm>
#include <deque>

#include "fold.h"
#include "ppc/forms.h"

namespace recomp {

using ppc::Inst;
using ppc::Op;

bool endsFlow(u32 word) {
  Inst in{word};
  Op op = ppc::decode(word);
  return op == Op::invalid || (op == Op::b && !in.lk()) || op == Op::rfi ||
         ((op == Op::bclr || op == Op::bcctr) && (in.bo() & 0x14) == 0x14 && !in.lk());
}

u32 gprWrites(u32 word) {
  Inst in{word};
  Op op = ppc::decode(word);
  u32 f = ppc::formOf(op).flags;
  u32 w = 0;
  if (f & ppc::kWrD) w |= 1u << in.rd();
  if (f & ppc::kWrA) w |= 1u << in.ra();
  if (f & ppc::kUpd) w |= 1u << in.ra();
  if (op == Op::lmw) w |= ~0u << in.rd();
  if (op == Op::lswi || op == Op::lswx) w = ~0u;  // the count may wrap through every register
  return w;
}

namespace {

// What the instructions before a bctr leave in a register, as far as a jump
// table needs it: a constant, an opaque value `sym` (a register's value at
// the start, or what one instruction computed) times `scale`, a word loaded
// from table `c` at that index, or such a word plus the table's address.
struct Val {
  enum Kind { Unknown, Const, Sym, Load, Rel } k = Unknown;
  u32 c = 0, sym = 0, scale = 1;
};

}  // namespace

namespace {

// Branch target of b/bc.
u32 target(Inst in, u32 pc) {
  u32 disp = in.opcd() == 18 ? in.li() : in.bd();
  return (in.aa() ? 0 : pc) + disp;
}

bool isCall(u32 word) {
  Op op = ppc::decode(word);
  return (op == Op::b || op == Op::bc || op == Op::bclr || op == Op::bcctr) && Inst{word}.lk();
}

// The constant in `reg` when control reaches `at`, as every path into it
// leaves it: each last write on the way back must build the same value from
// lis/addi/ori. Paths are followed through fall-throughs and direct branches,
// never past a function start or, for a volatile register, a call.
std::optional<u32> reachingConst(const Image& img, const Flow& flow, u32 at, u32 reg, int depth = 0) {
  constexpr int kBudget = 256;
  if (depth > 2 || reg == 0 || reg == 1) return std::nullopt;
  const bool volatileReg = reg == 0 || (reg >= 3 && reg <= 12);
  std::set<u32> seen;
  std::deque<u32> todo;
  std::optional<u32> value;
  auto preds = [&](u32 a) -> bool {
    if (flow.starts.count(a)) return false;  // the value comes from a caller
    if (auto w = img.word(a - 4); w && img.isCode(a - 4) && !endsFlow(*w)) todo.push_back(a - 4);
    if (auto it = flow.branchesTo.find(a); it != flow.branchesTo.end())
      todo.insert(todo.end(), it->second.begin(), it->second.end());
    return true;
  };
  if (!preds(at)) return std::nullopt;
  while (!todo.empty()) {
    u32 p = todo.front();
    todo.pop_front();
    if (!seen.insert(p).second) continue;
    if (int(seen.size()) > kBudget) return std::nullopt;
    u32 word = *img.word(p);
    Inst in{word};
    Op op = ppc::decode(word);
    if (gprWrites(word) & (1u << reg)) {
      std::optional<u32> v;
      auto base = [&](u32 r) { return r ? reachingConst(img, flow, p, r, depth + 1) : std::optional<u32>(0); };
      if (op == Op::addis && in.rd() == reg) {
        if (auto c = base(in.ra())) v = *c + (in.uimm() << 16);
      } else if (op == Op::addi && in.rd() == reg) {
        if (auto c = base(in.ra())) v = *c + in.simm();
      } else if (op == Op::ori && in.ra() == reg) {
        if (auto c = base(in.rs())) v = *c | in.uimm();
      }
      if (!v || (value && *value != *v)) return std::nullopt;
      value = v;
      continue;
    }
    if (volatileReg && isCall(word)) return std::nullopt;
    if (!preds(p)) return std::nullopt;
  }
  return value;
}

}  // namespace

Flow flowOf(const Image& img, const std::set<u32>& starts) {
  Flow f;
  f.starts = starts;
  for (const Segment& seg : img.segments) {
    if (!seg.code) continue;
    for (u32 a = seg.addr; a + 4 <= seg.end(); a += 4) {
      u32 word = *img.word(a);
      Inst in{word};
      Op op = ppc::decode(word);
      if ((op != Op::b && op != Op::bc) || in.lk()) continue;
      f.branchesTo[target(in, a)].push_back(a);
    }
  }
  return f;
}

std::optional<JumpTable> findJumpTable(const Image& img, u32 pc, const Flow& flow) {
  constexpr int kWindow = 32;
  constexpr u32 kMaxEntries = 4096;
  // Code before the bctr back to the last unconditional transfer or call:
  // conditional branches (the bounds check among them) leave it, never join it.
  u32 start = pc;
  for (int i = 1; i <= kWindow; ++i) {
    u32 a = pc - 4 * u32(i);
    auto w = img.word(a);
    // A conditional bctr ends it too: another dispatch of its own.
    if (!w || !img.isCode(a) || endsFlow(*w) || isCall(*w) || ppc::decode(*w) == Op::bcctr) break;
    start = a;
    if (flow.starts.count(a)) break;
  }
  Val r[32];
  for (u32 i = 0; i < 32; ++i) r[i] = {Val::Sym, 0, i, 1};
  Val ctr;
  u32 nextSym = 32;
  auto fresh = [&] { return Val{Val::Sym, 0, nextSym++, 1}; };
  int boundSym = -1, boundCr = -1, checkedSym = -1;
  u32 cmpN = 0, count = 0;
  // A register's value at the window's start, when every path leaves the same constant there.
  std::map<u32, std::optional<u32>> entryConst;
  // Followed back from its use, so that paths joining inside the window count too.
  auto konst = [&](const Val& v, u32 use) -> std::optional<u32> {
    if (v.k == Val::Const) return v.c;
    if (v.k != Val::Sym || v.sym >= 32 || v.scale != 1) return std::nullopt;
    auto it = entryConst.find(v.sym);
    if (it == entryConst.end()) it = entryConst.emplace(v.sym, reachingConst(img, flow, use, v.sym)).first;
    return it->second;
  };
  // The index after the check is below `count`: a zero-extension or a masked
  // shift of it changes nothing when the mask holds every index.
  auto fitsBelow = [&](const Val& v, u32 bits) {
    return v.k == Val::Sym && v.scale == 1 && int(v.sym) == checkedSym && count &&
           (bits >= 32 || (count - 1) >> bits == 0);
  };
  for (u32 a = start; a != pc; a += 4) {
    u32 word = *img.word(a);
    Inst in{word};
    Op op = ppc::decode(word);
    Val v = fresh();
    const u32 fl = ppc::formOf(op).flags;
    // Anything else that sets the bound's condition field ends the bound.
    if (boundCr >= 0 && op != Op::cmpli) {
      int field = -1;  // the one field written, or 8 for "any"
      if (op == Op::cmp || op == Op::cmpl || op == Op::cmpi || op == Op::fcmpu || op == Op::fcmpo)
        field = int(in.crfd());
      else if ((fl & ppc::kRec) || ((fl & ppc::kRc) && in.rcBit()))
        field = (fl & ppc::kFloat) ? 1 : 0;
      else if (op == Op::mtcrf || op == Op::mcrf || op == Op::mcrxr || op == Op::mcrfs || op == Op::ps_cmpu0 ||
               op == Op::ps_cmpo0 || op == Op::ps_cmpu1 || op == Op::ps_cmpo1 ||
               (in.opcd() == 19 && op != Op::bc && op != Op::bclr && op != Op::bcctr))
        field = 8;
      if (field == 8 || field == boundCr) boundCr = -1;
    }
    switch (op) {
      case Op::addi:
      case Op::addis: {
        u32 imm = op == Op::addi ? in.simm() : in.uimm() << 16;
        auto base = in.ra() ? konst(r[in.ra()], a) : std::optional<u32>(0);
        if (base) v = {Val::Const, *base + imm};
        r[in.rd()] = v;
        continue;
      }
      case Op::ori:
      case Op::oris: {
        if (auto c = konst(r[in.rs()], a)) v = {Val::Const, *c | (op == Op::ori ? in.uimm() : in.uimm() << 16)};
        r[in.ra()] = v;
        continue;
      }
      case Op::rlwinm: {
        const Val& x = r[in.rs()];
        if (!in.rcBit() && x.k == Val::Sym && x.scale == 1) {
          if (in.sh() == 2 && in.me() == 29 && in.mb() <= 29 && (in.mb() == 0 || fitsBelow(x, 30 - in.mb())))
            v = {Val::Sym, 0, x.sym, 4};  // slwi 2, or a masked shift the index fits
          else if (in.sh() == 0 && in.me() == 31 && in.mb() > 0 && fitsBelow(x, 32 - in.mb()))
            v = x;  // clrlwi of the checked index
        }
        r[in.ra()] = v;
        continue;
      }
      case Op::or_:
        if (in.rs() == in.rb() && !in.rcBit()) v = r[in.rs()];
        r[in.ra()] = v;
        continue;
      case Op::add: {
        Val x = r[in.ra()], y = r[in.rb()];
        if (y.k == Val::Load) std::swap(x, y);
        auto c = konst(y, a);
        if (x.k == Val::Load && c && *c == x.c && !in.rcBit() && !in.oe()) v = {Val::Rel, x.c, x.sym};
        r[in.rd()] = v;
        continue;
      }
      case Op::lwzx: {
        Val x = in.ra() ? r[in.ra()] : Val{Val::Const, 0}, y = r[in.rb()];
        if (y.k == Val::Sym && y.scale == 4) std::swap(x, y);
        if (auto c = konst(y, a); c && x.k == Val::Sym && x.scale == 4) v = {Val::Load, *c, x.sym};
        r[in.rd()] = v;
        continue;
      }
      case Op::cmpli:
        boundCr = -1;
        if (r[in.ra()].k == Val::Sym && r[in.ra()].scale == 1)
          boundSym = int(r[in.ra()].sym), boundCr = int(in.crfd()), cmpN = in.uimm();
        continue;
      case Op::bc:
      case Op::bclr: {
        // A branch (or return) that leaves when the index is out of range:
        // bgt after cmplwi N (N + 1 entries), or bge (N entries). Others
        // leave the path and change nothing on it.
        u32 bo = in.bo(), bi = in.bi();
        if (boundCr < 0 || int(bi / 4) != boundCr || !(bo & 0x04)) continue;
        u32 n = 0;
        if ((bo & 0x1C) == 0x0C && bi % 4 == 1)
          n = cmpN + 1;
        else if ((bo & 0x1C) == 0x04 && bi % 4 == 0)
          n = cmpN;
        if (n && (!count || n < count || checkedSym != boundSym)) count = n, checkedSym = boundSym;
        continue;
      }
      case Op::mtspr:
        if (in.spr() == ppc::kSprCtr) ctr = r[in.rs()];
        continue;
      default:
        break;
    }
    u32 w = gprWrites(word);
    for (u32 n = 0; n < 32; ++n)
      if (w & (1u << n)) r[n] = fresh();
  }
  if ((ctr.k != Val::Load && ctr.k != Val::Rel) || int(ctr.sym) != checkedSym || count == 0 || count > kMaxEntries)
    return std::nullopt;
  JumpTable jt;
  jt.table = ctr.c;
  jt.count = count;
  jt.relative = ctr.k == Val::Rel;
  for (u32 k = 0; k < count; ++k) {
    auto e = img.word(jt.table + 4 * k);
    if (!e) return std::nullopt;
    u32 t = jt.relative ? jt.table + *e : *e;
    if ((t & 3) || !img.isCode(t) || ppc::decode(*img.word(t)) == Op::invalid) return std::nullopt;
    jt.targets.push_back(t);
  }
  return jt;
}

bool plausibleStart(const Image& img, u32 a) {
  if ((a & 3) || !img.isCode(a)) return false;
  auto w = img.word(a);
  if (!w || ppc::decode(*w) == Op::invalid) return false;
  if (a == img.segmentAt(a)->addr) return true;
  auto prev = img.word(a - 4);
  return prev && (*prev == 0 || (endsFlow(*prev) && ppc::decode(*prev) != Op::invalid));
}

namespace {

std::string where(const std::string& name, u32 entry) { return name + " (" + hex8(entry) + ")"; }

struct Walk {
  std::set<u32> code;
  std::set<u32> labels;
  std::set<u32> backEdges;
  std::set<u32> calls;    // bl targets
  std::set<u32> illegal;  // words with no form: the block ends there
  std::string error;
};

Walk walk(const Image& img, u32 entry, const std::string& name, const std::set<u32>& entries,
          const std::map<u32, JumpTable>& tables) {
  Walk w;
  std::deque<u32> todo{entry};
  auto fail = [&](u32 pc, const std::string& why) {
    if (w.error.empty()) w.error = "cannot analyse " + where(name, entry) + ": " + why + " at " + hex8(pc);
  };
  auto follow = [&](u32 from, u32 to, bool isBranch) {
    // A branch to another entry is a tail call, never followed.
    if (to != entry && entries.count(to)) return;
    if (isBranch) {
      w.labels.insert(to);
      if (to <= from) w.backEdges.insert(from);
    }
    todo.push_back(to);
  };
  while (!todo.empty() && w.error.empty()) {
    u32 pc = todo.front();
    todo.pop_front();
    if (w.code.count(pc)) continue;
    auto word = img.word(pc);
    if ((pc & 3) || !word || !img.isCode(pc)) {
      fail(pc, "control reaches a non-code address");
      break;
    }
    w.code.insert(pc);
    Inst in{*word};
    Op op = ppc::decode(*word);
    if (op == Op::invalid) {
      w.illegal.insert(pc);  // padding after a call that never returns, or data: it traps if run
      continue;
    }
    bool fallsThrough = true;
    switch (op) {
      case Op::b: {
        u32 t = target(in, pc);
        if (in.lk()) {
          if (!img.isCode(t)) fail(pc, "call of non-code address " + hex8(t));
          w.calls.insert(t);
        } else {
          fallsThrough = false;
          if (!img.isCode(t))
            fail(pc, "branch to non-code address " + hex8(t));
          else
            follow(pc, t, true);
        }
        break;
      }
      case Op::bc: {
        u32 t = target(in, pc);
        if (!img.isCode(t)) {
          fail(pc, "branch to non-code address " + hex8(t));
        } else if (in.lk()) {
          w.calls.insert(t);
        } else {
          follow(pc, t, true);
        }
        break;
      }
      case Op::bclr:
      case Op::bcctr:
        // Unconditional when BO says "always" (bit 0x10 and 0x04 set).
        if ((in.bo() & 0x14) == 0x14 && !in.lk()) {
          fallsThrough = false;
          if (auto jt = tables.find(pc); op == Op::bcctr && jt != tables.end()) {
            for (u32 t : jt->second.targets) follow(pc, t, true);
          }
        }
        break;
      case Op::rfi:
        fallsThrough = false;
        break;
      default:
        break;
    }
    if (fallsThrough) {
      u32 next = pc + 4;
      if (next != entry && entries.count(next)) continue;  // falls into the next entry: a tail call
      todo.push_back(next);
    }
  }
  // Code that does not follow its predecessor directly is reached by a jump.
  u32 prev = 0;
  bool first = true;
  for (u32 pc : w.code) {
    if (!first && pc != prev + 4) w.labels.insert(pc);
    prev = pc, first = false;
  }
  return w;
}

// Words in data that point at the start of a routine.
std::set<u32> codePointersInData(const Image& img, const std::set<u32>& tableWords) {
  std::set<u32> out;
  for (const Segment& s : img.segments) {
    if (s.code) continue;
    for (u32 a = s.addr; a + 4 <= s.end(); a += 4) {
      if (tableWords.count(a)) continue;
      if (u32 v = *img.word(a); plausibleStart(img, v)) out.insert(v);
    }
  }
  return out;
}

// Constants built in a function's code (lis/addi, lis/ori) that land on the
// start of a routine: callbacks, thread entries and handlers whose address is
// only ever formed in code. The folding clears where the emitter's does.
std::map<u32, u32> codeConstants(const Image& img, const Walk& w) {
  std::map<u32, u32> out;  // target to the instruction that built it
  Fold fold;
  for (u32 pc : w.code) {
    if (w.labels.count(pc)) fold.clear();
    u32 word = *img.word(pc);
    if (auto c = fold.built(word); c && plausibleStart(img, *c)) out.emplace(*c, pc);
    fold.step(word);
    if (isCall(word) || w.backEdges.count(pc)) fold.clear();
  }
  return out;
}

}  // namespace

Result<Program> analyse(const Image& img, const std::vector<Symbol>& symsIn, const Config& cfg) {
  using R = Result<Program>;
  Program prog;
  prog.dolHash = img.fileDigest;

  // The symbol list: first name per address and first address per name win.
  std::vector<Symbol> syms = symsIn;
  std::stable_sort(syms.begin(), syms.end(), [](const Symbol& a, const Symbol& b) { return a.addr < b.addr; });
  std::set<std::string> names;
  std::set<u32> addrs;
  for (const Symbol& s : syms) {
    if (names.count(s.name) || addrs.count(s.addr)) {
      prog.warnings.push_back("symbol " + s.name + " (" + hex8(s.addr) + ") repeats a name or an address; dropped");
      continue;
    }
    names.insert(s.name), addrs.insert(s.addr);
    prog.symbols.push_back(s);
  }
  std::map<u32, std::string> nameAt;
  for (const Symbol& s : prog.symbols) nameAt[s.addr] = s.name;

  std::set<u32> entries;
  auto add = [&](u32 e, const std::string& why) {
    if (entries.insert(e).second) prog.entryWhy[e] = why;
  };
  add(img.entry, "entry point");
  for (const Symbol& s : prog.symbols)
    if (s.function && img.isCode(s.addr) && !(s.addr & 3)) add(s.addr, "symbol");

  // Jump tables first: their words point into code but are no entries.
  const Flow flow = flowOf(img, entries);
  std::set<u32> tableWords;
  for (const Segment& seg : img.segments) {
    if (!seg.code) continue;
    for (u32 a = seg.addr; a + 4 <= seg.end(); a += 4) {
      if (*img.word(a) != 0x4E800420) continue;  // bctr
      if (auto jt = findJumpTable(img, a, flow)) {
        for (u32 k = 0; k < jt->count; ++k) tableWords.insert(jt->table + 4 * k);
        prog.jumpTables.emplace(a, std::move(*jt));
      }
    }
  }

  for (u32 e : cfg.entries) add(e, "listed in the configuration");
  for (u32 e : codePointersInData(img, tableWords)) add(e, "pointer in data");
  for (u32 e : img.moduleEntries) add(e, "module header");
  for (auto [site, target] : img.codeRefs)
    if (!tableWords.count(site) && img.isCode(target)) add(target, "relocation at " + hex8(site));
  for (const std::string& h : cfg.hooks) {
    for (const Symbol& s : prog.symbols)
      if (s.name == h) prog.hookName[s.addr] = h, add(s.addr, "hook");
  }

  auto nameOf = [&](u32 a) {
    auto it = nameAt.find(a);
    return it != nameAt.end() ? it->second : "fn_" + hex8(a);
  };

  // Calls and code constants found in the code are entries too; walking
  // again with more entries only splits functions, so repeat until nothing
  // new turns up.
  std::map<u32, Walk> walks;
  for (;;) {
    walks.clear();
    std::map<u32, std::string> found;
    for (u32 e : entries) {
      Walk w = walk(img, e, nameOf(e), entries, prog.jumpTables);
      if (!w.error.empty()) return R::fail(w.error);
      for (u32 c : w.calls)
        if (!entries.count(c)) found.emplace(c, "call from " + nameOf(e));
      for (auto [c, site] : codeConstants(img, w))
        if (!entries.count(c)) found.emplace(c, "constant built at " + hex8(site) + " in " + nameOf(e));
      walks.emplace(e, std::move(w));
    }
    if (found.empty()) break;
    for (const auto& [c, why] : found) add(c, why);
  }
  std::set<u32> illegal;
  for (const auto& [e, w] : walks) illegal.insert(w.illegal.begin(), w.illegal.end());
  prog.illegalWords.assign(illegal.begin(), illegal.end());

  for (u32 e : entries) {
    const Walk& w = walks.at(e);
    Function f;
    f.entry = e;
    f.index = u32(prog.funcs.size());
    f.name = nameOf(e);
    f.hooked = prog.hookName.count(e) > 0;
    f.code.assign(w.code.begin(), w.code.end());
    f.labels = w.labels;
    f.backEdges = w.backEdges;
    for (u32 pc : f.code) f.writeSet |= gprWrites(*img.word(pc));
    f.start = f.code.front();
    f.end = f.code.back() + 4;
    u64 h = kFnvBasis;
    for (u32 a = f.start; a != f.end; ++a) {
      u8 b = img.byte(a);
      h = fnv1a(&b, 1, h);
    }
    f.digest = h;
    for (u32 pc : f.code) {
      auto jt = prog.jumpTables.find(pc);
      if (jt == prog.jumpTables.end()) continue;
      std::set<u32> in;
      for (u32 t : jt->second.targets)
        if (t == e || !entries.count(t)) in.insert(t);
      f.switches[pc].assign(in.begin(), in.end());
    }
    prog.byEntry[e] = f.index;
    prog.funcs.push_back(std::move(f));
  }

  for (const IdleLoop& l : cfg.idleLoops) {
    const Symbol* s = nullptr;
    for (const Symbol& x : prog.symbols)
      if (x.name == l.function) s = &x;
    const Function* f = s ? prog.at(s->addr) : nullptr;
    if (!f) return R::fail("idle loop " + hex8(l.head) + ": " + l.function + " is not a translated function");
    Function& fm = prog.funcs[f->index];
    bool isHead = false;
    for (u32 pc : fm.backEdges) {
      Inst in{*img.word(pc)};
      if (target(in, pc) == l.head) isHead = true;
    }
    if (!isHead)
      return R::fail("idle loop " + hex8(l.head) + " in " + where(fm.name, fm.entry) + " is not the head of a loop");
    fm.idleHeads.insert(l.head);
  }

  for (const ContextSave& cs : cfg.contextSaves) {
    u32 fa = 0, ca = 0;
    for (const Symbol& x : prog.symbols) {
      if (x.name == cs.function) fa = x.addr;
      if (x.name == cs.callee) ca = x.addr;
    }
    const Function* f = prog.at(fa);
    if (!f || !ca) return R::fail("context save in " + cs.function + ": no translated function or no " + cs.callee);
    Function& fm = prog.funcs[f->index];
    std::vector<u32> sites;
    for (u32 pc : fm.code) {
      Inst in{*img.word(pc)};
      if (ppc::decode(in.w) == Op::b && in.lk() && target(in, pc) == ca) sites.push_back(pc);
    }
    if (sites.size() != 1)
      return R::fail("context save in " + where(fm.name, fm.entry) + ": " + std::to_string(sites.size()) +
                     " calls of " + cs.callee + " where there must be one");
    fm.ctxSaveCall = sites[0];
    fm.ctxSaveHook = cs.callee;
  }
  return {std::move(prog), ""};
}

}  // namespace recomp
