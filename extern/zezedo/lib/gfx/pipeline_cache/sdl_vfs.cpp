/*
 * Fills SQLite's file system and file method tables so that a database is read through an SDL
 * stream. register_sdl_vfs registers the record once per process; from then on SQLite drives the
 * code, with sdl_vfs_open putting a stream into the file record and the other file methods
 * reaching it from there. Writes, truncation and deletion answer SQLITE_READONLY, while locks and
 * syncs succeed without doing anything. Randomness, sleep and time are passed on to the VFS that
 * was the default at registration.
 */
#include "zezedo/lib/gfx/pipeline_cache/sdl_vfs.hpp"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

#include "platform/sdl/iostream.h"

namespace zezedo::gfx {
namespace {

// SQLite allocates szOsFile bytes for this record and treats them as a sqlite3_file, so the method
// pointer has to come first.
struct SdlVfsFile {
  const sqlite3_io_methods* pMethods;
  sdl3::IOStream* stream;
};
static_assert(sizeof(SdlVfsFile) == 16);

sqlite3_vfs* default_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int sdl_vfs_close(sqlite3_file* file) {
  auto* f = reinterpret_cast<SdlVfsFile*>(file);
  if (f->stream) sdl3::CloseIO(f->stream);
  f->stream = nullptr;
  return SQLITE_OK;
}

int sdl_vfs_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  auto* f = reinterpret_cast<SdlVfsFile*>(file);
  if (amount < 0 || offset < 0 || !f->stream) return SQLITE_IOERR_READ;
  if (sdl3::SeekIO(f->stream, offset, sdl3::IO_SEEK_SET) < 0) return SQLITE_IOERR_SEEK;
  if (amount == 0) return SQLITE_OK;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < size_t(amount)) {
    // One ReadIO may return less than asked, hence the loop. For a 100-byte file, 16 bytes at
    // offset 90 yield 10 bytes, then 0 at the end of the file, and the last 6 are zeroed.
    size_t got = sdl3::ReadIO(f->stream, out + done, size_t(amount) - done);
    if (got == 0) {
      if (sdl3::GetIOStatus(f->stream) != sdl3::IO_STATUS_EOF) return SQLITE_IOERR_READ;
      // SQLite expects the missing tail zeroed with a short read.
      std::memset(out + done, 0, size_t(amount) - done);
      return SQLITE_IOERR_SHORT_READ;
    }
    if (got > size_t(0x7FFFFFFF) - done) return SQLITE_IOERR_READ;
    done += got;
  }
  return SQLITE_OK;
}

int sdl_vfs_write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int sdl_vfs_truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int sdl_vfs_sync(sqlite3_file*, int) { return SQLITE_OK; }

int sdl_vfs_file_size(sqlite3_file* file, sqlite3_int64* out) {
  auto* f = reinterpret_cast<SdlVfsFile*>(file);
  if (!out || !f->stream) return SQLITE_IOERR_FSTAT;
  sdl3::Sint64 size = sdl3::GetIOSize(f->stream);
  if (size < 0) return SQLITE_IOERR_FSTAT;
  *out = size;
  return SQLITE_OK;
}

// Locks are granted without taking any, which relies on nothing changing the file while it is
// open.
int sdl_vfs_lock(sqlite3_file*, int) { return SQLITE_OK; }
int sdl_vfs_unlock(sqlite3_file*, int) { return SQLITE_OK; }

int sdl_vfs_check_reserved_lock(sqlite3_file*, int* out) {
  if (out) *out = 0;
  return SQLITE_OK;
}

int sdl_vfs_file_control(sqlite3_file*, int op, void* arg) {
  switch (op) {
    case SQLITE_FCNTL_LOCKSTATE:
    case SQLITE_FCNTL_HAS_MOVED:
      *static_cast<int*>(arg) = 0;
      return SQLITE_OK;
    case SQLITE_FCNTL_SIZE_HINT:
      return SQLITE_OK;
    default:
      return SQLITE_NOTFOUND;
  }
}

int sdl_vfs_sector_size(sqlite3_file*) { return 4096; }
int sdl_vfs_device_characteristics(sqlite3_file*) {
  // The immutable flag lets SQLite do without locking and without checks for changes by other
  // processes.
  return SQLITE_IOCAP_IMMUTABLE | SQLITE_IOCAP_UNDELETABLE_WHEN_OPEN;
}

