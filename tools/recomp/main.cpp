// recomp: translates a guest executable into C++ for libj5game.
//   recomp --config FILE [--dol FILE] [--symbols FILE] [--hooks-only] --out DIR [--depfile FILE]
// --hooks-only translates nothing but the hook stubs (an interpreted build).
// Paths in the config are relative to it; the options override them. The
// depfile names every input read (modules included) for the build tool.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "analysis.h"
#include "config.h"
#include "emit.h"
#include "image.h"
#include "load.h"

using namespace recomp;

namespace {

[[noreturn]] void die(const std::string& msg) {
  fprintf(stderr, "recomp: %s\n", msg.c_str());
  exit(1);
}

// Writes only when the text changed, so an unchanged unit is not rebuilt.
void writeIfChanged(const std::string& path, const std::string& text) {
  if (auto old = readFile(path); old && std::string(old->begin(), old->end()) == text) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) die("cannot write " + path);
}

// What the build found, for a maintainer: why each function is an entry,
// the bctrs left to dispatch and the words that trap if run.
std::string report(const Program& p, const std::vector<u32>& dispatched) {
  auto fnAt = [&](u32 pc) -> std::string {
    for (const Function& f : p.funcs)
      if (pc >= f.start && pc < f.end && std::binary_search(f.code.begin(), f.code.end(), pc)) return f.name;
    return "?";
  };
  std::string out = "# entries: address, name, why\n";
  for (const Function& f : p.funcs) {
    auto it = p.entryWhy.find(f.entry);
    out += hex8(f.entry) + " " + f.name + ": " + (it != p.entryWhy.end() ? it->second : "?") + "\n";
  }
  out += "# jump tables: bctr, table, entries\n";
  for (const auto& [pc, jt] : p.jumpTables)
    out += hex8(pc) + " in " + fnAt(pc) + ": " + hex8(jt.table) + ", " + std::to_string(jt.count) + "\n";
  out += "# bctrs left to dispatch\n";
  for (u32 pc : dispatched) out += hex8(pc) + " in " + fnAt(pc) + "\n";
  out += "# undecodable words (they trap if run)\n";
  for (u32 pc : p.illegalWords) out += hex8(pc) + " in " + fnAt(pc) + "\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, dolPath, symbolsPath, outDir, depfile;
  bool hooksOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("option " + a + " needs a value");
      return argv[++i];
    };
    if (a == "--config")
      configPath = value();
    else if (a == "--dol")
      dolPath = value();
    else if (a == "--symbols")
      symbolsPath = value();
    else if (a == "--out")
      outDir = value();
    else if (a == "--hooks-only")
      hooksOnly = true;
    else if (a == "--depfile")
      depfile = value();
    else
      die("unknown option " + a +
          " (usage: recomp --config FILE [--dol FILE] [--symbols FILE] [--hooks-only] --out DIR [--depfile FILE])");
  }
  if (configPath.empty() || outDir.empty())
    die("usage: recomp --config FILE [--dol FILE] [--symbols FILE] [--hooks-only] --out DIR [--depfile FILE]");

  auto inputs = loadInputs(configPath, dolPath, symbolsPath);
  if (!inputs.value) die(inputs.error);
  Inputs& in = *inputs.value;
  for (const std::string& w : in.warnings) fprintf(stderr, "recomp: warning: %s\n", w.c_str());
  dolPath = in.files[1];
  const std::vector<ModuleDigest>& modules = in.modules;
  const std::vector<std::string>& inputFiles = in.files;

  auto prog = analyse(in.img, in.syms, in.cfg);
  if (!prog.value) die(prog.error);
  for (const std::string& w : prog.value->warnings) fprintf(stderr, "recomp: warning: %s\n", w.c_str());

  auto emitter = makeCppEmitter(*prog.value, in.img, hooksOnly);
  u32 count = u32(prog.value->funcs.size());
  std::vector<std::vector<u32>> units(kCodeUnits);
  std::vector<int> shard = shardBySize(*prog.value);
  for (u32 i = 0; i < count; ++i) units[shard[i]].push_back(i);
  for (int u = 0; u < kCodeUnits; ++u) {
    auto text = emitter->unit(units[u]);
    if (!text.value) die(text.error);
    char name[32];
    snprintf(name, sizeof name, "/code_%03d.cpp", u);
    writeIfChanged(outDir + name, *text.value);
  }
  writeIfChanged(outDir + "/table.cpp", emitter->table(modules));
  if (!depfile.empty()) {
    std::string d = outDir + "/table.cpp:";
    for (const std::string& f : inputFiles) {
      d += " ";
      for (char c : f) d += c == ' ' ? std::string("\\ ") : std::string(1, c);
    }
    writeIfChanged(depfile, d + "\n");
  }
  const Program& p = *prog.value;
  writeIfChanged(outDir + "/report.txt", report(p, emitter->dispatched()));
  size_t fromCode = 0;
  for (const auto& [e, why] : p.entryWhy) fromCode += why.rfind("constant built", 0) == 0;
  printf(
      "recomp: %u functions from %s and %zu module(s)%s; %zu entries from code constants, %zu bctr(s) left to "
      "dispatch, %zu undecodable word(s) (see %s/report.txt)\n",
      count, dolPath.c_str(), modules.size(), hooksOnly ? " (hooks only)" : "", fromCode, emitter->dispatched().size(),
      p.illegalWords.size(), outDir.c_str());
  return 0;
}
