#pragma once
// The per-user folder that holds settings, logs, codes, packs and mods.
#include <string>

namespace rt::mods {

// Ends in "/"; empty when the platform gives none. Worked out once.
std::string userDir();
// Forgets it, so the next userDir() works it out again from the
// environment (tests).
void userDirResetForTest();

}  // namespace rt::mods
