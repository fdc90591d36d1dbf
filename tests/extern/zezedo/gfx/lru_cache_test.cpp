/*
 * Exercises the byte budget, pinning, recency order and age sweep of LruCache through its public
 * calls. Most cases use a small wrapper whose eviction callback records the evicted values in
 * order, so a case can compare what left with what stayed. Budget cases hand the result of insert
 * on to trim, which evicts from the least recently used end and steps over pinned entries. Age
 * cases advance the clock by hand, one tick at a time.
 */
#include "zezedo/lib/core/lru_cache.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zezedo::gfx::LruCache;
using zezedo::gfx::LruCacheLimits;

// Values record their evictions by name; keys are small integers.
struct Cache {
  // Declared before lru so that it is destroyed after it; the callback held by lru writes here.
  std::vector<std::string> evicted;
  LruCache<int, std::string> lru;
  // The callback captures this, so a Cache has to stay where it was built: a copy would push into
  // the first object's list.
  explicit Cache(LruCacheLimits limits) : lru(limits, [this](const std::string& value) { evicted.push_back(value); }) {}

  // Lists the keys in iteration order, the most recently used first.
  std::vector<int> keys() {
    std::vector<int> out;
    for (auto it = lru.begin(); it != lru.end(); ++it) out.push_back(it->key);
    return out;
  }
};

TEST(LruCache, InsertUnderAnExistingKeyEvictsTheOldValueOnce) {
  Cache c({100});
  c.lru.insert(1, "old", 10, false);
  c.lru.insert(1, "new", 20, false);
  EXPECT_EQ(c.evicted, (std::vector<std::string>{"old"}));
  EXPECT_EQ(c.lru.size(), 1u);
  EXPECT_EQ(c.lru.total_bytes(), 20u);
  EXPECT_EQ(c.lru.find(1).value()->value, "new");
}

TEST(LruCache, TrimEvictsTheLeastRecentlyUsed) {
  Cache c({100});
  c.lru.insert(1, "older", 60, false);
  c.lru.trim(c.lru.insert(2, "newer", 50, false));
  EXPECT_EQ(c.evicted, (std::vector<std::string>{"older"}));
  EXPECT_EQ(c.keys(), (std::vector<int>{2}));

  // A find makes an entry the newest, so the other one goes.
  c.lru.insert(3, "third", 40, false);
  c.lru.find(2);
  // The find put 2 ahead of 3. 50 + 40 + 30 = 120 is over 100, and dropping the 40 of "third"
  // leaves 80.
  c.lru.trim(c.lru.insert(4, "fourth", 30, false));
  EXPECT_EQ(c.keys(), (std::vector<int>{4, 2}));
  EXPECT_EQ(c.evicted.back(), "third");
}

TEST(LruCache, PinnedEntriesStayAndDoNotCount) {
  Cache c({100});
  c.lru.trim(c.lru.insert(1, "big", 200, true));
  EXPECT_TRUE(c.evicted.empty());
  EXPECT_EQ(c.lru.pinned_bytes(), 200u);
  EXPECT_EQ(c.lru.pinned_count(), 1u);
  // Larger than the whole budget on its own: gone as soon as it is unpinned.
  c.lru.unpin(1);
  EXPECT_EQ(c.evicted, (std::vector<std::string>{"big"}));
  EXPECT_TRUE(c.lru.empty());
  EXPECT_EQ(c.lru.total_bytes(), 0u);
  EXPECT_EQ(c.lru.pinned_bytes(), 0u);
  EXPECT_EQ(c.lru.pinned_count(), 0u);
}

