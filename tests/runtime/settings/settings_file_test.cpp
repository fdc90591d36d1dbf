// settings.ini on disk: load, save, J5_SET, test runs, the Steam Deck first
// start, damaged files and the login token in the credential store.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child.h"
#include "runtime/settings/credentials.h"
#include "runtime/settings/settings.h"
#include "runtime/settings/testing.h"

namespace rt::settings {
namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte. One that can't be opened gives an empty string, the same as an
// empty file.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Binary mode writes the bytes as given, which the damaged-file test needs for its NUL and 0xff
// bytes. The file is closed on return, so a load() right after it sees the whole text.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// Cleared before and after each test of the fixture, so that neither the caller's environment nor
// an earlier test decides whether the settings file is used or a Steam Deck is found.
const char* const kSwitches[] = {"J5_BACKGROUND", "J5_HEADLESS", "J5_INPUT", "J5_SET", "SteamDeck"};

// Gives each test a scratch folder, a fake DMI folder and a store in memory, and puts the
// process-wide settings state back afterwards. Tests change the record through get() and follow
// the real cycle of load, change, save and restart.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_settings_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    fs::create_directories(dir_ + "dmi");
    for (const char* s : kSwitches) qvtest::setEnv(s, nullptr);
    resetForTest();
    setUserDirForTest(dir_);
    setDmiRootForTest(dir_ + "dmi");
    // The settings code gets a plain pointer to a member of this fixture, so TearDown has to take
    // it back before the fixture is destroyed.
    setCredentialStoreForTest(&store_);
  }
  void TearDown() override {
    for (const char* s : kSwitches) qvtest::setEnv(s, nullptr);
    resetForTest();
    setCredentialStoreForTest(nullptr);
    fs::remove_all(dir_);
  }

  std::string path() const { return dir_ + "settings.ini"; }

  // load() with its log lines, time stamps removed.
  std::string loadLogged() {
    // Capturing takes the log out of the test's own output and lets tests compare it as text. The
    // stamps have to go because they differ from run to run.
    testing::internal::CaptureStderr();
    load();
    return qvtest::stripStamps(testing::internal::GetCapturedStderr());
  }
  std::string saveLogged() {
    testing::internal::CaptureStderr();
    save();
    return qvtest::stripStamps(testing::internal::GetCapturedStderr());
  }
  // A new run: the record at its defaults, the same folder and store.
  void restart() {
    // The files in dir_ and the entries of store_ stay, so the next load() sees what the last
    // save() left. Environment switches stay set too; a test that sets one clears it itself where
    // that matters.
    resetForTest();
    setUserDirForTest(dir_);
    setDmiRootForTest(dir_ + "dmi");
  }

  // Ends in a slash, so file names are appended to it directly.
  std::string dir_;
  MemoryCredentialStore store_;
};

TEST_F(SettingsFile, DefaultsMatchTheGoldenFile) {
  std::string log = loadLogged();
  EXPECT_EQ(settingsPath(), path());
  EXPECT_FALSE(fs::exists(path())) << "a first start writes nothing";
  // The whole log is compared, so one more line at a first start fails here.
  EXPECT_EQ(log, "settings: " + summary() + "\n");
  saveLogged();
  // The file written from untouched defaults must equal the stored one byte for byte. A new key,
  // another default or another order of keys therefore needs a change to settings_defaults.ini as
  // well.
  EXPECT_EQ(readFile(path()), readFile(QV_SETTINGS_DATA "/settings_defaults.ini"));
  EXPECT_TRUE(store_.entries.empty());
  EXPECT_EQ(store_.writes, 0) << "no user, no token: the store is left alone";
}

