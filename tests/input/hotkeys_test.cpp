// Hotkey chords, the longest chord, modifiers muting the game, and
// capturing a new binding, with the held sets given by the test.
#include "input/hotkeys.h"
#include "input_fixture.h"
#include "runtime/base/timebase.h"
#include "runtime/settings/settings.h"
#include "child.h"

namespace inputtest {
namespace {

namespace hk = rt::hotkeys;

// SDL gamepad buttons.
constexpr int kSouth = 0, kBack = 4, kStart = 6, kLB = 9, kRB = 10, kRight = 14;

std::vector<std::pair<int, int>> g_requests;

class Hotkeys : public Input {
 protected:
  void SetUp() override {
    Input::SetUp();
    rt::input::Neighbours n = rt::input::neighbours();
    n.stateRequest = [](int kind, int slot) { g_requests.push_back({kind, slot}); };
    rt::input::setNeighbours(n);
    g_requests.clear();
    hk::detail::setHeldForTest(&pad_, &keys_);
  }
  void tick(std::vector<int> pad, std::vector<int> keys = {}) {
    pad_ = std::move(pad);
    keys_ = std::move(keys);
    hk::tick();
  }
  std::vector<int> pad_, keys_;
};

TEST_F(Hotkeys, AChordFiresOncePerPressOnItsLastMember) {
  tick({kBack});
  EXPECT_TRUE(g_requests.empty());
  EXPECT_TRUE(hk::muteGame()) << "back is bound to no game control";
  tick({kBack, kRB});
  tick({kBack, kRB});
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0], std::make_pair(1, 1));
  tick({kBack});
  EXPECT_TRUE(hk::muteGame());
  tick({kBack, kRB});
  EXPECT_EQ(g_requests.size(), 2u);
  tick({kRB});
  EXPECT_TRUE(hk::muteGame()) << "muted until the chord's buttons are up";
  tick({});
  EXPECT_FALSE(hk::muteGame());
  // Keys: F8 loads.
  tick({}, {int(65)});
  EXPECT_EQ(g_requests.back(), std::make_pair(2, 1));
}

TEST_F(Hotkeys, TheLongerChordWins) {
  rt::settings::get().hotkey_pad[5] = "rightshoulder";
  tick({kRB, kBack});
  EXPECT_EQ(g_requests.size(), 1u) << "only the pair acts";
  EXPECT_EQ(takeLog().find("log marker"), std::string::npos);
  tick({});
  tick({kRB});
  EXPECT_NE(takeLog().find("marker 1 (the player pressed the marker hotkey)"), std::string::npos);
  tick({kRB, kBack});
  EXPECT_EQ(g_requests.size(), 2u);
}

TEST_F(Hotkeys, SlotsWrapAndTriggersCount) {
  rt::settings::get().state_slot = 8;
  tick({kBack, kRight});
  EXPECT_EQ(rt::settings::get().state_slot, 1);
  tick({});
  tick({kBack, 13});
  EXPECT_EQ(rt::settings::get().state_slot, 8);
  rt::settings::get().hotkey_pad[0] = "start + lefttrigger";
  tick({});
  tick({kStart, 104});
  EXPECT_EQ(g_requests.size(), 1u);
}

TEST_F(Hotkeys, ChordTextsParseWithStraySpacesAndFailWhole) {
  EXPECT_EQ(hk::detail::parse("  back +  rightshoulder ", true), (std::vector<int>{kBack, kRB}));
  EXPECT_TRUE(hk::detail::parse("back + nothing", true).empty());
  EXPECT_EQ(hk::detail::parse("back + back", true), (std::vector<int>{kBack}));
  EXPECT_EQ(hk::detail::parse("righttrigger", true), (std::vector<int>{105}));
  EXPECT_TRUE(hk::detail::parse("leftx", true).empty());
  EXPECT_EQ(hk::detail::parse("F5 + Left Shift", false), (std::vector<int>{62, 225}));
  rt::settings::get().hotkey_pad[1] = "back + nothing";
  EXPECT_EQ(hk::label(1, true), "-");
}

TEST_F(Hotkeys, CaptureRecordsTheOrderOfFirstPress) {
  hk::captureStart(0, true);
  const std::vector<std::vector<int>> frames = {{kSouth}, {}, {kLB}, {kLB, kBack}, {kLB, kBack, kSouth, kRB, kStart},
                                                {kLB}};
  for (const auto& f : frames) {
    pad_ = f;
    hk::captureTick();
  }
  EXPECT_FALSE(hk::capturing());
  EXPECT_EQ(rt::settings::get().hotkey_pad[0], "leftshoulder + back + a + rightshoulder");
  EXPECT_NE(takeLog().find("controller bound to leftshoulder + back + a + rightshoulder"), std::string::npos);
  hk::captureStart(1, false);
  keys_ = {};
  hk::captureTick();
  keys_ = {41};
  hk::captureTick();
  EXPECT_FALSE(hk::capturing()) << "Escape cancels";
  EXPECT_EQ(rt::settings::get().hotkey_keys[1], "F8");
}

TEST_F(Hotkeys, NothingFiresWhileTheMenuIsOpen) {
  game().menu = true;
  tick({kBack, kRB});
  EXPECT_TRUE(g_requests.empty());
  game().menu = false;
  tick({kBack, kRB});
  EXPECT_EQ(g_requests.size(), 1u) << "a chord still held when the menu closes fires";
}

// The scripted self test of an automated run: its own virtual pad, read
// through SDL and the pads like a player's, on the guest clock.
class HotkeySelfTest : public Input {};

TEST_F(HotkeySelfTest, PlaysTheChordsOnItsOwnPad) {
  qvtest::setEnv("J5_INPUT", "");
  qvtest::setEnv("J5_HOTKEY_TEST", "0.5");
  rt::input::Neighbours n = rt::input::neighbours();
  n.stateRequest = [](int kind, int slot) { g_requests.push_back({kind, slot}); };
  rt::input::setNeighbours(n);
  g_requests.clear();
  start();
  const rt::u64 t0 = now();
  // Four retraces' time a round keeps it short; each step still spans polls.
  while (now() - t0 < 17 * rt::kTbHz) {
    retrace();
    advance(3.0 / 60);
    hk::tick();
  }
  unsetenv("J5_HOTKEY_TEST");
  unsetenv("J5_INPUT");
  const std::string log = takeLog();
  EXPECT_NE(log.find("test: virtual gamepad attached"), std::string::npos) << log;
  // Back + RB saves to slot 1, Back + LB loads it, Back + Right moves on.
  EXPECT_EQ(g_requests, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}}));
  EXPECT_EQ(rt::settings::get().state_slot, 2);
  // Each line tells the state before its step: held, Back mutes the game
  // and port 1 shows a controller at rest.
  EXPECT_NE(log.find("test: back down (menu 0, game muted 0, port 1 buttons 0080)"), std::string::npos) << log;
  EXPECT_NE(log.find("test: rb up (menu 0, game muted 1, port 1 buttons 0080)"), std::string::npos) << log;
  EXPECT_NE(log.find("test: back alone up (menu 0, game muted 1, port 1 buttons 0080)"), std::string::npos) << log;
}

}  // namespace
}  // namespace inputtest
