// The pipeline cache's database: "pipeline_cache.db" in the cache folder,
// the read-only seed "initial_pipeline_cache.db" beside the program merged
// into it at every open, the start-up load, and the writer thread that
// keeps recording from ever waiting on the disk.
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache_internal.hpp"
#include "zezedo/lib/host/thread.hpp"
#include "zezedo/lib/gfx/pipeline_cache/sdl_vfs.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"
#include "zezedo/lib/host/io.hpp"
#include "zezedo/lib/sqlite/sqlite.hpp"

namespace zezedo::gfx {
namespace {

// Changing this number makes open_pipeline_cache_db drop and recreate the table, losing its rows,
// and makes a seed file that still carries the old number unusable.
constexpr int kPipelineCacheSchema = 1;
const Module Log{"zezedo::gfx::pipeline_cache"};

const char* const kLoadSql =
    "SELECT config, first_frame_used FROM pipeline_cache WHERE type = ? AND config_version = ? "
    "ORDER BY first_frame_used ASC, rowid ASC";
// A row already present keeps the lower frame: stored 120 and incoming 300 leaves 120, while
// incoming 40 replaces it. The other updated columns take the incoming values.
const char* const kUpsertSql =
    "INSERT INTO pipeline_cache (type, hash, config_version, config_size, config, first_frame_used) "
    "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(type, hash) DO UPDATE SET "
    "config_version = excluded.config_version, config_size = excluded.config_size, config = excluded.config, "
    "first_frame_used = MIN(pipeline_cache.first_frame_used, excluded.first_frame_used)";
const char* const kSeedRowsSql =
    "SELECT type, hash, config_version, config_size, config, first_frame_used FROM pipeline_cache";

std::atomic<sqlite3*> g_pipelineCacheDb{nullptr};
sqlite3_stmt* g_pipelineCacheLoadStmt = nullptr;
sqlite3_stmt* g_pipelineCacheUpsertStmt = nullptr;
std::atomic<bool> g_pipelineCacheBroken{false};

std::deque<PipelineCacheWrite> g_pipelineCacheWriteQueue;
std::mutex g_pipelineCacheWriterMutex;
bool g_pipelineCacheWriterStop = false;
std::condition_variable g_pipelineCacheWriterCv;
std::thread g_pipelineCacheWriterThread;

// Run inside the schema transaction, so a failure part way leaves the old table in place. Clearing
// zezedo_schema before the insert leaves a single version row for version_check_sql to match.
std::string schema_script() {
  return fmt::format(
      "DROP TABLE IF EXISTS pipeline_cache;\n"
      "CREATE TABLE pipeline_cache (\n"
      "  type INTEGER NOT NULL,\n"
      "  hash INTEGER NOT NULL,\n"
      "  config_version INTEGER NOT NULL,\n"
      "  config_size INTEGER NOT NULL,\n"
      "  config BLOB NOT NULL,\n"
      "  first_frame_used INTEGER NOT NULL,\n"
      "  PRIMARY KEY (type, hash)\n"
      ");\n"
      "CREATE INDEX pipeline_cache_load_order_idx\n"
      "  ON pipeline_cache(type, config_version, first_frame_used);\n"
      "DELETE FROM zezedo_schema;\n"
      "INSERT INTO zezedo_schema VALUES ({});",
      kPipelineCacheSchema);
}

std::string version_check_sql() {
  return fmt::format("SELECT 1 FROM zezedo_schema WHERE value = {}", kPipelineCacheSchema);
}

std::string cache_db_path() {
  const char* folder = g_config.cachePath ? g_config.cachePath : "";
  return io::fs_path_to_string(io::fs_path_from_string(folder) / "pipeline_cache.db");
}

std::string seed_db_path() {
  std::string base = g_config.basePath ? g_config.basePath : "";
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
  return base + "initial_pipeline_cache.db";
}

// Runs the version check; nullopt when it failed, with the message in error.
std::optional<bool> has_schema_version(sqlite3* db, std::string& error) {
  // The callback runs per matching row, so no match leaves this false. That tells a database of
  // another version apart from a query that failed, for instance because zezedo_schema does not
  // exist.
  bool found = false;
  auto onRow = [&](int, char**, char**) {
    found = true;
    return 0;
  };
  if (sqlite::exec(db, version_check_sql(), onRow, &error) != SQLITE_OK) return std::nullopt;
  return found;
}

const char* errmsg() { return sqlite3_errmsg(g_pipelineCacheDb.load()); }

// Closes the connection and turns persistence off; a second call finds nothing left to release.
// The flag goes up first so that recording stops queueing writes. Statements are finalized before
// the close because sqlite3_close refuses a connection that still has some. A transaction must be
// ended by the caller beforehand.
void pipeline_cache_abort() {
  g_pipelineCacheBroken = true;
  if (g_pipelineCacheLoadStmt) sqlite3_finalize(g_pipelineCacheLoadStmt);
  if (g_pipelineCacheUpsertStmt) sqlite3_finalize(g_pipelineCacheUpsertStmt);
  g_pipelineCacheLoadStmt = g_pipelineCacheUpsertStmt = nullptr;
  if (sqlite3* db = g_pipelineCacheDb.exchange(nullptr)) sqlite3_close(db);
}

// Needs the upsert statement prepared, and leaves the transaction to the caller, who gives up the
// whole batch on false. The statement is reused from row to row, so it is reset and unbound after
// a failure as well as after a success.
bool write_pipeline_cache_record(const PipelineCacheWrite& row) {
  sqlite3_stmt* s = g_pipelineCacheUpsertStmt;
  struct Bind {
    int rc;
    const char* message;
  };
  // The hash keeps its bits as a signed integer, so 0xFFFFFFFFFFFFFFFF is stored as -1 and
  // seed_row casts it back. An empty configuration is bound from a non-null pointer, since a null
  // one would bind SQL NULL and break the column's NOT NULL rule.
  const Bind binds[] = {
      {sqlite3_bind_int(s, 1, int(row.type)), "Failed to bind pipeline cache type: {}"},
      {sqlite3_bind_int64(s, 2, sqlite3_int64(row.hash)), "Failed to bind pipeline cache hash: {}"},
      {sqlite3_bind_int(s, 3, int(row.configVersion)), "Failed to bind pipeline cache config version: {}"},
      {sqlite3_bind_int(s, 4, int(row.config.size())), "Failed to bind pipeline cache config size: {}"},
      {sqlite3_bind_blob64(s, 5, row.config.empty() ? "" : static_cast<const void*>(row.config.data()),
                           row.config.size(), SQLITE_TRANSIENT),
       "Failed to bind pipeline cache config blob: {}"},
      {sqlite3_bind_int64(s, 6, sqlite3_int64(row.firstFrameUsed)),
       "Failed to bind pipeline cache first-frame-used: {}"},
  };
  bool ok = true;
  for (const Bind& b : binds) {
    if (b.rc != SQLITE_OK) {
      Log.error(fmt::runtime(b.message), errmsg());
      ok = false;
      break;
    }
  }
  if (ok && sqlite3_step(s) != SQLITE_DONE) {
    Log.error("Failed to upsert pipeline cache row: {}", errmsg());
    ok = false;
  }
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return ok;
}

// On success the caller owns the connection and must close it. A seed that cannot be opened is
// logged only as information, and the cache goes on without it. A seed of another schema version
// is refused, whether older or newer.
std::optional<sqlite3*> open_pipeline_cache_seed_db(const std::string& path) {
  if (register_sdl_vfs() != SQLITE_OK) {
    Log.warn("Failed to register SDL pipeline cache seed VFS");
    return std::nullopt;
  }
  sqlite3* seed = nullptr;
  if (sqlite3_open_v2(path.c_str(), &seed, SQLITE_OPEN_READONLY | SQLITE_OPEN_PRIVATECACHE, kSdlVfsName) != SQLITE_OK) {
    sqlite3_close(seed);
    Log.info("No bundled initial pipeline cache found at '{}'", path);
    return std::nullopt;
  }
  std::string error;
  std::optional<bool> found = has_schema_version(seed, error);
  if (!found) {
    Log.warn("Failed to read bundled pipeline cache schema from '{}': {}", path, error);
  } else if (!*found) {
    Log.warn("Bundled pipeline cache '{}' does not use schema version {}", path, kPipelineCacheSchema);
  } else {
    return seed;
  }
  sqlite3_close(seed);
  return std::nullopt;
}

// Reads one seed row into a write; nullopt for a row that breaks the table's rules.
std::optional<PipelineCacheWrite> seed_row(sqlite3_stmt* rows) {
  int type = sqlite3_column_int(rows, 0);
  sqlite3_int64 hash = sqlite3_column_int64(rows, 1);
  int version = sqlite3_column_int(rows, 2);
  int size = sqlite3_column_int(rows, 3);
  const void* blob = sqlite3_column_blob(rows, 4);
  int bytes = sqlite3_column_bytes(rows, 4);
  sqlite3_int64 frame = sqlite3_column_int64(rows, 5);
  // The type must fit one byte and the frame 32 bits, and the stated size must match the blob: a
  // row that states 200 bytes but holds 196 is refused. A null blob passes with size 0, because
  // SQLite returns null for an empty one. A negative hash is legal, being the signed form of a
  // large value.
  if (type < 0 || type > 255 || version < 0 || size < 0 || size != bytes || (!blob && size != 0) || frame < 0 ||
      frame > 0xFFFFFFFFll) {
    return std::nullopt;
  }
  const auto* p = static_cast<const uint8_t*>(blob);
  return PipelineCacheWrite{ShaderType(type), uint64_t(hash), uint32_t(version), std::vector<uint8_t>(p, p + size),
                            uint32_t(frame)};
}

// Merges the seed in one transaction, so a failure leaves the cached rows as they were. Trouble
// reading the seed only rolls back and keeps the cache in use, while a failed write to the cache
// itself shuts persistence down. Rows that break the table's rules are counted and passed over.
void seed_pipeline_cache() {
  if (g_pipelineCacheBroken || !g_pipelineCacheDb || !g_pipelineCacheUpsertStmt) return;
  const std::string path = seed_db_path();
  std::optional<sqlite3*> opened = open_pipeline_cache_seed_db(path);
  if (!opened) return;
  sqlite3* seed = *opened;
  sqlite3_stmt* rows = nullptr;
  auto close_seed = [&] {
    sqlite3_finalize(rows);
    sqlite3_close(seed);
  };
  if (sqlite3_prepare_v2(seed, kSeedRowsSql, -1, &rows, nullptr) != SQLITE_OK) {
    Log.warn("Failed to read bundled pipeline cache rows from '{}': {}", path, sqlite3_errmsg(seed));
    close_seed();
    return;
  }
  std::optional<sqlite::Transaction> tx;
  tx.emplace(g_pipelineCacheDb, Log, true);
  if (!tx->active()) {
    Log.error("Failed to begin pipeline cache seed transaction");
    close_seed();
    pipeline_cache_abort();
    return;
  }
  uint64_t merged = 0, skipped = 0;
  bool writeFailed = false;
  int rc;
  while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
    std::optional<PipelineCacheWrite> row = seed_row(rows);
    if (!row) {
      skipped++;
    } else if (write_pipeline_cache_record(*row)) {
      merged++;
    } else {
      writeFailed = true;
      break;
    }
  }
  if (writeFailed) {
    tx.reset();  // rolls back while the connection is still open
    close_seed();
    pipeline_cache_abort();
    return;
  }
  if (rc != SQLITE_DONE) {
    Log.warn("Failed while reading bundled pipeline cache rows from '{}': {}", path, sqlite3_errmsg(seed));
    tx.reset();
    close_seed();
    return;
  }
  close_seed();
  if (tx->commit())
    Log.info("Seeded pipeline cache from '{}' ({} rows merged, {} rows skipped)", path, merged, skipped);
}

bool open_pipeline_cache_db() {
  sqlite3* db = nullptr;
  const std::string path = cache_db_path();
  if (!sqlite::set_aside_if_damaged(path, Log)) return false;
  int rc = sqlite3_open(path.c_str(), &db);
  g_pipelineCacheDb = db;  // even a failed open returns a handle to close
  if (rc != SQLITE_OK) {
    sqlite::log_open_failure(db, rc, path, Log);
    return false;
  }
  std::string error;
  // Set outside the transaction below, since SQLite cannot switch into WAL mode inside one. With
  // WAL, NORMAL skips the sync on each commit: a power cut may cost the latest rows but does not
  // corrupt the file.
  rc = sqlite::exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", {}, &error);
  if (rc != SQLITE_OK) {
    sqlite::log_open_failure(db, rc, path, Log);
    return false;
  }
  {
    // Early returns in this block roll back through the destructor. The version table is created
    // first so that on a new file the check finds no row rather than failing, and the script then
    // builds the cache table, which must exist before the statements below are prepared.
    sqlite::Transaction tx(db, Log, true);
    if (!tx.active()) {
      Log.error("Failed to begin pipeline cache schema transaction");
      return false;
    }
    if (sqlite::exec(db, "CREATE TABLE IF NOT EXISTS zezedo_schema(value INTEGER);", {}, &error) != SQLITE_OK) {
      Log.error("Failed to create pipeline cache schema table: {}", error);
      return false;
    }
    std::optional<bool> found = has_schema_version(db, error);
    if (!found) {
      Log.error("Failed to read pipeline cache schema version: {}", error);
      return false;
    }
    if (!*found && sqlite::exec(db, schema_script(), {}, &error) != SQLITE_OK) {
      Log.error("Failed to initialize pipeline cache schema: {}", error);
      return false;
    }
    if (!tx.commit()) return false;
  }
  if (sqlite3_prepare_v3(db, kLoadSql, -1, SQLITE_PREPARE_PERSISTENT, &g_pipelineCacheLoadStmt, nullptr) != SQLITE_OK) {
    Log.error("Failed to prepare pipeline cache load statement: {}", sqlite3_errmsg(db));
    return false;
  }
  if (sqlite3_prepare_v3(db, kUpsertSql, -1, SQLITE_PREPARE_PERSISTENT, &g_pipelineCacheUpsertStmt, nullptr) !=
      SQLITE_OK) {
    Log.error("Failed to prepare pipeline cache upsert statement: {}", sqlite3_errmsg(db));
    return false;
  }
  return true;
}

// Opens and seeds once; later calls return true straight away while the connection is open. The
// flag is tested again at the end because seeding may have ended in an abort.
bool prepare_pipeline_cache_db() {
  if (g_pipelineCacheBroken) return false;
  if (g_pipelineCacheDb) return true;
  if (!open_pipeline_cache_db()) {
    pipeline_cache_abort();
    return false;
  }
  seed_pipeline_cache();
  return !g_pipelineCacheBroken;
}

// Deletes older rows only. With version 13, a row of 12 goes, while one of 14 stays and is passed
// over by the load, which asks for an exact version.
bool prune_old_versions(ShaderType type, uint32_t version, const char* message) {
  std::string error;
  std::string sql =
      fmt::format("DELETE FROM pipeline_cache WHERE type = {} AND config_version < {}", int(type), version);
  if (sqlite::exec(g_pipelineCacheDb, sql, {}, &error) == SQLITE_OK) return true;
  Log.error(fmt::runtime(message), error);
  pipeline_cache_abort();
  return false;
}

// The bytes are copied with memcpy because a blob carries no alignment guarantee. The version
// inside them is checked in addition to the column the query matched, since seed_row does not
// compare the two.
bool take_clear_row(const void* blob, int size, uint32_t frame) {
  clear::PipelineConfig config;
  if (!blob || size_t(size) != sizeof config) return false;
  std::memcpy(&config, blob, sizeof config);
  if (config.version != kClearConfigVersion) return false;
  remember_pipeline_config(ShaderType::Clear, config, frame, false);
  return true;
}

// Validity is tested before normalizing, and normalizing comes before remembering, since the key
// is a hash of the final bytes. With g_uberMode at 0 a row marked as uber is dropped. Otherwise an
// unmarked row is remembered twice, as its uber form and as itself, with the same frame, yet
// counts as one row taken.
bool take_gx_row(const void* blob, int size, uint32_t frame) {
  static std::atomic<bool> warned{false};
  gx::PipelineConfig config;
  if (!blob || size_t(size) != sizeof config) return false;
  std::memcpy(&config, blob, sizeof config);
  if (config.version != kGxConfigVersion) return false;
  if (!gx::pipeline_config_valid(config)) {
    if (!warned.exchange(true)) Log.warn("pipeline cache: skipping invalid GX pipeline rows");
    return false;
  }
  gx::normalize_pipeline_config(config);
  bool uberOn = gx::g_uberMode != 0;
  bool marked = gx::is_uber_config(config);
  if (!uberOn && marked) return false;
  if (uberOn && !marked) remember_pipeline_config(ShaderType::GX, gx::uber_pipeline_config(config), frame, false);
  remember_pipeline_config(ShaderType::GX, config, frame, false);
  return true;
}

// Returns how many rows were accepted, or 0 when the database cannot be used. A read error part
// way closes the database but keeps the configurations already remembered, so they are still
// rebuilt.
uint32_t load_pipeline_cache_entries(ShaderType type, uint32_t version) {
  if (!prepare_pipeline_cache_db()) return 0;
  sqlite3_stmt* s = g_pipelineCacheLoadStmt;
  if (sqlite3_bind_int(s, 1, int(type)) != SQLITE_OK) {
    Log.error("Failed to bind pipeline cache load type: {}", errmsg());
    pipeline_cache_abort();
    return 0;
  }
  if (sqlite3_bind_int(s, 2, int(version)) != SQLITE_OK) {
    Log.error("Failed to bind pipeline cache load config version: {}", errmsg());
    pipeline_cache_abort();
    return 0;
  }
  uint32_t count = 0;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const void* blob = sqlite3_column_blob(s, 0);
    int size = sqlite3_column_bytes(s, 0);
    auto frame = uint32_t(sqlite3_column_int64(s, 1));
    bool taken = type == ShaderType::Clear ? take_clear_row(blob, size, frame) : take_gx_row(blob, size, frame);
    if (taken) count++;
  }
  if (rc != SQLITE_DONE) {
    Log.error("Failed to read pipeline cache rows: {}", errmsg());
    pipeline_cache_abort();
  }
  // After a read error pipeline_cache_abort has finalized and nulled the statement, so the global
  // is tested and s is not used again.
  if (g_pipelineCacheLoadStmt) {
    sqlite3_reset(g_pipelineCacheLoadStmt);
    sqlite3_clear_bindings(g_pipelineCacheLoadStmt);
  }
  return count;
}

