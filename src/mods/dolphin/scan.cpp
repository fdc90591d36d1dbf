// Finding Dolphin's folders and what in them belongs to this game. Nothing
// here reports an error: what is missing, unreadable or of the wrong form is
// passed over, and the scan returns what it found.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "mods/card/card.h"
#include "mods/dolphin/dolphin_internal.h"
#include "mods/packs/packs.h"

namespace rt::mods {

namespace fs = std::filesystem;

namespace {

// isThisGame compares this with the first six bytes of a save and has the 6 written out, so the
// length here and there must stay in step.
constexpr const char* kGameId = "GKVE7Q";
// Seconds from 1970-01-01 to 2000-01-01, the console's epoch.
constexpr i64 kConsoleEpoch = 946684800;
// A smaller file is passed over by scanRawCard before card::listFiles sees it.
constexpr u64 kSmallestCard = 5 * card::kBlockBytes;
// Used in two ways: joined to the home folder in userDirs, and searched for as text in
// configDirOf. It must have no leading slash, since joining an absolute path would drop the home
// part.
constexpr const char* kFlatpakApp = ".var/app/org.DolphinEmu.dolphin-emu";

// Guards s_sysForTest; an empty list there means the usual places are used.
std::mutex s_sysMutex;
std::vector<std::string> s_sysForTest;

// An unset variable and an empty one both come out as the empty string, so callers need a single
// test.
std::string env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

fs::path home() { return fs::path(env("HOME")); }

fs::path xdg(const char* var, const char* fallback) {
  const std::string v = env(var);
  return v.empty() ? home() / fallback : fs::path(v);
}

// Without a trailing separator, so the parent is the folder above.
fs::path folderPath(const std::string& s) {
  // Normalizing "a/b/" keeps the final separator, which leaves the filename empty; the parent is
  // then "a/b". Without this step filename() would give an empty pack name, and parent_path() in
  // configDirOf would climb one level too few. The root itself is left alone.
  fs::path p = fs::path(s).lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// The user folders that exist and look used, in order of preference; scanDolphin reports the first
// as the user folder.
std::vector<fs::path> userDirs() {
  std::vector<fs::path> candidates;
  // The variable replaces the usual places rather than adding to them. Set but empty, it yields an
  // empty path, which the loop below drops, so no user folder is found.
  if (const char* set = getenv("J5_DOLPHIN_DIR")) {
    candidates.push_back(set);
  } else {
    candidates = {home() / "Library/Application Support/Dolphin", xdg("XDG_DATA_HOME", ".local/share") / "dolphin-emu",
                  home() / kFlatpakApp / "data/dolphin-emu", home() / ".dolphin-emu"};
  }
  std::vector<fs::path> kept;
  for (const fs::path& c : candidates) {
    std::error_code ec;
    if (c.empty() || !fs::is_directory(c, ec)) continue;
    bool marked = false;
    // A folder counts only if it holds at least one of these three; a bare folder of the right
    // name is not enough.
    for (const char* m : {"Config", "GC", "Load"}) marked = marked || fs::exists(c / m, ec);
    if (!marked) continue;
    bool again = false;
    // Compares the folders themselves, not their spelling, so one reached both directly and
    // through a link is scanned once.
    for (const fs::path& k : kept) again = again || fs::equivalent(c, k, ec);
    if (!again) kept.push_back(c);
  }
  return kept;
}

// A "Config" inside the user folder wins. Otherwise settings live apart from data: for Flatpak,
// "<app>/data/dolphin-emu" goes up two levels to "<app>" and then down to "config/dolphin-emu";
// for the rest, the XDG config folder is taken.
fs::path configDirOf(const fs::path& user) {
  std::error_code ec;
  if (fs::exists(user / "Config", ec)) return user / "Config";
  const fs::path p = folderPath(user.string());
  if (p.string().find(kFlatpakApp) != std::string::npos) return p.parent_path().parent_path() / "config/dolphin-emu";
  return xdg("XDG_CONFIG_HOME", ".config") / "dolphin-emu";
}

std::string sysFolder() {
  std::error_code ec;
  // The first candidate with a GameSettings folder wins, so the order of dolphinSysCandidates is a
  // preference.
  for (const std::string& c : dolphinSysCandidates())
    if (fs::is_directory(fs::path(c) / "GameSettings", ec)) return c;
  return {};
}

// Dolphin.ini as "Section.Key" = value; a later line wins.
std::map<std::string, std::string> readIni(const fs::path& path) {
  std::map<std::string, std::string> table;
  auto bytes = readWholeFile(path.string(), 1 << 20);
  if (!bytes) return table;
  const std::string text(bytes->begin(), bytes->end());
  std::string section;
  size_t at = 0;
  // When the last line has no newline, end is text.size() and at becomes one more, which ends the
  // loop.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '[') {
      // For "[Core]" the bracket is found at 5, so 4 characters from index 1 give "Core". With no
      // closing bracket the rest of the line is the name.
      section = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // Drops the leading spaces; a value of nothing but spaces becomes empty, which scanUserDir
    // treats like a missing key.
    value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
    table[section + "." + key] = value;
  }
  return table;
}

void readCodes(std::vector<Code>& codes, const fs::path& folder) {
  // All the files that exist are read, in this order, into the same list.
  for (const char* name : {"GKV.ini", "GKVE7Q.ini", "GKVE7Qr0.ini"})
    if (auto bytes = readWholeFile((folder / name).string(), 16 << 20))
      parseCodeIni(std::string(bytes->begin(), bytes->end()), codes);
}

std::string utcText(u32 modTime) {
  // Widened to 64 bits before adding, since a large 32-bit time plus the epoch would wrap. A
  // modTime of 0 gives "2000-01-01 00:00".
  const time_t t = time_t(i64(modTime) + kConsoleEpoch);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

bool isThisGame(const std::vector<u8>& gci) { return gci.size() >= 6 && std::equal(kGameId, kGameId + 6, gci.begin()); }

void addSave(DolphinScan& scan, std::vector<u8> gci, const std::string& source, const std::string& path) {
  // Saves are the same only when every byte matches, and the first one found keeps its source and
  // file. This lets scanUserDir look at overlapping places without listing a save twice.
  for (const DolphinSave& s : scan.saves)
    if (s.gci == gci) return;
  DolphinSave s;
  // The header is read before gci is moved from below.
  s.modTime = card::info(gci.data()).modTime;
  s.saved = utcText(s.modTime);
  s.source = source;
  s.file = path;
  s.gci = std::move(gci);
  scan.saves.push_back(std::move(s));
}

// The regular files directly in a folder, by name.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so that one file that cannot be examined does not end the loop, which
    // stops on ec.
    std::error_code ec2;
    if (fs::is_regular_file(it->path(), ec2)) out.push_back(it->path());
  }
  // Directory listings come in no fixed order; sorting makes it repeatable which of two equal
  // saves addSave keeps.
  std::sort(out.begin(), out.end());
  return out;
}

void scanGciFolder(DolphinScan& scan, const fs::path& folder, char letter) {
  std::string why;
  for (const fs::path& f : filesIn(folder)) {
    if (asciiLower(f.extension().string()) != ".gci") continue;
    auto gci = readWholeFile(f.string());
    if (!gci || !card::validGci(*gci, why) || !isThisGame(*gci)) continue;
    addSave(scan, std::move(*gci), std::string("Dolphin's card ") + letter, f.string());
  }
}

// The card file, and for a name without ".USA" the one Dolphin names after
// the region.
std::vector<fs::path> rawCardNames(const fs::path& p) {
  // "MemoryCardA.raw" gives itself and "MemoryCardA.USA.raw". Neither needs to exist, as
  // scanRawCard passes over what it cannot read.
  std::vector<fs::path> names = {p};
  const std::string stem = p.stem().string();
  if (asciiLower(stem).find(".usa") == std::string::npos)
    names.push_back(p.parent_path() / (stem + ".USA" + p.extension().string()));
  return names;
}

void scanRawCard(DolphinScan& scan, const fs::path& path, char letter) {
  auto image = readWholeFile(path.string());
  // The image must be a whole number of blocks; readWholeFile has already turned down anything
  // above its default limit.
  if (!image || image->size() < kSmallestCard || image->size() % card::kBlockBytes != 0) return;
  std::vector<std::vector<u8>> files;
  std::string why;
  if (!card::listFiles(*image, files, why)) return;
  const std::string source = std::string("Dolphin's card ") + letter + " (" + path.filename().string() + ")";
  for (auto& gci : files)
    if (isThisGame(gci)) addSave(scan, std::move(gci), source, path.string());
}

void scanPacks(DolphinScan& scan, const fs::path& loadFolder) {
  const fs::path installedRoot = texturesDir();
  for (const std::string& folder : packFolders((loadFolder / "Textures").string())) {
    DolphinPack pack;
    pack.path = folder;
    pack.name = folderPath(folder).filename().string();
    u64 present = 0;
    walkFiles(folder, [&](const fs::path&, const fs::path& rel, u64 size) {
      ++pack.files;
      pack.bytes += size;
      std::error_code ec;
      const fs::path there = installedRoot / pack.name / rel;
      // The same test by size that copyPacks uses to skip a file, so a pack shown as installed is
      // one that a copy would find already there. Contents are not compared.
      if (fs::is_regular_file(there, ec) && fs::file_size(there, ec) == size && !ec) ++present;
    });
    // One missing or differently sized file makes the pack not installed.
    pack.installed = pack.files != 0 && present == pack.files;
    if (pack.files == 0) continue;
    bool again = false;
    for (const DolphinPack& p : scan.packs) again = again || asciiLower(p.path) == asciiLower(pack.path);
    if (!again) scan.packs.push_back(std::move(pack));
  }
}

void scanUserDir(DolphinScan& scan, const fs::path& user) {
  const auto ini = readIni(configDirOf(user) / "Dolphin.ini");
  auto value = [&](const std::string& key) {
    auto it = ini.find(key);
    return it == ini.end() ? std::string() : it->second;
  };
  for (char letter : {'A', 'B'}) {
    const std::string l(1, letter);
    scanGciFolder(scan, user / "GC/USA" / ("Card " + l), letter);
    // A folder or card set in Dolphin.ini is scanned in addition to the default one, not in its
    // place.
    if (std::string extra = value("Core.GCIFolder" + l + "Path"); !extra.empty()) scanGciFolder(scan, extra, letter);
    std::vector<fs::path> cards = rawCardNames(user / "GC" / ("MemoryCard" + l + ".raw"));
    if (std::string extra = value("Core.Memcard" + l + "Path"); !extra.empty())
      for (const fs::path& p : rawCardNames(extra)) cards.push_back(p);
    for (const fs::path& p : cards) scanRawCard(scan, p, letter);
  }
  const std::string load = value("General.LoadPath");
  // A load path from the settings does replace the default "Load" folder, unlike the card paths
  // above.
  scanPacks(scan, load.empty() ? user / "Load" : fs::path(load));
}

}  // namespace

