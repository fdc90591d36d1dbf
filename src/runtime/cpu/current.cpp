// The current guest context and backtrace, as seen from below the threads.
#include "runtime/cpu/current.h"

namespace rt {

namespace {
Ctx& bootCtx() {
  static Ctx boot{};
  return boot;
}
std::string noBacktrace() { return {}; }
}  // namespace

ThreadHooks g_threadHooks = {bootCtx, noBacktrace, nullptr};

Ctx& curCtx() { return g_threadHooks.curCtx(); }
std::string guestBacktrace() { return g_threadHooks.backtrace(); }

}  // namespace rt
