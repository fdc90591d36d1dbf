#pragma once
// The translator's inputs besides the executable: the guest symbol list and
// the declarative build configuration.
#include <string>
#include <vector>

#include "image.h"

namespace recomp {

struct Symbol {
  std::string name;
  std::string section;
  u32 addr = 0;
  u32 size = 0;
  bool function = false;
};

// symbols.txt lines: `name = .text:0x80003100; // type:function size:0x20`.
// Blank lines and lines starting with "//" or "#" are skipped.
Result<std::vector<Symbol>> parseSymbols(const std::string& text);

struct IdleLoop {
  std::string function;  // the function that holds the loop
  u32 head = 0;          // the loop head, target of its back-edge
  std::string headSym;   // or a symbol naming the head (resolved with the symbols)
};

struct ModuleRow {
  std::string path;  // the module's path on the disc
  std::string file;  // where the build reads it, relative to the config file
  u32 loadAddr = 0;
  u32 bssAddr = 0;
};

// A module as the build linked it, with the digest of its file.
struct ModuleDigest {
  ModuleRow row;
  u64 digest = 0;
};

// The scheduler's context save: the one call of `callee` (a hooked function)
// in `function` becomes a host jump-buffer save.
struct ContextSave {
  std::string function;
  std::string callee;
};

struct Config {
  std::string dir;  // the config file's directory; relative paths start here
  std::string dol;
  std::string symbols;
  std::vector<std::string> hooks;
  std::vector<IdleLoop> idleLoops;
  std::vector<u32> entries;
  std::vector<ModuleRow> modules;
  std::vector<ContextSave> contextSaves;
};

// JSON: {"dol", "symbols", "hooks": [names], "idleLoops": [{"function", "head"}] (head an
// address or a symbol),
// "entries": [addresses], "modules": [{"path", "file", "load", "bss"}],
// "contextSave": [{"function", "callee"}]};
// addresses are "0x"-prefixed hexadecimal strings.
Result<Config> parseConfig(const std::string& text, const std::string& dir);

// Checks the configuration against the symbols and the executable before any
// translation and resolves symbolic idle-loop heads; the message names the
// function and address at fault.
std::string validateConfig(Config& cfg, const std::vector<Symbol>& syms, const Image& img);

std::string hex8(u32 v);

}  // namespace recomp
