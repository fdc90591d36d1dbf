// The disc drive: the image in it, disc changes, the file table and the
// check of the disc's code against the build's.
#include "session/drive.h"

#include <cstring>

#include "mods/filemods/filemods.h"
#include "runtime/base/log.h"
#include "runtime/cpu/tables.h"
#include "session/drive_internal.h"

#ifndef QV_GAME_ID
// Holds the image in the drive and serves its bytes, file table and code to the boot and the game.
// discInsert opens an image through discOpen, sets s_discNow, rebuilds s_files through loadFst and
// logs the identity. Raw reads go through readLocked, where the file-mod overlay may alter them,
// so s_discNow has to match the image. s_imageMutex is not recursive: functions that take it must
// not be called while it is held.
#define QV_GAME_ID "GKVE7Q"
#endif
#ifndef QV_GAME_REVISION
#define QV_GAME_REVISION 0
#endif

namespace rt {

std::unique_ptr<disc::Image> s_image;
std::mutex s_imageMutex;
std::array<std::string, 2> s_discPaths;
int s_discNow = 0;
std::vector<DiscFile> s_files;

namespace {

struct Game {
  std::string id = QV_GAME_ID;
  int revision = QV_GAME_REVISION;
};

// Built on first use, so gameId() also works during the static initialisation of other files.
Game& game() {
  static Game g;
  return g;
}

const char* regionOf(char letter) {
  switch (letter) {
    case 'E':
      return "USA";
    case 'J':
      return "Japan";
    case 'P':
      return "Europe";
    case 'K':
      return "Korea";
    default:
      return "?";
  }
}

}  // namespace

const std::string& gameId() { return game().id; }
int gameRevision() { return game().revision; }

void setGameForTest(const std::string& id, int revision) {
  game().id = id;
  game().revision = revision;
}

const char* regionName(char letter) { return regionOf(letter); }

// The bytes 00 00 04 20 give 0x420. The casts come before the shifts, since a top byte of 0x80 or
// more would overflow a signed int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Checks what loadFst relies on when it walks the table without bounds tests of its own. Entries
// are 12 bytes each, and the name table follows the last one.
std::string fstProblem(const std::vector<uint8_t>& fst) {
  char text[160];
  if (fst.size() < 12) {
    snprintf(text, sizeof text, "it is %zu bytes, shorter than its root entry", fst.size());
    return text;
  }
  uint64_t count = be32(&fst[8]);
  // The count includes the root. In a table of 100 bytes, 8 entries take 96 and pass, while 9
  // would need 108. The product is 64-bit, so a huge count cannot wrap.
  if (count == 0 || count * 12 > fst.size()) {
    snprintf(text, sizeof text, "it claims %llu entries but holds %zu bytes", static_cast<unsigned long long>(count),
             fst.size());
    return text;
  }
  size_t namesLength = fst.size() - count * 12;
  const char* names = reinterpret_cast<const char*>(fst.data()) + count * 12;
  for (uint64_t i = 1; i < count; ++i) {
    const uint8_t* e = &fst[i * 12];
    // The top byte is the folder flag; the low 24 bits are the offset into the name table.
    uint32_t nameAt = be32(e) & 0xFFFFFF;
    // The NUL must lie inside the table too, because loadFst reads the name as a C string.
    if (nameAt >= namesLength || memchr(names + nameAt, 0, namesLength - nameAt) == nullptr) {
      snprintf(text, sizeof text, "entry %llu has its name at 0x%X, outside the name table of 0x%zX bytes",
               static_cast<unsigned long long>(i), nameAt, namesLength);
      return text;
    }
    uint32_t end = be32(e + 8);
    // A folder's end is the index after its last entry. With 10 entries, folder 4 may end at 5,
    // when it is empty, up to 10.
    if (e[0] != 0 && (end <= i || end > count)) {
      snprintf(text, sizeof text, "folder entry %llu ends at entry %u, outside %llu..%llu",
               static_cast<unsigned long long>(i), end, static_cast<unsigned long long>(i + 1),
               static_cast<unsigned long long>(count));
      return text;
    }
  }
  return {};
}

// The caller must hold s_imageMutex; code that already has it uses this instead of discRead, which
// would lock again.
bool readLocked(uint64_t offset, void* destination, uint32_t length) {
  if (!s_image) return false;
  return filemods::read(*s_image, s_discNow, offset, destination, length);
}

bool discOpen(const std::string& path) {
  std::string error;
  // Opened before the lock is taken, so reads of the old disc go on meanwhile and a failure leaves
  // that disc in place.
  std::unique_ptr<disc::Image> image = disc::open(path, error);
  if (!image) {
    logf("disc", "%s", error.c_str());
    return false;
  }
  uint64_t size = image->size();
  logf("disc", "%s image %s (%llu MiB)", image->kind(), path.c_str(), static_cast<unsigned long long>(size >> 20));
  {
    std::lock_guard lock(s_imageMutex);
    s_image = std::move(image);
  }
  return size > 0x440;
}

bool discRead(uint64_t offset, void* destination, uint32_t length) {
  std::lock_guard lock(s_imageMutex);
  return readLocked(offset, destination, length);
}

int discNumber() { return s_discNow; }

std::string discPath(int index) {
  if (index != 0 && index != 1) return {};
  return s_discPaths[size_t(index)];
}

bool discInsert(int index) {
  if (index != 0 && index != 1) return false;
  const std::string path = s_discPaths[size_t(index)];
  if (path.empty()) return false;
  // The disc is already in the drive, so neither the image nor the file table is loaded again.
  if (index == s_discNow && s_image) return true;
  if (!discOpen(path)) return false;
  // Set before loadFst, whose reads pass this number to the overlay.
  s_discNow = index;
  loadFst();
  uint8_t header[96];
  // The comparison with the build is only logged here; a disc whose code differs is still
  // inserted.
  if (discRead(0, header, sizeof header)) logDiscIdentity(header);
  return true;
}

namespace {

// The table's bytes as the overlay presents them; empty when there is no
// disc or a read fails. Fatal on a table too large for guest memory.
std::vector<uint8_t> readFst() {
  std::vector<uint8_t> fst;
  uint32_t size = 0;
  {
    std::lock_guard lock(s_imageMutex);
    uint8_t h[0x440];
    if (!readLocked(0, h, sizeof h)) return {};
    size = be32(h + 0x428);
    // Tested before the buffer is allocated, so a damaged size cannot ask for up to 4 GiB.
    if (size <= kGameMemory) {
      fst.assign(size, 0);
      if (!readLocked(be32(h + 0x424), fst.data(), size)) return {};
      return fst;
    }
  }
  fatal("the disc's file table is damaged: it is %u bytes, larger than guest memory", size);
}

}  // namespace

void loadFst() {
  {
    // Emptied first, so that a failed read leaves no files of the previous disc listed. The lock
    // ends with this block because readFst takes it itself.
    std::lock_guard lock(s_imageMutex);
    s_files.clear();
  }
  std::vector<uint8_t> fst = readFst();
  if (fst.empty()) return;
  std::string problem = fstProblem(fst);
  if (!problem.empty()) fatal("the disc's file table is damaged: %s", problem.c_str());

  uint32_t count = be32(&fst[8]);
  const char* names = reinterpret_cast<const char*>(fst.data()) + size_t(count) * 12;
  struct Folder {
    std::string prefix;
    uint32_t end;
  };
  // A stack of open folders. The root at the bottom is never popped.
  std::vector<Folder> folders{{"", count}};
  std::vector<DiscFile> files;
  for (uint32_t i = 1; i < count; ++i) {
    while (folders.size() > 1 && folders.back().end <= i) folders.pop_back();
    const uint8_t* e = &fst[size_t(i) * 12];
    // If folder 1 "a" ends at 3, file 2 "b" becomes "a/b"; at entry 3 the folder is popped, and
    // "c" stays "c".
    std::string full = folders.back().prefix + (names + (be32(e) & 0xFFFFFF));
    if (e[0] != 0)
      folders.push_back({full + "/", be32(e + 8)});
    else
      files.push_back({full, be32(e + 4), be32(e + 8)});
  }
  std::lock_guard lock(s_imageMutex);
  s_files = std::move(files);
}

bool discReadDolData(std::string& out, std::string& error) {
  std::lock_guard lock(s_imageMutex);
  if (!s_image) {
    error = "no disc";
    return false;
  }
  // Reads from the image itself, not through filemods::read.
  return disc::readDol(*s_image, out, error);
}

bool discReadFileData(const std::string& path, std::string& out, std::string& error) {
  // The overlay's open files are the drive's, like its reads.
  std::lock_guard lock(s_imageMutex);
  // The overlay is asked first, so a replaced file can be read even with no disc in the drive.
  if (filemods::replacement(s_discNow, path, out)) return true;
  if (!s_image) {
    error = "no disc";
    return false;
  }
  return disc::readFile(*s_image, path, out, error);
}

bool logDiscIdentity(const uint8_t* header) {
  // The title field need not hold a NUL within the bytes we have.
  const char* title = reinterpret_cast<const char*>(header + 0x20);
  logf("disc", "%.6s \"%.*s\", %s, disc %u, revision %u", reinterpret_cast<const char*>(header),
       int(strnlen(title, 64)), title, regionOf(char(header[3])), header[6] + 1u, header[7]);
  {
    std::lock_guard lock(s_imageMutex);
    // Nothing to compare without an image, which counts as a match. The lock is released before
    // the reads below, which take it themselves.
    if (!s_image) return true;
  }
  std::string checked = "main.dol", differing, lastError, data, error;
  // A file that cannot be read counts as differing, and the last such error is added to the log
  // line.
  if (!discReadDolData(data, error)) {
    differing = "main.dol";
    lastError = error;
  } else if (fnv1a64(data.data(), data.size()) != g_dolHash) {
    differing = "main.dol";
  }
  for (const RelModule* m = g_relModules; m->path; ++m) {
    checked += ", ";
    checked += m->path;
    error.clear();
    bool read = discReadFileData(m->path, data, error);
    if (!read) lastError = error;
    if (!read || fnv1a64(data.data(), data.size()) != m->digest) {
      if (!differing.empty()) differing += ", ";
      differing += m->path;
    }
  }
  if (differing.empty()) {
    logf("disc", "the recompiled code was made from this disc (%s match)", checked.c_str());
    return true;
  }
  // Names are joined with commas, so a comma means more than one differs and selects the plural
  // wording.
  bool several = differing.find(',') != std::string::npos;
  logf("disc",
       "this disc's %s %s not the one%s this build was made from%s%s: the functions that differ run in the "
       "interpreter (a patched disc or a file mod?)",
       differing.c_str(), several ? "are" : "is", several ? "s" : "", lastError.empty() ? "" : ": ", lastError.c_str());
  return false;
}

std::string discFileAt(uint64_t offset) {
  for (const DiscFile& f : s_files) {
    // The end is exclusive and computed in 64 bits. A file at 0x1000 of 0x200 bytes holds 0x1012,
    // giving "+0x12", but not 0x1200; an empty file holds no offset.
    if (f.offset <= offset && offset < uint64_t(f.offset) + f.size) {
      char text[32];
      snprintf(text, sizeof text, "+0x%llX", static_cast<unsigned long long>(offset - f.offset));
      return f.path + text;
    }
  }
  return {};
}

}  // namespace rt
