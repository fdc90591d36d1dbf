#pragma once
// What the mod list and the disc overlay share.
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/base/types.h"

namespace rt::filemods {

struct ModFolder {
  std::string name;
  std::filesystem::path root;  // the mod folder, or its "files" folder
  bool on = true;
  bool onAtStart = true;  // what the game started with; switches after it wait for the next start
  // The file's path below the root, lower-cased (ASCII), to its full path.
  std::map<std::string, std::string> files;
  u64 bytes = 0;
};

// Taken by every operation on s_mods and by an overlay's build.
extern std::mutex s_mutex;
extern std::vector<ModFolder> s_mods;  // in priority order
// Per mod: its files the overlay built last uses.
extern std::vector<u64> s_replacing;
extern bool s_started;

// Both discs' overlays are built again at their next read.
void dropOverlays();
// The overlays and the open replacement files forgotten (tests).
void overlayResetForTest();

// ASCII letters lower-cased, byte by byte.
std::string asciiLower(std::string text);

}  // namespace rt::filemods
