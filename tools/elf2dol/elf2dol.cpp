// Converts a big-endian 32-bit PowerPC ELF executable into a GameCube DOL
// and writes its symbol list in the decompilation tooling's format:
//   elf2dol in.elf out.dol [symbols.txt]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u32 kShtProgbits = 1, kShtSymtab = 2, kShtNobits = 8;
constexpr u32 kShfAlloc = 2, kShfExec = 4;
// The DOL header has 18 section slots, text first and then data. Its three tables hold one 32-bit
// word per slot: file offsets at 0x00, addresses at 0x48 (18 * 4) and sizes at 0x90.
constexpr int kMaxText = 7, kMaxData = 11;

struct Elf {
  std::vector<u8> bytes;
  bool ok = false;

  // A read past the end gives 0 instead of failing, so callers must check the bounds wherever a
  // zero could pass for real data.
  u32 be32(size_t at) const {
    if (at + 4 > bytes.size()) return 0;
    return u32(bytes[at]) << 24 | u32(bytes[at + 1]) << 16 | u32(bytes[at + 2]) << 8 | bytes[at + 3];
  }
  u16 be16(size_t at) const { return at + 2 > bytes.size() ? 0 : u16(bytes[at] << 8 | bytes[at + 1]); }
};

struct Section {
  std::string name;
  u32 type, flags, addr, offset, size, link, entsize;
};

[[noreturn]] void die(const std::string& msg) {
  fprintf(stderr, "elf2dol: %s\n", msg.c_str());
  exit(1);
}

std::string cstr(const Elf& e, size_t at) {
  std::string s;
  while (at < e.bytes.size() && e.bytes[at]) s += char(e.bytes[at++]);
  return s;
}

// Works in two passes, because the string table that holds the names is itself one of the
// sections. The first pass parks each name's offset in the name field as decimal text; the second
// replaces it with the string found there.
std::vector<Section> sections(const Elf& e) {
  u32 shoff = e.be32(0x20);
  u16 shentsize = e.be16(0x2E), shnum = e.be16(0x30), shstrndx = e.be16(0x32);
  // The sum is taken in 64 bits so a large offset cannot wrap past the test. Requiring shstrndx <
  // shnum also refuses a file with no sections.
  if (shentsize != 40 || u64(shoff) + u64(shnum) * 40 > e.bytes.size() || shstrndx >= shnum)
    die("bad section header table");
  std::vector<Section> out;
  for (u32 i = 0; i < shnum; ++i) {
    size_t h = shoff + i * 40;
    out.push_back({"", e.be32(h + 4), e.be32(h + 8), e.be32(h + 12), e.be32(h + 16), e.be32(h + 20), e.be32(h + 24),
                   e.be32(h + 36)});
    out.back().name = std::to_string(e.be32(h));  // resolved below
  }
  const Section& strs = out[shstrndx];
  for (Section& s : out) s.name = cstr(e, strs.offset + std::stoul(s.name));
  return out;
}

