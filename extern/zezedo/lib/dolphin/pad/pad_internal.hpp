#pragma once
// What the PAD call files share: a port's controller and its profile.
#include <cstdint>

#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"

namespace zezedo::pad::detail {

// The open controller whose player index is the port; null above 3.
gamepad::GameController* port_gamepad(uint32_t port);
uint64_t gamepad_source(const gamepad::GameController& c);
Profile* controller_profile(const gamepad::GameController& c);
// Takes the rumble settings of the controller's profile into its record.
void refresh_cache(gamepad::GameController& c);

}  // namespace zezedo::pad::detail
