// The per-retrace step: the logo skip and the cheats first, then the flags
// derived from the stage every 15th retrace, the gyro's flight mode, the HUD
// anchoring wish, the presence and a line for every change of area.
#include <string>

#include "game/flags_internal.h"
#include "game/game.h"
#include "game/upper.h"
#include "online/discord/discord.h"
#include "runtime/base/log.h"
#include "runtime/base/state.h"
#include "runtime/settings/settings.h"

namespace rt {

namespace {

constexpr int kFirstPersonLines = 60;
constexpr u32 kTrackEvery = 15;

struct Step {
  u32 calls = 0;
  bool lastFirstPerson = false;
  int firstPersonLines = 0;
  std::string lastArea;
};
Step s_step;

// Before main too, so that a state saved by any program with the hooks
// holds their section.
[[maybe_unused]] const bool s_started = (game::detail::startTracking(), true);

void logFirstPerson(bool fp) {
  if (fp == s_step.lastFirstPerson) return;
  s_step.lastFirstPerson = fp;
  if (s_step.firstPersonLines >= kFirstPersonLines) return;
  ++s_step.firstPersonLines;
  logf("state", "first-person view %s%s", fp ? "on" : "off",
       s_step.firstPersonLines == kFirstPersonLines ? " (no more of these lines)" : "");
}

}  // namespace

namespace game::detail {

void startTracking() { state::g_sectionCalls.hle = {hleSaveState, hleLoadState, hleAfterLoad}; }

}  // namespace game::detail

void gameStateTick() {
  bootSkipTick();
  cheatsTick();
  const bool fp = firstPersonAim();
  if (auto flight = game::upper().setFlight) flight(fp);
  logFirstPerson(fp);
  if (++s_step.calls % kTrackEvery != 0) return;
  game::detail::closeTallcom();
  const std::string a = stageName("StageSlotA"), b = stageName("StageSlotB");
  const std::string& name = a.empty() ? b : a;
  const std::string kind = stageKind(name);
  s_inPlay = kind == "in play";
  s_inScene = kind == "cutscene";
  s_inTitle = kind == "title and menus";
  if (auto hud = game::upper().setHudAnchoring) hud(settings::get().hud_edges && (s_inPlay || s_inScene));
  const discord::Phase phase = s_inPlay    ? discord::Phase::Playing
                               : s_inScene ? discord::Phase::Cutscene
                               : s_inTitle ? discord::Phase::MainMenu
                                           : discord::Phase::StartingUp;
  bool tallcom = false;
  std::string detail;
  if (s_inPlay) {
    game::detail::closeTallcom();
    tallcom = s_tallcom;
    auto rich = game::upper().richPresenceArea;
    if (*discord::areaName(name) == 0 && rich) detail = rich();
  }
  discord::gameUpdate(phase, name, tallcom, detail);
  const std::string t = areaText();
  if (t != s_step.lastArea) {
    s_step.lastArea = t;
    logf("state", "%s", t.c_str());
  }
}

}  // namespace rt