// Writes whatever has gathered as one transaction, holding the mutex only for the swap. A stop
// request alone does not end it: with rows still queued it makes another round, and it returns
// when the queue is empty. That return leaves the connection open for shutdown_pipeline_cache to
// close.
void pipeline_cache_writer() {
  for (;;) {
    std::deque<PipelineCacheWrite> batch;
    {
      std::unique_lock lock(g_pipelineCacheWriterMutex);
      g_pipelineCacheWriterCv.wait(lock,
                                   [] { return g_pipelineCacheWriterStop || !g_pipelineCacheWriteQueue.empty(); });
      if (g_pipelineCacheWriteQueue.empty()) return;  // stop asked and nothing left
      batch.swap(g_pipelineCacheWriteQueue);
    }
    sqlite::Transaction tx(g_pipelineCacheDb, Log, true);
    if (!tx.active()) {
      Log.error("Failed to begin pipeline cache write transaction");
      break;
    }
    bool ok = true;
    for (const PipelineCacheWrite& row : batch) {
      if (!write_pipeline_cache_record(row)) {
        ok = false;
        break;
      }
    }
    if (!ok) break;  // the transaction rolls back below
    tx.commit();     // a failed commit is logged by the transaction and the batch is lost
  }
  pipeline_cache_abort();  // the session goes on without persistence
}

}  // namespace

