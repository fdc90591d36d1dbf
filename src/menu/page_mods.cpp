// The MODS page: texture packs, file mods, cheat codes and what an
// installed Dolphin offers to import.
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>

#include "input/hotkeys.h"
#include "menu/browser.h"
#include "menu/menu_internal.h"
#include "mods/dolphin/dolphin.h"
#include "mods/filemods/filemods.h"
#include "mods/packs/packs.h"
#include "mods/textures/textures.h"
#include "runtime/base/log.h"
#include "runtime/base/quit.h"
#include "runtime/base/timebase.h"

namespace rt::gfx::menu {

namespace {

// The scan's thread may outlive the page: its future is never destroyed,
// so leaving the program never waits for a scan.
std::future<rt::mods::DolphinScan>& s_dolphinJob = *new std::future<rt::mods::DolphinScan>;
// The last collected scan, meaningful once s_dolphinHave is true. The page keeps showing it while
// a newer scan runs, and it is replaced in dolphinScanPoll on the thread that draws the menu.
rt::mods::DolphinScan s_dolphin;
bool s_dolphinHave = false;

// Runs on a thread of its own and returns the result by value through the future, so it leaves
// s_dolphin and the menu state alone.
rt::mods::DolphinScan scanTask() {
  const u64 t0 = tbNow();
  rt::mods::DolphinScan scan;
  try {
    scan = rt::mods::scanDolphin();
  } catch (const std::exception& e) {
    logf("menu", "Dolphin scan failed: %s", e.what());
    // A scan that threw is reported as an empty one, so the page gets a result and stops waiting
    // instead of meeting the exception in get().
    scan = {};
  }
  // Timebase ticks times 1000 over ticks per second gives milliseconds.
  logf("menu", "Dolphin scan: %.0f ms, %s, %zu saves, %zu texture packs, %zu codes",
       double(tbNow() - t0) * 1000.0 / double(kTbHz), scan.found ? "found" : "not found", scan.saves.size(),
       scan.packs.size(), scan.codes.size());
  return scan;
}

// Called at the top of the page each frame. It collects a finished scan, then starts one if it is
// due, then takes over a finished pack copy.
void dolphinScanPoll() {
  State& st = state();
  // A wait of zero seconds only asks whether the result is there, so drawing never stalls on a
  // running scan.
  if (s_dolphinJob.valid() && s_dolphinJob.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    // get() leaves the future invalid, which is what lets the check below start another scan.
    s_dolphin = s_dolphinJob.get();
    s_dolphinHave = true;
  }
  // The flag is true once a scan has been started, and setting it to false asks for a new one. If
  // a scan is still running then, the request stays pending until that result has been collected.
  if (!st.dolphinStale && !s_dolphinJob.valid()) {
    st.dolphinStale = true;
    // The launch policy matters: a deferred task would never report ready to the zero wait above,
    // and the page would wait forever.
    s_dolphinJob = std::async(std::launch::async, scanTask);
  }
  takePackCopy();
}

}  // namespace

// Puts the scan state back to empty. It waits for a running scan first, and the valid() test is
// needed because waiting on a future without a task is undefined. dolphinStale keeps its value, so
// a new scan starts only if that flag is false.
void forgetDolphinScanForTest() {
  if (s_dolphinJob.valid()) s_dolphinJob.wait();
  s_dolphinJob = {};
  s_dolphin = {};
  s_dolphinHave = false;
}

namespace {

// Creates the folder, parents included, before opening it, so a first use finds something to show.
// A folder that already exists is not an error for create_directories.
void openMade(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(u8path(path), ec);
  if (ec) logf("menu", "cannot create %s: %s", path.c_str(), ec.message().c_str());
  openFolder(path);
}

// The error_code form returns false for a missing or unreadable path instead of throwing in the
// middle of a frame.
bool isDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(u8path(path), ec);
}

void textureRows(settings::Settings& s) {
  State& st = state();
  heading("TEXTURE PACKS");
  std::string help;
  // The help follows the state: switched off, switched on with nothing loaded, or loaded with a
  // count and whether the hotkey is hiding the textures.
  if (!s.custom_textures) {
    help = "Replacement textures in Dolphin's format: from Quorvane's textures folder and the texture pack folder "
           "below.";
  } else if (rt::mods::loadedPacks().empty()) {
    help = "No texture pack loaded: choose your pack's folder below (Texture pack folder).";
  } else {
    help = std::to_string(rt::mods::loadedTextureCount()) + " replacement textures loaded (Dolphin's format).";
    help += rt::mods::texturesHidden()
                ? " HIDDEN by the texture pack hotkey: press it again to show them."
                : " The texture pack hotkey (" + hotkeys::label(4, true) + " / " + hotkeys::label(4, false) +
                      ", Controls page) hides and shows them.";
  }
  if (toggleRow("Custom textures", s.custom_textures, help.c_str())) {
    st.changed = true;
    rt::mods::setTexturesEnabled(s.custom_textures);
  }
  std::string prefetch =
      "Loads the texture packs into memory before the game starts (up to half the RAM, as Dolphin): textures appear "
      "sharp the first time.";
  if (!st.launcher) prefetch += " Takes effect at the next start.";
  if (toggleRow("Prefetch textures", s.prefetch_textures, prefetch.c_str())) {
    st.changed = true;
    // In the launcher the new choice takes effect at once by reloading. In the game it is only
    // stored, as the added help sentence says.
    if (st.launcher) rt::mods::reloadTextures();
  }
  std::string value = "CHOOSE";
  std::string folderHelp =
      "Pick the folder of a texture pack you downloaded, e.g. in Downloads: the one holding GKVE7Q, or GKVE7Q itself. "
      "No need to copy it anywhere.";
  if (!s.textures_folder.empty()) {
    const std::filesystem::path p = tidyPath(s.textures_folder);
    // A path such as a drive root has no last component, so the whole setting is shown in its
    // place. The result is then shortened to fit the row's width.
    const std::string name = p.has_filename() ? u8str(p.filename()) : s.textures_folder;
    value = fitText(name, 360 * st.ui);
    folderHelp = s.textures_folder;
    if (!isDirectory(s.textures_folder)) {
      folderHelp += ": NOT FOUND.";
    } else if (s.custom_textures) {
      u64 n = 0;
      // Counts textures from the packs flagged as chosen, leaving out any others that are loaded,
      // so the number belongs to this folder.
      for (const rt::mods::PackInfo& pack : rt::mods::loadedPacks())
        if (pack.chosen) n += pack.textures;
      folderHelp += ": " + std::to_string(n) + " textures.";
    }
  }
  // Taken before the button is drawn, while st.row is still this row's index; the clear button
  // further down must act on this row alone.
  const bool selected = st.rowSel[st.section] == st.row;
  if (buttonRow("Texture pack folder", value.c_str(), folderHelp.c_str(),
                s.textures_folder.empty() ? rgba(kPale) : rgba(kCyan))) {
    std::string start = s.textures_folder;
    browseBegin(BrowseMode::TextureFolder, 6, start);
    // The browser takes over the page, so the remaining rows are skipped. The section number 6
    // given above is the one pageMods tests.
    return;
  }
  if (selected && st.in.clear && !s.textures_folder.empty()) {
    // Logged before the clear, while the path is still there to print.
    logf("menu", "texture folder forgotten: %s", s.textures_folder.c_str());
    s.textures_folder.clear();
    st.changed = true;
    modsStatus().clear();
    rt::mods::reloadTextures();
  }
  if (buttonRow("Quorvane's textures folder", "OPEN",
                "Opens Quorvane's own textures folder in the file manager (packs go in a GKVE7Q folder inside, as in "
                "Dolphin). Not shown in the Steam Deck's Game Mode: use Texture pack folder there.",
                rgba(kPale)))
    openMade(rt::mods::texturesDir());
}

void fileModRows() {
  const State& st = state();
  heading("FILE MODS");
  // The refresh comes before the list and the changed flag are read, so mods added to or removed
  // from the folder show up while the page is open.
  rt::filemods::refresh();
  const std::vector<rt::filemods::Mod> mods = rt::filemods::list();
  const bool changed = rt::filemods::changedSinceStart();
  if (mods.empty()) ImGui::TextDisabled("None yet: put a mod's folder in the mods folder (Open, below).");
  for (size_t i = 0; i < mods.size(); ++i) {
    const rt::filemods::Mod& m = mods[i];
    std::string help = std::to_string(m.files) + (m.files == 1 ? " file" : " files") + " (" + sizeText(m.bytes) + ")";
    if (m.filesInUse) help += ", " + std::to_string(m.filesInUse) + " of them in place of the disc's";
    help += ". In the mods folder: " + m.name + ".";
    if (changed || !st.launcher) help += " Switching it takes effect the next time the game starts.";
    // The offset keeps these ImGui IDs apart from the code rows, which push their plain index
    // starting at 0.
    ImGui::PushID(int(20000 + i));
    // The toggle edits a local copy, since the list is a constant snapshot. The switch itself goes
    // through setOn by the mod's name and appears in the next frame's list.
    bool on = m.on;
    if (toggleRow(m.name.c_str(), on, help.c_str())) rt::filemods::setOn(m.name, on);
    ImGui::PopID();
  }
  if (changed) noteText("Restart the game to play with the mods as switched.", rgba(kCyan));
  if (buttonRow("Mods folder", "OPEN",
                "Opens the mods folder. Each mod is a folder in it holding files laid out like the disc's (audio, "
                "shared, ...; or under files, as Dolphin extracts a disc), which the game loads in place of the "
                "disc's. Mods earlier in the alphabet win when two have the same file.",
                rgba(kPale)))
    openMade(rt::filemods::modsDir());
}

void codeRows() {
  static constexpr const char* kKinds[3] = {"Gecko code", "Action Replay code", "Patch"};
  heading("CODES");
  // The rows work on a snapshot, and setCodeEnabled below is given the index in it, so the
  // snapshot's order has to match the real list's.
  const std::vector<rt::mods::Code> codes = rt::mods::codesSnapshot();
  if (codes.empty())
    ImGui::TextDisabled("None yet: import Dolphin's below, or add Gecko / Action Replay codes to codes.ini.");
  for (size_t i = 0; i < codes.size(); ++i) {
    const rt::mods::Code& c = codes[i];
    // A kind outside the table falls back to the first name instead of reading past the end. The
    // description then grows in parts: kind, creator if known, then the notes or a full stop.
    std::string d = kKinds[c.kind < 3 ? c.kind : 0];
    if (!c.creator.empty()) d += " by " + c.creator;
    d += c.notes.empty() ? "." : ": " + c.notes;
    ImGui::PushID(int(i));
    if (c.runnable) {
      if (!c.why.empty()) {
        // d starts with the kind's name and is never empty here, so back() is valid. A full stop
        // is added only if the notes did not end a sentence themselves, giving "Patch: Faster
        // doors. " before the reason.
        const char last = d.back();
        if (last != '.' && last != '!' && last != '?') d += ".";
        d += " " + c.why;
      }
      bool on = c.enabled;
      if (toggleRow(c.name.c_str(), on, d.c_str())) rt::mods::setCodeEnabled(i, on);
    } else {
      // A code that cannot run keeps a dimmed row with the reason as its help; pressing it does
      // nothing, as the result is ignored.
      buttonRow(c.name.c_str(), "NOT SUPPORTED", c.why.c_str(), rgba(kDim));
    }
    ImGui::PopID();
  }
}

// Until the first scan is in, only a waiting line shows. After that each of the three imports
// handles its own empty case: it keeps its row, dimmed, and ignores presses.
void dolphinRows() {
  State& st = state();
  heading("IMPORT FROM DOLPHIN");
  if (!s_dolphinHave) {
    ImGui::TextDisabled("Looking for Dolphin...");
    return;
  }
  if (!s_dolphin.found) {
    ImGui::TextDisabled("Dolphin was not found on this PC.");
    return;
  }
  const rt::mods::DolphinScan& d = s_dolphin;
  {
    const bool none = d.saves.empty();
    // Only the first save of the scan is offered. The empty test guards the access to d.saves[0].
    const std::string help = none ? "No Caldrith save in Dolphin's memory cards."
                                  : "Saved " + d.saves[0].saved + " in " + d.saves[0].source +
                                        ". Replaces Quorvane's save (old card kept in saves\\backup), restarts.";
    const int row = st.row;
    const bool pressed = buttonRow("Save data", none ? "NONE FOUND" : st.confirmSave ? "PRESS AGAIN: REPLACE" : "IMPORT",
                                   help.c_str(), none ? rgba(kDim) : st.confirmSave ? rgba(kCyan) : rgba(kPale));
    // Disarms the import when the selection is elsewhere, before the press is handled. The first
    // press can therefore only arm the row, and the replacement takes a second one.
    if (st.rowSel[st.section] != row) st.confirmSave = false;
    if (pressed && !none) {
      if (!st.confirmSave) {
        st.confirmSave = true;
      } else {
        st.confirmSave = false;
        std::string message;
        if (rt::mods::importSave(d.saves[0], message)) {
          // A save state still being written finishes, and the card is
          // written back, before the program starts again.
          resetGame(st.launcher);
          message += " Restart Quorvane to play with it.";
        }
        modsStatus() = message;
      }
    }
  }
  {
    const rt::mods::CopyProgress& copy = rt::mods::packCopy();
    // Read once, so that the text, the colour and the press test agree even if the copy finishes
    // during this frame.
    const bool running = copy.running.load();
    u64 files = 0, bytes = 0;
    // Stays true for an empty list, which is why none is tested before all in the texts below.
    bool all = true;
    for (const rt::mods::DolphinPack& p : d.packs) {
      files += p.files;
      bytes += p.bytes;
      all = all && p.installed;
    }
    const bool none = d.packs.empty();
    std::string value;
    if (running) {
      const u64 total = copy.bytesTotal.load();
      // Multiplying before dividing keeps the integer percentage: 300 of 1200 bytes gives 25,
      // where dividing first would give 0. A total of 0, before the size is known, shows 0%.
      value = "COPYING " + std::to_string(total ? copy.bytesDone.load() * 100 / total : 0) + "%";
    } else {
      value = none ? "NONE FOUND" : all ? "UP TO DATE" : "IMPORT";
    }
    const std::string help =
        none ? "No Caldrith texture pack in Dolphin's Load\\Textures folder."
             : std::to_string(files) + " files (" + sizeText(bytes) + ")" +
                   (all ? ", already copied from " : ", copied from ") + d.packs[0].path;
    if (buttonRow("Texture pack", value.c_str(), help.c_str(),
                  none && !running ? rgba(kDim) : running ? rgba(kCyan) : rgba(kPale)) &&
        !none && !running) {
      modsStatus().clear();
      rt::mods::startPackImport(d.packs);
    }
  }
  {
    const bool none = d.codes.empty();
    size_t enabled = 0;
    // Adds the flags as 0 or 1, giving the number of codes that are switched on there.
    for (const rt::mods::Code& c : d.codes) enabled += c.enabled;
    const std::string help = none ? "Dolphin has no codes for Caldrith."
                                  : std::to_string(d.codes.size()) + (d.codes.size() == 1 ? " code" : " codes") +
                                        " for this game in Dolphin (" + std::to_string(enabled) +
                                        " enabled there), kept on or off as they are there.";
    if (buttonRow("Codes", none ? "NONE FOUND" : "IMPORT", help.c_str(), none ? rgba(kDim) : rgba(kPale)) && !none) {
      std::string message;
      rt::mods::importCodes(d, message);
      modsStatus() = message;
    }
  }
}

}  // namespace

