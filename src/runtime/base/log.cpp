/*
 * Prints log lines and fatal messages and turns guest addresses into symbol names. Ordinary lines
 * are formatted on the caller's stack and printed under one mutex; fatal ones claim the report
 * first, write straight to descriptor 2 and quit with status 1.
 */
#include "runtime/base/log.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#include "runtime/base/quit.h"
#include "runtime/base/sigsafe.h"
#include "runtime/base/symbols.h"
#include "runtime/base/timebase.h"

namespace rt {

std::atomic<u64> s_t0Tb{0};
int g_trace = 0;

namespace {
std::mutex s_logMu;
constexpr int kMessageBytes = 2048;

}  // namespace

double logSeconds() { return double(tbNow() - s_t0Tb.load(std::memory_order_relaxed)) / double(kTbHz); }

void logf(const char* tag, const char* fmt, ...) {
  char msg[kMessageBytes];
  va_list ap;
  va_start(ap, fmt);
  // Formatted before the lock is taken; a message longer than 2047 characters is cut.
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  std::lock_guard lock(s_logMu);
  // The stamp is read under the lock, so a thread that had to wait shows the time of printing, not
  // of the call.
  fprintf(stderr, "[%9.3f %-6s] %s\n", logSeconds(), tag, msg);
  fflush(stderr);
}

void fatalMessage(const char* message) {
  // No log mutex and no stdio: this may run inside a fault handler or while
  // another thread holds the lock.
  beginReport(1);
  SafeText head;
  head.add("\n[").seconds(logMillis()).add("] FATAL: ");
  writeAll(2, head);
  writeAll(2, message, strlen(message));
  writeAll(2, "\n", 1);
  writeGuestParts(2, true);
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

bool envFlag(const char* name) {
  const char* v = getenv(name);
  return v && *v && strcmp(v, "0") != 0;
}

const char* symName(u32 addr) {
  // A linear scan that relies on a closing entry with a null name; the first match wins.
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
