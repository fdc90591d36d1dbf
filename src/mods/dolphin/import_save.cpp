// A save from Dolphin onto the program's slot-A card. The new card is made
// in memory; the card as it was is kept in "backup" beside it, the new one
// is written under a temporary name and renamed over the card file. Every
// write is checked: when one fails, the card file stays as it was and a
// running game keeps writing to it.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "mods/card/card.h"
#include "mods/dolphin/dolphin_internal.h"
#include "runtime/base/files.h"
#include "runtime/base/log.h"
#include "runtime/hw/card.h"

namespace rt::mods {

namespace fs = std::filesystem;

namespace {

constexpr i64 kConsoleEpoch = 946684800;
constexpr u64 kTicksPerSecond = 40500000;

std::atomic<time_t (*)()> s_clock{nullptr};

time_t now() {
  auto clock = s_clock.load();
  return clock ? clock() : time(nullptr);
}

std::string localStamp(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// A backup per import: a second import within the same second gets a
// numbered name rather than writing over the first one's backup.
std::string backupPath(const fs::path& card, time_t t) {
  const fs::path dir = (card.has_parent_path() ? card.parent_path() : fs::path(".")) / "backup";
  const std::string base = card.stem().string() + "-" + localStamp(t);
  std::error_code ec;
  fs::path p = dir / (base + card.extension().string());
  for (int n = 2; fs::exists(p, ec); ++n) p = dir / (base + "-" + std::to_string(n) + card.extension().string());
  return p.string();
}

}  // namespace

void importSetClockForTest(time_t (*clock)()) { s_clock = clock; }

bool importSave(const DolphinSave& save, std::string& message) {
  std::string why;
  if (!card::validGci(save.gci, why)) {
    message = "The save is not usable: " + why;
    return false;
  }
  const std::string cardPath = cardImagePath(0);
  const fs::path cardFile(cardPath);

  // The running game's card, its pending writes flushed first; else the file.
  std::vector<u8> current;
  const bool running = cardCurrentImage(0, current);
  std::error_code ec;
  if (!running && fs::exists(cardFile, ec)) {
    // A card file that is there but cannot be read is not replaced: it would
    // go without a backup.
    auto bytes = readWholeFile(cardPath);
    if (!bytes) {
      message = "Could not read " + cardPath + " to keep it as a backup; it is left as it was";
      return false;
    }
    current = std::move(*bytes);
  }

  // A card of another size, or one that is not formatted, is not converted:
  // a new card takes its place, and the old one survives as the backup.
  std::vector<u8> next = current;
  const time_t t = now();
  if (next.size() != card::kNewCardBytes || !card::isFormatted(next)) {
    next.assign(card::kNewCardBytes, 0xFF);
    card::format(next, u64(i64(t) - kConsoleEpoch) * kTicksPerSecond);
  }
  if (!card::putFile(next, save.gci, why)) {
    message = "Could not put the save on Quorvane's memory card: " + why;
    return false;
  }

  fs::create_directories(cardFile.has_parent_path() ? cardFile.parent_path() : fs::path("."), ec);
  std::string backup;
  if (!current.empty()) {
    backup = backupPath(cardFile, t);
    fs::create_directories(fs::path(backup).parent_path(), ec);
    if (writeFileSynced(backup, current.data(), current.size()) != 0) {
      unlink(backup.c_str());
      message = "Could not write " + backup;
      return false;
    }
  }
  const std::string temp = cardPath + ".import";
  if (writeFileSynced(temp, next.data(), next.size()) != 0) {
    unlink(temp.c_str());
    message = "Could not write " + temp;
    return false;
  }
  // Detached before the rename, so nothing the game still writes reaches
  // the new file; attached again if the old file stays.
  if (running) cardDetach(0);
  if (rename(temp.c_str(), cardPath.c_str()) != 0) {
    const int err = errno;
    if (running) cardReattach(0);
    unlink(temp.c_str());
    message = "Could not replace " + cardPath + ": " + strerror(err);
    return false;
  }
  message = "Imported " + card::info(save.gci.data()).fileName + " (saved " + save.saved + ") from " + save.source +
            " (" + save.file + ") into " + cardPath + ".";
  if (!backup.empty()) message += " The previous card is kept as " + backup + ".";
  logf("mods", "%s", message.c_str());
  return true;
}

}  // namespace rt::mods
