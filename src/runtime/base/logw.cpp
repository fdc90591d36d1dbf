/*
 * Puts a pipe behind descriptor 2 and handles its output line by line on one detached thread,
 * which echoes to the earlier standard error and appends to the session file. To learn that its
 * output was handled, a caller sends a numbered marker down the same pipe; the thread meets it
 * after what was written before and publishes the number. sync() waits for that on a condition
 * variable, finish() by polling. Around an exec, the pipe can be taken off descriptor 2 and put
 * back.
 */
#include "runtime/base/logw.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/base/log.h"
#include "runtime/base/sigsafe.h"

namespace rt::logw {
namespace {

constexpr char kMarker = 0x01;
constexpr size_t kReadBlock = 8192;
// Matched as case-sensitive substrings anywhere in the line.
const char* const kKeepWhenCapped[] = {"FATAL",    "error",    "Error",       "ERROR",      "crash", "exception",
                                       "[session", "session]", "guest calls", "host stack", "exit "};
const char kCapNotice[] = "[log] this session's log reached 10 MB: from here only errors, crash reports and the end";

std::atomic<bool> s_active{false};
std::atomic<u64> s_t0Ns{0};
std::string s_home;
int s_pass = -1;    // standard error as it was before start()
int s_readFd = -1;  // read end of the pipe behind descriptor 2
int s_parked = -1;  // the pipe's write end while releaseStderr() has put s_pass back
FILE* s_file = nullptr;
u64 s_written = 0;
bool s_capped = false;
// The last marker number handed out. s_markSeen is the highest one the writer has met, so a caller
// holding n is done once it reaches n.
std::atomic<u32> s_markNext{0};
std::atomic<u32> s_markSeen{0};
std::atomic<long> s_writerTid{0};
std::mutex s_mu;
std::condition_variable s_cv;

u64 monoNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return u64(ts.tv_sec) * 1'000'000'000 + u64(ts.tv_nsec);
}

bool keptWhenCapped(const std::string& line) {
  for (const char* k : kKeepWhenCapped) {
    if (line.find(k) != std::string::npos) return true;
  }
  return false;
}

std::string shortenHome(const std::string& line) {
  if (s_home.empty()) return line;
  std::string out;
  size_t at = 0;
  // With the home directory "/home/x", "open /home/x/a" becomes "open ~/a". Only the file gets
  // this form; the echo keeps the full path.
  for (size_t hit; (hit = line.find(s_home, at)) != std::string::npos; at = hit + s_home.size()) {
    out.append(line, at, hit - at).append("~");
  }
  return out.append(line, at, std::string::npos);
}

void writeLine(const std::string& line) {
  if (s_pass >= 0) {
    std::string echo = line + '\n';
    writeAll(s_pass, echo.data(), echo.size());
  }
  // These checks come after the echo, so neither cap silences the terminal.
  if (!s_file || s_written >= kHardCap) return;
  if (s_capped && !keptWhenCapped(line)) return;
  std::string text = shortenHome(line);
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm local;
  localtime_r(&tv.tv_sec, &local);
  char prefix[32];
  int n = snprintf(prefix, sizeof prefix, "[%02d:%02d:%02d.%03d] ", local.tm_hour, local.tm_min, local.tm_sec,
                   int(tv.tv_usec / 1000));
  fwrite(prefix, 1, size_t(n), s_file);
  fwrite(text.data(), 1, text.size(), s_file);
  fputc('\n', s_file);
  s_written += u64(n) + text.size() + 1;
  // The caps are tested before a line is written, so the line that crosses the soft cap still goes
  // in whole, followed once by the notice.
  if (!s_capped && s_written >= kSoftCap) {
    s_capped = true;
    fputs(kCapNotice, s_file);
    fputc('\n', s_file);
    s_written += sizeof kCapNotice;  // the text and its line feed
  }
  fflush(s_file);
}

void markerSeen(const char* digits) {
  u32 n = u32(strtoul(digits, nullptr, 10));
  {
    // The number is atomic, but storing it under the mutex keeps sync() from testing its
    // condition, missing the notify and then sleeping until its timeout.
    std::lock_guard lock(s_mu);
    // Threads may write their markers in a different order than they drew the numbers; taking only
    // larger values keeps the count from going back.
    if (n > s_markSeen.load()) s_markSeen.store(n);
  }
  s_cv.notify_all();
}

// One line off the pipe. Only a line that begins with the marker byte is a
// sync marker: the byte elsewhere is text like any other, kept whole.
void handleLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty() || line[0] != kMarker) return writeLine(line);
  markerSeen(line.c_str() + 1);
}

