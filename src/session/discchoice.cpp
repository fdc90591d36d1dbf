// Which of the player's images can start the game, said in sentences for
// the player; where to find disc 1 and its partner disc 2.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/sdl/filesystem.h"
#include "runtime/base/log.h"
#include "runtime/base/userdir.h"
#include "runtime/settings/settings.h"
#include "session/drive.h"
#include "session/drive_internal.h"

namespace rt {

namespace fs = std::filesystem;

namespace {

// Judges disc images by their header rather than their name, and searches folders for ones that
// pass. discProblem turns the header into a sentence for the player, while imageDiscNumber gives
// the bare index that the searches compare. For disc 2, discFindSecondFor tries the remembered
// path, then the folder of disc 1, then the usual places. The outcome lands in s_discPaths[1],
// from which discInsert later opens the image, so s_discPaths[0] must be set before discFindSecond
// runs.
constexpr uint8_t kDiscMagic[4] = {0xC2, 0x33, 0x9F, 0x3D};

bool imageExtension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
  return ext == ".iso" || ext == ".gcm" || ext == ".rvz" || ext == ".wia";
}

// Printable ASCII of up to `n` bytes, up to the first NUL, trailing blanks
// and control bytes dropped, anything else unprintable shown as "?".
std::string cleanText(const uint8_t* p, size_t n) {
  // strnlen stops at n, so a field that fills all its bytes without a NUL is not read past its
  // end.
  std::string s(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.pop_back();
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return s;
}

// The release the build was made from, as the player sentences name it.
std::string releaseName() { return std::string(regionName(gameId().size() > 3 ? gameId()[3] : '?')); }

// Image entries of one folder, in listing order; unreadable entries skipped.
std::vector<fs::path> imagesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A bare file name has an empty parent path, which stands for the current folder here; the
  // results then stay bare names too.
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, fs::directory_options::skip_permission_denied, ec);
  // An error while opening or stepping ends the loop, and the entries gathered so far are still
  // returned.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    fs::path name = it->path().filename();
    if (imageExtension(name)) out.push_back(folder / name);
  }
  return out;
}

// stat follows symbolic links, so a link to an image counts as a regular file, while a folder or a
// pipe does not.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string discProblem(const std::string& path, std::string* description, int* discIndex) {
  // Set first, so every early return below leaves -1 behind.
  if (discIndex) *discIndex = -1;
  if (path.empty()) return "No disc image chosen.";
  std::string error;
  std::unique_ptr<disc::Image> image = disc::open(path, error);
  if (!image) return "Cannot read it as a disc image (.iso, .gcm, .rvz or .wia): " + error;
  uint8_t h[96];
  if (!image->read(0, h, sizeof h)) return "Cannot read it: the file is too short or damaged.";
  if (memcmp(h + 0x1C, kDiscMagic, 4) != 0) return "This is not a GameCube disc image.";

  // Shown to the player, so control bytes in a damaged ID are masked too.
  std::string id(reinterpret_cast<const char*>(h), 6);
  for (char& c : id)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  std::string title = cleanText(h + 0x20, 64);
  const unsigned disc = h[6], revision = h[7];
  if (description) {
    char size[32];
    // An image of 1,610,612,736 bytes shows as 1.50 GiB.
    snprintf(size, sizeof size, "%.2f GiB", double(image->size()) / double(1ull << 30));
    *description = (title.empty() ? "a disc" : title) + " (" + id +
                   (revision != 0 ? ", revision " + std::to_string(revision) : "") + "), " + image->kind() +
                   " image, " + size;
  }
  const std::string& want = gameId();
  if (id == want) {
    // A wrong revision returns before discIndex is set, so it stays -1 although the ID matches.
    if (int(revision) != gameRevision())
      return "This is revision " + std::to_string(revision) + " of the disc; Quorvane was made from revision " +
             std::to_string(gameRevision()) + ".";
    // Disc 2 gets its index here and still a sentence below, so a caller can tell it from an
    // unusable image.
    if (disc <= 1 && discIndex) *discIndex = int(disc);
    if (disc == 0) return {};
    return "This is disc " + std::to_string(disc + 1) + ". Choose disc 1: the game starts from it.";
  }
  // The first three characters name the game and the fourth its region, so a match on three alone
  // means another release.
  if (id.compare(0, 3, want, 0, 3) == 0)
    return "This is Caldrith for another region (" + id + "); Quorvane needs the " + releaseName() + " release (" +
           want + ").";
  return "This is " + (title.empty() ? std::string("another game") : title) + " (" + id + "), not Caldrith (" +
         releaseName() + ", " + want + ").";
}

int imageDiscNumber(const std::string& path) {
  std::string error;
  std::unique_ptr<disc::Image> image = disc::open(path, error);
  uint8_t h[8];
  if (!image || !image->read(0, h, sizeof h)) return -1;
  const std::string& want = gameId();
  // The size test comes first because memcmp reads six bytes of the wanted ID.
  if (want.size() != 6 || memcmp(h, want.data(), 6) != 0 || int(h[7]) != gameRevision() || h[6] > 1) return -1;
  return h[6];
}

