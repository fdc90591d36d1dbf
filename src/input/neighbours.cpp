/*
 * Forwards the questions and requests of player input to a single table of function pointers that
 * other parts of the program fill. An empty entry yields a fixed neutral answer, so the poll can
 * run before or without them. Where such an answer would change how input behaves, a log line says
 * so once.
 */
#include "input/neighbours.h"

#include "runtime/base/log.h"

namespace rt::input {
namespace {

Neighbours s_table;

// One line per missing entry and run.
void missing(bool& said, const char* text) {
  // Each caller keeps its own static flag, so the poll can ask on every retrace without flooding
  // the log.
  if (said) return;
  said = true;
  logf("input", "%s", text);
}

}  // namespace

void setNeighbours(const Neighbours& table) { s_table = table; }
Neighbours& neighbours() { return s_table; }

bool menuOpen() { return s_table.menuOpen && s_table.menuOpen(); }

bool frameHadWorld() {
  static bool said = false;
  if (s_table.frameHadWorld) return s_table.frameHadWorld();
  missing(said, "frames are not told apart yet: no frame counts as showing the 3D scene");
  return false;
}

void touchApply(PADStatus pads[4]) {
  if (s_table.touchApply) s_table.touchApply(pads);
}

bool gameInPlay() {
  static bool said = false;
  if (s_table.gameInPlay) return s_table.gameInPlay();
  missing(said, "the game's state is not tracked yet: input treats the game as not in play (menu layouts)");
  return false;
}

bool gameInTitle() {
  if (s_table.gameInTitle) return s_table.gameInTitle();
  // Called for its log line only; the result is dropped. The same goes for the two functions
  // below.
  gameInPlay();
  return false;
}

bool tallcomOpen() {
  if (s_table.tallcomOpen) return s_table.tallcomOpen();
  gameInPlay();
  return false;
}

bool firstPersonAim() {
  if (s_table.firstPersonAim) return s_table.firstPersonAim();
  gameInPlay();
  return false;
}

// An empty entry gives empty text and logs nothing.
std::string gameStateText() { return s_table.gameStateText ? s_table.gameStateText() : std::string(); }

void stateRequest(int kind, int slot) {
  static bool said = false;
  if (s_table.stateRequest) return s_table.stateRequest(kind, slot);
  missing(said, "save states are not in this build: the save and load hotkeys do nothing");
}

std::string slotInfo(int slot) { return s_table.slotInfo ? s_table.slotInfo(slot) : std::string(); }

std::string toggleTexturesShown() {
  static bool said = false;
  if (s_table.toggleTexturesShown) return s_table.toggleTexturesShown();
  missing(said, "texture packs are not in this build: the texture hotkey changes nothing");
  return "NO TEXTURE PACKS";
}

}  // namespace rt::input
