#include "runtime/base/userdir.h"

#include <mutex>

#include "platform/sdl/filesystem.h"

namespace rt::mods {
namespace {

constexpr const char* kAppName = "Quorvane";

std::mutex s_lock;
std::string s_dir;
bool s_known = false;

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
  std::lock_guard<std::mutex> hold(s_lock);
  if (!s_known) {
    s_dir = work();
    s_known = true;
  }
  return s_dir;
}

std::string userDirNote() { return {}; }

bool portable() { return false; }

void userDirResetForTest() {
  std::lock_guard<std::mutex> hold(s_lock);
  s_known = false;
}

}  // namespace rt::mods
