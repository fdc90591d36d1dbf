// The pipeline cache's database, seed and writer on real SQLite files,
// read back with the sqlite3 command.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "pipeline_fakes.h"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache_internal.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"

namespace {

using namespace zezedo::gfx;
using cache_test::gx_config;
using cache_test::sqlite3_cmd;

// Serves both as the script that creates seeds and as the exact text expected from .schema, so its
// spacing and line breaks matter as much as its columns.
const char* const kSchema =
    "CREATE TABLE zezedo_schema(value INTEGER);\n"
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
    "  ON pipeline_cache(type, config_version, first_frame_used);\n";

// Gives a test its own database in dir and an optional seed in the app folder below it. A start
// and stop pair stands for one session of the program, and a test may run several over the same
// files to see what one session leaves for the next.
class PipelineCacheDb : public cache_test::CacheFolder {
 protected:
  void SetUp() override {
    CacheFolder::SetUp();
    baseDir = (dir / "app").string();
    std::filesystem::create_directory(baseDir);
    // Only the pointer is handed over, so baseDir is a member and must not be reassigned while the
    // cache may read it.
    zezedo::g_config.basePath = baseDir.c_str();
    zezedo::webgpu::g_backendType = wgpu::BackendType::WebGPU;  // builds in order, on this thread
    cache_test::set_scene(1);
    // The mode is a global that one of the tests changes, so it is put back before each test.
    zezedo::gx::g_uberMode = 0;
  }
  void TearDown() override {
    // A test may end with the cache still running, either by design or after a failed assertion.
    // It has to shut down before the folder's own teardown.
    if (running) shutdown_pipeline_cache();
    CacheFolder::TearDown();
  }
  void start() {
    // New builders for each session, so built_ids() shows only what this session built. They must
    // be installed before the cache starts, because loading the stored rows already builds
    // pipelines.
    fakes = std::make_unique<cache_test::FakeBuilders>();
    fakes->install();
    initialize_pipeline_cache();
    running = true;
  }
  void stop() {
    shutdown_pipeline_cache();
    running = false;
  }
  // Requests a configuration as if it were drawn in the given frame. That frame is what the row
  // stores as first_frame_used.
  void use(uint32_t id, uint32_t frame) {
    stand_in::set_current_frame(frame);
    find_pipeline(gx_config(id), scene_render_target_layout(), false);
  }
  std::filesystem::path db() const { return dir / "pipeline_cache.db"; }
  std::filesystem::path seed() const { return std::filesystem::path(baseDir) / "initial_pipeline_cache.db"; }
  // SQLite integers are signed, so callers cast this hash to int64_t before storing or comparing
  // it; a hash with its top bit set appears as a negative number in the table.
  static uint64_t hash_of(const zezedo::gx::PipelineConfig& c) { return config_hash(ShaderType::GX, &c, sizeof c); }

  // Adds a row the way another program would.
  void insert(const std::filesystem::path& file, int type, int64_t hash, int version, const void* bytes, int size,
              int64_t frame) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &h), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "INSERT INTO pipeline_cache VALUES (?, ?, ?, ?, ?, ?)", -1, &s, nullptr),
              SQLITE_OK);
    sqlite3_bind_int(s, 1, type);
    sqlite3_bind_int64(s, 2, hash);
    sqlite3_bind_int(s, 3, version);
    sqlite3_bind_int(s, 4, size);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes during the call.
    sqlite3_bind_blob(s, 5, bytes, size, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 6, frame);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(h);
  }
  void insert_gx(const zezedo::gx::PipelineConfig& c, int64_t frame) {
    // The version column is taken from the configuration itself, so changing c.version beforehand
    // gives a consistent row of another version.
    insert(db(), 1, int64_t(hash_of(c)), int(c.version), &c, int(sizeof c), frame);
  }

  std::string baseDir;
  std::unique_ptr<cache_test::FakeBuilders> fakes;
  bool running = false;
};

