#include "xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

Xvfb::Xvfb(const char* screen) {
  for (int attempt = 0; attempt < 5 && display_.empty(); attempt++) start(screen);
}

Xvfb::~Xvfb() { stop(); }

void Xvfb::start(const char* screen) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    // The server goes with the test, however the test ends, and holds none
    // of its output: CTest waits for every writer of a test's output.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(0);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0), dup2(null, 1), dup2(null, 2);
      if (null > 2) close(null);
    }
    std::string fd = std::to_string(fds[1]);
    // No reset when the last client leaves: the readiness probe below is a
    // client, and a client arriving during that reset is refused.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset", nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty() && accepting(number))
    display_ = ":" + number;
  else
    stop();
}

// Whether the server takes connections on its socket, waiting up to 10 s: on
// a loaded machine a client can come before the server is ready for it.
bool Xvfb::accepting(const std::string& number) {
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (int i = 0; i < 200; ++i) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (ok) return true;
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;  // it ended: another server had that display
      return false;
    }
    usleep(50000);
  }
  return false;
}

void Xvfb::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

}  // namespace qvtest
