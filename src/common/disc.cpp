/*
 * Opens disc images and reads the executable, single files and the file list from them by disc
 * offset. open chooses plain or container reading from the first four bytes and hands the FILE to
 * the image, which closes it. A container read goes from disc offset to region, then to a group of
 * that region, then to the decoded chunk, which a small cache keeps. The file functions work on
 * either kind through Image::read. Container reads change the cache and the work buffers without a
 * lock, so reads of one such image must not overlap.
 */
#include "common/disc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/junk.h"

namespace disc {

namespace {

// Limits of the container format (and of any GameCube disc), used to refuse
// damaged headers before they size an allocation.
constexpr uint64_t kMaxDiscSize = 8ull << 30;
constexpr uint32_t kMaxChunkSize = 32u << 20;
constexpr uint32_t kMaxDiscStruct = 64u << 10;
// The executable and the file table are loaded into the console's 24 MiB.
constexpr uint64_t kMaxLoaded = 32u << 20;

// Each byte is widened before its shift; p[0] << 24 as a plain int could overflow into the sign
// bit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

uint64_t fileSizeOf(FILE* f) {
  struct stat st;
  // A size of 0 on failure makes the later bounds checks refuse every read that asks for bytes.
  if (fstat(fileno(f), &st) != 0 || st.st_size < 0) return 0;
  return uint64_t(st.st_size);
}

// Positioned read of exactly length bytes; false on a short read.
bool preadAll(FILE* file, uint64_t offset, void* dst, size_t length) {
  int fd = fileno(file);
  auto* out = static_cast<uint8_t*>(dst);
  while (length > 0) {
    // pread leaves the file position alone, which matters for "fd:N" images: a duplicated
    // descriptor shares its position with the one it came from.
    ssize_t n = pread(fd, out, length, off_t(offset));
    // Zero is the end of the file; without this test the loop would never finish on a short file.
    if (n <= 0) return false;
    out += n;
    offset += uint64_t(n);
    length -= size_t(n);
  }
  return true;
}

std::unique_ptr<Image> fail(std::string& error, const char* text) {
  error = text;
  return nullptr;
}

}  // namespace

Image::Image() {
  static std::atomic<uint64_t> next{1};
  // Only uniqueness matters, not order against other memory, so a relaxed increment is enough.
  serial_ = next.fetch_add(1, std::memory_order_relaxed);
}

Iso::~Iso() {
  if (file) fclose(file);
}

bool Iso::read(uint64_t offset, void* dst, uint32_t length) {
  // Subtracting, once offset is known to be in range, avoids an overflow in offset + length. With
  // a 100-byte file, offset 90 and length 20, 20 > 10 refuses the read.
  if (offset > fileSize || length > fileSize - offset) return false;
  return preadAll(file, offset, dst, length);
}

Rvz::~Rvz() {
  if (file) fclose(file);
}

bool Rvz::table(uint64_t fileOffset, uint32_t storedSize, size_t expectedSize, std::vector<uint8_t>& out) {
  if (fileOffset > fileSize || storedSize > fileSize - fileOffset) return false;
  std::vector<uint8_t> stored(storedSize);
  if (!preadAll(file, fileOffset, stored.data(), storedSize)) return false;
  // 5 is zstd; openRvz lets through only 5 and 0, so the code below handles tables stored as they
  // are.
  if (compression == 5) {
    out.assign(expectedSize, 0);
    size_t n = ZSTD_decompress(out.data(), expectedSize, stored.data(), stored.size());
    return !ZSTD_isError(n) && n == expectedSize;
  }
  // Extra stored bytes are ignored, missing ones are an error.
  if (storedSize < expectedSize) return false;
  out.assign(stored.begin(), stored.begin() + ptrdiff_t(expectedSize));
  return true;
}

bool Rvz::decode(uint32_t index, uint64_t chunkStart, uint32_t chunkLength, std::vector<uint8_t>& out) {
  if (index >= groups.size()) return false;
  const GroupEntry& g = groups[index];
  // RVZ marks compression per group in the top bit of the stored size, while WIA has one setting
  // for the whole file.
  bool compressed = isRvz ? (g.storedSize >> 31) != 0 : compression != 0;
  uint32_t storedLength = g.storedSize & 0x7FFFFFFF;
  out.clear();
  // A group with nothing stored stands for a chunk of zeros.
  if (storedLength == 0) {
    out.assign(chunkLength, 0);
    return true;
  }
  // Offsets are stored in units of 4 bytes, so the product has to be formed in 64 bits.
  uint64_t at = uint64_t(g.offsetDiv4) * 4;
  if (at > fileSize || storedLength > fileSize - at) return false;
  // A packed stream holds the chunk plus small record headers, and stored
  // bytes are at most that (zstd adds little); more is damage, refused before
  // it sizes a buffer.
  if (isRvz && g.packedSize > uint64_t(chunkLength) * 2 + 0x10000) return false;
  if (storedLength > uint64_t(std::max(chunkLength, g.packedSize)) * 2 + 0x10000) return false;
  // The work buffers only grow, so they can be longer than this group's data. Use storedLength and
  // dataSize for lengths, never the size of the vectors.
  if (stored_.size() < storedLength) stored_.resize(storedLength);
  if (!preadAll(file, at, stored_.data(), storedLength)) return false;
  const uint8_t* data = stored_.data();
  size_t dataSize = storedLength;
  if (compressed) {
    size_t cap = size_t(std::max(g.packedSize, chunkLength)) + 64;
    if (plain_.size() < cap) plain_.resize(cap);
    size_t n = ZSTD_decompress(plain_.data(), cap, stored_.data(), storedLength);
    if (ZSTD_isError(n)) return false;
    data = plain_.data();
    dataSize = n;
  }
  if (isRvz && g.packedSize != 0) {
    out.reserve(chunkLength);
    size_t pos = 0;
    // A packed stream is a row of records, each with a 4-byte header. With the top bit clear, the
    // header is a count of literal bytes that follow. With it set, the low 31 bits count junk
    // bytes to generate from the seed that follows.
    while (dataSize - pos >= 4 && out.size() < chunkLength) {
      uint32_t header = be32(data + pos);
      pos += 4;
      size_t room = chunkLength - out.size();
      if ((header >> 31) == 0) {
        // Clamping to the input left and to the room in the chunk keeps a damaged count from
        // reading or writing past either.
        size_t n = std::min<size_t>({header, dataSize - pos, room});
        out.insert(out.end(), data + pos, data + pos + n);
        pos += n;
        continue;
      }
      if (dataSize - pos < kJunkSeedBytes) break;
      Junk junk;
      junkSeed(junk, data + pos);
      pos += kJunkSeedBytes;
      // The seed describes a junk block from its start, so a record beginning 100 bytes into a
      // block first skips 100 bytes of output.
      junkSkip(junk, (chunkStart + out.size()) % kJunkBlock);
      size_t n = std::min<size_t>(header & 0x7FFFFFFF, room);
      size_t old = out.size();
      out.resize(old + n);
      junkOut(junk, out.data() + old, n);
    }
  } else {
    out.assign(data, data + std::min<size_t>(dataSize, chunkLength));
  }
  // Short data is padded with zeros. Every successful decode therefore gives exactly chunkLength
  // bytes, which group checks on a cache hit and read relies on when copying.
  out.resize(chunkLength, 0);
  return true;
}

// The returned pointer refers to the cache entry and stays good only until that entry is evicted,
// so read copies from it before asking for the next group.
const std::vector<uint8_t>* Rvz::group(uint32_t index, uint64_t chunkStart, uint32_t chunkLength) {
  auto hit = cache.find(index);
  if (hit != cache.end()) {
    // Two entries naming one group with different lengths is damage.
    return hit->second.size() == chunkLength ? &hit->second : nullptr;
  }
  std::vector<uint8_t> bytes;
  if (!decode(index, chunkStart, chunkLength, bytes)) return nullptr;
  // The oldest insertion goes first; a hit does not move an entry back in the queue. cache and
  // cacheOrder must hold the same indices, so change them together.
  if (cache.size() >= kCacheGroups) {
    cache.erase(cacheOrder.front());
    cacheOrder.pop_front();
  }
  cacheOrder.push_back(index);
  return &(cache[index] = std::move(bytes));
}

bool Rvz::read(uint64_t offset, void* dst, uint32_t length) {
  auto* out = static_cast<uint8_t*>(dst);
  if (length > UINT64_MAX - offset) return false;
  uint64_t end = offset + length;
  // The first 128 bytes come from the copy kept in the container's own header.
  if (offset < sizeof discHeader) {
    uint64_t n = std::min<uint64_t>(sizeof discHeader - offset, length);
    memcpy(out, discHeader + offset, n);
    offset += n;
    out += n;
  }
  while (offset < end) {
    const RawDataEntry* entry = nullptr;
    uint64_t spanStart = 0, spanEnd = 0;
    for (const RawDataEntry& e : rawData) {
      // Groups are counted from the start of the junk block that holds the entry's offset, not
      // from the offset itself: an entry at 0x80 counts from 0.
      uint64_t s = e.offset & ~uint64_t(kJunkBlock - 1);
      if (offset >= s && offset < e.offset + e.size) {
        entry = &e;
        spanStart = s;
        spanEnd = e.offset + e.size;
        break;
      }
    }
    if (!entry) {
      memset(out, 0, end - offset);
      return true;
    }
    // With spanStart 0, a chunk size of 0x20000 and offset 0x50000, k is 2, the chunk starts at
    // 0x40000 and the read begins 0x10000 into it.
    uint64_t k = (offset - spanStart) / chunkSize;
    // The entry's own groups only: a damaged entry must not reach another region's.
    if (k >= entry->groupCount) return false;
    uint64_t index = uint64_t(entry->groupIndex) + k;
    if (index >= groups.size()) return false;
    uint64_t chunkStart = spanStart + k * chunkSize;
    // The last chunk of an entry is cut off at the entry's end.
    auto chunkLength = uint32_t(std::min<uint64_t>(chunkSize, spanEnd - chunkStart));
    const std::vector<uint8_t>* bytes = group(uint32_t(index), chunkStart, chunkLength);
    if (!bytes) return false;
    uint64_t within = offset - chunkStart;
    uint64_t n = std::min<uint64_t>(chunkLength - within, end - offset);
    memcpy(out, bytes->data() + within, n);
    offset += n;
    out += n;
  }
  return true;
}

namespace {

std::unique_ptr<Image> openRvz(FILE* file, const uint8_t magic[4], std::string& error) {
  // The image owns the file from here on, so every failing return below also closes it.
  auto rvz = std::make_unique<Rvz>(file);
  rvz->fileSize = fileSizeOf(file);
  uint8_t header[72];
  if (!preadAll(file, 0, header, sizeof header)) return fail(error, "short file");
  rvz->isRvz = magic[0] == 'R';
  rvz->isoSize = be64(header + 36);
  if (rvz->isoSize > kMaxDiscSize) return fail(error, "bad disc size");

  uint32_t structSize = be32(header + 12);
  // The last field read below ends at byte 212, so a shorter struct would be read past its end.
  if (structSize <= 212 || structSize > kMaxDiscStruct || structSize > rvz->fileSize)
    return fail(error, "bad disc struct");
  std::vector<uint8_t> d(structSize);
  if (!preadAll(file, 72, d.data(), structSize)) return fail(error, "bad disc struct");

  memcpy(rvz->discHeader, &d[16], sizeof rvz->discHeader);
  rvz->compression = be32(&d[4]);
  rvz->chunkSize = be32(&d[12]);
  if (be32(&d[0]) != 1 || be32(&d[144]) != 0) return fail(error, "only GameCube discs are supported");
  if (rvz->compression != 0 && rvz->compression != 5) return fail(error, "unsupported compression (zstd or none only)");
  // Chunks are whole junk blocks (RVZ: 32 KiB and up; WIA: multiples of 2 MiB).
  if (rvz->chunkSize == 0 || rvz->chunkSize % kJunkBlock != 0 || rvz->chunkSize > kMaxChunkSize)
    return fail(error, "bad chunk size");

  uint32_t rawCount = be32(&d[180]);
  uint32_t groupCount = be32(&d[196]);
  // Every entry covers at least one junk block of the disc.
  uint64_t maxEntries = rvz->isoSize / kJunkBlock + 64;
  // RVZ entries carry a third word, the packed size.
  size_t groupBytes = rvz->isRvz ? 12 : 8;
  std::vector<uint8_t> rawTable, groupTable;
  // The counts are tested first, and || stops at the first failure, so no table is allocated for
  // an absurd count.
  if (rawCount > maxEntries || groupCount > maxEntries ||
      !rvz->table(be64(&d[184]), be32(&d[192]), size_t(rawCount) * 24, rawTable) ||
      !rvz->table(be64(&d[200]), be32(&d[208]), size_t(groupCount) * groupBytes, groupTable))
    return fail(error, "cannot read the tables");

  rvz->rawData.resize(rawCount);
  for (uint32_t i = 0; i < rawCount; ++i) {
    const uint8_t* p = &rawTable[size_t(i) * 24];
    RawDataEntry& e = rvz->rawData[i];
    e = {be64(p), be64(p + 8), be32(p + 16), be32(p + 20)};
    // read adds offset and size without checking, so a pair that would wrap is refused here.
    if (e.size > UINT64_MAX - e.offset) return fail(error, "cannot read the tables");
  }
  rvz->groups.resize(groupCount);
  for (uint32_t i = 0; i < groupCount; ++i) {
    const uint8_t* p = &groupTable[i * groupBytes];
    // WIA groups get a packed size of 0, which makes decode treat them as not packed.
    rvz->groups[i] = {be32(p), be32(p + 4), rvz->isRvz ? be32(p + 8) : 0};
  }
  return rvz;
}

}  // namespace

std::unique_ptr<Image> open(const std::string& path, std::string& error) {
  FILE* file = nullptr;
  if (path.compare(0, 3, "fd:") == 0) {
    // Our copy is close-on-exec, like every image we open: a restarted
    // program opens its disc again.
    int fd = fcntl(atoi(path.c_str() + 3), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
      file = fdopen(fd, "rb");
      // fdopen takes over the descriptor only when it succeeds.
      if (!file) close(fd);
    }
  } else {
    file = fopen(path.c_str(), "rbe");
  }
  if (!file) {
    error = "cannot open " + path;
    return nullptr;
  }
  // A directory opens for reading here, but every read of it fails.
  struct stat st;
  if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(file);
    error = "cannot open " + path + ": it is a directory";
    return nullptr;
  }
  uint8_t magic[4];
  bool container =
      preadAll(file, 0, magic, 4) && (memcmp(magic, "RVZ\x01", 4) == 0 || memcmp(magic, "WIA\x01", 4) == 0);
  // Anything without a container magic, even a file under 4 bytes, opens as a plain image; readDol
  // and walkFiles check for a real disc later.
  if (!container) return std::make_unique<Iso>(file, fileSizeOf(file));
  std::string why;
  auto image = openRvz(file, magic, why);
  if (!image) error = why;
  return image;
}

