// Dolphin's RetroAchievements login ("RetroAchievements.ini" in its Config
// folder), read only.
#include <fstream>
#include <sstream>

#include "mods/dolphin/dolphin.h"
#include "online/ra/ra_internal.h"

namespace rt::ra {

// Finds a saved login in ini text: dolphinLogin tries the Config folders in order, loads each file
// whole and asks iniValue for two keys, and the first folder that yields both wins. iniValue takes
// the first line whose trimmed name matches exactly, whatever section it stands in, and returns an
// empty string both for a missing key and for an empty value.
std::string iniValue(const std::string& text, const std::string& key) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    const char* space = " \t\r\n\f\v";
    size_t a = name.find_first_not_of(space), b = name.find_last_not_of(space);
    name = a == std::string::npos ? std::string() : name.substr(a, b - a + 1);
    if (name != key) continue;
    std::string value = line.substr(eq + 1);
    size_t v0 = value.find_first_not_of(" \t");
    value = v0 == std::string::npos ? std::string() : value.substr(v0);
    // The file is read in binary, so a CRLF line still ends in "\r" here: "Username = ann \r" must
    // give "ann".
    size_t v1 = value.find_last_not_of(" \t\r\n");
    return v1 == std::string::npos ? std::string() : value.substr(0, v1 + 1);
  }
  return {};
}

bool dolphinLogin(std::string& user, std::string& token) {
  for (const std::string& dir : mods::dolphinConfigDirs()) {
    std::ifstream in(dir + "/RetroAchievements.ini", std::ios::binary);
    if (!in) continue;
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    std::string u = iniValue(text, "Username"), t = iniValue(text, "ApiToken");
    if (u.empty() || t.empty()) continue;
    // The outputs are written only once both values are there, so a false return leaves the
    // caller's strings as they were.
    user = u;
    token = t;
    return true;
  }
  return false;
}

}  // namespace rt::ra
