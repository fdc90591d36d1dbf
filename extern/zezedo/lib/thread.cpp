#include "thread.hpp"

#include <pthread.h>
#include <sys/resource.h>

#include <atomic>

#include "logging.hpp"

namespace zezedo::thread {

namespace {
constexpr Module Log{"zezedo"};
std::atomic<bool> sPrioritySaid{false};
}  // namespace

std::string system_thread_name(const std::string& name) {
  constexpr size_t kMax = 15;
  if (name.size() <= kMax) return name;
  size_t cut = kMax;
  // Back off continuation bytes so a character is never split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

void set_current(const Options& options) {
  if (!options.name.empty()) pthread_setname_np(pthread_self(), system_thread_name(options.name).c_str());
  // Only normal priority is asked for so far; raising it needs privileges
  // the program does not have.
  if (options.priority != 1 && !sPrioritySaid.exchange(true))
    Log.info("thread priority {} for \"{}\" is left at normal", options.priority, options.name);
}

Thread::Thread(Options options, std::function<void(std::stop_token)> body)
    : thread_([options = std::move(options), body = std::move(body)](std::stop_token token) {
        set_current(options);
        body(token);
      }) {}

}  // namespace zezedo::thread
