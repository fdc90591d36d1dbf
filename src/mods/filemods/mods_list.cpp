// The mod folders, their files and the switches over them. Mods settle
// when the game starts: from then on nothing is rescanned and a switch only
// changes the setting for the next start.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "mods/filemods/filemods.h"
#include "mods/filemods/filemods_internal.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/base/userdir.h"
#include "runtime/settings/settings.h"

namespace rt::filemods {

namespace fs = std::filesystem;

std::mutex s_mutex;
std::vector<ModFolder> s_mods;
std::vector<u64> s_replacing;
bool s_started = false;

namespace {

// Rescans of the MODS page come at most this often (2 s).
constexpr u64 kRefreshTicks = 81'000'000;

bool s_changed = false;
std::optional<u64> s_lastRefresh;

std::vector<std::string> switchedOff() {
  std::vector<std::string> names;
  const std::string& all = settings::get().mods_off;
  size_t start = 0;
  while (start <= all.size()) {
    const size_t bar = std::min(all.find('|', start), all.size());
    if (bar > start) names.push_back(all.substr(start, bar - start));
    start = bar + 1;
  }
  return names;
}

// Every regular file below the mod's root. Folders that may not be opened
// are passed over and folder links not followed; another error ends the
// walk with what it found.
void addFiles(ModFolder& mod) {
  std::error_code ec;
  fs::recursive_directory_iterator it(mod.root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_regular_file(ec2) || ec2) continue;
    const std::string key = asciiLower(it->path().lexically_relative(mod.root).generic_string());
    if (key.empty() || key == ".") continue;
    mod.files[key] = it->path().string();
    const u64 size = it->file_size(ec2);
    if (!ec2) mod.bytes += size;
  }
}

void scan() {
  s_mods.clear();
  s_replacing.clear();
  const std::string dir = modsDir();
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return;
  const std::vector<std::string> off = switchedOff();
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.' || !it->is_directory(ec2) || ec2) continue;
    ModFolder mod;
    mod.name = name;
    mod.on = std::find(off.begin(), off.end(), name) == off.end();
    mod.onAtStart = mod.on;
    mod.root = it->path();
    if (fs::is_directory(it->path() / "files", ec2)) mod.root = it->path() / "files";
    addFiles(mod);
    s_mods.push_back(std::move(mod));
  }
  // Case aside, then the exact names, so the order never depends on the
  // folder listing's.
  std::sort(s_mods.begin(), s_mods.end(), [](const ModFolder& a, const ModFolder& b) {
    const std::string la = asciiLower(a.name), lb = asciiLower(b.name);
    return la != lb ? la < lb : a.name < b.name;
  });
  s_replacing.assign(s_mods.size(), 0);
}

std::string signature() {
  std::string sig;
  for (const ModFolder& m : s_mods)
    sig += m.name + "/" + std::to_string(m.files.size()) + "/" + std::to_string(m.bytes) + ";";
  return sig;
}

}  // namespace

std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

std::string modsDir() {
  if (const char* env = getenv("J5_MODS_DIR"); env && *env) {
    std::string dir = env;
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir;
  }
  const std::string user = mods::userDir();
  return user.empty() ? std::string() : user + "mods/";
}

void init() {
  std::lock_guard hold(s_mutex);
  scan();
  if (s_mods.empty()) return;
  std::string summary;
  for (const ModFolder& m : s_mods) {
    if (!summary.empty()) summary += ", ";
    summary += m.name + " (" + (m.on ? "on, " : "off, ") + std::to_string(m.files.size()) + " files)";
  }
  logf("mods", "file mods in %s: %s", modsDir().c_str(), summary.c_str());
}

std::vector<Mod> list() {
  std::lock_guard hold(s_mutex);
  std::vector<Mod> out;
  for (size_t i = 0; i < s_mods.size(); ++i) {
    const ModFolder& m = s_mods[i];
    out.push_back({m.name, m.on, m.files.size(), i < s_replacing.size() ? s_replacing[i] : 0, m.bytes});
  }
  return out;
}

void setOn(const std::string& name, bool on) {
  {
    std::lock_guard hold(s_mutex);
    std::string off;
    for (ModFolder& m : s_mods) {
      if (m.name == name) m.on = on;
      if (m.on) continue;
      if (!off.empty()) off += "|";
      off += m.name;
    }
    settings::get().mods_off = off;
  }
  settings::save();
  logf("mods", "file mod %s switched %s%s", name.c_str(), on ? "on" : "off", s_started ? " (from the next start)" : "");
  if (s_started)
    s_changed = true;
  else
    dropOverlays();
}

bool changedSinceStart() { return s_changed; }

void refresh() {
  const u64 now = tbNow();
  if (s_started) return;
  if (s_lastRefresh && now - *s_lastRefresh < kRefreshTicks) return;
  s_lastRefresh = now;
  std::lock_guard hold(s_mutex);
  const std::string before = signature();
  const std::vector<u64> inUse = s_replacing;
  scan();
  if (signature() != before)
    dropOverlays();
  else
    s_replacing = inUse;  // the overlay in use is still the one they count
}

void gameStarted() {
  std::lock_guard hold(s_mutex);
  s_started = true;
  for (ModFolder& m : s_mods) m.onAtStart = m.on;
}

void resetForTest() {
  overlayResetForTest();
  std::lock_guard hold(s_mutex);
  s_mods.clear();
  s_replacing.clear();
  s_started = s_changed = false;
  s_lastRefresh.reset();
}

}  // namespace rt::filemods