namespace {

// Expected in the big-endian word at 0x1C of the disc header.
constexpr uint32_t kDiscMagic = 0xC2339F3D;

// Taking the array by reference keeps its length in the type; with a plain pointer, sizeof h would
// be the size of the pointer.
bool readDiscHeader(Image& image, uint8_t (&h)[0x440]) { return image.read(0, h, sizeof h); }

}  // namespace

bool readDol(Image& image, std::string& out, std::string& error) {
  uint8_t h[0x440];
  if (!readDiscHeader(image, h)) {
    error = "cannot read the disc header";
    return false;
  }
  if (be32(h + 0x1C) != kDiscMagic) {
    error = "not a GameCube disc (no disc magic)";
    return false;
  }
  uint32_t at = be32(h + 0x420);
  uint8_t dol[256];
  if (!image.read(at, dol, sizeof dol)) {
    error = "cannot read the DOL header";
    return false;
  }
  // The header stores no total length, so it is worked out as the furthest end of any section, and
  // at least the 256 header bytes.
  uint64_t length = 256;
  for (int i = 0; i < 18; ++i) {
    uint32_t size = be32(dol + 0x90 + i * 4);
    // Offsets sit at i * 4 and sizes at 0x90 + i * 4. A section at 0x100 with size 0x2000 ends at
    // 0x2100. Empty sections are skipped so that their offsets do not count, and the 64-bit sum
    // cannot wrap.
    if (size != 0) length = std::max<uint64_t>(length, uint64_t(be32(dol + i * 4)) + size);
  }
  // Checked before sizing the buffer, so a damaged header cannot ask for gigabytes.
  if (length > kMaxLoaded || at + length > image.size()) {
    error = "cannot read the DOL";
    return false;
  }
  out.assign(length, '\0');
  if (!image.read(at, out.data(), uint32_t(length))) {
    error = "cannot read the DOL";
    return false;
  }
  return true;
}