void writerMain() {
  s_writerTid = long(syscall(SYS_gettid));
  std::string pending;
  char buf[kReadBlock];
  for (;;) {
    ssize_t got = read(s_readFd, buf, sizeof buf);
    if (got <= 0) break;
    pending.append(buf, size_t(got));
    size_t start = 0;
    // A read can end in the middle of a line: from "ab\ncd", "ab" is handled now and "cd" stays in
    // `pending` for the next read.
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      handleLine(pending.substr(start, nl - start));
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) handleLine(pending);
}

void writeMarker(u32 n) {
  SafeText t;
  t.add(kMarker).dec(n).add('\n');
  writeAll(2, t);
}

}  // namespace

bool start(const std::string& path) {
  if (s_active) return true;
  s_t0Ns = monoNs();
  if (const char* home = getenv("HOME"); home && *home && strcmp(home, "/") != 0) s_home = home;
  // Every descriptor of ours is close-on-exec: a restarted program must not
  // inherit the pipe, which nobody would read any more.
  int pass = fcntl(2, F_GETFD) != -1 ? fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (pass >= 0) close(pass);
    return false;
  }
  // The copy on descriptor 2 does not inherit close-on-exec from fds[1], which is why an exec
  // needs releaseStderr() first.
  if (dup2(fds[1], 2) < 0) {
    close(fds[0]);
    close(fds[1]);
    if (pass >= 0) close(pass);
    return false;
  }
  close(fds[1]);
  setvbuf(stderr, nullptr, _IONBF, 0);
  s_pass = pass;
  s_readFd = fds[0];
  // If the open fails, s_file stays null and the writer only echoes; start() still succeeds.
  if (!path.empty()) s_file = fopen(path.c_str(), "wbe");
  s_active = true;
  // The thread reads s_pass, s_readFd and s_file without a lock, so they must be set before it
  // starts.
  std::thread(writerMain).detach();
  return true;
}

bool active() { return s_active; }

void sync(int timeoutMs) {
  fflush(stderr);
  if (!s_active) return;
  u32 n = ++s_markNext;
  writeMarker(n);
  std::unique_lock lock(s_mu);
  s_cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
                  [n] { return s_markSeen.load() >= n; });
}

void finish(int status) {
  u64 secs = (monoNs() - s_t0Ns) / 1'000'000'000;
  SafeText msg;
  msg.add("exit ");
  if (status < 0) msg.add('-');
  // dec() does not pad with zeros, so minutes and seconds go out one digit at a time: 3725 seconds
  // gives "1:02:05".
  msg.dec(u64(status < 0 ? -i64(status) : status)).add(" after ").dec(secs / 3600).add(':');
  msg.dec(secs / 60 % 60 / 10).dec(secs / 60 % 10).add(':').dec(secs % 60 / 10).dec(secs % 10);
  logRaw("session", msg.c_str());
  // On the writer thread itself the wait could not succeed, as nobody else reads the marker from
  // the pipe.
  if (!s_active || s_writerTid == long(syscall(SYS_gettid))) return;
  // Polls instead of waiting on s_cv: this runs inside crash handlers too.
  u32 n = ++s_markNext;
  writeMarker(n);
  u64 deadline = monoNs() + 2'000'000'000ull;
  while (s_markSeen.load() < n && monoNs() < deadline) {
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

bool releaseStderr() {
  if (!s_active || s_parked >= 0) return false;
  // Without a terminal copy the next program gets /dev/null, never the pipe.
  int back = s_pass >= 0 ? s_pass : open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (back < 0) return false;
  // Besides allowing retakeStderr(), this copy keeps a write end of the pipe open: the dup2 below
  // closes the one on descriptor 2, and with none left the writer would read end of file and stop.
  s_parked = fcntl(2, F_DUPFD_CLOEXEC, 3);
  bool ok = s_parked >= 0 && dup2(back, 2) >= 0;
  if (back != s_pass) close(back);
  if (!ok && s_parked >= 0) {
    close(s_parked);
    s_parked = -1;
  }
  return ok;
}

void retakeStderr() {
  if (s_parked < 0) return;
  dup2(s_parked, 2);
  close(s_parked);
  s_parked = -1;
}

}  // namespace rt::logw
