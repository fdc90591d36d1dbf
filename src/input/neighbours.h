#pragma once
// What player input asks of the pieces above it: the menu, the touch
// controls, the game-state tracking and the save states. They fill this
// table at their start-up; an entry left empty answers as a game that is
// not in play, a closed menu and no touch controls, and says so once.
#include <string>

namespace zezedo::pad {
struct PADStatus;
}

namespace rt::input {

using zezedo::pad::PADStatus;

struct Neighbours {
  // The menu and the frame (gfx, menu).
  bool (*menuOpen)() = nullptr;
  bool (*frameHadWorld)() = nullptr;
  void (*touchApply)(PADStatus pads[4]) = nullptr;
  // The game's state.
  bool (*gameInPlay)() = nullptr;
  bool (*gameInTitle)() = nullptr;
  bool (*tallcomOpen)() = nullptr;
  bool (*firstPersonAim)() = nullptr;
  std::string (*gameStateText)() = nullptr;
  // Save states and texture packs (the hotkeys' actions): kind 1 save, 2 load.
  void (*stateRequest)(int kind, int slot) = nullptr;
  std::string (*slotInfo)(int slot) = nullptr;
  std::string (*toggleTexturesShown)() = nullptr;
};

// Each piece fills its own entries through neighbours(); setNeighbours
// replaces the whole table. Main thread, before or between polls.
void setNeighbours(const Neighbours& table);
Neighbours& neighbours();

// The table's answers, with the stand-in for a missing entry.
bool menuOpen();
bool frameHadWorld();
void touchApply(PADStatus pads[4]);
bool gameInPlay();
bool gameInTitle();
bool tallcomOpen();
bool firstPersonAim();
std::string gameStateText();
void stateRequest(int kind, int slot);
std::string slotInfo(int slot);
std::string toggleTexturesShown();

}  // namespace rt::input
