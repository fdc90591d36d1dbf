#pragma once
// Named worker threads of the layer.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace zezedo::thread {

struct Options {
  std::string name;      // an empty name leaves the thread unnamed
  int32_t priority = 1;  // 0 low, 1 normal, 2 high
  int32_t cacheDomain = 0;
};

// Names the calling thread and sets its priority.
void set_current(const Options& options);

// The name as the system takes it: Linux keeps 15 bytes, cut on a character
// boundary.
std::string system_thread_name(const std::string& name);

// A joinable thread that names itself first; destruction requests a stop and
// joins.
class Thread {
 public:
  Thread() = default;
  Thread(Options options, std::function<void(std::stop_token)> body);
  Thread(Thread&&) = default;
  Thread& operator=(Thread&&) = default;

  bool joinable() const { return thread_.joinable(); }
  void request_stop() { thread_.request_stop(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::jthread thread_;
};

}  // namespace zezedo::thread
