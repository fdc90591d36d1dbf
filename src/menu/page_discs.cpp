// The disc page: the two disc cards, a typed path, the system's file dialog
// and the folder browser for each disc.
#include <imgui.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "menu/browser.h"
#include "menu/discs.h"
#include "menu/discs_internal.h"
#include "menu/menu_internal.h"
#include "platform/sdl/filesystem.h"
#include "runtime/base/log.h"
#include "session/drive.h"
#include "session/drive_internal.h"

// Handed to posix_spawnp, so the dialog program gets the same environment, including what it needs
// to reach the desktop.
extern char** environ;

namespace rt::gfx::menu {

namespace {

// The dialog runs on a thread of its own; the page collects its answer.
struct Dialog {
  // Guards the fields below, which the dialog's thread writes and the page reads. s_dialogOpen and
  // s_dialogDisc stay outside it because only the page touches them.
  std::mutex mutex;
  bool done = false, failed = false;
  std::string file, errorText;
};
Dialog& s_dialog = *new Dialog;  // outlives a dialog still open at exit
// Set by dialogOpen and cleared when dialogCollect takes the answer. In between, both discs'
// BROWSE buttons do nothing, so there is one dialog at a time.
bool s_dialogOpen = false;
int s_dialogDisc = 0;

struct Filter {
  const char* name;
  // Endings without dot or star, split by semicolons, or a lone * for everything; globs turns them
  // into what the dialog programs take.
  const char* pattern;
};
constexpr Filter kFilters[2] = {{"GameCube disc images (.iso, .gcm, .rvz, .wia)", "iso;gcm;rvz;wia"},
                                {"All files", "*"}};

// Tries each folder of PATH in turn. Empty entries are skipped: "/usr/bin::/bin" looks in /usr/bin
// and /bin only.
bool onPath(const std::string& program) {
  const char* path = getenv("PATH");
  if (!path) return false;
  const std::string all = path;
  size_t at = 0;
  for (;;) {
    const size_t colon = all.find(':', at);
    const std::string dir = all.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    // No further colon means that was the last entry.
    if (colon == std::string::npos) return false;
    at = colon + 1;
  }
}

// "iso;gcm;rvz;wia" becomes "*.iso *.gcm *.rvz *.wia".
std::string globs(const char* pattern) {
  std::string out, p = pattern;
  if (p == "*") return "*";
  size_t at = 0;
  for (;;) {
    const size_t semi = p.find(';', at);
    if (!out.empty()) out += ' ';
    out += "*." + p.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
    if (semi == std::string::npos) return out;
    at = semi + 1;
  }
}

// The argument list of zenity or kdialog; no shell sees it.
std::vector<std::string> dialogCommand(const std::string& program, const std::string& folder,
                                       const std::string& title) {
  std::vector<std::string> a{program};
  if (program == "zenity") {
    a.insert(a.end(), {"--file-selection", "--title=" + title});
    // The slash at the end makes zenity open the folder itself; without it the last part would be
    // taken as a file name in the parent folder.
    if (!folder.empty()) a.push_back("--filename=" + folder + "/");
    for (const Filter& f : kFilters) a.push_back(std::string("--file-filter=") + f.name + " | " + globs(f.pattern));
  } else {
    // kdialog wants the start folder before the filter, and the filter as patterns, bar, name: the
    // reverse of zenity's order. It gets only the first filter.
    a.insert(a.end(), {"--title", title, "--getopenfilename", folder.empty() ? "." : folder,
                       globs(kFilters[0].pattern) + "|" + kFilters[0].name});
  }
  return a;
}

// Runs the dialog program; its standard output is the chosen file.
void runDialog(std::vector<std::string> args) {
  std::string file, error;
  bool failed = false;
  int out[2];
  if (pipe(out) != 0) {
    failed = true;
    error = "no pipe";
  } else {
    posix_spawn_file_actions_t acts;
    posix_spawn_file_actions_init(&acts);
    // The child's standard output becomes the write end of the pipe; the read end is of no use to
    // it and is closed there.
    posix_spawn_file_actions_adddup2(&acts, out[1], 1);
    posix_spawn_file_actions_addclose(&acts, out[0]);
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Looks the program up in PATH and returns an error number instead of setting errno; 0 means
    // it started.
    const int rc = posix_spawnp(&pid, argv[0], &acts, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acts);
    // Must come before the reading: while this process still held the write end, read would never
    // report the end of the output.
    close(out[1]);
    if (rc != 0) {
      failed = true;
      error = args[0] + " did not start";
    } else {
      char buf[4096];
      for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) file.append(buf, size_t(n));
      int status = 0;
      // Waits only after the output has been read to its end, since a child blocked on a full pipe
      // would never exit. It also clears away the ended process.
      waitpid(pid, &status, 0);
      // A program killed by a signal has no exit code; it gets -1 and is reported as failed.
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
      if (code == 1) {
        file.clear();  // cancelled
      } else if (code != 0) {
        failed = true;
        error = args[0] + " ended with status " + std::to_string(code);
      }
    }
    close(out[0]);
  }
  // Reached on each path, success or not. If done were not set, s_dialogOpen would stay true and
  // no further dialog could be opened.
  std::lock_guard hold(s_dialog.mutex);
  s_dialog.done = true;
  s_dialog.failed = failed;
  if (failed) {
    s_dialog.errorText = error;
  } else {
    // Empty after a cancel, which also wipes the file chosen the time before.
    s_dialog.file = file;
  }
}

void dialogOpen(int disc) {
  // Start folder by preference: this disc's, the other disc's (1 - disc swaps 0 and 1), then the
  // downloads folder. It may still be empty, and dialogCommand allows for that.
  std::string folder = discFolder(disc);
  if (folder.empty()) folder = discFolder(1 - disc);
  if (folder.empty())
    if (const char* d = sdl3::GetUserFolder(sdl3::FOLDER_DOWNLOADS)) folder = d;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  s_dialogOpen = true;
  s_dialogDisc = disc;
  logf("menu", "disc %d: file dialog", disc + 1);
  const std::string title = "Choose disc " + std::to_string(disc + 1) + " of Korvath: The Caldrith";
  // SDL2 has no file dialog of its own: the desktop's dialog programs.
  std::string program;
  for (const char* p : {"zenity", "kdialog"})
    if (onPath(p)) {
      program = p;
      break;
    }
  // With no program to run, the failure is posted as the thread would post it, so dialogCollect
  // reports it on the next frame.
  if (program.empty()) {
    std::lock_guard hold(s_dialog.mutex);
    s_dialog.done = s_dialog.failed = true;
    s_dialog.errorText = "neither zenity nor kdialog is installed";
    return;
  }
  // Detached so that the menu goes on drawing while the dialog is open; the answer comes back
  // through s_dialog alone.
  std::thread(runDialog, dialogCommand(program, folder, title)).detach();
}

void dialogCollect() {
  std::string file;
  int disc = 0;
  {
    // Held only while the answer is copied out. discPick runs after the lock is released.
    std::lock_guard hold(s_dialog.mutex);
    if (!s_dialog.done) return;
    s_dialogOpen = s_dialog.done = false;
    if (s_dialog.failed) {
      discRecord().error = "No file dialog here (" + s_dialog.errorText + "): use Find it below.";
      logf("menu", "disc: file dialog failed: %s", s_dialog.errorText.c_str());
      return;
    }
    file = s_dialog.file;
    disc = s_dialogDisc;
  }
  // An empty name is a cancelled dialog, and the present disc stays as it is.
  if (!file.empty()) discPick(file, disc);
}

// The width of the text on one line, in the form fitText calls back. size points to the font size
// as a float, and the huge limit keeps the text from being wrapped.
float measureAt(const std::string& text, void* size) {
  return ImGui::GetFont()->CalcTextSizeA(*static_cast<float*>(size), 1e9f, 0, text.c_str()).x;
}

// Centre, radius, colour and interface scale. What is drawn later lies on top: the dark hub goes
// over the tinted disc, then its ring around it. The angles are in radians with y downwards, so
// the arc is a glint at the upper left.
void discIcon(ImDrawList* dl, ImVec2 c, float r, ImU32 col, float s) {
  dl->AddCircleFilled(c, r, withAlpha(col, 0x30), 48);
  for (float f : {0.62f, 0.79f, 0.96f}) dl->AddCircle(c, r * f, withAlpha(col, 0x50), 48, 1);
  dl->PathArcTo(c, r * 0.82f, -2.4f, -1.3f, 16);
  dl->PathStroke(withAlpha(col, 0xB0), 0, 3 * s);
  dl->AddCircle(c, r, col, 48, 2 * s);
  dl->AddCircleFilled(c, r * 0.18f, rgba(0x020704), 24);
  dl->AddCircle(c, r * 0.3f, withAlpha(col, 0x90), 24, 1);
}

void discCard(int disc) {
  State& st = state();
  DiscRecord& r = discRecord();
  const float s = st.ui;
  // Called before r.second is read, so the card is built from the record as this call leaves it.
  if (disc == 1) discSecond();
  // Disc 1 has to pass discFirstUsable; for disc 2 a path is enough. A disc 1 with a path that
  // fails the test gets its problem shown instead.
  const bool ready = disc == 0 ? discFirstUsable() : !r.second.path.empty();
  std::string title = disc == 0 ? "DISC 1   " : "DISC 2   ";
  std::string line1, line2;
  if (ready) {
    title += "READY";
    line1 = disc == 0 ? r.what : r.second.description;
    line2 = disc == 0 ? r.path : r.second.path;
  } else if (disc == 1) {
    title += "NOT FOUND YET";
    line1 = "Needed near the middle of the story. It can be in another folder than disc 1.";
    line2 = r.second.message;
  } else if (!r.path.empty()) {
    title += "NOT THIS DISC";
    line1 = r.problem;
    line2 = r.path;
  } else {
    title += "NOT CHOSEN YET";
    line1 = "The game starts from it: choose it below.";
  }
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x, h = 96 * s;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 col = rgba(ready ? kPhosphor : kDim);
  const ImU32 accent = rgba(ready ? kPhosphor : kCyan);
  dl->AddRectFilled(p0, {p0.x + w, p0.y + h}, rgba(0x08160E, 200), 6 * s);
  dl->AddRect(p0, {p0.x + w, p0.y + h}, withAlpha(accent, 0x50), 6 * s, 0, 1);
  discIcon(dl, {p0.x + 54 * s, p0.y + h / 2}, 34 * s, col, s);
  drawText(dl, st.fontBig, accent, title.c_str(), 0, 26 * s, p0.x + 108 * s, p0.y + 12 * s, 3 * s);
  // What is left beside the icon: 108 on the left and a margin of 16 on the right, scaled. A card
  // 600 wide at scale 1 leaves 476.
  const float textW = w - 108 * s - 16 * s;
  float size1 = ImGui::GetFontSize() * 0.8f, size2 = ImGui::GetFontSize() * 0.7f;
  const std::string a = fitText(line1, textW, measureAt, &size1), b = fitText(line2, textW, measureAt, &size2);
  dl->AddText(ImGui::GetFont(), size1, {p0.x + 108 * s, p0.y + 46 * s}, rgba(kPale), a.c_str());
  dl->AddText(ImGui::GetFont(), size2, {p0.x + 108 * s, p0.y + 70 * s}, rgba(kDim), b.c_str());
  // Drawing straight to the draw list doesn't move ImGui's cursor; this takes up the card's height
  // and a gap of 6, or the next row would land on top of it.
  ImGui::Dummy({w, h + 6 * s});
}

}  // namespace

