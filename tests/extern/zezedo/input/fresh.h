#pragma once
// Runs one test of this binary again in a process of its own, for what
// only a fresh process shows (the router's ids start from 1 once).
#include <string>

namespace inputtest {

// True when this process is such a rerun.
bool inFreshProcess();
// Runs the test (full gtest name) in a new process; its output and whether it passed.
bool runFresh(const std::string& test, std::string* output);

}  // namespace inputtest
