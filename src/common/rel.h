#pragma once
// GameCube relocatable modules (REL): reading one, with every table and list
// bounded by the file, and linking a copy of it in host memory the way the
// console's loader does. The translator and the runtime's code check read
// modules through the same parser, so they accept the same files. Nothing
// here touches guest memory.
#include <cstdint>
#include <string>
#include <vector>

namespace rel {

// Relocation types: the PowerPC ELF numbers, and the module format's own.
enum RelType : uint8_t {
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

// One entry of the section table.
struct FileSection {
  uint32_t offset = 0;  // in the file; 0 for bss and for unused sections
  uint32_t size = 0;
  bool exec = false;
  bool bss() const { return offset == 0 && size != 0; }
};

// One relocation that patches something: where it lands (a section of the
// file and an offset in it) and what it points at (module 0 is the main
// executable; otherwise a section of that module). Sites in the bss, and the
// entries that only move the position, are not kept.
struct Reloc {
  uint32_t module = 0;
  uint8_t type = 0;
  uint8_t targetSection = 0;
  uint8_t section = 0;  // the section patched, one with bytes in the file
  uint32_t offset = 0;  // in that section
  uint32_t addend = 0;
};

struct File {
  uint32_t id = 0;
  uint32_t version = 0;
  uint32_t bssSize = 0;
  uint32_t align = 0, bssAlign = 0;  // version 2 and later
  std::vector<FileSection> sections;
  uint8_t prologSection = 0, epilogSection = 0, unresolvedSection = 0;
  uint32_t prolog = 0, epilog = 0, unresolved = 0;
  std::vector<Reloc> relocs;
};

// A read module, or why it cannot be one: a clause that follows the file's
// name ("m.rel" + error reads as a sentence: "m.rel: ..." or "m.rel is ...").
struct Parsed {
  File file;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Reads and checks the header, the section table, the prolog, epilog and
// unresolved entries, the import table and every relocation list against
// the file. The work is bounded by the file's size: every list ends inside
// the file, and no two imports share relocation entries.
Parsed parse(const std::vector<uint8_t>& bytes);

// `name` followed by the error clause of `parse`, as one sentence.
std::string sentence(const std::string& name, const std::string& clause);

// Bytes a relocation of `type` patches.
inline uint32_t relocationWidth(uint8_t type) { return type >= kRelAddr16 && type <= kRelAddr16Ha ? 2 : 4; }

// Patches the big-endian site of a relocation of `type` with target S at
// guest address P (`site` holds relocationWidth bytes). No range checks:
// arithmetic is modulo 2^32, as the console's loader does it. False for a
// type that patches nothing it knows.
bool relocate(uint8_t type, uint8_t* site, uint32_t S, uint32_t P);

// One section of a linked module; sections of size 0 are left out.
struct Section {
  uint32_t index = 0;
  uint32_t address = 0;  // guest address
  uint32_t size = 0;
  uint32_t fileOffset = 0;  // 0 for a section not in the file (bss)
  bool executable = false;
};

struct Linked {
  uint32_t id = 0;
  uint32_t bssSize = 0;
  std::vector<Section> sections;
  std::vector<uint32_t> entries;  // prolog, epilog, unresolved: those that exist
};

// Links `bytes` (the whole file, relocated in place) with its first byte at
// `moduleAddress` and its bss at `bssAddress`, against itself and the main
// executable. On failure `error` is one sentence starting with `name`, the
// bytes may be partly relocated and `linked` is untouched.
bool link(std::vector<uint8_t>& bytes, uint32_t moduleAddress, uint32_t bssAddress, Linked& linked,
          std::string& error, const std::string& name);

}  // namespace rel
