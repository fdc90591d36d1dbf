// The slot file: its header, the load checks in their order, and the
// background writer's job (hash, compress, write under ".tmp", rename).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include <xxhash.h>
#include <zstd.h>

#include "mods/states/states_internal.h"
#include "runtime/base/files.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"

#ifndef QV_GAME_ID
#define QV_GAME_ID "GKVE7Q"
#endif

namespace rt::state::detail {
namespace {

constexpr char kMagic[4] = {'J', '5', 'S', 'T'};
constexpr char kSealTag[4] = {'J', '5', 'H', 'D'};
constexpr int kLevel = 1;

u64 headerDigest(const Header& h) { return XXH3_64bits(&h, sizeof h); }

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool readExactly(FILE* f, void* dst, size_t n) { return n == 0 || fread(dst, 1, n, f) == n; }

// The payload buffer, or false when so much cannot be had.
bool sizeFor(std::vector<u8>& v, u64 n) {
  try {
    v.assign(size_t(n), 0);
    return true;
  } catch (const std::bad_alloc&) {
    std::vector<u8>().swap(v);
    return false;
  }
}

// The frame decompresses to exactly `size` bytes whose XXH3-64 is
// `digest`. Streamed through a small buffer, so a damaged file costs no
// payload-sized allocation (whose fresh pages are most of a load's time).
bool soundFrame(const std::vector<u8>& frame, u64 size, u64 digest) {
  std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(), ZSTD_freeDStream);
  std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> hash(XXH3_createState(), XXH3_freeState);
  if (!ds || !hash || ZSTD_isError(ZSTD_initDStream(ds.get())) || XXH3_64bits_reset(hash.get()) != XXH_OK) return false;
  std::vector<u8> chunk(ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  u64 total = 0;
  for (;;) {
    ZSTD_outBuffer out{chunk.data(), chunk.size(), 0};
    const size_t left = ZSTD_decompressStream(ds.get(), &out, &in);
    if (ZSTD_isError(left)) return false;
    total += out.pos;
    if (total > size) return false;
    XXH3_64bits_update(hash.get(), chunk.data(), out.pos);
    if (left == 0) break;  // the frame is complete
    if (in.pos == in.size && out.pos < out.size) return false;  // and cut short
  }
  // One frame, nothing after it.
  return in.pos == in.size && total == size && XXH3_64bits_digest(hash.get()) == digest;
}

}  // namespace

Header makeHeader(const HostLayout& layout, u64 savedTb, u64 wallTime) {
  Header h{};
  memcpy(h.magic, kMagic, 4);
  h.version = kVersion;
  static_assert(sizeof(QV_GAME_ID) == 7, "a disc ID is six letters");
  memcpy(h.gameId, QV_GAME_ID, 6);
  h.imageBase = layout.imageBase;
  h.codeDigest = layout.codeDigest;
  h.memBase = layout.memBase;
  h.stackBase = layout.stackBase;
  h.savedTb = savedTb;
  h.wallTime = wallTime;
  return h;
}

bool writeState(WriteJob& job) {
  const u64 start = tbNow();
  Header& h = job.header;
  h.payloadSize = job.payload.size();
  h.payloadDigest = XXH3_64bits(job.payload.data(), job.payload.size());
  // Header, frame and seal in one buffer, written at once.
  const size_t bound = ZSTD_compressBound(job.payload.size());
  std::vector<u8> file;
  if (!sizeFor(file, u64(sizeof h) + bound + kSealBytes)) {
    logf("state", "slot %d: compression failed (%s)", job.slot, "no memory for the compressed state");
    return false;
  }
  const size_t n = ZSTD_compress(file.data() + sizeof h, bound, job.payload.data(), job.payload.size(), kLevel);
  if (ZSTD_isError(n)) {
    logf("state", "slot %d: compression failed (%s)", job.slot, ZSTD_getErrorName(n));
    return false;
  }
  // The payload is not needed any more; give its memory back before the write.
  std::vector<u8>().swap(job.payload);
  h.compressedSize = n;
  memcpy(file.data(), &h, sizeof h);
  const u64 seal = headerDigest(h);
  memcpy(file.data() + sizeof h + n, kSealTag, 4);
  memcpy(file.data() + sizeof h + n + 4, &seal, 8);
  const size_t total = sizeof h + n + kSealBytes;

  const std::string tmp = job.path + ".tmp";
  int err = n >= kMaxCompressed ? EFBIG : writeFileSynced(tmp, file.data(), total);
  if (!err && rename(tmp.c_str(), job.path.c_str()) != 0) err = errno;
  if (err) {
    // The slot keeps its previous file; nothing half-written stays beside it.
    unlink(tmp.c_str());
    logf("state", "slot %d: cannot write %s", job.slot, job.path.c_str());
    return false;
  }
  logf("state", "slot %d written: %s (%.1f MiB, %.0f ms)", job.slot, job.path.c_str(), double(n) / 1048576.0,
       double(tbNow() - start) * 1000.0 / double(kTbHz));
  return true;
}

Check readState(const std::string& path, const HostLayout& here, std::vector<u8>& payload, u64& savedTb) {
  std::vector<u8>().swap(payload);
  File f(fopen(path.c_str(), "rb"));
  if (!f) return Check::Missing;
  Header h{};
  if (!readExactly(f.get(), &h, sizeof h) || memcmp(h.magic, kMagic, 4) != 0 || h.compressedSize >= kMaxCompressed)
    return Check::Unreadable;
  // A size larger than the file is a cut file: found out before a buffer
  // that size is made.
  struct stat st{};
  if (fstat(fileno(f.get()), &st) != 0 || u64(st.st_size) < sizeof h + h.compressedSize) return Check::Unreadable;
  std::vector<u8> frame;
  if (!sizeFor(frame, h.compressedSize) || !readExactly(f.get(), frame.data(), frame.size())) return Check::Unreadable;
  if (h.version != kVersion || memcmp(h.gameId, QV_GAME_ID, 6) != 0) return Check::Unreadable;
  // Our own writer seals the header; a file without the seal ends with its
  // payload, and anything else after it is damage.
  const u64 rest = u64(st.st_size) - sizeof h - h.compressedSize;
  if (rest > 0) {
    char tag[4];
    u64 seal = 0;
    if (rest < kSealBytes || !readExactly(f.get(), tag, 4) || !readExactly(f.get(), &seal, 8) ||
        memcmp(tag, kSealTag, 4) != 0 || seal != headerDigest(h)) {
      return Check::Damaged;
    }
  }
  f.reset();
  if (h.codeDigest != here.codeDigest) return Check::OtherVersion;
  if (h.imageBase != here.imageBase) return Check::EarlierSession;
  if (h.memBase != here.memBase || h.stackBase != here.stackBase) return Check::NeedsRestart;
  if (h.payloadSize > kMaxPayload || !soundFrame(frame, h.payloadSize, h.payloadDigest)) return Check::Damaged;
  if (!sizeFor(payload, h.payloadSize)) return Check::Damaged;
  if (ZSTD_decompress(payload.data(), payload.size(), frame.data(), frame.size()) != h.payloadSize) {
    std::vector<u8>().swap(payload);
    return Check::Damaged;
  }
  savedTb = h.savedTb;
  return Check::Ok;
}

std::string checkMessage(Check check, i32 slot) {
  const char* fmt = nullptr;
  switch (check) {
    case Check::Ok:
      return {};
    case Check::Missing:
      fmt = "NO STATE IN SLOT %d";
      break;
    case Check::Unreadable:
      fmt = "STATE %d CANNOT BE READ";
      break;
    case Check::Damaged:
      fmt = "STATE %d IS DAMAGED";
      break;
    case Check::OtherVersion:
      fmt = "STATE %d IS FROM ANOTHER VERSION OF CALDRITH";
      break;
    case Check::EarlierSession:
      fmt = "STATE %d IS FROM AN EARLIER SESSION";
      break;
    case Check::NeedsRestart:
      fmt = "STATE %d NEEDS A RESTART (MEMORY LAYOUT)";
      break;
  }
  char text[96];
  snprintf(text, sizeof text, fmt, slot);
  return text;
}

std::string labelFor(const Header& h, const HostLayout& here) {
  const time_t t = time_t(h.wallTime);
  struct tm tm{};
  char text[48] = {};
  if (!localtime_r(&t, &tm) || strftime(text, sizeof text, "%m-%d %H:%M", &tm) == 0) snprintf(text, sizeof text, "?");
  std::string label = text;
  // Whatever the load would refuse for: another build, or a layout this
  // process does not have.
  if (h.version != kVersion || h.codeDigest != here.codeDigest || h.imageBase != here.imageBase ||
      h.memBase != here.memBase || h.stackBase != here.stackBase) {
    label += " (OLD)";
  }
  return label;
}

}  // namespace rt::state::detail