TEST_F(PipelineCacheDb, AFreshDatabaseHasTheSchemaAndAWalJournal) {
  start();
  stop();
  EXPECT_EQ(sqlite3_cmd(db(), ".schema"), kSchema);
  // WAL mode is recorded in the database file, so the separate sqlite3 process reports it after
  // the cache has closed.
  EXPECT_EQ(sqlite3_cmd(db(), "PRAGMA journal_mode"), "wal\n");
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT value FROM zezedo_schema"), "1\n");
}

TEST_F(PipelineCacheDb, UsedConfigurationsComeBackInFirstFrameOrder) {
  start();
  use(1, 5);
  use(2, 2);
  use(3, 9);
  stand_in::set_current_frame(7);
  find_pipeline(clear::PipelineConfig{5, true, false, true, 0}, scene_render_target_layout(), false);
  stop();  // the writer is flushed before the database closes
  EXPECT_EQ(sqlite3_cmd(db(),
                        "SELECT type, config_version, config_size, first_frame_used FROM pipeline_cache "
                        "ORDER BY first_frame_used"),
            "1|13|2772|2\n1|13|2772|5\n0|5|8|7\n1|13|2772|9\n");
  auto c2 = gx_config(2);
  // Shows that the stored key is the plain configuration hash, without the render target layout
  // mixed in.
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT hash FROM pipeline_cache WHERE first_frame_used = 2"),
            std::to_string(int64_t(hash_of(c2))) + "\n");

  start();
  // The first frames were 2, 5 and 9 for ids 2, 1 and 3. The clear pipeline from frame 7 is
  // counted separately.
  EXPECT_EQ(fakes->built_ids(), (std::vector<uint32_t>{2, 1, 3}));
  EXPECT_EQ(fakes->clearBuilds, 1);
  EXPECT_TRUE(detail::g_gpuCachePrunePending);  // rows were loaded
  // The host's statistics count them: the start-up's precompile step waits on these.
  const ZezedoFrameStats stats = *zezedo_get_stats();
  // The sum holds whether a loaded pipeline is already built or still waiting in a queue.
  EXPECT_EQ(stats.queuedPipelines + stats.createdPipelines, 4u);
}

TEST_F(PipelineCacheDb, WorkersThatFinishTheRebuildAtOnceStillPruneTheBlobCache) {
  start();
  use(1, 1);
  stop();
  // The first session only had to leave a row behind. This backend gives the second one worker
  // threads, so the queue can run empty while start-up is still under way.
  zezedo::webgpu::g_backendType = wgpu::BackendType::OpenGL;
  start();
  while (pipeline_counters().queuedPipelines != 0) std::this_thread::yield();
  stop();  // the worker that emptied the queue has finished its prune
  EXPECT_EQ(cache_test::count_log("Skipping Dawn cache prune because no cache keys were used"), 1);
}

TEST_F(PipelineCacheDb, ARowKeepsTheEarliestFrameEverUsed) {
  start();
  use(1, 10);
  use(1, 20);  // later: no row
  use(1, 5);   // earlier: a row with 5
  stop();
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT first_frame_used FROM pipeline_cache"), "5\n");
  start();
  // Frame 8 is later than the stored 5, so only configuration 2 adds something to this session.
  use(1, 8);  // loaded at 5: nothing to write
  use(2, 1);
  stop();
  // Ordering by rowid lists the rows as they were inserted: configuration 1 with 5, then
  // configuration 2 with 1.
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT first_frame_used FROM pipeline_cache ORDER BY rowid"), "5\n1\n");
}

TEST_F(PipelineCacheDb, ShutdownFlushesEveryQueuedRow) {
  start();
  // The ids and frames run together from 1 to 300, so the count, minimum and maximum show that
  // neither end of the queue was lost. Stopping right after the loop leaves the rest to the flush.
  for (uint32_t id = 1; id <= 300; id++) use(id, id);
  stop();
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT count(*), min(first_frame_used), max(first_frame_used) FROM pipeline_cache"),
            "300|1|300\n");
}

