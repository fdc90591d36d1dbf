#pragma once
// Text building that neither allocates nor takes locks, for use inside
// signal handlers, where stdio and malloc may deadlock.
#include <cstring>

#include "runtime/base/types.h"

namespace rt {

class SafeText {
 public:
  SafeText& add(const char* s) {
    while (*s && len_ < kCap - 1) buf_[len_++] = *s++;
    buf_[len_] = 0;
    return *this;
  }
  SafeText& add(char c) {
    if (len_ < kCap - 1) buf_[len_++] = c;
    buf_[len_] = 0;
    return *this;
  }
  // Upper-case hex, zero-padded to `digits`.
  SafeText& hex(u64 v, int digits) {
    for (int i = digits - 1; i >= 0; --i) add("0123456789ABCDEF"[(v >> (4 * i)) & 0xF]);
    return *this;
  }
  SafeText& hex8(u32 v) { return hex(v, 8); }
  // "0x" and lower-case hex without padding, as %p prints.
  SafeText& ptr(const void* p);
  SafeText& dec(u64 v, int width = 0);
  // Milliseconds as %9.3f prints seconds.
  SafeText& seconds(u64 millis);

  const char* c_str() const { return buf_; }
  size_t size() const { return len_; }

 private:
  static constexpr size_t kCap = 2048;
  char buf_[kCap] = {};
  size_t len_ = 0;
};

// Writes all of `s` to a file descriptor with write(2).
void writeAll(int fd, const char* s, size_t n);
inline void writeAll(int fd, const SafeText& t) { writeAll(fd, t.c_str(), t.size()); }

// Milliseconds since the session's start, rounded, as the log stamps show them.
u64 logMillis();

// A log line written with one write(2) and no lock, for signal handlers.
void logRaw(const char* tag, const char* message);

// "%08X (%s)" or "%08X" into the text, without allocating.
void describeAddrInto(SafeText& out, u32 addr);

// Parts of crash reports that other pieces own. A piece that can write its
// part without allocating or locking registers a writer here; until then a
// report made inside a signal handler leaves that part out.
extern void (*g_safeGuestBacktrace)(int fd);
extern void (*g_safeTraceRing)(int fd, int count);

// Entries of the trace ring a report shows.
constexpr int kTraceTail = 40;

// The guest backtrace, then with tracing on the trace ring (after its
// header line when `withHeader`), through the registered writers.
void writeGuestParts(int fd, bool withHeader);

}  // namespace rt
