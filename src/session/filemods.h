#pragma once
// The player's file mods as the disc drive sees them: disc bytes with the
// mods laid over them, and whole-file replacements.
#include <cstdint>
#include <string>

#include "common/disc.h"

namespace rt::filemods {

// Scans the mod folders and logs them.
void init();

// The mod set is fixed from now until the next start.
void gameStarted();

// Disc bytes of disc `disc` (0 or 1) with the mods over them; the overlay may
// present a rewritten file table and mod files beyond the image's end.
bool read(disc::Image& image, int disc, uint64_t offset, void* destination, uint32_t length);

// True, with the bytes in `out`, when a mod replaces the disc file `path`.
bool replacement(int disc, const std::string& path, std::string& out);

}  // namespace rt::filemods
