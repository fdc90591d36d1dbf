#include "zezedo/lib/sqlite/sqlite.hpp"

namespace zezedo::sqlite {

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
int trampoline(void* user, int columns, char** values, char** names) {
  return (*static_cast<const RowCallback*>(user))(columns, values, names);
}
}  // namespace

int exec(sqlite3* db, const std::string& sql, const RowCallback& onRow, std::string* error) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), onRow ? trampoline : nullptr,
                        onRow ? const_cast<RowCallback*>(&onRow) : nullptr, &message);
  if (error) *error = message ? message : (rc == SQLITE_OK ? "" : sqlite3_errmsg(db));
  sqlite3_free(message);
  return rc;
}

}  // namespace zezedo::sqlite
