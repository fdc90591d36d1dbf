#pragma once
// The bound on decoded replacement pictures held at once. A reader enters
// the gate with a picture's size once its header is read and before it takes
// the picture's memory; the pass travels with the picture until it is
// uploaded or dropped, so the workers never run ahead of the frames that
// publish their results. A picture larger than the whole bound waits until
// it is alone.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace zezedo::gfx {

class DecodeGate {
 public:
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)), bytes_(other.bytes_) {}
    Pass& operator=(Pass&& other) noexcept {
      if (this != &other) {
        release();
        gate_ = std::exchange(other.gate_, nullptr);
        bytes_ = other.bytes_;
      }
      return *this;
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() { release(); }
    explicit operator bool() const { return gate_ != nullptr; }
    void release();

   private:
    friend class DecodeGate;
    Pass(DecodeGate* gate, uint64_t bytes) : gate_(gate), bytes_(bytes) {}
    DecodeGate* gate_ = nullptr;
    uint64_t bytes_ = 0;
  };

  explicit DecodeGate(uint64_t bound) : bound_(bound) {}

  // Waits for room. An empty pass once the gate is closed.
  Pass enter(uint64_t bytes);
  // Wakes every waiter with an empty pass; entering fails until reopened.
  void close();
  void reopen();
  uint64_t in_use() const;
  void set_bound(uint64_t bound);

 private:
  void leave(uint64_t bytes);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t bound_;
  uint64_t inUse_ = 0;
  uint32_t holders_ = 0;
  bool closed_ = false;
};

}  // namespace zezedo::gfx
