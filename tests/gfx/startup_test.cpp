// Graphics start-up and the frame's rules: the window size, scripted resizes,
// the fullscreen keys and the frame-log interval as tables; the multisampling
// start check and zezedo's fatal lines through the real start-up, headless on
// llvmpipe, each start in a child process of its own.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_support.h"
#include "child.h"
#include "gfx/frame.h"
#include "gfx/startup.h"
#include "runtime/base/log.h"
#include "runtime/base/quit.h"
#include "runtime/base/quit_calls.h"
#include "runtime/settings/settings.h"
#include "session/startup_calls.h"
#include "tempdir.h"
#include "zezedo/lib/core/internal.hpp"

// Checks start-up decisions in two ways. The window, resize, key, log interval and launcher tests
// call their functions directly in the test process and compare the answers with expected values.
// The Start tests run the real start in a child: the fixture sets the environment and settings,
// calls g::init, then runs the test's own lambda there. The parent judges the result by the
// child's exit code, its captured error output and the files left in the temporary folder, whose
// path both sides use. What the child should find, such as a disc name, a texture folder or an old
// marker, must therefore be in place before start() is called.
BT_CINEMATIC_SKIP

namespace {

using rt::u32;
namespace g = rt::gfx;
using g::detail::WindowSize;

// An unmeasured area is passed as a null pointer. A usable height of 1000 still takes the full
// 1280 x 960, while 999 shrinks it: 999 - 60 = 939 high and 939 * 4 / 3 = 1252 wide. For 728 the
// height is 668, and 890.67 is cut to 890. An area of 800 x 500 would give less than 640 x 480, so
// that size is the floor. A well-formed J5_WINDOW beats the measured area and may go below that
// floor, down to 320 x 240 here; 300x200, a lone number or a word falls back to the default.
TEST(StartWindow, SizeFollowsTheUsableAreaAndJ5Window) {
  struct Case {
    bool measured;
    WindowSize usable;
    const char* j5Window;
    WindowSize want;
  } cases[] = {
      {true, {1920, 1000}, nullptr, {1280, 960}},
      {true, {1366, 728}, nullptr, {890, 668}},
      {true, {800, 500}, nullptr, {640, 480}},
      {true, {3000, 999}, nullptr, {1252, 939}},
      {false, {}, nullptr, {1280, 960}},
      {false, {}, "300x200", {1280, 960}},
      {false, {}, "320x240", {320, 240}},
      {true, {1366, 728}, "1024x768", {1024, 768}},
      {false, {}, "wide", {1280, 960}},
      {false, {}, "800", {1280, 960}},
  };
  for (const Case& c : cases) {
    const WindowSize got = g::detail::startWindowSize(c.measured ? &c.usable : nullptr, c.j5Window);
    EXPECT_EQ(got.width, c.want.width) << c.usable.width << "x" << c.usable.height << " " << (c.j5Window ? c.j5Window : "");
    EXPECT_EQ(got.height, c.want.height) << c.usable.width << "x" << c.usable.height;
  }
}

// One bad item costs only itself: the good ones before and after it survive in their order. Of the
// eight items here two remain. The others are too small, lack a number or a height, or have a time
// that is huge, not a number or negative.
TEST(ScriptedResize, ItemsTooSmallOrMalformedAreDropped) {
  const std::vector<g::Resize> got = g::parseResizes("2:800x600,1:100x100,5:1024x768,x:1x1,7:640,1e30:800x600,nan:800x600,-1:800x600");
  ASSERT_EQ(got.size(), 2u);
  // The time before the colon becomes ticks at 40,500,000 each: 2 gives 81,000,000, and 5 gives
  // 202,500,000 below.
  EXPECT_EQ(got[0].due, 81'000'000u);
  EXPECT_EQ(got[0].width, 800);
  EXPECT_EQ(got[0].height, 600);
  EXPECT_EQ(got[1].due, 202'500'000u);
  EXPECT_EQ(got[1].width, 1024);
  EXPECT_TRUE(g::parseResizes(nullptr).empty());
  EXPECT_TRUE(g::parseResizes("").empty());
  EXPECT_EQ(g::parseResizes("0.5:160x120").size(), 1u) << "the smallest size is kept";
}

// Builds a zeroed event with just the key fields filled in. The event type and the down flag are
// set from the same argument, so they cannot contradict each other.
sdl3::Event key(sdl3::Keycode k, sdl3::Keymod mod, bool repeat = false, bool down = true) {
  sdl3::Event e{};
  e.key.type = down ? sdl3::EVENT_KEY_DOWN : sdl3::EVENT_KEY_UP;
  e.key.key = k;
  e.key.mod = mod;
  e.key.down = down;
  e.key.repeat = repeat;
  return e;
}

TEST(FullscreenKeys, F11AndAltReturnToggleOnceWhenPressed) {
  EXPECT_TRUE(g::togglesFullscreen(key(sdl3::SDLK_F11, 0)));
  EXPECT_FALSE(g::togglesFullscreen(key(sdl3::SDLK_F11, 0, true))) << "held down: repeats are ignored";
  EXPECT_FALSE(g::togglesFullscreen(key(sdl3::SDLK_F11, 0, false, false))) << "released";
  EXPECT_TRUE(g::togglesFullscreen(key(sdl3::SDLK_RETURN, sdl3::KMOD_LALT)));
  EXPECT_TRUE(g::togglesFullscreen(key(sdl3::SDLK_RETURN, sdl3::KMOD_RALT)));
  EXPECT_FALSE(g::togglesFullscreen(key(sdl3::SDLK_RETURN, 0))) << "Return alone";
  EXPECT_FALSE(g::togglesFullscreen(key(sdl3::SDLK_RETURN, 0x0040))) << "Return with Ctrl";
  EXPECT_FALSE(g::togglesFullscreen(key('a', sdl3::KMOD_LALT)));
}

// Unset means 0, no interval. A number from 2 up is taken as it stands, while "1", "0" and text
// that is no number give the default of 10.
TEST(FrameLog, IntervalFromJ5FrameLog) {
  EXPECT_EQ(g::frameLogSeconds(nullptr), 0u);
  EXPECT_EQ(g::frameLogSeconds("1"), 10u);
  EXPECT_EQ(g::frameLogSeconds("5"), 5u);
  EXPECT_EQ(g::frameLogSeconds("2"), 2u);
  EXPECT_EQ(g::frameLogSeconds("0"), 10u);
  EXPECT_EQ(g::frameLogSeconds("often"), 10u);
}

// Whether a start would open the launcher: the switches, the arguments and
// the setting, in that order of say.
TEST(Launcher, WhoDecidesWhetherItOpens) {
  struct Case {
    const char* disc;
    std::vector<const char*> env;  // NAME=VALUE
    std::vector<const char*> args;
    bool setting;
    bool want;
  } cases[] = {
      {"", {}, {"--no-launcher"}, false, true},
      {"", {"J5_HEADLESS=1", "J5_LAUNCHER=0"}, {}, false, true},
      {"d.iso", {"J5_LAUNCHER=1", "J5_HEADLESS=1"}, {"--no-launcher"}, false, true},
      {"d.iso", {"J5_LAUNCHER=0"}, {"--launcher"}, true, false},
      {"d.iso", {"J5_LAUNCHER=yes"}, {}, true, false},
      {"d.iso", {"J5_LAUNCHER="}, {}, true, true},
      {"d.iso", {"J5_HEADLESS=1"}, {"--launcher"}, true, false},
      {"d.iso", {"J5_BACKGROUND=1"}, {}, true, false},
      {"d.iso", {"J5_INPUT="}, {}, true, false},
      {"d.iso", {"J5_MENU=1"}, {}, true, false},
      {"d.iso", {"J5_HEADLESS=0"}, {}, true, true},
      {"d.iso", {}, {"--no-launcher", "--launcher"}, true, false},
      {"d.iso", {}, {"--fullscreen", "--launcher", "--no-launcher"}, false, true},
      {"d.iso", {}, {}, true, true},
      {"d.iso", {}, {}, false, false},
  };
  // Every variable that a row sets must be listed here, or its value would leak into the rows
  // after it.
  const char* names[] = {"J5_LAUNCHER", "J5_HEADLESS", "J5_BACKGROUND", "J5_INPUT", "J5_MENU"};
  // This test runs in the test process itself, so the setting it overwrites is kept and put back
  // at the end for the tests that follow.
  const bool setting = rt::settings::get().launcher;
  for (const Case& c : cases) {
    for (const char* n : names) unsetenv(n);
    std::string said;
    for (const char* e : c.env) {
      const std::string kv = e;
      // Split at the first equals sign. "J5_INPUT=" gives an empty value, which is set but empty
      // and so a different case from a variable that is absent.
      const size_t eq = kv.find('=');
      setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
      said += kv + " ";
    }
    std::vector<char*> argv = {const_cast<char*>("quorvane")};
    for (const char* a : c.args) {
      argv.push_back(const_cast<char*>(a));
      said += std::string(a) + " ";
    }
    // As in main, the list ends with a null pointer that the count leaves out, hence size() - 1 in
    // the call below.
    argv.push_back(nullptr);
    rt::settings::get().launcher = c.setting;
    EXPECT_EQ(g::detail::launcherWanted(c.disc, int(argv.size() - 1), argv.data()), c.want)
        << "disc '" << c.disc << "' " << said << "setting " << c.setting;
  }
  for (const char* n : names) unsetenv(n);
  rt::settings::get().launcher = setting;
}

// A headless start in a child: marker folder, MSAA setting and what the
// child does once graphics are up.
class Start : public ::testing::Test {
 protected:
  // The order matters: the variables are set before g::init, and the MSAA setting after memInit
  // but before g::init, so that the start sees both. `then` runs in the child once g::init has
  // returned, so what it changes in memory does not reach the parent; it reports through _exit
  // codes, error output or files.
  qvtest::ChildResult start(int msaa, const std::function<void()>& then) {
    return qvtest::runChild([&] {
      setenv("J5_LOG_STDERR", "1", 1);
      setenv("J5_HEADLESS", "1", 1);
      setenv("J5_WINDOW", "320x240", 1);
      setenv("J5_MSAA_CHECK_DIR", dir_.path().c_str(), 1);
      setenv("J5_CACHE_DIR", (dir_.path() + "/cache").c_str(), 1);
      if (!textures_.empty()) setenv("J5_TEXTURES_DIR", textures_.c_str(), 1);
      ASSERT_TRUE(rt::memInit());
      rt::settings::get().msaa = msaa;
      std::string disc = disc_;
      char name[] = "quorvane";
      char* argv[] = {name, nullptr};
      g::init(1, argv, disc, "");
      then();
    });
  }
  // Frames as the filter opens and presents them.
  static void frames(int n) {
    // Each round sends a single byte to open a frame and then ends it, so n is the number of
    // frames the 180-frame MSAA check counts.
    for (int i = 0; i < n; ++i) {
      bt::send({0x00});
      g::endFrame();
    }
  }
  std::string marker() const { return dir_.path() + "/msaa_check.txt"; }
  bool markerThere() const { return std::filesystem::exists(marker()); }
  qvtest::TempDir dir_{"qv_gfx_start"};
  std::string disc_ = "disc.iso";
  std::string textures_;  // J5_TEXTURES_DIR in the child
};

// Searching goes on one character after each hit, so overlapping matches count too.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Start, AnAutomatedStartWithADiscGoesStraightToTheGameSilently) {
  auto r = start(1, [] {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("the launcher is not in this build"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("no launcher asks"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("none found"), std::string::npos) << r.err;
}

// The disc name is cleared before the start because the child reads it there. Two frames are run
// so that a line said once per frame would show up twice in the count.
TEST_F(Start, AnAutomatedStartWithoutADiscSaysNoLauncherAsksOnce) {
  disc_.clear();
  auto r = start(1, [] { frames(2); });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t disc = r.err.find("none found: the launcher asks for it\n");
  const size_t launcher = r.err.find("an automated run: no launcher asks for the disc");
  ASSERT_NE(disc, std::string::npos) << r.err;
  ASSERT_NE(launcher, std::string::npos) << r.err;
  EXPECT_LT(disc, launcher) << "the disc line first";
  EXPECT_EQ(count(r.err, "no launcher asks"), 1u) << r.err;
  EXPECT_EQ(r.err.find("the launcher is not in this build"), std::string::npos) << "it never opens: " << r.err;
}

// The file holds just "x", which is no picture. The pack still counts it as one texture by its
// name, and since no draw asks for it the statistics stay at 0 bound and 0 loaded.
TEST_F(Start, TexturePacksLoadOnceZezedoIsUpAndCountInTheStatistics) {
  textures_ = dir_.path() + "/textures";
  std::filesystem::create_directories(textures_ + "/GKVE7Q");
  std::ofstream(textures_ + "/GKVE7Q/tex1_64x64_00000000000000a1_6.png") << "x";
  auto r = start(1, [] {
    frames(3);
    rt::logf("test", "%s", g::stats().c_str());
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t pack = r.err.find("texture pack " + textures_ + "/GKVE7Q: 1 textures\n");
  ASSERT_NE(pack, std::string::npos) << r.err;
  EXPECT_LT(pack, r.err.find("Zezedo up: ")) << "at start-up, before the first frame";
  EXPECT_EQ(count(r.err, "texture pack "), 1u) << r.err;
  EXPECT_NE(r.err.find("; replacements: 0 bound, 0 loaded (0 MiB), 0 loading\n"), std::string::npos) << r.err;
}

// Tests both sides of the limit: the marker is still there after 179 frames and gone after one
// more. The codes 10, 11 and 12 tell which check failed. _exit leaves at once, without the exit
// handlers of a normal end.
TEST_F(Start, A4xStartKeepsItsMarkerUntilThe180thPresentedFrame) {
  auto r = start(4, [&] {
    if (!markerThere()) _exit(10);
    frames(179);
    if (!markerThere()) _exit(11);
    frames(1);
    if (markerThere()) _exit(12);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("4x MSAA: the game's first pictures shown"), std::string::npos) << r.err;
}

// The text is compared whole, since it is what a user finds in the folder after a hang. No frame
// is presented here, so it is msaaCheckCleanExit and not the frame count that removes the marker.
TEST_F(Start, TheMarkerHoldsItsTwoLinesAndACleanExitRemovesIt) {
  auto r = start(4, [&] {
    std::ifstream in(marker());
    std::stringstream text;
    text << in.rdbuf();
    if (text.str() !=
        "Quorvane: a start with 4x MSAA has not shown the game's first pictures yet. If this file\n"
        "is still here at the next start, that start turns anti-aliasing off.\n")
      _exit(10);
    g::msaaCheckCleanExit();
    if (markerThere()) _exit(11);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// The parent writes the marker to stand for a start that never finished; its content does not
// matter, as "left" is enough. g::init then finds it, removes it and lowers the setting from 4 to
// 1 before `then` looks. With MSAA off no new marker is written.
TEST_F(Start, AMarkerLeftByA4xStartTurnsMsaaOff) {
  std::ofstream(marker()) << "left";
  auto r = start(4, [&] {
    if (markerThere()) _exit(10);
    if (rt::settings::get().msaa != 1) _exit(11);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("anti-aliasing turned off for the next starts: the last start with 4x MSAA ended before the "
                       "game's first pictures (the graphics driver may have hung, or the PC froze) (issue #14; "
                       "DISPLAY > Anti-aliasing turns it on again)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(markerThere()) << "no new check at this start";
}

// The leftover marker must go even though there is nothing to turn off; otherwise it would count
// against a later start with MSAA on.
TEST_F(Start, AMarkerLeftWhileMsaaIsOffIsOnlyRemoved) {
  std::ofstream(marker()) << "left";
  auto r = start(1, [&] {
    if (markerThere()) _exit(10);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("anti-aliasing turned off"), std::string::npos) << r.err;
}

// No frame has been presented, so the check is still running when the fatal line arrives. The
// callback ends the process, so the parent expects a nonzero exit code, both messages and no
// marker.
TEST_F(Start, ALostDeviceDuringTheCheckTurnsMsaaOffThenStops) {
  auto r = start(4, [&] {
    static const char kText[] = "Device lost: the driver hung";
    // The length excludes the terminating null that sizeof counts.
    g::logCallback(ZEZEDO_LOG_FATAL, "zezedo::gpu", kText, u32(sizeof kText - 1));
  });
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("zezedo] fatal zezedo::gpu: Device lost: the driver hung"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the graphics device was lost with 4x MSAA before the game's first pictures"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("FATAL: Zezedo: Device lost: the driver hung"), std::string::npos) << r.err;
  EXPECT_FALSE(markerThere()) << "the check ended";
}

// With MSAA at 1 no check is running, so the same kind of line stops the process but changes no
// setting. The first 17 characters are "Device lost: gone", and the newline in the expected text
// proves that the rest was cut off.
TEST_F(Start, AFatalLineWithoutACheckStopsWithoutTouchingTheSettings) {
  auto r = start(1, [&] {
    // Exactly `length` characters of the message: the rest is not its.
    g::logCallback(ZEZEDO_LOG_FATAL, "zezedo::gpu", "Device lost: gone, and more", 17);
  });
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("FATAL: Zezedo: Device lost: gone\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("settings changed"), std::string::npos) << r.err;
}

TEST_F(Start, J5ZezedoDebugShowsDebugLinesUnlessItIsZero) {
  for (const char* value : {"0", "1"}) {
    // Set in the parent for the child to inherit, and removed as soon as the child is done, so
    // that later tests start without it.
    setenv("J5_ZEZEDO_DEBUG", value, 1);
    auto r = start(1, [] { g::logCallback(ZEZEDO_LOG_DEBUG, "zezedo::gx", "detail", 6); });
    unsetenv("J5_ZEZEDO_DEBUG");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The line must be there exactly when the value is "1"; "0" is set but still means off.
    EXPECT_EQ(r.err.find("zezedo] debug zezedo::gx: detail") != std::string::npos, value[0] == '1')
        << "J5_ZEZEDO_DEBUG=" << value << "\n" << r.err;
  }
}

// The child prints the flag from zezedo's own configuration, so the test sees that the variable
// got that far. The run without the variable comes first and shows that dumps are off by default.
TEST_F(Start, J5TexDumpAlsoTurnsOnZezedosDumps) {
  for (bool on : {false, true}) {
    if (on) setenv("J5_TEX_DUMP", (dir_.path() + "/dumps").c_str(), 1);
    auto r = start(1, [] { rt::logf("test", "zezedo dumps %d", zezedo::g_config.dumpTextures ? 1 : 0); });
    unsetenv("J5_TEX_DUMP");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(on ? "zezedo dumps 1\n" : "zezedo dumps 0\n"), std::string::npos) << on << "\n" << r.err;
  }
}

// The message must appear for "1" and be missing for "0", so setting the variable is not enough to
// skip the wait.
TEST_F(Start, J5NoPrecompileSkipsTheWaitUnlessItIsZero) {
  for (const char* value : {"0", "1"}) {
    setenv("J5_NO_PRECOMPILE", value, 1);
    auto r = start(1, [] {});
    unsetenv("J5_NO_PRECOMPILE");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("shaders not precompiled (setting): ") != std::string::npos, value[0] == '1')
        << "J5_NO_PRECOMPILE=" << value << "\n" << r.err;
  }
}

// A headless start presents nothing, so nothing draws an ImGui frame over
// it: no context is made, frames run and the menu's draw passes over them.
TEST_F(Start, AHeadlessStartMakesNoImGuiContext) {
  auto r = start(1, [] {
    frames(3);
    std::fprintf(stderr, "ImGui context: %s\n", ImGui::GetCurrentContext() ? "made" : "none");
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("ImGui context: none"), std::string::npos) << r.err;
}

// A clean quit shuts the graphics layer down: the pipeline cache writes
// what it has queued and closes its database, so no write-ahead log is left.
TEST_F(Start, AQuitClosesThePipelineCache) {
  // The cache lies in the folder that start() names in J5_CACHE_DIR.
  const std::string db = dir_.path() + "/cache/pipeline_cache.db";
  auto r = start(1, [] {
    frames(3);
    // The child ends here through the quit path instead of returning from the lambda; it is that
    // path which has to close the database.
    rt::quit(0);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The database must exist first, or a missing "-wal" file would prove nothing. SQLite deletes
  // that file when the last connection closes cleanly.
  ASSERT_TRUE(std::filesystem::exists(db)) << r.err;
  EXPECT_FALSE(std::filesystem::exists(db + "-wal")) << "the database was left open";
}

// J5_ZEZEDO_DEBUG is not set here, so the debug line is dropped, while the warning is logged with
// its level and module in front.
TEST_F(Start, DebugLinesAreDroppedAndOthersLoggedUnderZezedo) {
  auto r = start(1, [&] {
    g::logCallback(ZEZEDO_LOG_DEBUG, "zezedo::gx", "hidden", 6);
    g::logCallback(ZEZEDO_LOG_WARNING, "zezedo::gx", "shown", 5);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("hidden"), std::string::npos);
  EXPECT_NE(r.err.find("zezedo] warn zezedo::gx: shown"), std::string::npos) << r.err;
}

}  // namespace
