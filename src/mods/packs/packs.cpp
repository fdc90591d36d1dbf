#include "mods/packs/packs.h"

#include <filesystem>

#include "runtime/base/userdir.h"

namespace rt::mods {
namespace {

namespace fs = std::filesystem;

// The game's fixed names: its ID and the ID's first three characters.
constexpr const char* kGameId = "GKVE7Q";
constexpr const char* kGameCode = "GKV";
constexpr const char* kMarkers[] = {"GKVE7Q.txt", "GKV.txt", "all.txt"};

bool equalsAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Regular files below `root`, in the order the walk meets them. Folders the
// user may not open are passed over, folder links are not followed; any
// other error ends the walk. `each` returns false to stop.
template <typename Each>
void walkFiles(const fs::path& root, Each each) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_regular_file(ec2) || ec2) continue;
    if (!each(it->path())) return;
  }
}

void addFolder(std::vector<std::string>& out, const fs::path& folder) {
  const std::string text = folder.lexically_normal().string();
  for (const std::string& have : out)
    if (sameFolder(have, text)) return;
  out.push_back(text);
}

// The folder as the player wrote it, without a trailing separator unless it
// is the root of the file system.
fs::path normalFolder(const std::string& folder) {
  fs::path p = fs::path(folder).lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

}  // namespace

std::string texturesDir() { return userDir() + "textures/"; }

bool sameFolder(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const bool aThere = fs::exists(a, ea), bThere = fs::exists(b, eb);
  if (aThere && bThere && !ea && !eb) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  return equalsAsciiCase(a, b);
}

std::vector<std::string> packFolders(const std::string& rootText) {
  std::vector<std::string> out;
  const fs::path root(rootText);
  if (rootText.empty() || !isDirectory(root)) return out;
  if (isDirectory(root / kGameId))
    addFolder(out, root / kGameId);
  else if (isDirectory(root / kGameCode))
    addFolder(out, root / kGameCode);
  walkFiles(root, [&](const fs::path& file) {
    const std::string name = file.filename().string();
    bool marker = false;
    for (const char* m : kMarkers) marker = marker || equalsAsciiCase(name, m);
    if (!marker) return true;
    const fs::path below = file.lexically_relative(root);
    auto first = below.begin();
    if (first == below.end() || std::next(first) == below.end()) return true;  // a marker in the root itself
    addFolder(out, root / *first);
    return true;
  });
  return out;
}

int textureFolderKind(const std::string& folder, std::string* packFolder) {
  if (folder.empty()) return 0;
  const fs::path p = normalFolder(folder);
  if (!isDirectory(p)) return 0;
  const std::string name = p.filename().string();
  int kind = 3;
  fs::path load = p;
  if (equalsAsciiCase(name, kGameId) || equalsAsciiCase(name, kGameCode)) {
    kind = 1;
  } else if (isDirectory(p / kGameId)) {
    kind = 2;
    load = p / kGameId;
  } else if (isDirectory(p / kGameCode)) {
    kind = 2;
    load = p / kGameCode;
  }
  if (packFolder) *packFolder = load.string();
  return kind;
}

std::string findFileIn(const std::string& folder, const std::string& name) {
  std::string found;
  if (folder.empty() || name.empty()) return found;
  walkFiles(fs::path(folder), [&](const fs::path& file) {
    if (!equalsAsciiCase(file.filename().string(), name)) return true;
    found = file.string();
    return false;
  });
  return found;
}

}  // namespace rt::mods
