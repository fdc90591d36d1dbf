#pragma once
// The two disc images the game plays from: the launcher's choice of disc 1,
// where disc 2 is, and the disc page that shows and changes them. Main
// thread only.
#include <string>
#include <vector>

namespace rt::gfx::menu {

// Quotes and spaces around a typed or pasted path dropped (tabs stay).
std::string trimDiscPath(const std::string& path);
// A "|"-separated list of paths; empty entries stay.
std::vector<std::string> splitDiscList(const std::string& list);

bool discFirstUsable();
const std::string& discFirstPath();
// Disc 2 as last searched (after discSecond); empty when not found.
const std::string& discSecondPath();

// Opens the disc page on the GAME section, unless it is open.
void discPageOpen();
// Tries an image as disc `disc` (0 or 1); true when it was taken as either.
bool discPick(const std::string& path, int disc);
// Searches disc 2 again when disc 1 or the disc2_path setting changed.
void discSecond();
// The folder of a disc's image, or empty.
std::string discFolder(int disc);
// The game started from the chosen disc 1: later choices are "changed".
void discStarted();
// Opens the folder browser for a disc in `folder` (empty: its own start).
void discBrowse(const std::string& folder, int disc);
// The disc page, drawn by the GAME section while it is open.
void pageDiscs();

// Forgets every choice and the automation steps (tests).
void discsReset();
void launcherReset();

}  // namespace rt::gfx::menu
