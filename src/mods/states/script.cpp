// J5_STATE_SCRIPT: saves and loads at fixed guest times, for tests and
// recordings. "5:save:2,12:load:2" saves slot 2 five seconds after the
// first retrace and loads it seven seconds later.
#include <cstdlib>
#include <cstring>
#include <deque>

#include "mods/states/states_internal.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"

namespace rt::state::detail {
namespace {

bool s_parsed = false;
bool s_started = false;
u64 s_start = 0;
std::deque<Step> s_steps;

}  // namespace

std::vector<Step> parseScript(const char* text) {
  std::vector<Step> steps;
  if (!text) return steps;
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    const f64 seconds = strtod(p, &end);
    // A step without "seconds:" ends the script here.
    if (end == p || *end != ':') break;
    p = end + 1;
    const char* opEnd = p;
    while (*opEnd && *opEnd != ':' && *opEnd != ',') ++opEnd;
    i32 op = 0;
    if (opEnd - p >= 4 && strncmp(p, "save", 4) == 0) op = i32(Op::Save);
    if (opEnd - p >= 4 && strncmp(p, "load", 4) == 0) op = i32(Op::Load);
    p = opEnd;
    i32 slot = 1;
    if (*p == ':') {
      slot = i32(strtol(p + 1, &end, 10));
      p = end;
    }
    if (op != 0) steps.push_back({seconds, op, slot});
    while (*p && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return steps;
}

void runScript() {
  if (!s_parsed) {
    s_parsed = true;
    const std::vector<Step> steps = parseScript(getenv("J5_STATE_SCRIPT"));
    s_steps.assign(steps.begin(), steps.end());
  }
  if (s_steps.empty()) return;
  const u64 now = tbNow();
  if (!s_started) {
    s_started = true;
    s_start = now;
  }
  const Step step = s_steps.front();
  if (f64(now - s_start) / f64(kTbHz) < step.seconds) return;
  s_steps.pop_front();
  logf("state", "script: %s slot %d", step.op == i32(Op::Save) ? "save" : "load", step.slot);
  request(Op(step.op), step.slot);
}

void forgetScriptForTest() {
  s_parsed = false;
  s_started = false;
  s_start = 0;
  s_steps.clear();
}

}  // namespace rt::state::detail
