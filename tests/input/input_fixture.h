#pragma once
// zezedo on SDL2's offscreen driver (the pump fixture) with player input
// started on it, a guest clock the test moves, and the game's state given
// by the test through the neighbour table.
#include "pump_fixture.h"
// (SDL2 first)
#include <string>

#include "input/input.h"
#include "input/neighbours.h"
#include "runtime/base/types.h"
#include "runtime/hw/si.h"
#include "zezedo/lib/dolphin/pad/pad.hpp"

namespace inputtest {

struct Game {
  bool inPlay = false, world = false, title = false, tallcom = false, firstPerson = false, menu = false;
};

class Input : public Pump {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts player input; environment switches must be set before.
  void start();
  // One retrace: the window's events, then the poll; the clock moves 1/60 s.
  // `settle` false leaves the joystick lock alone (a test thread holds it).
  void retrace(bool settle = true);
  static rt::u64 now();
  static void advance(double seconds);
  static Game& game();
  // Raw value of a virtual pad's trigger axis that SDL2 maps to `value`.
  static int16_t triggerRaw(int value);
  // The stderr the runtime logged since the last call.
  std::string takeLog();

  rt::PadReport report(int port) const { return *rt::padState(port); }
  bool started_ = false;
  bool capturing_ = false;
};

}  // namespace inputtest