TEST_F(PipelineCacheDb, OldConfigVersionsArePrunedAndNewerOnesKeptUnloaded) {
  start();
  stop();
  auto old = gx_config(1), current = gx_config(2), newer = gx_config(3);
  // The current GX version is 13, so 12 is to be deleted and 14 left in the file without being
  // loaded. The clear rows below do the same around version 5, with 4 and 6.
  old.version = 12;
  newer.version = 14;
  insert_gx(old, 1);
  insert_gx(current, 2);
  insert_gx(newer, 3);
  clear::PipelineConfig oldClear{4, true, true, true, 0}, newClear{6, true, true, true, 0};
  insert(db(), 0, 11, 4, &oldClear, 8, 1);
  insert(db(), 0, 12, 6, &newClear, 8, 1);
  start();
  EXPECT_EQ(fakes->built_ids(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(fakes->clearBuilds, 0);
  stop();
  // The rows with versions 4 and 12 are gone; the newer ones are still there although nothing was
  // built from them.
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT type, config_version FROM pipeline_cache ORDER BY type, config_version"),
            "0|6\n1|13\n1|14\n");
}

TEST_F(PipelineCacheDb, RowsOfTheWrongSizeOrVersionAreSkipped) {
  start();
  stop();
  auto c = gx_config(1);
  // The size column and the blob agree on 100 bytes, but a GX configuration takes 2772.
  insert(db(), 1, 1, 13, &c, 100, 1);  // short
  c.version = 13;
  std::vector<uint8_t> big(3000, 0);
  // A valid configuration sits at the front of the 3000 bytes, so the length alone has to rule
  // this row out.
  std::memcpy(big.data(), &c, sizeof c);
  insert(db(), 1, 2, 13, big.data(), int(big.size()), 1);  // long
  auto wrongWord = gx_config(2);
  wrongWord.version = 99;  // stored under version 13 but says 99
  insert(db(), 1, 3, 13, &wrongWord, int(sizeof wrongWord), 1);
  clear::PipelineConfig clearWrong{7, true, false, false, 0};
  // The column says version 5 while the configuration itself says 7, the clear counterpart of the
  // GX row above.
  insert(db(), 0, 4, 5, &clearWrong, 8, 1);
  insert(db(), 5, 5, 13, &c, int(sizeof c), 1);  // an unknown type stays unloaded
  start();
  EXPECT_TRUE(fakes->built_ids().empty());
  EXPECT_EQ(fakes->clearBuilds, 0);
  // No row was loaded, so there is no rebuild after which the blob cache would be pruned.
  EXPECT_FALSE(detail::g_gpuCachePrunePending);
  stop();
  // Skipping a row does not delete it: all five are still in the file.
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT count(*) FROM pipeline_cache"), "5\n");
}

TEST_F(PipelineCacheDb, UberShaderModeDecidesWhichGxRowsLoad) {
  start();
  stop();
  insert_gx(gx_config(1), 1);
  insert_gx(zezedo::gx::uber_pipeline_config(gx_config(2)), 2);

  // Set while the cache is stopped, because the mode is applied as the rows are loaded.
  zezedo::gx::g_uberMode = 1;  // a plain row brings its uber-shader configuration first
  start();
  std::multiset<std::pair<uint32_t, bool>> built;  // equal first frames come in any order
  // built and uber run in parallel: entry i of both describes the same build. The plain row of id
  // 1 gives two builds, and the stored uber-shader row of id 2 gives one.
  for (size_t i = 0; i < fakes->built.size(); i++) built.insert({fakes->built[i], fakes->uber[i]});
  EXPECT_EQ(built, (std::multiset<std::pair<uint32_t, bool>>{{1, false}, {1, true}, {2, true}}));
  stop();

  zezedo::gx::g_uberMode = 0;  // stored uber-shader rows are skipped
  start();
  EXPECT_EQ(fakes->built_ids(), (std::vector<uint32_t>{1}));
}

TEST_F(PipelineCacheDb, ADatabaseOfAnotherSchemaVersionStartsEmpty) {
  // The existing table has the right name but only two columns, so a cache that merely reset the
  // version number would fail on its first insert.
  cache_test::run("sqlite3 '" + db().string() +
                  "' 'CREATE TABLE zezedo_schema(value INTEGER); INSERT INTO zezedo_schema VALUES (7);"
                  "CREATE TABLE pipeline_cache(type, hash); INSERT INTO pipeline_cache VALUES (1, 2);'");
  start();
  stop();
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT value FROM zezedo_schema"), "1\n");
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT count(*) FROM pipeline_cache"), "0\n");
  // Comparing the full schema shows that the old table was replaced and not just emptied.
  EXPECT_EQ(sqlite3_cmd(db(), ".schema"), kSchema);
}

// A seed made by the sqlite3 command, as a maintainer would ship one.
void make_seed(const std::filesystem::path& file, const std::string& rows) {
  std::string script = std::string(kSchema) + "INSERT INTO zezedo_schema VALUES (1);\n" + rows;
  // The rows contain quoted blobs such as x'0d000000', and those quotes would end the shell's own
  // quoting on a command line. The script therefore goes through a file.
  std::ofstream(file.string() + ".sql") << script;
  cache_test::run("sqlite3 '" + file.string() + "' < '" + file.string() + ".sql'");
  // The script lies next to the seed, and one test expects the seed to be the only file in that
  // folder.
  std::filesystem::remove(file.string() + ".sql");
}

TEST_F(PipelineCacheDb, TheSeedMergesItsGoodRowsAndCountsTheRest) {
  // The first two rows are merged. The other four each break one rule: type 300, a negative
  // version, a size of 9 for an eight-byte blob, and frame 4294967296, which is one more than 32
  // bits can hold.
  make_seed(seed(),
            "INSERT INTO pipeline_cache VALUES (0, 1, 5, 8, x'0500000001000100', 3);\n"
            "INSERT INTO pipeline_cache VALUES (1, 2, 13, 4, x'0d000000', 4);\n"
            "INSERT INTO pipeline_cache VALUES (300, 3, 5, 8, x'0500000001000100', 0);\n"
            "INSERT INTO pipeline_cache VALUES (0, 4, -1, 8, x'0500000001000100', 0);\n"
            "INSERT INTO pipeline_cache VALUES (0, 5, 5, 9, x'0500000001000100', 0);\n"
            "INSERT INTO pipeline_cache VALUES (0, 6, 5, 8, x'0500000001000100', 4294967296);\n");
  start();
  EXPECT_EQ(
      cache_test::count_log("Seeded pipeline cache from '" + seed().string() + "' (2 rows merged, 4 rows skipped)"), 1)
      << cache_test::log_text();
  EXPECT_EQ(fakes->clearBuilds, 1);  // the merged clear row loads; the 4-byte GX row does not
  stop();
  // The short GX row is stored even though it was not built: merging compares the size column with
  // the blob, while loading compares it with the real configuration size.
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT type, hash, first_frame_used FROM pipeline_cache ORDER BY hash"),
            "0|1|3\n1|2|4\n");
}

