// Until the memory card exists there are no changed bytes to write back.
#include "runtime/standins/card_standin.h"

#include <atomic>
#include <mutex>

#include "runtime/quit_calls.h"

namespace rt {
namespace {
std::mutex s_flushMu;
std::atomic<void (*)()> s_hook{nullptr};
}  // namespace

void standin::setCardFlushHook(void (*hook)()) { s_hook = hook; }

void cardFlushNow() {
  std::lock_guard lock(s_flushMu);
  if (auto hook = s_hook.load()) hook();
}

}  // namespace rt
