/*
 * Counts bytes and holders under one mutex; each change that may let a waiter go on is followed by
 * waking all of them to test the condition again.
 */
#include "zezedo/lib/gfx/replacement/decode_gate.hpp"

namespace zezedo::gfx {

void DecodeGate::Pass::release() {
  // The exchange empties the pass first, so a second release does nothing.
  if (DecodeGate* gate = std::exchange(gate_, nullptr)) gate->leave(bytes_);
}

DecodeGate::Pass DecodeGate::enter(uint64_t bytes) {
  std::unique_lock lock(mutex_);
  // The first comparison refuses a sum that wraps, and holders_ == 0 admits a picture larger than
  // bound_ once nothing else is held.
  cv_.wait(lock, [&] { return closed_ || holders_ == 0 || (inUse_ + bytes >= inUse_ && inUse_ + bytes <= bound_); });
  if (closed_) return {};
  inUse_ += bytes;
  ++holders_;
  return Pass(this, bytes);
}

void DecodeGate::leave(uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    inUse_ -= bytes;
    --holders_;
  }
  cv_.notify_all();
}

void DecodeGate::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

void DecodeGate::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

uint64_t DecodeGate::in_use() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

void DecodeGate::set_bound(uint64_t bound) {
  {
    std::lock_guard lock(mutex_);
    bound_ = bound;
  }
  cv_.notify_all();
}

}  // namespace zezedo::gfx