// Version 1 ends at the device characteristics; the six nulls are the shared-memory and
// memory-mapping methods, which SQLite does not call at this version.
const sqlite3_io_methods SdlVfsIoMethods = {
    1,
    sdl_vfs_close,
    sdl_vfs_read,
    sdl_vfs_write,
    sdl_vfs_truncate,
    sdl_vfs_sync,
    sdl_vfs_file_size,
    sdl_vfs_lock,
    sdl_vfs_unlock,
    sdl_vfs_check_reserved_lock,
    sdl_vfs_file_control,
    sdl_vfs_sector_size,
    sdl_vfs_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int sdl_vfs_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* f = reinterpret_cast<SdlVfsFile*>(file);
  // SQLite calls xClose even after a failed open if pMethods is set, so it stays null until a
  // stream exists.
  f->pMethods = nullptr;
  f->stream = nullptr;
  // A null name is SQLite's request for a temporary file, which would need writing. Read-write
  // opens are refused rather than downgraded, so the connection must ask for SQLITE_OPEN_READONLY.
  if (!name || (flags & (SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE)) != SQLITE_OPEN_READONLY) {
    return SQLITE_CANTOPEN;
  }
  f->stream = sdl3::IOFromFile(name, "rb");
  if (!f->stream) return SQLITE_CANTOPEN;
  f->pMethods = &SdlVfsIoMethods;
  if (outFlags) *outFlags = SQLITE_OPEN_READONLY;
  return SQLITE_OK;
}

int sdl_vfs_delete(sqlite3_vfs*, const char*, int) { return SQLITE_READONLY; }

int sdl_vfs_access(sqlite3_vfs*, const char* name, int flags, int* result) {
  if (!result) return SQLITE_IOERR_ACCESS;
  *result = 0;
  if (!name || flags == SQLITE_ACCESS_READWRITE) return SQLITE_OK;
  // Existence is tested by opening, so the answer matches what sdl_vfs_open can reach; a missing
  // file is a result of 0, not an error.
  if (sdl3::IOStream* s = sdl3::IOFromFile(name, "rb")) {
    sdl3::CloseIO(s);
    *result = 1;
  }
  return SQLITE_OK;
}

int sdl_vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  if (size < 1 || !name || !out) return SQLITE_CANTOPEN;
  // The name stays as given, since SDL resolves it when the stream is opened.
  sqlite3_snprintf(size, out, "%s", name);
  return SQLITE_OK;
}

void* sdl_vfs_dl_open(sqlite3_vfs*, const char*) { return nullptr; }
void sdl_vfs_dl_error(sqlite3_vfs*, int size, char* buffer) {
  if (size > 0 && buffer) sqlite3_snprintf(size, buffer, "%s", "Dynamic loading is unsupported");
}
void (*sdl_vfs_dl_sym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void sdl_vfs_dl_close(sqlite3_vfs*, void*) {}

int sdl_vfs_randomness(sqlite3_vfs* vfs, int size, char* buffer) {
  sqlite3_vfs* base = default_vfs(vfs);
  // The default VFS is passed its own record, because its methods may read their own pAppData.
  if (base && base->xRandomness) return base->xRandomness(base, size, buffer);
  if (size > 0 && buffer) std::memset(buffer, 0, size_t(size));
  return size;
}

int sdl_vfs_sleep(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* base = default_vfs(vfs);
  if (base && base->xSleep) return base->xSleep(base, microseconds);
  return microseconds;
}

int sdl_vfs_current_time(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* base = default_vfs(vfs);
  if (base && base->xCurrentTime) return base->xCurrentTime(base, out);
  if (out) *out = 2440587.5;
  return SQLITE_OK;
}

int sdl_vfs_get_last_error(sqlite3_vfs*, int, char*) { return 0; }

// SQLite keeps the pointer it is registered with, so the record is a function static. The base
// argument counts on the first call only.
sqlite3_vfs& vfs_record(sqlite3_vfs* base) {
  static sqlite3_vfs record = [base] {
    sqlite3_vfs v{};
    v.iVersion = 1;
    v.szOsFile = int(sizeof(SdlVfsFile));
    v.mxPathname = 4096;
    v.zName = kSdlVfsName;
    v.pAppData = base;
    v.xOpen = sdl_vfs_open;
    v.xDelete = sdl_vfs_delete;
    v.xAccess = sdl_vfs_access;
    v.xFullPathname = sdl_vfs_full_pathname;
    v.xDlOpen = sdl_vfs_dl_open;
    v.xDlError = sdl_vfs_dl_error;
    v.xDlSym = sdl_vfs_dl_sym;
    v.xDlClose = sdl_vfs_dl_close;
    v.xRandomness = sdl_vfs_randomness;
    v.xSleep = sdl_vfs_sleep;
    v.xCurrentTime = sdl_vfs_current_time;
    v.xGetLastError = sdl_vfs_get_last_error;
    return v;
  }();
  return record;
}

int g_sdlVfsRegisterResult = SQLITE_ERROR;
std::once_flag g_sdlVfsOnce;

}  // namespace

int register_sdl_vfs() {
  std::call_once(g_sdlVfsOnce, [] {
    sqlite3_vfs& record = vfs_record(sqlite3_vfs_find(nullptr));
    g_sdlVfsRegisterResult = sqlite3_vfs_register(&record, 0);
  });
  return g_sdlVfsRegisterResult;
}

}  // namespace zezedo::gfx