namespace {

// Longer than any path on a real disc; a damaged table that nests one long
// name over and over must not grow paths without bound.
constexpr size_t kMaxPath = 4096;

// Calls visit(path, entry) for every file of the file table, in table order,
// until it returns false. False with `error` set when the table cannot be read.
template <typename Visit>
bool walkFiles(Image& image, std::string& error, Visit&& visit) {
  uint8_t h[0x440];
  if (!readDiscHeader(image, h) || be32(h + 0x1C) != kDiscMagic) {
    error = "not a GameCube disc (no disc magic)";
    return false;
  }
  uint32_t fstAt = be32(h + 0x424), fstSize = be32(h + 0x428);
  std::vector<uint8_t> fst;
  // 12 bytes is one entry, the least a table can hold: the root.
  bool ok = fstSize >= 12 && fstSize <= kMaxLoaded && uint64_t(fstAt) + fstSize <= image.size();
  if (ok) {
    fst.resize(fstSize);
    ok = image.read(fstAt, fst.data(), fstSize);
  }
  if (!ok) {
    error = "cannot read the file table";
    return false;
  }
  // The root's last word is the number of entries, itself included. The names start right after
  // the last entry.
  uint64_t count = be32(&fst[8]);
  if (count * 12 > fstSize) {
    error = "the file table is damaged";
    return false;
  }
  const char* names = reinterpret_cast<const char*>(fst.data()) + count * 12;
  size_t namesLength = fstSize - count * 12;

  struct Dir {
    std::string prefix;
    uint64_t end;
  };
  // The root's end is the entry count, so it stays at the bottom of the stack and back() is always
  // valid.
  std::vector<Dir> stack{{"", count}};
  for (uint64_t i = 1; i < count; ++i) {
    while (stack.size() > 1 && i >= stack.back().end) stack.pop_back();
    const uint8_t* e = &fst[i * 12];
    // The low 24 bits are the offset into the names; the top byte is the directory flag tested
    // below.
    uint32_t nameAt = be32(e) & 0xFFFFFF;
    if (nameAt >= namesLength) continue;
    std::string full = stack.back().prefix;
    // The search for the terminator stops at the end of the table, in case the last name has none.
    size_t nameLength = strnlen(names + nameAt, namesLength - nameAt);
    if (full.size() + nameLength >= kMaxPath) {
      error = "the file table is damaged";
      return false;
    }
    full.append(names + nameAt, nameLength);
    if (e[0] != 0) {
      // A directory's last word is the index of the first entry after it. If entry 1 is directory
      // "a" with end 4, entries 2 and 3 get the prefix "a/" and entry 4 pops it.
      stack.push_back({full + "/", be32(e + 8)});
      continue;
    }
    // A visitor that stops early still counts as success, so callers have to remember why they
    // stopped.
    if (!visit(full, e)) break;
  }
  return true;
}

}  // namespace

