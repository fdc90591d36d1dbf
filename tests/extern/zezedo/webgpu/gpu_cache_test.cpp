// The GPU blob cache on real SQLite files, read back with the sqlite3 command.
#include "zezedo/lib/webgpu/gpu_cache.hpp"

#include <random>

#include "../gfx/cache_support.h"

namespace {

using cache_test::sqlite3_cmd;
using namespace zezedo::webgpu;

// Opens nothing itself: the cache opens its database at the first store or load. The tear-down
// closes the cache before the base class handles the folder.
class GpuCache : public cache_test::CacheFolder {
 protected:
  void TearDown() override {
    cache_shutdown();
    CacheFolder::TearDown();
  }
  std::filesystem::path db() const { return dir / "dawn_cache.db"; }
  // The same seed gives the same bytes on every run. Random bytes do not shrink under compression,
  // so these values are stored raw.
  static std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
  }
  static std::string key(int i) { return "key-" + std::to_string(i); }
  void store(const std::string& k, const std::vector<uint8_t>& v) {
    store_to_cache(k.data(), k.size(), v.data(), v.size(), nullptr);
  }
  // Loads the way the device does: the size first, then the bytes.
  std::vector<uint8_t> load(const std::string& k) {
    // A null buffer asks only for the size. Zero means a miss and gives an empty vector, as does a
    // second call that reports a different size.
    size_t size = load_from_cache(k.data(), k.size(), nullptr, 0, nullptr);
    std::vector<uint8_t> v(size);
    if (size && load_from_cache(k.data(), k.size(), v.data(), v.size(), nullptr) != size) return {};
    return v;
  }
};

TEST_F(GpuCache, StoresAndLoadsWithTheSchemaAndJournalTheFileSays) {
  std::vector<uint8_t> text(5000, 'a');
  std::vector<uint8_t> random = noise(3000, 1);
  store("text", text);
  store("random", random);
  EXPECT_EQ(load("text"), text);
  EXPECT_EQ(load("random"), random);
  EXPECT_EQ(load_from_cache("missing", 7, nullptr, 0, nullptr), 0u);
  // The cache lets go of the database before the separate sqlite3 process reads it.
  cache_shutdown();

  EXPECT_EQ(sqlite3_cmd(db(), ".schema"),
            "CREATE TABLE zezedo_schema(value INTEGER);\n"
            "CREATE TABLE cache (\n"
            "  key BLOB PRIMARY KEY NOT NULL,\n"
            "  value BLOB NOT NULL,\n"
            "  size INTEGER NOT NULL,\n"
            "  compressed INTEGER NOT NULL\n"
            ");\n");
  EXPECT_EQ(sqlite3_cmd(db(), "PRAGMA journal_mode"), "wal\n");
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT value FROM zezedo_schema"), "2\n");
  // Compressed only where that saves space; sizes are the uncompressed ones.
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT size, compressed, length(value) < size FROM cache ORDER BY size"),
            "3000|0|0\n5000|1|1\n");
}

// The stored key is the printed hash with its bytes in reverse: 00112233445566778899aabbccddeeff
// is stored as ffeeddccbbaa99887766554433221100.
TEST_F(GpuCache, KeysAreXxh128LowHalfThenHighHalfLittleEndian) {
  store("abc", {1, 2, 3});
  cache_shutdown();
  std::string hex = sqlite3_cmd(db(), "SELECT hex(key) FROM cache");
  // xxhsum -H2 prints the 128-bit value high half first, big-endian.
  std::string sum = cache_test::run("printf abc | xxhsum -H2");
  ASSERT_GE(sum.size(), 32u);
  std::string big = sum.substr(0, 32);
  std::string expected;
  // Half 1 starts at digit 16, the low 64 bits, and goes first; counting i down from 7 reverses
  // the bytes within each half.
  for (int half : {1, 0})
    for (int i = 7; i >= 0; i--) expected += big.substr(half * 16 + i * 2, 2);
  // SQLite's hex() prints upper-case digits, xxhsum lower-case ones.
  for (auto& ch : expected) ch = char(toupper(ch));
  EXPECT_EQ(hex, expected + "\n");
}

TEST_F(GpuCache, ABufferOfTheWrongSizeGetsTheSizeAndIsNotMarkedUsed) {
  std::vector<uint8_t> v = noise(100, 2);
  store("wrong", v);
  store("right", v);
  cache_shutdown();  // a new run: nothing used yet

  std::vector<uint8_t> small(10, 0xEE);
  // The call returns the stored size, 100, and leaves the ten bytes as they were. Such a refused
  // load does not count as a use, so the prune below removes this row and keeps the one that was
  // really loaded.
  EXPECT_EQ(load_from_cache("wrong", 5, small.data(), small.size(), nullptr), 100u);
  EXPECT_EQ(small, std::vector<uint8_t>(10, 0xEE));
  EXPECT_EQ(load("right"), v);
  cache_prune();
  cache_shutdown();
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT count(*) FROM cache"), "1\n");
  EXPECT_EQ(cache_test::count_log("Pruned 1 stale Dawn cache entries"), 1);
}

