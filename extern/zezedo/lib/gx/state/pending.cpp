#include "zezedo/lib/gx/state/pending.hpp"

#include <algorithm>
#include <atomic>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"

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

Missing sFrame{GxLog, "debug groups are not recorded"};

}  // namespace

}  // namespace zezedo::gx

namespace zezedo::gfx {

using gx::g_pending;

// Offscreen passes belong to the open frame; the counts let the stream's
// tests see them without one.
void begin_offscreen(uint32_t width, uint32_t height) {
  ++g_pending.offscreenBegins;
  if (FrameSink* frame = open_frame()) frame->begin_offscreen(width, height);
}
void end_offscreen() {
  ++g_pending.offscreenEnds;
  if (FrameSink* frame = open_frame()) frame->end_offscreen();
}
void push_debug_group(const std::string& label) {
  gx::sFrame.note();
  ++g_pending.debugGroups;
  g_pending.lastDebugText = label;
}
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
