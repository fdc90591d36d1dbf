#pragma once
// Runs a piece of a test in a forked child and collects what it printed and
// how it ended, so fatal paths can be checked to the letter.
#include <functional>
#include <string>

namespace qvtest {

struct ChildResult {
  bool exited = false;  // ended through exit/_exit
  int exitCode = -1;
  int signal = 0;   // the signal that ended it, if any
  std::string err;  // everything written to standard error
};

// `body` runs in the child; returning from it exits with status 0.
ChildResult runChild(const std::function<void()>& body);

// Sets (or with null, unsets) an environment variable for the rest of the process.
void setEnv(const char* name, const char* value);

// What a shell command wrote to its standard output.
std::string commandOutput(const std::string& command);

// `text` with every "[   1.234 tag   ] " time stamp prefix removed from its
// lines, and "[   1.234] " before FATAL too.
std::string stripStamps(const std::string& text);

}  // namespace qvtest
