/*
 * Checks a module image field by field and turns it into plain structures, then patches the
 * image's bytes in place for chosen load addresses. parse reads the sections first, because the
 * entry points and relocation lists are checked against them. link runs parse itself, gives the
 * sections guest addresses and applies the kept relocations in list order through relocate. What
 * parse has bounded, link uses without testing it again, so a check loosened in parse can turn
 * into a stray write in link.
 */
#include "common/rel.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace rel {

namespace {

// Does no bounds check of its own: the caller must have shown that at + 4 lies within the file.
// The 64-bit position lets callers add to a 32-bit file field without wrapping.
uint32_t be32(const std::vector<uint8_t>& v, uint64_t at) {
  return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& v, uint64_t at) { return uint16_t(v[at] << 8 | v[at + 1]); }

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v); }
void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }

template <class... A>
std::string fmt(const char* f, A... a) {
  // Longer text is cut at 199 characters.
  char buf[200];
  snprintf(buf, sizeof buf, f, a...);
  return buf;
}

constexpr uint32_t kMaxSections = 64;
constexpr uint32_t kMaxBss = 0x01800000;  // all of main memory

bool knownType(uint8_t t) { return t <= kRelRel14BrNTaken || (t >= kRelDolphinNop && t <= kRelDolphinMrkref); }

uint32_t headerSize(uint32_t version) { return version == 1 ? 0x40 : version == 2 ? 0x48 : 0x4C; }

std::string sections(const std::vector<uint8_t>& f, uint32_t count, uint32_t table, File& m) {
  const uint32_t header = headerSize(m.version);
  int bssCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    FileSection s;
    const uint32_t word = be32(f, uint64_t(table) + 8 * i);
    s.exec = word & 1;
    // Bit 0 is the code flag, so 0x1001 means executable bytes at 0x1000. Bit 1 stays in the
    // offset and makes a non-empty section fail the alignment check below.
    s.offset = word & ~1u;
    s.size = be32(f, uint64_t(table) + 8 * i + 4);
    if (s.offset && s.size) {
      // The sum is widened so that an offset near 2^32 cannot wrap round to a small end and pass.
      if (uint64_t(s.offset) + s.size > f.size()) return fmt("section %u runs past the end of the file", i);
      if (s.offset < header) return fmt("section %u at file offset 0x%X lies in the header", i, s.offset);
      if (s.offset & 3) return fmt("section %u at file offset 0x%X is not word-aligned", i, s.offset);
    }
    if (s.bss()) {
      if (s.exec) return fmt("section %u is bss and code at once", i);
      // Bss takes no bytes in the file, so the file's size cannot bound it and it needs a limit of
      // its own.
      if (s.size > kMaxBss) return fmt("the bss section %u of 0x%X bytes is larger than main memory", i, s.size);
      // link has a single bss address to hand out, so two bss sections would land on top of each
      // other.
      if (++bssCount > 1) return fmt("section %u is a second bss section", i);
    }
    m.sections.push_back(s);
  }
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t k = i + 1; k < count; ++k) {
      const FileSection &a = m.sections[i], &b = m.sections[k];
      // The ranges are half-open: one section ending at 0x180 and another starting there do not
      // overlap. Bss and empty sections occupy no file bytes and are left out.
      if (a.offset && b.offset && a.size && b.size && a.offset < b.offset + b.size && b.offset < a.offset + a.size)
        return fmt("sections %u and %u overlap", i, k);
    }
  }
  return {};
}

// A prolog, epilog or unresolved handler lies on a word of an executable
// section that is in the file.
std::string entry(const File& m, const char* what, uint8_t sec, uint32_t off) {
  // Section 0 means the module has no such function; link skips it by the same test.
  if (sec == 0) return {};
  if (sec >= m.sections.size() || !m.sections[sec].offset || !m.sections[sec].exec || off >= m.sections[sec].size ||
      (off & 3))
    return std::string("the ") + what + fmt(" (section %u offset 0x%X) is not in the module's code", sec, off);
  return {};
}

