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

}  // namespace zezedo::sqlite
