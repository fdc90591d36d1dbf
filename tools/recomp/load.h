#pragma once
// Everything a translation reads, read and checked: the configuration, the
// executable with its modules linked in where the game links them, and the
// symbol list.
#include <string>
#include <vector>

#include "config.h"
#include "image.h"

namespace recomp {

struct Inputs {
  Config cfg;
  Image img;
  std::vector<Symbol> syms;
  std::vector<ModuleDigest> modules;
  std::vector<std::string> files;     // every file read, for the build tool's depfile
  std::vector<std::string> warnings;  // each naming its file
};

// `dol` and `symbols` override the configuration's paths when not empty.
// The error names the file and what is wrong with it.
Result<Inputs> loadInputs(const std::string& configPath, const std::string& dol, const std::string& symbols);

}  // namespace recomp
