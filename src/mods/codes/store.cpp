// The live list of codes and codes.ini. The file is read at start-up; every
// change rewrites it whole, under a temporary name renamed into place. A
// rewrite first reads the file again, so what was added or edited there by
// hand while the program ran, and what the program does not understand,
// stays in it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "mods/codes/codes_internal.h"
#include "runtime/base/files.h"
#include "runtime/base/log.h"
#include "runtime/base/userdir.h"

namespace rt::mods {

namespace {

std::mutex s_mutex;
std::vector<Code> s_codes;
// Index by index, each code as the file last had it (none: not in the file
// as far as this run knows). A rewrite keeps a hand edit of the file where
// the code in memory is still what the file had.
std::vector<std::optional<Code>> s_synced;

}  // namespace

FileText readText(const std::string& path) {
  FileText out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    out.err = errno;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.text.append(buf, n);
  if (ferror(f)) out.err = errno ? errno : EIO;
  fclose(f);
  return out;
}

namespace {

bool sameBody(const Code& a, const Code& b) {
  return a.creator == b.creator && a.notes == b.notes && a.lines == b.lines && a.remarks == b.remarks;
}

std::string codeKey(const Code& c) { return std::to_string(c.kind) + ':' + c.name; }

SaveResult failed(std::string reason) {
  logf("mods", "%s", reason.c_str());
  return {false, std::move(reason)};
}

SaveResult saveLocked() {
  const std::string path = codesPath();
  if (path.empty()) return {false, "there is no codes file in this run"};
  FileText disk = readText(path);
  if (disk.err && disk.err != ENOENT)
    return failed("cannot read " + path + " to keep what it holds: " + strerror(disk.err));
  IniFile now = parseIniFile(disk.text);
  std::unordered_map<std::string, size_t> onDisk;
  for (size_t j = 0; j < now.codes.size(); ++j) onDisk.emplace(codeKey(now.codes[j]), j);
  std::vector<bool> matched(now.codes.size(), false);
  s_synced.resize(s_codes.size());
  std::vector<bool> keep(s_codes.size(), true);
  for (size_t i = 0; i < s_codes.size(); ++i) {
    Code& mine = s_codes[i];
    auto it = onDisk.find(codeKey(mine));
    if (it != onDisk.end()) matched[it->second] = true;
    const std::optional<Code>& was = s_synced[i];
    if (!was) continue;  // added in this run: the list's
    if (it == onDisk.end()) {
      // Removed by hand: stays out unless this run changed it.
      keep[i] = !sameBody(mine, *was) || mine.enabled != was->enabled;
      continue;
    }
    const Code& theirs = now.codes[it->second];
    if (sameBody(mine, *was) && !sameBody(mine, theirs)) {
      mine.creator = theirs.creator;
      mine.notes = theirs.notes;
      mine.lines = theirs.lines;
      mine.remarks = theirs.remarks;
      mine.title = theirs.title;
      classifyCode(mine);
    }
    if (mine.enabled == was->enabled) mine.enabled = theirs.enabled;
  }
  for (size_t j = 0; j < now.codes.size(); ++j) {
    if (matched[j]) continue;
    s_codes.push_back(now.codes[j]);
    s_synced.push_back(std::nullopt);
    keep.push_back(true);
  }
  std::vector<Code> written;
  for (size_t i = 0; i < s_codes.size(); ++i)
    if (keep[i]) written.push_back(s_codes[i]);
  if (int err = replaceFile(path, codesText(written, now.extras)))
    return failed("cannot write " + path + ": " + strerror(err));
  for (size_t i = 0; i < s_codes.size(); ++i)
    if (keep[i]) s_synced[i] = s_codes[i];
  return {true, {}};
}

}  // namespace

std::string codesPath() {
  if (const char* set = getenv("J5_CODES")) return set;
  if (envFlag("J5_BACKGROUND") || envFlag("J5_HEADLESS") || getenv("J5_INPUT")) return {};
  const std::string dir = userDir();
  return dir.empty() ? std::string() : dir + "codes.ini";
}

std::mutex& codesMutex() { return s_mutex; }
std::vector<Code>& codesList() { return s_codes; }

void replaceList(std::vector<Code> codes) {
  s_codes = std::move(codes);
  s_synced.assign(s_codes.begin(), s_codes.end());
}

std::vector<Code> codesSnapshot() {
  std::lock_guard<std::mutex> hold(s_mutex);
  return s_codes;
}

SaveResult setCodeEnabled(u64 index, bool on) {
  std::lock_guard<std::mutex> hold(s_mutex);
  if (index >= s_codes.size()) return {false, "there is no code " + std::to_string(index)};
  s_codes[index].enabled = on;
  return saveLocked();
}

SaveResult mergeCodes(const std::vector<Code>& codes) {
  std::lock_guard<std::mutex> hold(s_mutex);
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < s_codes.size(); ++i) index.emplace(codeKey(s_codes[i]), i);
  for (const Code& c : codes) {
    auto [it, added] = index.emplace(codeKey(c), s_codes.size());
    if (added)
      s_codes.push_back(c);
    else
      s_codes[it->second] = c;
  }
  return saveLocked();
}

}  // namespace rt::mods
