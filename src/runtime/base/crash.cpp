// Abort, crash-signal and unhandled-exception reports, and the handlers that
// route signals to them or to a quit.
#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <thread>

#include "runtime/base/log.h"
#include "runtime/base/quit.h"
#include "runtime/base/sigsafe.h"

namespace rt {
namespace {

constexpr int kMaxFrames = 48;

int s_quitPipe[2] = {-1, -1};
volatile sig_atomic_t s_quitAsked = 0;

void writeStamp(const char* what) {
  SafeText t;
  t.add("\n[").seconds(logMillis()).add("] FATAL: ").add(what).add('\n');
  writeAll(2, t);
}

void writeStackHeader(int fd) {
  SafeText t;
  t.add("host call stack (thread ").dec(u64(syscall(SYS_gettid))).add("):\n");
  writeAll(fd, t);
}

// SIGINT and SIGTERM only wake the quit thread: finishing save states and
// the memory card cannot run inside a handler. A second signal while that
// runs ends the process at once.
void onQuitSignal(int sig) {
  if (s_quitAsked) quit(0);
  s_quitAsked = 1;
  char c = char(sig);
  if (write(s_quitPipe[1], &c, 1) != 1) quit(0);
}

void quitThread() {
  char sig = 0;
  while (read(s_quitPipe[0], &sig, 1) < 0 && errno == EINTR) {
  }
  const char* name = sigabbrev_np(sig);
  logf("main", "SIG%s: quitting to the desktop", name ? name : "?");
  quitToDesktop();
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

std::string demangleLine(const char* line) {
  // "image(symbol+0x1d) [0x401000]": the symbol sits between the last "("
  // and the last "+" before the closing ")" of the address part.
  std::string s = line;
  size_t addr = s.rfind(" [0x");
  if (addr == std::string::npos || addr == 0 || s[addr - 1] != ')') return s;
  size_t close = addr - 1;
  size_t plus = s.rfind('+', close);
  size_t open = s.rfind('(', close);
  if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return s;
  std::string mangled = s.substr(open + 1, plus - open - 1);
  int status = 0;
  char* d = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !d) return s;
  s.replace(open + 1, plus - open - 1, d);
  free(d);
  return s;
}

void printHostStack(FILE* out, int skip) {
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  char** lines = backtrace_symbols(frames, n);
  fprintf(out, "host call stack (thread %ld):\n", long(syscall(SYS_gettid)));
  for (int i = skip + 1; i < n; ++i) fprintf(out, "  %s\n", lines ? demangleLine(lines[i]).c_str() : "?");
  fflush(out);
  free(lines);
}

void printHostStackFd(int fd, int skip) {
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  writeStackHeader(fd);
  for (int i = skip + 1; i < n; ++i) {
    writeAll(fd, "  ", 2);
    backtrace_symbols_fd(&frames[i], 1, fd);
  }
}

void hostCrash(int sig, siginfo_t* info, void*) {
  beginReport(3);
  SafeText t;
  const char* name = sigdescr_np(sig);  // strsignal without its locale and buffer
  t.add("\nFATAL: host signal ").dec(u64(sig)).add(" (").add(name ? name : "Unknown signal");
  t.add(") at address ").ptr(info ? info->si_addr : nullptr).add('\n');
  writeAll(2, t);
  printHostStackFd(2, 0);
  if (g_trace && g_safeTraceRing) g_safeTraceRing(2, kTraceTail);
  quit(3);
}

void onAbort(int) {
  beginReport(4);
  writeStamp("abort() called");
  printHostStackFd(2, 1);
  writeGuestParts(2, true);
  quit(4);
}

void onTerminate() {
  beginReport(4);
  writeStamp("abort() called");
  std::string what = "unhandled exception";
  if (std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* d = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    what += std::string(" ") + (status == 0 && d ? d : type->name());
    free(d);
    try {
      throw;
    } catch (const std::exception& e) {
      what += std::string(": ") + e.what();
    } catch (...) {
    }
  }
  what += '\n';
  writeAll(2, what.data(), what.size());
  printHostStack(stderr, 1);
  writeGuestParts(2, true);
  quit(4);
}

void installProcessHandlers() {
  // The first backtrace() loads the unwinder, which allocates: do it now,
  // not in a crash handler.
  void* warm[2];
  backtrace(warm, 2);

  install(SIGABRT, onAbort);
  std::set_terminate(onTerminate);
  if (s_quitPipe[0] < 0 && pipe2(s_quitPipe, O_CLOEXEC) == 0) std::thread(quitThread).detach();
  install(SIGINT, onQuitSignal);
  install(SIGTERM, onQuitSignal);
  install(SIGPIPE, SIG_IGN);

  struct sigaction sa = {};
  sa.sa_sigaction = hostCrash;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGILL, SIGFPE, SIGSEGV, SIGBUS}) sigaction(sig, &sa, nullptr);
}

}  // namespace rt
