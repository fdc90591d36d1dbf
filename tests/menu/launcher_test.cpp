// The launcher's disc choice on real disc images: typed paths with quotes,
// disc 2 given as disc 1, refusals, a changed disc 1 in the game, the page
// the launcher opens on, and the scripted discs tried one a second until a
// usable disc 1 lets the start through.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>

#include "container.h"
#include "drive_fixture.h"
#include "gfx/neighbours.h"
#include "menu/browser.h"
#include "menu/discs.h"
#include "menu/discs_internal.h"
#include "menu/menu_internal.h"
#include "runtime/base/timebase.h"
#include "runtime/settings/settings.h"

// The drive's retry of a disc change the game waits for.
namespace rt {
int g_discChosen = 0;
void diDiscChosen() { ++g_discChosen; }
}  // namespace rt

namespace {

using namespace rt::gfx::menu;
namespace fs = std::filesystem;
namespace g = rt::gfx;

// Time moves only through advance, so waits of a second can be hit exactly. The value is not set
// back between tests and only grows.
rt::u64 g_tb = 1'000'000'000;
rt::u64 clock() { return g_tb; }
void advance(double seconds) { g_tb += rt::u64(seconds * double(rt::kTbHz)); }
PadReading g_launcherPads;
// Despite the name, this hands out whatever the test put into g_launcherPads. A button stays held
// from frame to frame until the test empties the struct.
PadReading noPads() { return g_launcherPads; }

// Builds a disc image at path, making its folder first. disc counts from 0: 0 is disc 1 and 1 is
// disc 2. A failed build fails the test but still returns the path.
std::string image(const std::string& path, uint8_t disc) {
  fs::create_directories(fs::path(path).parent_path());
  const discbuild::Result r = discbuild::build(qvtest::standardDisc(disc), path);
  EXPECT_TRUE(r.ok) << r.error;
  return path;
}

// Runs the launcher without a window or a renderer: a test sets settings, the selected row and
// held buttons, calls frame, then reads the state back. The menu state, the settings and the disc
// record live outside the fixture, so SetUp starts each test from fresh ones.
class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::tbSetSource(clock);
    g_launcherPads = {};
    setPadReader(noPads);
    state() = State{};
    rt::settings::get() = rt::settings::Settings{};
    discsReset();
    launcherReset();
    rt::g_discChosen = 0;
    dir = qvtest::tempDir();
    // pair holds both discs and lone only disc 1, which decides whether a disc 2 can be found
    // beside disc 1.
    one = image(dir + "/pair/one.iso", 0);
    two = image(dir + "/pair/two.iso", 1);
    lone = image(dir + "/lone/first.iso", 0);
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {1280, 960};
    g::menuImGuiInit(nullptr);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Called for its effect, not for the pixels: it builds the font atlas, which no renderer does
    // here and which ImGui needs before it can lay out text.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  void TearDown() override {
    for (const char* v : {"J5_LAUNCHER_DISC", "J5_LAUNCHER_DISC2", "J5_LAUNCHER_AUTO"}) unsetenv(v);
    ImGui::DestroyContext();
    setPadReader(nullptr);
    rt::tbSetSource(nullptr);
    discsReset();
    launcherReset();
    state() = State{};
  }
  // One launcher frame, dt seconds after the last; true means that the game is to start. The
  // launcher's clock and ImGui's DeltaTime get the same step, and Render closes the frame so that
  // the next NewFrame may follow. dt must be above 0, as ImGui asserts that time passes between
  // frames.
  bool frame(double dt) {
    advance(dt);
    ImGui::GetIO().DeltaTime = float(dt);
    ImGui::NewFrame();
    const bool start = g::launcherFrame();
    ImGui::Render();
    return start;
  }
  std::string dir, one, two, lone;
};

TEST_F(Launcher, TypedPathsLoseTheirQuotesAndDisc2FindsItsDisc1) {
  EXPECT_EQ(trimDiscPath("  \"/a b/c.iso\"  "), "/a b/c.iso");
  EXPECT_EQ(trimDiscPath("\t/x.iso\" "), "\t/x.iso");
  state().launcher = true;
  // Offered for slot 0, but the image's own disc number decides: it is stored as disc 2, and its
  // folder is searched for a disc 1.
  ASSERT_TRUE(discPick("\"" + two + "\" ", 0));
  EXPECT_EQ(rt::settings::get().disc2_path, two);
  EXPECT_EQ(discFirstPath(), one);
  EXPECT_EQ(rt::settings::get().disc_path, one);
  EXPECT_TRUE(discFirstUsable());
  EXPECT_EQ(discRecord().info, "That image is disc 2, so it was taken as disc 2. Disc 1 was found next to it.");
  EXPECT_EQ(rt::g_discChosen, 0);  // the launcher has no game waiting
  EXPECT_EQ(discSecondPath(), two);
  EXPECT_EQ(discFolder(1), dir + "/pair");
}