// Pins the one-line summary that goes to the log: first the full text for the defaults, then the
// fields whose printed form isn't simply their value.
TEST_F(SettingsFile, SummaryOfTheDefaults) {
  EXPECT_EQ(summary(),
            "disc_path=- disc2_path=- launcher=1 check_updates=1 discord_presence=1 fullscreen=0 "
            "resolution=Window size msaa=1 anisotropy=1 aspect=4:3 (original) fps=60 ubershaders=1 "
            "precompile_shaders=1 full_cpu_speed=1 hud_edges=1 tile_menus=1 game_dither=0 crt_gamma=100 show_fps=0 "
            "volume=100 background_audio=1 speakers=auto no_letterbox=0 crawl_shade=1 start_disc=1 "
            "controller_port=1 vesperine_card=card vesperine_saves=game skip_logos=0 fast_disc=1 invincible=0 "
            "pass_torture=0 infinite_ammo=0 infinite_o2=0 infinite_grip=0 no_reload=0 stealth_suit=0 bandana=0 "
            "custom_textures=1 prefetch_textures=0 textures_folder=- button_layout=kvr2 keyboard_layout=tr_b "
            "lower_weapon=l3 mouse_speed=100 button_prompts=auto stick_deadzone=15 stick_sensitivity=100 "
            "stick_curve=gamecube cstick_deadzone=15 cstick_sensitivity=100 invert_y=0 diagonal_run=1 gyro=Off "
            "gyro_button=misc3 gyro_speed=100/100 gyro_invert_y=0 touch_controls=1 touch_size=100 "
            "touch_opacity=100 touch_layout=default state_slot=1 achievements=0 ra_user=- ra_notifications=1 "
            "ra_encore=0 pal_key=game max_grip=0 radar_alert=0 rank_low_time=0 rank_no_saves=0 "
            "rank_no_continues=0 rank_999_kills=0 rank_no_rations=0 cheat_items=- cheat_weapons=- mods_off=-");
  // A reference to the live record, so the changes below show in the next summary().
  Settings& s = get();
  s.ra_token = "secret-token-value";
  s.touch_layout = "x=1,2,1";
  // Bit 2 is printed as the name tessor; names stand in for the raw mask.
  s.cheat_weapons = 1u << 2;
  // Neither 9 nor -7 has a name. The summary has to fall back to "none" and "game" for them.
  s.vesperine_card = 9;
  s.pal_key = -7;
  s.mods_off = "a|b";
  std::string text = summary();
  // The summary is logged on each load, so the token must not be part of it.
  EXPECT_EQ(text.find("secret-token-value"), std::string::npos);
  EXPECT_NE(text.find(" touch_layout=arranged "), std::string::npos);
  EXPECT_NE(text.find(" vesperine_card=none "), std::string::npos);
  EXPECT_NE(text.find(" pal_key=game "), std::string::npos);
  EXPECT_NE(text.find(" cheat_items=- cheat_weapons=tessor mods_off=a|b"), std::string::npos);
}

