#include "runtime/base/userdir.h"

#include <SDL2/SDL.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace rt::mods {
namespace {

constexpr const char* kAppName = "Quorvane";

// SDL2 takes an empty XDG_DATA_HOME as a folder name and answers "/Quorvane/";
// the XDG rules say an empty or relative value means "unset", so that case
// is built here from HOME the way SDL builds it.
bool xdgDataHomeUsable() {
  const char* v = getenv("XDG_DATA_HOME");
  return !v || v[0] == '/';
}

bool makeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string work() {
  if (!xdgDataHomeUsable()) {
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') return {};
    std::string dir = std::string(home) + "/.local/share/" + kAppName + "/";
    return makeDirs(dir) ? dir : std::string();
  }
  char* p = SDL_GetPrefPath(nullptr, kAppName);
  if (!p) return {};
  std::string dir = p;
  SDL_free(p);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string userDir() {
  static const std::string dir = work();
  return dir;
}

}  // namespace rt::mods
