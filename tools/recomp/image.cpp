/*
 * Holds the guest's memory as separate address ranges and answers big-endian reads from them.
 * loadDol() checks a DOL file's header and sections and fills the segments; addSegments() puts
 * further ones beside them. Lookups go through segmentAt(), which relies on segments not
 * overlapping, so both ways in refuse a clash.
 */
#include "image.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace recomp {

const Segment* Image::segmentAt(u32 a) const {
  for (const Segment& s : segments)
    if (s.contains(a)) return &s;
  return nullptr;
}

bool Image::isCode(u32 a) const {
  const Segment* s = segmentAt(a);
  // The last byte of the instruction must lie in the same segment as its first.
  return s && s->code && s->contains(a + 3);
}

std::optional<u32> Image::word(u32 a) const {
  const Segment* s = segmentAt(a);
  if (!s || !s->contains(a + 3)) return std::nullopt;
  const u8* p = s->bytes.data() + (a - s->addr);
  return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

u8 Image::byte(u32 a) const {
  const Segment* s = segmentAt(a);
  // An address outside every segment reads as 0, just like a stored zero; word() tells the two
  // apart.
  return s ? s->bytes[a - s->addr] : 0;
}

std::string Image::addSegments(std::vector<Segment> more) {
  for (Segment& s : more) {
    // Each accepted segment joins the list before the next is checked, so the new ones are
    // compared with each other too.
    for (const Segment& o : segments) {
      if (s.addr < o.end() && o.addr < s.end() && !s.bytes.empty() && !o.bytes.empty()) {
        char msg[96];
        snprintf(msg, sizeof msg, "%08X-%08X overlaps %08X-%08X", s.addr, s.end(), o.addr, o.end());
        return msg;
      }
    }
    segments.push_back(std::move(s));
  }
  return "";
}

namespace {

u32 be32(const std::vector<u8>& v, size_t at) {
  return u32(v[at]) << 24 | u32(v[at + 1]) << 16 | u32(v[at + 2]) << 8 | v[at + 3];
}

}  // namespace

Result<Image> loadDol(const std::vector<u8>& file) {
  // This also covers the fixed header reads below, the last of which ends at 0xE3.
  if (file.size() < 0x100) return Result<Image>::fail("the file is shorter than a DOL header");
  Image img;
  for (int i = 0; i < 18; ++i) {
    // Three parallel tables of 18 words: section 7 has its offset at 0x1C, address at 0x64 and
    // size at 0xAC.
    u32 off = be32(file, i * 4), addr = be32(file, 0x48 + i * 4), size = be32(file, 0x90 + i * 4);
    if (size == 0) continue;
    char where[96];
    snprintf(where, sizeof where, "section %d at %08X (%u bytes at file offset 0x%X)", i, addr, size, off);
    // Summed in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 and pass.
    if (u64(off) + size > file.size())
      return Result<Image>::fail(std::string(where) + " lies past the end of the file");
    if (u64(addr) + size > 0x100000000ull || (addr & 3))
      return Result<Image>::fail(std::string(where) + " has a bad address");
    Segment s;
    s.addr = addr;
    // The first seven sections are code, the other eleven data.
    s.code = i < 7;
    s.bytes.assign(file.begin() + off, file.begin() + off + size);
    for (const Segment& o : img.segments) {
      if (addr < o.end() && o.addr < addr + size)
        return Result<Image>::fail(std::string(where) + " overlaps another section");
    }
    img.segments.push_back(std::move(s));
  }
  img.bssAddr = be32(file, 0xD8);
  img.bssSize = be32(file, 0xDC);
  img.entry = be32(file, 0xE0);
  img.fileDigest = fnv1a(file.data(), file.size());
  if (!img.isCode(img.entry)) {
    char msg[64];
    snprintf(msg, sizeof msg, "the entry point %08X lies outside the code", img.entry);
    return Result<Image>::fail(msg);
  }
  return {std::move(img), ""};
}

std::optional<std::vector<u8>> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<u8> v(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::nullopt;
  return v;
}

}  // namespace recomp