// Walks one import's relocation list from `list`; `end` becomes one past
// its end marker.
std::string relocations(const std::vector<uint8_t>& f, uint32_t module, uint32_t list, File& m, uint64_t& end) {
  const uint32_t count = uint32_t(m.sections.size());
  uint32_t section = 0, pos = 0;
  bool inSection = false;
  // An entry is 8 bytes: a 16-bit step, a type, a section number and a 32-bit addend. Only an end
  // marker finishes the list well; running out of file is an error.
  for (uint64_t e = list;; e += 8) {
    if (e + 8 > f.size())
      return fmt("the relocations of module %u (from 0x%X) run past the end of the file", module, list);
    const uint16_t delta = be16(f, e);
    const uint8_t type = f[e + 2], sec = f[e + 3];
    const uint32_t addend = be32(f, e + 4);
    if (!knownType(type)) return fmt("relocation type %u at file offset 0x%X is not supported", type, unsigned(e));
    if (type == kRelDolphinEnd) {
      end = e + 8;
      return {};
    }
    if (type == kRelDolphinSection) {
      if (sec >= count || (!m.sections[sec].offset && !m.sections[sec].bss()))
        return fmt("relocations at file offset 0x%X patch section %u, which is not in the module", unsigned(e), sec);
      // In this entry the section byte names the section to patch from here on, whereas in a
      // patching entry it names the target. The position starts again at 0.
      section = sec, pos = 0, inSection = true;
      continue;
    }
    // Steps accumulate: entries with steps 0x10 and 8 land at 0x10 and 0x18. The step of a no-op
    // entry counts too, which is how a list crosses a gap wider than 16 bits can express.
    pos += delta;
    if (type == kRelDolphinNop || type == kRelDolphinMrkref || type == kRelNone) continue;
    if (!inSection) return fmt("the relocation at file offset 0x%X comes before any section", unsigned(e));
    const FileSection& s = m.sections[section];
    // The width counts: in a section of 0x20 bytes a 2-byte patch at 0x1E fits and a 4-byte one
    // does not.
    if (uint64_t(pos) + relocationWidth(type) > s.size)
      return fmt("the relocation at file offset 0x%X patches past the end of section %u", unsigned(e), section);
    // link indexes its section array with this number unchecked, so a bad one has to stop here.
    if (module == m.id && (sec >= count || (!m.sections[sec].offset && !m.sections[sec].bss())))
      return fmt("the relocation at file offset 0x%X points into section %u, which the module lacks", unsigned(e), sec);
    if (s.bss()) continue;  // the loader has no bytes there to patch
    m.relocs.push_back({module, type, sec, uint8_t(section), pos, addend});
  }
}

}  // namespace

Parsed parse(const std::vector<uint8_t>& f) {
  Parsed out;
  File& m = out.file;
  auto fail = [&](std::string e) {
    // Drops whatever was read so far, so a failed parse returns an empty File beside its error.
    out.file = File{};
    out.error = std::move(e);
    return out;
  };
  if (f.size() < 0x40) return fail("is too short for a module");
  m.id = be32(f, 0x00);
  m.version = be32(f, 0x1C);
  const uint32_t count = be32(f, 0x0C), table = be32(f, 0x10);
  // The limit of 64 sections also keeps the pairwise overlap check small and lets uint8_t hold any
  // valid section number.
  if (m.version < 1 || m.version > 3 || count < 1 || count > kMaxSections || uint64_t(table) + 8ull * count > f.size())
    return fail(fmt(": not a module this program knows (version %u)", m.version));
  // Later versions have headers longer than the 0x40 bytes tested above; this must come before the
  // alignment words at 0x40 and 0x44 are read.
  if (f.size() < headerSize(m.version)) return fail(fmt(": the file is shorter than a version %u header", m.version));
  if (table & 3) return fail(fmt(": the section table at 0x%X is not word-aligned", table));
  // Relocations use module 0 for the main executable, so a module with that number could not be
  // told apart from it.
  if (m.id == 0) return fail(": module number 0 is the executable's");
  m.bssSize = be32(f, 0x20);
  const uint32_t imports = be32(f, 0x28), importSize = be32(f, 0x2C);
  m.prologSection = f[0x30], m.epilogSection = f[0x31], m.unresolvedSection = f[0x32];
  m.prolog = be32(f, 0x34), m.epilog = be32(f, 0x38), m.unresolved = be32(f, 0x3C);
  if (m.version >= 2) m.align = be32(f, 0x40), m.bssAlign = be32(f, 0x44);
  if (std::string e = sections(f, count, table, m); !e.empty()) return fail(": " + e);
  for (const std::string& e : {entry(m, "prolog", m.prologSection, m.prolog),
                               entry(m, "epilog", m.epilogSection, m.epilog),
                               entry(m, "unresolved handler", m.unresolvedSection, m.unresolved)})
    if (!e.empty()) return fail(": " + e);

  if (importSize % 8 || uint64_t(imports) + importSize > f.size())
    return fail(fmt(": the import table (0x%X bytes at 0x%X) lies outside the file", importSize, imports));
  std::set<uint32_t> seen;
  std::vector<std::pair<uint64_t, uint64_t>> lists;  // [start, end) of each import's entries
  for (uint64_t at = imports; at < uint64_t(imports) + importSize; at += 8) {
    const uint32_t module = be32(f, at), list = be32(f, at + 4);
    if (!seen.insert(module).second) return fail(fmt(": module %u is imported twice", module));
    uint64_t end = 0;
    if (std::string e = relocations(f, module, list, m, end); !e.empty()) return fail(": " + e);
    lists.push_back({list, end});
  }
  // Each import walks its own entries, so reading costs the file's size once.
  std::sort(lists.begin(), lists.end());
  // With the lists sorted by start, comparing neighbours is enough: if each begins at or after the
  // end of the one before, no two overlap.
  for (size_t i = 1; i < lists.size(); ++i)
    if (lists[i].first < lists[i - 1].second)
      return fail(fmt(": the relocation lists at 0x%X and 0x%X overlap", unsigned(lists[i - 1].first),
                      unsigned(lists[i].first)));
  return out;
}