TEST_F(PipelineCacheDb, SeedRowsKeepTheLowerFirstFrame) {
  start();
  use(1, 50);
  use(2, 5);
  stop();
  auto c1 = gx_config(1), c2 = gx_config(2);
  // Creates the tables only; the rows follow through insert, which can bind whole configurations
  // as blobs.
  make_seed(seed(), "");
  insert(seed(), 1, int64_t(hash_of(c1)), 13, &c1, int(sizeof c1), 10);
  insert(seed(), 1, int64_t(hash_of(c2)), 13, &c2, int(sizeof c2), 10);
  start();
  // For id 1 the seed's 10 beats the stored 50, and for id 2 the stored 5 beats the seed's 10. The
  // merge comes before the load, so the build order already follows 5 and 10.
  EXPECT_EQ(fakes->built_ids(), (std::vector<uint32_t>{2, 1}));
  stop();
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT first_frame_used FROM pipeline_cache ORDER BY first_frame_used"), "5\n10\n");
}

TEST_F(PipelineCacheDb, AnEmptySeedMergesNothingAndAMissingOneOnlySaysSo) {
  make_seed(seed(), "");
  start();
  EXPECT_EQ(
      cache_test::count_log("Seeded pipeline cache from '" + seed().string() + "' (0 rows merged, 0 rows skipped)"), 1);
  stop();
  std::filesystem::remove(seed());
  {
    // Clears the first session's lines, so that the checks below see only the start without a
    // seed. The log has its own mutex because other threads may write to it.
    std::lock_guard lock(cache_test::g_logMutex);
    cache_test::g_log.clear();
  }
  start();
  EXPECT_EQ(cache_test::count_log("No bundled initial pipeline cache found at '" + seed().string() + "'"), 1);
  // A missing seed is a normal case, so nothing may be logged at warning level or above.
  for (auto& line : cache_test::g_log) EXPECT_LT(line.level, ZEZEDO_LOG_WARNING) << line.text;
  // Opening a missing file with SQLite's default flags would create an empty database here.
  EXPECT_FALSE(std::filesystem::exists(seed()));
}

