// The GAME page: reset, back to the launcher, the discs, quit, the gameplay
// switches and the self-updater's rows.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "menu/browser.h"
#include "menu/discs.h"
#include "menu/menu_internal.h"
#include "online/discord/discord.h"
#include "online/update/update.h"
#include "platform/sdl/init.h"
#include "platform/sdl/misc.h"
#include "runtime/base/log.h"
#include "runtime/base/quit.h"

namespace rt::gfx::menu {

namespace {

// Formats up to two strings into a 192-byte buffer; snprintf cuts longer results at 191 characters
// and still terminates them. The format may hold at most two %s. With one, the second argument is
// ignored, so callers can leave it out.
std::string fmt191(const char* f, const std::string& a, const std::string& b = {}) {
  char buf[192];
  snprintf(buf, sizeof buf, f, a.c_str(), b.c_str());
  return buf;
}

// A row whose first press arms it and whose second acts; another row's
// selection disarms it.
bool confirmedRow(const char* label, const char* value, const char* armedValue, const char* help, bool& armed,
                  ImU32 colour) {
  const State& st = state();
  // Read before buttonRow draws anything, so it is the index of the row about to be drawn.
  const int row = st.row;
  const bool selected = st.rowSel[st.section] == row;
  // Disarming comes before drawing, so a row that lost the selection shows its plain value again
  // at once. A press arriving on it in this same frame then counts as a first press and arms it
  // anew.
  if (armed && !selected) armed = false;
  if (!buttonRow(label, armed ? armedValue : value, help, armed ? rgba(kCyan) : colour)) return false;
  if (!armed) {
    armed = true;
    return false;
  }
  // Cleared before reporting the second press, so the action runs once and a further press has to
  // arm the row again.
  armed = false;
  return true;
}

// The program to restart into is set first, because both restart paths below are to use it.
// Passing true is also what the "Back to launcher" row does, so the new version opens in the
// launcher from either place.
void restartIntoUpdate() {
  const update::Status u = update::status();
  logf("menu", "restarting into Quorvane %s", u.latest.c_str());
  setRestartProgram(update::restartProgram());
  if (state().launcher)
    restartGame(true);
  else
    resetGame(true);
}

void updateRows() {
  // One copy of the status serves the whole frame, so the state, byte counts and version drawn
  // together belong to the same moment.
  const update::Status u = update::status();
  using S = update::State;
  // Compares numeric values, so it depends on the order of update::State: a state numbered below 3
  // or above 8 draws nothing, not even the heading. Inserting an enumerator can shift which states
  // show up here.
  if (int(u.state) < 3 || int(u.state) > 8) return;
  heading("UPDATE");
  State& st = state();
  switch (u.state) {
    case S::Available:
      infoRow("New version", fmt191("Quorvane %s is out (you have %s)", u.latest, update::version()),
              "A newer Quorvane is on GitHub. Its release notes say what changed.", rgba(kCyan), rgba(kPhosphor));
      // Without the ability to replace itself, the program offers the release page in place of the
      // install, under the same row label.
      if (u.canInstall) {
        if (buttonRow("Update", "DOWNLOAD AND INSTALL",
                      "Downloads the new version, checks it and puts it in place of this one; then Quorvane restarts "
                      "into it. Your settings, controls, memory card, save states and texture packs stay as they are "
                      "(save states only load into the version that made them).",
                      rgba(kCyan)))
          update::install();
      } else if (buttonRow("Update", "OPEN THE DOWNLOAD PAGE",
                           "This copy of Quorvane cannot replace itself (built from source, or not the release "
                           "download): get the new version from its release page.",
                           rgba(kCyan))) {
        openUrl(u.url);
      }
      break;
    case S::Downloading: {
      // rowBegin is called directly since this row draws its own progress bar instead of a text
      // value.
      rowBegin("Downloading", "The new version is downloading. You can keep playing meanwhile.");
      const float s = st.ui;
      const ImVec2 p0 = ImGui::GetCursorScreenPos();
      const float h = frameHeight(), cy = p0.y + h / 2;
      ImDrawList* dl = ImGui::GetWindowDrawList();
      // The bar sits in a box 380 units wide, inset 14 units at each end, which leaves a track of
      // 352 units before scaling by s.
      const float t0 = p0.x + 14 * s, t1 = p0.x + 380 * s - 14 * s;
      dl->AddRectFilled({t0, cy - 5 * s}, {t1, cy + 5 * s}, rgba(0x183C28), 3 * s);
      // A total of 0 means no size to measure against: the fraction is then 0 and no division
      // takes place. The upper limit keeps the fill inside the track if more bytes arrive than
      // announced.
      const float f = u.total ? std::min(1.0f, float(double(u.received) / double(u.total))) : 0.0f;
      if (f > 0)
        dl->AddRectFilledMultiColor({t0, cy - 5 * s}, {t0 + (t1 - t0) * f, cy + 5 * s}, rgba(kCyan), rgba(kPhosphor),
                                    rgba(kPhosphor), rgba(kCyan));
      char text[64];
      // Megabytes of 1,000,000 bytes here, so 52,400,000 received bytes print as 52. The sizes on
      // the MODS page use powers of two.
      snprintf(text, sizeof text, "%.0f / %.0f MB", double(u.received) / 1e6, double(u.total) / 1e6);
      dl->AddText({p0.x + 380 * s + 14 * s, p0.y + ImGui::GetStyle().FramePadding.y}, rgba(kPale), text);
      // Draw list calls do not move ImGui's cursor, so this reserves the box's space; without it
      // the next item would be laid over the bar.
      ImGui::Dummy({380 * s, h});
      break;
    }
    case S::Verifying:
      infoRow("Installing", "Checking the download and putting it in place...", "Almost done.", rgba(kPale),
              rgba(kPhosphor));
      break;
    case S::Installed: {
      const std::string value = fmt191("RESTART INTO %s", u.latest);
      // In the game a restart loses unsaved progress, so it takes two presses. In the launcher no
      // game is running and one press is enough.
      if (!st.launcher) {
        if (confirmedRow("Update installed", value.c_str(), "PRESS AGAIN: RESTART",
                         "Quorvane restarts into the new version, in the launcher. What the game saved to its memory "
                         "card and your save states are kept; progress since the last save is not. Or keep playing: "
                         "the next start is the new version.",
                         st.confirmUpdateRestart, rgba(kPale)))
          restartIntoUpdate();
      } else if (buttonRow("Update installed", value.c_str(), "Quorvane restarts into the new version.", rgba(kCyan))) {
        restartIntoUpdate();
      }
      break;
    }
    case S::Failed:
      noteText("The update did not work. " + u.error, rgba(kCyan));
      // Trying again goes through the same install call as the first attempt.
      if (buttonRow("Update", "TRY AGAIN", "Download and install the new version again.", rgba(kCyan)))
        update::install();
      break;
    case S::Updated:
      infoRow("Updated", fmt191("Quorvane %s (updated from %s)", u.latest, u.from),
              "This is the new version. Its release notes say what changed.", rgba(kPhosphor), rgba(kPhosphor));
      break;
    default:
      break;
  }
  // Comes after the switch so that it follows the rows of every state that passed the range check,
  // as long as there is a page to open.
  if (!u.url.empty() &&
      buttonRow("What's new", "RELEASE NOTES", "Opens the release's page on GitHub in your browser.", rgba(kPale)))
    openUrl(u.url);
}

bool selectorRow(const char* label, const char* id, const char* help, int& pos, int first, int last, const char* text,
                 bool wrap) {
  // The same steps as a plain selector row, with wrap deciding what the accept button does.
  const bool selected = rowBegin(label, help);
  const int click = selector(id, text, pos > first, pos < last, selected);
  int next = selectorStep(pos, first, last, click, selected);
  // With wrap off, accept on the selected row moves one position forward and stops at the last,
  // replacing the result of selectorStep. At 2 in a row of 1 to 2 it gives 2 again, which counts
  // as no change.
  if (!wrap && selected && state().in.accept) next = std::min(pos + 1, last);
  if (next == pos) return false;
  pos = next;
  return true;
}

}  // namespace

// Hands the address to SDL and logs the outcome. A failure is not returned, so a caller cannot
// tell whether a browser opened.
void openUrl(const std::string& url) {
  if (sdl3::OpenURL(url.c_str()))
    logf("menu", "opened %s", url.c_str());
  else
    logf("menu", "cannot open %s: %s", url.c_str(), sdl3::GetError());
}

// Draws one of three things: the file browser, the disc page or the normal rows. The browser is
// tested first and therefore wins when both flags are set. The section number 0 keeps a browser
// opened from another page from appearing here.
void pageGame(settings::Settings& s) {
  State& st = state();
  if (st.browsing && st.browseSection == 0) {
    pageBrowse(s);
    return;
  }
  if (st.discPage) {
    pageDiscs();
    return;
  }
  updateRows();
  heading("GAME");
  if (st.launcher) {
    if (buttonRow("Start game", "LAUNCH",
                  "Start Caldrith with these settings. The controller's START button does this from any page.",
                  rgba(kCyan))) {
      logf("menu", "launcher: start");
      // Only a request flag: the rest of the page is still drawn in this frame, and the start
      // itself happens elsewhere.
      st.launch = true;
    }
  } else {
    if (confirmedRow("Reset game", "RESET", "PRESS AGAIN: RESET",
                     "Start the game over from the boot screen, like the console's reset button. What the game saved "
                     "to its memory card and your save states are kept; progress since the last save is not.",
                     st.confirmReset, rgba(kPale))) {
      logf("menu", "reset");
      // False starts the game over directly; the launcher row below passes true to the same
      // function.
      resetGame(false);
    }
    if (confirmedRow("Back to launcher", "RESTART", "PRESS AGAIN: RESTART",
                     "Start over in the launcher, where every setting can be changed before the game starts. The "
                     "memory card and your save states are kept; progress since the last save is not.",
                     st.confirmLauncher, rgba(kPale))) {
      logf("menu", "back to launcher");
      resetGame(true);
    }
  }
  // A disc counts as present when its path is set; the disk is not looked at here.
  const bool disc1 = !s.disc_path.empty();
  const bool disc2 = !s.disc2_path.empty();
  // Disc 1 is checked first, so "CHOOSE" shows whenever it has no path, even if disc 2 has one.
  // The row is highlighted until both are set.
  const char* discs = !disc1 ? "CHOOSE" : !disc2 ? "DISC 2 NOT FOUND" : "DISC 1 AND 2 READY";
  if (buttonRow("Game discs", discs,
                st.launcher ? "Your Caldrith disc images, disc 1 and disc 2: where they are, or choose others. They "
                              "can be in different folders."
                            : "Your Caldrith disc images, disc 1 and disc 2: where they are, or choose others (disc 1 "
                              "from the next start, disc 2 at once).",
                disc1 && disc2 ? rgba(kPale) : rgba(kCyan)))
    discPageOpen();
  {
    // Positions are the disc numbers themselves, and any stored value other than 2 counts as disc
    // 1. Disc 2 can be chosen before it has been found; the value and help texts then say so.
    int pos = s.start_disc == 2 ? 2 : 1;
    const char* text = pos == 1 ? "DISC 1" : disc2 ? "DISC 2" : "DISC 2 (NOT FOUND)";
    const char* help = !disc2 ? "The disc the game starts from, from the next start. Disc 2 has not been found (GAME "
                                "> Game discs): until it is, the game starts from disc 1."
                              : "The disc the game starts from, from the next start. A save made on the other disc "
                                "still loads: the game asks for that disc and it goes in by itself.";
    if (selectorRow("Disc at start", "startdisc", help, pos, 1, 2, text, true)) {
      s.start_disc = pos;
      st.changed = true;
    }
  }
  if (toggleRow("Show launcher at start", s.launcher,
                st.launcher ? "Off: from the next start Quorvane goes straight into the game. The launcher comes "
                              "back with this switch in the in-game menu (F1 or the controller's Back)."
                            : "On: Quorvane opens the launcher before the game starts. Off: straight into the game."))
    st.changed = true;
  {
    // Built as a string because the running version is part of the text; it has to outlive the
    // toggleRow call that takes its c_str().
    const std::string help = std::string(
                                 "At start, Quorvane asks GitHub whether a newer version is out, and offers "
                                 "it at the top of this page. Off: it never asks. This is Quorvane ") +
                             update::version() + ".";
    if (toggleRow("Check for updates", s.check_updates, help.c_str())) {
      st.changed = true;
      // Turning the switch on starts a check right away instead of leaving it for the next start.
      // Turning it off starts nothing.
      if (s.check_updates) update::check();
    }
  }
  {
    // Rebuilt each frame, so the connection status at the end stays current while the page is
    // open.
    const std::string help =
        "Your Discord profile shows that you're playing Quorvane, the area Corvin is in and for "
        "how long. It needs the Discord app open on this PC; nothing else is sent anywhere. " +
        discord::statusText();
    if (toggleRow("Discord Rich Presence", s.discord_presence, help.c_str())) st.changed = true;
  }
  if (confirmedRow("Quit to desktop", "QUIT", "PRESS AGAIN: QUIT",
                   "Close Quorvane. What the game saved to its memory card and your save states are kept; progress "
                   "since the last save is not.",
                   st.confirmQuit, rgba(kPale))) {
    logf("menu", "quit to desktop");
    // Reached only on the second press, since confirmedRow returns false for the one that arms it.
    quitToDesktop();
  }
  heading("GAMEPLAY");
  if (toggleRow("Fast loading", s.fast_disc,
                "Disc reads at SSD speed instead of the GameCube drive's 3 MB/s: areas load sooner. What the game "
                "streams as it plays (cutscenes, the credits' movie, music and voices) still comes at the drive's "
                "speed: the game is timed for it (faster, it crashed in the credits)."))
    st.changed = true;
  if (toggleRow("Vent silhouette", s.crawl_shade,
                "Crawling into a vent or under a wall, the game darkens the first-person view toward the edges of "
                "the screen with a soft dark ring. Off: the ring is removed and the view stays clear."))
    st.changed = true;
  {
    static constexpr const char* kPorts[4] = {"PORT 1", "PORT 2", "PORT 3", "PORT 4"};
    // The port is stored as 1 to 4 and the table is indexed from 0, hence pos - 1 below. Clamping
    // first keeps a stored value such as 0 or 9 from reading outside the table.
    int pos = std::clamp(s.controller_port, 1, 4);
    if (selectorRow("Controller port", "port",
                    "The GameCube port your controller and keyboard are plugged into. The game is played on port 1, "
                    "but Vesperine reads the mind of a player there: when the game hints at it, move to port 2 (3 "
                    "and 4 work too), and back to port 1 after the fight. Every start is on port 1.",
                    pos, 1, 4, kPorts[pos - 1], true)) {
      s.controller_port = pos;
      st.changed = true;
    }
  }
  {
    static constexpr const char* kCards[7] = {"AS ON THE CARD", "PELLUCID", "SOLVANE",       "GALEWRIGHT",
                                              "NOCTHERA",       "ALL FOUR", "NO MEMORY CARD"};
    // The stored choice runs from -1 to 5 and is shifted by one for the table: -1 reads entry 0,
    // "AS ON THE CARD", and 5 reads entry 6, "NO MEMORY CARD". A new choice needs the table, this
    // clamp and the selector's range changed together.
    int pos = std::clamp(s.vesperine_card, -1, 5);
    if (selectorRow("Card Vesperine reads", "card",
                    "Vesperine looks at your memory card and talks about the games he finds saves of: Pellucid, "
                    "Solvane, Galewright and Nocthera. Choose what he finds, or no memory card at all (he has a line "
                    "for that too). As on the card: what this port's memory card holds.",
                    pos, -1, 5, kCards[pos + 1], true)) {
      s.vesperine_card = pos;
      st.changed = true;
    }
  }
  {
    static constexpr const char* kSaves[3] = {"AS PLAYED", "FEW (8 OR FEWER)", "MANY (MORE THAN 8)"};
    // The same shift as the card row: -1 keeps the game's own count, 0 stands for few and 1 for
    // many, read from entries 0, 1 and 2.
    int pos = std::clamp(s.vesperine_saves, -1, 1);
    if (selectorRow("Saves Vesperine counts", "saves",
                    "Vesperine also says how often you save: more than 8 saves is one thing, 8 or fewer another. As "
                    "played: the game's own count. The count the end-of-game rank uses stays as it is.",
                    pos, -1, 1, kSaves[pos + 1], true)) {
      s.vesperine_saves = pos;
      st.changed = true;
    }
  }
  infoRow("Ilvane's frequency", "140.15",
          "Printed on the back of the game's case: tune the tallcom to it and call when the game asks for her.",
          rgba(kPale), rgba(kPhosphor));
  heading("CINEMATICS");
  if (toggleRow("Skip intro logos", s.skip_logos,
                "The game starts on the title screen: the logos and the intro movie are skipped. The memory card "
                "check still asks if your card needs it. (Start skips cutscenes in the game itself.)"))
    st.changed = true;
  if (toggleRow("Remove letterbox", s.no_letterbox,
                "Cutscenes and the game's event cameras fill the screen: the black bars above and below are left "
                "out and the whole picture shows (the game draws it all behind them). Subtitles then sit over the "
                "picture."))
    st.changed = true;
}

}  // namespace rt::gfx::menu
