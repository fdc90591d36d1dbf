// Jump tables: the bctrs whose count register holds a word loaded from a
// table of code addresses at an index the code before them bounds.
//
// The instructions on the one path into the bctr are evaluated as values
// (the same computation of the same inputs is one value), each with the
// unsigned range it can take on that path; a branch on the way narrows the
// range of the value it compared. The table is then the constant part of
// the load's address and its length follows from the index's range, however
// the compiler arranged the check: on a copy of the index, on the value
// before a shift or a mask, in an earlier block, or as the mask alone.
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <tuple>

#include "analysis.h"
#include "crlive.h"
#include "ppc/forms.h"
#include "ppc/semantics.h"

namespace recomp {

using ppc::i32;
using ppc::Inst;
using ppc::Op;

u32 branchTarget(u32 word, u32 pc) {
  Inst in{word};
  u32 disp = in.opcd() == 18 ? in.li() : in.bd();
  return (in.aa() ? 0 : pc) + disp;
}

bool isCall(u32 word) {
  Op op = ppc::decode(word);
  return (op == Op::b || op == Op::bc || op == Op::bclr || op == Op::bcctr) && Inst{word}.lk();
}

Flow flowOf(const Image& img, const std::set<u32>& starts) {
  Flow f;
  f.starts = starts;
  for (const Segment& seg : img.segments) {
    if (!seg.code) continue;
    for (u32 a = seg.addr; a + 4 <= seg.end(); a += 4) {
      u32 word = *img.word(a);
      Op op = ppc::decode(word);
      if (op != Op::b && op != Op::bc) continue;
      // A called address starts a routine: its values come from its callers.
      if (Inst{word}.lk())
        f.starts.insert(branchTarget(word, a));
      else
        f.branchesTo[branchTarget(word, a)].push_back(a);
    }
  }
  return f;
}

namespace {

// The ways into code the analysis goes by: the flow, and the cases of the
// table it takes a bctr for (the bctr is a way into each of its targets).
struct Ways {
  const Flow& flow;
  u32 bctr = 0;
  const std::vector<u32>* cases = nullptr;

