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

Walk walk(const Image& img, u32 entry, const std::string& name, const std::set<u32>& entries) {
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
        if ((in.bo() & 0x14) == 0x14 && !in.lk()) fallsThrough = false;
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
std::set<u32> codePointersInData(const Image& img) {
  std::set<u32> out;
  for (const Segment& s : img.segments) {
    if (s.code) continue;
    for (u32 a = s.addr; a + 4 <= s.end(); a += 4) {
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

  std::set<u32> entries;
  for (const Symbol& s : prog.symbols)
    if (s.function && img.isCode(s.addr) && !(s.addr & 3)) entries.insert(s.addr);
  entries.insert(img.entry);
  for (u32 e : cfg.entries) entries.insert(e);
  for (u32 e : codePointersInData(img)) entries.insert(e);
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
      Walk w = walk(img, e, nameOf(e), entries);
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
  return {std::move(prog), ""};
}

}  // namespace recomp
