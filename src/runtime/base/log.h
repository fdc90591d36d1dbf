#pragma once
// Tagged log lines, fatal stops, crash reports and environment switches.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "runtime/base/types.h"

namespace rt {

// Time-base reading at start-up; log time stamps count from here. Set on the
// main thread while others may already log: atomic.
extern std::atomic<u64> s_t0Tb;
// Call tracing is on: fatal and crash reports add the trace ring.
extern int g_trace;

// "[%9.3f %-6s] %s" on standard error; callable from any thread.
void logf(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Prints "FATAL: ..." with the guest backtrace and ends the run with status 1.
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The fatal stop for an already formatted message; async-signal-safe as far
// as the guest backtrace and the quit path allow.
[[noreturn]] void fatalMessage(const char* message);

// Report for a host crash signal; ends the run with status 3. A signal
// handler: writes with write(2) only, and the stack undemangled.
[[noreturn]] void hostCrash(int sig, siginfo_t* info, void* uctx);

// Report for SIGABRT; ends the run with status 4. A signal handler, like
// hostCrash.
[[noreturn]] void onAbort(int sig);

// The report for an exception nobody caught: the abort report with the
// exception named and the stack demangled (not a signal handler, so it may
// allocate). Status 4.
[[noreturn]] void onTerminate();

// Installs the handlers for SIGABRT, the terminate handler, SIGINT and
// SIGTERM (which quit to the desktop from a thread of their own), ignores
// SIGPIPE, and installs hostCrash for SIGILL, SIGFPE, SIGSEGV and SIGBUS.
void installProcessHandlers();

// The calling thread's host call stack, demangled, skipping `skip` frames
// besides the printer's own. Allocates: not for signal handlers.
void printHostStack(FILE* out, int skip);

// The same with glibc's undemangled lines and nothing but write(2) and
// backtrace_symbols_fd, for signal handlers.
void printHostStackFd(int fd, int skip);

// Glibc's "image(symbol+0x1d) [0x…]" with the symbol demangled; other lines
// come back unchanged.
std::string demangleLine(const char* line);

// Ends the process with `status`, flushing what it can first. Takes no lock
// that it could wait on for ever, so crash handlers may call it.
[[noreturn]] void quit(int status);

// True when the variable exists, is not empty and is not exactly "0".
bool envFlag(const char* name);

// The guest symbol at exactly `addr`, or null.
const char* symName(u32 addr);

// "%08X (%s)" with the symbol name, or "%08X".
std::string describeAddr(u32 addr);

// The big-endian guest word at `ea` without side effects or faults; 0 where
// nothing is mapped.
u32 peekGuest32(u32 ea);

// Seconds of guest time since start-up, as the log prints them.
double logSeconds();

}  // namespace rt
