// The disc choice: which image is disc 1, where disc 2 is, and what the
// player's picks did. Every change is saved at once, so a start after a
// crash sees the last choice.
#include "menu/discs.h"

#include <filesystem>

#include "gfx/neighbours.h"
#include "menu/discs_internal.h"
#include "menu/menu_internal.h"
#include "runtime/base/log.h"
#include "runtime/hw/di.h"
#include "runtime/settings/settings.h"
#include "session/drive.h"

namespace rt::gfx {
namespace menu {

namespace {
// Holds the one record of which image is disc 1, where disc 2 was last found and what the latest
// pick did. launcherSetDisc fills in disc 1 without saving it. discPick checks an image, files it
// under the disc number it really has, saves the settings and then has discSecond search again.
// The path getters only read the record, so discSecond has to run before discSecondPath is up to
// date.
DiscRecord s_rec;
}  // namespace

DiscRecord& discRecord() { return s_rec; }

// Trims the end first and stops the second loop there, so text of only quotes and spaces gives an
// empty string.
std::string trimDiscPath(const std::string& path) {
  auto trimmed = [](char c) { return c == ' ' || c == '"'; };
  size_t end = path.size();
  while (end > 0 && trimmed(path[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && trimmed(path[begin])) ++begin;
  return path.substr(begin, end - begin);
}

std::vector<std::string> splitDiscList(const std::string& list) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t bar = list.find('|', at);
    // For "a||b" this yields "a", "" and "b"; an empty list yields one empty entry.
    out.push_back(list.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return out;
}

// The path is tested too, because a fresh record has no problem text either.
bool discFirstUsable() { return !s_rec.path.empty() && s_rec.problem.empty(); }
const std::string& discFirstPath() { return s_rec.path; }
const std::string& discSecondPath() { return s_rec.second.path; }

void discsReset() { s_rec = DiscRecord{}; }

void discStarted() { s_rec.running = s_rec.path; }

void discSecond() {
  const std::string key = s_rec.path + "|" + settings::get().disc2_path;
  DiscSecond& d = s_rec.second;
  // The key always contains "|", so it differs from a fresh record's empty key and the first call
  // always searches.
  if (key == d.key) return;
  d = DiscSecond{key, {}, {}, {}};
  d.path = discFindSecondFor(s_rec.path, &d.message);
  if (!d.path.empty()) discProblem(d.path, &d.description);
  // Reached only after a new search, so text being edited survives calls that find nothing
  // changed.
  s_rec.edit2 = d.path;
}

void discPageOpen() {
  State& st = state();
  // Opening twice would save the page's own row as the one to return to.
  if (st.discPage) return;
  st.discReturnRow = st.rowSel[0];
  st.discPage = true;
  s_rec.error.clear();
  s_rec.info.clear();
  s_rec.edit = s_rec.path;
  discSecond();
  s_rec.edit2 = s_rec.second.path;
  st.rowSel[0] = 0;
  st.scrollToSel = true;
  st.section = 0;
}

namespace {

void takeFirst(const std::string& path, const std::string& description) {
  s_rec.path = path;
  s_rec.what = description;
  s_rec.problem.clear();
  s_rec.note.clear();
  settings::get().disc_path = path;
  settings::save();
  // In the launcher nothing runs yet, so a new choice there is not a change.
  if (!state().launcher && path != s_rec.running) s_rec.changed = true;
  logf("menu", "disc 1 chosen: %s (%s)", path.c_str(), description.c_str());
}

}  // namespace

bool discPick(const std::string& typed, int disc) {
  // A copy, so `typed` may be one of the record's own strings, which are rewritten below.
  const std::string path = trimDiscPath(typed);
  int number = -1;
  std::string description;
  const std::string problem = discProblem(path, &description, &number);
  s_rec.info.clear();
  if (number < 0) {
    s_rec.error = path + ": " + problem;
    logf("menu", "disc %d refused: %s", disc + 1, s_rec.error.c_str());
    return false;
  }
  s_rec.error.clear();
  const bool launcher = state().launcher;
  // The number read from the image decides, not the one asked for: a disc 2 image picked with disc
  // 0 is stored in disc2_path.
  if (number == 1) {
    settings::get().disc2_path = path;
    settings::save();
    logf("menu", "disc 2 chosen: %s", path.c_str());
    // A disc change the game waits for is retried at the next retrace.
    if (!launcher && discSetSecond(path)) diDiscChosen();
    if (!discFirstUsable()) {
      const std::string partner = discFindPartner(path, 0);
      std::string partnerWhat;
      // The partner is taken as disc 1 only if it passes the same check with no problem.
      if (!partner.empty() && discProblem(partner, &partnerWhat).empty()) {
        takeFirst(partner, partnerWhat);
        s_rec.info = "Disc 1 was found next to it.";
      }
    }
  } else {
    takeFirst(path, description);
  }
  if (number != disc) {
    const std::string n = std::to_string(number + 1);
    std::string line = "That image is disc " + n + ", so it was taken as disc " + n + ".";
    if (!s_rec.info.empty()) line += " " + s_rec.info;
    s_rec.info = line;
  }
  s_rec.edit = s_rec.path;
  // Runs after the choice is stored, since its key is built from disc 1's path and disc2_path.
  discSecond();
  s_rec.edit2 = s_rec.second.path;
  if (launcher && discFirstUsable()) state().rowSel[0] = 0;
  return true;
}

std::string discFolder(int disc) {
  std::string path;
  if (disc == 0) {
    path = s_rec.path;
  } else {
    discSecond();
    path = s_rec.second.path;
  }
  // An "fd:" path names no folder. The empty result makes browseBegin choose its own start.
  if (path.empty() || path.rfind("fd:", 0) == 0) return {};
  return std::filesystem::path(path).parent_path().string();
}

}  // namespace menu

void launcherSetDisc(const std::string& path, const std::string& note) {
  menu::DiscRecord& r = menu::s_rec;
  r.path = path;
  r.note = note;
  r.what.clear();
  r.problem = path.empty() ? std::string() : discProblem(path, &r.what);
  r.edit = path;
  // Taken as the running disc as well, so picking this same image in game does not count as a
  // change.
  r.running = path;
}

}  // namespace rt::gfx