// Every field away from its default, the token included.
const char* const kChanged =
    "disc_path=/games/Caldrith = disc 1.rvz\n"
    "disc2_path=/games/d2.iso\nlauncher=0\ncheck_updates=0\ndiscord_presence=0\nfullscreen=1\nresolution=4\n"
    "aspect=6\nhud_edges=0\nbutton_layout=gamecube\nkeyboard_layout=tr_a\nlower_weapon=both\nmouse_speed=250\n"
    "tile_menus=0\ngame_dither=1\ncrt_gamma=150\nfps=144\nshow_fps=1\nmsaa=4\nanisotropy=16\nubershaders=0\n"
    "precompile_shaders=0\nfull_cpu_speed=0\nvolume=40\nbackground_audio=0\nspeakers=7.1\nno_letterbox=1\n"
    "crawl_shade=0\nskip_logos=1\nstart_disc=2\nvesperine_card=nocthera\nvesperine_saves=many\nfast_disc=0\n"
    "invincible=1\npass_torture=1\ninfinite_ammo=1\ninfinite_o2=1\ninfinite_grip=1\nno_reload=1\n"
    "stealth_suit=1\nbandana=1\ncheat_items=ration+keycard+radio\ncheat_weapons=tessor,tessort\npal_key=cold\n"
    "max_grip=1\nradar_alert=1\nrank_low_time=1\nrank_no_saves=1\nrank_no_continues=1\nrank_999_kills=1\n"
    "rank_no_rations=1\nachievements=1\nra_user=corvin\nra_token=tok-123\nra_notifications=0\nra_encore=1\n"
    "custom_textures=0\nprefetch_textures=1\ntextures_folder=/packs\nmods_off=one|two\n"
    "button_prompts=playstation\nstick_deadzone=5\ncstick_deadzone=7\ncstick_sensitivity=150\n"
    "stick_sensitivity=175\nstick_curve=linear\ninvert_y=1\ndiagonal_run=0\ngyro=3\ngyro_button=paddle2\n"
    "gyro_speed_x=50\ngyro_speed_y=300\ngyro_invert_y=1\ntouch_controls=0\ntouch_size=140\ntouch_opacity=30\n"
    "touch_layout=dpad=0.1,0.9,1.2;a=0.8,0.8,1,hidden\nstate_slot=7\n"
    "hotkey_save_state_pad=start\nhotkey_save_state_keys=\nhotkey_load_state_pad=a + b\n"
    "hotkey_load_state_keys=Ctrl + L\nhotkey_next_slot_pad=x\nhotkey_next_slot_keys=N\n"
    "hotkey_previous_slot_pad=y\nhotkey_previous_slot_keys=P\nhotkey_toggle_textures_pad=\n"
    "hotkey_toggle_textures_keys=T\nhotkey_log_marker_pad=guide\nhotkey_log_marker_keys=M\n";

// Takes a record with changed fields through save() and load() and compares the whole struct,
// which also catches a field that only one of the two handles.
TEST_F(SettingsFile, SaveThenLoadGivesTheSameRecord) {
  resetForTest();
  testing::internal::CaptureStderr();
  std::istringstream lines(kChanged);
  // Goes through the same line parser, without a file. The empty log checked next shows that each
  // key and value in kChanged was accepted.
  for (std::string line; std::getline(lines, line);) parseLine(line);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A copy, because restart() puts the live record back to its defaults.
  Settings changed = get();
  // The list "tessor,tessort" sets one bit per name: bit 2 is 4 and bit 11 is 2048, so the mask is
  // 2052.
  EXPECT_TRUE(changed.cheat_weapons == (1u << 2 | 1u << 11));
  // Each field differs from its default, so a key that is not written or
  // not read back shows below.
  EXPECT_EQ(summary().find("=-"), std::string::npos);

  restart();
  // Loaded before the record is assigned, so that nothing load() does can touch the changed values
  // ahead of the save.
  loadLogged();
  get() = changed;
  saveLogged();
  std::string file = readFile(path());
  EXPECT_EQ(file.find("tok-123"), std::string::npos) << "the token never goes into the file";
  EXPECT_EQ(file.find("ra_token"), std::string::npos);
  // The token is filed under the user name, which is how the next load() finds it again from
  // ra_user alone.
  EXPECT_EQ(store_.entries.at("corvin"), "tok-123");

  restart();
  std::string log = loadLogged();
  EXPECT_NE(log.find("settings from " + path() + "\n"), std::string::npos);
  EXPECT_EQ(log.find("tok-123"), std::string::npos);
  Settings back = get();
  back.controller_port = changed.controller_port;  // only read, never written
  EXPECT_TRUE(back == changed) << summary();
  // This value can only have come from the store, since the file was shown above to hold no token.
  EXPECT_EQ(back.ra_token, "tok-123");

  // Saving the loaded record changes nothing in the file or the store.
  int writes = store_.writes;
  saveLogged();
  EXPECT_EQ(readFile(path()), file);
  // A token equal to the one already stored costs no further write to the store.
  EXPECT_EQ(store_.writes, writes);
}

