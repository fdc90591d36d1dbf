#pragma once
// What the achievements client calls in pieces that are not built yet;
// stand-ins in qv_standins until they land.
#include <string>
#include <vector>

namespace rt::mods {
// The Config folder of each Dolphin user folder, in search order.
std::vector<std::string> dolphinConfigDirs();
}  // namespace rt::mods
