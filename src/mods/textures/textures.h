#pragma once
// Texture packs loaded into zezedo's replacement registry: which folders,
// in which order, and the player's switches over them (the custom_textures
// setting, the chosen folder, the hotkey that hides them).
#include <string>
#include <vector>

#include "runtime/base/types.h"

namespace rt::mods {

// What the bridge calls: once, when the graphics layer is ready, loads the
// packs if they are on.
void texturesInit();
// Just before zezedo ends a frame (false) and just after (true).
void textureFrame(bool afterEnd);
// Replacement textures in the loaded packs.
u64 loadedTextureCount();
std::string textureStats();
// The first file of that name (any ASCII case) in the loaded packs, or empty.
std::string findPackFile(const std::string& fileName);

struct PackInfo {
  std::string path;     // the folder as loaded
  u64 textures = 0;     // replacement textures found in it
  bool chosen = false;  // the textures_folder setting's, not one under the textures root
};

// The texture-pack hotkey (through player input's neighbour table, filled
// by texturesInit): hides or shows the loaded packs, or turns them on; the
// text to show.
std::string toggleTexturesShown();
// After the menu changed custom_textures: loads or unloads the packs.
void setTexturesEnabled(bool on);
// Loads every pack again (a pack copied in, another folder chosen).
void reloadTextures();
bool texturesHidden();
// In load order.
const std::vector<PackInfo>& loadedPacks();

// Back to the state before texturesInit, every pack dropped (tests).
void texturesResetForTest();

}  // namespace rt::mods
