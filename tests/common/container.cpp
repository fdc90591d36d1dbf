/*
 * Builds WIA/RVZ images in memory, so that a test can open a whole container or one with chosen
 * damage. containerOf cuts a disc into one group per chunk, the test may then alter that
 * description, and writeContainer lays it out as header, disc struct, group data, raw table and
 * group table. Overrides take effect only there, so a field can contradict the real layout.
 * packData and packJunk append records to a stream that a test stores as a group's bytes.
 */
#include "container.h"

#include <stdlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qvtest {

namespace {

// Big-endian, the high byte first; the four bytes must already exist in v.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (24 - 8 * i));
}
void put64(std::vector<uint8_t>& v, size_t at, uint64_t x) {
  put32(v, at, uint32_t(x >> 32));
  put32(v, at + 4, uint32_t(x));
}
void append32(std::vector<uint8_t>& v, uint32_t x) {
  v.resize(v.size() + 4);
  put32(v, v.size() - 4, x);
}

}  // namespace

std::vector<uint8_t> zstd(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(ZSTD_compressBound(data.size()));
  size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  // An error code comes back in the same size_t as the size, so it is tested before n is used to
  // resize.
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

std::vector<uint8_t> writeContainer(const Container& c) {
  std::vector<uint8_t> rawTable(c.raw.size() * 24);
  for (size_t i = 0; i < c.raw.size(); ++i) {
    put64(rawTable, i * 24, c.raw[i].offset);
    put64(rawTable, i * 24 + 8, c.raw[i].size);
    put32(rawTable, i * 24 + 16, c.raw[i].groupIndex);
    put32(rawTable, i * 24 + 20, c.raw[i].groupCount);
  }
  size_t groupBytes = c.rvz ? 12 : 8;
  std::vector<uint8_t> groupTable(c.groups.size() * groupBytes);
  std::vector<uint8_t> data;
  size_t structAt = 72;
  // Never shorter than 220 bytes: a structSize of 212 changes only the size written in the header,
  // while the layout stays the same.
  size_t structLen = std::max<size_t>(c.structSize, 220);
  size_t dataAt = structAt + structLen;
  for (size_t i = 0; i < c.groups.size(); ++i) {
    const GroupSpec& g = c.groups[i];
    while (data.size() % 4) data.push_back(0);
    uint64_t at = dataAt + data.size();
    data.insert(data.end(), g.stored.begin(), g.stored.end());
    // Offsets count units of four bytes, hence the padding before each group. The first group lies
    // at 72 + 220 = 292 and is written as 73.
    put32(groupTable, i * groupBytes, g.offsetOverride >= 0 ? uint32_t(g.offsetOverride) : uint32_t(at / 4));
    put32(groupTable, i * groupBytes + 4, uint32_t(g.stored.size()) | (g.compressedFlag ? 0x80000000u : 0));
    if (c.rvz) put32(groupTable, i * groupBytes + 8, g.packedSize);
  }
  // Done before groupAt is worked out, which depends on the stored size of the raw table.
  if (c.compression == 5) {
    rawTable = zstd(rawTable);
    groupTable = zstd(groupTable);
  }
  while (data.size() % 4) data.push_back(0);
  uint64_t rawAt = dataAt + data.size();
  uint64_t groupAt = rawAt + rawTable.size();

  std::vector<uint8_t> file(structAt + structLen);
  memcpy(file.data(), c.rvz ? "RVZ\x01" : "WIA\x01", 4);
  put32(file, 4, 0x00030000);
  put32(file, 8, 0x00030000);
  put32(file, 12, c.structSize);
  put64(file, 36, c.isoSize);
  std::vector<uint8_t> d(structLen);
  put32(d, 0, c.discType);
  put32(d, 4, c.compression);
  put32(d, 12, c.chunkSize);
  memcpy(&d[16], c.discHeader.data(), 128);
  put32(d, 144, c.partitions);
  put32(d, 180, c.rawCountOverride >= 0 ? uint32_t(c.rawCountOverride) : uint32_t(c.raw.size()));
  put64(d, 184, rawAt);
  put32(d, 192, uint32_t(rawTable.size()));
  put32(d, 196, c.groupCountOverride >= 0 ? uint32_t(c.groupCountOverride) : uint32_t(c.groups.size()));
  put64(d, 200, groupAt);
  put32(d, 208, uint32_t(groupTable.size()));
  memcpy(&file[structAt], d.data(), structLen);
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), rawTable.begin(), rawTable.end());
  file.insert(file.end(), groupTable.begin(), groupTable.end());
  put64(file, 44, file.size());
  return file;
}

Container containerOf(const std::vector<uint8_t>& disc, bool rvz, uint32_t compression, uint32_t chunkSize) {
  Container c;
  c.rvz = rvz;
  c.compression = compression;
  c.chunkSize = chunkSize;
  c.isoSize = disc.size();
  memcpy(c.discHeader.data(), disc.data(), std::min<size_t>(128, disc.size()));
  uint32_t count = uint32_t((disc.size() + chunkSize - 1) / chunkSize);
  // The region starts after the 128 header bytes, but group 0 is still cut from offset 0 and holds
  // them too. The disc must be longer than 128 bytes, or the size wraps.
  c.raw.push_back({0x80, disc.size() - 0x80, 0, count});
  for (uint32_t k = 0; k < count; ++k) {
    size_t at = size_t(k) * chunkSize;
    std::vector<uint8_t> chunk(disc.begin() + at, disc.begin() + std::min<size_t>(disc.size(), at + chunkSize));
    GroupSpec g;
    if (compression == 5) {
      g.stored = zstd(chunk);
      g.compressedFlag = true;
    } else {
      g.stored = chunk;
    }
    c.groups.push_back(g);
  }
  return c;
}

void packData(std::vector<uint8_t>& out, const std::vector<uint8_t>& data) {
  append32(out, uint32_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

void packJunk(std::vector<uint8_t>& out, const uint8_t seed[68], uint32_t length, size_t seedBytes) {
  append32(out, length | 0x80000000u);
  out.insert(out.end(), seed, seed + seedBytes);
}

std::string tempDir() {
  static std::vector<std::string>* dirs = [] {
    // Allocated and not freed, so the list is still alive when the exit handler walks it.
    auto* v = new std::vector<std::string>;
    atexit([] {
      std::error_code ec;
      for (auto& d : *dirs) std::filesystem::remove_all(d, ec);
    });
    return v;
  }();
  const char* base = getenv("TMPDIR");
  std::string t = std::string(base && *base ? base : "/tmp") + "/qvdisc.XXXXXX";
  // mkdtemp writes the chosen name over the X's in t.
  if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
  dirs->push_back(t);
  return t;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open leaves the stream failed as well, so this one check covers both.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qvtest
