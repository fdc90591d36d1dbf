/*
 * Gives the tests steady and wall time that move only when a test calls advance.
 */
#pragma once
// A clock the test moves by hand.
#include <atomic>

#include "online/discord/presence.h"

namespace qvtest {

struct TestClock final : rt::discord::Clock {
  static constexpr rt::i64 kSecond = 1'000'000'000;
  std::atomic<rt::i64> steady{1000 * kSecond};
  std::atomic<rt::i64> unix{1700000000};
  rt::i64 steadyNs() override { return steady; }
  rt::i64 unixSeconds() override { return unix; }
  // The wall time takes whole seconds: advance(1.5) adds 1,500,000,000 ns to steady and 1 to unix.
  void advance(double seconds) {
    steady += rt::i64(seconds * double(kSecond));
    unix += rt::i64(seconds);
  }
};

}  // namespace qvtest