// Emptying a token that was loaded counts as a logout, and the next save() deletes the entry.
// AFailedReadNeverClearsTheStoredToken covers an empty token that must not do so.
TEST_F(SettingsFile, ClearedTokenLeavesTheStore) {
  store_.entries["corvin"] = "old";
  writeFile(path(), "ra_user=corvin\n");
  loadLogged();
  EXPECT_EQ(get().ra_token, "old");
  get().ra_token.clear();
  saveLogged();
  EXPECT_EQ(store_.entries.count("corvin"), 0u);
}

// The store is keyed by user, so a changed name would leave the former entry behind. save() has to
// know whose token it stored last: corvin's goes when maren logs in, and maren's goes when edda
// has none.
TEST_F(SettingsFile, ANewUserNameRemovesTheOldUsersToken) {
  store_.entries["corvin"] = "old";
  writeFile(path(), "ra_user=corvin\n");
  loadLogged();
  EXPECT_EQ(get().ra_token, "old");
  // Logged in as someone else, and then logged out again.
  get().ra_user = "maren";
  get().ra_token = "new";
  saveLogged();
  EXPECT_EQ(store_.entries.count("corvin"), 0u);
  EXPECT_EQ(store_.entries.at("maren"), "new");
  get().ra_user = "edda";
  get().ra_token.clear();
  saveLogged();
  EXPECT_TRUE(store_.entries.empty());
}

// A file with ra_token in it is still understood. The token is taken from the line at load; the
// next save() puts it in the store and writes the file without it.
TEST_F(SettingsFile, OldTokenLineMovesToTheStore) {
  writeFile(path(), "ra_user=corvin\nra_token=in-the-clear\nvolume=30\n");
  loadLogged();
  EXPECT_EQ(get().ra_token, "in-the-clear");
  EXPECT_TRUE(store_.entries.empty()) << "the token moves at the next save";
  saveLogged();
  EXPECT_EQ(store_.entries.at("corvin"), "in-the-clear");
  std::string file = readFile(path());
  EXPECT_EQ(file.find("in-the-clear"), std::string::npos);
  // The other settings of the file survive the move.
  EXPECT_NE(file.find("\nvolume=30\n"), std::string::npos);
}

TEST_F(SettingsFile, WithoutAStoreTheTokenStaysInMemoryOnly) {
  // Null stands for a system where no credential store answers.
  setCredentialStoreForTest(nullptr);
  writeFile(path(), "ra_user=corvin\nra_token=in-the-clear\n");
  std::string log = loadLogged();
  const std::string notice =
      "no credential store answers: the achievements login is kept for this run only, not remembered\n";
  EXPECT_NE(log.find(notice), std::string::npos);
  EXPECT_EQ(get().ra_token, "in-the-clear");
  // Either call may run first, as + doesn't order its operands. Both saves do the same, so the
  // joined log is good for the check either way.
  std::string saves = saveLogged() + saveLogged();
  EXPECT_EQ(saves.find(notice), std::string::npos) << "said once";
  // Having no store is no reason to fall back to the file: the token line is dropped from it, and
  // the login lasts as long as the process.
  EXPECT_EQ(readFile(path()).find("in-the-clear"), std::string::npos);
  EXPECT_EQ(get().ra_token, "in-the-clear");
}

// A store that answers but refuses to keep anything (a locked keyring).
class RefusingStore : public CredentialStore {
 public:
  // An empty string means the store answered and has no entry, unlike nullopt, which means the
  // read failed.
  std::optional<std::string> read(const std::string&) override { return std::string(); }
  bool store(const std::string&, const std::string&, std::string& error) override {
    ++tries;
    error = "the collection is locked";
    return false;
  }
  bool clear(const std::string&, std::string&) override { return true; }
  // Counts the refused attempts, so the test can tell a silent retry from no retry.
  int tries = 0;
};

