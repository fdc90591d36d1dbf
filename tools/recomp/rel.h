#pragma once
// GameCube relocatable modules (REL): reading one, and linking it at a load
// address and a bss address the way the console's OSLink does, so the
// translator sees the module's code as it lies in guest memory.
#include <string>
#include <utility>
#include <vector>

#include "common/rel.h"
#include "image.h"

namespace recomp {

// The module format as the runtime reads it too (common/rel.h): one parser,
// so both accept the same files.
using enum ::rel::RelType;
using RelSection = ::rel::FileSection;
using Reloc = ::rel::Reloc;
using RelModuleFile = ::rel::File;

// Reads and checks the header, the section table, the imports and every
// relocation; a damaged or unsupported module gives an error that says where.
Result<RelModuleFile> parseRel(const std::vector<u8>& file);

// The module as linked: each loaded section at load + its file offset, the
// bss section at `bss`, every relocation of the executable and of the module
// itself applied. Relocations against other modules stay as in the file, as
// the console leaves them until such a module is linked (with a warning).
struct LinkedRel {
  std::vector<Segment> segments;  // the loaded sections, relocated; bss as zeros
  std::vector<u32> sectionAddr;   // guest address of each section (0 when unused)
  // Absolute and half-word relocations to word-aligned targets: (site, target).
  std::vector<std::pair<u32, u32>> codeRefs;
  std::vector<u32> headerEntries;  // prolog, epilog and unresolved, when present
  std::vector<std::string> warnings;
};
Result<LinkedRel> linkRel(const RelModuleFile& rel, const std::vector<u8>& file, u32 load, u32 bss);

}  // namespace recomp
