// Started by the restart test in place of a restarted program: reports what
// it inherited, then logs 200 KiB, which blocks if standard error is a pipe
// that nobody reads.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  alarm(20);  // a blocked write ends the helper instead of the test run
  std::string out = "argv:";
  for (int i = 0; i < argc; ++i) out += std::string(" ") + argv[i];
  const char* launcher = getenv("J5_LAUNCHER");
  out += std::string("\nJ5_LAUNCHER=") + (launcher ? launcher : "(unset)") + "\n";
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' || atoi(e->d_name) == dirfd(d)) continue;
    char link[256] = "";
    ssize_t n = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), link, sizeof link - 1);
    if (n > 0) link[n] = 0;
    out += std::string("fd ") + e->d_name + " " + link + "\n";
  }
  closedir(d);
  fputs(out.c_str(), stderr);
  std::string line(1023, 'x');
  line += '\n';
  for (int i = 0; i < 200; ++i) fputs(line.c_str(), stderr);
  fputs("done\n", stderr);
  return 0;
}
