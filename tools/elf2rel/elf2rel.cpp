// Converts a relocatable big-endian PowerPC ELF (gcc -r output) into a
// GameCube relocatable module (REL, version 3), resolving its undefined
// symbols against the executable it will be linked to:
//   elf2rel module.o main.elf out.rel [--id N] [--symbols FILE --load ADDR --bss ADDR]
// REL section i is ELF section i. The symbol list, when asked for, gives the
// module's symbols as linked at the load and bss addresses.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Reads both inputs whole into memory, where one loader parses them into sections and symbols,
// then assembles the module in a single byte buffer. The buffer grows front to back: zeroed header
// and section table, section bytes, import table, relocation lists. Offsets are patched into the
// reserved places once the data they point to has a position, so the order of these steps fixes
// the layout. A failed check ends the process through die.
constexpr u32 kShtProgbits = 1, kShtSymtab = 2, kShtRela = 4, kShtNobits = 8, kShtRel = 9;
constexpr u32 kShfAlloc = 2, kShfExec = 4;
constexpr u16 kShnUndef = 0, kShnAbs = 0xFFF1, kShnCommon = 0xFFF2;
constexpr u32 kHeaderSize = 0x4C;

[[noreturn]] void die(const std::string& msg) {
  fprintf(stderr, "elf2rel: %s\n", msg.c_str());
  exit(1);
}

struct Section {
  std::string name;
  u32 type, flags, offset, size, link, info, align, entsize;
};

// The value is an offset into section shndx in a relocatable object, but a final address in an
// executable; relocations are resolved differently for that reason.
struct Sym {
  std::string name;
  u32 value;
  u8 type;
  u16 shndx;
  bool global;
};

struct Elf {
  std::string path;
  std::vector<u8> bytes;
  std::vector<Section> secs;
  std::vector<Sym> syms;

  // Builds the word byte by byte, so the host's byte order does not matter, and dies on a read
  // past the end of the file.
  u32 be32(size_t at) const {
    if (at + 4 > bytes.size()) die(path + ": truncated");
    return u32(bytes[at]) << 24 | u32(bytes[at + 1]) << 16 | u32(bytes[at + 2]) << 8 | bytes[at + 3];
  }
  u16 be16(size_t at) const {
    if (at + 2 > bytes.size()) die(path + ": truncated");
    return u16(bytes[at] << 8 | bytes[at + 1]);
  }
  std::string cstr(size_t at) const {
    std::string s;
    while (at < bytes.size() && bytes[at]) s += char(bytes[at++]);
    return s;
  }
};

