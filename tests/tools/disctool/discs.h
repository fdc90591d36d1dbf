#pragma once
// Discs made from the integer test program for the disctool and disc-build
// tests: one ISO from the builder and the same disc as an RVZ from
// dolphin-tool, and a way to run programs and keep what they print.
#include <string>
#include <vector>

#include "discbuild.h"

namespace qvtest {

struct TestDiscs {
  std::string dir;  // a fresh directory holding them
  std::string iso, rvz, wia;
  discbuild::Disc disc;
  discbuild::Result built;  // where the builder put the files
};

// The test program's DOL with a few files, "shared/kvro.rel" among them.
TestDiscs makeTestDiscs(const std::string& id = "GQVT01");

struct Ran {
  bool exited = false;  // false: ended by a signal
  int status = -1;
  std::string out, err;
};

// Runs argv[0] with its arguments (no shell involved in their meaning);
// stdout and stderr are kept apart, or merged into `out` when asked.
Ran run(const std::vector<std::string>& argv, bool mergeErr = false);

std::string slurp(const std::string& path);
void spill(const std::string& path, const std::string& data);

}  // namespace qvtest
