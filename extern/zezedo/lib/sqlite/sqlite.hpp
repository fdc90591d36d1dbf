#pragma once
// The small SQLite helpers both cache databases share.
#include <sqlite3.h>

#include <functional>
#include <string>

#include "zezedo/lib/core/logging.hpp"

namespace zezedo::sqlite {

// A transaction that rolls back unless committed. Callers test `active`
// after construction: a BEGIN that failed has already been logged.
class Transaction {
 public:
  Transaction(sqlite3* db, const Module& log, bool immediate);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool commit();
  bool active() const { return active_; }

 private:
  sqlite3* db_;
  const Module& log_;
  bool active_ = false;
};

// Returns 0 from the callback to go on, anything else to stop.
using RowCallback = std::function<int(int columns, char** values, char** names)>;

// sqlite3_exec with a callable; the error text, when there is one, goes to
// `error` (may be null).
int exec(sqlite3* db, const std::string& sql, const RowCallback& onRow, std::string* error);

// Before a cache database at `path` is opened: a file SQLite cannot read as
// a database (truncated, garbage, a bad header) is moved aside to
// "<path>.damaged" with its journals, saying so once, so a fresh one starts.
// True when the file is usable or absent, or was moved aside.
bool set_aside_if_damaged(const std::string& path, const Module& log);

// Logs a failed open, naming the folder when it cannot be written.
void log_open_failure(sqlite3* db, int rc, const std::string& path, const Module& log);

}  // namespace zezedo::sqlite
