// Linking a module in host memory: the header checks, the relocation
// formulas and the messages, on small modules made here.
#include "common/rel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Big-endian, as modules are stored. The vector grows with zero bytes when the word lies past its
// end, so module() can append simply by writing at higher offsets.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  if (v.size() < at + 4) v.resize(at + 4);
  v[at] = uint8_t(x >> 24), v[at + 1] = uint8_t(x >> 16), v[at + 2] = uint8_t(x >> 8), v[at + 3] = uint8_t(x);
}
// No bounds check: at + 4 must not exceed the size. The casts keep a top byte of 0x80 or more from
// being shifted into the sign bit of an int.
uint32_t get32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
}

// One 8-byte relocation entry. `offset` counts from the previous site, or from the section start
// after type 202. For 202, `section` is the one to patch; otherwise it is the target's section,
// with `addend` an offset in it. Against module 0, `addend` is an absolute address.
struct Reloc {
  uint16_t offset;
  uint8_t type, section;
  uint32_t addend;
};

// Module `id`: section 1 code (0x40 bytes of 0x48000001 words at 0x100),
// section 2 bss (0x20 bytes); one import list of `relocs` against `against`.
std::vector<uint8_t> module(uint32_t id, uint32_t against, const std::vector<Reloc>& relocs) {
  std::vector<uint8_t> m(0x100, 0);
  put32(m, 0x00, id);
  put32(m, 0x0C, 3);     // sections
  put32(m, 0x10, 0x40);  // section table
  put32(m, 0x1C, 3);     // version
  put32(m, 0x20, 0x20);  // bss size
  // Each section entry is 8 bytes, offset then size. The low bit of the offset marks code, so
  // 0x101 means code at 0x100. Section 0 stays all zero.
  put32(m, 0x40 + 8, 0x100 | 1), put32(m, 0x40 + 12, 0x40);
  // Offset 0 with a nonzero size is what makes section 2 bss.
  put32(m, 0x40 + 16, 0), put32(m, 0x40 + 20, 0x20);
  for (uint32_t i = 0; i < 0x40; i += 4) put32(m, 0x100 + i, 0x48000001);
  put32(m, 0x28, 0x140), put32(m, 0x2C, 8);  // one import
  put32(m, 0x140, against), put32(m, 0x144, 0x148);
  // Type 202 selects section 1 and 203 ends the list. The leading entry fills 0x148 to 0x14F, so
  // the caller's first relocation sits at 0x150, the offset that the expected messages name.
  std::vector<Reloc> all = {{0, 202, 1, 0}};
  all.insert(all.end(), relocs.begin(), relocs.end());
  all.push_back({0, 203, 0, 0});
  size_t at = 0x148;
  for (const Reloc& r : all) {
    m.resize(at + 8);
    m[at] = uint8_t(r.offset >> 8), m[at + 1] = uint8_t(r.offset), m[at + 2] = r.type, m[at + 3] = r.section;
    put32(m, at + 4, r.addend);
    at += 8;
  }
  return m;
}

// kLoad is the address of the file's byte 0, so section 1 lands at kLoad + 0x100. The bss has an
// address of its own.
constexpr uint32_t kLoad = 0x7F008000, kBss = 0x81000000;

TEST(RelLink, RefusesWhatItCannotRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  std::vector<uint8_t> v4 = module(1, 0, {}), many = module(1, 0, {});
  put32(v4, 0x1C, 4);
  // The section count is what gets this refused, though the message reports the version.
  put32(many, 0x1C, 2), put32(many, 0x0C, 65);
  std::vector<uint8_t> pastEnd = module(1, 0, {});
  put32(pastEnd, 0x40 + 12, 0x4000);
  // Every table and list is bounded by the file and its section.
  std::vector<uint8_t> importsPast = module(1, 0, {}), cutEnd = module(1, 0, {}), prologPast = module(1, 0, {});
  put32(importsPast, 0x28, 0x100000);
  cutEnd.resize(cutEnd.size() - 4);  // the end marker loses its addend
  // Byte 0x30 is the prolog's section and 0x34 its offset. 0x40 is one past the last byte of
  // section 1.
  prologPast[0x30] = 1, put32(prologPast, 0x34, 0x40);
  // Two imports (modules 0 and 7) whose lists begin at the same entry.
  std::vector<uint8_t> shared = module(1, 0, {{0, 1, 0, 0x80001000}});
  // With one relocation the list ends at 0x148 + 3 * 8 = 0x160, so the new import table goes
  // there. Module 7 is not linked here either, so the overlap has to be found before that is
  // reported.
  put32(shared, 0x160, 0), put32(shared, 0x164, 0x148), put32(shared, 0x168, 7), put32(shared, 0x16C, 0x148);
  put32(shared, 0x28, 0x160), put32(shared, 0x2C, 16);
  const Case cases[] = {
      {"63 bytes", std::vector<uint8_t>(63, 0), "m.rel is too short for a module"},
      {"version 4", v4, "m.rel: not a module this program knows (version 4)"},
      {"65 sections", many, "m.rel: not a module this program knows (version 2)"},
      {"section past the end", pastEnd, "m.rel: section 1 runs past the end of the file"},
      {"another module", module(1, 5, {{0, 1, 1, 0}}), "m.rel: relocation against module 5, which is not linked here"},
      {"an unknown type", module(1, 0, {{0, 99, 0, 0x80001000}}),
       "m.rel: relocation type 99 at file offset 0x150 is not supported"},
      {"site past the section", module(1, 0, {{0x3E, 1, 0, 0}}),
       "m.rel: the relocation at file offset 0x150 patches past the end of section 1"},
      {"an import table past the file", importsPast,
       "m.rel: the import table (0x8 bytes at 0x100000) lies outside the file"},
      {"a cut end marker", cutEnd, "m.rel: the relocations of module 0 (from 0x148) run past the end of the file"},
      {"a prolog past its section", prologPast, "m.rel: the prolog (section 1 offset 0x40) is not in the module's code"},
      {"two imports walking one list", shared, "m.rel: the relocation lists at 0x148 and 0x148 overlap"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;
    rel::Linked linked;
    // A marker value, to show below that a failed link leaves the result alone.
    linked.id = 77;
    std::string error;
    EXPECT_FALSE(rel::link(bytes, kLoad, kBss, linked, error, "m.rel")) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(linked.id, 77u) << c.what << ": the result is filled only on success";
  }
}

TEST(RelLink, AppliesEachFormula) {
  const uint32_t site = kLoad + 0x100;
  struct Case {
    const char* what;
    Reloc r;
    uint32_t expected;  // the word at the site
  };
  // The word at the site starts as 0x48000001, and bits outside the patched field must survive.
  // ADDR16 types replace the upper half and leave 0x0001. HA adds 0x8000 first: 0x80418000 gives
  // 0x8042, to offset the sign extension of the low half. REL24 by -8 puts 0x03FFFFF8 in the
  // field, giving 0x4BFFFFF9.
  const Case cases[] = {
      {"ADDR32", {0, 1, 0, 0x80412345}, 0x80412345},
      {"ADDR24 keeps the opcode and low bits", {0, 2, 0, 0x00123457}, 0x48123455},
      {"ADDR16_LO", {0, 4, 0, 0x80417FFF}, 0x7FFF0001},
      {"ADDR16_HI", {0, 5, 0, 0x80417FFF}, 0x80410001},
      {"ADDR16_HA rounds up at 0x8000", {0, 6, 0, 0x80418000}, 0x80420001},
      {"ADDR16_HA below 0x8000", {0, 6, 0, 0x80417FFF}, 0x80410001},
      {"REL24 backwards by 8", {0, 10, 0, site - 8}, 0x4BFFFFF9},
      {"REL14 forwards", {0, 11, 0, site + 0x40}, 0x48000041},
      {"REL24 to the module's own section", {0, 10, 1, 0x20}, 0x48000021},
      // The 14-bit branch forms the translator met in modules: the same
      // formulas as ADDR14 and REL14, the hint bits left as they are.
      {"ADDR14", {0, 7, 0, 0x00001236}, 0x48001235},
      {"ADDR14_BRTAKEN", {0, 8, 0, 0x00002000}, 0x48002001},
      {"ADDR14_BRNTAKEN", {0, 9, 0, 0x0000FFFC}, 0x4800FFFD},
      {"REL14_BRTAKEN", {0, 12, 0, site + 0x40}, 0x48000041},
      {"REL14_BRNTAKEN backwards", {0, 13, 0, site - 4}, 0x4800FFFD},
  };
  for (const Case& c : cases) {
    // A relocation with a target section goes against the module's own id, 7; the others use
    // module 0 with absolute addresses.
    std::vector<uint8_t> bytes = module(7, c.r.section ? 7 : 0, {c.r});
    rel::Linked linked;
    std::string error;
    ASSERT_TRUE(rel::link(bytes, kLoad, kBss, linked, error, "m.rel")) << c.what << ": " << error;
    EXPECT_EQ(get32(bytes, 0x100), c.expected) << c.what;
    EXPECT_EQ(get32(bytes, 0x104), 0x48000001u) << c.what << ": the next word is left alone";
  }
}

TEST(RelLink, ResultAndBssSites) {
  // A relocation whose site lies in the bss section does nothing.
  std::vector<uint8_t> bytes = module(3, 0, {{0, 202, 2, 0}, {4, 1, 0, 0x12345678}, {0, 202, 1, 0}, {8, 1, 0, 1}});
  // The order matters: put32 clears bytes 0x30 to 0x33, which include the section byte set next.
  put32(bytes, 0x30, 0), bytes[0x30] = 1, put32(bytes, 0x34, 0x10);  // prolog in section 1
  const std::vector<uint8_t> before = bytes;
  rel::Linked linked;
  std::string error;
  ASSERT_TRUE(rel::link(bytes, kLoad, kBss, linked, error, "m.rel")) << error;
  EXPECT_EQ(linked.id, 3u);
  EXPECT_EQ(linked.bssSize, 0x20u);
  // The empty section 0 is left out, so sections[0] is the file's section 1; `index` keeps the
  // original number.
  ASSERT_EQ(linked.sections.size(), 2u);
  EXPECT_EQ(linked.sections[0].index, 1u);
  EXPECT_EQ(linked.sections[0].address, kLoad + 0x100);
  EXPECT_TRUE(linked.sections[0].executable);
  EXPECT_EQ(linked.sections[1].address, kBss);
  EXPECT_EQ(linked.sections[1].fileOffset, 0u);
  ASSERT_EQ(linked.entries.size(), 1u);
  EXPECT_EQ(linked.entries[0], kLoad + 0x110);
  EXPECT_EQ(get32(bytes, 0x108), 1u);
  // Only the word at 0x108 may change. This also shows that the skipped bss relocation wrote
  // nothing into the file, and that linking leaves the header and relocation list as they were.
  for (size_t i = 0; i < bytes.size(); ++i)
    if (i < 0x108 || i >= 0x10C) ASSERT_EQ(bytes[i], before[i]) << "byte " << i;
}

}  // namespace
