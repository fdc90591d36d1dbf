// Until the texture-pack folders land: the textures folder is the user
// folder's, and only a folder named after the game is taken as a pack.
#include "mods/dolphin/texture_folders.h"

#include <atomic>
#include <filesystem>

#include "runtime/base/log.h"
#include "runtime/base/userdir.h"

namespace rt::mods {

std::string texturesDir() { return userDir() + "textures/"; }

std::vector<std::string> packFolders(const std::string& root) {
  namespace fs = std::filesystem;
  static std::atomic<bool> told{false};
  if (!told.exchange(true))
    logf("mods",
         "texture packs: only a folder named GKVE7Q or GKV is taken as a pack in this build; folders marked by "
         "GKVE7Q.txt, GKV.txt or all.txt are not looked for");
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return {};
  for (const char* id : {"GKVE7Q", "GKV"}) {
    const fs::path p = fs::path(root) / id;
    if (fs::is_directory(p, ec)) return {p.lexically_normal().string()};
  }
  return {};
}

}  // namespace rt::mods
