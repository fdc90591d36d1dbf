/*
 * Reruns one gtest of the running executable in a child process, marked by an environment
 * variable, and judges it by both exit status and printed output.
 */
#include "fresh.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace inputtest {

bool inFreshProcess() { return std::getenv("QV_INPUT_FRESH") != nullptr; }

bool runFresh(const std::string& test, std::string* output) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  // readlink writes no terminator; the buffer keeps one byte free for it.
  self[n] = 0;
  const std::string command = "QV_INPUT_FRESH=1 '" + std::string(self) + "' --gtest_filter=" + test + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string out;
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  const int status = pclose(pipe);
  if (output) *output = out;
  // A filter that matches no test also exits with 0, so the output must show one that passed.
  return status == 0 && out.find("[  PASSED  ] 1 test") != std::string::npos;
}

}  // namespace inputtest