// Does nothing until a copy has finished. The exchange reads and clears the done flag in one step,
// so each finished copy is taken over once, even though this runs every frame.
void takePackCopy() {
  rt::mods::CopyProgress& copy = rt::mods::packCopy();
  if (!copy.done.exchange(false)) return;
  modsStatus() = copy.message;
  // A failed copy leaves the loaded textures alone; its message is still shown and the scan is
  // still repeated.
  if (!copy.failed) rt::mods::reloadTextures();
  // The next frame of the page scans Dolphin again.
  state().dolphinStale = false;
}

std::string sizeText(u64 bytes) {
  char buf[32];
  // The shift is nonzero from 2^30 bytes on. 1,610,612,736 bytes print as "1.5 GB", while smaller
  // sizes are rounded to whole megabytes of 2^20 bytes, so 300,000 bytes print as "0 MB".
  if (bytes >> 30)
    std::snprintf(buf, sizeof buf, "%.1f GB", double(bytes) / double(1ull << 30));
  else
    std::snprintf(buf, sizeof buf, "%.0f MB", double(bytes) / double(1ull << 20));
  return buf;
}

void pageMods(settings::Settings& s) {
  // Polled before the browser check, so finished scans and copies are collected even while the
  // folder browser covers the page.
  dolphinScanPoll();
  const State& st = state();
  if (st.browsing && st.browseSection == 6) {
    pageBrowse(s);
    return;
  }
  textureRows(s);
  // textureRows may just have opened the browser, in which case the rest of the page is left out
  // of this frame.
  if (st.browsing) return;
  fileModRows();
  codeRows();
  dolphinRows();
  if (!modsStatus().empty()) {
    ImGui::Dummy({0, 4 * st.ui});
    noteText(modsStatus(), rgba(kLeaf));
  }
}

}  // namespace rt::gfx::menu
