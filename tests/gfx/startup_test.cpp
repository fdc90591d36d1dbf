// Graphics start-up and the frame's rules: the window size, scripted resizes,
// the fullscreen keys and the frame-log interval as tables; the multisampling
// start check and zezedo's fatal lines through the real start-up, headless on
// llvmpipe, each start in a child process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge_support.h"
#include "child.h"
#include "gfx/frame.h"
#include "gfx/startup.h"
#include "runtime/base/quit_calls.h"
#include "runtime/settings/settings.h"
#include "session/startup_calls.h"
#include "tempdir.h"

BT_CINEMATIC_SKIP

namespace {

using rt::u32;
namespace g = rt::gfx;
using g::detail::WindowSize;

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

TEST(ScriptedResize, ItemsTooSmallOrMalformedAreDropped) {
  const std::vector<g::Resize> got = g::parseResizes("2:800x600,1:100x100,5:1024x768,x:1x1,7:640");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].due, 81'000'000u);
  EXPECT_EQ(got[0].width, 800);
  EXPECT_EQ(got[0].height, 600);
  EXPECT_EQ(got[1].due, 202'500'000u);
  EXPECT_EQ(got[1].width, 1024);
  EXPECT_TRUE(g::parseResizes(nullptr).empty());
  EXPECT_TRUE(g::parseResizes("").empty());
  EXPECT_EQ(g::parseResizes("0.5:160x120").size(), 1u) << "the smallest size is kept";
}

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

TEST(FrameLog, IntervalFromJ5FrameLog) {
  EXPECT_EQ(g::frameLogSeconds(nullptr), 0u);
  EXPECT_EQ(g::frameLogSeconds("1"), 10u);
  EXPECT_EQ(g::frameLogSeconds("5"), 5u);
  EXPECT_EQ(g::frameLogSeconds("2"), 2u);
  EXPECT_EQ(g::frameLogSeconds("0"), 10u);
  EXPECT_EQ(g::frameLogSeconds("often"), 10u);
}

// A headless start in a child: marker folder, MSAA setting and what the
// child does once graphics are up.
class Start : public ::testing::Test {
 protected:
  qvtest::ChildResult start(int msaa, const std::function<void()>& then) {
    return qvtest::runChild([&] {
      setenv("J5_LOG_STDERR", "1", 1);
      setenv("J5_HEADLESS", "1", 1);
      setenv("J5_WINDOW", "320x240", 1);
      setenv("J5_MSAA_CHECK_DIR", dir_.path().c_str(), 1);
      setenv("J5_CACHE_DIR", (dir_.path() + "/cache").c_str(), 1);
      ASSERT_TRUE(rt::memInit());
      rt::settings::get().msaa = msaa;
      std::string disc = "disc.iso";
      char name[] = "quorvane";
      char* argv[] = {name, nullptr};
      g::init(1, argv, disc, "");
      then();
    });
  }
  // Frames as the filter opens and presents them.
  static void frames(int n) {
    for (int i = 0; i < n; ++i) {
      bt::send({0x00});
      g::endFrame();
    }
  }
  std::string marker() const { return dir_.path() + "/msaa_check.txt"; }
  bool markerThere() const { return std::filesystem::exists(marker()); }
  qvtest::TempDir dir_{"qv_gfx_start"};
};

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

TEST_F(Start, AMarkerLeftWhileMsaaIsOffIsOnlyRemoved) {
  std::ofstream(marker()) << "left";
  auto r = start(1, [&] {
    if (markerThere()) _exit(10);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("anti-aliasing turned off"), std::string::npos) << r.err;
}

TEST_F(Start, ALostDeviceDuringTheCheckTurnsMsaaOffThenStops) {
  auto r = start(4, [&] {
    static const char kText[] = "Device lost: the driver hung";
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

TEST_F(Start, AFatalLineWithoutACheckStopsWithoutTouchingTheSettings) {
  auto r = start(1, [&] {
    // Exactly `length` characters of the message: the rest is not its.
    g::logCallback(ZEZEDO_LOG_FATAL, "zezedo::gpu", "Device lost: gone, and more", 17);
  });
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("FATAL: Zezedo: Device lost: gone\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("settings changed"), std::string::npos) << r.err;
}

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