TEST_F(Launcher, RefusalsKeepTheDiscsAndSayWhy) {
  state().launcher = true;
  g::launcherSetDisc(one, "");
  EXPECT_FALSE(discPick("", 0));
  EXPECT_EQ(discRecord().error, ": No disc image chosen.");
  const std::string text = dir + "/notes.iso";
  qvtest::writeFile(text, std::vector<uint8_t>(200, 'x'));
  EXPECT_FALSE(discPick(text, 1));
  EXPECT_EQ(discRecord().error, text + ": This is not a GameCube disc image.");
  EXPECT_EQ(discFirstPath(), one);
  // launcherSetDisc names the disc in use without storing it in the settings, and a refused pick
  // stores nothing either.
  EXPECT_EQ(rt::settings::get().disc_path, "");
  EXPECT_EQ(rt::settings::get().disc2_path, "");
}

TEST_F(Launcher, OnlyAnotherDisc1InTheGameCountsAsChanged) {
  g::launcherSetDisc(one, "");
  // state().launcher is false here, as it is in a running game. Picking the disc 1 already in use
  // succeeds without counting as a change. lone is built from the same standardDisc(0), so being
  // another file is enough.
  ASSERT_TRUE(discPick(one, 0));
  EXPECT_FALSE(discRecord().changed);
  ASSERT_TRUE(discPick(lone, 0));
  EXPECT_TRUE(discRecord().changed);
  EXPECT_EQ(discFirstPath(), lone);
}

TEST_F(Launcher, OpensOnTheDiscPageUnlessBothDiscsAreThere) {
  g::launcherSetDisc(one, "");
  g::launcherOpen();
  EXPECT_TRUE(g::launcherShowing());
  EXPECT_FALSE(state().discPage);
  state() = State{};
  g::launcherSetDisc(lone, "");
  g::launcherOpen();
  EXPECT_TRUE(state().discPage);
  EXPECT_EQ(state().section, 0);
}

TEST_F(Launcher, ScriptedDiscsComeOneASecondAndOnlyAUsableDisc1Starts) {
  // An empty value still counts as one entry to try. The disc 2 list comes first, then the disc 1
  // list split at '|', so the order is the empty entry, missing.iso, lone.
  setenv("J5_LAUNCHER_DISC2", "", 1);
  setenv("J5_LAUNCHER_DISC", (dir + "/missing.iso|" + lone).c_str(), 1);
  // With this set the launcher starts without a button press, yet frame must go on returning false
  // until a usable disc 1 is in.
  setenv("J5_LAUNCHER_AUTO", "0", 1);
  g::launcherSetDisc("", "no disc found");
  g::launcherOpen();
  EXPECT_FALSE(frame(0.5));  // the script's clock starts here
  EXPECT_FALSE(frame(0.9));
  EXPECT_TRUE(state().discPage);
  EXPECT_TRUE(g::launcherShowing());
  EXPECT_FALSE(frame(0.2));  // 1.1 s: the empty disc-2 entry
  EXPECT_EQ(discRecord().error, ": No disc image chosen.");
  EXPECT_FALSE(frame(0.5));
  EXPECT_FALSE(frame(0.5));  // 2.1 s: the missing image
  EXPECT_EQ(discRecord().error.rfind(dir + "/missing.iso: ", 0), 0u) << discRecord().error;
  EXPECT_FALSE(frame(0.5));
  EXPECT_TRUE(frame(0.5));  // 3.1 s: disc 1, and the start goes through
  EXPECT_EQ(g::launcherDisc(), lone);
  EXPECT_FALSE(g::launcherShowing());
  EXPECT_FALSE(state().open);
  EXPECT_FALSE(state().discPage);
}

}  // namespace

