#pragma once
// Labels of physical inputs in the words of the pad in hand (Xbox,
// PlayStation, Nintendo, GameCube), and when two inputs are the same for
// conflict checks.
#include <string>
#include <string_view>

#include "platform/sdl/input/gamepad.h"
#include "zezedo/lib/input/binding.hpp"

namespace zezedo::binding {

// SDL's type of the gamepad; unknown without one.
sdl3::GamepadType gamepad_type(sdl3::Gamepad* gamepad);
// The gamepad may be null. Buttons above 25: "Unbound".
std::string_view button_label(sdl3::Gamepad* gamepad, sdl3::GamepadButton button);
std::string_view axis_label(sdl3::Gamepad* gamepad, sdl3::GamepadAxis axis);
std::string input_label(const PhysicalInput& input, sdl3::Gamepad* gamepad);
// Sources are not compared; an axis half is the same as its whole axis.
bool same_input(const PhysicalInput& a, const PhysicalInput& b);

}  // namespace zezedo::binding