std::string discSecondProblem(const std::string& path) {
  if (path.empty()) return "No disc image chosen.";
  int index = imageDiscNumber(path);
  if (index == 0) return "This is disc 1. Choose disc 2 here.";
  if (index == 1) return {};
  // discProblem supplies the reason for an image that is neither disc; the fallback sentence keeps
  // an empty result, which means usable, from being returned for it.
  std::string problem = discProblem(path);
  return problem.empty() ? "This is not disc 2." : problem;
}

std::string findDisc(int index) {
  // Well-known names first; each is looked inside, so a stray file of that
  // name does not stop the search.
  if (index == 0) {
    const std::string& id = gameId();
    for (std::string name : {"orig/" + id + ".iso", "orig/" + id + ".rvz", id + ".rvz", id + ".iso"})
      if (imageDiscNumber(name) == 0) return name;
  }

  std::vector<fs::path> folders;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) folders.push_back(cwd);
  std::string base;
  if (const char* p = sdl3::GetBasePath()) base = p;
  if (!base.empty()) folders.push_back(base);
  if (const char* appimage = getenv("APPIMAGE")) folders.push_back(fs::path(appimage).parent_path());
  if (!base.empty()) {
    fs::path up = base;
    // The base path ends in a separator, and the first step removes only that, so four steps climb
    // three folders: "/opt/a/b/c/" becomes "/opt".
    for (int i = 0; i < 4; ++i) up = up.parent_path();
    folders.push_back(up);
  }
  std::string user = mods::userDir();
  if (!user.empty()) folders.push_back(user);
  if (const char* home = getenv("HOME")) {
    folders.push_back(fs::path(home) / "Emulation/roms/gc");
    folders.push_back(fs::path(home) / "Emulation/roms/gamecube");
    folders.push_back(fs::path(home) / "Games");
  }

  // Folder order decides between several matching images: the first one wins and the rest are not
  // opened.
  for (const fs::path& folder : folders)
    for (const fs::path& image : imagesIn(folder))
      if (imageDiscNumber(image.string()) == index) return image.string();
  return {};
}

std::string discFindPartner(const std::string& path, int index) {
  if (path.empty() || path.rfind("fd:", 0) == 0) return {};
  const fs::path folder = fs::path(path).parent_path();
  const std::string name = fs::path(path).filename().string();
  // The file type is tested first, so that nothing but a regular file is opened as an image.
  auto passes = [index](const std::string& candidate) {
    return isRegularFile(candidate) && imageDiscNumber(candidate) == index;
  };

  // Lowercased byte by byte, so positions found in it hold for the original name as well.
  std::string lower = name;
  for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
  // Each "disc" in the name is tried in turn. For index 1, "Game (Disc 1).iso" has its digit after
  // the skipped blank, and becomes "Game (Disc 2).iso".
  for (size_t at = lower.find("disc"); at != std::string::npos; at = lower.find("disc", at + 1)) {
    size_t j = at + 4;
    while (j < name.size() && (name[j] == ' ' || name[j] == '\t' || name[j] == '-' || name[j] == '.' || name[j] == '_'))
      ++j;
    if (j >= name.size() || name[j] < '0' || name[j] > '9') continue;
    std::string candidate = name;
    candidate[j] = char('1' + index);
    // The digit already names the wanted disc, so the candidate would be the image we started
    // from.
    if (candidate == name) continue;
    std::string full = (folder / candidate).string();
    if (passes(full)) return full;
  }
  // No name fitted, so the content of each image in the folder decides.
  for (const fs::path& image : imagesIn(folder))
    if (passes(image.string())) return image.string();
  return {};
}

std::string discFindSecondFor(const std::string& disc1Path, std::string* notice) {
  const std::string remembered = settings::get().disc2_path;
  if (!remembered.empty()) {
    std::string problem = discSecondProblem(remembered);
    if (problem.empty()) return remembered;
    // The remembered path is only passed over, not cleared from the settings, and the search goes
    // on.
    if (notice) *notice = "The disc 2 chosen before (" + remembered + ") cannot be used now: " + problem;
  }
  std::string partner = discFindPartner(disc1Path, 1);
  if (!partner.empty()) return partner;
  return findDisc(1);
}

void discFindSecond() {
  std::string notice;
  s_discPaths[1] = discFindSecondFor(s_discPaths[0], &notice);
  if (!notice.empty()) logf("disc", "%s", notice.c_str());
  if (!s_discPaths[1].empty())
    logf("disc", "disc 2: %s", s_discPaths[1].c_str());
  else
    logf("disc",
         "disc 2 not found: the game asks for it near the middle of the story (choose it on the launcher's disc "
         "page; any folder)");
}

// Only the path is stored: the disc in the drive stays until discInsert, and a refused path leaves
// the earlier choice alone.
bool discSetSecond(const std::string& path) {
  if (!discSecondProblem(path).empty()) return false;
  s_discPaths[1] = path;
  logf("disc", "disc 2: %s (chosen)", path.c_str());
  return true;
}

}  // namespace rt
