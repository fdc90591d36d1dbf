#pragma once
// Writes small WIA/RVZ containers by hand, so tests can shape every field,
// including damaged ones, without an outside tool.
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct GroupSpec {
  std::vector<uint8_t> stored;  // bytes as stored in the file
  bool compressedFlag = false;  // RVZ bit 31
  uint32_t packedSize = 0;
  int64_t offsetOverride = -1;  // file offset / 4 to write instead of the real one
};

struct RawSpec {
  uint64_t offset;
  uint64_t size;
  uint32_t groupIndex;
  uint32_t groupCount;
};

struct Container {
  bool rvz = true;
  uint32_t discType = 1;
  uint32_t compression = 0;  // 0 none, 5 zstd (tables compressed too)
  uint32_t chunkSize = 0x8000;
  uint32_t partitions = 0;
  uint64_t isoSize = 0;
  uint32_t structSize = 0xDC;
  std::vector<uint8_t> discHeader = std::vector<uint8_t>(128);
  std::vector<RawSpec> raw;
  std::vector<GroupSpec> groups;
  // Counts written instead of the real ones (-1: the real count).
  int64_t rawCountOverride = -1, groupCountOverride = -1;
};

std::vector<uint8_t> writeContainer(const Container& c);

// A container holding `disc` as one raw-data region from 0x80, one group per
// chunk, stored plain or zstd-compressed.
Container containerOf(const std::vector<uint8_t>& disc, bool rvz, uint32_t compression, uint32_t chunkSize);

// Packed-stream records.
void packData(std::vector<uint8_t>& out, const std::vector<uint8_t>& data);
void packJunk(std::vector<uint8_t>& out, const uint8_t seed[68], uint32_t length, size_t seedBytes = 68);

std::vector<uint8_t> zstd(const std::vector<uint8_t>& data);

// A fresh directory for the calling test, removed at exit.
std::string tempDir();
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readWhole(const std::string& path);

}  // namespace qvtest