void walkFiles(const fs::path& root, const std::function<void(const fs::path&, const fs::path&, u64)>& each) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Errors on a single file go here and skip just that file; ec belongs to the walk and ends it.
    std::error_code ec2;
    if (!fs::is_regular_file(it->path(), ec2)) continue;
    const u64 size = fs::file_size(it->path(), ec2);
    if (ec2) continue;
    each(it->path(), it->path().lexically_relative(root), size);
  }
}

std::optional<std::vector<u8>> readWholeFile(const std::string& path, u64 limit) {
  std::error_code ec;
  // Folders, pipes and devices are turned away before opening. An empty regular file is not a
  // failure: it gives an empty vector.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const u64 size = fs::file_size(path, ec);
  if (ec || size > limit) return std::nullopt;
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::vector<u8> out;
  char buf[65536];
  // The last, partly filled read fails but still has bytes to take, hence the gcount test; the
  // read after it gets none and ends the loop.
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    out.insert(out.end(), buf, buf + f.gcount());
    // Checked again while reading, because the file may have grown since its size was asked.
    if (out.size() > limit) return std::nullopt;
  }
  if (f.bad()) return std::nullopt;
  return out;
}

std::vector<std::string> dolphinSysCandidates() {
  {
    std::lock_guard hold(s_sysMutex);
    if (!s_sysForTest.empty()) return s_sysForTest;
  }
  const std::string flatpak = "org.DolphinEmu.dolphin-emu/current/active/files/share/dolphin-emu/sys";
  return {"/usr/share/dolphin-emu/sys",
          // Debian's package puts it among the games.
          "/usr/share/games/dolphin-emu/sys",
          "/usr/local/share/dolphin-emu/sys",
          "/var/lib/flatpak/app/" + flatpak,
          (home() / ".local/share/flatpak/app" / flatpak).string(),
          "/Applications/Dolphin.app/Contents/Resources/Sys",
          (home() / "Applications/Dolphin.app/Contents/Resources/Sys").string()};
}

