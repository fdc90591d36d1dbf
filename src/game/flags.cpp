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

using game::detail::flags;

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

namespace game::detail {

Flags& flags() {
  static Flags f;
  return f;
}

void closeTallcom() {
  Flags& f = flags();
  if (!f.tallcom) return;
  if (f.inPlay && !(viRetraceCount() - f.tallcomAt >= kTallcomHold && frameHadWorld())) return;
  f.tallcom = false;
  logf("state", "tallcom closed");
}

}  // namespace game::detail

bool gameInPlay() { return flags().inPlay; }
bool gameInTitle() { return flags().inTitle; }
bool gameInScene() { return flags().inScene; }

bool tallcomOpen() {
  game::detail::closeTallcom();
  return flags().tallcom;
}

void markTallcomOpen() {
  game::detail::Flags& f = flags();
  if (!f.inPlay) return;
  if (!f.tallcom) logf("state", "tallcom open");
  f.tallcom = true;
  f.tallcomAt = viRetraceCount();
}

bool firstPersonAim() {
  const u32 flag = firstPersonSym();
  if (!flags().inPlay || flag == 0) return false;
  game::detail::closeTallcom();
  if (flags().tallcom) return false;
  auto seenAt = game::upper().shadeRingSeenAt;
  const u32 seen = seenAt ? seenAt() : 0;
  if (seen != 0 && viRetraceCount() - seen < kShadeRingHold) return false;
  return rd32(flag) == 1;
}

bool gamePaused() {
  const u32 hud = hudFlagsSym();
  return flags().inPlay && hud != 0 && (rd32(hud) & kHudPaused) != 0;
}

int hudWindowSide(bool* opening) {
  const u32 hud = hudFlagsSym();
  u32 v = 0;
  int side = 0;
  if (flags().inPlay && hud != 0) {
    v = rd32(hud);
    side = (v & kHudNone) ? 0 : (v & kHudLeft) ? -1 : (v & kHudRight) ? 1 : 0;
  }
  if (opening) *opening = side != 0 && (v & kHudOpening) != 0;
  return side;
}

void setGameAspect(double aspect) { flags().aspect = aspect > 0.5 ? aspect : 4.0 / 3.0; }
double gameAspect() { return flags().aspect; }

}  // namespace rt
