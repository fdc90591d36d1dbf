/*
 * Backs the devices under test with globals that a test fills in and inspects. Devices arm slots
 * through schedule, which writes g_due; runUntil then moves g_tb along and calls the handler of
 * each due slot. The disc calls work on g_disc, while toasts, rumble and watched stores pile up in
 * lists. Call reset or powerOn before each case, as the globals outlast it.
 */
#include "dev_fakes.h"

#include <atomic>
#include <cstring>

#include "child.h"
#include "runtime/base/timebase.h"
#include "runtime/hw/hw.h"
#include "runtime/hw/hw_calls.h"
#include "runtime/hw/io.h"
#include "runtime/hw/si.h"
#include "runtime/os/events.h"

namespace devtest {

rt::u64 g_tb = 0;
rt::u64 g_due[11];
FakeDisc g_disc;
std::vector<std::pair<std::string, double>> g_toasts;
std::vector<std::pair<int, rt::u32>> g_rumble;
std::vector<Watched> g_watched;

void runUntil(rt::u64 tb) {
  for (;;) {
    int next = -1;
    for (int s = 0; s < 11; ++s)
      if (g_due[s] && g_due[s] <= tb && (next < 0 || g_due[s] < g_due[next])) next = s;
    if (next < 0) break;
    g_tb = g_due[next];
    // Cleared before the handler runs, so a time the handler arms is kept, and runs in this same
    // call if it falls within tb.
    g_due[next] = 0;
    if (rt::g_eventHandlers[next]) rt::g_eventHandlers[next]();
  }
  g_tb = tb;
}

void reset() {
  rt::tbSetSource([] { return g_tb; });
  g_tb = 1000;
  std::fill(std::begin(g_due), std::end(g_due), 0);
  g_disc = FakeDisc{};
  g_toasts.clear();
  g_rumble.clear();
  rt::siSetRumbleCall([](int port, rt::u32 command) { g_rumble.push_back({port, command}); });
  g_watched.clear();
}

void powerOn(rt::u32 piMask) {
  qvtest::setEnv("J5_NO_CARD", "1");
  reset();
  rt::hwInit();
  std::fill(std::begin(g_due), std::end(g_due), 0);
  rt::ioWrite(0xCC003004, piMask, 4);
}

}  // namespace devtest

namespace rt {

using namespace devtest;

std::atomic<u32> g_irqPending;
std::atomic<u32> g_irqLine;
void (*g_eventHandlers[11])();

// A due time of 0 becomes 1, because 0 means unarmed.
void schedule(int slot, u64 due) { g_due[slot] = due < 1 ? 1 : due; }
void unschedule(int slot) { g_due[slot] = 0; }
bool scheduled(int slot) { return g_due[slot] != 0; }

bool discRead(u64 offset, void* dst, u32 len) {
  const auto& d = g_disc.bytes[g_disc.number];
  // Subtracting after the first test avoids the wrap that offset + len could give. With 0x100000
  // bytes, 0x20 at 0xFFFF0 fails as 0x10 are left.
  if (offset > d.size() || d.size() - offset < len) return false;
  std::memcpy(dst, d.data() + offset, len);
  return true;
}
int discNumber() { return g_disc.number; }
std::string discPath(int disc) { return disc == 0 || disc == 1 ? g_disc.paths[disc] : std::string(); }
bool discInsert(int disc) {
  if (disc != 0 && disc != 1) return false;
  // Counted before the image check, so a failed insert shows too.
  ++g_disc.inserts;
  if (g_disc.paths[disc].empty() || g_disc.bytes[disc].empty()) return false;
  g_disc.number = disc;
  return true;
}
std::string discFileAt(u64 offset) {
  for (const auto& f : g_disc.files)
    if (offset >= f.offset && offset < f.offset + f.size) {
      char buf[32];
      snprintf(buf, sizeof buf, "+0x%llx", static_cast<unsigned long long>(offset - f.offset));
      return f.path + buf;
    }
  return {};
}

void watchHost(u32 addr, u32 len, const char* what) { g_watched.push_back({addr, len, what}); }
void gfx::toast(const std::string& text, f64 seconds) { g_toasts.push_back({text, seconds}); }


}  // namespace rt
