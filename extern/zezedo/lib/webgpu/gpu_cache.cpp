/*
 * Keeps Dawn's compiled blobs in an SQLite file, so later runs can load them instead of building
 * them again. A load or store takes the mutex, opens the database on first use, hashes the
 * caller's key to 16 bytes and works inside a transaction; values are zstd-packed when that makes
 * them smaller. Keys that were loaded or stored are remembered, and pruning deletes every row
 * whose key is not among them, so it belongs after the run has used its blobs. An open that fails
 * switches the cache off until shutdown.
 */
#include "zezedo/lib/webgpu/gpu_cache.hpp"

#include <sqlite3.h>
#include <xxhash.h>
#include <zstd.h>

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/host/io.hpp"
#include "zezedo/lib/sqlite/sqlite.hpp"

namespace zezedo::webgpu {
namespace {

// Raise this when the table layout or the meaning of a row changes: a database without this number
// has its cache table dropped and rebuilt.
constexpr int kSchemaVersion = 2;
const Module Log{"zezedo::gpu::cache"};

using Key = std::array<uint8_t, 16>;

// Guards the connection, both prepared statements, the key list and the compression buffer, which
// loads, stores and pruning all share.
std::mutex cache_mutex;
sqlite3* db = nullptr;
sqlite3_stmt* load_stmt = nullptr;
sqlite3_stmt* store_stmt = nullptr;
// Makes a failed open stick, so that not every later load and store tries again and logs the same
// error.
bool cache_broken = false;
// May hold the same key many times; the prune table ignores the repeats.
std::vector<Key> cache_keys_used;
std::vector<uint8_t> compress_buffer;

// Logs a failure and hands the code back without stopping the caller. With no connection open the
// text comes from the code alone.
int check(int rc) {
  if (rc != SQLITE_OK) Log.error("SQLite operation failed: {}", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  return rc;
}

Key key_of(const void* key, size_t keySize) {
  XXH128_hash_t h = XXH3_128bits_withSeed(key, keySize, 0);
  Key k;
  for (int i = 0; i < 8; i++) {
    // The low half goes first, least significant byte first, so the stored key does not depend on
    // the machine's byte order. A low64 of 0x0102 gives k[0] = 0x02 and k[1] = 0x01.
    k[i] = uint8_t(h.low64 >> (8 * i));
    k[8 + i] = uint8_t(h.high64 >> (8 * i));
  }
  return k;
}

// Leaves the database with a cache table of the current version, or returns false. The check and
// the rebuild share one immediate transaction, so another process cannot change the schema in
// between, and a failure halfway rolls back to the old state.
bool ensure_schema_up_to_date() {
  sqlite::Transaction tx(db, Log, true);
  if (!tx.active()) {
    Log.error("Failed to open schema check transaction");
    return false;
  }
  std::string error;
  if (sqlite::exec(db, "CREATE TABLE IF NOT EXISTS zezedo_schema(value INTEGER);", {}, &error) != SQLITE_OK) {
    Log.error("Failed to create schema table: {}", error);
    return false;
  }
  bool found = false;
  auto onRow = [&](int, char**, char**) {
    found = true;
    return 0;
  };
  if (sqlite::exec(db, fmt::format("SELECT * FROM zezedo_schema WHERE value = {}", kSchemaVersion), onRow, &error) !=
      SQLITE_OK) {
    Log.error("Failed to check schema table: {}", error);
    return false;
  }
  if (found) return true;  // nothing changed: the transaction rolls back
  const std::string script = fmt::format(
      "DROP TABLE IF EXISTS cache;\n"
      "CREATE TABLE cache (\n"
      "  key BLOB PRIMARY KEY NOT NULL,\n"
      "  value BLOB NOT NULL,\n"
      "  size INTEGER NOT NULL,\n"
      "  compressed INTEGER NOT NULL\n"
      ");\n"
      "DELETE FROM zezedo_schema;\n"
      "INSERT INTO zezedo_schema VALUES ({});",
      kSchemaVersion);
  if (sqlite::exec(db, script, {}, &error) != SQLITE_OK) {
    Log.error("Failed to update schema: {}", error);
    return false;
  }
  return tx.commit();
}

// Statements are finalized before the connection, because sqlite3_close refuses to close while any
// are left. Works on a half-open state, since each handle is tested.
void close_db() {
  if (load_stmt) sqlite3_finalize(load_stmt);
  if (store_stmt) sqlite3_finalize(store_stmt);
  load_stmt = store_stmt = nullptr;
  if (db) sqlite3_close(db);
  db = nullptr;
}

// Any failure returns at once and may leave a handle or a statement behind; cache_init cleans up
// through close_db.
bool open_db() {
  Log.debug("SQLite version {}", sqlite3_libversion());
  const char* folder = g_config.cachePath ? g_config.cachePath : "";
  std::string path = io::fs_path_to_string(io::fs_path_from_string(folder) / "dawn_cache.db");
  Log.debug("Using dawn cache at {}", path);
  if (!sqlite::set_aside_if_damaged(path, Log)) return false;
  // SQLite usually hands back a connection even when opening fails. It carries the error text and
  // still has to be closed.
  int rc = sqlite3_open(path.c_str(), &db);
  if (rc != SQLITE_OK) {
    sqlite::log_open_failure(db, rc, path, Log);
    return false;
  }
  std::string error;
  rc = sqlite::exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", {}, &error);
  if (rc != SQLITE_OK) {
    sqlite::log_open_failure(db, rc, path, Log);
    return false;
  }
  if (!ensure_schema_up_to_date()) {
    Log.error("Failed to validate schema");
    return false;
  }
  // The column order here is what load_from_cache and copy_row read by index: 0 value, 1 size, 2
  // compressed.
  const char* load = "SELECT value, size, compressed FROM cache WHERE key = ?";
  const char* store = "REPLACE INTO cache (key, value, size, compressed) VALUES (?, ?, ?, ?)";
  if (sqlite3_prepare_v3(db, load, -1, SQLITE_PREPARE_PERSISTENT, &load_stmt, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db, store, -1, SQLITE_PREPARE_PERSISTENT, &store_stmt, nullptr) != SQLITE_OK) {
    Log.error("Failed to prepare statement: {}", sqlite3_errmsg(db));
    return false;
  }
  return true;
}

// With cache_mutex held.
bool cache_init() {
  // Tested before `db`, so after a failure each call returns here without touching the disk.
  if (cache_broken) return false;
  if (db) return true;
  if (!open_db()) {
    Log.error("SQLite DB init failed");
    cache_broken = true;
    close_db();
    return false;
  }
  Log.debug("SQLite cache init succeeded");
  return true;
}

// Copies a found row into the caller's buffer; false when nothing usable was copied.
bool copy_row(size_t stored, void* value, size_t valueSize) {
  // The pointer belongs to the statement and is valid only until it is stepped or reset, so the
  // caller resets after this function returns.
  const void* blob = sqlite3_column_blob(load_stmt, 0);
  size_t blobSize = size_t(sqlite3_column_bytes(load_stmt, 0));
  if (sqlite3_column_int(load_stmt, 2) != 0) {
    // The output is bounded by valueSize, which the caller has checked to equal `stored`. A blob
    // that unpacks to more is reported as an error, one that unpacks to less is caught by the size
    // test below.
    size_t got = ZSTD_decompress(value, valueSize, blob, blobSize);
    if (ZSTD_isError(got)) {
      Log.error("zstd decompression error: {}", ZSTD_getErrorName(got));
      return false;
    }
    if (got != stored) {
      Log.error("zstd decompression size mismatch: expected {}, got {}", stored, got);
      return false;
    }
    return true;
  }
  // A damaged row whose blob is shorter than its recorded size reads as missing.
  if (valueSize > 0 && (!blob || blobSize < valueSize)) {
    Log.error("Cache entry is missing raw value data");
    return false;
  }
  if (valueSize > 0) std::memcpy(value, blob, valueSize);
  return true;
}

}  // namespace

// Returns the size of the stored value, or 0 for a miss or a failure. A null `value` only asks for
// the size, so a caller can query, allocate and call again. With a buffer of another size nothing
// is copied and the stored size is still returned.
size_t load_from_cache(const void* key, size_t keySize, void* value, size_t valueSize, void*) {
  std::lock_guard lock(cache_mutex);
  if (!cache_init()) return 0;
  sqlite::Transaction tx(db, Log, false);
  if (!tx.active()) {
    Log.error("Failed to open load transaction");
    return 0;
  }
  Key k = key_of(key, keySize);
  check(sqlite3_bind_blob(load_stmt, 1, k.data(), int(k.size()), SQLITE_TRANSIENT));
  size_t result = 0;
  bool copied = false;
  int rc = sqlite3_step(load_stmt);
  if (rc == SQLITE_ROW) {
    size_t stored = size_t(sqlite3_column_int64(load_stmt, 1));
    result = stored;
    if (value && valueSize == stored) {
      copied = copy_row(stored, value, valueSize);
      if (!copied) result = 0;
    }
  } else if (rc != SQLITE_DONE) {
    Log.error("Looking up cache key failed: {}", sqlite3_errmsg(db));
  }
  // Done before the transaction ends, so the statement no longer holds a read open when the
  // rollback runs.
  check(sqlite3_reset(load_stmt));
  // Only a real copy counts as use; a size query alone does not protect a row from pruning.
  if (copied) cache_keys_used.push_back(k);
  return result;  // the read-only transaction rolls back
}

// Nothing is returned to the caller: a store that fails is logged and the old row, if any, stays,
// because the transaction rolls back.
void store_to_cache(const void* key, size_t keySize, const void* value, size_t valueSize, void*) {
  std::lock_guard lock(cache_mutex);
  if (!cache_init()) return;
  sqlite::Transaction tx(db, Log, true);
  if (!tx.active()) {
    Log.error("Failed to open store transaction");
    return;
  }
  size_t bound = ZSTD_compressBound(valueSize);
  if (ZSTD_isError(bound)) {
    Log.error("Failed to calculate ZSTD_compressBound: {}", ZSTD_getErrorName(bound));
    return;
  }
  // The buffer only grows and is reused by later stores, which saves an allocation for each blob.
  if (compress_buffer.size() < bound) compress_buffer.resize(bound);
  size_t packed = ZSTD_compress(compress_buffer.data(), compress_buffer.size(), value, valueSize, 0);
  if (ZSTD_isError(packed)) {
    Log.error("ZSTD compression error: {}", ZSTD_getErrorName(packed));
    return;
  }
  Key k = key_of(key, keySize);
  // 1000 bytes that pack to 400 are stored packed; 20 bytes that pack to 29 are stored raw. An
  // empty value is stored raw as well, since its packed form is never shorter.
  bool compressed = packed < valueSize;
  check(sqlite3_bind_blob(store_stmt, 1, k.data(), int(k.size()), SQLITE_TRANSIENT));
  if (compressed) {
    // SQLITE_STATIC makes no copy, so the buffer must stay untouched until the step is done. The
    // held mutex ensures that.
    check(sqlite3_bind_blob64(store_stmt, 2, compress_buffer.data(), packed, SQLITE_STATIC));
  } else {
    // A zero-length blob must still be a blob, not NULL, for the NOT NULL column.
    static const uint8_t empty = 0;
    check(sqlite3_bind_blob64(store_stmt, 2, valueSize ? value : &empty, valueSize, SQLITE_TRANSIENT));
  }
  check(sqlite3_bind_int64(store_stmt, 3, sqlite3_int64(valueSize)));
  check(sqlite3_bind_int(store_stmt, 4, compressed ? 1 : 0));
  if (sqlite3_step(store_stmt) == SQLITE_DONE) {
    // The key is remembered only once the row is committed.
    if (tx.commit()) cache_keys_used.push_back(k);
  } else {
    Log.error("Failed to insert row: {}", sqlite3_errmsg(db));
  }
  check(sqlite3_reset(store_stmt));
  // A reset keeps the bindings, so this drops the statement's pointer into compress_buffer before
  // a later store resizes it.
  check(sqlite3_bind_null(store_stmt, 2));
  check(sqlite3_bind_null(store_stmt, 4));
}

namespace {

// Copies the remembered keys into a temporary table that the prune DELETE can test against. Runs
// inside the caller's transaction, so a false return undoes the partial fill.
bool fill_used_keys() {
  std::string error;
  // The table lives as long as the connection, so a second prune finds it again and has to empty
  // it first.
  if (sqlite::exec(db,
                   "CREATE TEMP TABLE IF NOT EXISTS cache_keys_used (key BLOB PRIMARY KEY NOT NULL);"
                   "DELETE FROM cache_keys_used;",
                   {}, &error) != SQLITE_OK) {
    Log.error("Failed to prepare dawn cache prune key table: {}", error);
    return false;
  }
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO cache_keys_used (key) VALUES (?)", -1, &insert, nullptr) !=
      SQLITE_OK) {
    Log.error("Failed to prepare dawn cache prune key insert: {}", sqlite3_errmsg(db));
    return false;
  }
  bool ok = true;
  for (const Key& k : cache_keys_used) {
    // No copy is needed, because `k` outlives the step and the binding is cleared before the loop
    // moves on.
    if (sqlite3_bind_blob(insert, 1, k.data(), int(k.size()), SQLITE_STATIC) != SQLITE_OK) {
      Log.error("Failed to bind dawn cache prune key: {}", sqlite3_errmsg(db));
      ok = false;
      break;
    }
    if (sqlite3_step(insert) != SQLITE_DONE) {
      Log.error("Failed to insert dawn cache prune key: {}", sqlite3_errmsg(db));
      ok = false;
      break;
    }
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
  }
  sqlite3_finalize(insert);
  return ok;
}

// Returns nothing when the count could not be read, which differs from a table with zero rows.
std::optional<int64_t> count_rows() {
  const char* sql = "SELECT COUNT(*) FROM cache";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    Log.error("Failed to prepare statement '{}': {}", sql, sqlite3_errmsg(db));
    return std::nullopt;
  }
  std::optional<int64_t> n;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
  } else {
    Log.error("Failed to execute statement '{}': {}", sql, sqlite3_errmsg(db));
  }
  sqlite3_finalize(stmt);
  return n;
}

}  // namespace

