#pragma once
// Limits on repeated log lines, for messages that bad data could trigger on
// every frame.

#include <atomic>
#include <cstdint>

namespace zezedo {

// Lets a message through its first `max` times.
class RepeatLimit {
 public:
  explicit constexpr RepeatLimit(uint32_t max) : m_max(max) {}
  bool allow() { return m_count.fetch_add(1, std::memory_order_relaxed) < m_max; }

 private:
  uint32_t m_max;
  std::atomic<uint32_t> m_count{0};
};

// Lets a message through once per value; values from 255 up share one slot.
class OncePerValue {
 public:
  bool first(uint32_t value) {
    const uint32_t slot = value < 255 ? value : 255;
    const uint64_t bit = uint64_t{1} << (slot % 64);
    return (m_seen[slot / 64].fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
  }

 private:
  std::atomic<uint64_t> m_seen[4]{};
};

}  // namespace zezedo
