#pragma once
// The guest executable as loaded: its code and data sections at their guest
// addresses, and the digests the generated tables carry.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace recomp {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

struct Segment {
  u32 addr = 0;
  std::vector<u8> bytes;
  bool code = false;

  u32 end() const { return addr + u32(bytes.size()); }
  bool contains(u32 a) const { return a >= addr && a < end(); }
};

struct Image {
  std::vector<Segment> segments;
  u32 entry = 0;
  u32 bssAddr = 0, bssSize = 0;
  u64 fileDigest = 0;  // FNV-1a 64 over the whole file
  // Linked modules add their sections, their header's entry points and the
  // relocations that point into code (site, target).
  std::vector<u32> moduleEntries;
  std::vector<std::pair<u32, u32>> codeRefs;

  const Segment* segmentAt(u32 a) const;
  bool isCode(u32 a) const;
  // The big-endian word at a, when it lies in a section.
  std::optional<u32> word(u32 a) const;
  // Bytes as loaded, 0 where no section lies.
  u8 byte(u32 a) const;
  // Adds sections that must not overlap any already there; the error names both.
  std::string addSegments(std::vector<Segment> more);
};

template <typename T>
struct Result {
  std::optional<T> value;
  std::string error;

  static Result fail(std::string e) { return {std::nullopt, std::move(e)}; }
};

constexpr u64 kFnvBasis = 0xCBF29CE484222325ull;
constexpr u64 kFnvPrime = 0x100000001B3ull;

inline u64 fnv1a(const u8* p, size_t n, u64 h = kFnvBasis) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kFnvPrime;
  return h;
}

// A DOL file: seven code and eleven data sections behind a 0x100-byte header.
Result<Image> loadDol(const std::vector<u8>& file);

std::optional<std::vector<u8>> readFile(const std::string& path);

}  // namespace recomp
