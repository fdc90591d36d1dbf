#include "rel.h"

#include "common/rel.h"

#include <cstdio>
#include <set>
#include <tuple>

namespace recomp {

namespace {

using i32 = std::int32_t;
using u16 = std::uint16_t;

u32 be32(const std::vector<u8>& v, size_t at) {
  return u32(v[at]) << 24 | u32(v[at + 1]) << 16 | u32(v[at + 2]) << 8 | v[at + 3];
}
u16 be16(const std::vector<u8>& v, size_t at) { return u16(v[at] << 8 | v[at + 1]); }

std::string fmt(const char* f, u32 a, u32 b = 0, u32 c = 0) {
  char buf[160];
  snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

constexpr u32 kMaxBss = 0x01800000;  // all of main memory

bool knownType(u8 t) { return t <= kRelRel14BrNTaken || (t >= kRelDolphinNop && t <= kRelDolphinMrkref); }

}  // namespace

Result<RelModuleFile> parseRel(const std::vector<u8>& file) {
  using R = Result<RelModuleFile>;
  if (file.size() < 0x40) return R::fail("the file is shorter than a module header");
  RelModuleFile m;
  m.id = be32(file, 0x00);
  m.version = be32(file, 0x1C);
  if (m.version < 1 || m.version > 3) return R::fail(fmt("unknown module version %u", m.version));
  const u32 headerSize = m.version == 1 ? 0x40 : m.version == 2 ? 0x48 : 0x4C;
  if (file.size() < headerSize) return R::fail(fmt("the file is shorter than a version %u header", m.version));
  if (m.id == 0) return R::fail("module number 0 is the executable's");
  const u32 numSections = be32(file, 0x0C), sectionInfo = be32(file, 0x10);
  m.bssSize = be32(file, 0x20);
  const u32 relOffset = be32(file, 0x24), impOffset = be32(file, 0x28), impSize = be32(file, 0x2C);
  m.prologSection = file[0x30], m.epilogSection = file[0x31], m.unresolvedSection = file[0x32];
  m.prolog = be32(file, 0x34), m.epilog = be32(file, 0x38), m.unresolved = be32(file, 0x3C);
  if (m.version >= 2) m.align = be32(file, 0x40), m.bssAlign = be32(file, 0x44);
  (void)relOffset;

  if (numSections == 0 || numSections > 255) return R::fail(fmt("%u sections", numSections));
  if (u64(sectionInfo) + u64(numSections) * 8 > file.size() || (sectionInfo & 3))
    return R::fail(fmt("the section table at 0x%X (%u sections) lies outside the file", sectionInfo, numSections));
  int bssCount = 0;
  for (u32 i = 0; i < numSections; ++i) {
    RelSection s;
    u32 off = be32(file, sectionInfo + 8 * i);
    s.exec = off & 1;
    s.offset = off & ~1u;
    s.size = be32(file, sectionInfo + 8 * i + 4);
    if (s.offset && (u64(s.offset) + s.size > file.size() || s.offset < headerSize))
      return R::fail(fmt("section %u (0x%X bytes at file offset 0x%X) lies outside the file", i, s.size, s.offset));
    if (s.offset & 3) return R::fail(fmt("section %u at file offset 0x%X is not word-aligned", i, s.offset));
    if (s.bss()) {
      if (s.exec) return R::fail(fmt("section %u is bss and code at once", i));
      if (s.size > kMaxBss)
        return R::fail(fmt("the bss section %u of 0x%X bytes is larger than main memory", i, s.size));
      if (++bssCount > 1) return R::fail(fmt("section %u is a second bss section", i));
    }
    m.sections.push_back(s);
  }
  for (u32 i = 0; i < numSections; ++i) {
    for (u32 k = i + 1; k < numSections; ++k) {
      const RelSection &a = m.sections[i], &b = m.sections[k];
      if (a.offset && b.offset && a.size && b.size && a.offset < b.offset + b.size && b.offset < a.offset + a.size)
        return R::fail(fmt("sections %u and %u overlap", i, k));
    }
  }
  auto checkEntry = [&](const char* what, u8 sec, u32 off) -> std::string {
    if (sec == 0) return "";
    if (sec >= numSections || !m.sections[sec].offset || !m.sections[sec].exec || off >= m.sections[sec].size ||
        (off & 3))
      return std::string("the ") + what + fmt(" (section %u offset 0x%X) is not in the module's code", sec, off);
    return "";
  };
  for (std::string e :
       {checkEntry("prolog", m.prologSection, m.prolog), checkEntry("epilog", m.epilogSection, m.epilog),
        checkEntry("unresolved handler", m.unresolvedSection, m.unresolved)}) {
    if (!e.empty()) return R::fail(e);
  }

  if (impSize % 8 || u64(impOffset) + impSize > file.size())
    return R::fail(fmt("the import table (0x%X bytes at 0x%X) lies outside the file", impSize, impOffset));
  std::set<u32> seenModules;
  for (u32 at = impOffset; at < impOffset + impSize; at += 8) {
    const u32 module = be32(file, at), list = be32(file, at + 4);
    if (!seenModules.insert(module).second) return R::fail(fmt("module %u is imported twice", module));
    u32 section = 0, pos = 0;
    bool inSection = false;
    for (u32 e = list;; e += 8) {
      if (u64(e) + 8 > file.size())
        return R::fail(fmt("the relocations of module %u (from 0x%X) run past the end of the file", module, list));
      const u16 delta = be16(file, e);
      const u8 type = file[e + 2], sec = file[e + 3];
      const u32 addend = be32(file, e + 4);
      if (!knownType(type)) return R::fail(fmt("unknown relocation type %u at file offset 0x%X", type, e));
      if (type == kRelDolphinEnd) break;
      if (type == kRelDolphinSection) {
        if (sec >= numSections || !m.sections[sec].offset)
          return R::fail(fmt("relocations at file offset 0x%X patch section %u, which is not loaded", e, sec));
        section = sec, pos = 0, inSection = true;
        continue;
      }
      pos += delta;
      if (type == kRelDolphinNop || type == kRelDolphinMrkref || type == kRelNone) continue;
      if (!inSection) return R::fail(fmt("the relocation at file offset 0x%X comes before any section", e));
      const u32 width = type == kRelAddr32 || type == kRelAddr24 || type == kRelRel24 || type == kRelAddr14 ||
                                type == kRelAddr14BrTaken || type == kRelAddr14BrNTaken || type == kRelRel14 ||
                                type == kRelRel14BrTaken || type == kRelRel14BrNTaken
                            ? 4
                            : 2;
      if (u64(pos) + width > m.sections[section].size)
        return R::fail(fmt("the relocation at file offset 0x%X patches past the end of section %u", e, section));
      if (module == m.id && (sec >= numSections || (!m.sections[sec].offset && !m.sections[sec].bss())))
        return R::fail(
            fmt("the relocation at file offset 0x%X points into section %u, which the module lacks", e, sec));
      m.relocs.push_back({module, type, sec, u8(section), pos, addend});
    }
  }
  return {std::move(m), ""};
}

Result<LinkedRel> linkRel(const RelModuleFile& rel, const std::vector<u8>& file, u32 load, u32 bss) {
  using R = Result<LinkedRel>;
  LinkedRel out;
  if (load & 3) return R::fail(fmt("the load address %08X is not word-aligned", load));
  if (rel.align > 1 && (load % rel.align))
    return R::fail(fmt("the module wants %u-byte alignment, not %08X", rel.align, load));
  if (rel.bssAlign > 1 && (bss % rel.bssAlign))
    return R::fail(fmt("the module wants its bss %u-byte aligned, not at %08X", rel.bssAlign, bss));
  if (u64(load) + file.size() > 0x100000000ull) return R::fail(fmt("the module does not fit at %08X", load));
  std::vector<u8> image = file;  // the whole file lies at the load address
  for (const RelSection& s : rel.sections) out.sectionAddr.push_back(s.offset ? load + s.offset : s.bss() ? bss : 0);

  auto get32 = [&](u32 at) { return be32(image, at); };
  auto put32 = [&](u32 at, u32 v) {
    image[at] = u8(v >> 24), image[at + 1] = u8(v >> 16), image[at + 2] = u8(v >> 8), image[at + 3] = u8(v);
  };
  for (const Reloc& r : rel.relocs) {
    u32 target;
    if (r.module == 0) {
      target = r.addend;
    } else if (r.module == rel.id) {
      target = out.sectionAddr[r.targetSection] + r.addend;
    } else {
      // As the console's OSLink does: a module that is not linked yet
      // patches these places when it is, so they stay as in the file.
      std::string w =
          fmt("relocations against module %u stay as in the file: the build links no such module", r.module);
      if (out.warnings.empty() || out.warnings.back() != w) out.warnings.push_back(w);
      continue;
    }
    const u32 at = rel.sections[r.section].offset + r.offset;  // file offset of the patch
    const u32 where = load + at;
    switch (r.type) {
      case kRelAddr14:
      case kRelAddr14BrTaken:
      case kRelAddr14BrNTaken:
        put32(at, (get32(at) & ~0xFFFCu) | (target & 0xFFFCu));
        break;
      case kRelRel24:
      case kRelRel14:
      case kRelRel14BrTaken:
      case kRelRel14BrNTaken: {
        // The console does not check the reach; the translator must, or it
        // would follow a branch to the wrong place.
        const i32 d = i32(target - where), reach = r.type == kRelRel24 ? 0x2000000 : 0x8000;
        if (d < -reach || d >= reach) return R::fail(fmt("the branch at %08X cannot reach %08X", where, target));
        const u8 type = r.type == kRelRel24 ? u8(kRelRel24) : u8(kRelRel14);
        rel::relocate(type, image.data() + at, target, where);
        break;
      }
      default:
        rel::relocate(r.type, image.data() + at, target, where);
        break;
    }
    // Absolute references are candidates for function pointers (or
    // jump-table entries); the analysis keeps those that point at code.
    if ((r.type == kRelAddr32 || r.type == kRelAddr16Lo || r.type == kRelAddr16) && !(target & 3))
      out.codeRefs.push_back({where, target});
  }
  for (size_t i = 0; i < rel.sections.size(); ++i) {
    const RelSection& s = rel.sections[i];
    if (!s.size || (!s.offset && !s.bss())) continue;
    Segment seg;
    seg.addr = out.sectionAddr[i];
    seg.code = s.exec;
    if (s.offset)
      seg.bytes.assign(image.begin() + s.offset, image.begin() + s.offset + s.size);
    else
      seg.bytes.assign(s.size, 0);
    if (u64(seg.addr) + s.size > 0x100000000ull)
      return R::fail(fmt("section %u does not fit at %08X", u32(i), seg.addr));
    out.segments.push_back(std::move(seg));
  }
  for (auto [sec, off] : {std::pair{rel.prologSection, rel.prolog}, std::pair{rel.epilogSection, rel.epilog},
                          std::pair{rel.unresolvedSection, rel.unresolved}}) {
    if (sec) out.headerEntries.push_back(out.sectionAddr[sec] + off);
  }
  return {std::move(out), ""};
}

}  // namespace recomp
