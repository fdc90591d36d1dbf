#pragma once
// A fresh process's profiles and PAD ports for each test, optionally
// started in a fresh configuration folder; small builders of bindings and
// file helpers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tempdir.h"
#include "zezedo/lib/input/binding/bindings.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"

namespace padtest {

using zezedo::binding::Binding;
using zezedo::binding::PhysicalInput;

// Profiles, ports and the device rumble as a fresh process has them.
void resetPadState();

class PadState : public ::testing::Test {
 public:
  // The layer's lines, "module: text".
  static std::vector<std::string>& lines();
  static bool logged(const std::string& line);

 protected:
  void SetUp() override;
  void TearDown() override;
  // zezedo's configuration folder becomes `folder` and the profiles start
  // (reading or first writing input.json there).
  void startIn(const std::string& folder);
  std::string file(const std::string& name) const { return dir_->path() + "/" + name; }

  std::unique_ptr<qvtest::TempDir> dir_;
  std::string configPath_;
};

Binding keyBinding(uint32_t scancode, uint64_t control = 0, float scale = 1);
Binding buttonBinding(uint32_t button, uint64_t control = 0);
Binding axisBinding(uint32_t axis, zezedo::binding::AxisDirection direction, uint64_t control = 0, float scale = 1);
Binding mouseBinding(uint8_t button, uint64_t control = 0);

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

// "key 44", "pad button 3", "axis 4 +", "mouse 1" with " x-0.5" for a
// scale other than 1 and " t0.9" for a threshold other than 0.5.
std::string describe(const Binding& b);
std::vector<std::string> describe(const std::vector<Binding>& list);

}  // namespace padtest
