#pragma once
// How the layer's long-lived threads set themselves up, and a thread that
// does so before its body runs.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace zezedo::thread {

enum Priority : int32_t { Low = 0, Normal = 1, High = 2 };

struct Options {
  std::string name;             // empty: left as it is
  int32_t priority = Normal;    // a Priority; anything else counts as normal
  int32_t cacheDomain = 0;      // 1: join the shared cache domain
};

void set_current(const Options& options);

// The name as the system takes it: Linux keeps 15 bytes, cut on a character
// boundary.
std::string system_thread_name(const std::string& name);

// Destroying it asks the body to stop, then joins.
class Thread {
 public:
  Thread() = default;
  Thread(Options options, std::function<void(std::stop_token)> body);
  Thread(Thread&&) = default;
  Thread& operator=(Thread&&) = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool joinable() const { return thread_.joinable(); }
  void request_stop() { thread_.request_stop(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::jthread thread_;
};

namespace internal {
// Whether the calling thread asked for the shared cache domain.
bool cache_domain_configured();
}  // namespace internal

}  // namespace zezedo::thread
