#pragma once
// Small discs for the drive, boot and disc-choice tests: an executable with
// chosen sections, packed by the disc-image builder, patched where a test
// wants a damaged field.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "discbuild.h"

namespace qvtest {

struct Section {
  int index;  // 0-6 code, 7-17 data
  uint32_t addr;
  uint32_t size;
  uint8_t fill;  // every byte of the section's body
};

inline void put32be(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// An executable whose sections follow the header in the order given.
inline std::string makeDol(const std::vector<Section>& sections, uint32_t entry) {
  std::string dol(0x100, '\0');
  auto* h = reinterpret_cast<uint8_t*>(dol.data());
  uint32_t at = 0x100;
  std::string body;
  for (const Section& s : sections) {
    put32be(h + s.index * 4, at);
    put32be(h + 0x48 + s.index * 4, s.addr);
    put32be(h + 0x90 + s.index * 4, s.size);
    body.append(s.size, char(s.fill));
    at += s.size;
  }
  put32be(h + 0xE0, entry);
  return dol + body;
}

// The sections most tests boot: code, two data sections, and an eleventh
// section of size 0 whose address would be nonsense if it were loaded.
inline std::vector<Section> standardSections() {
  return {{0, 0x80003100, 0x400, 0x11},
          {7, 0x80100000, 0x300, 0x22},
          {8, 0x80200010, 0x123, 0x33},
          {10, 0xDEAD0000, 0, 0x44}};
}

inline discbuild::Disc standardDisc(uint8_t discNumber = 0, const std::string& id = "GKVE7Q") {
  discbuild::Disc d;
  d.header = {id, discNumber, 0, "Caldrith Test Disc"};
  d.dol = makeDol(standardSections(), 0x80003100);
  d.files = {{"shared/kvro.rel", std::string(0x1800, 'r')},
             {"audio/music.bin", std::string(0x2345, 'm')},
             {"opening.bnr", "banner"},
             {"audio/voice/a.bin", std::string(10, 'v')}};
  d.size = 1 << 20;
  d.align = 0x800;
  d.junk = false;
  return d;
}

// Overwrites bytes of a file in place.
inline bool patchFile(const std::string& path, uint64_t offset, const void* bytes, size_t n) {
  FILE* f = fopen(path.c_str(), "r+b");
  if (!f) return false;
  bool ok = fseek(f, long(offset), SEEK_SET) == 0 && fwrite(bytes, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

inline bool patch32(const std::string& path, uint64_t offset, uint32_t value) {
  uint8_t b[4];
  put32be(b, value);
  return patchFile(path, offset, b, 4);
}

}  // namespace qvtest