// A locked keyring may be unlocked later, so each save() tries again, but the message appears
// once: two saves, two tries, one line.
TEST_F(SettingsFile, AStoreThatRefusesIsToldOnceAndTriedAgain) {
  RefusingStore refusing;
  setCredentialStoreForTest(&refusing);
  loadLogged();
  get().ra_user = "corvin";
  get().ra_token = "tok";
  std::string log = saveLogged() + saveLogged();
  const std::string line = "cannot keep the achievements login in the credential store: the collection is locked\n";
  size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos);
  // Searches on from just behind the first hit. Had there been none, at + 1 wraps round to 0 and
  // the search covers the whole log.
  EXPECT_EQ(log.find(line, at + 1), std::string::npos);
  EXPECT_EQ(refusing.tries, 2);
  EXPECT_EQ(get().ra_token, "tok");
  EXPECT_EQ(readFile(path()).find("tok\n"), std::string::npos);
  // refusing ends with this function, before TearDown runs, so the pointer to it has to be
  // replaced here.
  setCredentialStoreForTest(&store_);
}

// A store whose reads fail for now (the service timed out).
class UnreadableStore : public MemoryCredentialStore {
 public:
  // Entries and the write counter still work through the base class, so the test can see whether
  // save() changed anything.
  std::optional<std::string> read(const std::string&) override { return std::nullopt; }
};

// The record's token is empty here because the read failed, not because the user logged out. If
// save() took the two for the same, one timeout would delete a good login.
TEST_F(SettingsFile, AFailedReadNeverClearsTheStoredToken) {
  UnreadableStore flaky;
  flaky.entries["corvin"] = "kept";
  setCredentialStoreForTest(&flaky);
  writeFile(path(), "ra_user=corvin\n");
  loadLogged();
  EXPECT_EQ(get().ra_token, "");
  get().volume = 20;
  saveLogged();
  EXPECT_EQ(flaky.entries.at("corvin"), "kept");
  EXPECT_EQ(flaky.writes, 0);
  setCredentialStoreForTest(&store_);
}

TEST_F(SettingsFile, J5SetAppliesNowAndIsSavedOnlyByTheNextSave) {
  writeFile(path(), "fps=90\nvolume=80\n");
  // Covers the separators: the empty part between two semicolons is skipped, the spaces around
  // "volume = 40" are dropped, and an unknown name is logged while the valid parts still apply.
  qvtest::setEnv("J5_SET", "fps=120;;volume = 40 ;bogus=1;no equals");
  std::string log = loadLogged();
  EXPECT_EQ(get().fps, 120);
  EXPECT_EQ(get().volume, 40);
  EXPECT_NE(log.find("unknown setting 'bogus'"), std::string::npos);
  EXPECT_EQ(readFile(path()), "fps=90\nvolume=80\n") << "loading never writes";
  saveLogged();
  std::string file = readFile(path());
  // The line breaks on both sides make this match a whole line, so neither show_fps nor a longer
  // number can pass for it.
  EXPECT_NE(file.find("\nfps=120\n"), std::string::npos);
  EXPECT_NE(file.find("\nvolume=40\n"), std::string::npos);
}

