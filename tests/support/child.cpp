/*
 * Forks to run test code whose exit status and standard error the parent then collects, and offers
 * small helpers for the environment, shell output and log stamps.
 */
#include "child.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

namespace qvtest {

ChildResult runChild(const std::function<void()>& body) {
  // Unflushed text would be duplicated by the fork and could appear twice.
  fflush(stdout);
  fflush(stderr);
  int fds[2];
  if (pipe(fds) != 0) abort();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    close(fds[1]);
    body();
    fflush(stderr);
    _exit(0);
  }
  // While the parent held this end open, its read would never see the end of the output. Reading
  // comes before waitpid so that a child filling the pipe can't block for ever.
  close(fds[1]);
  ChildResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.err.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    r.exited = true;
    r.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

void setEnv(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string stripStamps(const std::string& text) {
  static const std::regex stamp(R"(\[ *[0-9]+\.[0-9]{3}( [^\]]*)?\] )");
  std::string out = std::regex_replace(text, stamp, "");
  return out;
}

}  // namespace qvtest
