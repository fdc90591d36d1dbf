#include "analysis.h"

#include <algorithm>
#include <deque>

#include "ppc/forms.h"

namespace recomp {

using ppc::Inst;
using ppc::Op;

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
// table needs it: a constant, the entry value of register `sym` times
// `scale`, a word loaded from table `c` at that index, or such a word plus
// the table's address.
struct Val {
  enum Kind { Unknown, Const, Sym, Load, Rel } k = Unknown;
  u32 c = 0, sym = 0, scale = 1;
};

}  // namespace

std::optional<JumpTable> findJumpTable(const Image& img, u32 pc) {
  constexpr int kWindow = 24;
  constexpr u32 kMaxEntries = 4096;
  // Straight-line code before the bctr, through at most one conditional
  // branch: the bounds check.
  u32 start = pc;
  bool seenBc = false;
  for (int i = 1; i <= kWindow; ++i) {
    u32 a = pc - 4 * u32(i);
    auto w = img.word(a);
    if (!w || !img.isCode(a)) break;
    Op op = ppc::decode(*w);
    if (op == Op::b || op == Op::bclr || op == Op::bcctr || op == Op::rfi || op == Op::invalid) break;
    if (op == Op::bc) {
      if (seenBc || Inst{*w}.lk()) break;
      seenBc = true;
    }
    start = a;
  }
  if (!seenBc) return std::nullopt;
  Val r[32];
  for (u32 i = 0; i < 32; ++i) r[i] = {Val::Sym, 0, i, 1};
  Val ctr;
  int boundSym = -1, boundCr = -1;
  u32 cmpN = 0, count = 0;
  for (u32 a = start; a != pc; a += 4) {
    u32 word = *img.word(a);
    Inst in{word};
    Op op = ppc::decode(word);
    Val v;
    auto konst = [&](u32 reg) -> std::optional<u32> {
      if (r[reg].k == Val::Const) return r[reg].c;
      return std::nullopt;
    };
    switch (op) {
      case Op::addi:
      case Op::addis: {
        u32 imm = op == Op::addi ? in.simm() : in.uimm() << 16;
        auto base = in.ra() ? konst(in.ra()) : std::optional<u32>(0);
        if (base) v = {Val::Const, *base + imm};
        r[in.rd()] = v;
        continue;
      }
      case Op::ori:
      case Op::oris: {
        if (auto c = konst(in.rs())) v = {Val::Const, *c | (op == Op::ori ? in.uimm() : in.uimm() << 16)};
        r[in.ra()] = v;
        continue;
      }
      case Op::rlwinm:
        // slwi rA, rS, 2
        if (in.sh() == 2 && in.mb() == 0 && in.me() == 29 && r[in.rs()].k == Val::Sym && r[in.rs()].scale == 1 &&
            !in.rcBit())
          v = {Val::Sym, 0, r[in.rs()].sym, 4};
        r[in.ra()] = v;
        continue;
      case Op::or_:
        if (in.rs() == in.rb() && !in.rcBit()) v = r[in.rs()];
        r[in.ra()] = v;
        continue;
      case Op::add: {
        Val x = r[in.ra()], y = r[in.rb()];
        if (y.k == Val::Load) std::swap(x, y);
        if (x.k == Val::Load && y.k == Val::Const && y.c == x.c && !in.rcBit() && !in.oe()) v = {Val::Rel, x.c, x.sym};
        r[in.rd()] = v;
        continue;
      }
      case Op::lwzx: {
        Val x = in.ra() ? r[in.ra()] : Val{Val::Const, 0}, y = r[in.rb()];
        if (y.k == Val::Const) std::swap(x, y);
        if (x.k == Val::Const && y.k == Val::Sym && y.scale == 4) v = {Val::Load, x.c, y.sym};
        r[in.rd()] = v;
        continue;
      }
      case Op::cmpli:
        if (r[in.ra()].k == Val::Sym && r[in.ra()].scale == 1) {
          boundSym = int(r[in.ra()].sym), boundCr = int(in.crfd()), cmpN = in.uimm();
        }
        continue;
      case Op::bc: {
        // The branch leaves for the default: bgt after cmplwi N (N + 1
        // entries), or bge (N entries).
        u32 bo = in.bo(), bi = in.bi();
        if (boundCr < 0 || int(bi / 4) != boundCr) return std::nullopt;
        if ((bo & 0x1C) == 0x0C && bi % 4 == 1)
          count = cmpN + 1;
        else if ((bo & 0x1C) == 0x04 && bi % 4 == 0)
          count = cmpN;
        else
          return std::nullopt;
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
      if (w & (1u << n)) r[n] = Val{};
  }
  if ((ctr.k != Val::Load && ctr.k != Val::Rel) || int(ctr.sym) != boundSym || count == 0 || count > kMaxEntries)
    return std::nullopt;
  JumpTable jt;
  jt.table = ctr.c;
  jt.count = count;
  jt.relative = ctr.k == Val::Rel;
  for (u32 k = 0; k < count; ++k) {
    auto e = img.word(jt.table + 4 * k);
    if (!e) return std::nullopt;
    u32 t = jt.relative ? jt.table + *e : *e;
    if ((t & 3) || !img.isCode(t)) return std::nullopt;
    jt.targets.push_back(t);
  }
  return jt;
}

namespace {

std::string where(const std::string& name, u32 entry) { return name + " (" + hex8(entry) + ")"; }

struct Walk {
  std::set<u32> code;
  std::set<u32> labels;
  std::set<u32> backEdges;
  std::set<u32> calls;  // bl targets
  std::string error;
};

// Branch target of b/bc.
u32 target(Inst in, u32 pc) {
  u32 disp = in.opcd() == 18 ? in.li() : in.bd();
  return (in.aa() ? 0 : pc) + disp;
}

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
      char b[48];
      snprintf(b, sizeof b, "no instruction form for %08X", *word);
      fail(pc, b);
      break;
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

// Words in data that point at the start of a routine: right after an
// unconditional transfer or padding, or at the start of a code section.
std::set<u32> codePointersInData(const Image& img, const std::set<u32>& tableWords) {
  std::set<u32> out;
  for (const Segment& s : img.segments) {
    if (s.code) continue;
    for (u32 a = s.addr; a + 4 <= s.end(); a += 4) {
      if (tableWords.count(a)) continue;
      u32 v = *img.word(a);
      if ((v & 3) || !img.isCode(v)) continue;
      const Segment* cs = img.segmentAt(v);
      bool atStart = v == cs->addr;
      auto prev = img.word(v - 4);
      bool afterEnd = false;
      if (prev) {
        Inst p{*prev};
        Op op = ppc::decode(*prev);
        afterEnd = *prev == 0 || (op == Op::b && !p.lk()) ||
                   ((op == Op::bclr || op == Op::bcctr) && (p.bo() & 0x14) == 0x14 && !p.lk()) || op == Op::rfi;
      }
      if (atStart || afterEnd) out.insert(v);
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

  // Jump tables first: their words point into code but are no entries.
  std::set<u32> tableWords;
  for (const Segment& seg : img.segments) {
    if (!seg.code) continue;
    for (u32 a = seg.addr; a + 4 <= seg.end(); a += 4) {
      if (*img.word(a) != 0x4E800420) continue;  // bctr
      if (auto jt = findJumpTable(img, a)) {
        for (u32 k = 0; k < jt->count; ++k) tableWords.insert(jt->table + 4 * k);
        prog.jumpTables.emplace(a, std::move(*jt));
      }
    }
  }

  std::set<u32> entries;
  for (const Symbol& s : prog.symbols)
    if (s.function && img.isCode(s.addr) && !(s.addr & 3)) entries.insert(s.addr);
  entries.insert(img.entry);
  for (u32 e : cfg.entries) entries.insert(e);
  for (u32 e : codePointersInData(img, tableWords)) entries.insert(e);
  for (u32 e : img.moduleEntries) entries.insert(e);
  for (auto [site, target] : img.codeRefs)
    if (!tableWords.count(site) && img.isCode(target)) entries.insert(target);
  for (const std::string& h : cfg.hooks) {
    for (const Symbol& s : prog.symbols)
      if (s.name == h) prog.hookName[s.addr] = h, entries.insert(s.addr);
  }

  auto nameOf = [&](u32 a) {
    auto it = nameAt.find(a);
    return it != nameAt.end() ? it->second : "fn_" + hex8(a);
  };

  // Calls found in the code are entries too; walking again with more entries
  // only splits functions, so repeat until nothing new turns up.
  std::map<u32, Walk> walks;
  for (;;) {
    walks.clear();
    std::set<u32> found;
    for (u32 e : entries) {
      Walk w = walk(img, e, nameOf(e), entries, prog.jumpTables);
      if (!w.error.empty()) return R::fail(w.error);
      for (u32 c : w.calls)
        if (!entries.count(c)) found.insert(c);
      walks.emplace(e, std::move(w));
    }
    if (found.empty()) break;
    entries.insert(found.begin(), found.end());
  }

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
