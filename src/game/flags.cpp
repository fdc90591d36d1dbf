// The questions other pieces ask of the game's state: in play, radio open,
// first-person view, pause, the HUD window's side and the widening aspect.
#include "game/flags_internal.h"
#include "game/game.h"
#include "game/upper.h"
#include "runtime/base/log.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/tables.h"
#include "runtime/hw/vi.h"

namespace rt {

namespace {

// The radio mark holds this many retraces after its last capture; a shade
// ring seen this recently means a duct or wall view, not aiming.
constexpr u32 kTallcomHold = 31;
constexpr u32 kShadeRingHold = 10;

constexpr u32 kHudRight = 0x100, kHudLeft = 0x200, kHudNone = 0x800, kHudOpening = 0x1000;
constexpr u32 kHudPaused = 0x00040000;

u32 firstPersonSym() {
  static const u32 a = gameSym("FirstPersonFlag");
  return a;
}
u32 hudFlagsSym() {
  static const u32 a = gameSym("HudWindowFlags");
  return a;
}

bool frameHadWorld() {
  auto fn = game::upper().frameHadWorld;
  return fn && fn();
}

}  // namespace

bool s_inPlay = false, s_inScene = false, s_inTitle = false;
bool s_tallcom = false;
u32 s_tallcomAt = 0;
double s_gameAspect = 4.0 / 3.0;

namespace game::detail {

void closeTallcom() {
  if (!s_tallcom) return;
  if (s_inPlay && !(viRetraceCount() - s_tallcomAt >= kTallcomHold && frameHadWorld())) return;
  s_tallcom = false;
  logf("state", "tallcom closed");
}

}  // namespace game::detail

bool gameInPlay() { return s_inPlay; }
bool gameInTitle() { return s_inTitle; }
bool gameInScene() { return s_inScene; }

bool tallcomOpen() {
  game::detail::closeTallcom();
  return s_tallcom;
}

void markTallcomOpen() {
  if (!s_inPlay) return;
  if (!s_tallcom) logf("state", "tallcom open");
  s_tallcom = true;
  s_tallcomAt = viRetraceCount();
}

bool firstPersonAim() {
  const u32 flag = firstPersonSym();
  if (!s_inPlay || flag == 0) return false;
  game::detail::closeTallcom();
  if (s_tallcom) return false;
  auto seenAt = game::upper().shadeRingSeenAt;
  const u32 seen = seenAt ? seenAt() : 0;
  if (seen != 0 && viRetraceCount() - seen < kShadeRingHold) return false;
  return rd32(flag) == 1;
}

bool gamePaused() {
  const u32 hud = hudFlagsSym();
  return s_inPlay && hud != 0 && (rd32(hud) & kHudPaused) != 0;
}

int hudWindowSide(bool* opening) {
  const u32 hud = hudFlagsSym();
  u32 v = 0;
  int side = 0;
  if (s_inPlay && hud != 0) {
    v = rd32(hud);
    side = (v & kHudNone) ? 0 : (v & kHudLeft) ? -1 : (v & kHudRight) ? 1 : 0;
  }
  if (opening) *opening = side != 0 && (v & kHudOpening) != 0;
  return side;
}

void setGameAspect(double aspect) { s_gameAspect = aspect > 0.5 ? aspect : 4.0 / 3.0; }
double gameAspect() { return s_gameAspect; }

}  // namespace rt
