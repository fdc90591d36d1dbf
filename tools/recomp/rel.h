#pragma once
// GameCube relocatable modules (REL): reading one, and linking it at a load
// address and a bss address the way the console's OSLink does, so the
// translator sees the module's code as it lies in guest memory.
#include <string>
#include <utility>
#include <vector>

#include "image.h"

namespace recomp {

// Relocation types: the PowerPC ELF numbers, and the module format's own.
enum RelType : u8 {
  kRelNone = 0,
  kRelAddr32 = 1,
  kRelAddr24 = 2,
  kRelAddr16 = 3,
  kRelAddr16Lo = 4,
  kRelAddr16Hi = 5,
  kRelAddr16Ha = 6,
  kRelAddr14 = 7,
  kRelAddr14BrTaken = 8,
  kRelAddr14BrNTaken = 9,
  kRelRel24 = 10,
  kRelRel14 = 11,
  kRelRel14BrTaken = 12,
  kRelRel14BrNTaken = 13,
  kRelDolphinNop = 201,
  kRelDolphinSection = 202,
  kRelDolphinEnd = 203,
  kRelDolphinMrkref = 204,
};

struct RelSection {
  u32 offset = 0;  // in the file; 0 for bss and for unused sections
  u32 size = 0;
  bool exec = false;
  bool bss() const { return offset == 0 && size != 0; }
};

// One applied relocation: where it lands (section and offset) and what it
// points at (module 0 is the executable; otherwise a section of this module).
struct Reloc {
  u32 module = 0;
  u8 type = 0;
  u8 targetSection = 0;  // of the module that is imported; 0 for the executable
  u8 section = 0;        // the section patched
  u32 offset = 0;        // in that section
  u32 addend = 0;
};

struct RelModuleFile {
  u32 id = 0;
  u32 version = 0;
  u32 bssSize = 0;
  u32 align = 0, bssAlign = 0;  // version 2 and later
  std::vector<RelSection> sections;
  u8 prologSection = 0, epilogSection = 0, unresolvedSection = 0;
  u32 prolog = 0, epilog = 0, unresolved = 0;
  std::vector<Reloc> relocs;
};

// Reads and checks the header, the section table, the imports and every
// relocation; a damaged or unsupported module gives an error that says where.
Result<RelModuleFile> parseRel(const std::vector<u8>& file);

// The module as linked: each loaded section at load + its file offset, the
// bss section at `bss`, every relocation of the executable and of the module
// itself applied. Imports of other modules are an error: the build links one
// module against the executable only.
struct LinkedRel {
  std::vector<Segment> segments;  // the loaded sections, relocated; bss as zeros
  std::vector<u32> sectionAddr;   // guest address of each section (0 when unused)
  // Absolute and half-word relocations to word-aligned targets: (site, target).
  std::vector<std::pair<u32, u32>> codeRefs;
  std::vector<u32> headerEntries;  // prolog, epilog and unresolved, when present
};
Result<LinkedRel> linkRel(const RelModuleFile& rel, const std::vector<u8>& file, u32 load, u32 bss);

}  // namespace recomp