void put32(std::vector<u8>& v, size_t at, u32 x) {
  v[at] = u8(x >> 24), v[at + 1] = u8(x >> 16), v[at + 2] = u8(x >> 8), v[at + 3] = u8(x);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) die("usage: elf2dol in.elf out.dol [symbols.txt]");
  Elf e;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) die(std::string("cannot open ") + argv[1]);
  e.bytes.assign(std::istreambuf_iterator<char>(in), {});
  // 52 bytes is the size of a 32-bit ELF header, tested first so that memcmp stays inside the
  // data. After the magic, 1 means 32-bit and 2 big-endian; machine 20 is PowerPC. The literal is
  // split because "\x7FE" would read E as another hex digit.
  if (e.bytes.size() < 52 ||
      memcmp(e.bytes.data(),
             "\x7F"
             "ELF\x01\x02",
             6) != 0 ||
      e.be16(0x12) != 20)
    die(std::string(argv[1]) + " is not a 32-bit big-endian PowerPC ELF");
  std::vector<Section> secs = sections(e);

  // These point into secs, which must not grow or be reordered from here on.
  std::vector<const Section*> text, data;
  u32 bssLo = 0xFFFFFFFF, bssHi = 0;
  for (const Section& s : secs) {
    if (!(s.flags & kShfAlloc) || s.size == 0) continue;
    if (s.type == kShtNobits) {
      // The DOL header describes a single bss range, so all such sections merge into one span,
      // gaps included: 0x100 bytes at 0x80010000 and 0x20 at 0x80010200 give 0x80010000 to
      // 0x80010220.
      bssLo = std::min(bssLo, s.addr), bssHi = std::max(bssHi, s.addr + s.size);
    } else if (s.type == kShtProgbits || s.type >= 14) {
      if (u64(s.offset) + s.size > e.bytes.size()) die("section " + s.name + " lies outside the file");
      ((s.flags & kShfExec) ? text : data).push_back(&s);
    }
  }
  // Must come before placing: an eighth text section would take the first data slot.
  if (text.size() > kMaxText || data.size() > kMaxData) die("too many sections for a DOL");

  // Sections are padded to 32 bytes, but never into the next one: a section
  // that ends unaligned right below another keeps its own size.
  std::vector<const Section*> all = text;
  all.insert(all.end(), data.begin(), data.end());
  for (const Section* a : all)
    for (const Section* b : all)
      if (a != b && a->addr < u64(b->addr) + b->size && b->addr < u64(a->addr) + a->size)
        die("sections " + a->name + " and " + b->name + " overlap");
  // With overlaps ruled out, the next section starts at or after this one's end, so the result is
  // never below s->size. For 0x45 bytes at 0x80003100 the end rounds up to 0x80003160, giving
  // 0x60; with a neighbour at 0x80003148 it is 0x48.
  auto paddedSize = [&](const Section* s) {
    u64 end = (u64(s->addr) + s->size + 31) & ~u64(31);
    for (const Section* o : all)
      if (o != s && o->addr >= s->addr) end = std::min<u64>(end, o->addr);
    return u32(end - s->addr);
  };
  std::vector<u8> dol(0x100, 0);
  auto place = [&](int slot, const Section* s) {
    while (dol.size() % 32) dol.push_back(0);
    // The current size is this section's file offset, so it has to be recorded after the alignment
    // and before the bytes are appended.
    put32(dol, slot * 4, u32(dol.size()));
    put32(dol, 0x48 + slot * 4, s->addr);
    u32 size = paddedSize(s);
    put32(dol, 0x90 + slot * 4, size);
    dol.insert(dol.end(), e.bytes.begin() + s->offset, e.bytes.begin() + s->offset + s->size);
    dol.resize(dol.size() + (size - s->size), 0);
  };
  for (size_t i = 0; i < text.size(); ++i) place(int(i), text[i]);
  // Data starts at slot 7 however few text sections there are, so the first one's offset, address
  // and size go to 0x1C, 0x64 and 0xAC. Unused slots stay zero.
  for (size_t i = 0; i < data.size(); ++i) place(kMaxText + int(i), data[i]);
  // With no bss the starting values remain, bssHi is below bssLo, and both fields stay zero.
  if (bssHi > bssLo) put32(dol, 0xD8, bssLo), put32(dol, 0xDC, bssHi - bssLo);
  put32(dol, 0xE0, e.be32(0x18));

  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(dol.data()), std::streamsize(dol.size()));
  if (!out) die(std::string("cannot write ") + argv[2]);

  if (argc == 4) {
    std::ofstream sym(argv[3]);
    for (const Section& s : secs) {
      if (s.type != kShtSymtab || s.entsize != 16 || s.link >= secs.size()) continue;
      if (u64(s.offset) + s.size > e.bytes.size()) die("the symbol table lies outside the file");
      const Section& strs = secs[s.link];
      // Entry 0 of an ELF symbol table is a reserved null entry, so the walk starts at the second.
      for (u32 at = s.offset + 16; at + 16 <= s.offset + s.size; at += 16) {
        u32 value = e.be32(at + 4), size = e.be32(at + 8);
        u8 info = e.bytes[at + 12];
        u16 shndx = e.be16(at + 14);
        // The low four bits hold the type and the high four the binding: 0x12 is a global
        // function, type 2.
        int type = info & 0xF;
        // Keeps objects (1) and functions (2) that have a defining section. Index 0 means
        // undefined, and an index without a section could not be named in the output.
        if ((type != 1 && type != 2) || shndx == 0 || shndx >= secs.size()) continue;
        std::string name = cstr(e, strs.offset + e.be32(at));
        if (name.empty()) continue;
        char line[512];
        snprintf(line, sizeof line, "%s = %s:0x%08X; // type:%s size:0x%X\n", name.c_str(), secs[shndx].name.c_str(),
                 value, type == 2 ? "function" : "object", size);
        sym << line;
      }
    }
    if (!sym) die(std::string("cannot write ") + argv[3]);
  }
  return 0;
}
