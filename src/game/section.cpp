// The game hooks' save-state section, which holds its tag alone: nothing of
// the hooks, the tracking, the cheats or the skip is saved, and each catches
// up with the game after a load. And the extras this game has none of.
#include "game/game.h"
#include "runtime/base/state.h"

namespace rt {

void hleSaveState(state::Writer& w) { w.tag("HLE "); }

void hleLoadState(state::Reader& r) {
  // A short or foreign section fails the load.
  r.tag("HLE ");
}

void hleAfterLoad() {}

// Unlockable extras: none in this game, and nothing asks.
namespace unlocks {
std::string name(int) { return ""; }
std::string help(int) { return ""; }
int state(int) { return -1; }
void set(int, bool) {}
}  // namespace unlocks

}  // namespace rt
