/*
 * Counts the offscreen and debug-group calls in g_pending instead of recording them. They share
 * sFrame, so whichever comes first logs the one warning for all of them.
 */
#include "gx/pending.hpp"

#include <algorithm>
#include <atomic>

#include "gx/command_processor.hpp"
#include "log_limit.hpp"
#include "logging.hpp"

namespace zezedo::gx {

PendingCalls g_pending{};

namespace {

constexpr Module GxLog{"zezedo::gx"};

// A piece that is not here yet: one line about it for the whole run.
struct Missing {
  const Module& log;
  const char* what;
  RepeatLimit said{1};
  void note() {
    if (said.allow()) log.warn("{}", what);
  }
};

Missing sFrame{GxLog, "offscreen passes and debug groups are not recorded yet"};

}  // namespace

}  // namespace zezedo::gx

namespace zezedo::gfx {

using gx::g_pending;

void begin_offscreen(uint32_t, uint32_t) {
  gx::sFrame.note();
  ++g_pending.offscreenBegins;
}
void end_offscreen() {
  gx::sFrame.note();
  ++g_pending.offscreenEnds;
}
void push_debug_group(const std::string& label) {
  gx::sFrame.note();
  ++g_pending.debugGroups;
  g_pending.lastDebugText = label;
}
// Pops add to the same counter as pushes, so a balanced pair leaves it 2 higher, and lastDebugText
// keeps the last label.
void pop_debug_group() {
  gx::sFrame.note();
  ++g_pending.debugGroups;
}
void insert_debug_marker(const std::string& label) {
  gx::sFrame.note();
  ++g_pending.debugGroups;
  g_pending.lastDebugText = label;
}

}  // namespace zezedo::gfx
