// The start-up system report: how the program was started and on what machine.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/base/log.h"
#include "runtime/settings/settings.h"
#include "session/session.h"

#ifndef QV_GIT_REV
#define QV_GIT_REV "unknown"
#endif

namespace rt::sysinfo {

namespace {

// The kernel's short name for the parent process; empty when it cannot be read, in which case
// launchText leaves the parent out.
std::string parentName() {
  std::ifstream f("/proc/" + std::to_string(getppid()) + "/comm");
  std::string name;
  if (!std::getline(f, name)) return {};
  return name.substr(0, 32);
}

// A "Key:   value kB" line of /proc/meminfo in MiB; 0 when absent.
unsigned long long memInfoMiB(const std::string& text, const char* key) {
  // The newline in front ties the key to the start of a line, and the one added to the text lets
  // the first line match too.
  std::string k = std::string("\n") + key + ":";
  size_t at = ("\n" + text).find(k);
  if (at == std::string::npos) return 0;
  // `at` counts the added newline, hence the -1. For "MemTotal: 2048 kB" at the start, 0 + 10 - 1
  // is index 9, just past the colon; strtoull skips the spaces, and 2048 / 1024 gives 2 MiB.
  return strtoull(text.c_str() + at + k.size() - 1, nullptr, 10) / 1024;
}

// Reads to the end of the stream instead of asking for a size, since files under /proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string slurp(const char* path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The value of the first "key : value" line of /proc/cpuinfo.
std::string cpuModel() {
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  while (std::getline(f, line)) {
    // rfind with position 0 looks at the start of the line only.
    if (line.rfind("model name", 0) != 0) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) break;
    size_t start = line.find_first_not_of(' ', colon + 1);
    return start == std::string::npos ? "" : line.substr(start, 255);
  }
  return {};
}

// PRETTY_NAME of os-release, without its quotes.
std::string osName() {
  // The second file is read only when the first is absent or has no PRETTY_NAME line.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string v = line.substr(12);
      // Quotes are removed only as a matching pair; the length test keeps a lone quote from
      // counting as both ends.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      return v.substr(0, 255);
    }
  }
  return {};
}

// The pointer may lead into `s`, so it is good only as long as that string. In logStart the
// temporaries live until the logf call is done.
const char* orUnknown(const std::string& s) { return s.empty() ? "?" : s.c_str(); }

}  // namespace

bool contains(const std::string& text, const char* word) {
  std::string lower = text;
  // tolower is undefined for negative values, which a plain char can hold outside ASCII, so the
  // byte goes in as unsigned.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower.find(word) != std::string::npos;
}

std::string launchText(const std::string& parent) {
  std::string text;
  // The mere presence of a variable is enough, even with an empty value. This is tested first, so
  // a start with Steam's variables set is reported as Steam whatever the parent is called.
  if (getenv("SteamGameId") || getenv("SteamAppId") || getenv("SteamClientLaunch") || contains(parent, "steam"))
    text = "through Steam (Steam Input may sit between the controllers and the game)";
  else if (contains(parent, "vantrell"))
    text = "through Vantrell";
  else
    text = "directly";
  if (!parent.empty()) text += " (parent " + parent + ")";
  return text;
}

void logStart() {
  std::string launch = launchText(parentName());
  logf("session", "build %s, %s; started %s", QV_GIT_REV, "built from source, Linux", launch.c_str());
  std::string mem = slurp("/proc/meminfo");
  logf("pc", "%u hardware threads; RAM %llu MiB, %llu MiB free or reclaimable", std::thread::hardware_concurrency(),
       memInfoMiB(mem, "MemTotal"), memInfoMiB(mem, "MemAvailable"));
  // Either field may be empty; the model then uses the other alone, and "?" is printed when both
  // are.
  std::string vendor = settings::dmiField("sys_vendor"), product = settings::dmiField("product_name");
  std::string model = vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
  logf("pc", "PC %s, %s, %s", orUnknown(model.substr(0, 255)), orUnknown(cpuModel()), orUnknown(osName()));
  const char* deck = getenv("SteamDeck");
  if (deck && deck[0] == '1') logf("pc", "a Steam Deck");
}

// The window belongs to the graphics start; until it exists there is no
// display to describe.
void logDisplay() {}

}  // namespace rt::sysinfo
