#include "zezedo/lib/host/thread.hpp"

#include <pthread.h>

#include <algorithm>

#include "platform/sdl/thread.h"

namespace zezedo::thread {
namespace {

// Pinning to processors that share a cache is not done on this platform;
// the request is only remembered, by the thread that made it.
thread_local bool tInDomain = false;

sdl3::ThreadPriority sdl_priority(int32_t priority) {
  switch (priority) {
    case Low: return sdl3::THREAD_PRIORITY_LOW;
    case High: return sdl3::THREAD_PRIORITY_HIGH;
    default: return sdl3::THREAD_PRIORITY_NORMAL;
  }
}

}  // namespace

std::string system_thread_name(const std::string& name) {
  constexpr size_t kMax = 15;
  if (name.size() <= kMax) return name;
  size_t cut = kMax;
  // Back off continuation bytes so a character is never split.
  while (cut > 0 && (uint8_t(name[cut]) & 0xc0) == 0x80) --cut;
  return name.substr(0, cut);
}

void set_current(const Options& options) {
  if (!options.name.empty()) pthread_setname_np(pthread_self(), system_thread_name(options.name).c_str());
  // Raising priority may need rights the process lacks; the thread then
  // runs at the priority it has.
  sdl3::SetCurrentThreadPriority(sdl_priority(options.priority));
  tInDomain = options.cacheDomain == 1;
}

Thread::Thread(Options options, std::function<void(std::stop_token)> body)
    : thread_([options = std::move(options), body = std::move(body)](std::stop_token stop) {
        set_current(options);
        body(stop);
      }) {}

namespace internal {
bool cache_domain_configured() { return tInDomain; }
}  // namespace internal

}  // namespace zezedo::thread
