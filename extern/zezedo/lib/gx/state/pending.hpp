#pragma once
// Calls from the stream into parts of the layer that are not here yet:
// debug groups (offscreen passes go to the open frame). Each stand-in does
// the least the stream needs and says once what it leaves undone.
// `g_pending` counts the calls, so the stream's effects can be seen
// before those parts exist.

#include <cstdint>
#include <string>

namespace zezedo::gx {

struct PendingCalls {
  uint64_t offscreenBegins = 0;
  uint64_t offscreenEnds = 0;
  uint64_t debugGroups = 0;    // pushes, pops and markers
  uint64_t invalidations = 0;  // texture::invalidate_bindings
  uint64_t evictions = 0;
  std::string lastDebugText;
};
extern PendingCalls g_pending;

}  // namespace zezedo::gx

namespace zezedo::gfx {

void push_debug_group(const std::string& label);
void pop_debug_group();
void insert_debug_marker(const std::string& label);

}  // namespace zezedo::gfx
