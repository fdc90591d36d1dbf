#include "common/rel.h"

namespace rel {

namespace {

uint32_t be32(const std::vector<uint8_t>& v, uint64_t at) {
  if (at + 4 > v.size()) return 0;  // a word past the end reads as 0
  return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& v, uint64_t at) { return uint16_t(v[at] << 8 | v[at + 1]); }

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v); }
void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }

constexpr uint8_t kNop = 201, kSection = 202, kEnd = 203;

}  // namespace

bool relocate(uint8_t type, uint8_t* site, uint32_t S, uint32_t P) {
  switch (type) {
    case 1: put32(site, S); return true;
    case 2: put32(site, (get32(site) & 0xFC000003u) | (S & 0x03FFFFFCu)); return true;
    case 3:
    case 4: put16(site, S & 0xFFFF); return true;
    case 5: put16(site, S >> 16); return true;
    case 6: put16(site, ((S >> 16) + ((S >> 15) & 1)) & 0xFFFF); return true;
    case 10: put32(site, (get32(site) & 0xFC000003u) | ((S - P) & 0x03FFFFFCu)); return true;
    case 11: put32(site, (get32(site) & 0xFFFF0003u) | ((S - P) & 0xFFFCu)); return true;
  }
  return false;
}

bool link(std::vector<uint8_t>& bytes, uint32_t moduleAddress, uint32_t bssAddress, Linked& linked,
          std::string& error, const std::string& name) {
  if (bytes.size() < 64) {
    error = name + " is too short for a module";
    return false;
  }
  const uint32_t id = be32(bytes, 0x00), count = be32(bytes, 0x0C), table = be32(bytes, 0x10);
  const uint32_t version = be32(bytes, 0x1C);
  if (version < 1 || version > 3 || count < 1 || count > 64 || uint64_t(table) + 8ull * count > bytes.size()) {
    error = name + ": not a module this program knows (version " + std::to_string(version) + ")";
    return false;
  }
  std::vector<Section> all(count);
  for (uint32_t i = 0; i < count; ++i) {
    Section& s = all[i];
    const uint32_t word = be32(bytes, uint64_t(table) + 8 * i);
    s.index = i;
    s.executable = word & 1;
    s.fileOffset = word & ~1u;
    s.size = be32(bytes, uint64_t(table) + 8 * i + 4);
    if (s.size == 0) {
      s.address = 0;
    } else if (s.fileOffset == 0) {
      s.address = bssAddress;
    } else if (uint64_t(s.fileOffset) + s.size > bytes.size()) {
      error = name + ": section " + std::to_string(i) + " runs past the end of the file";
      return false;
    } else {
      s.address = moduleAddress + s.fileOffset;
    }
  }

  const uint32_t imports = be32(bytes, 0x28), importSize = be32(bytes, 0x2C);
  for (uint64_t e = 0; e + 8 <= importSize; e += 8) {
    const uint32_t module = be32(bytes, imports + e), list = be32(bytes, imports + e + 4);
    uint32_t current = 0, offset = 0;
    for (uint64_t at = list; at + 8 <= bytes.size(); at += 8) {
      offset += be16(bytes, at);
      const uint8_t type = bytes[at + 2], section = bytes[at + 3];
      const uint32_t addend = be32(bytes, at + 4);
      if (type == kNop) continue;
      if (type == kSection) {
        current = section, offset = 0;
        continue;
      }
      if (type == kEnd) break;
      uint32_t S;
      if (module == 0) {
        S = addend;
      } else if (module == id && section < count) {
        S = all[section].address + addend;
      } else {
        error = name + ": relocation against module " + std::to_string(module) + ", which is not linked here";
        return false;
      }
      if (current >= count) {
        error = name + ": relocation in a section that does not exist";
        return false;
      }
      const Section& s = all[current];
      if (s.fileOffset == 0 || type == 0) continue;  // a bss site, or R_PPC_NONE
      const uint32_t width = relocationWidth(type);
      const uint64_t site = uint64_t(s.fileOffset) + offset;
      if (uint64_t(offset) + width > s.size || site + width > bytes.size() ||
          !relocate(type, bytes.data() + site, S, s.address + offset)) {
        error = name + ": relocation type " + std::to_string(type) + " is not supported";
        return false;
      }
    }
  }

  Linked out;
  out.id = id;
  out.bssSize = be32(bytes, 0x20);
  for (const Section& s : all)
    if (s.size) out.sections.push_back(s);
  const uint8_t entrySection[3] = {bytes[0x30], bytes[0x31], bytes[0x32]};
  const uint32_t entryOffset[3] = {be32(bytes, 0x34), be32(bytes, 0x38), be32(bytes, 0x3C)};
  for (int k = 0; k < 3; ++k) {
    const uint8_t sec = entrySection[k];
    if (sec != 0 && sec < count && all[sec].fileOffset && all[sec].executable)
      out.entries.push_back(all[sec].address + entryOffset[k]);
  }
  linked = std::move(out);
  return true;
}

}  // namespace rel
