#include "analysis.h"

#include <algorithm>
#include <deque>

#include "fold.h"
#include "ppc/forms.h"

namespace recomp {

using ppc::i32;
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

bool plausibleStart(const Image& img, u32 a) {
  if ((a & 3) || !img.isCode(a)) return false;
  auto w = img.word(a);
  if (!w || ppc::decode(*w) == Op::invalid) return false;
  if (a == img.segmentAt(a)->addr) return true;
  auto prev = img.word(a - 4);
  return prev && (*prev == 0 || (endsFlow(*prev) && ppc::decode(*prev) != Op::invalid));
}

bool plausibleCode(const Image& img, u32 a) {
  auto w = img.word(a);
  return !(a & 3) && w && img.isCode(a) && ppc::decode(*w) != Op::invalid;
}

namespace {

std::string where(const std::string& name, u32 entry) { return name + " (" + hex8(entry) + ")"; }

// Whether the instruction at `a` opens a stack frame (stwu r1,-n(r1)): the
// first instruction of a routine, so a branch there is a tail call. (The
// link register's save is no such sign: the compiler moves it behind an
// early return.)
bool opensFrame(const Image& img, u32 a) {
  auto w = img.word(a);
  if (!w) return false;
  const Inst in{*w};
  return ppc::decode(*w) == Op::stwu && in.rs() == 1 && in.ra() == 1 && i32(in.simm()) < 0;
}

// What the walks know of the program so far.
struct Known {
  const std::set<u32>& entries;
  const std::map<u32, JumpTable>& tables;
  const std::set<u32>& noReturn;  // routines no call of which comes back
  const std::set<u32>& rejected;  // candidate entries whose code could not be analysed
};

struct Walk {
  std::set<u32> code;
  std::set<u32> labels;
  std::set<u32> backEdges;
  std::set<u32> calls;    // bl targets
  std::set<u32> illegal;  // words with no form: the block ends there
  // Addresses the walk takes for other routines: targets of branches that
  // leave the section or open a frame, and what follows a call that never
  // comes back. They are entries from the next walk on.
  std::map<u32, std::string> others;
  std::set<u32> exits;   // other entries it branches or falls into
  bool returns = false;  // some way leaves for the caller (or somewhere unknown)
  std::string error;
};

// `within`: addresses after calls that never return which this routine's
// own branches reach, so that it goes on there.
Walk walkOnce(const Image& img, u32 entry, const std::string& name, const Known& k, const std::set<u32>& within) {
  Walk w;
  std::deque<u32> todo{entry};
  auto fail = [&](u32 pc, const std::string& why) {
    if (w.error.empty()) w.error = "cannot analyse " + where(name, entry) + ": " + why + " at " + hex8(pc);
  };
  auto other = [&](u32 a) { return a != entry && k.entries.count(a); };
  auto follow = [&](u32 from, u32 to, bool isBranch, bool conditional = false) {
    // A branch to another entry is a tail call, never followed.
    if (other(to)) {
      w.exits.insert(to);
      return;
    }
    if (isBranch && to != entry && !k.rejected.count(to)) {
      const Segment* s = img.segmentAt(from);
      if (!s->contains(to)) {
        w.others.emplace(to, "tail call from " + name + " at " + hex8(from) + " to another section");
        return;
      }
      if (opensFrame(img, to) && plausibleStart(img, to)) {
        w.others.emplace(to, "branch at " + hex8(from) + " in " + name + " to a frame's opening");
        return;
      }
      // A jump (not a conditional branch, which may lead to a block the
      // compiler moved away) to code below the entry that starts like a
      // routine leaves for another one: a tail call.
      if (!conditional && to < entry && plausibleStart(img, to)) {
        w.others.emplace(to, "branch at " + hex8(from) + " in " + name + " to a routine below it");
        return;
      }
    }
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
        u32 t = branchTarget(in.w, pc);
        if (in.lk()) {
          if (!img.isCode(t)) fail(pc, "call of non-code address " + hex8(t));
          w.calls.insert(t);
          // What follows a call that never comes back is another routine.
          const u32 next = pc + 4;
          if (k.noReturn.count(t) && !other(next) && !k.rejected.count(next) && !within.count(next) &&
              plausibleCode(img, next)) {
            w.others.emplace(next, "after the call at " + hex8(pc) + " in " + name + ", which does not return");
            fallsThrough = false;
          }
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
        u32 t = branchTarget(in.w, pc);
        if (!img.isCode(t)) {
          fail(pc, "branch to non-code address " + hex8(t));
        } else if (in.lk()) {
          w.calls.insert(t);
        } else {
          follow(pc, t, true, (in.bo() & 0x14) != 0x14);
        }
        break;
      }
      case Op::bclr:
      case Op::bcctr:
        if (!in.lk()) w.returns = true;  // a return, or a dispatch that may come back
        // Unconditional when BO says "always" (bit 0x10 and 0x04 set).
        if ((in.bo() & 0x14) == 0x14 && !in.lk()) {
          fallsThrough = false;
          if (auto jt = k.tables.find(pc); op == Op::bcctr && jt != k.tables.end()) {
            for (u32 t : jt->second.targets) follow(pc, t, true);
          }
        }
        break;
      case Op::rfi:
        w.returns = true;
        fallsThrough = false;
        break;
      default:
        break;
    }
    if (fallsThrough) {
      u32 next = pc + 4;
      if (other(next)) {  // falls into the next entry: a tail call
        w.exits.insert(next);
        continue;
      }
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

Walk walk(const Image& img, u32 entry, const std::string& name, const Known& k) {
  std::set<u32> within;
  for (;;) {
    Walk w = walkOnce(img, entry, name, k, within);
    bool again = false;
    for (auto it = w.others.begin(); it != w.others.end(); ++it)
      if (w.labels.count(it->first) && it->second.rfind("after the call", 0) == 0)
        again |= within.insert(it->first).second;
    if (!again) return w;
  }
}

// The routines no call of which comes back: no way of theirs, nor of those
// they branch or fall into, returns.
std::set<u32> noReturnOf(const std::map<u32, Walk>& walks) {
  std::set<u32> returns;
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [e, w] : walks) {
      if (returns.count(e)) continue;
      bool r = w.returns;
      for (u32 x : w.exits) r |= returns.count(x) > 0 || !walks.count(x);
      if (r) returns.insert(e), changed = true;
    }
  }
  std::set<u32> out;
  for (const auto& [e, w] : walks)
    if (!returns.count(e)) out.insert(e);
  return out;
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
// only ever formed in code. They are followed across labels (every way in
// must leave the same value) and across calls for the registers the guest's
// ABI preserves, so a base built before a loop or a call still counts.
std::map<u32, u32> codeConstants(const Image& img, u32 entry, const Walk& w, const std::map<u32, JumpTable>& tables) {
  std::map<u32, Fold> in;  // per label, what the ways in seen so far agree on
  auto merge = [&](u32 t, const Fold& f) {
    auto [it, fresh] = in.emplace(t, f);
    if (fresh) return true;
    Fold m = it->second;
    m.meet(f);
    if (m == it->second) return false;
    it->second = m;
    return true;
  };
  std::map<u32, u32> out;  // target to the instruction that built it
  constexpr int kRounds = 16;
  for (int round = 0;; ++round) {
    // The last round (nothing changed, or out of rounds) records what is built.
    bool changed = false;
    const bool last = round == kRounds;
    Fold cur;
    bool fallsIn = false;
    u32 prev = 0;
    for (u32 pc : w.code) {
      if (pc == entry) changed |= merge(pc, Fold{});
      if (w.labels.count(pc) || pc == entry || !fallsIn || prev + 4 != pc) {
        if (fallsIn && prev + 4 == pc) changed |= merge(pc, cur);
        auto it = in.find(pc);
        cur = it == in.end() ? Fold{} : it->second;
      }
      const u32 word = *img.word(pc);
      if (last)
        if (auto c = cur.built(word); c && plausibleStart(img, *c)) out.emplace(*c, pc);
      cur.step(word);
      if (isCall(word)) cur.called();
      const Op op = ppc::decode(word);
      if ((op == Op::b || op == Op::bc) && !Inst{word}.lk()) {
        const u32 t = branchTarget(word, pc);
        if (w.code.count(t)) changed |= merge(t, cur);
      }
      if (auto jt = tables.find(pc); jt != tables.end())
        for (u32 t : jt->second.targets)
          if (w.code.count(t)) changed |= merge(t, cur);
      fallsIn = !endsFlow(word);
      prev = pc;
    }
    if (last) break;
    if (!changed) round = kRounds - 1;
  }
  return out;
}

// Code no routine covers that starts like one: after an unconditional
// transfer or padding (zeros or nops), or at a section's start. Routines
// that nothing the analysis can see calls or points at (unused ones, those
// reached through tables it cannot read) are translated all the same. Each
// one found covers what it reaches before the search goes on.
std::set<u32> uncoveredStarts(const Image& img, std::set<u32> covered, const std::set<u32>& skip, const Known& k) {
  constexpr u32 kNop = 0x60000000;
  std::set<u32> out;
  for (const Segment& seg : img.segments) {
    if (!seg.code) continue;
    bool after = true;  // what comes before ends control flow
    for (u32 a = seg.addr; a + 4 <= seg.end(); a += 4) {
      const u32 word = *img.word(a);
      if (word == 0 || word == kNop) continue;  // padding keeps what came before
      const bool here = after;
      after = endsFlow(word) && ppc::decode(word) != Op::invalid;
      if (!here || covered.count(a) || skip.count(a) || k.rejected.count(a) || !plausibleCode(img, a)) continue;
      Walk w = walk(img, a, "", k);
      if (!w.error.empty() || !w.illegal.empty()) continue;  // data, most likely
      out.insert(a);
      covered.insert(w.code.begin(), w.code.end());
    }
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

  // Jump tables first: their words point into code but are no entries. A
  // table's targets are ways into code too, which a path back from another
  // bctr must not pass without joining them: read again until they agree.
  Flow flow = flowOf(img, entries);
  std::set<u32> tableWords;
  for (int pass = 0; pass < 4; ++pass) {
    std::map<u32, JumpTable> tables;
    for (const Segment& seg : img.segments) {
      if (!seg.code) continue;
      for (u32 a = seg.addr; a + 4 <= seg.end(); a += 4)
        if (*img.word(a) == 0x4E800420)  // bctr
          if (auto jt = findJumpTable(img, a, flow)) tables.emplace(a, std::move(*jt));
    }
    auto same = [](const std::map<u32, JumpTable>& x, const std::map<u32, JumpTable>& y) {
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first || i->second.table != j->second.table || i->second.count != j->second.count)
          return false;
      return true;
    };
    const bool settled = pass > 0 && same(tables, prog.jumpTables);
    prog.jumpTables = std::move(tables);
    if (settled) break;
    flow = flowOf(img, entries);
    for (const auto& [pc, jt] : prog.jumpTables)
      for (u32 t : jt.targets) flow.branchesTo[t].push_back(pc);
  }
  for (const auto& [pc, jt] : prog.jumpTables)
    for (u32 k = 0; k < jt.count; ++k) tableWords.insert(jt.table + 4 * k);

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

  // Calls and code constants found in the code are entries too, and so are
  // the other routines the walks meet and code no routine covers; walking
  // again with more entries only splits functions, so repeat until nothing
  // new turns up. Entries the code only suggests (a constant, what follows a
  // call that never returns, uncovered code, a branch to a frame's opening)
  // are dropped again when their code cannot be analysed.
  std::map<u32, Walk> walks;
  std::set<u32> tentative, uncovered, rejected, noReturn;
  int noReturnRounds = 0;  // a bound: what returns can change as routines split
  auto suggest = [&](std::map<u32, std::string>& found, u32 a, const std::string& why) {
    if (!entries.count(a) && !rejected.count(a) && found.emplace(a, why).second) tentative.insert(a);
  };
  for (;;) {
    walks.clear();
    std::map<u32, std::string> found;
    bool dropped = false;
    const Known known{entries, prog.jumpTables, noReturn, rejected};
    for (u32 e : entries) {
      Walk w = walk(img, e, nameOf(e), known);
      if (w.error.empty() && uncovered.count(e) && !w.illegal.empty())
        w.error = "uncovered code reaches an undecodable word";
      if (!w.error.empty()) {
        if (!tentative.count(e)) return R::fail(w.error);
        rejected.insert(e), dropped = true;
        continue;
      }
      for (u32 c : w.calls)
        if (!entries.count(c)) found.emplace(c, "call from " + nameOf(e));
      for (auto [c, site] : codeConstants(img, e, w, prog.jumpTables))
        suggest(found, c, "constant built at " + hex8(site) + " in " + nameOf(e));
      for (const auto& [a, why] : w.others) {
        if (why.rfind("tail call", 0) == 0)
          found.emplace(a, why);
        else
          suggest(found, a, why);
      }
      walks.emplace(e, std::move(w));
    }
    if (dropped) {
      for (u32 e : rejected) entries.erase(e), prog.entryWhy.erase(e);
      continue;
    }
    if (found.empty()) {
      std::set<u32> nr = noReturnOf(walks);
      if (nr != noReturn && noReturnRounds++ < 8) {
        noReturn = std::move(nr);
        continue;
      }
      std::set<u32> covered;
      for (const auto& [e, w] : walks) covered.insert(w.code.begin(), w.code.end());
      for (u32 a : uncoveredStarts(img, covered, tableWords, known))
        suggest(found, a, "code no routine reaches"), uncovered.insert(a);
      if (found.empty()) break;
    }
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
      if (branchTarget(in.w, pc) == l.head) isHead = true;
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
      if (ppc::decode(in.w) == Op::b && in.lk() && branchTarget(in.w, pc) == ca) sites.push_back(pc);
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
