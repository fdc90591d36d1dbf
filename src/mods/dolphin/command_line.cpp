// The code import and `--import-dolphin`, which runs the imports before
// anything of the game starts and ends the program with its status.
#include <set>

#include "mods/codes/codes.h"
#include "mods/dolphin/dolphin_internal.h"
#include "runtime/base/log.h"

namespace rt::mods {

bool importCodes(const DolphinScan& scan, std::string& message) {
  if (scan.codes.empty()) {
    message = "Dolphin has no codes for this game.";
    return false;
  }
  const std::string path = codesPath();
  if (path.empty()) {
    message = "No place to keep codes (automated run without J5_CODES).";
    return false;
  }
  const SaveResult saved = mergeCodes(scan.codes);
  size_t enabled = 0;
  for (const Code& c : scan.codes) enabled += c.enabled;
  if (!saved.saved) {
    // The codes are in this run's list, but a claim that they were imported
    // would not survive the next start.
    message = std::to_string(scan.codes.size()) + " codes from Dolphin are on for this run only: " + saved.reason;
    return false;
  }
  message = std::to_string(scan.codes.size()) + " codes imported into " + path + " (" + std::to_string(enabled) +
            " enabled, as in Dolphin).";
  logf("mods", "%s", message.c_str());
  return true;
}

int importCommandLine(const std::string& list) {
  std::set<std::string> asked;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) asked.insert(asciiLower(list.substr(at, end - at)));
    at = end + 1;
  }
  if (asked.empty()) asked = {"save", "textures", "codes"};

  codesInit();
  const DolphinScan scan = scanDolphin();
  if (!scan.found) {
    logf("mods", "Dolphin was not found (set J5_DOLPHIN_DIR to its User folder)");
    return 1;
  }
  logf("mods", "Dolphin: user folder %s, Sys folder %s", scan.userFolder.c_str(),
       scan.sysFolder.empty() ? "(not found)" : scan.sysFolder.c_str());
  bool failed = false;
  std::string message;
  if (asked.count("save")) {
    if (scan.saves.empty()) {
      logf("mods", "no Caldrith save in Dolphin");
    } else if (!importSave(scan.saves.front(), message)) {
      logf("mods", "save: %s", message.c_str());
      failed = true;
    }
  }
  if (asked.count("textures")) {
    if (scan.packs.empty()) {
      logf("mods", "no Caldrith texture pack in Dolphin");
    } else {
      for (const DolphinPack& p : scan.packs)
        logf("mods", "texture pack %s: %llu files, %.1f GB", p.path.c_str(), (unsigned long long)p.files,
             double(p.bytes) / kGiB);
      const bool ok = importPacksNow(scan.packs, message);
      logf("mods", "textures: %s", message.c_str());
      failed = failed || !ok;
    }
  }
  // Codes that could not be taken over do not fail the run: Dolphin may
  // simply have none for the game.
  if (asked.count("codes") && !importCodes(scan, message)) logf("mods", "codes: %s", message.c_str());
  return failed ? 2 : 0;
}

}  // namespace rt::mods
