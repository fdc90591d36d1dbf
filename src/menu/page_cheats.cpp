// The CHEATS and ACHIEVEMENTS pages.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "menu/menu_internal.h"
#include "online/ra/ra.h"
#include "platform/sdl/init.h"
#include "platform/sdl/misc.h"
#include "runtime/base/log.h"

namespace rt::gfx::menu {

namespace {

// One bit per weapon, bit i standing for cheats::kWeapons[i]: the low 14 bits, 0x3FFF. The loops
// below use the same count, so the mask and the loops must change together.
constexpr u32 kAllWeapons = (1u << 14) - 1;
// The same for the 21 entries of cheats::kItems. The shift is done in 64 bits to match
// cheat_items.
constexpr u64 kAllItems = (u64(1) << 21) - 1;
constexpr const char* kWarning =
    "THIS CAN LEAVE THE GAME STUCK. A weapon the story has not given Corvin yet can start its fight early: with the "
    "Tessor, Kestra's fight starts at once and the passage stays shut until she is beaten. Press again to accept.";
constexpr const char* kDomain = "retroachievements.org";

// Builds the mask of weapons that need the softlock warning. They are found by key, so reordering
// the weapon table does not move the warning to another weapon.
u32 gatedWeapons() {
  u32 g = 0;
  for (int i = 0; i < 14; ++i) {
    const std::string key = cheats::kWeapons[i].key;
    if (key == "tessor" || key == "tessort") g |= 1u << i;
  }
  return g;
}

// Draws the warning below the row just drawn and scrolls until its end sits at the bottom of the
// view; on a long page it could otherwise appear out of sight.
void warningUnder() {
  noteText(kWarning, IM_COL32(255, 107, 107, 255));
  ImGui::SetScrollHereY(1.0f);
}

// Only marks the settings as changed in the shared state; nothing is written here.
void save() { state().changed = true; }

// softlockArmed holds the one pending warning: -1 for none, -2 for the "Every weapon" row, 0 to 13
// for a single weapon. Arming one row therefore disarms any other.
void weaponRows(settings::Settings& s) {
  State& st = state();
  const u32 gated = gatedWeapons();
  {
    // Read before the row is drawn, so it can be compared with the selected row afterwards.
    const int row = st.row;
    const bool all = (s.cheat_weapons & kAllWeapons) == kAllWeapons;
    const bool armed = st.softlockArmed == -2;
    const char* text = all ? "ALL OFF" : armed ? "PRESS AGAIN: OK" : "ALL ON";
    const char* help = armed ? kWarning
                             : "Turns every weapon below on or off. A weapon the story has not given Corvin yet can "
                               "start a fight early and leave the game stuck: with the Tessor, Kestra's fight starts "
                               "at once.";
    if (buttonRow("Every weapon", text, help, armed ? rgba(kCyan) : rgba(kPale))) {
      const u32 before = s.cheat_weapons;
      // The order of the cases matters. With everything on, a press clears all; on an armed row it
      // accepts the warning; with a gated weapon still off it only arms. If the gated weapons are
      // already on there is nothing left to warn about, so the rest go on with one press.
      if (all) {
        s.cheat_weapons &= ~kAllWeapons;
      } else if (armed) {
        logf("menu", "cheats: every weapon on (the softlock warning accepted)");
        s.cheat_weapons |= kAllWeapons;
      } else if ((s.cheat_weapons & gated) != gated) {
        st.softlockArmed = -2;
      } else {
        s.cheat_weapons |= kAllWeapons;
      }
      // Arming leaves the mask as it was, so it neither saves nor resets the warning it has just
      // set.
      if (s.cheat_weapons != before) {
        save();
        st.softlockArmed = -1;
      }
    }
    // This runs after the press is handled, so the warning shows in the same frame. Moving the
    // selection to another row withdraws it, and the next press there warns again.
    if (st.softlockArmed == -2) {
      if (st.rowSel[st.section] == row)
        warningUnder();
      else
        st.softlockArmed = -1;
    }
  }
  for (int r = 0; r < 14; ++r) {
    const cheats::Give& w = cheats::kWeapons[r];
    const u32 bit = 1u << r;
    char help[256];
    snprintf(help, sizeof help,
             "Corvin gets this weapon, its ammo kept at the most it holds (%d). Turning this off leaves it with him. "
             "Before the story gives it, it can start a fight early and leave the game stuck.",
             w.amount);
    const bool on = (s.cheat_weapons & bit) != 0;
    // A weapon without the gate, or one already on, is a plain toggle: switching off never asks
    // for confirmation.
    if (!(gated & bit) || on) {
      bool v = on;
      if (toggleRow(w.label, v, help)) {
        s.cheat_weapons = v ? s.cheat_weapons | bit : s.cheat_weapons & ~bit;
        save();
      }
      continue;
    }
    // A story-gated weapon that is off: the first press only warns.
    const int row = st.row;
    const bool armed = st.softlockArmed == r;
    // The toggle works on a throwaway value that starts false on every frame. A first press is
    // noticed but leaves the setting and the drawn state off until the armed press sets the bit.
    bool v = false;
    if (toggleRow(w.label, v, armed ? kWarning : help)) {
      if (armed) {
        s.cheat_weapons |= bit;
        save();
        st.softlockArmed = -1;
        logf("menu", "cheats: %s on (the softlock warning accepted)", w.label);
      } else {
        st.softlockArmed = r;
      }
    }
    // The same rule as for the button above: the warning lives only while its row stays selected.
    if (st.softlockArmed == r) {
      if (st.rowSel[st.section] == row)
        warningUnder();
      else
        st.softlockArmed = -1;
    }
  }
}

void itemRows(settings::Settings& s) {
  const bool all = (s.cheat_items & kAllItems) == kAllItems;
  if (buttonRow("Every item", all ? "ALL OFF" : "ALL ON", "Turns every item below on or off.", rgba(kPale))) {
    // Only the 21 item bits are touched; other bits in the setting survive both directions.
    s.cheat_items = all ? s.cheat_items & ~kAllItems : s.cheat_items | kAllItems;
    save();
  }
  for (int i = 0; i < 21; ++i) {
    const cheats::Give& it = cheats::kItems[i];
    char help[160];
    // An amount below 2 marks an item that is simply owned. The id 18 test must come before the
    // last case, which would otherwise describe the keycard's amount as a quantity that never runs
    // out.
    if (it.amount < 2)
      snprintf(help, sizeof help, "Corvin gets this item. Turning this off leaves it with him.");
    else if (it.id == 18)
      snprintf(help, sizeof help, "Corvin gets a level 99 keycard: every locked door opens.");
    else
      snprintf(help, sizeof help, "Corvin gets %d of these and never runs out.", it.amount);
    const u64 bit = u64(1) << i;
    bool v = (s.cheat_items & bit) != 0;
    if (toggleRow(it.label, v, help)) {
      s.cheat_items = v ? s.cheat_items | bit : s.cheat_items & ~bit;
      save();
    }
  }
}

// The setting runs from -1 (no change) to 3 (hot), while the selector counts from 0, so the two
// differ by one: a pal_key of 2 is position 3, "COLD (BLUE)".
void palKeyRow(settings::Settings& s) {
  static constexpr const char* kNames[5] = {"AS THE GAME HAS IT", "NONE", "WARM (YELLOW)", "COLD (BLUE)", "HOT (RED)"};
  // Keeps the index into kNames valid whatever the setting holds. An out-of-range setting is not
  // rewritten until the player picks another position.
  const int key = std::clamp(s.pal_key, -1, 3);
  const int pos = key + 1;
  const bool selected =
      rowBegin("PAL key",
               "The card key that changes with the temperature: held in the form chosen here (warm yellow, cold "
               "blue, hot red), or none. As the game has it: no change.");
  // The left arrow is offered from "NONE" upwards and the right one up to "COLD (BLUE)", so the
  // arrows stop at both ends.
  const int click = selector("palkey", kNames[pos], key >= 0, key < 3, selected);
  const int next = selectorStep(pos, 0, 4, click, selected);
  if (next != pos) {
    s.pal_key = next - 1;
    save();
  }
}

}  // namespace

void pageCheats(settings::Settings& s) {
  heading("CHEATS");
  struct T {
    const char* label;
    // A pointer to the bool in Settings that the row edits. The label, the help and the setting
    // stay together, and one loop can draw and change the whole table.
    bool settings::Settings::*key;
    const char* help;
  };
  static const T kToggles[] = {
      {"Infinite health", &settings::Settings::invincible,
       "Corvin's life is filled again right after every hit. A fall or a scripted death still ends the game."},
      {"Pass the torture", &settings::Settings::pass_torture,
       "Drask's torture: Corvin's life stays full, so he holds out to the end of each round without a button pressed "
       "(do not submit). It keeps his life full in every scene and fight while on."},
      {"Infinite ammo", &settings::Settings::infinite_ammo,
       "Every weapon Corvin has stays at the most ammo it can hold (reloading a magazine still takes its time)."},
      {"Infinite O2", &settings::Settings::infinite_o2, "The O2 gauge stays full underwater and in gas."},
      {"Infinite grip", &settings::Settings::infinite_grip,
       "Hanging from a ledge or a railing, Corvin's grip never runs out."},
      {"No reload", &settings::Settings::no_reload, "The magazine of the weapon in hand stays full."},
      {"Max grip level", &settings::Settings::max_grip,
       "Corvin's grip is at its highest level (as after all the pull-ups): he hangs on the longest."},
      {"Radar in alert mode", &settings::Settings::radar_alert,
       "The radar keeps showing the map during an alert, evasion and caution. The alert itself runs as usual (the "
       "enemies, the music, the alert count). A jammed radar stays jammed."},
  };
  for (const T& t : kToggles)
    if (toggleRow(t.label, s.*t.key, t.help)) save();
  heading("WEAPONS");
  weaponRows(s);
  heading("ITEMS");
  if (toggleRow("Stealth suit", s.stealth_suit,
                "Corvin gets the stealth suit, the game's reward for finishing it: guards cannot see him while it is "
                "equipped. Turning this off leaves it with him (and in a save made meanwhile)."))
    save();
  if (toggleRow("Bandana", s.bandana,
                "Corvin gets the bandana, the game's other reward for finishing it: infinite ammo while it is "
                "equipped. Turning this off leaves it with him (and in a save made meanwhile)."))
    save();
  itemRows(s);
  palKeyRow(s);
  heading("RANK");
  // Uses the same row type as the toggles above, so a new rank switch needs only a table entry and
  // its bool in Settings.
  static const T kRank[] = {
      {"Low total game time", &settings::Settings::rank_low_time,
       "The play time the game counts for its end-of-game rank (and shows on saves) stays at a few seconds."},
      {"Saved 0 times", &settings::Settings::rank_no_saves, "The rank's count of saves stays at 0."},
      {"Continued 0 times", &settings::Settings::rank_no_continues, "The rank's count of continues stays at 0."},
      {"999 kills", &settings::Settings::rank_999_kills, "The rank's count of enemies killed is 999."},
      {"0 rations used", &settings::Settings::rank_no_rations, "The rank's count of rations used stays at 0."},
  };
  for (const T& t : kRank)
    if (toggleRow(t.label, s.*t.key, t.help)) save();
  ImGui::Dummy({0, 6 * state().ui});
  noteText(
      "These are the codes Dolphin lists for this game. Other Gecko and Action Replay codes work through the "
      "MODS page (import them from Dolphin), except ones that change the game's instructions.",
      rgba(kDim));
}

namespace {

void loginRows(settings::Settings& s, const ra::Status& status) {
  State& st = state();
  // The saved user name is copied into the text field once. Copying it on every frame would
  // overwrite what the player is typing.
  if (!st.raUserTaken) {
    st.raUser = s.ra_user;
    st.raUserTaken = true;
  }
  // Taken before the button is handled, so a login started by this press changes the label and
  // help from the next frame on.
  const bool running = ra::webLoginRunning();
  const std::string openHelp =
      running ? std::string(
                    "Waiting for you to sign in on the page Quorvane opened in your browser (it stays open "
                    "for 10 minutes). This button opens it again.")
              : std::string(
                    "Opens a sign-in page in your web browser: your password manager or browser can fill in "
                    "your ") +
                    kDomain +
                    " name and password there, and save them for next time. The page comes from Quorvane on this "
                    "computer; it keeps only the login token. (On a Steam Deck in Game Mode, type them below "
                    "instead.)";
  if (buttonRow("Log in in your browser", running ? "OPEN THE PAGE AGAIN" : "OPEN BROWSER", openHelp.c_str(),
                rgba(kCyan))) {
    std::string url, error;
    if (ra::webLoginStart(url, error)) {
      // Starting a login also switches achievements on; the setting is marked as changed only when
      // it was off.
      if (!s.achievements) {
        s.achievements = true;
        st.changed = true;
        ra::setEnabled(true);
      }
      // The path holds the page's secret: the log gets the address without it.
      const size_t scheme = url.find("://");
      // The search starts three characters past the scheme mark, beyond the slashes of "://", and
      // so finds the slash that begins the path. When there is none, substr takes the whole text.
      const size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
      const std::string shown = url.substr(0, path);
      if (sdl3::OpenURL(url.c_str()))
        logf("menu", "opened %s", shown.c_str());
      else
        logf("menu", "cannot open %s: %s", shown.c_str(), sdl3::GetError());
      st.raNote = "Sign in on the page in your browser.";
    } else {
      st.raNote = error;
    }
  }
  const std::string userHelp = std::string("Your ") + kDomain + " user name.";
  textRow("Username", st.raUser, false, userHelp.c_str());
  textRow("Password", st.raPassword, true,
          "Only sent to log in: Quorvane keeps the login token the server answers with, never the password.");
  const std::string loginHelp = std::string("Log in to ") + kDomain + " with the name and password above.";
  // buttonRow is called first so that the row is drawn even while a login is under way; the busy
  // test after it then ignores the press.
  if (buttonRow("Log in", status.busy ? "LOGGING IN..." : "LOG IN", loginHelp.c_str(), rgba(kPale)) && !status.busy) {
    if (!st.raUser.empty() && !st.raPassword.empty()) {
      if (!s.achievements) {
        s.achievements = true;
        st.changed = true;
      }
      // Drops the note from an earlier attempt, which would otherwise hide the login's own status
      // message on the page.
      st.raNote.clear();
      ra::login(st.raUser, st.raPassword);
      // clear() resets the length but need not erase the characters, so they are overwritten
      // first, once login has been called with them.
      std::fill(st.raPassword.begin(), st.raPassword.end(), '\0');
      st.raPassword.clear();
    } else {
      st.raNote = "Type your user name and password first.";
    }
  }
  // -1 means not checked yet. The answer is kept, so the check for a Dolphin login runs once and
  // not on every frame.
  if (st.raDolphin < 0) st.raDolphin = ra::dolphinLoginAvailable() ? 1 : 0;
  // The test on raDolphin comes first, so without a Dolphin login the row is not drawn at all. The
  // import leaves its outcome in raNote, which the Status row shows.
  if (st.raDolphin == 1 &&
      buttonRow("Dolphin's login", "IMPORT",
                "Dolphin is logged in to RetroAchievements on this computer: use the same account (its login token "
                "from RetroAchievements.ini).",
                rgba(kPale)))
    ra::importDolphinLogin(st.raNote);
}

void achievementRows() {
  State& st = state();
  const float s = st.ui;
  // The value column is shared by every row widget, so this list's own position is put back at the
  // end; otherwise the rows drawn after it would shift too.
  const float savedX = st.valueX;
  const float pageW = ImGui::GetContentRegionAvail().x;
  // Moves the column right until the icon and a long status text just fit at the page's edge,
  // leaving the rest to the titles. The max keeps it from ending up left of the usual column on a
  // narrow page.
  st.valueX = std::max(st.valueX, pageW - (frameHeight() + ImGui::CalcTextSize("UNLOCKED  -  100 POINTS").x + 24 * s));
  for (const ra::Achievement& a : ra::achievements()) {
    const float labelW = st.valueX - 20 * s - 14 * s;
    // A title wider than its column does not fit in the row, so the help text then begins with the
    // full title.
    const bool wide = ImGui::CalcTextSize(a.title.c_str()).x > labelW;
    const std::string help = wide ? a.title + ": " + a.description : a.description;
    const bool selected = rowBegin(a.title.c_str(), help.c_str());
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = frameHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Zero means there is no picture to draw. The text is offset by the icon's width either way,
    // so rows line up with or without one. Locked achievements get a grey, partly transparent
    // tint.
    if (const u64 tex = ra::image(a.image))
      dl->AddImage(ImTextureID(uintptr_t(tex)), p, {p.x + h, p.y + h}, {0, 0}, {1, 1},
                   a.unlocked ? IM_COL32_WHITE : rgba(0x969696, 0xC8));
    char text[192];
    // Unlocked wins over progress, so a finished achievement no longer shows its counter; one with
    // neither shows just its points.
    if (a.unlocked)
      snprintf(text, sizeof text, "UNLOCKED  -  %u POINTS", a.points);
    else if (!a.progress.empty())
      snprintf(text, sizeof text, "%s  -  %u POINTS", a.progress.c_str(), a.points);
    else
      snprintf(text, sizeof text, "%u POINTS", a.points);
    const ImU32 col = a.unlocked ? rgba(kPhosphor) : selected ? rgba(kPale) : rgba(kDim);
    dl->AddText({p.x + h + 12 * s, p.y + ImGui::GetStyle().FramePadding.y}, col, text);
    // The icon and text went straight to the draw list, so this claims the rest of the row's width
    // and its height for the layout.
    ImGui::Dummy({std::max(1.0f, ImGui::GetContentRegionAvail().x), h});
  }
  st.valueX = savedX;
}

}  // namespace

void pageAchievements(settings::Settings& s) {
  State& st = state();
  // One copy serves the whole frame, so all rows agree with each other; the effect of a button
  // pressed below shows from a later frame.
  const ra::Status status = ra::status();
  heading("RETROACHIEVEMENTS");
  const std::string help = std::string("Earn achievements from ") + kDomain +
                           " as you play, with your account there. Softcore: save states, cheats and the options "
                           "stay allowed (hardcore is not offered).";
  if (toggleRow("Achievements", s.achievements, help.c_str())) {
    st.changed = true;
    ra::setEnabled(s.achievements);
  }
  if (status.loggedIn) {
    // Notes belong to the login form. Once logged in they are cleared, and the Status row falls
    // back to the service's own message.
    st.raNote.clear();
    char account[160];
    snprintf(account, sizeof account, "%s  (%u points)", status.user.c_str(), status.points);
    const std::string accountHelp = std::string("The ") + kDomain + " account unlocks go to (softcore points).";
    infoRow("Account", account, accountHelp.c_str(), rgba(kPale), rgba(kPhosphor));
    const int row = st.row;
    // Checked before the button is drawn, so after the selection has moved away it is back to "LOG
    // OUT" and asks for two presses again.
    if (st.confirmLogout && st.rowSel[st.section] != row) st.confirmLogout = false;
    if (buttonRow("Log out", st.confirmLogout ? "PRESS AGAIN: LOG OUT" : "LOG OUT",
                  "Forget this account's login on this computer.", st.confirmLogout ? rgba(kCyan) : rgba(kPale))) {
      if (st.confirmLogout) {
        ra::logout();
        st.confirmLogout = false;
      } else {
        st.confirmLogout = true;
      }
    }
  } else {
    loginRows(s, status);
  }
  if (toggleRow("Notifications", s.ra_notifications, "Pop-ups for unlocks, leaderboards and the game's start."))
    st.changed = true;
  if (toggleRow("Encore mode", s.ra_encore,
                "Achievements you already have can trigger (and pop up) again. Takes effect when the game's "
                "achievements load: at the next start or login."))
    st.changed = true;
  // A note from this page comes before the service's message, and with both empty the row is left
  // out.
  const std::string statusText = !st.raNote.empty() ? st.raNote : status.message;
  if (!statusText.empty()) infoRow("Status", statusText, statusText.c_str(), rgba(kCyan), rgba(kPhosphor));
  heading("THIS GAME");
  // The cases run from the outermost condition inwards: achievements switched off, then no game
  // data loaded, where the text tells loading, logged in and logged out apart, and only then the
  // progress and the list.
  if (!s.achievements) {
    infoRow("Achievements", "Off", "Switch achievements on above.", rgba(kDim), rgba(kPhosphor));
  } else if (!status.gameLoaded) {
    infoRow("Achievements",
            status.busy       ? "Loading..."
            : status.loggedIn ? "-"
                              : "Log in to see them",
            nullptr, rgba(kPale), rgba(kPhosphor));
  } else {
    char progress[160];
    snprintf(progress, sizeof progress, "%u of %u unlocked, %u of %u points", status.unlocked, status.total,
             status.unlockedPoints, status.totalPoints);
    infoRow("Progress", progress, status.game.c_str(), rgba(kPale), rgba(kPhosphor));
    achievementRows();
  }
}

}  // namespace rt::gfx::menu
