/*
 * Reads and parses the configuration first, because it supplies the default paths of the
 * executable and symbol list and the rows of modules. The image then grows in place: the
 * executable's sections come first, and each module is linked and added in row order. The first
 * failure ends the load with an error and no partial Inputs, while module warnings are collected
 * and do not stop it.
 */
#include "load.h"

#include "rel.h"

namespace recomp {

namespace {

// "cfg/game.txt" gives "cfg" and a bare "game.txt" gives ".". A file in the root gives "", which
// under() joins back as "/name".
std::string dirOf(const std::string& path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? "." : path.substr(0, s);
}

// An empty path stays empty rather than becoming "dir/", so the caller can still tell that none
// was given.
std::string under(const std::string& dir, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : dir + "/" + path;
}

}  // namespace

Result<Inputs> loadInputs(const std::string& configPath, const std::string& dolIn, const std::string& symbolsIn) {
  using R = Result<Inputs>;
  Inputs in;
  auto cfgText = readFile(configPath);
  if (!cfgText) return R::fail("cannot read " + configPath);
  auto cfg = parseConfig(std::string(cfgText->begin(), cfgText->end()), dirOf(configPath));
  if (!cfg.value) return R::fail(configPath + ": " + cfg.error);
  in.cfg = std::move(*cfg.value);
  // An override is used as it stands, relative to the working directory and not to the
  // configuration's.
  const std::string dolPath = dolIn.empty() ? under(in.cfg.dir, in.cfg.dol) : dolIn;
  const std::string symbolsPath = symbolsIn.empty() ? under(in.cfg.dir, in.cfg.symbols) : symbolsIn;
  if (dolPath.empty() || symbolsPath.empty()) return R::fail(configPath + ": no executable or symbol list given");

  auto dolBytes = readFile(dolPath);
  if (!dolBytes) return R::fail("cannot read " + dolPath);
  auto img = loadDol(*dolBytes);
  if (!img.value) return R::fail(dolPath + ": " + img.error);
  in.img = std::move(*img.value);
  auto symText = readFile(symbolsPath);
  if (!symText) return R::fail("cannot read " + symbolsPath);
  auto syms = parseSymbols(std::string(symText->begin(), symText->end()));
  if (!syms.value) return R::fail(symbolsPath + ": " + syms.error);
  in.syms = std::move(*syms.value);
  // The order matters: main takes files[1] as the executable's path.
  in.files = {configPath, dolPath, symbolsPath};

  // Modules as the game links them: at their row's load and bss addresses.
  for (const ModuleRow& row : in.cfg.modules) {
    std::string file = under(in.cfg.dir, row.file.empty() ? row.path : row.file);
    in.files.push_back(file);
    auto bytes = readFile(file);
    if (!bytes) return R::fail("module " + row.path + ": cannot read " + file);
    auto rel = parseRel(*bytes);
    if (!rel.value) return R::fail(file + ": " + rel.error);
    auto linked = linkRel(*rel.value, *bytes, row.loadAddr, row.bssAddr);
    if (!linked.value) return R::fail(file + ": " + linked.error);
    for (const std::string& w : linked.value->warnings) in.warnings.push_back(file + ": " + w);
    if (std::string e = in.img.addSegments(std::move(linked.value->segments)); !e.empty())
      return R::fail(file + ": linked at " + hex8(row.loadAddr) + ", its section " + e +
                     " of the executable or another module");
    // Only the segments were moved out above, so the entries and references can still be read from
    // the linked module.
    in.img.moduleEntries.insert(in.img.moduleEntries.end(), linked.value->headerEntries.begin(),
                                linked.value->headerEntries.end());
    in.img.codeRefs.insert(in.img.codeRefs.end(), linked.value->codeRefs.begin(), linked.value->codeRefs.end());
    // The digest covers the module file's raw bytes, so the addresses it is linked at do not
    // change it.
    in.modules.push_back({row, fnv1a(bytes->data(), bytes->size())});
  }
  // Runs last so that the check is given the image with every module's sections in it.
  if (std::string e = validateConfig(in.cfg, in.syms, in.img); !e.empty()) return R::fail(configPath + ": " + e);
  return {std::move(in), ""};
}

}  // namespace recomp
