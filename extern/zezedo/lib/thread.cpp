#include "thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <mutex>

#include "platform/sdl/thread.h"

namespace zezedo::thread {
namespace {

// Pinning to processors that share a cache is not done on this platform;
// the request is only remembered.
std::mutex sDomainMutex;
bool sDomainConfigured = false;

sdl3::ThreadPriority sdl_priority(Priority priority) {
  switch (priority) {
    case Priority::Low: return sdl3::THREAD_PRIORITY_LOW;
    case Priority::High: return sdl3::THREAD_PRIORITY_HIGH;
    default: return sdl3::THREAD_PRIORITY_NORMAL;
  }
}

}  // namespace

void set_current(const Options& options) {
  if (!options.name.empty()) {
    // Linux keeps 15 bytes of a thread name; a longer one is refused whole.
    // Cut on a character boundary so the name stays valid UTF-8.
    size_t length = std::min<size_t>(options.name.size(), 15);
    while (length > 0 && length < options.name.size() && (uint8_t(options.name[length]) & 0xc0) == 0x80) --length;
    pthread_setname_np(pthread_self(), options.name.substr(0, length).c_str());
  }
  // Raising priority may need rights the process lacks; the thread then
  // runs at the priority it has.
  sdl3::SetCurrentThreadPriority(sdl_priority(options.priority));
  if (options.cacheDomain == 1) {
    std::lock_guard lock(sDomainMutex);
    sDomainConfigured = true;
  }
}

Thread::Thread(Options options, std::function<void(std::stop_token)> body)
    : thread_([options = std::move(options), body = std::move(body)](std::stop_token stop) {
        set_current(options);
        body(stop);
      }) {}

namespace internal {
bool cache_domain_configured() {
  std::lock_guard lock(sDomainMutex);
  return sDomainConfigured;
}
}  // namespace internal

}  // namespace zezedo::thread
