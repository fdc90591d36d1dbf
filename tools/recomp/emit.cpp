#include "emit.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>

#include "crlive.h"
#include "fnwriter.h"
#include "fplive.h"
#include "ppc/forms.h"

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

using ppc::Inst;
using ppc::Op;

// A C++ string literal's contents.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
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
      if (in[f].on && (in[f].kind == 'f' || in[f].kind == 'g') && (!was || (*was)[f] == in[f]))
        keep[f] = in[f], any = true;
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
      const SinglesFlow singles = singlesFlow(prog_, img_, f, writes_);
      CarryMap carry;
      // What may differ from the context at each label grows from nothing
      // until every way in brings no more than the writing assumed.
      DirtyMap dirty;
      std::unique_ptr<FnWriter> w;
      Result<std::string> text;
      bool shrinking = false;
      for (int round = 0;; ++round) {
        const bool first = round == 0 && !f.ctxSaveCall;
        w = std::make_unique<FnWriter>(prog_, img_, f, f.hooked, writes_, carry, !first, live, singles, &dirty);
        text = w->write();
        if (!text.value || f.ctxSaveCall) break;
        const CarryMap& met = w->edgesMet();
        const bool sound = agreed(&carry, met) == carry;
        const bool dirtySound = grow(dirty, w->dirtyMet());
        if (!first && sound && dirtySound && (shrinking || agreed(nullptr, met) == carry)) break;
        if (round == kCarryRounds) {  // not settled: carry nothing, and take every local as changed at labels
          carry.clear();
          w = std::make_unique<FnWriter>(prog_, img_, f, f.hooked, writes_, carry, true, live, singles, nullptr);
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
