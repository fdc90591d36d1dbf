// The disc as the switched-on mods make it look: the file table with each
// replaced file's entry pointing past the end of any real disc, and reads
// there answered from the mod's file on the host. Nothing is copied or
// written; the image stays as it is.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "mods/filemods/filemods.h"
#include "mods/filemods/filemods_internal.h"
#include "runtime/base/log.h"

namespace rt::filemods {
namespace {

// Replaced files are placed from here, each at a multiple of 32 KiB.
constexpr u64 kVirtualBase = 0x60000000;
constexpr u64 kVirtualAlign = 0x8000;
// The file table holds 32-bit offsets and sizes.
constexpr u64 kVirtualEnd = 1ull << 32;
constexpr u32 kHeaderBytes = 0x440;
constexpr u32 kMaxFstBytes = 0x200000;
constexpr size_t kOpenFiles = 8;
constexpr size_t kLeftOutListed = 4;

struct Replaced {
  u64 offset = 0;  // on the overlaid disc
  u64 size = 0;
  std::string hostPath;
  std::string discPath;  // as the disc spells it
  int mod = 0;
};

struct Overlay {
  u64 imageSerial = 0;
  u64 imageSize = 0;
  u64 generation = 0;
  bool valid = false;
  u32 fstOffset = 0;
  std::vector<u8> fst;                   // patched
  std::vector<Replaced> replaced;        // by offset
  std::map<std::string, size_t> byPath;  // lower-cased disc path -> index in replaced
};

// A descriptor closed with its owner.
struct Fd {
  int fd = -1;
  explicit Fd(int fd) : fd(fd) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

struct Open {
  std::string path;
  Fd file;
  u64 lastUse = 0;
};

Overlay s_overlay[2];
// Bumped to drop both overlays; each remembers the value it was built at.
std::atomic<u64> s_generation{1};
std::vector<Open> s_open;
u64 s_useClock = 0;

u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

void put32(u8* p, u32 v) {
  p[0] = u8(v >> 24);
  p[1] = u8(v >> 16);
  p[2] = u8(v >> 8);
  p[3] = u8(v);
}

bool current(const Overlay& o, const disc::Image& image) {
  return o.valid && o.generation == s_generation.load() && o.imageSerial == image.serial() &&
         o.imageSize == image.size();
}

// Reads [position, position + length) of a replaced file into dst through
// the cache of open files. Bytes past the file's end (it shrank since the
// build) read as zeros, and the result is false.
bool readReplaced(const Replaced& r, u64 position, u8* dst, u64 length) {
  auto it = std::find_if(s_open.begin(), s_open.end(), [&](const Open& o) { return o.path == r.hostPath; });
  if (it == s_open.end()) {
    if (s_open.size() >= kOpenFiles)
      s_open.erase(std::min_element(s_open.begin(), s_open.end(),
                                    [](const Open& a, const Open& b) { return a.lastUse < b.lastUse; }));
    const int fd = ::open(r.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      logf("mods", "cannot open %s", r.hostPath.c_str());
      return false;
    }
    s_open.push_back({r.hostPath, Fd(fd), 0});
    it = s_open.end() - 1;
  }
  it->lastUse = ++s_useClock;
  // Unbuffered: a file rewritten in place reads as it is now.
  u64 got = 0;
  while (got < length) {
    const ssize_t n = pread(it->file.fd, dst + got, length - got, off_t(position + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += u64(n);
  }
  if (got == length) return true;
  memset(dst + got, 0, length - got);
  return false;
}

// Disc paths of the file table's files: lower-cased path -> entry index,
// and entry index -> path as spelled.
struct FstFiles {
  std::map<std::string, u32> index;
  std::map<u32, std::string> spelled;
};

FstFiles listFiles(const std::vector<u8>& fst, u32 count) {
  FstFiles out;
  const size_t namesAt = size_t(count) * 12;
  const char* names = reinterpret_cast<const char*>(fst.data()) + namesAt;
  const size_t namesLength = fst.size() - namesAt;
  struct Folder {
    std::string prefix;
    u32 end;
  };
  std::vector<Folder> folders{{"", count}};
  for (u32 i = 1; i < count; ++i) {
    while (folders.size() > 1 && i >= folders.back().end) folders.pop_back();
    const u8* e = &fst[size_t(i) * 12];
    const u32 nameAt = be32(e) & 0xFFFFFF;
    if (nameAt >= namesLength) continue;
    const char* name = names + nameAt;
    const std::string full = folders.back().prefix + std::string(name, strnlen(name, namesLength - nameAt));
    if (e[0] != 0) {
      folders.push_back({full + "/", be32(e + 8)});
    } else {
      out.index[asciiLower(full)] = i;
      out.spelled[i] = full;
    }
  }
  return out;
}

// Why a mod's file cannot be placed, or empty: its size is unknown, it
// would end past what the file table can address, or it cannot be opened
// (the game would otherwise stop at its first read).
std::string unusable(const std::string& host, u64 next, u64& size) {
  std::error_code ec;
  size = std::filesystem::file_size(host, ec);
  if (ec) return ec.message();
  if (size >= kVirtualEnd || next + size >= kVirtualEnd) return "too big";
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return strerror(errno);
  close(fd);
  return {};
}

void build(Overlay& o, disc::Image& image, int disc) {
  o.fst.clear();
  o.replaced.clear();
  o.byPath.clear();
  o.imageSerial = image.serial();
  o.imageSize = image.size();
  o.generation = s_generation.load();
  o.valid = true;
  o.fstOffset = 0;
  // A file kept open from before may since have been replaced under its name.
  s_open.clear();

  std::lock_guard hold(s_mutex);
  s_replacing.assign(s_mods.size(), 0);
  auto onNow = [](const ModFolder& m) { return s_started ? m.onAtStart : m.on; };
  if (std::none_of(s_mods.begin(), s_mods.end(), [&](const ModFolder& m) { return onNow(m) && !m.files.empty(); }))
    return;
  u8 header[kHeaderBytes];
  if (!image.read(0, header, sizeof header)) return;
  o.fstOffset = be32(header + 0x424);
  const u32 fstSize = be32(header + 0x428);
  if (fstSize < 12 || fstSize > kMaxFstBytes) return;
  o.fst.resize(fstSize);
  const u32 count = image.read(o.fstOffset, o.fst.data(), fstSize) ? be32(&o.fst[8]) : 0;
  if (count == 0 || u64(count) * 12 > fstSize) {
    o.fst.clear();
    return;
  }
  const FstFiles files = listFiles(o.fst, count);

  u64 next = kVirtualBase;
  std::vector<u64> counts(s_mods.size(), 0);
  size_t leftOut = 0;
  std::string leftOutNames;
  for (size_t m = 0; m < s_mods.size(); ++m) {
    const ModFolder& mod = s_mods[m];
    if (!onNow(mod)) continue;
    for (const auto& [key, host] : mod.files) {
      const auto entry = files.index.find(key);
      if (entry == files.index.end()) {
        if (leftOut++ < kLeftOutListed) leftOutNames += (leftOutNames.empty() ? "" : ", ") + mod.name + "/" + key;
        continue;
      }
      if (const auto there = o.byPath.find(key); there != o.byPath.end()) {
        const std::string& first = s_mods[size_t(o.replaced[there->second].mod)].name;
        logf("mods", "%s in %s is also in %s: %s's is used", key.c_str(), mod.name.c_str(), first.c_str(),
             first.c_str());
        continue;
      }
      u64 size = 0;
      if (const std::string why = unusable(host, next, size); !why.empty()) {
        logf("mods", "%s in %s cannot be used (%s)", key.c_str(), mod.name.c_str(), why.c_str());
        continue;
      }
      u8* e = &o.fst[size_t(entry->second) * 12];
      put32(e + 4, u32(next));
      put32(e + 8, u32(size));
      o.byPath[key] = o.replaced.size();
      o.replaced.push_back({next, size, host, files.spelled.at(entry->second), int(m)});
      ++counts[m];
      next += (size + kVirtualAlign - 1) / kVirtualAlign * kVirtualAlign;
    }
  }

  std::string byMod;
  for (size_t m = 0; m < counts.size(); ++m)
    if (counts[m]) byMod += (byMod.empty() ? "" : ", ") + s_mods[m].name + " " + std::to_string(counts[m]);
  const bool any = !o.replaced.empty();
  logf("mods", "disc %d: %zu files replaced by mods%s%s%s", disc + 1, o.replaced.size(), any ? " (" : "", byMod.c_str(),
       any ? ")" : "");
  if (leftOut)
    logf("mods", "disc %d: %zu files in mods are not on this disc and were left out (%s%s)", disc + 1, leftOut,
         leftOutNames.c_str(), leftOut > kLeftOutListed ? ", ..." : "");
  s_replacing = counts;
}

}  // namespace

bool read(disc::Image& image, int disc, uint64_t offset, void* destination, uint32_t length) {
  Overlay& o = s_overlay[disc & 1];
  if (!current(o, image)) build(o, image, disc & 1);
  if (o.replaced.empty()) return image.read(offset, destination, length);

  u8* out = static_cast<u8*>(destination);
  const u64 end = offset + length;
  const u64 fstEnd = u64(o.fstOffset) + o.fst.size();
  bool ok = true;
  for (u64 at = offset; at < end;) {
    u64 n;
    if (at < kVirtualBase && at < o.fstOffset) {
      n = std::min(end, u64(o.fstOffset)) - at;
      ok = image.read(at, out, u32(n)) && ok;
    } else if (at >= o.fstOffset && at < fstEnd) {
      n = std::min(end, fstEnd) - at;
      memcpy(out, &o.fst[at - o.fstOffset], n);
    } else if (at < kVirtualBase) {
      n = std::min(end, kVirtualBase) - at;
      ok = image.read(at, out, u32(n)) && ok;
    } else {
      const auto after = std::upper_bound(o.replaced.begin(), o.replaced.end(), at,
                                          [](u64 pos, const Replaced& r) { return pos < r.offset; });
      if (after != o.replaced.begin() && at < std::prev(after)->offset + std::prev(after)->size) {
        const Replaced& r = *std::prev(after);
        n = std::min(end, r.offset + r.size) - at;
        ok = readReplaced(r, at - r.offset, out, n) && ok;
      } else {
        n = (after == o.replaced.end() ? end : std::min(end, after->offset)) - at;
        memset(out, 0, n);
      }
    }
    at += n;
    out += n;
  }
  return ok;
}

bool replacement(int disc, const std::string& path, std::string& out) {
  Overlay& o = s_overlay[disc & 1];
  if (!o.valid || o.generation != s_generation.load()) return false;
  std::string key = asciiLower(path);
  key.erase(0, key.find_first_not_of('/'));
  const auto it = o.byPath.find(key);
  if (it == o.byPath.end()) return false;
  const Replaced& r = o.replaced[it->second];
  out.resize(r.size);
  return readReplaced(r, 0, reinterpret_cast<u8*>(out.data()), r.size);
}

void dropOverlays() { s_generation.fetch_add(1); }

void overlayResetForTest() {
  for (Overlay& o : s_overlay) o = Overlay{};
  s_open.clear();
  s_useClock = 0;
  dropOverlays();
}

}  // namespace rt::filemods
