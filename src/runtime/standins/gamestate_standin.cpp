// For programs and tests linked without the game hooks (qv_game, whose
// tracking wins over this weak one): the presence hears only that the game
// runs. Nothing here tells the title and menus, play areas and cutscenes
// apart, so it reports the phase that claims none of them.
#include "online/discord/discord.h"
#include "runtime/base/log.h"
#include "runtime/hw/frame_calls.h"
#include "runtime/standins/record.h"

namespace rt {

namespace {

// The tracking reports every 15th retrace (four times a second at 60 Hz).
constexpr u32 kReportEvery = 15;

// The session's part of the phase: retraces run only once the game has
// booted (before, the presence shows its start-up phase without a time),
// and the launcher reports itself.
discord::Phase sessionPhase() { return discord::Phase::StartingUp; }

}  // namespace

[[gnu::weak]] void gameStateTick() {
  standin::record("gameStateTick");
  static u32 retraces = 0;
  if (retraces++ % kReportEvery != 0) return;
  discord::gameUpdate(sessionPhase(), "", false, "");
  static bool told = false;
  if (!told) {
    told = true;
    logf("discord",
         "the game's state is not tracked in this build: Discord shows \"Starting up\" with the time played "
         "(no menus, areas or cutscenes)");
  }
}

}  // namespace rt
