#pragma once
// What the bridge calls of the texture packs (mods/textures): the load once
// zezedo is up, the counts around each frame end and the statistics line.
#include <string>

#include "runtime/base/types.h"

namespace rt::mods {

// Once, when the graphics layer is ready: loads the packs if they are on.
void texturesInit();
// Just before zezedo ends a frame (false) and just after (true).
void textureFrame(bool afterEnd);
// Replacement textures in the loaded packs.
u64 loadedTextureCount();
std::string textureStats();

}  // namespace rt::mods