bool readFile(Image& image, const std::string& path, std::string& out, std::string& error) {
  // Two flags keep a path that is missing apart from one that is found but cannot be read, as each
  // has its own message.
  bool found = false, readOk = false;
  bool walked = walkFiles(image, error, [&](const std::string& full, const uint8_t* e) {
    // The comparison is exact, case included, and the first match ends the walk.
    if (full != path) return true;
    found = true;
    uint32_t at = be32(e + 4), size = be32(e + 8);
    if (uint64_t(at) + size <= image.size()) {
      out.assign(size, '\0');
      readOk = image.read(at, out.data(), size);
    }
    return false;
  });
  if (!walked) return false;
  if (!found) {
    error = path + " is not on the disc";
    return false;
  }
  if (!readOk) error = "cannot read " + path;
  return readOk;
}

FileList listFiles(Image& image) {
  // A real table's paths come to well under a megabyte; entries that all
  // name one long name must not make the list gigabytes long.
  constexpr size_t kMaxListing = 64u << 20;
  FileList list;
  size_t total = 0;
  list.ok = walkFiles(image, list.error, [&](const std::string& full, const uint8_t* e) {
    // Each entry is charged for its path and its record, so many short names count towards the
    // limit too.
    total += full.size() + sizeof(FileEntry);
    if (total > kMaxListing) return false;
    list.files.push_back({full, be32(e + 4), be32(e + 8)});
    return true;
  });
  // walkFiles reports success when the visitor stops it, so the limit has to be tested again here.
  if (list.ok && total > kMaxListing) {
    list.ok = false;
    list.error = "the file table is damaged";
  }
  // On failure the caller gets an empty list, not the part gathered so far.
  if (!list.ok) list.files.clear();
  return list;
}

}  // namespace disc
