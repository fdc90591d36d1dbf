// Until the Dolphin import lands: the Config folders of Dolphin's usual
// user folders, the least the achievements login import needs of it.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "online/ra/ra_calls.h"

namespace rt::mods {
namespace {

bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

}  // namespace

std::vector<std::string> dolphinConfigDirs() {
  std::vector<std::string> candidates;
  if (const char* only = getenv("J5_DOLPHIN_DIR")) {
    candidates.push_back(only);
  } else {
    const char* h = getenv("HOME");
    const std::string home = h ? h : "";
    const char* data = getenv("XDG_DATA_HOME");
    const std::string xdgData = data && *data ? std::string(data) : home + "/.local/share";
    candidates = {home + "/Library/Application Support/Dolphin", xdgData + "/dolphin-emu",
                  home + "/.var/app/org.DolphinEmu.dolphin-emu/data/dolphin-emu", home + "/.dolphin-emu"};
  }
  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    if (c.empty() || !isDir(c)) continue;
    if (!exists(c + "/Config") && !exists(c + "/GC") && !exists(c + "/Load")) continue;
    out.push_back(c + "/Config");
  }
  return out;
}

}  // namespace rt::mods