namespace rt::gfx::menu {
namespace {

// Measures one unit per byte, so the widths below can be counted by hand: "longer" and three dots
// fill 9 exactly.
float bytes(const std::string& t, void*) { return float(t.size()); }

TEST(BrowserText, FitTextCutsWholeCharactersAndFolderUrlsArePercentEncoded) {
  EXPECT_EQ(fitText("short", 5, bytes, nullptr), "short");
  EXPECT_EQ(fitText("longer text", 2, bytes, nullptr), "...");
  EXPECT_EQ(fitText("longer text", 9, bytes, nullptr), "longer...");
  // "é" is two bytes: 8 fit "éé" + "...", and a cut byte would fit too.
  EXPECT_EQ(fitText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 8, bytes, nullptr), "\xC3\xA9\xC3\xA9...");
  EXPECT_EQ(folderUrl("/home/me/My Packs"), "file:///home/me/My%20Packs");
  // Backslashes turn into slashes; the colon, underscore, tilde and dot stay, and the two bytes of
  // the umlaut are encoded one by one.
  EXPECT_EQ(folderUrl("C:\\Games\\K\xC3\xBC_~.x"), "file://C:/Games/K%C3%BC_~.x");
  EXPECT_EQ(u8str(tidyPath("/a/b/../c/")), "/a/c");
  EXPECT_EQ(u8str(tidyPath("/")), "/");
}

TEST(BrowserPlaces, EachFolderOnceAndOnlyFoldersThatExist) {
  const std::string dir = qvtest::tempDir();
  fs::create_directories(dir + "/home");
  // A second path to the same folder: comparing the path strings alone would list it twice.
  fs::create_directory_symlink(dir + "/home", dir + "/downloads");
  for (const char* m : {"/media/me/stick", "/media/root", "/media/me", "/media/sd"}) fs::create_directories(dir + m);
  fs::create_directories(dir + "/own");
  PlaceSources from;
  from.home = dir + "/home/";
  from.downloads = dir + "/downloads";
  from.desktop = dir + "/no-desktop";
  // Under media/me the stick is found. Under media, the folders me and root are passed over and
  // only sd is left.
  from.mediaRoots = {dir + "/media/me", dir + "/media"};
  from.user = "me";
  from.ownFolder = dir + "/own/";
  const std::vector<BrowseEntry> places = browsePlaces(from);
  std::vector<std::string> got;
  for (const BrowseEntry& e : places) got.push_back(e.name + " " + e.path);
  const std::vector<std::string> want = {"Home " + dir + "/home", "SD card / drive: stick " + dir + "/media/me/stick",
                                         "SD card / drive: sd " + dir + "/media/sd",
                                         "Quorvane's folder " + dir + "/own"};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace rt::gfx::menu

namespace {

TEST_F(Launcher, BrowserListsTheSoughtDiscFirstThenFoldersByNameAndTakesADisc) {
  const std::string f = dir + "/browse";
  for (const char* sub : {"/b", "/A", "/c", "/.hidden"}) fs::create_directories(f + sub);
  image(f + "/one.iso", 0);
  image(f + "/TWO.ISO", 1);
  discbuild::Disc other = qvtest::standardDisc(0, "GQVE01");
  ASSERT_TRUE(discbuild::build(other, f + "/other.iso").ok);
  qvtest::writeFile(f + "/notes.txt", {1, 2, 3});
  g::launcherSetDisc("", "");
  g::launcherOpen();
  // 1 asks for disc 2, so TWO.ISO leads although its name sorts last, and its upper-case ending is
  // accepted. The other images follow, then the folders without regard to case. The text file and
  // the hidden folder are left out.
  discBrowse(f + "/", 1);
  ASSERT_TRUE(state().browsing);
  const Browser& b = browser();
  EXPECT_EQ(b.dir, f);
  EXPECT_EQ(b.parent, dir);
  std::vector<std::string> names;
  for (const BrowseEntry& e : b.list) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"TWO.ISO", "one.iso", "other.iso", "A", "b", "c"}));
  EXPECT_EQ(b.list[2].note.rfind("This is Caldrith Test Disc (GQVE01), not Caldrith", 0), 0u) << b.list[2].note;
  browseOpen("/");
  EXPECT_EQ(browser().parent, "");
  browseOpen(f);
  // Disc 1 is wanted now: its row comes after the parent row and disc 2.
  browser().disc = 0;
  browseOpen(f);
  EXPECT_EQ(browser().list[0].name, "one.iso");
  frame(0.02);  // the first frame acts on nothing
  // Row 0 leads to the parent folder, so row 1 is list[0], one.iso.
  state().rowSel[0] = 1;
  g_launcherPads.held[kAccept] = true;
  frame(0.02);
  EXPECT_EQ(discFirstPath(), f + "/one.iso");
  EXPECT_FALSE(state().browsing);
  EXPECT_TRUE(state().discPage);
}

}  // namespace