// Automated runs must neither depend on the player's settings nor change them. Each switch alone
// has to cut off both the file and the credential store, for reading and for writing.
TEST_F(SettingsFile, TestRunsNeverTouchTheFile) {
  struct Switch {
    const char* name;
    const char* value;
  };
  // J5_INPUT counts as soon as it is set, even when empty. The other two are flags and need a
  // value other than "0" or nothing.
  const Switch runs[] = {{"J5_HEADLESS", "1"}, {"J5_BACKGROUND", "yes"}, {"J5_INPUT", ""}};
  // Both values differ from what a test run uses, fps 60 and ubershaders off, so a file that was
  // read after all would show.
  const std::string text = "fps=90\nubershaders=1\n";
  for (const Switch& run : runs) {
    restart();
    writeFile(path(), text);
    qvtest::setEnv(run.name, run.value);
    qvtest::setEnv("J5_SET", "fast_disc=1");
    store_.entries["corvin"] = "tok";
    loadLogged();
    EXPECT_EQ(settingsPath(), "") << run.name;
    EXPECT_EQ(get().fps, 60) << run.name;
    EXPECT_FALSE(get().ubershaders) << run.name;
    EXPECT_TRUE(get().fast_disc) << "J5_SET still applies: " << run.name;
    get().volume = 10;
    get().ra_user = "corvin";
    std::string log = saveLogged();
    // save() reports the changed record in the log and does nothing else.
    EXPECT_EQ(log, "settings changed: " + summary() + "\n");
    EXPECT_EQ(readFile(path()), text) << run.name;
    EXPECT_EQ(get().ra_token, "") << "nor the store: " << run.name;
    EXPECT_EQ(store_.writes, 0) << run.name;
    // Cleared before the next turn, so that each switch is tested by itself.
    qvtest::setEnv(run.name, nullptr);
  }
  // "0" and empty do not count for the flags.
  restart();
  qvtest::setEnv("J5_HEADLESS", "0");
  qvtest::setEnv("J5_BACKGROUND", "");
  loadLogged();
  EXPECT_EQ(settingsPath(), path());
  // 90 comes from the file left by the last turn of the loop, which shows that it is read again.
  EXPECT_EQ(get().fps, 90);
}

// The Deck's defaults apply when there is no settings file and the machine is recognised, either
// by its DMI vendor and product together or by SteamDeck=1.
TEST_F(SettingsFile, SteamDeckFirstStart) {
  struct Case {
    const char* vendor;   // null: no file
    const char* product;  // null: no file
    const char* env;      // SteamDeck
    bool deck;
  };
  // White space at the end is ignored, as "Galileo  \n" shows, but the rest must match exactly,
  // including case: "valve" and "Valve Corp" don't count. The variable counts with the value "1",
  // not with "yes".
  const Case cases[] = {
      {"Valve\n", "Jupiter\n", nullptr, true},
      {"Valve", "Galileo  \n", nullptr, true},
      {"Valve\n", "Other\n", nullptr, false},
      {"valve\n", "Jupiter\n", nullptr, false},
      {"Valve Corp\n", "Jupiter\n", nullptr, false},
      {nullptr, nullptr, "1", true},
      {nullptr, nullptr, "yes", false},
      {nullptr, nullptr, nullptr, false},
      {"Valve\n", nullptr, nullptr, false},
  };
  const std::string notice =
      "first start on a Steam Deck: fullscreen, aspect of the screen, no texture prefetch, no ubershaders\n";
  for (const Case& c : cases) {
    restart();
    // The files of the turn before would decide this one. Removing a file that isn't there is no
    // error.
    fs::remove(dir_ + "dmi/sys_vendor");
    fs::remove(dir_ + "dmi/product_name");
    if (c.vendor) writeFile(dir_ + "dmi/sys_vendor", c.vendor);
    if (c.product) writeFile(dir_ + "dmi/product_name", c.product);
    qvtest::setEnv("SteamDeck", c.env);
    std::string what = std::string(c.vendor ? c.vendor : "-") + "/" + (c.product ? c.product : "-");
    std::string log = loadLogged();
    const Settings& s = get();
    EXPECT_EQ(s.fullscreen, c.deck) << what;
    EXPECT_EQ(s.aspect, c.deck ? Aspect::Window : Aspect::A4_3) << what;
    EXPECT_EQ(s.ubershaders, !c.deck) << what;
    EXPECT_EQ(log.find(notice) != std::string::npos, c.deck) << what;
    EXPECT_FALSE(fs::exists(path())) << "nothing written at load";
  }
  // prefetch_textures off even where the record had it on.
  restart();
  writeFile(dir_ + "dmi/sys_vendor", "Valve\n");
  writeFile(dir_ + "dmi/product_name", "Jupiter\n");
  qvtest::setEnv("SteamDeck", nullptr);
  get().prefetch_textures = true;
  // The default is already off, so the loop above couldn't tell whether load() turns it off; the
  // record is set to on first for that reason.
  loadLogged();
  EXPECT_FALSE(get().prefetch_textures);
  // The value comes back without its line end, and a field without a file gives an empty string.
  EXPECT_EQ(dmiField("product_name"), "Jupiter");
  EXPECT_EQ(dmiField("board_name"), "");

  // With a file present nothing is forced.
  restart();
  // The DMI files still name a Deck, so the presence of settings.ini alone makes the difference.
  // Keys it doesn't mention keep the ordinary defaults.
  writeFile(path(), "volume=50\n");
  std::string log = loadLogged();
  EXPECT_FALSE(get().fullscreen);
  EXPECT_TRUE(get().ubershaders);
  EXPECT_EQ(log.find(notice), std::string::npos);
}

