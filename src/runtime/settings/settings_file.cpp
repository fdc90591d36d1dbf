// settings.ini: read once at start-up, rewritten whole after every change.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/base/files.h"
#include "runtime/base/log.h"
#include "runtime/base/userdir.h"
#include "runtime/settings/credentials.h"
#include "runtime/settings/settings.h"
#include "runtime/settings/testing.h"

namespace rt::settings {

namespace {

// Empty means that no file backs this run: save() then logs the change and stops, and the
// credential store is left alone too. load() leaves it empty for automated runs and when there is
// no user folder, and clears it again when the file exists but cannot be read.
std::string s_path;
// What the file holds as far as this run knows: the values a refused text
// falls back to.
Settings s_lastFile;
// A flag of its own, because an empty override is meaningful: it stands for having no user folder,
// not for having no override.
bool s_userDirOverridden = false;
std::string s_userDirOverride;
// Ends in a slash because dmiField() appends the file name directly.
std::string s_dmiRoot = "/sys/devices/virtual/dmi/id/";
bool s_notRememberedSaid = false;
// Shared by dropOldToken() and keepToken(): the first failure of either kind is logged and later
// ones in the run stay quiet.
bool s_storeFailedSaid = false;
// What the credential store is known to hold for s_storedUser.
bool s_storedKnown = false;
// This name and the token below mean something only while s_storedKnown is true. A known but empty
// token records that the login was removed from the store.
std::string s_storedUser;
std::string s_storedToken;

std::string userFolder() { return s_userDirOverridden ? s_userDirOverride : rt::mods::userDir(); }

// Can be reached at start-up and again at every save, so the flag limits the message to one per
// run.
void sayNotRemembered() {
  if (s_notRememberedSaid) return;
  s_notRememberedSaid = true;
  logf("config", "no credential store answers: the achievements login is kept for this run only, not remembered");
}

// The names start at value -1, hence the + 1: -1 gives entry 0, "card", and 3 gives entry 4,
// "nocthera". Values outside -1..5 take the nearest end, so the index stays inside the seven
// entries.
const char* vesperineCardWord(int v) { return v < -1 ? "card" : v > 5 ? "none" : kVesperineCardNames[v + 1]; }
// Only the sign counts: -1 is "game", 0 is "few", 1 is "many", and larger or smaller numbers fall
// in with their neighbours.
const char* vesperineSavesWord(int v) { return v < 0 ? "game" : v > 0 ? "many" : "few"; }
// Shifted by one like the card names: -1 reads entry 0. Out-of-range values get the words for the
// two ends without touching the table.
const char* palKeyWord(int v) { return v < -1 ? "game" : v > 3 ? "hot" : cheats::kPalKeyNames[v + 1]; }
const char* buttonLayoutWord(int v) { return v != 0 ? "gamecube" : "kvr2"; }
// The result may point into s, so it must be used before s is changed or destroyed.
const char* orDash(const std::string& s) { return s.empty() ? "-" : s.c_str(); }

// The attribute makes the compiler check the arguments against the format; 2 and 3 are the
// positions, counted from 1, of fmt and of the first variable argument.
void addLine(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats twice, first to measure and then to print straight into out, so a long path or list is
// not cut at a fixed buffer size. An empty or failed result still adds its line break.
void addLine(std::string& out, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  // The measuring call uses up the argument list it is given, so it gets a copy and ap stays fresh
  // for the real print.
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n > 0) {
    size_t at = out.size();
    // The extra byte is for the terminating zero vsnprintf writes; the second resize drops it.
    // "fps=60" measures 6, so out grows by 7 and then shrinks by 1.
    out.resize(at + size_t(n) + 1);
    vsnprintf(out.data() + at, size_t(n) + 1, fmt, ap);
    out.resize(at + size_t(n));
  }
  va_end(ap);
  out += '\n';
}

// A line break inside a value would end its line and start another key, so
// such a value is not written: the field goes back to what the file holds.
void refuseLineBreaks(Settings& s) {
  // Owns nothing: now points into the record being saved, kept into s_lastFile, and key at a
  // literal or at one of the two arrays below.
  struct Text {
    const char* key;
    std::string* now;
    const std::string* kept;
  };
  // These hold the built key names for as long as texts points at them. They are fixed arrays
  // filled in place, so the c_str() pointers stay valid while the vector grows.
  std::string padKeys[kHotkeyCount], keysKeys[kHotkeyCount];
  // The free-text fields that fileText() writes, the hotkeys being added below. The other values
  // are numbers or words from fixed tables and cannot hold a line break. A new text field written
  // to the file belongs here as well.
  std::vector<Text> texts = {
      {"disc_path", &s.disc_path, &s_lastFile.disc_path},
      {"disc2_path", &s.disc2_path, &s_lastFile.disc2_path},
      {"textures_folder", &s.textures_folder, &s_lastFile.textures_folder},
      {"mods_off", &s.mods_off, &s_lastFile.mods_off},
      {"gyro_button", &s.gyro_button, &s_lastFile.gyro_button},
      {"touch_layout", &s.touch_layout, &s_lastFile.touch_layout},
      {"ra_user", &s.ra_user, &s_lastFile.ra_user},
  };
  for (int i = 0; i < kHotkeyCount; ++i) {
    padKeys[i] = std::string("hotkey_") + kHotkeyNames[i] + "_pad";
    keysKeys[i] = std::string("hotkey_") + kHotkeyNames[i] + "_keys";
    texts.push_back({padKeys[i].c_str(), &s.hotkey_pad[i], &s_lastFile.hotkey_pad[i]});
    texts.push_back({keysKeys[i].c_str(), &s.hotkey_keys[i], &s_lastFile.hotkey_keys[i]});
  }
  // Works on the live record, so a refused value is gone from memory too. If the file holds "a"
  // and the field now holds "a", a line break and "b", the field returns to "a"; if the kept value
  // had a break as well, it would become empty.
  for (const Text& t : texts) {
    if (t.now->find_first_of("\r\n") == std::string::npos) continue;
    logf("config", "%s refused: its value holds a line break, which settings.ini cannot keep; the old value stays",
         t.key);
    *t.now = t.kept->find_first_of("\r\n") == std::string::npos ? *t.kept : std::string();
  }
}

// Builds the complete file from the record, so comments or unknown keys a player typed into the
// old file do not survive a save. load() hands these lines back to parseLine(), so keys and
// spellings must be ones it accepts.
std::string fileText(const Settings& s) {
  std::string o;
  // Just saves repeated growth while the lines are added; the text may be longer.
  o.reserve(8192);
  addLine(o, "# Quorvane settings (also editable in game: F1 or the controller's Back/Select button)");
  addLine(o, "# your Caldrith disc 1 image (chosen in the launcher); empty: one next to Quorvane, else it asks");
  addLine(o, "disc_path=%s", s.disc_path.c_str());
  addLine(o, "# your disc 2 image (chosen in the launcher; any folder); empty: the one next to disc 1");
  addLine(o, "disc2_path=%s", s.disc2_path.c_str());
  addLine(o, "# the launcher (these settings before the game starts); 0: straight into the game");
  // A bool is passed as an int through the variable arguments, so the switches come out as 0 or 1.
  addLine(o, "launcher=%d", s.launcher);
  addLine(o, "fullscreen=%d", s.fullscreen);
  addLine(o, "# 0 window size, 1 480p, 2 960p, 3 1440p, 4 2160p (4K)");
  // A scoped enum needs the cast. The number itself is stored, so renumbering Resolution would
  // change what existing files mean: P1440 is written as 3. The same holds for aspect and gyro
  // below, although summary() shows those by name.
  addLine(o, "resolution=%d", int(s.resolution));
  addLine(o, "# multisample anti-aliasing: 1 off, 4 (4x); from the next start");
  addLine(o, "msaa=%d", s.msaa);
  addLine(o, "# anisotropic filtering forced on: 1 off (the game's own), 2, 4, 8, 16");
  addLine(o, "anisotropy=%d", s.anisotropy);
  addLine(o, "# 0 4:3, 1 16:9, 2 16:10, 3 21:9, 4 32:9, 6 48:9 (three screens), 5 match the window (at most 48:9)");
  addLine(o, "aspect=%d", int(s.aspect));
  addLine(o, "fps=%d", s.fps);
  addLine(o, "show_fps=%d", s.show_fps);
  addLine(o, "# a generic shader draws objects whose own shader is still compiling (no pop-in)");
  addLine(o, "ubershaders=%d", s.ubershaders);
  addLine(o,
          "# every shader this PC has seen compiled before the game starts (0: start at once, shaders compile in "
          "play)");
  addLine(o, "precompile_shaders=%d", s.precompile_shaders);
  addLine(o, "# SteamOS: the CPU at full speed while the game runs (the governor \"performance\")");
  addLine(o, "full_cpu_speed=%d", s.full_cpu_speed);
  addLine(o, "hud_edges=%d", s.hud_edges);
  addLine(o, "# cutscenes and event cameras without the black bars above and below (1)");
  addLine(o, "no_letterbox=%d", s.no_letterbox);
  addLine(o, "# the dark ring of the crawl view (first person in a duct or under a wall); 0: left out");
  addLine(o, "crawl_shade=%d", s.crawl_shade);
  addLine(o,
          "# what Vesperine finds on the memory card: card (as it is), pellucid, solvane, galewright, nocthera, all, "
          "none");
  // Stored as a word rather than a number: -1 is written as "card", and a value out of range as
  // the word at that end.
  addLine(o, "vesperine_card=%s", vesperineCardWord(s.vesperine_card));
  addLine(o, "# the saves he counts: game (as played), few (8 or fewer), many (more than 8)");
  addLine(o, "vesperine_saves=%s", vesperineSavesWord(s.vesperine_saves));
  addLine(o, "# a controller's buttons: kvr2 (as in Korvath 2, Trevanine) or gamecube (as bound)");
  addLine(o, "button_layout=%s", buttonLayoutWord(s.button_layout));
  addLine(o, "# the keyboard and mouse: tr_b / tr_a (Korvath 2 Trevanine's layout B / A) or gamecube (as bound)");
  addLine(o, "keyboard_layout=%s", keyboardLayoutName(s.keyboard_layout));
  addLine(o, "# first-person mouse look speed, percent");
  addLine(o, "mouse_speed=%d", s.mouse_speed);
  addLine(o, "# a drawn weapon put down without firing by a stick click (the Trevanine's L3): off, l3, r3, both");
  addLine(o, "lower_weapon=%s", lowerWeaponName(s.lower_weapon));
  addLine(o, "tile_menus=%d", s.tile_menus);
  addLine(o, "# the game's own dither pattern (made for 640x480: a grid at higher resolutions)");
  addLine(o, "game_dither=%d", s.game_dither);
  addLine(o,
          "# CRT gamma correction, percent: gamma and colors closer to a CRT TV's; 100 the full filter, 0 off, up to "
          "200");
  addLine(o, "crt_gamma=%d", s.crt_gamma);
  addLine(o, "# master volume 0..100");
  addLine(o, "volume=%d", s.volume);
  addLine(o, "background_audio=%d", s.background_audio);
  addLine(o, "# ask GitHub for a newer release at start (the menu offers to install it)");
  addLine(o, "check_updates=%d", s.check_updates);
  addLine(o, "# the disc the game starts from: 1 or 2 (2 when its image is found)");
  addLine(o, "start_disc=%d", s.start_disc);
  addLine(o,
          "# Discord Rich Presence: your Discord profile shows where Corvin is (through the Discord app on this PC)");
  addLine(o, "discord_presence=%d", s.discord_presence);
  addLine(o, "# auto (the system's speaker setup), stereo (Pro Logic II matrix-encoded), 5.1 or 7.1");
  addLine(o, "speakers=%s", speakersName(s.speakers));
  addLine(o, "# start on the title screen (the logos and the intro movie skipped)");
  addLine(o, "skip_logos=%d", s.skip_logos);
  addLine(o, "# disc reads at SSD speed rather than the GameCube drive's 3 MB/s (shorter loading)");
  addLine(o, "fast_disc=%d", s.fast_disc);
  addLine(o, "# cheats: Corvin's life kept full, every weapon's ammo kept at its most, the O2 gauge kept full");
  addLine(o, "invincible=%d", s.invincible);
  addLine(o, "# Drask's torture: Corvin's life kept full in cutscene and event stages too (he holds out)");
  addLine(o, "pass_torture=%d", s.pass_torture);
  addLine(o, "infinite_ammo=%d", s.infinite_ammo);
  addLine(o, "infinite_o2=%d", s.infinite_o2);
  addLine(o, "# grip time that does not run down, magazines that stay full, the stealth suit and the bandana given");
  addLine(o, "infinite_grip=%d", s.infinite_grip);
  addLine(o, "no_reload=%d", s.no_reload);
  addLine(o, "stealth_suit=%d", s.stealth_suit);
  addLine(o, "bandana=%d", s.bandana);
  addLine(o, "# Dolphin's codes for this game, built in: items and weapons given (comma-separated keys:");
  // With every bit set, namesOf() lists every row, so this help text follows the table when rows
  // are added. The temporary string lives until the call ends, which is long enough for its
  // c_str().
  addLine(o, "# items %s;", namesOf(~uint64_t(0), cheats::kItems).c_str());
  addLine(o, "# weapons %s)", namesOf(~uint64_t(0), cheats::kWeapons).c_str());
  // Bits become keys in row order: a value of 5 (bits 0 and 2) writes the keys of rows 0 and 2
  // with a comma between, and 0 leaves the value empty.
  addLine(o, "cheat_items=%s", namesOf(s.cheat_items, cheats::kItems).c_str());
  addLine(o, "cheat_weapons=%s", namesOf(s.cheat_weapons, cheats::kWeapons).c_str());
  addLine(o, "# the PAL key's form held: game (as the game has it), none, warm, cold or hot");
  addLine(o, "pal_key=%s", palKeyWord(s.pal_key));
  addLine(o, "# the grip level at its most; the radar's map shown during alerts too");
  addLine(o, "max_grip=%d", s.max_grip);
  addLine(o, "radar_alert=%d", s.radar_alert);
  addLine(o, "# the end-of-game rank's figures: a low total time, no saves, no continues, 999 kills, no rations used");
  addLine(o, "rank_low_time=%d", s.rank_low_time);
  addLine(o, "rank_no_saves=%d", s.rank_no_saves);
  addLine(o, "rank_no_continues=%d", s.rank_no_continues);
  addLine(o, "rank_999_kills=%d", s.rank_999_kills);
  addLine(o, "rank_no_rations=%d", s.rank_no_rations);
  addLine(o, "# texture packs in the textures folder next to this file (Dolphin's format)");
  addLine(o, "custom_textures=%d", s.custom_textures);
  addLine(o, "# texture packs loaded into memory before the game starts (up to half the RAM)");
  addLine(o, "prefetch_textures=%d", s.prefetch_textures);
  addLine(o,
          "# another folder whose texture packs load too (the folder holding GKVE7Q, or GKVE7Q itself); empty: none");
  addLine(o, "textures_folder=%s", s.textures_folder.c_str());
  addLine(o, "# file mods (the folders in the mods folder next to this file) switched off, | between names");
  addLine(o, "mods_off=%s", s.mods_off.c_str());
  addLine(o,
          "# on-screen button prompts: auto (PlayStation symbols for a PlayStation controller, else Xbox), xbox, "
          "playstation, gamecube");
  addLine(o, "button_prompts=%s", buttonPromptsName(s.button_prompts));
  // Comment lines pass through the format as well, so a percent sign in them has to be doubled.
  addLine(o,
          "# controller sticks: a round deadzone in %% of the travel (0-50, both sticks), the control stick's "
          "sensitivity in %% (25-200)");
  addLine(o, "stick_deadzone=%d", s.stick_deadzone);
  addLine(o, "stick_sensitivity=%d", s.stick_sensitivity);
  addLine(o, "# the C-stick (the controller's right stick): deadzone 0..50, sensitivity 25..200");
  addLine(o, "cstick_deadzone=%d", s.cstick_deadzone);
  addLine(o, "cstick_sensitivity=%d", s.cstick_sensitivity);
  addLine(o, "# how turning follows the control stick: smooth, linear or gamecube (the game's own curve)");
  addLine(o, "stick_curve=%s", stickCurveName(s.stick_curve));
  addLine(o, "# first-person view: stick up looks down, down looks up (1)");
  addLine(o, "invert_y=%d", s.invert_y);
  addLine(o, "# a full push of the control stick runs at a diagonal too (0: walks there, as on a GameCube)");
  addLine(o, "diagonal_run=%d", s.diagonal_run);
  addLine(o,
          "# gyro aiming in first-person view: 0 off, 1 always, 2 while the button is held, 3 the button toggles it, "
          "4 off while held");
  addLine(o, "gyro=%d", int(s.gyro));
  addLine(o,
          "# SDL gamepad button name: misc3 / misc4 the Steam Deck's left / right stick touch, paddle1-4 R4 L4 R5 L5");
  addLine(o, "gyro_button=%s", s.gyro_button.c_str());
  addLine(o, "# percent (10-400): turning (left / right) and pitch (up / down)");
  addLine(o, "gyro_speed_x=%d", s.gyro_speed_x);
  addLine(o, "gyro_speed_y=%d", s.gyro_speed_y);
  addLine(o, "gyro_invert_y=%d", s.gyro_invert_y);
  addLine(o,
          "# on-screen touch controls (phones, tablets): shown after a touch; size percent (60-160), opacity percent "
          "(20-100)");
  addLine(o, "touch_controls=%d", s.touch_controls);
  addLine(o, "touch_size=%d", s.touch_size);
  addLine(o, "touch_opacity=%d", s.touch_opacity);
  addLine(o,
          "# where each control was moved (Arrange controls): <control>=<x>,<y>,<scale>[,hidden], ';' between; empty: "
          "the default");
  addLine(o, "touch_layout=%s", s.touch_layout.c_str());
  addLine(o, "# RetroAchievements (softcore): the account and its login token (not the password)");
  addLine(o, "achievements=%d", s.achievements);
  // The name is what readToken() looks the login up by at the next start. The token itself gets no
  // line here.
  addLine(o, "ra_user=%s", s.ra_user.c_str());
  addLine(o, "ra_notifications=%d", s.ra_notifications);
  addLine(o, "ra_encore=%d", s.ra_encore);
  addLine(o,
          "# save states: the slot (1-8) and the hotkeys, buttons or keys held together (SDL names, \" + \" between)");
  addLine(o, "state_slot=%d", s.state_slot);
  // The names and both hotkey arrays share one index, so their orders must match. By default index
  // 0 gives hotkey_save_state_pad=back + rightshoulder and hotkey_save_state_keys=F5.
  for (int i = 0; i < kHotkeyCount; ++i) {
    addLine(o, "hotkey_%s_pad=%s", kHotkeyNames[i], s.hotkey_pad[i].c_str());
    addLine(o, "hotkey_%s_keys=%s", kHotkeyNames[i], s.hotkey_keys[i].c_str());
  }
  return o;
}

// Another user name: the old account's token is removed, so the store never
// keeps a login the settings no longer name.
void dropOldToken(const Settings& s) {
  // Without a known stored login there is nothing this run can say is outdated, so nothing is
  // removed.
  if (!s_storedKnown || s_storedUser == s.ra_user) return;
  CredentialStore* store = credentialStore();
  // The known state stays as it is here and after a failed removal, so a later save can try again.
  if (!store) return;
  std::string error;
  if (!store->clear(s_storedUser, error)) {
    if (!s_storeFailedSaid) {
      s_storeFailedSaid = true;
      logf("config", "cannot remove the old achievements login from the credential store: %s", error.c_str());
    }
    return;
  }
  // Forgetting all three together makes keepToken() treat the new name as one whose stored token
  // is unknown.
  s_storedKnown = false;
  s_storedUser.clear();
  s_storedToken.clear();
}

// The token lives in the credential store under ra_user: replaced when it
// changed, removed when it was cleared.
void keepToken(const Settings& s) {
  // Has to come first: storing the new login overwrites s_storedUser, and with it the name the old
  // token is filed under.
  dropOldToken(s);
  bool known = s_storedKnown && s_storedUser == s.ra_user;
  // Saves follow every changed setting, so an unchanged login returns here without touching the
  // store.
  if (known && s_storedToken == s.ra_token) return;
  // Only a token known to be there is removed: after a failed read at start
  // an empty field does not mean the player logged out.
  if (s.ra_token.empty() && !known) return;
  CredentialStore* store = credentialStore();
  if (!store) {
    // Without a login in hand there is nothing to lose, so the player is not told.
    if (!s.ra_token.empty()) sayNotRemembered();
    return;
  }
  std::string error;
  // An empty token gets this far only if the store is known to hold a non-empty one for this user,
  // so clearing it is a real logout.
  bool ok = s.ra_token.empty() ? store->clear(s.ra_user, error) : store->store(s.ra_user, s.ra_token, error);
  if (!ok) {
    // Every later save tries again; saying so each time would fill the log.
    if (!s_storeFailedSaid) {
      s_storeFailedSaid = true;
      logf("config", "cannot keep the achievements login in the credential store: %s", error.c_str());
    }
    return;
  }
  // Also set after a removal, with an empty token: the next save then finds nothing changed, while
  // a new login differs from it and is stored.
  s_storedKnown = true;
  s_storedUser = s.ra_user;
  s_storedToken = s.ra_token;
}

// A token already in the record wins over the store.
void readToken(Settings& s) {
  if (!s.ra_token.empty()) {
    // An older file held it in the clear: the next save moves it to the store.
    if (!credentialStore()) sayNotRemembered();
    // s_storedKnown is still false at this point, which is what makes the next keepToken() write
    // the token.
    return;
  }
  if (s.ra_user.empty()) return;
  CredentialStore* store = credentialStore();
  if (!store) return;
  std::optional<std::string> token = store->read(s.ra_user);
  // Leaving s_storedKnown false keeps later saves from removing an entry while the token field is
  // empty.
  if (!token) return;
  s.ra_token = *token;
  // Records what was read, so the first save sees the login as unchanged.
  s_storedKnown = true;
  s_storedUser = s.ra_user;
  s_storedToken = *token;
}

// The environment variable settles it when it is "1"; otherwise the machine's DMI identity
// decides, where both vendor and product must match exactly.
bool isSteamDeck() {
  const char* deck = getenv("SteamDeck");
  if (deck && strcmp(deck, "1") == 0) return true;
  if (dmiField("sys_vendor") != "Valve") return false;
  std::string product = dmiField("product_name");
  return product == "Jupiter" || product == "Galileo";
}

}  // namespace

std::string dmiField(const char* name) {
  FILE* f = fopen((s_dmiRoot + name).c_str(), "r");
  if (!f) return "";
  // fgets takes at most 63 characters, so a longer first line is cut there.
  char buf[64];
  std::string out;
  // Nothing is read from an empty file, and out stays empty as it does when the file cannot be
  // opened.
  if (fgets(buf, sizeof buf, f)) out = buf;
  fclose(f);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// getenv is tested for presence, so J5_INPUT counts even when set to an empty text.
bool automatedRun() { return envFlag("J5_BACKGROUND") || envFlag("J5_HEADLESS") || getenv("J5_INPUT"); }

// Later sources override earlier ones: the values already in the record, then the file or the
// Steam Deck defaults, then J5_SET. The stored login comes last because it depends on the final
// ra_user.
void load() {
  Settings& s = get();
  // Cleared first so that a repeated load cannot keep the path of an earlier one.
  s_path.clear();
  if (automatedRun()) {
    // Set before J5_SET is applied, so a test can still turn either back on.
    s.ubershaders = false;
    s.fast_disc = false;
  } else {
    std::string dir = userFolder();
    // The folder must already end in its separator, since the file name is appended as it is.
    if (!dir.empty()) s_path = dir + "settings.ini";
    if (const std::string note = mods::userDirNote(); !note.empty()) logf("config", "%s", note.c_str());
  }
  if (!s_path.empty()) {
    // Three outcomes: the file is read, it cannot be opened, or it does not exist. In the last
    // case s_path is kept, so the first save creates the file.
    if (FILE* f = fopen(s_path.c_str(), "r")) {
      // Longer lines arrive in pieces, each taken as a line.
      char buf[4096];
      while (fgets(buf, sizeof buf, f)) parseLine(buf);
      // Tells a read error from the normal end of the file. errno is taken before fclose, which
      // may change it.
      int failed = ferror(f) ? errno : 0;
      fclose(f);
      if (failed) {
        // Saving now would replace what could not be read.
        logf("config", "cannot read %s: %s; settings are kept for this run only", s_path.c_str(), strerror(failed));
        // Lines parsed before the error stay in effect. An empty path also keeps the credential
        // store out of this run.
        s_path.clear();
      } else {
        logf("config", "settings from %s", s_path.c_str());
      }
    } else if (errno != ENOENT) {
      // Anything but a missing file, such as denied permission, means there may be settings that a
      // save would overwrite.
      logf("config", "cannot read %s: %s; settings are kept for this run only", s_path.c_str(), strerror(errno));
      s_path.clear();
    } else if (isSteamDeck()) {
      // Applied only while there is no settings.ini, so they do not override choices once a save
      // has created it.
      s.fullscreen = true;
      s.aspect = Aspect::Window;
      s.prefetch_textures = false;
      s.ubershaders = false;
      logf("config",
           "first start on a Steam Deck: fullscreen, aspect of the screen, no texture prefetch, no ubershaders");
    }
  }
  // Taken before J5_SET is applied, so that overrides for one run are not mistaken for what the
  // file holds.
  s_lastFile = s;
  if (const char* set = getenv("J5_SET")) {
    std::string all = set;
    size_t start = 0;
    while (true) {
      // Splits at semicolons: "fps=30;volume=50" gives "fps=30", start moves to 7, and the rest is
      // the last piece. A value given this way therefore cannot contain a semicolon. Empty pieces
      // are harmless, as parseLine() ignores lines without '='.
      size_t end = all.find(';', start);
      parseLine(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // After J5_SET, so a user or token given there is taken into account.
  if (!s_path.empty()) readToken(s);
  logf("config", "settings: %s", summary().c_str());
}

void save() {
  Settings& s = get();
  logf("config", "settings changed: %s", summary().c_str());
  // The change still holds in memory for the rest of the run.
  if (s_path.empty()) return;
  // Must run before fileText(), which writes the text fields exactly as they stand.
  refuseLineBreaks(s);
  // Written beside the file and renamed over it: a crash or a full disk
  // leaves the old file whole.
  if (replaceFile(s_path, fileText(s)) == 0)
    s_lastFile = s;
  else
    logf("config", "cannot write %s", s_path.c_str());
  // Does not depend on the file write: the login is kept in the store even when settings.ini could
  // not be replaced.
  keepToken(s);
}

std::string summary() {
  const Settings& s = get();
  // snprintf cuts the text at this size instead of overrunning it. The item, weapon and mod lists
  // are appended to a std::string further down, outside this limit.
  char a[4096];
  // Values are matched to the format by position alone, so a new key needs its argument at the
  // same place in the list. The touch layout is shown just as "default" or "arranged".
  snprintf(a, sizeof a,
           "disc_path=%s disc2_path=%s launcher=%d check_updates=%d discord_presence=%d fullscreen=%d resolution=%s "
           "msaa=%d anisotropy=%d aspect=%s fps=%d ubershaders=%d precompile_shaders=%d full_cpu_speed=%d "
           "hud_edges=%d tile_menus=%d game_dither=%d crt_gamma=%d show_fps=%d volume=%d background_audio=%d "
           "speakers=%s no_letterbox=%d crawl_shade=%d start_disc=%d controller_port=%d vesperine_card=%s "
           "vesperine_saves=%s skip_logos=%d fast_disc=%d invincible=%d pass_torture=%d infinite_ammo=%d "
           "infinite_o2=%d infinite_grip=%d no_reload=%d stealth_suit=%d bandana=%d custom_textures=%d "
           "prefetch_textures=%d textures_folder=%s button_layout=%s keyboard_layout=%s lower_weapon=%s "
           "mouse_speed=%d button_prompts=%s stick_deadzone=%d stick_sensitivity=%d stick_curve=%s "
           "cstick_deadzone=%d cstick_sensitivity=%d invert_y=%d diagonal_run=%d gyro=%s gyro_button=%s "
           "gyro_speed=%d/%d gyro_invert_y=%d touch_controls=%d touch_size=%d touch_opacity=%d touch_layout=%s "
           "state_slot=%d achievements=%d ra_user=%s ra_notifications=%d ra_encore=%d",
           orDash(s.disc_path), orDash(s.disc2_path), s.launcher, s.check_updates, s.discord_presence, s.fullscreen,
           resolutionName(s.resolution), s.msaa, s.anisotropy, aspectName(s.aspect), s.fps, s.ubershaders,
           s.precompile_shaders, s.full_cpu_speed, s.hud_edges, s.tile_menus, s.game_dither, s.crt_gamma, s.show_fps,
           s.volume, s.background_audio, speakersName(s.speakers), s.no_letterbox, s.crawl_shade, s.start_disc,
           s.controller_port, vesperineCardWord(s.vesperine_card), vesperineSavesWord(s.vesperine_saves), s.skip_logos,
           s.fast_disc, s.invincible, s.pass_torture, s.infinite_ammo, s.infinite_o2, s.infinite_grip, s.no_reload,
           s.stealth_suit, s.bandana, s.custom_textures, s.prefetch_textures, orDash(s.textures_folder),
           buttonLayoutWord(s.button_layout), keyboardLayoutName(s.keyboard_layout), lowerWeaponName(s.lower_weapon),
           s.mouse_speed, buttonPromptsName(s.button_prompts), s.stick_deadzone, s.stick_sensitivity,
           stickCurveName(s.stick_curve), s.cstick_deadzone, s.cstick_sensitivity, s.invert_y, s.diagonal_run,
           gyroModeName(s.gyro), s.gyro_button.c_str(), s.gyro_speed_x, s.gyro_speed_y, s.gyro_invert_y,
           s.touch_controls, s.touch_size, s.touch_opacity, s.touch_layout.empty() ? "default" : "arranged",
           s.state_slot, s.achievements, orDash(s.ra_user), s.ra_notifications, s.ra_encore);
  char b[256];
  snprintf(b, sizeof b,
           " pal_key=%s max_grip=%d radar_alert=%d rank_low_time=%d rank_no_saves=%d rank_no_continues=%d "
           "rank_999_kills=%d rank_no_rations=%d",
           palKeyWord(s.pal_key), s.max_grip, s.radar_alert, s.rank_low_time, s.rank_no_saves, s.rank_no_continues,
           s.rank_999_kills, s.rank_no_rations);
  std::string out = a;
  out += b;
  // No bits set gives an empty list, which orDash() shows as "-".
  std::string items = namesOf(s.cheat_items, cheats::kItems);
  std::string weapons = namesOf(s.cheat_weapons, cheats::kWeapons);
  out += " cheat_items=" + std::string(orDash(items));
  out += " cheat_weapons=" + std::string(orDash(weapons));
  out += " mods_off=" + std::string(orDash(s.mods_off));
  return out;
}

// Returns every static of this file to its starting value, so a new one must be added here or it
// would leak from one test into the next. The credential store's own contents are not touched.
void resetForTest() {
  get() = Settings{};
  s_lastFile = Settings{};
  s_path.clear();
  s_userDirOverridden = false;
  s_userDirOverride.clear();
  // Must stay the same as the initial value at the top of the file.
  s_dmiRoot = "/sys/devices/virtual/dmi/id/";
  s_notRememberedSaid = false;
  s_storeFailedSaid = false;
  s_storedKnown = false;
  s_storedUser.clear();
  s_storedToken.clear();
}

// Takes effect at the next load(). The folder is used as given, so it needs its trailing
// separator; an empty one makes load() run without a file.
void setUserDirForTest(const std::string& dir) {
  s_userDirOverridden = true;
  s_userDirOverride = dir;
}

// Adds the slash dmiField() relies on: "dmi" becomes "dmi/". An empty folder stays empty, because
// a lone slash would point at the root of the file system.
void setDmiRootForTest(const std::string& dir) { s_dmiRoot = dir.empty() || dir.back() == '/' ? dir : dir + "/"; }

// A reference to the live value, so what it shows changes with the next load() or reset; copy it
// to keep it.
const std::string& settingsPath() { return s_path; }

}  // namespace rt::settings
