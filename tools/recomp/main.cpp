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
#include "rel.h"

using namespace recomp;

namespace {

[[noreturn]] void die(const std::string& msg) {
  fprintf(stderr, "recomp: %s\n", msg.c_str());
  exit(1);
}

std::string dirOf(const std::string& path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? "." : path.substr(0, s);
}

std::string under(const std::string& dir, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : dir + "/" + path;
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

  auto cfgText = readFile(configPath);
  if (!cfgText) die("cannot read " + configPath);
  auto cfg = parseConfig(std::string(cfgText->begin(), cfgText->end()), dirOf(configPath));
  if (!cfg.value) die(configPath + ": " + cfg.error);
  if (dolPath.empty()) dolPath = under(cfg.value->dir, cfg.value->dol);
  if (symbolsPath.empty()) symbolsPath = under(cfg.value->dir, cfg.value->symbols);
  if (dolPath.empty() || symbolsPath.empty()) die(configPath + ": no executable or symbol list given");

  auto dolBytes = readFile(dolPath);
  if (!dolBytes) die("cannot read " + dolPath);
  auto img = loadDol(*dolBytes);
  if (!img.value) die(dolPath + ": " + img.error);
  auto symText = readFile(symbolsPath);
  if (!symText) die("cannot read " + symbolsPath);
  auto syms = parseSymbols(std::string(symText->begin(), symText->end()));
  if (!syms.value) die(symbolsPath + ": " + syms.error);
  // Modules as the game links them: at their row's load and bss addresses.
  std::vector<ModuleDigest> modules;
  std::vector<std::string> inputs = {configPath, dolPath, symbolsPath};
  for (const ModuleRow& row : cfg.value->modules) {
    std::string file = under(cfg.value->dir, row.file.empty() ? row.path : row.file);
    inputs.push_back(file);
    auto bytes = readFile(file);
    if (!bytes) die("module " + row.path + ": cannot read " + file);
    auto rel = parseRel(*bytes);
    if (!rel.value) die(file + ": " + rel.error);
    auto linked = linkRel(*rel.value, *bytes, row.loadAddr, row.bssAddr);
    if (!linked.value) die(file + ": " + linked.error);
    for (const std::string& w : linked.value->warnings)
      fprintf(stderr, "recomp: warning: %s: %s\n", file.c_str(), w.c_str());
    if (std::string e = img.value->addSegments(std::move(linked.value->segments)); !e.empty())
      die(file + ": linked at " + hex8(row.loadAddr) + ", its section " + e + " of the executable or another module");
    img.value->moduleEntries.insert(img.value->moduleEntries.end(), linked.value->headerEntries.begin(),
                                    linked.value->headerEntries.end());
    img.value->codeRefs.insert(img.value->codeRefs.end(), linked.value->codeRefs.begin(), linked.value->codeRefs.end());
    modules.push_back({row, fnv1a(bytes->data(), bytes->size())});
  }
  if (std::string e = validateConfig(*cfg.value, *syms.value, *img.value); !e.empty()) die(configPath + ": " + e);

  auto prog = analyse(*img.value, *syms.value, *cfg.value);
  if (!prog.value) die(prog.error);
  for (const std::string& w : prog.value->warnings) fprintf(stderr, "recomp: warning: %s\n", w.c_str());

  auto emitter = makeCppEmitter(*prog.value, *img.value, hooksOnly);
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
    for (const std::string& in : inputs) {
      d += " ";
      for (char c : in) d += c == ' ' ? std::string("\\ ") : std::string(1, c);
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