  bool start(u32 a) const { return flow.starts.count(a) > 0; }
  void branchesTo(u32 a, std::vector<u32>& out) const {
    if (auto it = flow.branchesTo.find(a); it != flow.branchesTo.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    if (cases && std::find(cases->begin(), cases->end(), a) != cases->end()) out.push_back(bctr);
  }
};

// The constant in `reg` when control reaches `at`, as every path into it
// leaves it: each last write on the way back must build the same value from
// lis/addi/ori. Paths are followed through fall-throughs and direct branches,
// never past a function start or, for a volatile register, a call.
std::optional<u32> reachingConst(const Image& img, const Ways& flow, u32 at, u32 reg, int depth = 0) {
  constexpr int kBudget = 4096;
  if (depth > 2 || reg == 0 || reg == 1) return std::nullopt;
  const bool volatileReg = reg == 0 || (reg >= 3 && reg <= 12);
  std::set<u32> seen;
  std::deque<u32> todo;
  std::optional<u32> value;
  auto preds = [&](u32 a) -> bool {
    if (flow.start(a)) return false;  // the value comes from a caller
    if (auto w = img.word(a - 4); w && img.isCode(a - 4) && !endsFlow(*w)) todo.push_back(a - 4);
    std::vector<u32> from;
    flow.branchesTo(a, from);
    todo.insert(todo.end(), from.begin(), from.end());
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

struct Range {
  u32 lo = 0, hi = ~0u;
  bool one() const { return lo == hi; }
};

// The values of one path, numbered: a register's value at the path's start,
// constants, and what the instructions the analysis follows make of them.
class Values {
 public:
  enum Kind : u8 { Input, Const, Add, And, Shl, Shr, Sra, Insert, Load, Opaque };
  static constexpr u32 kNone = ~0u;
  struct Node {
    Kind kind;
    u32 a = 0, b = 0, k = 0;  // operands (values) and a constant
  };

  u32 input(u32 reg) { return make({Input, 0, 0, reg}); }
  u32 konst(u32 c) { return make({Const, 0, 0, c}); }
  u32 opaque() {
    nodes_.push_back({Opaque});
    return u32(nodes_.size() - 1);
  }
  std::optional<u32> constant(u32 v) const {
    return nodes_[v].kind == Const ? std::optional<u32>(nodes_[v].k) : std::nullopt;
  }
  u32 add(u32 x, u32 y) {
    if (constant(x)) std::swap(x, y);
    if (auto c = constant(y)) {
      if (auto d = constant(x)) return konst(*c + *d);
      if (*c == 0) return x;
      if (const Node& n = nodes_[x]; n.kind == Add && (constant(n.a) || constant(n.b))) {
        const bool first = constant(n.a).has_value();
        return add(first ? n.b : n.a, konst(*c + *constant(first ? n.a : n.b)));
      }
    }
    return make({Add, std::min(x, y), std::max(x, y)});
  }
  u32 andMask(u32 x, u32 m) {
    if (auto c = constant(x)) return konst(*c & m);
    if (m == ~0u) return x;
    const Node& n = nodes_[x];
    if (n.kind == And) return andMask(n.a, n.k & m);
    // The same bits as another value's, whose range may be known too: bits
    // an insertion (rlwimi) left alone are the old value's, the low bits of
    // an arithmetic shift those of the logical one.
    u32 same = kNone;
    if (n.kind == Insert && (m & n.k) == 0) same = andMask(n.a, m);
    if (n.kind == Sra && (m >> (32 - n.k)) == 0) same = andMask(shift(Shr, n.a, n.k), m);
    return make({And, x, same, m});
  }
  u32 shift(Kind kind, u32 x, u32 s) {
    if (s == 0) return x;
    if (auto c = constant(x)) return konst(kind == Shl ? *c << s : kind == Shr ? *c >> s : u32(i32(*c) >> s));
    return make({kind, x, 0, s});
  }
  // A load of `width` bytes at `addr`, the same value until something stores
  // (or calls) in between.
  u32 load(u32 width, u32 addr) { return make({Load, addr, epoch_, width}); }
  void stored() { ++epoch_; }

  // rlwinm as the shift and mask it is, where it is one.
  u32 rlwinm(u32 x, u32 sh, u32 mb, u32 me) {
    const u32 m = ppc::mask(mb, me);
    if (sh == 0) return andMask(x, m);
    if ((m & ((1u << sh) - 1)) == 0) return shift(Shl, andMask(x, m >> sh), sh);  // slwi and its masked forms
    if ((m >> sh) == 0) return andMask(shift(Shr, x, 32 - sh), m);                // srwi and its masked forms
    return opaque();
  }

  // rlwimi: the bits of its mask from elsewhere, the others from `old`.
  u32 insert(u32 old, u32 mb, u32 me) { return make({Insert, old, opaque(), ppc::mask(mb, me)}); }

  const Node& node(u32 v) const { return nodes_[v]; }

  Range range(u32 v) const {
    const Node& n = nodes_[v];
    Range r;
    switch (n.kind) {
      case Const:
        r = {n.k, n.k};
        break;
      case Add: {
        Range x = range(n.a), y = range(n.b);
        u64 lo = u64(x.lo) + y.lo, hi = u64(x.hi) + y.hi;
        if ((lo >> 32) == (hi >> 32)) r = {u32(lo), u32(hi)};  // both wrap alike, or neither
        break;
      }
      case And:
        r = {0, std::min(n.k, range(n.a).hi)};
        if (n.b != kNone) r.hi = std::min(r.hi, range(n.b).hi);
        break;
      case Shl: {
        Range x = range(n.a);
        if ((u64(x.hi) << n.k) >> 32 == 0) r = {x.lo << n.k, x.hi << n.k};
        break;
      }
      case Shr: {
        Range x = range(n.a);
        r = {x.lo >> n.k, x.hi >> n.k};
        break;
      }
      case Sra: {
        Range x = range(n.a);
        if (x.hi <= 0x7FFFFFFFu) r = {x.lo >> n.k, x.hi >> n.k};
        break;
      }
      case Load:
        if (n.k < 4) r = {0, (1u << (8 * n.k)) - 1};
        break;
      default:
        break;
    }
    if (auto it = refined_.find(v); it != refined_.end()) r = {std::max(r.lo, it->second.lo), std::min(r.hi, it->second.hi)};
    return r;
  }
  // Low bits known to be zero.
  u32 zeros(u32 v) const {
    const Node& n = nodes_[v];
    switch (n.kind) {
      case Const:
        return n.k ? u32(__builtin_ctz(n.k)) : 32;
      case Add:
        return std::min(zeros(n.a), zeros(n.b));
      case And:
        return std::max(zeros(n.a), n.k ? u32(__builtin_ctz(n.k)) : 32);
      case Shl:
        return std::min(32u, zeros(n.a) + n.k);
      default:
        return 0;
    }
  }
  // On this path v lies in r.
  void refine(u32 v, Range r) {
    Range have = range(v);
    refined_[v] = {std::max(have.lo, r.lo), std::min(have.hi, r.hi)};
  }

 private:
  u32 make(Node n) {
    auto key = std::tuple(n.kind, n.a, n.b, n.k);
    if (auto it = cons_.find(key); it != cons_.end()) return it->second;
    nodes_.push_back(n);
    return cons_[key] = u32(nodes_.size() - 1);
  }
  std::vector<Node> nodes_;
  std::map<std::tuple<Kind, u32, u32, u32>, u32> cons_;
  std::map<u32, Range> refined_;
  u32 epoch_ = 0;
};

// An instruction on the path and which way a conditional branch went.
struct Step {
  u32 pc;
  int taken;  // 1 taken, 0 not, -1 either (or not a branch)
};

// The ways to `pc`: each the instructions it runs through, in order, back to
// where it starts (a routine's start, a join of many ways or of a loop, or
// the length limit). Where a few ways join, each is followed on its own.
// Every run that reaches `pc` ends with one of them; code no way leads to
// (not even a table's, which come in as they are found) is left out: only
// the interpreter, sent there through dispatch, could run it.
using Path = std::vector<Step>;
void extend(const Image& img, const Ways& flow, Path rev, std::set<u32> on, u32 at, std::vector<Path>& out,
            int& budget) {
  constexpr size_t kLength = 64, kFork = 4;
  for (;;) {
    if (rev.size() >= kLength || flow.start(at)) break;
    std::vector<u32> preds, from;
    auto prev = img.word(at - 4);
    const bool falls = prev && img.isCode(at - 4) && !endsFlow(*prev);
    if (falls) preds.push_back(at - 4);
    flow.branchesTo(at, from);
    for (u32 p : from)
      if (!falls || p != at - 4) preds.push_back(p);
    if (preds.empty()) return;  // no way in: a run can only take it through code nothing reads (dead)
    if (preds.size() > kFork) break;
    if (std::any_of(preds.begin(), preds.end(), [&](u32 p) { return on.count(p) > 0; })) break;  // a loop
    if (preds.size() > 1 && budget < int(preds.size())) break;
    auto step = [&](u32 p) {
      const u32 word = *img.word(p);
      const Op op = ppc::decode(word);
      int taken = -1;
      if (op == Op::bc || op == Op::bclr || op == Op::bcctr) {
        const bool jumps = op == Op::bc && !Inst{word}.lk() && branchTarget(word, p) == at;
        const bool fallsHere = p == at - 4;
        if (jumps != fallsHere) taken = jumps ? 1 : 0;
      }
      return Step{p, taken};
    };
    if (preds.size() > 1) {
      budget -= int(preds.size()) - 1;
      for (u32 p : preds) {
        Path r = rev;
        r.push_back(step(p));
        std::set<u32> o = on;
        o.insert(p);
        extend(img, flow, std::move(r), std::move(o), p, out, budget);
      }
      return;
    }
    rev.push_back(step(preds[0]));
    on.insert(preds[0]);
    at = preds[0];
  }
  out.emplace_back(rev.rbegin(), rev.rend());
}

std::vector<Path> pathsTo(const Image& img, u32 pc, const Ways& flow) {
  constexpr int kPaths = 16;
  std::vector<Path> out;
  int budget = kPaths;
  extend(img, flow, {}, {pc}, pc, out, budget);
  return out;
}

// A compare whose field a branch may test: a against b, signed or not.
struct Compare {
  bool on = false, sign = false;
  u32 a = 0, b = 0;
};

// What the branch on CR bit `bit` of compare c says when that bit is `set`.
void narrow(Values& v, const Compare& c, u32 bit, bool set) {
  if (!c.on || bit == 3) return;
  u32 x = c.a, y = c.b;
  Range rx = v.range(x), ry = v.range(y);
  // A signed compare of values that are never negative is an unsigned one.
  if (c.sign && (rx.hi > 0x7FFFFFFFu || ry.hi > 0x7FFFFFFFu)) return;
  if (!ry.one()) {
    if (!rx.one()) return;
    std::swap(x, y), std::swap(rx, ry);
    if (bit < 2) bit ^= 1;  // n < y is y > n
  }
  const u32 n = ry.lo;
  switch (bit) {
    case 0:  // x < n, or x >= n
      if (set && n) v.refine(x, {0, n - 1});
      if (!set) v.refine(x, {n, ~0u});
      break;
    case 1:  // x > n, or x <= n
      if (set && n != ~0u) v.refine(x, {n + 1, ~0u});
      if (!set) v.refine(x, {0, n});
      break;
    default:  // x == n
      if (set) v.refine(x, {n, n});
      break;
  }
}

// What one way to the bctr says of its table: the first and the last word
// it may load and, for a table of offsets, what they are added to.
struct Reading {
  u32 lo = 0, hi = 0, base = 0;
  bool relative = false;
};

std::optional<Reading> readWay(const Image& img, const Path& path, const Ways& flow) {
  if (path.empty()) return std::nullopt;
  const u32 start = path.front().pc;
  Values v;
  u32 r[32];
  for (u32 i = 0; i < 32; ++i) r[i] = v.input(i);
  Compare cr[8];
  u32 ctr = v.opaque();
  for (const Step& s : path) {
    const u32 word = *img.word(s.pc);
    const Inst in{word};
    const Op op = ppc::decode(word);
    const u32 fl = ppc::formOf(op).flags;
    const CrEffect e = crEffect(word);
    for (u32 f = 0; f < 8; ++f)
      if (e.may & crField(f)) cr[f].on = false;
    auto ra0 = [&] { return in.ra() ? r[in.ra()] : v.konst(0); };
    auto record = [&](u32 result) {
      if ((fl & ppc::kRec) || ((fl & ppc::kRc) && in.rcBit())) cr[0] = {true, true, result, v.konst(0)};
    };
    std::optional<u32> out, update;  // the values of the registers the instruction writes
    u32 outReg = in.rd();
    switch (op) {
      case Op::addi:
        out = v.add(ra0(), v.konst(in.simm()));
        break;
      case Op::addis:
        out = v.add(ra0(), v.konst(in.uimm() << 16));
        break;
      case Op::add:
        out = v.add(r[in.ra()], r[in.rb()]);
        break;
      case Op::ori:
      case Op::oris: {
        outReg = in.ra();
        const u32 imm = op == Op::ori ? in.uimm() : in.uimm() << 16;
        if (imm == 0)
          out = r[in.rs()];
        else if (auto c = v.constant(r[in.rs()]))
          out = v.konst(*c | imm);
        break;
      }
      case Op::or_:
        outReg = in.ra();
        if (in.rs() == in.rb()) out = r[in.rs()];
        break;
      case Op::andi_rc:
        outReg = in.ra();
        out = v.andMask(r[in.rs()], in.uimm());
        break;
      case Op::rlwinm:
        outReg = in.ra();
        out = v.rlwinm(r[in.rs()], in.sh(), in.mb(), in.me());
        break;
      case Op::rlwimi:
        outReg = in.ra();
        out = v.insert(r[in.ra()], in.mb(), in.me());
        break;
      case Op::srawi:
        outReg = in.ra();
        out = v.shift(Values::Sra, r[in.rs()], in.sh());
        break;
      case Op::lwz:
      case Op::lhz:
      case Op::lbz:
      case Op::lwzx:
      case Op::lhzx:
      case Op::lbzx:
      case Op::lwzu:
      case Op::lhzu:
      case Op::lbzu:
      case Op::lwzux:
      case Op::lhzux:
      case Op::lbzux: {
        const bool indexed = in.opcd() == 31;
        const u32 ea = indexed ? v.add(ra0(), r[in.rb()]) : v.add(ra0(), v.konst(in.simm()));
        const u32 width = op == Op::lwz || op == Op::lwzx || op == Op::lwzu || op == Op::lwzux ? 4
                          : op == Op::lbz || op == Op::lbzx || op == Op::lbzu || op == Op::lbzux ? 1
                                                                                                  : 2;
        out = v.load(width, ea);
        if (fl & ppc::kUpd) update = ea;
        break;
      }
      case Op::cmpi:
      case Op::cmpli:
      case Op::cmp:
      case Op::cmpl: {
        const u32 b = op == Op::cmpi ? v.konst(in.simm()) : op == Op::cmpli ? v.konst(in.uimm()) : r[in.rb()];
        cr[in.crfd()] = {true, op == Op::cmpi || op == Op::cmp, r[in.ra()], b};
        continue;
      }
      case Op::mtspr:
        if (in.spr() == ppc::kSprCtr) ctr = r[in.rs()];
        continue;
      case Op::bc:
      case Op::bclr:
      case Op::bcctr: {
        // A branch that tests a CR bit and not the count says which way the bit went.
        const u32 bo = in.bo();
        if (s.taken >= 0 && (bo & 0x04) && !(bo & 0x10) && !in.lk())
          narrow(v, cr[in.bi() / 4], in.bi() % 4, bool(s.taken) == bool(bo & 0x08));
        if (!in.lk()) continue;
        [[fallthrough]];
      }
      case Op::b:
        if (!in.lk()) continue;
        // A call keeps what the guest's ABI has it keep: r1, r2, r13-r31 and cr2-cr4.
        for (u32 n : {0u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u}) r[n] = v.opaque();
        for (u32 f : {0u, 1u, 5u, 6u, 7u}) cr[f].on = false;
        ctr = v.opaque();
        v.stored();
        continue;
      default:
        break;
    }
    if (fl & ppc::kStore) v.stored();
    const u32 w = gprWrites(word);
    for (u32 n = 0; n < 32; ++n)
      if (w & (1u << n)) r[n] = v.opaque();
    if (update) r[in.ra()] = *update;
    if (out) {
      r[outReg] = *out;
      record(*out);
    }
  }

  // The count register: a loaded word, or a loaded word plus a constant
  // (a table of offsets from an address).
  auto constOf = [&](u32 x) -> std::optional<u32> {
    if (auto c = v.constant(x)) return c;
    const Values::Node& n = v.node(x);
    if (n.kind != Values::Input) return std::nullopt;
    return reachingConst(img, flow, start, n.k);
  };
  // The sum of terms x is: its constant part and at most one other term.
  struct Sum {
    u32 c = 0;
    std::optional<u32> term;
    bool ok = true;
  };
  std::function<void(u32, Sum&)> flatten = [&](u32 x, Sum& s) {
    const Values::Node& n = v.node(x);
    if (n.kind == Values::Add) {
      flatten(n.a, s);
      flatten(n.b, s);
    } else if (auto c = constOf(x)) {
      s.c += *c;
    } else if (s.term) {
      s.ok = false;
    } else {
      s.term = x;
    }
  };
  Sum target;
  flatten(ctr, target);
  if (!target.ok || !target.term || v.node(*target.term).kind != Values::Load || v.node(*target.term).k != 4)
    return std::nullopt;
  const bool relative = target.c != 0;
  Sum addr;
  flatten(v.node(*target.term).a, addr);
  if (!addr.ok) return std::nullopt;
  if (!addr.term) return Reading{addr.c, addr.c, target.c, relative};  // one word, at a known address
  const Range idx = v.range(*addr.term);
  if (v.zeros(*addr.term) < 2) return std::nullopt;
  if (idx.lo > idx.hi) return Reading{1, 0, target.c, relative};  // the checks contradict each other
  if (u64(addr.c) + idx.hi > 0xFFFFFFFFu) return std::nullopt;
  return Reading{addr.c + idx.lo, addr.c + idx.hi, target.c, relative};
}

// The table every way to the bctr reads, going by `ways`.
std::optional<Reading> readAll(const Image& img, u32 pc, const Ways& ways) {
  std::optional<Reading> all;
  for (const Path& p : pathsTo(img, pc, ways)) {
    auto r = readWay(img, p, ways);
    if (!r) return std::nullopt;
    if (r->lo > r->hi) continue;  // no run takes the way
    if (!all) {
      all = r;
      continue;
    }
    if (r->relative != all->relative || r->base != all->base) return std::nullopt;
    all->lo = std::min(all->lo, r->lo), all->hi = std::max(all->hi, r->hi);
  }
  return all;
}

// The table's cases, when its words are code addresses.
std::optional<JumpTable> casesOf(const Image& img, const Reading& all) {
  constexpr u32 kMaxEntries = 4096;
  if (all.hi < all.lo || all.hi - all.lo >= 4 * kMaxEntries || (all.lo & 3)) return std::nullopt;
  JumpTable jt;
  jt.table = all.lo;
  jt.count = (all.hi - all.lo) / 4 + 1;
  jt.relative = all.relative;
  jt.base = all.base;
  for (u32 k = 0; k < jt.count; ++k) {
    auto word = img.word(jt.table + 4 * k);
    if (!word) return std::nullopt;
    u32 t = jt.relative ? jt.base + *word : *word;
    if ((t & 3) || !img.isCode(t) || ppc::decode(*img.word(t)) == Op::invalid) return std::nullopt;
    jt.targets.push_back(t);
  }
  return jt;
}

}  // namespace

// A way into the bctr may come from one of its own cases (a switch in a
// loop): the table one way reads is taken as given, with its cases as ways
// in, and holds when every way, those included, then reads it. (Runs only
// ever take the edges of that graph, so each bctr they reach loads one of
// the table's words.)
std::optional<JumpTable> findJumpTable(const Image& img, u32 pc, const Flow& flow) {
  const Ways plain{flow};
  if (auto all = readAll(img, pc, plain)) return casesOf(img, *all);
  std::optional<Reading> guess;
  for (const Path& p : pathsTo(img, pc, plain))
    if ((guess = readWay(img, p, plain)) && guess->lo <= guess->hi) break;
  if (!guess) return std::nullopt;
  auto jt = casesOf(img, *guess);
  if (!jt) return std::nullopt;
  const Ways assumed{flow, pc, &jt->targets};
  auto all = readAll(img, pc, assumed);
  if (!all || all->lo < guess->lo || all->hi > guess->hi) return std::nullopt;
  return jt;
}

}  // namespace recomp