TEST_F(PipelineCacheDb, ASeedOfAnotherSchemaVersionIsNotMerged) {
  // This seed has no pipeline_cache table at all, so the version has to be checked before any row
  // is read.
  cache_test::run("sqlite3 '" + seed().string() +
                  "' 'CREATE TABLE zezedo_schema(value INTEGER); "
                  "INSERT INTO zezedo_schema VALUES (2);'");
  start();
  EXPECT_EQ(cache_test::count_log("Bundled pipeline cache '" + seed().string() + "' does not use schema version 1"), 1);
  stop();
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT count(*) FROM pipeline_cache"), "0\n");
}

TEST_F(PipelineCacheDb, TheSeedIsReadWithoutJournalsOrWrites) {
  make_seed(seed(), "INSERT INTO pipeline_cache VALUES (0, 1, 5, 8, x'0500000001000100', 3);\n");
  std::string before = cache_test::run("sha256sum < '" + seed().string() + "'");
  std::string trace = (dir / "trace.txt").string();
  // The cache runs in a separate process so that strace can record the files it opens; -f includes
  // those opened by its other threads.
  cache_test::run(std::string(STRACE_COMMAND) + " -f -e trace=openat -o '" + trace + "' '" + TOOL + "' start '" +
                  dirText + "' '" + baseDir + "' 2>&1");
  std::ifstream in(trace);
  std::string line;
  int seedOpens = 0;
  while (std::getline(in, line)) {
    if (line.find("initial_pipeline_cache.db") == std::string::npos) continue;
    EXPECT_EQ(line.find("initial_pipeline_cache.db-"), std::string::npos) << line;  // -journal, -wal, -shm
    EXPECT_NE(line.find("O_RDONLY"), std::string::npos) << line;
    seedOpens++;
  }
  // Without this check, a trace that never mentions the seed would pass the loop above untested.
  EXPECT_GT(seedOpens, 0);
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT count(*) FROM pipeline_cache"), "1\n");
  EXPECT_EQ(cache_test::run("sha256sum < '" + seed().string() + "'"), before);
  for (const auto& entry : std::filesystem::directory_iterator(baseDir))
    EXPECT_EQ(entry.path().filename(), "initial_pipeline_cache.db");
}

TEST_F(PipelineCacheDb, AfterAWriterFailureTheSessionGoesOnAndTheNextStartReopens) {
  start();
  use(1, 1);
  stop();
  start();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
  // Takes SQLite's single write lock and keeps it, so the writer cannot begin its own transaction.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  use(2, 2);
  while (detail::pipeline_cache_db_usable()) std::this_thread::yield();  // the writer gives up
  EXPECT_EQ(cache_test::count_log("Failed to begin pipeline cache write transaction"), 1);
  use(3, 3);  // dropped: nothing is queued any more
  EXPECT_TRUE(pipeline_ready(pipeline_key(hash_of(gx_config(3)), scene_render_target_layout())));  // still built
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  stop();

  start();
  EXPECT_TRUE(detail::pipeline_cache_db_usable());
  use(4, 4);
  stop();
  // Frame 2 was lost with the failed transaction and frame 3 was never queued. The row from the
  // first session and the one after the restart remain.
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT first_frame_used FROM pipeline_cache ORDER BY first_frame_used"), "1\n4\n");
}

