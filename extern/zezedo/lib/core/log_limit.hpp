#pragma once
// Limits on repeated log lines, for messages that bad data could trigger on
// every frame. The limits count per session of the layer: shutting it down
// lets each message through again in the next.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace zezedo {

namespace detail {
// Moved on by reset_log_limits; a limit that sees a new value starts over.
inline std::atomic<uint32_t> g_logLimitEpoch{0};
}  // namespace detail

// Every limit below starts over; from zezedo_shutdown.
inline void reset_log_limits() { detail::g_logLimitEpoch.fetch_add(1, std::memory_order_relaxed); }

// Lets a message through its first `max` times.
class RepeatLimit {
 public:
  explicit constexpr RepeatLimit(uint32_t max) : m_max(max) {}
  bool allow() {
    startOverIfReset();
    return m_count.fetch_add(1, std::memory_order_relaxed) < m_max;
  }

 private:
  // Two threads meeting a reset at once may each let one more line through;
  // for log lines that is harmless.
  void startOverIfReset() {
    const uint32_t epoch = detail::g_logLimitEpoch.load(std::memory_order_relaxed);
    if (m_epoch.exchange(epoch, std::memory_order_relaxed) != epoch) m_count.store(0, std::memory_order_relaxed);
  }

  uint32_t m_max;
  std::atomic<uint32_t> m_count{0};
  std::atomic<uint32_t> m_epoch{0};
};

// Lets a message through once per value; values from 255 up share one slot.
class OncePerValue {
 public:
  bool first(uint32_t value) {
    const uint32_t epoch = detail::g_logLimitEpoch.load(std::memory_order_relaxed);
    if (m_epoch.exchange(epoch, std::memory_order_relaxed) != epoch)
      for (auto& word : m_seen) word.store(0, std::memory_order_relaxed);
    const uint32_t slot = value < 255 ? value : 255;
    const uint64_t bit = uint64_t{1} << (slot % 64);
    return (m_seen[slot / 64].fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
  }

 private:
  std::atomic<uint64_t> m_seen[4]{};
  std::atomic<uint32_t> m_epoch{0};
};

// Lets a message through once per 64-bit key (a digest of what it is about).
class OncePerKey {
 public:
  bool first(uint64_t key) {
    const uint32_t epoch = detail::g_logLimitEpoch.load(std::memory_order_relaxed);
    std::lock_guard lock(m_mutex);
    if (m_epoch != epoch) {
      m_epoch = epoch;
      m_seen.clear();
    }
    return m_seen.insert(key).second;
  }

 private:
  std::mutex m_mutex;
  std::unordered_set<uint64_t> m_seen;
  uint32_t m_epoch = 0;
};

}  // namespace zezedo
