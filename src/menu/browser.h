#pragma once
// The menu's own folder browser, for a texture pack's folder or a disc
// image, with the controller or the keyboard alone; and the path and text
// helpers the menu shares. Main thread only.
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/settings/settings.h"

namespace rt::gfx::menu {

enum class BrowseMode : int { TextureFolder = 0, Disc = 1 };

struct BrowseEntry {
  std::string name;  // file name, or a place's label
  std::string path;
  bool isPack = false;     // texture mode: a pack folder or one holding a pack
  bool isDisc = false;     // disc mode: a disc image
  bool discKnown = false;  // an image of the game with its disc number
  int disc = -1;           // 0 disc 1, 1 disc 2
  std::string note;        // the image's description, or why it cannot be used
};

// Paths as UTF-8 text and back.
std::string u8str(const std::filesystem::path& p);
std::filesystem::path u8path(const std::string& text);
// Normalised, without a trailing separator (a root stays a root).
std::filesystem::path tidyPath(const std::string& text);
// The text cut at a whole character with "..." until it fits `width`.
std::string fitText(const std::string& text, float width, float (*measure)(const std::string&, void*), void* user);
std::string fitText(const std::string& text, float width);
// The file:// address of a folder, percent-encoded.
std::string folderUrl(const std::string& folder);
void openFolder(const std::string& folder);

// Where the places come from (the system's folders; tests give their own).
struct PlaceSources {
  std::string home, downloads, desktop;
  std::vector<std::string> mediaRoots;  // "/run/media/$USER", "/run/media"
  std::string user;                     // $USER
  std::string ownFolder;                // the program's user folder
};
PlaceSources systemPlaces();
std::vector<BrowseEntry> browsePlaces(const PlaceSources& from);
// Disc images first, known discs first, the sought disc first, then names
// in any case.
bool browseBefore(const BrowseEntry& a, const BrowseEntry& b, int soughtDisc);

void browseBegin(BrowseMode mode, int section, std::string& start);
void browseOpen(const std::string& folder);
void pageBrowse(settings::Settings& s);
// The browser's record, for the pages and the tests.
struct Browser {
  BrowseMode mode = BrowseMode::Disc;
  int disc = 0;  // disc mode: the disc looked for
  std::string dir, parent, error, note;
  std::vector<BrowseEntry> list, places;
};
Browser& browser();
// The status line of the MODS page (the folder chosen and its textures).
std::string& modsStatus();

}  // namespace rt::gfx::menu
