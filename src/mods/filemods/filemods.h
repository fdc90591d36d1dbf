#pragma once
// File mods: folders under mods/ whose files replace the disc's files of the
// same path. The list, its order (which decides between two mods holding
// one file) and the player's switches; and the disc reads through them, as
// the disc drive sees them: disc bytes with the mods laid over them, and
// whole-file replacements.
#include <cstdint>
#include <string>
#include <vector>

#include "common/disc.h"
#include "runtime/base/types.h"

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

struct Mod {
  std::string name;
  bool on = true;
  u64 files = 0;
  u64 filesInUse = 0;  // of them, replacing a file of the disc read last
  u64 bytes = 0;
};

// The mods folder with a trailing separator: J5_MODS_DIR, else the user
// folder's "mods/"; empty when there is neither.
std::string modsDir();
// A copy, in priority order.
std::vector<Mod> list();
// Switches every mod of that name and saves the setting. Before the game
// starts the disc reads take the change at once; after, the next start does.
void setOn(const std::string& name, bool on);
// A mod was switched since the game started.
bool changedSinceStart();
// Rescans the folder, at most every 2 seconds of guest time, until the game
// starts; a changed folder drops the overlays.
void refresh();

// Back to the state before init(): no mods, no overlay, no open file, not
// started (tests).
void resetForTest();

}  // namespace rt::filemods
