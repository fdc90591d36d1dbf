#pragma once
// Texture-pack folders laid out as Dolphin lays them out: where the packs
// are kept, which folders under a root are packs, and what a folder the
// player points at holds. Folder rules only; loading is mods/textures.
#include <string>
#include <vector>

namespace rt::mods {

// The user folder's "textures/" ("textures/" alone without a user folder).
std::string texturesDir();

// The pack folders under `root`, in load order: the game's ID folder
// (GKVE7Q, else GKV), then every top-level folder holding a marker file
// (GKVE7Q.txt, GKV.txt or all.txt, in any case) at any depth.
std::vector<std::string> packFolders(const std::string& root);

// 0: not a folder; 1: the game's ID folder itself; 2: a folder holding one;
// 3: any other folder. For kinds 1 to 3 `packFolder` gets the folder to load.
int textureFolderKind(const std::string& folder, std::string* packFolder = nullptr);

// The first regular file under `folder` named `name` in any ASCII case, as
// a full path; empty when there is none.
std::string findFileIn(const std::string& folder, const std::string& name);

// Whether two pack paths name one folder: the same folder on the disk (which
// also covers a file system that ignores case), or, where either cannot be
// looked at, texts equal in any ASCII case.
bool sameFolder(const std::string& a, const std::string& b);

}  // namespace rt::mods
