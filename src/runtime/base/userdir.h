#pragma once
// The per-user folder that holds settings, logs, codes, packs and mods.
#include <string>

namespace rt::mods {

// Ends in "/"; empty when the platform gives none. Worked out once.
std::string userDir();
// A note on how the folder was chosen, for the settings' log; empty while
// the folder is always SDL's preference folder.
std::string userDirNote();
// Whether the program keeps its caches in the user folder (a portable
// install); it never does here.
bool portable();
// Forgets it, so the next userDir() works it out again from the
// environment (tests).
void userDirResetForTest();

}  // namespace rt::mods
