/*
 * Wraps SQLite for the cache databases: scoped transactions, statements with a row callback, and
 * the handling of files that are damaged or will not open. A transaction rolls back on destruction
 * unless its commit succeeded. The damage check runs its query through the same exec helper that
 * callers use, on a read-only connection of its own, which is closed before the file is renamed.
 */
#include "zezedo/lib/sqlite/sqlite.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace zezedo::sqlite {

// An immediate transaction takes the write lock now, not at the first write. If BEGIN fails,
// commit returns false and the destructor does nothing.
Transaction::Transaction(sqlite3* db, const Module& log, bool immediate) : db_(db), log_(log) {
  if (sqlite3_exec(db_, immediate ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
    active_ = true;
  } else {
    log_.error("Failed to start transaction: {}", sqlite3_errmsg(db_));
  }
}

Transaction::~Transaction() {
  if (!active_) return;
  if (sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    log_.error("Failed to roll back transaction (uh oh?): {}", sqlite3_errmsg(db_));
  }
}

bool Transaction::commit() {
  if (!active_) return false;
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // Left active, so the destructor rolls back what the failed COMMIT kept.
    log_.error("Failed to commit transaction: {}", sqlite3_errmsg(db_));
    return false;
  }
  active_ = false;
  return true;
}

namespace {
// Turns SQLite's C callback into a RowCallback call; a nonzero result stops the query.
int trampoline(void* user, int columns, char** values, char** names) {
  return (*static_cast<const RowCallback*>(user))(columns, values, names);
}
}  // namespace

int exec(sqlite3* db, const std::string& sql, const RowCallback& onRow, std::string* error) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), onRow ? trampoline : nullptr,
                        onRow ? const_cast<RowCallback*>(&onRow) : nullptr, &message);
  // SQLite's message comes first, then the connection's last error; success leaves an empty
  // string.
  if (error) *error = message ? message : (rc == SQLITE_OK ? "" : sqlite3_errmsg(db));
  sqlite3_free(message);
  return rc;
}

namespace {

bool is_damage(int rc) {
  // The low byte holds the primary code: 267, an extended form of corrupt, gives 267 & 0xff = 11,
  // which is SQLITE_CORRUPT.
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Reads the file through read-only: the code of the first failure, or
// SQLITE_CORRUPT when the check itself finds faults.
int check_file(const std::string& path, std::string& what) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    std::string first;
    rc = exec(
        db, "PRAGMA quick_check(1);",
        [&](int columns, char** values, char**) {
          if (columns > 0 && values[0]) first = values[0];
          return 0;
        },
        &what);
    // quick_check succeeds as a statement even when it finds faults; a healthy file yields the
    // single row "ok".
    if (rc == SQLITE_OK && first != "ok") {
      rc = SQLITE_CORRUPT;
      what = first;
    }
  } else {
    what = db ? sqlite3_errmsg(db) : "out of memory";
  }
  // A failed open usually still leaves a handle to close.
  if (db) sqlite3_close(db);
  return rc;
}

}  // namespace

// False only when a damaged file could not be moved. Other check failures, such as a locked file,
// leave it in place and return true.
bool set_aside_if_damaged(const std::string& path, const Module& log) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0) return true;
  std::string what;
  const int rc = check_file(path, what);
  if (!is_damage(rc)) return true;
  const std::string aside = path + ".damaged";
  // The side files go too, or a fresh database at this path would meet the old log. Errors here
  // are overwritten by the final rename, as either file may be absent.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::remove(aside + suffix, ec);
    std::filesystem::rename(path + suffix, aside + suffix, ec);
  }
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    log.error("Cache database '{}' is damaged ({}) and cannot be moved aside: {}", path, what, ec.message());
    return false;
  }
  log.warn("Cache database '{}' is damaged ({}): moved to '{}', starting a fresh one", path, what, aside);
  return true;
}

void log_open_failure(sqlite3* db, int rc, const std::string& path, const Module& log) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const int primary = rc & 0xff;
  if ((primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) && access(folder.c_str(), W_OK) != 0) {
    log.error("Cannot open cache database '{}': the folder '{}' cannot be written", path, folder);
    return;
  }
  log.error("Cannot open cache database '{}': {}", path, db ? sqlite3_errmsg(db) : "out of memory");
}

}  // namespace zezedo::sqlite
