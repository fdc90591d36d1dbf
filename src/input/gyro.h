#pragma once
// Gyro aiming: the turn rates of a controller's gyroscope, calibrated at
// rest and taken about the world's vertical axis, added to port 1's stick
// in the first-person view.
#include <string>

#include "runtime/base/types.h"
#include "zezedo/lib/dolphin/pad/pad.hpp"

namespace rt::gyro {

struct Button {
  const char* key;
  const char* label;
};
extern const Button kButtons[13];

// Registers the gyro's input layer; from the input start-up.
void init();
// The poll's step on port 1's mapped record; `locked`: the poll holds the
// joystick lock.
void apply(PADStatus& port1, bool locked);
void applyGyro(PADStatus& port1, bool locked);
// The first-person view is up (the game-state tracking, each retrace).
void setFlight(bool flight);
std::string controllerName();
u32 availableButtons();
int effectiveButton();

namespace detail {
// Which source a test's virtual controller stands for; 0 goes back to
// SDL's controllers.
void setSourceForTest(u64 source);
void resetForTest();
}  // namespace detail

}  // namespace rt::gyro
