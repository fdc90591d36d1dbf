#pragma once
// The CPU-speed switch: where the system lets a game ask for the processor
// at full speed (the full_cpu_speed setting), and gives the system's own
// setting back when the program ends or restarts. No system this program
// runs on offers it yet: it answers "not available" and changes nothing.
#include <string>

namespace rt::cpuspeed {

// The menu offers the switch only when this is true.
bool available();
// For the end of the menu row's help ("Now: " + text + ".").
std::string statusText();
// The setting's new value, when the player toggles it.
void apply(bool on);
// Once at start-up; puts restore() on the ways out of the process.
void init();
// Gives the system its own setting back; `restarting` before a restart.
void restore(bool restarting);

}  // namespace rt::cpuspeed