void pageDiscs() {
  State& st = state();
  DiscRecord& r = discRecord();
  // Before the cards, so a file just picked already shows in them on this frame.
  dialogCollect();
  heading("GAME DISCS");
  discCard(0);
  discCard(1);
  // One message at a time: an error hides the info, which hides the restart notice, which hides
  // the note. One branch makes a new string, so the whole expression is a temporary, and the
  // reference keeps it alive to the end of the function.
  const std::string& message = !r.error.empty() ? r.error
                               : !r.info.empty() ? r.info
                               : r.changed ? std::string("Quorvane starts with this disc 1 from the next start (Back "
                                                         "to launcher restarts now).")
                                           : r.note;
  if (!message.empty()) noteText(message, rgba(r.error.empty() ? kLeaf : kCyan));
  // Disc 2 isn't asked for here: the game can start without it.
  if (st.launcher && discFirstUsable() &&
      buttonRow("Start game", "LAUNCH",
                "Start Caldrith with these discs. The controller's START button does this from any page.",
                rgba(kCyan))) {
    logf("menu", "launcher: start (disc page)");
    st.launch = true;
  }
  for (int disc = 0; disc < 2; ++disc) {
    // Both discs have rows with the same labels, and the disc number keeps their ids apart.
    ImGui::PushID(disc);
    const std::string n = std::to_string(disc + 1);
    heading(disc == 0 ? "DISC 1" : "DISC 2");
    std::string help = "Type or paste the full path of your disc " + n +
                       " image (Ctrl+V), then Enter. Quotes around it are fine.";
    if (disc == 1) help += " It can be in another folder than disc 1.";
    std::string& edit = disc == 0 ? r.edit : r.edit2;
    if (textRow("Path", edit, false, help.c_str())) discPick(edit, disc);
    // Only the disc the dialog was opened for shows OPEN..., though the other one's button is
    // blocked as well.
    const bool open = s_dialogOpen && s_dialogDisc == disc;
    const std::string dialogHelp =
        "Pick disc " + n + " in your system's file dialog. On a Steam Deck in Game Mode use Find it below.";
    if (buttonRow("Choose the file", open ? "OPEN..." : "BROWSE", dialogHelp.c_str(), rgba(kPale)) && !s_dialogOpen)
      dialogOpen(disc);
    if (buttonRow("Find it", "OPEN",
                  "Look through your folders here, with the controller or the keyboard: Caldrith images are marked "
                  "with their disc number.",
                  rgba(kPale))) {
      // The other disc's folder is the fallback, as for the file dialog, but an empty name is
      // passed on to the browser as it is.
      std::string folder = discFolder(disc);
      if (folder.empty()) folder = discFolder(1 - disc);
      discBrowse(folder, disc);
    }
    ImGui::PopID();
  }
  // In the launcher this row appears only once disc 1 is usable; in a running game it is there
  // from the start.
  if (!(st.launcher && !discFirstUsable()) &&
      buttonRow(st.launcher ? "Other settings" : "Back", "DONE", "Back to the rest of this page (B / Esc too).",
                rgba(kPale)))
    menuStepBack();
  ImGui::Dummy({0, 8 * st.ui});
  const std::string& id = gameId();
  // The region is taken from the fourth character of the game id, and an id too short to have one
  // gives '?' instead of reading past its end.
  noteText(
      "Quorvane plays from your own disc images of Korvath: The Caldrith for the GameCube (" +
      std::string(regionName(id.size() > 3 ? id[3] : '?')) + ", " + id + ", revision " +
      std::to_string(gameRevision()) +
      "): .iso, .gcm, .rvz or .wia files, as Dolphin uses them. The game starts from disc 1 and asks for disc 2 near "
      "the middle of the story; Quorvane changes to it by itself. The two can be in different folders. Choose them "
      "once; Quorvane remembers where they are.",
      rgba(kDim));
}

}  // namespace rt::gfx::menu
