// Game hashes. The GameCube's: MD5 over the disc's first 0x2440 bytes (disc
// header and boot information) with the apploader that follows (its 0x20-byte
// header, code and trailer; 1 MiB at most), then over each of the main
// executable's 18 sections in order, skipping empty ones. The executable's
// place on the disc is the 32-bit big-endian word at 0x420.
#include <rcheevos/rc_hash.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/rcheevos/md5.h"
#include "platform/rcheevos/rc_hash.h"

namespace {

// Turns a buffer, a caller's reader or a plain file into a game's hash. rc_hash_generate picks the
// way: a GameCube disc is read through Source and digested here, while other consoles go to the
// rcheevos library through global callbacks that lead back to the iterator. The iterator carries
// the input and the message callbacks through both ways, and must stay alive and unchanged during
// the call.
constexpr uint32_t kBootSize = 0x2440;
constexpr uint32_t kApploaderHeader = 0x20;
constexpr uint32_t kHeaderLimit = 1024 * 1024;
// Reaches just past the size table that hashGameCube reads: 0x90 + 18 * 4 = 0xD8.
constexpr uint32_t kDolHeader = 0xD8;
constexpr int kDolSections = 18;  // 7 code, 11 data
// No section of a real executable is larger than the console's memory.
constexpr uint32_t kSectionLimit = 24 * 1024 * 1024;
constexpr uint8_t kGameCubeMagic[4] = {0xC2, 0x33, 0x9F, 0x3D};

// Needs four readable bytes: 00 00 24 40 gives 0x2440. The casts keep a first byte of 0x80 or more
// from overflowing a signed int in the shift.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The attribute lets the compiler check the arguments against the format; parameters count from
// one.
void say(const rc_hash_iterator_t& it, rc_hash_message_t to, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void say(const rc_hash_iterator_t& it, rc_hash_message_t to, const char* fmt, ...) {
  if (!to) return;
  // Longer messages are cut to 255 characters, and the text is gone once the callback returns.
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  to(text, it.userdata);
}

// The iterator's source: its reader, its buffer, or a plain file.
class Source {
 public:
  // A buffer wins over a reader, and a reader over a plain file. A failed open shows only in
  // open(), which must be true before readAt is called.
  explicit Source(const rc_hash_iterator_t& it) : it_(it) {
    if (it.buffer) return;
    if (it.reader.open) {
      handle_ = it.reader.open(it.path, it.userdata);
    } else if (it.path) {
      file_ = fopen(it.path, "rb");
    }
  }
  ~Source() {
    if (handle_ && it_.reader.close) it_.reader.close(handle_);
    if (file_) fclose(file_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  bool open() const { return it_.buffer || handle_ || file_; }

  // All of `count` bytes at `offset`, or false.
  bool readAt(uint64_t offset, void* out, size_t count) {
    if (it_.buffer) {
      // Subtracting instead of adding offset and count avoids wrap-around: with 100 bytes, offset
      // 90 and count 20, only 10 remain and the read is refused.
      if (offset > it_.buffer_size || count > it_.buffer_size - offset) return false;
      memcpy(out, it_.buffer + offset, count);
      return true;
    }
    if (handle_) {
      it_.reader.seek(handle_, int64_t(offset), SEEK_SET);
      // The result of seek is not looked at, so the position is confirmed through tell where the
      // reader has one.
      if (it_.reader.tell && it_.reader.tell(handle_) != int64_t(offset)) return false;
      size_t got = 0;
      // A reader may deliver fewer bytes than asked for, so reading goes on until count is
      // reached; 0 bytes means the rest will not come.
      while (got < count) {
        size_t n = it_.reader.read(handle_, static_cast<uint8_t*>(out) + got, count - got);
        if (n == 0) return false;
        got += n;
      }
      return true;
    }
    if (fseeko(file_, off_t(offset), SEEK_SET) != 0) return false;
    return fread(out, 1, count, file_) == count;
  }

 private:
  const rc_hash_iterator_t& it_;
  void* handle_ = nullptr;
  FILE* file_ = nullptr;
};

// Returns false so that a caller can report and give up in one statement.
bool fail(const rc_hash_iterator_t& it, const char* text) {
  say(it, it.error_message, "%s", text);
  return false;
}

bool hashGameCube(char hash[33], const rc_hash_iterator_t& it) {
  Source disc(it);
  if (!disc.open()) return fail(it, "could not open the disc image");
  uint8_t magic[4];
  if (!disc.readAt(0x1C, magic, 4) || memcmp(magic, kGameCubeMagic, 4) != 0)
    return fail(it, "not a GameCube disc (no GameCube magic word at 0x1C)");
  uint8_t sizes[8];
  if (!disc.readAt(kBootSize + 0x14, sizes, 8)) return fail(it, "could not read the apploader's header");
  // Summed in 64 bits, as two 32-bit sizes could wrap. Sizes of 0x1000 and 0x200 give 0x2440 +
  // 0x20 + 0x1200 = 0x3660 bytes.
  uint64_t header = uint64_t(kBootSize) + kApploaderHeader + be32(sizes) + be32(sizes + 4);
  header = std::min<uint64_t>(header, kHeaderLimit);
  std::vector<uint8_t> buffer(header);
  if (!disc.readAt(0, buffer.data(), buffer.size())) return fail(it, "could not read the disc header and apploader");
  rcx::Md5 md5;
  say(it, it.verbose_message, "hashing %u bytes of disc header and apploader", unsigned(header));
  md5.append(buffer.data(), buffer.size());

  // Lies within the buffer in every case, since that holds at least 0x2460 bytes.
  const uint32_t dol = be32(buffer.data() + 0x420);
  uint8_t table[kDolHeader];
  if (!disc.readAt(dol, table, sizeof table)) return fail(it, "could not read the main executable's header");
  for (int i = 0; i < kDolSections; ++i) {
    // Offsets start at 0 and sizes at 0x90, one word per section: section 2 has its offset at 0x08
    // and its size at 0x98. Offsets count from the start of the executable, not of the disc.
    const uint32_t offset = be32(table + i * 4), size = be32(table + 0x90 + i * 4);
    if (size == 0) continue;
    // Checked before the resize, so a damaged table cannot ask for gigabytes of memory.
    if (size > kSectionLimit) {
      say(it, it.error_message, "the main executable's section %d claims %u bytes", i, unsigned(size));
      return false;
    }
    say(it, it.verbose_message, "hashing section %d of the main executable: %u bytes at %08X", i, unsigned(size),
        unsigned(dol + offset));
    buffer.resize(size);
    if (!disc.readAt(uint64_t(dol) + offset, buffer.data(), size)) {
      say(it, it.error_message, "could not read section %d of the main executable", i);
      return false;
    }
    md5.append(buffer.data(), size);
  }
  uint8_t digest[16];
  md5.finish(digest);
  // The hash is written only here, so a failure on the way leaves the empty string
  // rc_hash_generate put there.
  rcx::md5Hex(digest, hash);
  say(it, it.verbose_message, "generated hash %s", hash);
  return true;
}

// 10.6 keeps its reader and messages in globals, without user data: one
// hash at a time goes through them, with the iterator in these.
std::mutex s_legacyLock;
// Set only while hashOther holds the lock; the legacy functions below rely on it.
const rc_hash_iterator_t* s_legacy = nullptr;

void legacyVerbose(const char* text) {
  if (s_legacy->verbose_message) s_legacy->verbose_message(text, s_legacy->userdata);
}
void legacyError(const char* text) {
  if (s_legacy->error_message) s_legacy->error_message(text, s_legacy->userdata);
}
void* legacyOpen(const char* path) { return s_legacy->reader.open(path, s_legacy->userdata); }
void legacySeek(void* h, int64_t offset, int origin) { s_legacy->reader.seek(h, offset, origin); }
int64_t legacyTell(void* h) { return s_legacy->reader.tell(h); }
size_t legacyRead(void* h, void* buffer, size_t n) { return s_legacy->reader.read(h, buffer, n); }
void legacyClose(void* h) { s_legacy->reader.close(h); }

int hashOther(char hash[33], uint32_t console, const rc_hash_iterator_t& it) {
  std::lock_guard<std::mutex> lock(s_legacyLock);
  s_legacy = &it;
  rc_hash_init_verbose_message_callback(legacyVerbose);
  rc_hash_init_error_message_callback(legacyError);
  rc_hash_filereader reader{};
  if (it.reader.open) reader = {legacyOpen, legacySeek, legacyTell, legacyRead, legacyClose};
  // Null selects the library's own file functions.
  rc_hash_init_custom_filereader(it.reader.open ? &reader : nullptr);
  int ok = it.buffer ? rc_hash_generate_from_buffer(hash, int(console), it.buffer, it.buffer_size)
                     : rc_hash_generate_from_file(hash, int(console), it.path);
  // The callbacks are taken down before s_legacy is cleared, as they would otherwise follow a null
  // pointer.
  rc_hash_init_custom_filereader(nullptr);
  rc_hash_init_verbose_message_callback(nullptr);
  rc_hash_init_error_message_callback(nullptr);
  s_legacy = nullptr;
  return ok;
}

}  // namespace

void rc_hash_initialize_iterator(rc_hash_iterator_t* iterator, const char* path, const uint8_t* buffer,
                                 size_t buffer_size) {
  *iterator = {};
  // Path and buffer are not copied, so both must outlive the iterator. Reader, messages and
  // userdata are set after this call, which clears them.
  iterator->path = path;
  iterator->buffer = buffer;
  iterator->buffer_size = buffer ? buffer_size : 0;
}

void rc_hash_destroy_iterator(rc_hash_iterator_t* iterator) { *iterator = {}; }

// Gives 0 on failure; hash needs room for 33 characters. A custom reader still needs a path, or
// there is nothing to open.
int rc_hash_generate(char hash[33], uint32_t console_id, const rc_hash_iterator_t* iterator) {
  hash[0] = '\0';
  if (!iterator->path && !iterator->buffer) return 0;
  if (console_id == RC_CLIENT_CONSOLE_GAMECUBE) return hashGameCube(hash, *iterator) ? 1 : 0;
  return hashOther(hash, console_id, *iterator);
}
