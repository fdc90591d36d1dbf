// The seed's read-only file system, through SQLite and through its record.
#include "zezedo/lib/gfx/pipeline_cache/sdl_vfs.hpp"

#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "cache_support.h"

namespace {

using zezedo::gfx::kSdlVfsName;
using zezedo::gfx::register_sdl_vfs;

// Calls the file system directly through the function pointers of its registered record, without
// SQLite in between. In ten.bin the digit at each offset equals the offset, so the bytes read show
// where a read began.
class SdlVfs : public cache_test::CacheFolder {
 protected:
  void SetUp() override {
    CacheFolder::SetUp();
    ASSERT_EQ(register_sdl_vfs(), SQLITE_OK);
    vfs = sqlite3_vfs_find(kSdlVfsName);
    ASSERT_NE(vfs, nullptr);
    file = (dir / "ten.bin").string();
    std::ofstream(file, std::ios::binary) << "0123456789";
  }
  // An open file object of the VFS's own size.
  sqlite3_file* open(const std::string& name, int flags, int* rc) {
    // SQLite leaves the allocation of the file object to the caller, with the size taken from
    // szOsFile. Zeroing it makes pMethods null before xOpen. The storage is shared, so a new open
    // wipes the file object of the previous one.
    storage.assign(size_t(vfs->szOsFile), 0);
    auto* f = reinterpret_cast<sqlite3_file*>(storage.data());
    *rc = vfs->xOpen(vfs, name.c_str(), f, flags, nullptr);
    return f;
  }
  sqlite3_vfs* vfs = nullptr;
  std::string file;
  std::vector<uint8_t> storage;
};

TEST_F(SdlVfs, RecordIsVersionOneBesideTheDefault) {
  EXPECT_EQ(vfs->iVersion, 1);
  // On a 64-bit platform sqlite3_file itself is one pointer, which leaves 8 bytes for the file
  // system's own state.
  EXPECT_EQ(vfs->szOsFile, 16);
  EXPECT_EQ(vfs->mxPathname, 4096);
  EXPECT_EQ(vfs->pAppData, sqlite3_vfs_find("unix"));
  // Registration must not replace the default, or databases opened without naming a file system
  // would become read-only too.
  EXPECT_STRNE(sqlite3_vfs_find(nullptr)->zName, kSdlVfsName);
  EXPECT_EQ(register_sdl_vfs(), SQLITE_OK);  // the one result, every call
}

TEST_F(SdlVfs, OpensOnlyForReading) {
  int rc;
  sqlite3_file* f = open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MAIN_DB, &rc);
  EXPECT_EQ(rc, SQLITE_CANTOPEN);
  // SQLite calls xClose after a failed xOpen if pMethods is set, so a refused open has to leave it
  // null.
  EXPECT_EQ(f->pMethods, nullptr);
  open((dir / "missing").string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &rc);
  EXPECT_EQ(rc, SQLITE_CANTOPEN);
  // f is still valid: the second open assigned the same size, so the vector kept its memory.
  EXPECT_EQ(vfs->xOpen(vfs, nullptr, f, SQLITE_OPEN_READONLY, nullptr), SQLITE_CANTOPEN);

  // Through SQLite: a write-mode open of a real database is refused.
  sqlite3* db = nullptr;
  std::string seed = (dir / "seed.db").string();
  cache_test::run("sqlite3 '" + seed + "' 'CREATE TABLE t(x)'");
  EXPECT_EQ(sqlite3_open_v2(seed.c_str(), &db, SQLITE_OPEN_READWRITE, kSdlVfsName), SQLITE_CANTOPEN);
  // sqlite3_open_v2 normally hands back a connection even when it fails, so this one is closed
  // before db is reused.
  sqlite3_close(db);
  ASSERT_EQ(sqlite3_open_v2(seed.c_str(), &db, SQLITE_OPEN_READONLY, kSdlVfsName), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_READONLY);
  sqlite3_close(db);
}