TEST(LruCache, TrimStepsOverPinnedEntriesAtTheBack) {
  Cache c({100});
  c.lru.insert(1, "pinned a", 80, true);
  c.lru.insert(2, "pinned b", 80, true);
  c.lru.insert(3, "loose", 60, false);
  // Only loose bytes count: 60 + 60 = 120 is over 100. The walk from the back passes 1 and 2, then
  // evicts 3.
  c.lru.trim(c.lru.insert(4, "newest", 60, false));
  EXPECT_EQ(c.evicted, (std::vector<std::string>{"loose"}));
  EXPECT_EQ(c.keys(), (std::vector<int>{4, 2, 1}));
  // Unpinning puts an entry's bytes back on the budget.
  c.lru.unpin(2);
  // The 80 bytes released join the 60 of entry 4, and 140 is over 100.
  EXPECT_EQ(c.evicted.back(), "pinned b");
  c.lru.pin(c.lru.find(4).value());
  // The second pin of the same entry must not count again: 80 + 60 = 140 bytes in two entries.
  c.lru.pin(c.lru.find(4).value());
  EXPECT_EQ(c.lru.pinned_count(), 2u);
  EXPECT_EQ(c.lru.pinned_bytes(), 140u);
}

TEST(LruCache, AgeSweep) {
  Cache c({1000, 32, 16});
  auto tickTo = [&](uint64_t tick) {
    while (c.lru.current_tick() < tick) c.lru.tick();
  };
  tickTo(15);
  c.lru.insert(1, "at 15", 1, false);
  tickTo(16);
  c.lru.insert(2, "at 16", 1, false);
  c.lru.insert(3, "pinned at 16", 1, true);
  tickTo(32);  // age 17: kept
  EXPECT_EQ(c.lru.size(), 3u);
  tickTo(47);
  EXPECT_EQ(c.lru.size(), 3u);  // no sweep between multiples of the interval
  tickTo(48);                   // age 33 goes; age 32 stays
  EXPECT_EQ(c.evicted, (std::vector<std::string>{"at 15"}));
  // The entry from tick 16 is past the limit by now, while the pinned one survives at age 80.
  tickTo(96);
  EXPECT_EQ(c.evicted, (std::vector<std::string>{"at 15", "at 16"}));
  EXPECT_EQ(c.keys(), (std::vector<int>{3}));
}

TEST(LruCache, WithoutAnAgeLimitTheClockStands) {
  Cache c({100});
  c.lru.insert(1, "a", 1, false);
  for (int i = 0; i < 100; ++i) c.lru.tick();
  EXPECT_EQ(c.lru.current_tick(), 0u);
  EXPECT_EQ(c.lru.begin()->lastUse, 0u);
  EXPECT_TRUE(c.evicted.empty());
}

TEST(LruCache, FindOnTheFrontOnlyStamps) {
  Cache c({100, 100, 0});
  c.lru.insert(1, "a", 1, false);
  c.lru.insert(2, "b", 1, false);
  c.lru.tick();
  c.lru.tick();
  // Entry 2 is already in front, so the order holds, but its stamp must still move to tick 2.
  EXPECT_EQ(c.lru.find(2).value()->lastUse, 2u);
  EXPECT_EQ(c.keys(), (std::vector<int>{2, 1}));
  EXPECT_FALSE(c.lru.find(9).has_value());
}

TEST(LruCache, SetMaxBytesTrimsAndDestructionSkipsOnEvict) {
  // Shared with the callback so that the count can still be read after the cache is gone.
  auto evictions = std::make_shared<int>(0);
  {
    LruCache<int, int> lru({100}, [evictions](const int&) { ++*evictions; });
    for (int i = 0; i < 5; ++i) lru.insert(i, i, 20, false);
    // The five entries of 20 fill the budget of 100 exactly; 40 leaves room for the newest two, so
    // three go.
    lru.set_max_bytes(40);
    EXPECT_EQ(*evictions, 3);
    EXPECT_EQ(lru.begin()->key, 4);
  }
  EXPECT_EQ(*evictions, 3);
  EXPECT_EQ(zezedo::gfx::RenderTextureCacheLimits.maxBytes, 64u << 20);
  EXPECT_EQ(*zezedo::gfx::RenderTextureCacheLimits.maxAgeTicks, 32u);
  EXPECT_EQ(zezedo::gfx::RenderTextureCacheLimits.ageCheckInterval, 16u);
}

}  // namespace
