#pragma once
// The program's texture-pack folders, as far as the Dolphin import needs
// them: where packs are kept and which folders under a root are packs.
#include <string>
#include <vector>

namespace rt::mods {

// The user folder's "textures/" ("textures/" alone without a user folder).
std::string texturesDir();

// The pack folders under `root`, in load order.
std::vector<std::string> packFolders(const std::string& root);

}  // namespace rt::mods
