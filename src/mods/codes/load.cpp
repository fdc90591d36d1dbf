// Reading codes.ini at start-up (a file of its own, so a test of the
// start-up order can fake it).
#include <cerrno>
#include <cstring>

#include "mods/codes/codes_internal.h"
#include "runtime/base/log.h"

namespace rt::mods {

void codesInit() {
  const std::string path = codesPath();
  if (path.empty()) return;
  FileText file = readText(path);
  if (file.err) {
    // A missing file is the usual case; anything else the player should hear
    // of, since the codes in it are not used.
    if (file.err != ENOENT) logf("mods", "cannot read %s: %s", path.c_str(), strerror(file.err));
    return;
  }
  std::lock_guard<std::mutex> hold(codesMutex());
  replaceList(parseIniFile(file.text).codes);
  size_t on = 0;
  for (const Code& c : codesList()) {
    if (c.enabled && !c.runnable)
      logf("mods", "code '%s' is enabled but cannot run here: %s", c.name.c_str(), c.why.c_str());
    if (c.enabled && c.runnable) ++on;
  }
  logf("mods", "%zu codes from %s (%zu enabled)", codesList().size(), path.c_str(), on);
}

}  // namespace rt::mods
