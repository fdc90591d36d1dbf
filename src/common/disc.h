#pragma once
// GameCube disc images: plain (.iso/.gcm) and the WIA/RVZ containers, read as
// one flat disc address space whatever the container.
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace disc {

class Image {
 public:
  Image();
  virtual ~Image() = default;
  // Fills dst with length bytes of the disc from offset; false on failure.
  virtual bool read(uint64_t offset, void* dst, uint32_t length) = 0;
  virtual uint64_t size() const = 0;
  // "ISO", "RVZ" or "WIA", for log lines.
  virtual const char* kind() const = 0;
  // Tells one opened image from any other of the run, even one that later
  // takes the same address.
  uint64_t serial() const { return serial_; }

 private:
  uint64_t serial_;
};

class Iso final : public Image {
 public:
  Iso(FILE* file, uint64_t fileSize) : file(file), fileSize(fileSize) {}
  ~Iso() override;
  bool read(uint64_t offset, void* dst, uint32_t length) override;
  uint64_t size() const override { return fileSize; }
  const char* kind() const override { return "ISO"; }

  FILE* file;
  uint64_t fileSize;
};

struct RawDataEntry {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t groupIndex = 0;
  uint32_t groupCount = 0;
};

struct GroupEntry {
  uint32_t offsetDiv4 = 0;
  uint32_t storedSize = 0;  // RVZ: bit 31 = compressed
  uint32_t packedSize = 0;  // RVZ only; 0 = not packed
};

class Rvz final : public Image {
 public:
  // Decoded groups kept per image; first in, first out.
  static constexpr size_t kCacheGroups = 48;

  explicit Rvz(FILE* file) : file(file) {}
  ~Rvz() override;
  bool read(uint64_t offset, void* dst, uint32_t length) override;
  uint64_t size() const override { return isoSize; }
  const char* kind() const override { return isRvz ? "RVZ" : "WIA"; }

  // Loads one table of the container: stored bytes at fileOffset, decompressed
  // (zstd) or taken as they are, to exactly expectedSize bytes.
  bool table(uint64_t fileOffset, uint32_t storedSize, size_t expectedSize, std::vector<uint8_t>& out);

  FILE* file;
  uint64_t fileSize = 0;  // from fstat; bounds every stored length we allocate for
  bool isRvz = false;
  uint32_t compression = 0;
  uint32_t chunkSize = 0;
  uint64_t isoSize = 0;
  uint8_t discHeader[128] = {};
  std::vector<RawDataEntry> rawData;
  std::vector<GroupEntry> groups;
  std::unordered_map<uint32_t, std::vector<uint8_t>> cache;
  std::list<uint32_t> cacheOrder;

 private:
  std::vector<uint8_t> stored_, plain_;  // reused between groups
  const std::vector<uint8_t>* group(uint32_t index, uint64_t chunkStart, uint32_t chunkLength);
  bool decode(uint32_t index, uint64_t chunkStart, uint32_t chunkLength, std::vector<uint8_t>& out);
};

// Opens a disc image by path, or "fd:N" for an open descriptor (the image owns
// a duplicate). Null with `error` set on failure; `error` untouched on success.
std::unique_ptr<Image> open(const std::string& path, std::string& error);

// The disc's main executable, whole.
bool readDol(Image& image, std::string& out, std::string& error);

// One file by its path from the disc's root ("dir/name", no leading '/').
bool readFile(Image& image, const std::string& path, std::string& out, std::string& error);

struct FileEntry {
  std::string path;  // from the root, "dir/name"
  uint32_t offset = 0;
  uint32_t size = 0;
};

struct FileList {
  bool ok = false;
  std::string error;             // when not ok, as readFile words it
  std::vector<FileEntry> files;  // in file-table order
};

// Every file of the disc's file table with its place on the disc (whether
// that place lies on the disc is the caller's to check).
FileList listFiles(Image& image);

}  // namespace disc