// After deleting, the file is vacuumed once a quarter or more of its rows went,
// and the WAL is truncated.
void cache_prune() {
  std::lock_guard lock(cache_mutex);
  if (!cache_init()) return;
  // With an empty list the DELETE below would remove every row, throwing away a good cache after a
  // run that used no blobs.
  if (cache_keys_used.empty()) {
    Log.warn("Skipping Dawn cache prune because no cache keys were used");
    return;
  }
  int64_t total = 0, deleted = 0;
  {
    sqlite::Transaction tx(db, Log, true);
    if (!tx.active()) {
      Log.error("Failed to open dawn cache prune transaction");
      return;
    }
    if (!fill_used_keys()) return;
    // Counted before the delete, as the vacuum test needs the original number of rows.
    std::optional<int64_t> n = count_rows();
    if (!n) return;
    total = *n;
    std::string error;
    if (sqlite::exec(db,
                     "DELETE FROM cache WHERE NOT EXISTS ("
                     "  SELECT 1 FROM cache_keys_used WHERE cache_keys_used.key = cache.key)",
                     {}, &error) != SQLITE_OK) {
      Log.error("Failed to prune dawn cache rows: {}", error);
      return;
    }
    // Read right after the DELETE, since a later row change on this connection would replace the
    // number.
    deleted = sqlite3_changes64(db);
    // The block ends the transaction here because VACUUM cannot run inside one.
    if (!tx.commit()) return;
  }
  if (deleted == 0) {
    Log.debug("Dawn cache prune completed; no stale entries found");
    return;
  }
  Log.info("Pruned {} stale Dawn cache entries", deleted);
  std::string error;
  // With 200 rows, 50 deleted gives 5000 >= 5000 and vacuums; 49 gives 4900 and skips straight to
  // the checkpoint. Integer arithmetic avoids rounding.
  if (total > 0 && deleted * 100 >= total * 25 && sqlite::exec(db, "VACUUM;", {}, &error) != SQLITE_OK) {
    Log.warn("Failed to vacuum dawn cache after pruning: {}", error);
    return;
  }
  if (sqlite::exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", {}, &error) != SQLITE_OK) {
    Log.warn("Failed to checkpoint dawn cache WAL: {}", error);
  }
}

void cache_shutdown() {
  compress_buffer.clear();
  cache_keys_used.clear();
  // Both statements must go before sqlite3_close, which otherwise reports the connection as busy.
  // The handles are cleared so that a later load or store opens the database afresh.
  if (load_stmt) check(sqlite3_finalize(load_stmt));
  if (store_stmt) check(sqlite3_finalize(store_stmt));
  load_stmt = store_stmt = nullptr;
  if (db) check(sqlite3_close(db));
  db = nullptr;
  // A failed open turns the cache off for this run only; the next one tries again.
  cache_broken = false;
}

}  // namespace zezedo::webgpu
