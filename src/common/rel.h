#pragma once
// GameCube relocatable modules (REL): linking a copy of a module file in host
// memory the way the console's loader does, and the relocation formulas the
// translator shares. Nothing here touches guest memory.
#include <cstdint>
#include <string>
#include <vector>

namespace rel {

// One section of a linked module; sections of size 0 are left out.
struct Section {
  uint32_t index = 0;
  uint32_t address = 0;     // guest address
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

// Patches the big-endian site of a relocation of `type` with target S at
// guest address P. The width is 2 bytes for types 3-6, else 4; `site` holds
// at least that. No range checks: arithmetic is modulo 2^32. False for a type
// without a formula here (the 14-bit absolute branches among them).
bool relocate(uint8_t type, uint8_t* site, uint32_t S, uint32_t P);
// Bytes a relocation of `type` patches.
inline uint32_t relocationWidth(uint8_t type) { return type >= 3 && type <= 6 ? 2 : 4; }

// Links `bytes` (the whole file, relocated in place) with its first byte at
// `moduleAddress` and its bss at `bssAddress`, against itself and the main
// executable. On failure `error` is one sentence starting with `name`, the
// bytes may be partly relocated and `linked` is untouched.
bool link(std::vector<uint8_t>& bytes, uint32_t moduleAddress, uint32_t bssAddress, Linked& linked,
          std::string& error, const std::string& name);

}  // namespace rel