Elf load(const std::string& path, u16 wantType) {
  Elf e;
  e.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot open " + path);
  e.bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (e.bytes.size() < 52 ||
      memcmp(e.bytes.data(),
             "\x7F"
             "ELF\x01\x02",
             6) != 0 ||
      e.be16(0x12) != 20)
    die(path + " is not a 32-bit big-endian PowerPC ELF");
  if (e.be16(0x10) != wantType) die(path + (wantType == 1 ? " is not a relocatable object" : " is not an executable"));
  u32 shoff = e.be32(0x20);
  u16 shentsize = e.be16(0x2E), shnum = e.be16(0x30), shstrndx = e.be16(0x32);
  // The sum is taken in 64 bits so that a large offset cannot wrap around and pass. The last test
  // also rejects a file with no sections.
  if (shentsize != 40 || u64(shoff) + u64(shnum) * 40 > e.bytes.size() || shstrndx >= shnum)
    die(path + ": bad section header table");
  // Names wait until the headers are all read, because the section holding the strings may come
  // after those it names.
  std::vector<u32> nameAt;
  for (u32 i = 0; i < shnum; ++i) {
    size_t h = shoff + i * 40;
    e.secs.push_back({"", e.be32(h + 4), e.be32(h + 8), e.be32(h + 16), e.be32(h + 20), e.be32(h + 24), e.be32(h + 28),
                      e.be32(h + 32), e.be32(h + 36)});
    nameAt.push_back(e.be32(h));
    const Section& s = e.secs.back();
    // Bss has a size but no bytes in the file, so it is exempt. For the others this check lets
    // main copy section bytes without testing bounds again.
    if (s.type != kShtNobits && u64(s.offset) + s.size > e.bytes.size())
      die(path + ": a section lies outside the file");
  }
  for (u32 i = 0; i < shnum; ++i) e.secs[i].name = e.cstr(e.secs[shstrndx].offset + nameAt[i]);
  for (const Section& s : e.secs) {
    if (s.type != kShtSymtab) continue;
    if (s.entsize != 16 || s.link >= e.secs.size()) die(path + ": bad symbol table");
    // Symbols keep their table order, the empty first one included, because relocations refer to
    // them by index.
    for (u32 at = s.offset; at + 16 <= s.offset + s.size; at += 16) {
      u8 info = e.bytes[at + 12];
      // The info byte holds the binding in its high half and the type in its low half: 0x12 is a
      // global function. Binding 0 is local, so weak symbols count as global too.
      e.syms.push_back({e.cstr(e.secs[s.link].offset + e.be32(at)), e.be32(at + 4), u8(info & 0xF), e.be16(at + 14),
                        (info >> 4) != 0});
    }
  }
  return e;
}

void put32(std::vector<u8>& v, size_t at, u32 x) {
  v[at] = u8(x >> 24), v[at + 1] = u8(x >> 16), v[at + 2] = u8(x >> 8), v[at + 3] = u8(x);
}
u32 be32of(const std::vector<u8>& v, size_t at) {
  return u32(v[at]) << 24 | u32(v[at + 1]) << 16 | u32(v[at + 2]) << 8 | v[at + 3];
}
void push32(std::vector<u8>& v, u32 x) { v.insert(v.end(), {u8(x >> 24), u8(x >> 16), u8(x >> 8), u8(x)}); }

u32 number(const std::string& s) {
  char* end = nullptr;
  unsigned long v = strtoul(s.c_str(), &end, 0);
  if (s.empty() || *end || v > 0xFFFFFFFFul) die("bad number " + s);
  return u32(v);
}

