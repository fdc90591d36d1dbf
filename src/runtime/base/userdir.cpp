#include "runtime/base/userdir.h"

#include "platform/sdl/filesystem.h"

namespace rt::mods {
namespace {

constexpr const char* kAppName = "Quorvane";

// SDL makes the folder (private to the user) and ends it in '/'.
std::string work() {
  char* p = sdl3::GetPrefPath(nullptr, kAppName);
  if (!p) return {};
  std::string dir = p;
  sdl3::free(p);
  return dir;
}

}  // namespace

std::string userDir() {
  static const std::string dir = work();
  return dir;
}

}  // namespace rt::mods
