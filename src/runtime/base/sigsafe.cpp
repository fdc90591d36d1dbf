/*
 * Builds text in a SafeText and sends it out with write(2) instead of stdio, so that signal
 * handlers can report. Numbers are rendered digit by digit, and the calls chain into one piece of
 * text. Guest backtrace and trace ring come in through hooks that are skipped while null.
 */
#include "runtime/base/sigsafe.h"

#include <errno.h>
#include <unistd.h>

#include "runtime/base/log.h"
#include "runtime/base/timebase.h"

namespace rt {

void (*g_safeGuestBacktrace)(int fd) = nullptr;
void (*g_safeTraceRing)(int fd, int count) = nullptr;

SafeText& SafeText::ptr(const void* p) {
  auto v = reinterpret_cast<uintptr_t>(p);
  if (!v) return add("(nil)");
  add("0x");
  // Counts the hex digits needed: 0x1a3 gives 3. The limit is tested first because shifting a
  // 64-bit value by 64 is undefined.
  int digits = 1;
  while (digits < 16 && (v >> (4 * digits))) ++digits;
  for (int i = digits - 1; i >= 0; --i) add("0123456789abcdef"[(v >> (4 * i)) & 0xF]);
  return *this;
}

SafeText& SafeText::dec(u64 v, int width) {
  char tmp[24];
  int n = 0;
  // Runs at least once, so zero prints as "0". Digits come out lowest first and are added in
  // reverse below.
  do {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  for (int i = n; i < width; ++i) add(' ');
  while (n) add(tmp[--n]);
  return *this;
}

SafeText& SafeText::seconds(u64 millis) {
  char tmp[32];
  int n = 0;
  u64 frac = millis % 1000, whole = millis / 1000;
  // Built backwards and padded to nine characters like logf's "%9.3f": 12345 is stored as "543.21"
  // and comes out as "   12.345".
  tmp[n++] = char('0' + frac % 10);
  tmp[n++] = char('0' + frac / 10 % 10);
  tmp[n++] = char('0' + frac / 100);
  tmp[n++] = '.';
  do {
    tmp[n++] = char('0' + whole % 10);
    whole /= 10;
  } while (whole);
  for (int i = n; i < 9; ++i) add(' ');
  while (n) add(tmp[--n]);
  return *this;
}

void writeAll(int fd, const char* s, size_t n) {
  while (n) {
    ssize_t w = write(fd, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      // Other errors drop the rest without a word to the caller.
      return;
    }
    s += w;
    n -= size_t(w);
  }
}

u64 logMillis() {
  u64 ticks = tbNow() - s_t0Tb.load(std::memory_order_relaxed);
  // Adding half of kTbHz rounds to the nearest millisecond.
  return (ticks * 1000 + kTbHz / 2) / kTbHz;
}

void logRaw(const char* tag, const char* message) {
  SafeText t;
  t.add('[').seconds(logMillis()).add(' ').add(tag);
  // Pads the tag to six characters, matching "%-6s" in logf.
  for (size_t i = strlen(tag); i < 6; ++i) t.add(' ');
  t.add("] ").add(message).add('\n');
  writeAll(2, t);
}

void describeAddrInto(SafeText& out, u32 addr) {
  out.hex8(addr);
  if (const char* name = symName(addr)) out.add(" (").add(name).add(')');
}

void writeGuestParts(int fd, bool withHeader) {
  if (g_safeGuestBacktrace) g_safeGuestBacktrace(fd);
  if (!g_trace || !g_safeTraceRing) return;
  static const char kHeader[] = "recent guest functions (oldest first):\n";
  if (withHeader) writeAll(fd, kHeader, sizeof kHeader - 1);
  g_safeTraceRing(fd, kTraceTail);
}

}  // namespace rt