std::string sentence(const std::string& name, const std::string& clause) {
  // A clause starting with ": " joins the name directly; one such as "is too short for a module"
  // needs the space.
  return name + (clause.rfind(": ", 0) == 0 ? "" : " ") + clause;
}

bool relocate(uint8_t type, uint8_t* site, uint32_t S, uint32_t P) {
  switch (type) {
    case kRelAddr32: put32(site, S); return true;
    // The mask keeps the opcode and the two low flag bits of the instruction and replaces only the
    // address field between them.
    case kRelAddr24: put32(site, (get32(site) & 0xFC000003u) | (S & 0x03FFFFFCu)); return true;
    case kRelAddr16:
    case kRelAddr16Lo: put16(site, S & 0xFFFF); return true;
    case kRelAddr16Hi: put16(site, S >> 16); return true;
    // The low half is added as a signed number, so the high half goes up by one when bit 15 is
    // set: 0x80018000 gives 0x8002, and 0x80020000 - 0x8000 is the target again.
    case kRelAddr16Ha: put16(site, ((S >> 16) + ((S >> 15) & 1)) & 0xFFFF); return true;
    case kRelAddr14:
    case kRelAddr14BrTaken:
    case kRelAddr14BrNTaken: put32(site, (get32(site) & 0xFFFF0003u) | (S & 0xFFFCu)); return true;
    // Backward branches rely on wrapping: S 0x80001000 and P 0x80001010 differ by 0xFFFFFFF0,
    // which is stored as 0x03FFFFF0, or -16 in the 26-bit field.
    case kRelRel24: put32(site, (get32(site) & 0xFC000003u) | ((S - P) & 0x03FFFFFCu)); return true;
    case kRelRel14:
    case kRelRel14BrTaken:
    case kRelRel14BrNTaken: put32(site, (get32(site) & 0xFFFF0003u) | ((S - P) & 0xFFFCu)); return true;
  }
  return false;
}

bool link(std::vector<uint8_t>& bytes, uint32_t moduleAddress, uint32_t bssAddress, Linked& linked,
          std::string& error, const std::string& name) {
  // Parsing ends before the first byte is patched, so a rejected file keeps its bytes.
  const Parsed p = parse(bytes);
  if (!p.ok()) {
    error = sentence(name, p.error);
    return false;
  }
  const File& m = p.file;
  const uint32_t count = uint32_t(m.sections.size());
  // Indexed by section number in the file, as relocations and entry points are. The result drops
  // empty sections, so there only Section::index gives that number.
  std::vector<Section> all(count);
  for (uint32_t i = 0; i < count; ++i) {
    const FileSection& fs = m.sections[i];
    Section& s = all[i];
    s.index = i;
    s.executable = fs.exec;
    s.fileOffset = fs.size ? fs.offset : 0;
    s.size = fs.size;
    // An empty section with an offset still names a place relocations may
    // point at, as the translator links it.
    s.address = fs.offset ? moduleAddress + fs.offset : fs.size ? bssAddress : 0;
  }
  for (const Reloc& r : m.relocs) {
    uint32_t S;
    if (r.module == 0) {
      // An addend against the executable is already a full guest address.
      S = r.addend;
    } else if (r.module == m.id) {
      S = all[r.targetSection].address + r.addend;
    } else {
      error = name + ": relocation against module " + std::to_string(r.module) + ", which is not linked here";
      return false;
    }
    const Section& s = all[r.section];
    if (!relocate(r.type, bytes.data() + s.fileOffset + r.offset, S, s.address + r.offset)) {
      error = name + ": relocation type " + std::to_string(r.type) + " is not supported";
      return false;
    }
  }

  Linked out;
  out.id = m.id;
  out.bssSize = m.bssSize;
  for (const Section& s : all)
    if (s.size) out.sections.push_back(s);
  const std::pair<uint8_t, uint32_t> entries[3] = {
      {m.prologSection, m.prolog}, {m.epilogSection, m.epilog}, {m.unresolvedSection, m.unresolved}};
  // Absent functions leave no gap, so a position in this list does not tell which of the three it
  // is.
  for (auto [sec, off] : entries)
    if (sec != 0) out.entries.push_back(all[sec].address + off);
  linked = std::move(out);
  return true;
}

}  // namespace rel
