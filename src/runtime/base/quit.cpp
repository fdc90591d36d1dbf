#include "runtime/base/quit.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "runtime/base/log.h"
#include "runtime/base/logw.h"
#include "runtime/base/quit_calls.h"

namespace rt {

char** s_argv = nullptr;

namespace {

std::string s_restartProgram;
volatile sig_atomic_t s_deadlineStatus = 0;
std::atomic<bool> s_reporting{false};

// Long enough for the log writer's 2 s sync.
constexpr unsigned kDeadlineSeconds = 5;

void onDeadline(int) { _exit(s_deadlineStatus); }

// stdio's stream lock may belong to a thread that crashed: try it for a
// while, then leave the stream unflushed rather than hang.
void flushStream(FILE* f) {
  for (int tries = 0; tries < 100; ++tries) {
    if (ftrylockfile(f) == 0) {
      fflush_unlocked(f);
      funlockfile(f);
      return;
    }
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

void armExitDeadline(int status) {
  s_deadlineStatus = status;
  struct sigaction sa = {};
  sa.sa_handler = onDeadline;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(kDeadlineSeconds);
}

void beginReport(int status) {
  if (!s_reporting.exchange(true)) {
    armExitDeadline(status);
    return;
  }
  for (;;) pause();
}

void quit(int status) {
  armExitDeadline(status);
  // The last block's sound plays before the process goes.
  if (status == 0 && g_audioDrainAtQuit) g_audioDrainAtQuit();
  flushStream(stdout);
  if (g_presenceEndAtQuit) g_presenceEndAtQuit();
  if (g_achievementsEndAtQuit) g_achievementsEndAtQuit();
  if (g_cpuSpeedRestore) g_cpuSpeedRestore(false);
  // Bounded by the deadline above.
  if (g_graphicsEndAtQuit) g_graphicsEndAtQuit();
  if (status == 0) gfx::msaaCheckCleanExit();
  if (logw::active()) logw::finish(status);
  flushStream(stderr);
  _exit(status);
}

void (*g_cardFlushAtQuit)() = nullptr;
void (*g_achievementsEndAtQuit)() = nullptr;
void (*g_presenceEndAtQuit)() = nullptr;
void (*g_cpuSpeedRestore)(bool) = nullptr;
void (*g_audioDrainAtQuit)() = nullptr;
void (*g_graphicsEndAtQuit)() = nullptr;

void quitToDesktop() {
  state::finishWrites();
  if (g_cardFlushAtQuit) g_cardFlushAtQuit();
  quit(0);
}

void resetGame(bool toLauncher) {
  state::finishWrites();
  if (g_cardFlushAtQuit) g_cardFlushAtQuit();
  restartGame(toLauncher);
}

void setRestartProgram(const std::string& path) {
  if (&path != &s_restartProgram) s_restartProgram = path;
}

std::string selfExe() {
  char buf[1024];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  char resolved[PATH_MAX];
  return realpath(buf, resolved) ? std::string(resolved) : std::string(buf);
}

void closeInheritedHandles() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return;
  std::vector<int> doomed;
  const int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long fd = strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end || fd < 3 || fd == own) continue;
    // exec closes these itself, and a failed restart still needs them.
    int flags = fcntl(int(fd), F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC)) continue;
    char link[256];
    std::string path = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(path.c_str(), link, 255);
    if (n <= 0) continue;
    link[n] = 0;
    if (!strncmp(link, "socket:", 7) || !strncmp(link, "/dev/", 5)) doomed.push_back(int(fd));
  }
  closedir(d);
  for (int fd : doomed) close(fd);
}

void restartGame(bool toLauncher) {
  // A state still being written would be lost with this process.
  state::finishWrites();
  setenv("J5_LAUNCHER", toLauncher ? "1" : "0", 1);
  logf("main", "restarting");
  // The old session's log ends with the line above.
  logw::sync(1000);
  closeInheritedHandles();
  if (g_cpuSpeedRestore) g_cpuSpeedRestore(true);
  int err = 0;
  if (s_argv) {
    // The new program writes to the terminal, not into our pipe, which
    // nobody would read after the exec.
    bool released = logw::releaseStderr();
    if (!s_restartProgram.empty()) {
      std::vector<char*> args{s_restartProgram.data()};
      for (char** a = s_argv + (s_argv[0] ? 1 : 0); *a; ++a) args.push_back(*a);
      args.push_back(nullptr);
      execv(s_restartProgram.c_str(), args.data());
    }
    std::string self = selfExe();
    if (!self.empty()) execv(self.c_str(), s_argv);
    err = errno;
    if (released) logw::retakeStderr();
  }
  logf("main", "restart failed (errno %d)", err);
}

}  // namespace rt
