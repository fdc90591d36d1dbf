#pragma once
// A cache of GPU resources under a byte budget: least recently used entries
// go first, pinned entries stay whatever the budget says and do not count
// against it, and entries unused for too many ticks can be swept.

#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace zezedo::gfx {

struct LruCacheLimits {
  uint64_t maxBytes = 0;                  // budget of the unpinned entries
  std::optional<uint64_t> maxAgeTicks{};  // entries older than this are swept
  uint64_t ageCheckInterval = 0;          // the sweep runs on multiples of it; 0: never
};

inline constexpr LruCacheLimits RenderTextureCacheLimits{64ull << 20, 32, 16};

// Not thread-safe: the owner serialises every call.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class LruCache {
 public:
  struct Entry {
    Key key;
    Value value;
    uint64_t size;
    uint64_t lastUse;
    bool pinned;
  };
  using List = std::list<Entry>;
  using Position = typename List::iterator;
  using EvictFn = std::function<void(const Value&)>;

  explicit LruCache(LruCacheLimits limits, EvictFn onEvict = {}) : m_limits(limits), m_onEvict(std::move(onEvict)) {}
  LruCache(const LruCache&) = delete;
  LruCache& operator=(const LruCache&) = delete;
  // Destroying the cache releases the values without calling onEvict.
  ~LruCache() = default;

  // Replaces an entry under the same key (its value goes through onEvict).
  // Does not trim: an owner inserting an unpinned entry calls trim with it.
  Position insert(Key key, Value value, uint64_t size, bool pinned) {
    if (auto old = m_index.find(key); old != m_index.end()) erase(old->second);
    m_entries.push_front(Entry{std::move(key), std::move(value), size, m_tick, pinned});
    const Position pos = m_entries.begin();
    m_index.emplace(pos->key, pos);
    m_totalBytes += size;
    if (pinned) {
      m_pinnedBytes += size;
      ++m_pinnedCount;
    }
    return pos;
  }

  void erase(Position pos) {
    if (m_onEvict) m_onEvict(pos->value);
    m_totalBytes -= pos->size;
    if (pos->pinned) {
      m_pinnedBytes -= pos->size;
      --m_pinnedCount;
    }
    m_index.erase(pos->key);
    m_entries.erase(pos);
  }

  // Stamps the entry with the current tick and moves it to the front.
  std::optional<Position> find(const Key& key) {
    const auto it = m_index.find(key);
    if (it == m_index.end()) return std::nullopt;
    const Position pos = it->second;
    pos->lastUse = m_tick;
    if (pos != m_entries.begin()) m_entries.splice(m_entries.begin(), m_entries, pos);
    return pos;
  }

  void pin(Position pos) {
    if (pos->pinned) return;
    pos->pinned = true;
    m_pinnedBytes += pos->size;
    ++m_pinnedCount;
  }

  // The entry's bytes count against the budget again, at once.
  void unpin(const Key& key) {
    const auto it = m_index.find(key);
    if (it == m_index.end() || !it->second->pinned) return;
    const Position pos = it->second;
    pos->pinned = false;
    m_pinnedBytes -= pos->size;
    --m_pinnedCount;
    trim(pos);
  }

  // Evicts from the back until the unpinned bytes fit, stepping over pinned
  // entries. `fresh`, an entry just inserted or unpinned, is dropped first
  // when it alone is larger than the budget.
  void trim(std::optional<Position> fresh = std::nullopt) {
    if (fresh && !(*fresh)->pinned && (*fresh)->size > m_limits.maxBytes) erase(*fresh);
    Position cursor = m_entries.end();
    while (m_totalBytes - m_pinnedBytes > m_limits.maxBytes && cursor != m_entries.begin()) {
      const Position before = std::prev(cursor);
      if (before->pinned)
        cursor = before;
      else
        erase(before);
    }
  }

  // Advances the clock; on every ageCheckInterval-th tick drops unpinned
  // entries last used more than maxAgeTicks ago. The list is newest first,
  // so the sweep stops at the first young entry from the back.
  void tick() {
    if (!m_limits.maxAgeTicks) return;
    ++m_tick;
    if (m_limits.ageCheckInterval == 0 || m_tick % m_limits.ageCheckInterval != 0) return;
    Position cursor = m_entries.end();
    while (cursor != m_entries.begin()) {
      const Position before = std::prev(cursor);
      if (m_tick - before->lastUse <= *m_limits.maxAgeTicks) break;
      if (before->pinned)
        cursor = before;
      else
        erase(before);
    }
  }

  void set_max_bytes(uint64_t bytes) {
    m_limits.maxBytes = bytes;
    trim();
  }

  void set_tick(uint64_t tick) { m_tick = tick; }

  const LruCacheLimits& limits() const { return m_limits; }
  uint64_t current_tick() const { return m_tick; }
  uint64_t total_bytes() const { return m_totalBytes; }
  uint64_t pinned_bytes() const { return m_pinnedBytes; }
  uint64_t pinned_count() const { return m_pinnedCount; }
  size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  // Newest first.
  Position begin() { return m_entries.begin(); }
  Position end() { return m_entries.end(); }

 private:
  LruCacheLimits m_limits;
  EvictFn m_onEvict;
  List m_entries;
  std::unordered_map<Key, Position, Hash> m_index;
  uint64_t m_tick = 0;
  uint64_t m_totalBytes = 0;
  uint64_t m_pinnedBytes = 0;
  uint64_t m_pinnedCount = 0;
};

}  // namespace zezedo::gfx