namespace detail {

bool pipeline_cache_db_usable() { return !g_pipelineCacheBroken && g_pipelineCacheDb.load() != nullptr; }

// Rows queued before the writer thread exists are kept: it tests the queue before it first sleeps,
// so it needs no notification for them.
void queue_pipeline_cache_write(PipelineCacheWrite row) {
  {
    std::lock_guard lock(g_pipelineCacheWriterMutex);
    g_pipelineCacheWriteQueue.push_back(std::move(row));
  }
  g_pipelineCacheWriterCv.notify_one();
}

}  // namespace detail

namespace {
std::atomic<bool> g_cacheRunning{false};
}  // namespace

void initialize_pipeline_cache() {
  // A program that ends without shutting the layer down must not leave
  // workers or the writer running into the statics' destruction.
  static std::once_flag atExit;
  std::call_once(atExit, [] {
    std::atexit([] {
      if (g_cacheRunning) shutdown_pipeline_cache();
    });
  });
  g_cacheRunning = true;
  g_pipelineCacheBroken = false;
  {
    std::lock_guard lock(g_pipelineCacheWriterMutex);
    g_pipelineCacheWriterStop = false;
  }
  detail::start_pipeline_workers();
  detail::serve_draw_lookups(true);
  if (!prepare_pipeline_cache_db()) {
    // Even with nothing loaded this records the scene layout, so the first begin_pipeline_frame
    // does not rebuild again unless the layout has changed.
    rebuild_pipeline_cache();
    return;
  }
  if (!prune_old_versions(ShaderType::Clear, kClearConfigVersion, "Failed to prune clear pipeline cache rows: {}") ||
      !prune_old_versions(ShaderType::GX, kGxConfigVersion, "Failed to prune GX pipeline cache rows: {}")) {
    rebuild_pipeline_cache();
    return;
  }
  uint32_t clearCount = load_pipeline_cache_entries(ShaderType::Clear, kClearConfigVersion);
  uint32_t gxCount = load_pipeline_cache_entries(ShaderType::GX, kGxConfigVersion);
  // The flag goes up before the rebuild queues anything: a worker that
  // finishes the last build first would otherwise find it still down and the
  // blob cache would go unpruned.
  if (!g_pipelineCacheBroken && clearCount + gxCount > 0) detail::g_gpuCachePrunePending = true;
  rebuild_pipeline_cache();
  if (g_pipelineCacheBroken) return;
  // Started last: until then this thread alone uses the connection and its statements, for
  // seeding, pruning and loading.
  if (prepare_pipeline_cache_db()) g_pipelineCacheWriterThread = std::thread([] {
      thread::set_current({"Pipeline writer", thread::Normal, 0});
      pipeline_cache_writer();
    });
}

void shutdown_pipeline_cache() {
  g_cacheRunning = false;
  detail::serve_draw_lookups(false);
  detail::stop_pipeline_workers();
  // A writer that gave up after an error is still joinable, and has to be joined before a later
  // start can assign a new thread to this object.
  if (g_pipelineCacheWriterThread.joinable()) {
    {
      std::lock_guard lock(g_pipelineCacheWriterMutex);
      g_pipelineCacheWriterStop = true;
    }
    g_pipelineCacheWriterCv.notify_one();
    g_pipelineCacheWriterThread.join();
  } else {
    std::lock_guard lock(g_pipelineCacheWriterMutex);
    g_pipelineCacheWriterStop = false;
  }
  {
    std::lock_guard lock(g_pipelineCacheWriterMutex);
    g_pipelineCacheWriteQueue.clear();
  }
  // Used here as the ordinary close, which is why the broken flag is lowered right after.
  pipeline_cache_abort();
  g_pipelineCacheBroken = false;
  detail::clear_pipeline_registry();
}

}  // namespace zezedo::gfx