void dolphinSetSysCandidatesForTest(std::vector<std::string> folders) {
  std::lock_guard hold(s_sysMutex);
  s_sysForTest = std::move(folders);
}

// Uses the same user folders as the scan. The config folders returned are worked out from them and
// may not exist.
std::vector<std::string> dolphinConfigDirs() {
  std::vector<std::string> out;
  for (const fs::path& u : userDirs()) out.push_back(configDirOf(u).string());
  return out;
}

DolphinScan scanDolphin() {
  DolphinScan scan;
  scan.sysFolder = sysFolder();
  const std::vector<fs::path> users = userDirs();
  // Either half is enough: an installed Dolphin that has no user folder yet, or a user folder
  // without a known Sys folder.
  scan.found = !scan.sysFolder.empty() || !users.empty();
  // The Sys codes are read before those of the user folders, so they come first into parseCodeIni.
  if (!scan.sysFolder.empty()) readCodes(scan.codes, fs::path(scan.sysFolder) / "GameSettings");
  for (const fs::path& u : users) {
    if (scan.userFolder.empty()) scan.userFolder = u.string();
    scanUserDir(scan, u);
    readCodes(scan.codes, u / "GameSettings");
  }
  // Newest save first; being stable, the sort keeps saves of equal time in the order they were
  // found.
  std::stable_sort(scan.saves.begin(), scan.saves.end(),
                   [](const DolphinSave& a, const DolphinSave& b) { return a.modTime > b.modTime; });
  return scan;
}

}  // namespace rt::mods
