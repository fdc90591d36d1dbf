#pragma once
// Start of the hardware model.

namespace rt {

// Registers every block's handlers and brings the devices to their power-on
// state; once, before the guest runs.
void hwInit();

}  // namespace rt
