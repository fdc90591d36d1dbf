#include "rel.h"

#include "common/rel.h"

#include <cstdio>

namespace recomp {

namespace {

using i32 = std::int32_t;
using u16 = std::uint16_t;

std::string fmt(const char* f, u32 a, u32 b = 0, u32 c = 0) {
  char buf[160];
  snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

}  // namespace

Result<RelModuleFile> parseRel(const std::vector<u8>& file) {
  ::rel::Parsed p = ::rel::parse(file);
  if (!p.ok()) return Result<RelModuleFile>::fail(p.error.rfind(": ", 0) == 0 ? p.error.substr(2) : "the file " + p.error);
  return {std::move(p.file), ""};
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
    const bool branch24 = r.type == kRelRel24;
    if (branch24 || r.type == kRelRel14 || r.type == kRelRel14BrTaken || r.type == kRelRel14BrNTaken) {
      // The console does not check the reach; the translator must, or it
      // would follow a branch to the wrong place.
      const i32 d = i32(target - where), reach = branch24 ? 0x2000000 : 0x8000;
      if (d < -reach || d >= reach) return R::fail(fmt("the branch at %08X cannot reach %08X", where, target));
    }
    ::rel::relocate(r.type, image.data() + at, target, where);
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