// One bad line must not cost the good ones. Each kind of damage sits between valid lines, and the
// checks look at both.
TEST_F(SettingsFile, DamagedFileLoadsWhatItCan) {
  std::string text =
      "[section]\n"
      "; a comment\n"
      "fps=90\n"
      "nonsense line without equals\n"
      "colour_depth=32\n"
      "resolution=12\n"
      "msaa=lots\n"
      "aspect=2\n";
  // The length is given because the text starts with a NUL, at which a plain C string would end: 3
  // raw bytes and the 8 of " junk=1\n" make 11.
  text += std::string("\x00\xff\xfe junk=1\n", 11);
  // A line longer than the buffer arrives in pieces: the tail after 4095
  // bytes is a line of its own.
  text += "# " + std::string(4093, 'x') + "volume=33\n";
  text += "disc_path=/long/" + std::string(5000, 'p') + "\n";
  text += "mouse_speed=2";  // "mouse_speed=250", cut short
  writeFile(path(), text);
  std::string log = loadLogged();
  const Settings& s = get();
  EXPECT_EQ(s.fps, 90);
  EXPECT_EQ(s.aspect, Aspect::A16_10);
  // Neither 12 for the resolution nor "lots" for msaa is usable, and both fields end up at their
  // defaults.
  EXPECT_EQ(s.resolution, Resolution::Window);
  EXPECT_EQ(s.msaa, 1);
  EXPECT_EQ(s.volume, 33);
  // "disc_path=/long/" takes 16 of the 4095 bytes, which leaves 4079 of the 5000 letters. The
  // other 921 form a piece without an equals sign and change nothing.
  EXPECT_EQ(s.disc_path, "/long/" + std::string(4095 - 16, 'p')) << "first piece only";
  // The last line has no line break and is read all the same. A number below the range is raised
  // to its lower end, here from 2 to 25.
  EXPECT_EQ(s.mouse_speed, 25) << "2, clamped";
  EXPECT_EQ(s.stick_deadzone, 15);
  EXPECT_TRUE(s.launcher);
  EXPECT_NE(log.find("unknown setting 'colour_depth'\n"), std::string::npos);
  EXPECT_NE(log.find("settings from " + path() + "\n"), std::string::npos);
}

// If the file is there but can't be read, the record holds defaults, and saving them would wipe
// out the player's settings.
TEST_F(SettingsFile, AnUnreadableFileIsNotReplaced) {
  fs::create_directory(path());  // opens, but reads fail
  std::string log = loadLogged();
  EXPECT_NE(log.find("cannot read " + path()), std::string::npos);
  // With an empty path the later save() has nowhere to write, which is what protects the file.
  EXPECT_EQ(settingsPath(), "");
  saveLogged();
  EXPECT_TRUE(fs::is_directory(path()));
}

