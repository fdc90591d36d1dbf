/*
 * Writes diagnostics to stderr and holds the lookups that make them readable. Ordinary messages
 * are formatted first and then printed under a mutex, stamped with the time since s_t0Tb. The
 * fatal paths bypass that mutex, write their message straight to descriptor 2, add stack or trace
 * details and end in quit, with 1 for a fatal error and 3 for a host signal. Host stack lines are
 * demangled where possible, and guest addresses get names from the symbol table.
 */
#include "runtime/log.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "runtime/sigsafe.h"
#include "runtime/tables.h"
#include "runtime/threads.h"
#include "runtime/timebase.h"
#include "runtime/trace.h"

namespace rt {

u64 s_t0Tb = 0;
int g_trace = 0;

namespace {
std::mutex s_logMu;
constexpr int kMessageBytes = 2048;
constexpr int kTraceTail = 40;

void writeTraceTail(bool withHeader) {
  if (!g_trace) return;
  if (withHeader) fputs("recent guest functions (oldest first):\n", stderr);
  printTraceRing(stderr, kTraceTail);
}

void writeGuestBacktrace() {
  std::string bt = guestBacktrace();
  writeAll(2, bt.data(), bt.size());
}
}  // namespace

double logSeconds() { return double(tbNow() - s_t0Tb) / double(kTbHz); }

void logf(const char* tag, const char* fmt, ...) {
  char msg[kMessageBytes];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  // Formatting happens before the lock, so the mutex covers only the output and keeps lines from
  // different threads whole. Text beyond 2047 bytes is cut off.
  std::lock_guard lock(s_logMu);
  fprintf(stderr, "[%9.3f %-6s] %s\n", logSeconds(), tag, msg);
  fflush(stderr);
}

void fatalMessage(const char* message) {
  // No log mutex and no stdio: this may run inside a fault handler or while
  // another thread holds the lock.
  SafeText head;
  u64 ticks = tbNow() - s_t0Tb;
  // Converts ticks to milliseconds, rounded to nearest by the added half second's worth of ticks.
  head.add("\n[").seconds((ticks * 1000 + kTbHz / 2) / kTbHz).add("] FATAL: ");
  // The message goes out before the backtrace and trace are gathered, so it is already written if
  // either of those fails.
  writeAll(2, head);
  writeAll(2, message, strlen(message));
  writeAll(2, "\n", 1);
  writeGuestBacktrace();
  writeTraceTail(true);
  quit(1);
}

void fatal(const char* fmt, ...) {
  char msg[kMessageBytes];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  fatalMessage(msg);
}

void hostCrash(int sig, siginfo_t* info, void*) {
  SafeText t;
  const char* name = sigdescr_np(sig);  // strsignal without its locale and buffer
  t.add("\nFATAL: host signal ").dec(u64(sig)).add(" (").add(name ? name : "Unknown signal");
  t.add(") at address ").ptr(info ? info->si_addr : nullptr).add('\n');
  writeAll(2, t);
  printHostStack(stderr, 0);
  writeTraceTail(false);
  quit(3);
}

namespace {
// Lines look like "./quorvane(_ZN2rt5fatalEPKcz+0x4d) [0x4011d2]" on glibc;
// the symbol runs from after "(" to the last "+".
std::string demangleLine(const char* line) {
  std::string s = line;
  size_t open = s.find('(');
  size_t plus = s.rfind('+');
  // A line without a symbol, such as "./quorvane(+0x1a2b)", has nothing between the parenthesis
  // and the plus and is returned unchanged.
  if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return s;
  std::string mangled = s.substr(open + 1, plus - open - 1);
  int status = 0;
  char* d = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  // Plain C names do not demangle, so their lines stay as they are. On success the buffer comes
  // from malloc and must be freed here.
  if (status != 0 || !d) return s;
  s.replace(open + 1, plus - open - 1, d);
  free(d);
  return s;
}
}  // namespace

void printHostStack(FILE* out, int skip) {
  void* frames[48];
  int n = backtrace(frames, 48);
  char** lines = backtrace_symbols(frames, n);
  fprintf(out, "host call stack (thread %ld):\n", long(syscall(SYS_gettid)));
  // Frame 0 is this function itself, hence skip + 1; a skip of 0 starts at the caller.
  for (int i = skip + 1; i < n; ++i) {
    if (!lines) {
      fputs("  ?\n", out);
      continue;
    }
    fprintf(out, "  %s\n", demangleLine(lines[i]).c_str());
  }
  fflush(out);
  // backtrace_symbols puts the array and its strings in one block, so a single free releases both;
  // it also accepts the null of a failed call.
  free(lines);
}

bool envFlag(const char* name) {
  const char* v = getenv(name);
  // Unset, empty and exactly "0" are off; anything else is on, even "false" or "00".
  return v && *v && strcmp(v, "0") != 0;
}

const char* symName(u32 addr) {
  // A linear scan up to the entry with a null name. Only an exact address matches, so one inside a
  // function yields null.
  for (const SymName* s = g_symNames; s->name; ++s) {
    if (s->addr == addr) return s->name;
  }
  return nullptr;
}

std::string describeAddr(u32 addr) {
  char buf[300];
  if (const char* name = symName(addr)) {
    snprintf(buf, sizeof buf, "%08X (%s)", addr, name);
  } else {
    snprintf(buf, sizeof buf, "%08X", addr);
  }
  return buf;
}

}  // namespace rt