namespace {

TEST_F(Launcher, ControlsPageBindsARowOnceTheChoosingPressIsLetGo) {
  g::launcherSetDisc(one, "");
  g::launcherOpen();
  state().section = 3;
  frame(0.02);
  // Layout B shows the keyboard's fixed table instead of the twenty rows.
  EXPECT_EQ(state().rowCount[3], 41);
  rt::settings::get().keyboard_layout = 2;
  frame(0.02);
  ASSERT_EQ(state().rowCount[3], 47);
  // The twenty binding rows close the page: 47 - 20 = 27 is the first of them. captureRow counts
  // from there, so it will read 0.
  state().rowSel[3] = 27;  // "A", the first controller row
  g_launcherPads.held[kAccept] = true;
  // The press only notes the row in pendingCapture. Capturing at once would take the very button
  // that chose the row as its new binding.
  frame(0.02);
  EXPECT_EQ(state().pendingCapture, 0);
  frame(0.02);
  EXPECT_EQ(state().captureRow, -1) << "not while the press is held";
  g_launcherPads = {};
  frame(0.02);
  frame(0.02);
  EXPECT_EQ(state().captureRow, 0);
  EXPECT_EQ(state().pendingCapture, -1);
  // Starting the game ends the capture.
  state().launch = true;
  EXPECT_TRUE(frame(0.02));
  EXPECT_EQ(state().captureRow, -1);
}

TEST_F(Launcher, GyroSpeedsStopAtTheirEndsAndAcceptLeavesThem) {
  g::launcherSetDisc(one, "");
  g::launcherOpen();
  state().section = 3;
  frame(0.02);
  rt::settings::Settings& s = rt::settings::get();
  // One press of an action, then let go long enough not to repeat.
  auto press = [&](Nav k) {
    g_launcherPads.held[k] = true;
    frame(0.02);
    g_launcherPads = {};
    frame(0.5);
  };
  state().rowSel[3] = 14;  // "Gyro turning"
  // 10 and 400 are the two ends, in steps of 10: left at 10 and right at 400 change nothing.
  s.gyro_speed_x = 10;
  press(kLeft);
  EXPECT_EQ(s.gyro_speed_x, 10);
  press(kRight);
  EXPECT_EQ(s.gyro_speed_x, 20);
  state().rowSel[3] = 15;  // "Gyro pitch"
  s.gyro_speed_y = 400;
  press(kRight);
  EXPECT_EQ(s.gyro_speed_y, 400);
  press(kAccept);
  EXPECT_EQ(s.gyro_speed_y, 400);
  press(kLeft);
  EXPECT_EQ(s.gyro_speed_y, 390);
  EXPECT_EQ(s.gyro_speed_x, 20);
  // The gyro mode stops at "Off while held".
  state().rowSel[3] = 12;
  s.gyro = rt::settings::GyroMode::Toggle;
  press(kRight);
  press(kRight);
  EXPECT_EQ(s.gyro, rt::settings::GyroMode::OffWhileHeld);
  // A gyro button no controller has counts from the first button offered
  // (without a gyro controller: every one): right takes the second, left
  // the first.
  state().rowSel[3] = 13;
  s.gyro_button = "wings";
  press(kRight);
  EXPECT_EQ(s.gyro_button, "misc4");
  s.gyro_button = "wings";
  press(kLeft);
  EXPECT_EQ(s.gyro_button, "misc3");
  press(kRight);
  EXPECT_EQ(s.gyro_button, "misc4");
}

}  // namespace

