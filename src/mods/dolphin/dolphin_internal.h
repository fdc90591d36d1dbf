#pragma once
// What the scan and the imports share, and the hooks their tests set.
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mods/dolphin/dolphin.h"

namespace rt::mods {

// Sizes are told in units of 2^30 bytes ("GB" in the texts).
constexpr double kGiB = 1073741824.0;

inline std::string asciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Larger files are no card and no save: a card holds at most 4096 blocks.
constexpr u64 kMaxCardFileBytes = 64ull << 20;

// The whole file, or none when it cannot be read or is larger than `limit`.
std::optional<std::vector<u8>> readWholeFile(const std::string& path, u64 limit = kMaxCardFileBytes);

// Every regular file below `root` (links to files followed) with its path
// below the root and its size. Folders that may not be read are passed
// over; any other error ends the walk with what it found.
void walkFiles(const std::filesystem::path& root,
               const std::function<void(const std::filesystem::path& file, const std::filesystem::path& below,
                                        u64 size)>& each);

// The Sys folders tried, in order; tests put their own in (empty vector:
// back to the usual places).
std::vector<std::string> dolphinSysCandidates();
void dolphinSetSysCandidatesForTest(std::vector<std::string> folders);

// The clock of the import (a new card's format time, the backup's name);
// null: the system's.
void importSetClockForTest(time_t (*now)());

// The copy of `packs` into the textures folder, counting into `progress`.
bool copyPacks(const std::vector<DolphinPack>& packs, CopyProgress& progress, std::string& message);

// The line a command-line copy logs at this look at its counters, or empty;
// `last` is the percentage last logged (-1 at first).
std::string packProgressLine(const CopyProgress& progress, int& last);

}  // namespace rt::mods
