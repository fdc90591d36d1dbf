// Until the mods piece gives the SDL preference path: the XDG data folder,
// created on first use as SDL would.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/mods/userdir.h"

namespace rt::mods {

std::string userDir() {
  static const std::string dir = [] {
    std::string d;
    const char* data = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    if (data && *data)
      d = std::string(data) + "/Quorvane/";
    else if (home && *home)
      d = std::string(home) + "/.local/share/Quorvane/";
    else
      return d;
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    return ec ? std::string() : d;
  }();
  return dir;
}

}  // namespace rt::mods