TEST_F(SdlVfs, ReadsFillShortTailsWithZerosAndRefuseNegativeOffsets) {
  int rc;
  sqlite3_file* f = open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &rc);
  ASSERT_EQ(rc, SQLITE_OK);
  const sqlite3_io_methods* m = f->pMethods;
  char buf[8];
  // The arguments are buffer, amount, offset: 4 bytes from offset 2.
  EXPECT_EQ(m->xRead(f, buf, 4, 2), SQLITE_OK);
  EXPECT_EQ(std::string(buf, 4), "2345");
  // The filler makes the zeroed tail visible. Reading 8 bytes at offset 6 of a 10-byte file gives
  // 4 real bytes and 4 zeros. SQLite relies on those zeros after a short read.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(m->xRead(f, buf, 8, 6), SQLITE_IOERR_SHORT_READ);
  // The explicit length 8 keeps the zero bytes, where a plain conversion from the literal would
  // stop at the first.
  EXPECT_EQ(std::string(buf, 8), std::string("6789\0\0\0\0", 8));
  EXPECT_EQ(m->xRead(f, buf, 4, -1), SQLITE_IOERR_READ);
  EXPECT_EQ(m->xRead(f, buf, -1, 0), SQLITE_IOERR_READ);
  EXPECT_EQ(m->xRead(f, buf, 0, 3), SQLITE_OK);

  sqlite3_int64 size = 0;
  EXPECT_EQ(m->xFileSize(f, &size), SQLITE_OK);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(m->xFileSize(f, nullptr), SQLITE_IOERR_FSTAT);
  EXPECT_EQ(m->xWrite(f, "a", 1, 0), SQLITE_READONLY);
  EXPECT_EQ(m->xTruncate(f, 0), SQLITE_READONLY);
  EXPECT_EQ(m->xSync(f, 0), SQLITE_OK);
  EXPECT_EQ(m->xLock(f, SQLITE_LOCK_EXCLUSIVE), SQLITE_OK);
  EXPECT_EQ(m->xUnlock(f, SQLITE_LOCK_NONE), SQLITE_OK);
  // Outputs start at 7 so that a method returning SQLITE_OK without writing its answer fails the
  // check.
  int reserved = 7;
  EXPECT_EQ(m->xCheckReservedLock(f, &reserved), SQLITE_OK);
  EXPECT_EQ(reserved, 0);
  int state = 7;
  EXPECT_EQ(m->xFileControl(f, SQLITE_FCNTL_LOCKSTATE, &state), SQLITE_OK);
  EXPECT_EQ(state, 0);
  state = 7;
  EXPECT_EQ(m->xFileControl(f, SQLITE_FCNTL_HAS_MOVED, &state), SQLITE_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(m->xFileControl(f, SQLITE_FCNTL_SIZE_HINT, nullptr), SQLITE_OK);
  EXPECT_EQ(m->xFileControl(f, SQLITE_FCNTL_PRAGMA, nullptr), SQLITE_NOTFOUND);
  EXPECT_EQ(m->xSectorSize(f), 4096);
  EXPECT_EQ(m->xDeviceCharacteristics(f), 0x2800);
  EXPECT_EQ(m->iVersion, 1);
  // At version 1 SQLite does not look at the shared-memory methods, so the null pointer is never
  // called.
  EXPECT_EQ(m->xShmMap, nullptr);
  EXPECT_EQ(m->xClose(f), SQLITE_OK);
  // m was saved before the close and storage still holds the object, so the call reaches a closed
  // file object in live memory.
  EXPECT_EQ(m->xRead(f, buf, 1, 0), SQLITE_IOERR_READ);  // no stream once closed
  EXPECT_EQ(m->xFileSize(f, &size), SQLITE_IOERR_FSTAT);
}

TEST_F(SdlVfs, FileSystemMethods) {
  int result = 7;
  EXPECT_EQ(vfs->xAccess(vfs, file.c_str(), SQLITE_ACCESS_EXISTS, &result), SQLITE_OK);
  EXPECT_EQ(result, 1);
  // Being asked about write access is not an error: the call succeeds and the answer 0 arrives
  // through result. The return code reports failure only when there is nowhere to put the answer.
  EXPECT_EQ(vfs->xAccess(vfs, file.c_str(), SQLITE_ACCESS_READWRITE, &result), SQLITE_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(vfs->xAccess(vfs, (dir / "missing").c_str(), SQLITE_ACCESS_READ, &result), SQLITE_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(vfs->xAccess(vfs, nullptr, SQLITE_ACCESS_EXISTS, &result), SQLITE_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(vfs->xAccess(vfs, file.c_str(), SQLITE_ACCESS_EXISTS, nullptr), SQLITE_IOERR_ACCESS);
  EXPECT_EQ(vfs->xDelete(vfs, file.c_str(), 0), SQLITE_READONLY);
  EXPECT_TRUE(std::filesystem::exists(file));

  char out[8];
  // Eight bytes hold seven characters and the terminator, so "rel/seed.db" ends after "rel/see".
  // With size 0 not even the terminator fits, hence the error below.
  EXPECT_EQ(vfs->xFullPathname(vfs, "rel/seed.db", sizeof out, out), SQLITE_OK);
  EXPECT_STREQ(out, "rel/see");  // unchanged, cut to the buffer
  EXPECT_EQ(vfs->xFullPathname(vfs, "a", 0, out), SQLITE_CANTOPEN);
  EXPECT_EQ(vfs->xFullPathname(vfs, nullptr, sizeof out, out), SQLITE_CANTOPEN);

  EXPECT_EQ(vfs->xDlOpen(vfs, "libm.so.6"), nullptr);
  EXPECT_EQ(vfs->xDlSym(vfs, nullptr, "sin"), nullptr);
  char error[64];
  vfs->xDlError(vfs, sizeof error, error);
  EXPECT_STREQ(error, "Dynamic loading is unsupported");
  EXPECT_EQ(vfs->xGetLastError(vfs, 0, nullptr), 0);
}

TEST_F(SdlVfs, WithoutADefaultFileSystemRandomnessIsZeroAndTimeIsTheEpoch) {
  // The methods find the default file system through pAppData of the record they are passed, so a
  // changed copy reaches the fallbacks without touching the registered record.
  sqlite3_vfs alone = *vfs;
  alone.pAppData = nullptr;
  char bytes[16];
  std::memset(bytes, 0x55, sizeof bytes);
  EXPECT_EQ(alone.xRandomness(&alone, sizeof bytes, bytes), int(sizeof bytes));
  EXPECT_EQ(std::vector<char>(bytes, bytes + 16), std::vector<char>(16, 0));
  double now = 0;
  EXPECT_EQ(alone.xCurrentTime(&alone, &now), SQLITE_OK);
  // The Unix epoch as a Julian day. Julian days begin at noon, so midnight ends in .5.
  EXPECT_EQ(now, 2440587.5);
  EXPECT_EQ(alone.xSleep(&alone, 1234), 1234);
  // With the default one, its clock answers.
  EXPECT_EQ(vfs->xCurrentTime(vfs, &now), SQLITE_OK);
  // More than 19,000 days past the epoch, which the fallback value cannot satisfy.
  EXPECT_GT(now, 2460000.0);
}

}  // namespace
