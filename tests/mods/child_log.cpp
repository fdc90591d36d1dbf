/*
 * Runs a body through runChild, expects exit code 0, and returns its err text minus unwanted
 * lines, even after a bad exit.
 */
#include "child_log.h"

#include <gtest/gtest.h>

#include "child.h"

namespace modstest {

std::string childLog(const std::function<void()>& body, const std::function<bool(const std::string& line)>& drop) {
  auto r = qvtest::runChild(body);
  EXPECT_TRUE(r.exited && r.exitCode == 0) << "exit " << r.exitCode << " signal " << r.signal << "\n" << r.err;
  // Under the sanitizers the address space lies elsewhere and says so.
  std::string log = qvtest::stripStamps(r.err), kept;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    // One past the newline, so each line keeps its own; an unterminated last line ends at
    // log.size().
    end = end == std::string::npos ? log.size() : end + 1;
    const std::string line = log.substr(at, end - at);
    // drop may be empty, and sees the newline too.
    if (line.rfind("guest memory at 0", 0) != 0 && !(drop && drop(line))) kept += line;
    at = end;
  }
  return kept;
}

}  // namespace modstest