// Replacing by rename means that a reader finds either the old file or the new one, not half of
// one.
TEST_F(SettingsFile, SaveReplacesTheFileWhole) {
  writeFile(path(), "volume=30\n");
  loadLogged();
  struct stat before;
  ASSERT_EQ(stat(path().c_str(), &before), 0);
  get().volume = 31;
  saveLogged();
  struct stat after;
  ASSERT_EQ(stat(path().c_str(), &after), 0);
  // The new file exists beside the old one until the rename, so the two can't share an inode
  // number. Equal numbers would mean the file was written in place.
  EXPECT_NE(before.st_ino, after.st_ino) << "a new file renamed over the old one";
  // The temporary file must be gone after a successful save.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// Runs in a child process because the file size limit holds for the whole process, and a lowered
// hard limit can't be raised again without privileges.
TEST_F(SettingsFile, AFailedWriteKeepsTheOldFile) {
  const std::string old = readFile(QV_SETTINGS_DATA "/settings_defaults.ini");
  writeFile(path(), old);
  std::string dir = dir_;
  auto r = qvtest::runChild([&] {
    // Loaded before the limit is set, so that only the save meets it.
    load();
    // A disk that fills up after 512 bytes.
    signal(SIGXFSZ, SIG_IGN);
    // The soft and the hard limit. With SIGXFSZ ignored, a write beyond 512 bytes fails with an
    // error instead of ending the process, and save() can report it.
    struct rlimit lim = {512, 512};
    setrlimit(RLIMIT_FSIZE, &lim);
    get().volume = 5;
    save();
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(qvtest::stripStamps(r.err).find("cannot write " + path() + "\n"), std::string::npos);
  // The failure hits the temporary file, so the old one keeps all its bytes.
  EXPECT_EQ(readFile(path()), old);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// The file holds one setting per line, so a line break inside a text would add settings of its
// own: the disc_path below would come back as a shorter path plus fps=144 and launcher=0.
TEST_F(SettingsFile, LineBreaksInTextsAreRefused) {
  writeFile(path(), "disc_path=/games/old.iso\nfps=60\n");
  loadLogged();
  get().disc_path = "/games/new\nfps=144\nlauncher=0";
  get().textures_folder = "/packs\r";
  get().hotkey_keys[1] = "F1\nvolume=0";
  get().disc2_path = "/games/fine.iso";
  std::string log = saveLogged();
  EXPECT_NE(log.find("disc_path refused: its value holds a line break"), std::string::npos);
  EXPECT_NE(log.find("textures_folder refused"), std::string::npos);
  EXPECT_NE(log.find("hotkey_load_state_keys refused"), std::string::npos);
  // A refused text goes back to its former value: the loaded path here, the default for the two
  // others.
  EXPECT_EQ(get().disc_path, "/games/old.iso");
  EXPECT_EQ(get().textures_folder, "");
  EXPECT_EQ(get().hotkey_keys[1], "F8");

  // Read back from disk to show that none of the smuggled lines got into the file, and that a
  // refused field doesn't stop the good disc2_path from being saved.
  restart();
  loadLogged();
  EXPECT_EQ(get().disc_path, "/games/old.iso");
  EXPECT_EQ(get().disc2_path, "/games/fine.iso");
  EXPECT_EQ(get().fps, 60);
  EXPECT_TRUE(get().launcher);
  EXPECT_EQ(get().volume, 100);
}

// Without a bus openSecretService() must return null, so that the caller can turn to something
// else.
TEST(SecretService, NoSessionBusMeansNoStore) {
  char tmpl[] = "/tmp/qv_runtime_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // The environment is changed in a child, so the bus address of the test process stays as it was.
  auto r = qvtest::runChild([&] {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Unsetting the address isn't enough, as D-Bus clients can also look for a socket named bus in
    // this folder. An empty one makes sure there is none.
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    // The exit code carries the result to the parent: 0 for no store, 1 if one was opened.
    _exit(openSecretService() ? 1 : 0);
  });
  rmdir(tmpl);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace rt::settings