namespace {

TEST(ModsText, SizesInGigabytesFromTwoToTheThirtyBytesOn) {
  EXPECT_EQ(sizeText(1'610'612'736), "1.5 GB");
  // One byte short of 1000 x 2^20, so it rounds up to 1000 but stays in MB: the switch comes at
  // 2^30 = 1,073,741,824 bytes, not at 1000 MB.
  EXPECT_EQ(sizeText(1'048'575'999), "1000 MB");
  EXPECT_EQ(sizeText(1ull << 30), "1.0 GB");
  EXPECT_EQ(sizeText(0), "0 MB");
}

TEST_F(Launcher, ModsPageDrawsItsSectionsAndForgetsAFolderThatIsGone) {
  rt::settings::get().textures_folder = dir + "/gone";
  setenv("J5_DOLPHIN_DIR", (dir + "/no-dolphin").c_str(), 1);  // the scan looks there alone
  g::launcherSetDisc(one, "");
  g::launcherOpen();
  state().section = 6;
  frame(0.02);
  // Custom textures, prefetch, the pack folder, the textures folder and the mods folder at least.
  EXPECT_GE(state().rowCount[6], 5);
  state().rowSel[6] = 2;
  g_launcherPads.held[kClear] = true;
  frame(0.02);
  EXPECT_EQ(rt::settings::get().textures_folder, "");
  // TearDown does not remove this variable. The checks above are EXPECT and go on after a failure,
  // so this line is still reached.
  unsetenv("J5_DOLPHIN_DIR");
}

}  // namespace

namespace {

// The disc page's "Choose the file" row with the desktop's dialog program
// answering `script`; frames until the answer is in or 5 s passed.
class FileDialog : public Launcher {
 protected:
  void SetUp() override {
    Launcher::SetUp();
    const char* path = getenv("PATH");
    oldPath = path ? path : "";
    fs::create_directories(dir + "/bin");
    // PATH holds this folder alone, so a dialog program installed on the machine is not found. The
    // scripts must therefore keep to shell builtins such as echo and name /bin/sh in full.
    setenv("PATH", (dir + "/bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    Launcher::TearDown();
  }
  void dialog(const std::string& script) {
    const std::string program = dir + "/bin/zenity";
    qvtest::writeFile(program, std::vector<uint8_t>(script.begin(), script.end()));
    fs::permissions(program, fs::perms::owner_all);
  }
  void choose() {
    g::launcherSetDisc("", "");
    g::launcherOpen();
    frame(0.02);
    state().rowSel[0] = 1;  // disc 1's "Choose the file"
    g_launcherPads.held[kAccept] = true;
    frame(0.02);
    g_launcherPads = {};
    for (int i = 0; i < 500 && discFirstPath().empty() && discRecord().error.empty(); ++i) {
      // The dialog is a separate process and takes real time, so each turn sleeps as well as
      // stepping the clock: 500 x 10 ms make the 5 s. A picked disc or an error ends the loop
      // early.
      frame(0.01);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::string oldPath;
};

TEST_F(FileDialog, TheChosenFileIsPickedAndTheArgumentsReachTheProgram) {
  // Writes each argument on a line of its own to args, then prints the answer, as zenity does. An
  // argument split at its spaces would show as several lines.
  dialog("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + dir + "/args\necho '" + one + "'\n");
  choose();
  EXPECT_EQ(discFirstPath(), one);
  const std::vector<uint8_t> args = qvtest::readWhole(dir + "/args");
  const std::string text(args.begin(), args.end());
  EXPECT_NE(text.find("--file-selection\n--title=Choose disc 1 of Korvath: The Caldrith\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("--file-filter=GameCube disc images (.iso, .gcm, .rvz, .wia) | *.iso *.gcm *.rvz *.wia\n"),
            std::string::npos)
      << text;
}

TEST_F(FileDialog, CancelChangesNothingAndNoProgramSaysSo) {
  // Exit status 1 without output is how zenity reports Cancel. The file ran marks that the program
  // was started.
  dialog("#!/bin/sh\n: > " + dir + "/ran\nexit 1\n");
  g::launcherSetDisc("", "");
  g::launcherOpen();
  frame(0.02);
  state().rowSel[0] = 1;
  g_launcherPads.held[kAccept] = true;
  frame(0.02);
  g_launcherPads = {};
  // Until the dialog has ended and its answer was taken.
  for (int i = 0; i < 500 && !fs::exists(dir + "/ran"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int i = 0; i < 30; ++i) {
    frame(0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(discFirstPath(), "");
  EXPECT_EQ(discRecord().error, "");
  EXPECT_EQ(discRecord().info, "");
  fs::remove(dir + "/bin/zenity");
  state().rowSel[0] = 1;
  g_launcherPads.held[kAccept] = true;
  frame(0.02);
  g_launcherPads = {};
  frame(0.02);
  EXPECT_EQ(discRecord().error, "No file dialog here (neither zenity nor kdialog is installed): use Find it below.");
}

}  // namespace

namespace {

TEST(Meters, TestSwitchesAndTheTriggerBytesTheyStandFor) {
  const MeterTest two = meterTest("0.5,-0.25");
  EXPECT_EQ(two.count, 2);  // the control stick alone
  EXPECT_FLOAT_EQ(two.v[1], -0.25f);
  EXPECT_EQ(meterTest("1,0,0.3,0.4,9").count, 4);
  EXPECT_EQ(meterTest("x").count, 0);
  EXPECT_EQ(meterTest(nullptr).count, 0);
  EXPECT_EQ(meterTriggerByte(1.0f), 180);
  // 0.95 already reads 180 like full travel, above the 170 at which the curve itself stops.
  EXPECT_EQ(meterTriggerByte(0.95f), 180);
  EXPECT_EQ(meterTriggerByte(0.04f), 0);
  EXPECT_EQ(meterTriggerByte(0.5f), 101);  // (0.46 / 0.91) x 140 + 30 = 100.8
}

}  // namespace