// 100 rows of a page or more each, so deleted rows leave free pages unless vacuumed.
struct PruneCase {
  // How many of the 100 rows are left unloaded, and so are removed by the prune.
  int stale;
  bool vacuumed;
};
class GpuCachePrune : public GpuCache, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(GpuCachePrune, VacuumsFromAQuarterOfTheRows) {
  for (int i = 0; i < 100; i++) store(key(i), noise(5000, uint32_t(i)));
  cache_shutdown();
  // Loading marks a row as used in this run. With 24 stale, keys 0 to 23 are skipped and 76 rows
  // survive.
  for (int i = GetParam().stale; i < 100; i++) ASSERT_EQ(load(key(i)).size(), 5000u);
  cache_prune();
  EXPECT_EQ(cache_test::count_log("Pruned " + std::to_string(GetParam().stale) + " stale Dawn cache entries"), 1);
  cache_shutdown();
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT count(*) FROM cache"), std::to_string(100 - GetParam().stale) + "\n");
  std::string freePages = sqlite3_cmd(db(), "PRAGMA freelist_count");
  // The limit includes the quarter itself: 24 of 100 rows leave free pages in the file, 25 of 100
  // trigger the vacuum that gives them back.
  if (GetParam().vacuumed) {
    EXPECT_EQ(freePages, "0\n");
  } else {
    EXPECT_NE(freePages, "0\n");
  }
}
INSTANTIATE_TEST_SUITE_P(Rows, GpuCachePrune, ::testing::Values(PruneCase{24, false}, PruneCase{25, true}),
                         [](const auto& info) { return std::to_string(info.param.stale) + "Stale"; });

TEST_F(GpuCache, TheWalIsTruncatedAfterAPrune) {
  store("a", {1});
  store("b", {2});
  cache_shutdown();
  // Only one of the two rows is used, so the prune has a row to delete and therefore something to
  // write.
  load("a");
  cache_prune();
  // Still open: the checkpoint emptied the WAL file.
  EXPECT_EQ(std::filesystem::file_size(dir / "dawn_cache.db-wal"), 0u);
}

TEST_F(GpuCache, ASchemaOneDatabaseLosesItsBlobs) {
  // The old database is made by hand before the cache is first used, because the load below is
  // what opens and converts it.
  cache_test::run("sqlite3 '" + db().string() +
                  "' 'CREATE TABLE zezedo_schema(value INTEGER); INSERT INTO zezedo_schema VALUES (1);"
                  "CREATE TABLE cache (key BLOB, value BLOB); INSERT INTO cache VALUES (x\"00\", x\"01\");'");
  EXPECT_EQ(load_from_cache("x", 1, nullptr, 0, nullptr), 0u);
  cache_shutdown();
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT value FROM zezedo_schema"), "2\n");
  // The old row is dropped, not converted: the table is empty and has the new columns.
  EXPECT_EQ(sqlite3_cmd(db(), "SELECT count(*) FROM cache"), "0\n");
  EXPECT_NE(sqlite3_cmd(db(), ".schema cache").find("compressed INTEGER NOT NULL"), std::string::npos);
}

TEST_F(GpuCache, DamagedRowsReadAsMisses) {
  std::vector<uint8_t> text(5000, 'b');
  store("packed", text);
  store("raw", noise(64, 3));
  cache_shutdown();
  // A compressed blob that is not zstd, and a raw blob shorter than its size.
  sqlite3_cmd(db(), "UPDATE cache SET value = x'0102030405' WHERE compressed = 1");
  sqlite3_cmd(db(), "UPDATE cache SET value = x'0102' WHERE compressed = 0");
  // Both buffers have the recorded sizes, 5000 and 64, so the loads get past the size check and
  // reach the damaged values.
  std::vector<uint8_t> big(5000), raw(64);
  EXPECT_EQ(load_from_cache("packed", 6, big.data(), big.size(), nullptr), 0u);
  EXPECT_EQ(load_from_cache("raw", 3, raw.data(), raw.size(), nullptr), 0u);
  EXPECT_TRUE(cache_test::log_has_prefix("zstd decompression error: "));
  EXPECT_EQ(cache_test::count_log("Cache entry is missing raw value data"), 1);
  // The device stores again and the row is whole once more.
  store("packed", text);
  EXPECT_EQ(load("packed"), text);
}

TEST_F(GpuCache, AFailedOpenTurnsTheCacheOffForTheRun) {
  std::string missing = (dir / "not-there").string();
  zezedo::g_config.cachePath = missing.c_str();
  // The first store tries to open the database and fails, because the folder does not exist.
  store("a", {1, 2, 3});
  EXPECT_EQ(cache_test::count_log("SQLite DB init failed"), 1);
  // From here on an open would succeed, so the absent file and the unchanged log count show that
  // no second attempt is made. Only cache_shutdown clears the failure.
  std::filesystem::create_directory(missing);
  store("a", {1, 2, 3});
  EXPECT_EQ(load_from_cache("a", 1, nullptr, 0, nullptr), 0u);
  cache_prune();
  EXPECT_FALSE(std::filesystem::exists(missing + "/dawn_cache.db"));
  EXPECT_EQ(cache_test::count_log("SQLite DB init failed"), 1);  // not tried again
  // The next run opens it, now that the folder is there.
  cache_shutdown();
  store("a", {1, 2, 3});
  EXPECT_EQ(load("a"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(std::filesystem::exists(missing + "/dawn_cache.db"));
}

}  // namespace
