#pragma once
// What the game hooks ask of the pieces above them (the graphics bridge,
// the menu, the achievements) and of player input, which not every program
// with a retrace links. Each fills its entries when it starts; an
// empty entry answers as nothing seen and does nothing.
#include <string>

#include "runtime/base/types.h"

namespace rt::game {

struct Upper {
  // The graphics bridge.
  u32 (*shadeRingSeenAt)() = nullptr;
  void (*readXfbToRam)(u32 xfbAddress, u32 width, u32 lines) = nullptr;
  void (*tallcomSnapshotWritten)(u32 textureAddress, u32 width, u32 height, bool black) = nullptr;
  // The menu's HUD hand-over.
  bool (*frameHadWorld)() = nullptr;
  void (*setHudAnchoring)(bool wanted) = nullptr;
  void (*noteWidenedAspect)(float aspect) = nullptr;
  // Player input: the gyro's flight mode, Start held for the game.
  void (*setFlight)(bool flight) = nullptr;
  void (*holdStartForGame)(bool hold) = nullptr;
  // The achievements' rich presence.
  std::string (*richPresenceArea)() = nullptr;
};

Upper& upper();

}  // namespace rt::game