struct Rel {
  u32 section, offset;
  u8 type, target;
  u32 addend;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pos;
  std::string symbolsOut;
  u32 id = 1, loadAddr = 0, bssAddr = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("option " + a + " needs a value");
      return argv[++i];
    };
    if (a == "--id")
      id = number(value());
    else if (a == "--symbols")
      symbolsOut = value();
    else if (a == "--load")
      loadAddr = number(value());
    else if (a == "--bss")
      bssAddr = number(value());
    else
      pos.push_back(a);
  }
  // Id 0 is refused because it stands for the executable: both kinds of relocation would fall into
  // one list.
  if (pos.size() != 3 || id == 0)
    die("usage: elf2rel module.o main.elf out.rel [--id N] [--symbols FILE --load ADDR --bss ADDR]");
  Elf mod = load(pos[0], 1), exe = load(pos[1], 2);
  // Relocation entries and the header store section numbers in single bytes.
  if (mod.secs.size() > 255) die("more than 255 sections");

  std::map<std::string, u32> exeSyms;
  // Local names may repeat between source files, so they are left out. emplace keeps the first of
  // two equal names.
  for (const Sym& s : exe.syms)
    if (s.global && s.shndx != kShnUndef && !s.name.empty()) exeSyms.emplace(s.name, s.value);

  // The file: header, section table, the loaded sections' bytes.
  const u32 n = u32(mod.secs.size());
  std::vector<u8> out(kHeaderSize + 8 * n, 0);
  u32 align = 4, bssAlign = 4, bssSize = 0;
  int bssSection = -1;
  for (u32 i = 0; i < n; ++i) {
    const Section& s = mod.secs[i];
    if (!(s.flags & kShfAlloc) || s.size == 0) continue;
    u32 a = std::max<u32>(s.align, 4);
    if (s.type == kShtNobits) {
      if (bssSection >= 0) die("sections " + mod.secs[bssSection].name + " and " + s.name + ": a module has one bss");
      bssSection = int(i), bssSize = s.size, bssAlign = a;
      put32(out, kHeaderSize + 8 * i + 4, s.size);
      continue;
    }
    if (s.type != kShtProgbits) die("section " + s.name + " is neither code, data nor bss");
    align = std::max(align, a);
    while (out.size() % a) out.push_back(0);
    // Bit 0 marks code; it is free because offsets are multiples of at least 4. With 16 sections
    // the table ends at 0xCC, so code aligned to 32 is padded to 0xE0 and stored as 0xE1.
    put32(out, kHeaderSize + 8 * i, u32(out.size()) | ((s.flags & kShfExec) ? 1 : 0));
    put32(out, kHeaderSize + 8 * i + 4, s.size);
    out.insert(out.end(), mod.bytes.begin() + s.offset, mod.bytes.begin() + s.offset + s.size);
  }

  // Relocations of loaded sections, against this module (id) or the executable (0).
  std::map<u32, std::vector<Rel>> byModule;
  for (const Section& rs : mod.secs) {
    if (rs.type == kShtRel) die("section " + rs.name + ": relocations without addends are not supported");
    if (rs.type != kShtRela || rs.info >= n) continue;
    const Section& target = mod.secs[rs.info];
    if (!(target.flags & kShfAlloc) || target.type == kShtNobits) continue;
    for (u32 at = rs.offset; at + 12 <= rs.offset + rs.size; at += 12) {
      u32 off = mod.be32(at), info = mod.be32(at + 4), addend = mod.be32(at + 8);
      u32 symIndex = info >> 8;
      u8 type = u8(info & 0xFF);
      if (type == 0) continue;
      if (type > 13) {
        char b[96];
        snprintf(b, sizeof b, "relocation type %u at %s+0x%X has no module form", type, target.name.c_str(), off);
        die(b);
      }
      if (symIndex >= mod.syms.size()) die("a relocation names a symbol the module lacks");
      const Sym& sym = mod.syms[symIndex];
      if (sym.shndx == kShnUndef) {
        auto it = exeSyms.find(sym.name);
        if (it == exeSyms.end()) die("undefined symbol " + sym.name + " (not in " + exe.path + ")");
        // The executable's addresses are final, so the sum is stored as it is. It wraps at 32
        // bits, which makes negative addends work: 0x80003100 + 0xFFFFFFFC is 0x800030FC.
        byModule[0].push_back({rs.info, off, type, 0, it->second + addend});
      } else if (sym.shndx == kShnAbs) {
        byModule[0].push_back({rs.info, off, type, 0, sym.value + addend});
      } else if (sym.shndx == kShnCommon) {
        die("common symbol " + sym.name + ": build the module with -fno-common");
      } else if (sym.shndx < n && (mod.secs[sym.shndx].flags & kShfAlloc)) {
        // The module's own addresses are not fixed yet, so the entry names the target section and
        // an offset within it.
        byModule[id].push_back({rs.info, off, type, u8(sym.shndx), sym.value + addend});
      } else {
        die("a relocation at " + target.name + " points at a section that is not loaded");
      }
    }
  }

  while (out.size() % 4) out.push_back(0);
  const u32 impOffset = u32(out.size());
  std::vector<u32> order;
  if (byModule.count(id)) order.push_back(id);
  if (byModule.count(0)) order.push_back(0);
  // Room for the import table, 8 bytes per module, must exist before the lists are appended; its
  // entries are filled in as each list's start becomes known.
  out.resize(out.size() + 8 * order.size(), 0);
  const u32 relOffset = u32(out.size());
  for (size_t k = 0; k < order.size(); ++k) {
    std::vector<Rel>& list = byModule[order[k]];
    // Entries store the distance from the previous one as an unsigned number, so offsets must
    // ascend within a section. The stable sort keeps relocations at the same place in input order.
    std::stable_sort(list.begin(), list.end(), [](const Rel& a, const Rel& b) {
      return a.section != b.section ? a.section < b.section : a.offset < b.offset;
    });
    put32(out, impOffset + 8 * k, order[k]);
    put32(out, impOffset + 8 * k + 4, u32(out.size()));
    u32 section = ~0u, at = 0;
    auto entry = [&](u32 delta, u8 type, u8 sec, u32 addend) {
      out.insert(out.end(), {u8(delta >> 8), u8(delta), type, sec});
      push32(out, addend);
    };
    for (const Rel& r : list) {
      if (r.section != section) entry(0, 202, u8(r.section), 0), section = r.section, at = 0;
      // The distance field has 16 bits, so longer gaps are bridged by entries of type 201, which
      // patch nothing. A gap of 0x12345 becomes 0xFFFF there and 0x2346 on the relocation itself.
      u32 delta = r.offset - at;
      while (delta > 0xFFFF) entry(0xFFFF, 201, 0, 0), delta -= 0xFFFF;
      entry(delta, r.type, r.target, r.addend);
      at = r.offset;
    }
    // The import table gives only a list's start, so type 203 has to mark its end.
    entry(0, 203, 0, 0);
  }

  // The header.
  put32(out, 0x00, id);
  put32(out, 0x0C, n);
  put32(out, 0x10, kHeaderSize);
  put32(out, 0x1C, 3);
  put32(out, 0x20, bssSize);
  put32(out, 0x24, relOffset);
  put32(out, 0x28, impOffset);
  put32(out, 0x2C, u32(8 * order.size()));
  // Without bss the byte stays 0, which is unambiguous because ELF section 0 is the empty one.
  if (bssSection >= 0) out[0x33] = u8(bssSection);
  for (auto [name, secAt, offAt] :
       {std::tuple{"_prolog", 0x30, 0x34}, std::tuple{"_epilog", 0x31, 0x38}, std::tuple{"_unresolved", 0x32, 0x3C}}) {
    for (const Sym& s : mod.syms) {
      // Absolute and common symbols have section numbers above n and are skipped here as well.
      if (s.name != name || s.shndx == kShnUndef || s.shndx >= n) continue;
      out[secAt] = u8(s.shndx);
      put32(out, offAt, s.value);
    }
  }
  put32(out, 0x40, align);
  put32(out, 0x44, bssAlign);
  put32(out, 0x48, relOffset);

  std::ofstream o(pos[2], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  if (!o) die("cannot write " + pos[2]);

  if (!symbolsOut.empty()) {
    if (!loadAddr) die("--symbols needs --load (and --bss when the module has bss)");
    std::ofstream sym(symbolsOut);
    for (const Sym& s : mod.syms) {
      if ((s.type != 1 && s.type != 2) || !s.global || s.shndx == kShnUndef || s.shndx >= n || s.name.empty()) continue;
      // Sections sit in memory as they do in the file, so the stored offset, without its code bit,
      // is added to the load address. With load 0x80500000, entry 0xE1 and value 0x10 the symbol
      // is at 0x805000F0. Bss has no bytes in the file and so takes its own base.
      u32 base = int(s.shndx) == bssSection ? bssAddr : loadAddr + (be32of(out, kHeaderSize + 8 * s.shndx) & ~1u);
      char line[512];
      snprintf(line, sizeof line, "%s = %s:0x%08X; // type:%s\n", s.name.c_str(), mod.secs[s.shndx].name.c_str(),
               base + s.value, s.type == 2 ? "function" : "object");
      sym << line;
    }
    if (!sym) die("cannot write " + symbolsOut);
  }
  return 0;
}