TEST_F(PipelineCacheDb, AKilledRunLosesNoCommittedRow) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // A real process is needed: SIGKILL gives it no chance to flush or close, so the files stay just
  // as the last commit left them.
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    execl(TOOL, TOOL, "churn", dirText.c_str(), nullptr);
    // Reached only if execl fails. _exit ends the child without running the test program's exit
    // handlers a second time.
    _exit(127);
  }
  // With the parent's write end closed, the read below returns at once if the child dies early;
  // otherwise it would wait forever.
  close(out[1]);
  char ready[6] = {};
  ASSERT_EQ(read(out[0], ready, 5), 5);
  close(out[0]);

  // Read what has been committed while the writer goes on committing, then kill it.
  std::set<int64_t> committed;
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(reader, 1000);
  while (committed.size() < 3000) {
    // Each pass reads the whole table afresh, so the set ends up holding one consistent view of
    // the committed rows.
    committed.clear();
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT hash FROM pipeline_cache", -1, &s, nullptr), SQLITE_OK);
    while (sqlite3_step(s) == SQLITE_ROW) committed.insert(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // Confirms that the child was still running when the signal came and had not ended by itself.
  ASSERT_TRUE(WIFSIGNALED(status));
  sqlite3_close(reader);

  start();
  EXPECT_TRUE(detail::pipeline_cache_db_usable());
  // Five built at once, the rest queued for the coming frames.
  EXPECT_GE(fakes->built_ids().size() + pipeline_counters().queuedPipelines, committed.size());
  stop();
  EXPECT_EQ(sqlite3_cmd(db(), "PRAGMA integrity_check"), "ok\n");
  std::set<int64_t> after;
  std::istringstream rows(sqlite3_cmd(db(), "SELECT hash FROM pipeline_cache"));
  for (std::string row; std::getline(rows, row);) after.insert(std::stoll(row));
  for (int64_t h : committed) ASSERT_TRUE(after.contains(h)) << h;
}

// A damaged database is moved aside once, named in the log, and a fresh one
// starts that keeps what the session uses; a bad file never turns the cache
// off for good.
TEST_F(PipelineCacheDb, ADamagedDatabaseIsMovedAsideAndAFreshOneStarts) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> damage;
  };
  const Case cases[] = {
      {"truncated", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 1500); }},
      {"garbage", [](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary) << std::string(8192, 'x'); }},
      {"bad header",
       [](const std::filesystem::path& f) {
         // Opening for both reading and writing keeps the existing contents, so only the first 16
         // bytes change. SQLite keeps its file signature there.
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         // The text has 15 characters, and its terminating zero makes up the 16.
         io.write("not a database!", 16);
       }},
  };
  // The log is not cleared between the cases, so each case compares this count with the one it
  // took before the restart.
  auto damaged_lines = [] {
    std::istringstream all(cache_test::log_text());
    int n = 0;
    for (std::string line; std::getline(all, line);) n += line.find("' is damaged (") != std::string::npos;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file moved aside by the previous case would otherwise satisfy the exists check below.
    std::filesystem::remove(db().string() + ".damaged");
    std::filesystem::remove(db());
    start();
    for (uint32_t i = 1; i <= 40; ++i) use(i, i);
    stop();
    ASSERT_EQ(sqlite3_cmd(db(), "PRAGMA wal_checkpoint(TRUNCATE)").empty(), false);
    c.damage(db());
    const int before = damaged_lines();
    start();
    EXPECT_EQ(damaged_lines(), before + 1) << cache_test::log_text();
    EXPECT_TRUE(cache_test::log_has_prefix("Cache database '" + db().string() + "' is damaged ("));
    EXPECT_TRUE(std::filesystem::exists(db().string() + ".damaged"));
    EXPECT_TRUE(detail::pipeline_cache_db_usable());
    use(99, 1);
    stop();
    // One row: the 40 from before went away with the damaged file, and the new file keeps what
    // this session used.
    EXPECT_EQ(sqlite3_cmd(db(), "SELECT count(*) FROM pipeline_cache"), "1\n");
    start();
    stop();
    EXPECT_EQ(damaged_lines(), before + 1) << "the fresh file is kept";
  }
}

}  // namespace
