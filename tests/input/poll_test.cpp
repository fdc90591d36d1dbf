// The input poll on SDL2's virtual pads: the shaped reports, port-1
// take-over, the kvr2 layout in play and in menus, Start pulses, lowering
// the weapon, the game's controller port and its rumble, the menu's
// neutral reports, the joystick thread's lock, scripts and the keyboard.
#include <thread>

#include "child.h"
#include "input/internal.h"
#include "input_fixture.h"
#include "platform/sdl/input/gamepad.h"
#include "runtime/base/timebase.h"
#include "runtime/settings/settings.h"
#include "zezedo/lib/input/pad/controls.hpp"
#include "zezedo/lib/input/pad/identity.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"
#include "zezedo/lib/input/router.hpp"

namespace inputtest {
namespace {

using rt::u16;
using rt::u8;

// Button bits of a pad report. A controller at rest reports 0x0080 rather than 0, so the tests
// below either test single bits or mask with 0x1F7F, which drops that bit.
constexpr u16 kA = 0x0100, kB = 0x0200, kX = 0x0400, kY = 0x0800, kStart = 0x1000, kZ = 0x0010;

rt::u64 sourceOf(const VirtualPad& pad) { return zezedo::input::source_for_gamepad(pad.instance()); }
// The report keeps a stick byte with its top bit flipped, so rest is 0x80. Flipping it back gives
// a signed offset: 0xD7 becomes 0x57, which is 87.
int8_t sx(const rt::PadReport& r) { return int8_t(r.stickX ^ 0x80); }
int8_t sy(const rt::PadReport& r) { return int8_t(r.stickY ^ 0x80); }

class Poll : public Input {};

TEST_F(Poll, AStickReachesThePadRecordShapedForTheGame) {
  start();
  VirtualPad pad(0x045E, 0x028E, "Poll Pad");
  ASSERT_TRUE(pad.attached());
  retrace();
  EXPECT_EQ(report(0).present, 1);
  EXPECT_EQ(report(0).buttons, 0x0080);
  EXPECT_EQ(report(0).stickX, 0x80);
  EXPECT_EQ(report(1).present, 0) << "a port without a controller shows none";
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
  retrace();
  // The default curve is the game's own: full right is 87, the C-stick's 74.
  EXPECT_EQ(sx(report(0)), 87);
  EXPECT_EQ(int8_t(report(0).substickX ^ 0x80), -74);
  // Half down: (0.5 - 0.15) / 0.85 of 72 is 30 steps.
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  // SDL counts down as positive and the game counts it as negative. The 30 steps are added to a
  // base of 15, which gives -45; full travel is 15 + 72 = 87 in the same way.
  pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 16384);
  retrace();
  EXPECT_EQ(sx(report(0)), 0);
  EXPECT_EQ(sy(report(0)), -45);
  // Pushed into the corner, the vector is pulled back onto the circle.
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  // The circle applies to the 72 steps before the base of 15 is added: 72 / sqrt(2) is about 51 on
  // each axis, and 51 + 15 = 66. Scaling the finished 87 instead would give about 62.
  pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
  retrace();
  EXPECT_EQ(sx(report(0)), 66);
  EXPECT_EQ(sy(report(0)), -66);
}

TEST_F(Poll, ATriggerOrStickPastItsThresholdTakesPortOne) {
  start();
  VirtualPad a(0x045E, 0x028E, "Pad A"), b(0x054C, 0x09CC, "Pad B");
  ASSERT_TRUE(a.attached() && b.attached());
  retrace();
  retrace();
  ASSERT_EQ(zezedo::pad::port_controller(0), sourceOf(a));
  // Each row sits on or just past a limit: a trigger must exceed 16000 and a stick 24000 in either
  // direction. The raw trigger values come from triggerRaw because SDL2 rescales that axis before
  // the poll sees it.
  const struct {
    VirtualPad* pad;
    int axis;
    int16_t raw;
    bool takes;
  } steps[] = {
      {&b, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, triggerRaw(16000), false},
      {&b, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, triggerRaw(16001), true},
      {&b, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN, false},
      {&a, SDL_CONTROLLER_AXIS_LEFTX, 24000, false},
      {&a, SDL_CONTROLLER_AXIS_LEFTX, -24000, false},
      {&a, SDL_CONTROLLER_AXIS_LEFTX, -24001, true},
  };
  // Port 1 stays with its last taker. Pad B gets it at 16001 and keeps it when its trigger is let
  // go and while pad A's stick is at 24000 and -24000; pad A gets it back at -24001.
  VirtualPad* owner = &a;
  for (const auto& s : steps) {
    s.pad->axis(s.axis, s.raw);
    retrace();
    if (s.takes) owner = s.pad;
    EXPECT_EQ(zezedo::pad::port_controller(0), sourceOf(*owner)) << s.pad->instance() << " axis " << s.axis << " " << s.raw;
    // The stick is centred between rows, so that each push starts from rest and is judged by
    // itself.
    if (s.axis == SDL_CONTROLLER_AXIS_LEFTX) {
      s.pad->axis(s.axis, 0);
      retrace();
    }
  }
  // The log gives a pressed button as the reason even though a stick caused this take-over.
  EXPECT_NE(takeLog().find("port 1: 'Pad A' (vid 045e, pid 028e) took over, a button was pressed"), std::string::npos);
}

TEST_F(Poll, APadPluggedInWithAButtonHeldTakesPortOneOnlyAfterANewPress) {
  start();
  VirtualPad a(0x045E, 0x028E, "Pad A");
  retrace();
  VirtualPad b(0x045E, 0x02EA, "Pad B");
  // The button goes down before any poll has seen pad B, so there is no change from up to down to
  // count as a press. Two polls with it held must leave port 1 with pad A; only the release and
  // the second press move it.
  b.button(SDL_CONTROLLER_BUTTON_A, true);
  retrace();
  retrace();
  EXPECT_EQ(zezedo::pad::port_controller(0), sourceOf(a));
  b.button(SDL_CONTROLLER_BUTTON_A, false);
  retrace();
  b.button(SDL_CONTROLLER_BUTTON_A, true);
  retrace();
  EXPECT_EQ(zezedo::pad::port_controller(0), sourceOf(b));
}

TEST_F(Poll, Kvr2LayoutGivesTheFaceButtonsTheirPlayAndMenuMeanings) {
  start();
  VirtualPad pad(0x045E, 0x028E);
  retrace();
  // In play the layout swaps A and X between the south and west buttons, while B, Y and Z stay the
  // same in both modes.
  const struct {
    int button;
    u16 inPlay, inMenu;
  } rows[] = {{SDL_CONTROLLER_BUTTON_A, kX, kA},
              {SDL_CONTROLLER_BUTTON_X, kA, kX},
              {SDL_CONTROLLER_BUTTON_B, kB, kB},
              {SDL_CONTROLLER_BUTTON_Y, kY, kY},
              {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kZ, kZ}};
  for (const auto& r : rows)
    for (bool play : {true, false}) {
      game().inPlay = game().world = play;
      pad.button(r.button, true);
      retrace();
      EXPECT_EQ(report(0).buttons & 0x1F7F, play ? r.inPlay : r.inMenu)
          << r.button << " in play " << play << " phys " << rt::input::s_phys << " valid " << rt::input::s_physValid
          << " present " << int(report(0).present);
      // The release gets a poll of its own before the mode changes, so no button is held across
      // the switch between play and menu.
      pad.button(r.button, false);
      retrace();
    }
  // The last round left the game out of play, so this answer tells which layout is chosen and not
  // whether its play meanings apply at the moment.
  EXPECT_TRUE(rt::input::kvr2LayoutInUse());
  // The GameCube layout leaves the bindings' own buttons.
  rt::settings::get().button_layout = 1;
  game().inPlay = game().world = true;
  pad.button(SDL_CONTROLLER_BUTTON_A, true);
  retrace();
  EXPECT_EQ(report(0).buttons & 0x1F7F, kA);
}

TEST_F(Poll, StartInPlayIsAPausePulseAndInMenusIsHeldThrough) {
  start();
  VirtualPad pad(0x045E, 0x028E);
  retrace();
  game().inPlay = game().world = true;
  pad.button(SDL_CONTROLLER_BUTTON_START, true);
  // One character per poll: s is Start alone, b is Start with B, and a dot is neither. The pulse
  // is Start for 12 polls with B inside it for 7, from the fourth to the tenth, and then nothing
  // although the button is still down.
  std::string seen;
  for (int i = 0; i < 16; ++i) {
    retrace();
    const u16 b = report(0).buttons;
    seen += (b & kStart) ? ((b & kB) ? 'b' : 's') : '.';
  }
  EXPECT_EQ(seen, "sssbbbbbbbss....") << "held: the pulse does not repeat";
  EXPECT_NE(takeLog().find("Menu: pause (the game's Start + B)"), std::string::npos);
  // Start has been held all along. Once the game is out of play it passes straight through, with
  // no new press needed, and it ends on the poll after the release. The 3D scene flag stays true,
  // so inPlay alone decides this.
  game().inPlay = false;
  seen.clear();
  for (int i = 0; i < 3; ++i) {
    retrace();
    seen += (report(0).buttons & kStart) ? 's' : '.';
  }
  pad.button(SDL_CONTROLLER_BUTTON_START, false);
  retrace();
  seen += (report(0).buttons & kStart) ? 's' : '.';
  EXPECT_EQ(seen, "sss.");
}

TEST_F(Poll, LowerWeaponPlaysYThenLetsAGoUntilItIsReleased) {
  start();
  VirtualPad pad(0x045E, 0x028E);
  retrace();
  game().inPlay = game().world = true;
  pad.button(SDL_CONTROLLER_BUTTON_X, true);  // west: A in play
  retrace();
  pad.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
  // Capital Y is Y with A, small y is Y alone. Y lasts 10 polls and the held A survives only the
  // first 4 of them. A stays off after Y ends, since returning while still held would look like a
  // fresh press to the game.
  std::string seen;
  for (int i = 0; i < 14; ++i) {
    retrace();
    const u16 b = report(0).buttons;
    seen += (b & kY) ? ((b & kA) ? 'Y' : 'y') : ((b & kA) ? 'A' : '.');
  }
  EXPECT_EQ(seen, "YYYYyyyyyy....");
  pad.button(SDL_CONTROLLER_BUTTON_X, false);
  retrace();
  pad.button(SDL_CONTROLLER_BUTTON_X, true);
  retrace();
  EXPECT_EQ(report(0).buttons & (kA | kY), kA) << "the player's next A counts again";
}

TEST_F(Poll, TheGamesControllerPortMovesTheReportAndItsRumble) {
  start();
  VirtualPad pad(0x045E, 0x028E);
  retrace();
  // The setting counts ports from 1, while report and rumble count from 0, so port 3 is index 2.
  rt::settings::get().controller_port = 3;
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  retrace();
  EXPECT_EQ(report(0).present, 0);
  EXPECT_EQ(report(2).present, 1);
  EXPECT_EQ(sx(report(2)), 87);
  EXPECT_NE(takeLog().find("the controller is on port 3 for the game (port 1 empty)"), std::string::npos);
  pad.calls.clear();
  rt::input::rumble(0, 1);
  // The request reaches the virtual pad by the time the window's events are handled, so the
  // recorded calls are checked only after an update.
  update();
  EXPECT_TRUE(pad.calls.empty()) << "the game's port 1 is empty";
  rt::input::rumble(2, 1);
  update();
  ASSERT_FALSE(pad.calls.empty());
  // Any rumble call other than the all-zero stop is accepted, which keeps the test free of exact
  // motor strengths.
  EXPECT_EQ(pad.calls.back().rfind("rumble ", 0), 0u) << pad.calls.back();
  EXPECT_NE(pad.calls.back(), "rumble 0 0");
}

TEST_F(Poll, TheMenuHoldsReportsNeutralUntilHeldButtonsAreReleased) {
  start();
  VirtualPad pad(0x045E, 0x028E);
  retrace();
  pad.button(SDL_CONTROLLER_BUTTON_B, true);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  game().menu = true;
  retrace();
  // The controller still counts as present while the menu is open, so the game sees a pad at rest
  // and not one that was pulled out.
  EXPECT_EQ(report(0).present, 1);
  EXPECT_EQ(report(0).buttons, 0x0080);
  EXPECT_EQ(report(0).stickX, 0x80);
  game().menu = false;
  retrace();
  EXPECT_EQ(report(0).buttons, 0x0080) << "B still held from the menu";
  EXPECT_EQ(report(0).stickX, 0x80);
  // The held B keeps the whole report neutral, stick included. The stick was never centred, yet it
  // counts again as soon as B is up, so only held buttons prolong the wait.
  pad.button(SDL_CONTROLLER_BUTTON_B, false);
  retrace();
  EXPECT_EQ(sx(report(0)), 87);
}

TEST_F(Poll, AHeldJoystickLockLeavesThePollOnItsLastReads) {
  start();
  // The joystick thread starts in its own time, so it is given about two seconds of real time; the
  // test's guest clock does not move here.
  for (int i = 0; i < 2000 && !rt::input::detail::joystickThreadRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(rt::input::detail::joystickThreadRunning());
  VirtualPad pad(0x045E, 0x028E);
  retrace();
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  retrace();
  ASSERT_EQ(sx(report(0)), 87);
  std::atomic<bool> held{false}, release{false};
  // Stands in for a joystick thread that is busy inside its lock. The test waits for held before
  // going on, so the polls below surely meet a taken mutex.
  std::thread holder([&] {
    std::lock_guard<std::mutex> g(rt::input::detail::joyMutex());
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  // A settling retrace would lock the same mutex and wait for ever, because release is set further
  // down on this very thread.
  retrace(false);
  retrace(false);
  EXPECT_EQ(sx(report(0)), 87) << "the saved read, mapped again";
  rt::input::TriggerView view;
  // With the lock taken the trigger query answers -1 instead of waiting for it.
  EXPECT_EQ(rt::input::port1Triggers(view), -1);
  // This must come before the join, since the holder leaves its loop only when release is set.
  release = true;
  holder.join();
  retrace();
  EXPECT_EQ(sx(report(0)), -87);
}

TEST_F(Poll, InputScriptHoldsButtonsAndTriggersOnItsFrames) {
  // Entries are frame:button*frames. LT200 has no length and lasts 6 frames. The empty entry, the
  // unknown FOO and the frame x are skipped without losing the others, which leaves the 3 presses
  // in the log.
  qvtest::setEnv("J5_INPUT", "3:START*2,5:LT200,,6:A*1,2:FOO,x:B");
  start();
  std::string starts, as, lts;
  for (int i = 0; i < 14; ++i) {
    retrace();
    const rt::PadReport r = report(0);
    starts += (r.buttons & kStart) ? 's' : '.';
    as += (r.buttons & kA) ? 'a' : '.';
    // A scripted trigger depth sets only the analog value; bit 0x0040 must stay clear.
    lts += r.triggerL == 200 && !(r.buttons & 0x0040) ? 'l' : '.';
  }
  unsetenv("J5_INPUT");
  // 59.94 frames a second at 60 retraces: poll n is frame n for a while.
  EXPECT_EQ(starts, "...ss.........");
  EXPECT_EQ(as, "......a.......");
  EXPECT_EQ(lts, ".....llllll...");
  EXPECT_NE(takeLog().find("3 scripted presses"), std::string::npos);
}

TEST_F(Poll, KeysDriveTheSticksWithShiftWalking) {
  qvtest::setEnv("J5_KEY_SCRIPT",
                 "0:w*0.1,0:d*0.1,0.2:w*0.1,0.2:d*0.1,0.2:Left Shift*0.1,0.4:w*0.1,0.6:w*0.1,0.6:Left Shift*0.1,"
                 "0.8:i*0.1,0.8:l*0.1,1:nosuchkey");
  start();
  const struct {
    double at;
    int x, y, cx, cy;
  } rows[] = {{0.0, 66, 66, 0, 0}, {0.2, 35, 35, 0, 0}, {0.4, 0, 87, 0, 0}, {0.6, 0, 44, 0, 0}, {0.8, 0, 0, 74, 74}};
  const rt::u64 t0 = now();
  // The rows must rise in time because the clock only moves forward. The margin of 0.02 s is
  // longer than one poll (1/60 s), so the last poll before the check falls at least 0.003 s into
  // the row's key window, well before its end at 0.1 s.
  for (const auto& r : rows) {
    while (double(now() - t0) / rt::kTbHz < r.at + 0.02) retrace();
    const rt::PadReport p = report(0);
    EXPECT_EQ(sx(p), r.x) << r.at;
    EXPECT_EQ(sy(p), r.y) << r.at;
    EXPECT_EQ(int8_t(p.substickX ^ 0x80), r.cx) << r.at;
    EXPECT_EQ(int8_t(p.substickY ^ 0x80), r.cy) << r.at;
  }
  unsetenv("J5_KEY_SCRIPT");
  const std::string log = takeLog();
  EXPECT_NE(log.find("J5_KEY_SCRIPT: no key 'nosuchkey'"), std::string::npos);
  EXPECT_NE(log.find("keyboard and mouse: Trevanine layout B (keyboard and mouse)"), std::string::npos);
  EXPECT_NE(log.find("prompts and controls follow the keyboard and mouse"), std::string::npos);
}

TEST_F(Poll, MouseLookPaysOutMotionOverThePolls) {
  // The key script's motion counts on every poll inside its window.
  qvtest::setEnv("J5_KEY_SCRIPT", "0:mx10*0.01,1:mx200*0.01,2:mx400*0.01");
  start();
  game().inPlay = game().world = game().firstPerson = true;
  const struct {
    double at;
    std::vector<int> bytes;
  } rows[] = {{0, {23, 0}}, {1, {74, 74, 52, 0}}, {2, {74, 74, 74, 74, 0}}};
  const rt::u64 t0 = now();
  for (const auto& r : rows) {
    while (double(now() - t0) / rt::kTbHz < r.at) advance(1.0 / 600);
    std::vector<int> got;
    for (size_t i = 0; i < r.bytes.size(); ++i) {
      retrace();
      got.push_back(sx(report(0)));
    }
    EXPECT_EQ(got, r.bytes) << r.at;
  }
  unsetenv("J5_KEY_SCRIPT");
}

// Layout A: Tab pauses and Escape opens the radio, but not with Alt held
// (switching windows), in play or out of it.
TEST_F(Poll, AltTabLeavesTheGameAlone) {
  rt::settings::get().keyboard_layout = 1;
  qvtest::setEnv("J5_KEY_SCRIPT", "0:Left Alt*0.9,0.1:Tab*0.1,0.3:Escape*0.1,0.6:Tab*0.1,1.2:Tab*0.1");
  start();
  const rt::u64 t0 = now();
  int started = 0;
  // Runs polls up to a time counted from t0 and adds up those that report Start, so started
  // carries over from one phase to the next.
  auto until = [&](double at) {
    while (double(now() - t0) / rt::kTbHz < at) {
      retrace();
      started += (report(0).buttons & kStart) != 0;
    }
  };
  game().inPlay = game().world = true;
  until(0.5);
  game().inPlay = game().world = false;
  until(1.0);
  // The script was taken in at the start, so clearing the variable here does not stop the Tab at
  // 1.2 s.
  unsetenv("J5_KEY_SCRIPT");
  EXPECT_EQ(started, 0);
  const std::string log = takeLog();
  EXPECT_EQ(log.find("pause key"), std::string::npos) << log;
  EXPECT_EQ(log.find("tallcom"), std::string::npos) << log;
  // Tab alone, in play: the pause pulse.
  game().inPlay = game().world = true;
  // The log was emptied just above, so the pause line found next can only come from this last
  // phase.
  until(1.4);
  EXPECT_NE(takeLog().find("pause key: pause (the game's Start + B)"), std::string::npos);
  EXPECT_GT(started, 0);
}

TEST_F(Poll, EnterAtTheTitleIsStartThenA) {
  // Return stays down for a second, far longer than the 16 polls watched, so the sequence of 4
  // polls of Start, a gap of 2 and 7 polls of A comes from a single press.
  qvtest::setEnv("J5_KEY_SCRIPT", "0:Return*1");
  start();
  game().title = true;
  std::string seen;
  for (int i = 0; i < 16; ++i) {
    retrace();
    const u16 b = report(0).buttons;
    seen += (b & kStart) ? 's' : (b & kA) ? 'a' : '.';
  }
  unsetenv("J5_KEY_SCRIPT");
  EXPECT_EQ(seen, "ssss..aaaaaaa...") << "held Return does not restart it";
}

TEST_F(Poll, LayoutTestWalksTheFaceButtonsAndEndsWithARadioPulse) {
  qvtest::setEnv("J5_LAYOUT_TEST", "0.5");
  start();
  game().inPlay = game().world = true;
  int pulses = 0;
  for (int i = 0; i < 60 * 8; ++i) {
    retrace();
    // Counts polls with Start and A down together, not separate pulses: the 7 expected below are
    // the length of one radio pulse.
    pulses += (report(0).buttons & (kStart | kA)) == (kStart | kA);
  }
  unsetenv("J5_LAYOUT_TEST");
  const std::string log = takeLog();
  // No pad: the scripted buttons reach the game through a controller at rest.
  for (const char* line : {"layout test: A (south) -> the game's buttons 0400 (in play 1, the 3D scene 1)",
                           "layout test: X (west) -> the game's buttons 0100 (in play 1, the 3D scene 1)",
                           "layout test: B (east) -> the game's buttons 0200", "layout test: Y (north) -> the game's buttons 0800",
                           "layout test: RB -> the game's buttons 0010", "View: tallcom (the game's Start + A)",
                           "layout test: pulse -> the game's buttons 1100"}) {
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << line << "\n" << log;
    // The search goes on one character past the first match, so a repeated line fails. For a
    // missing line, npos + 1 wraps to 0 and only the check above fails.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "once: " << line;
  }
  EXPECT_EQ(pulses, 7);
}

TEST_F(Poll, PadScriptReplacesThePadsButtonsFromItsFirstEntry) {
  // Times and lengths are in seconds. The unknown name at 9 is not counted, which leaves 2 presses
  // in the log.
  qvtest::setEnv("J5_PAD_SCRIPT", "0.5:south*0.5,1.5:view,9:nonsense");
  const rt::u64 t0 = now();
  start();
  VirtualPad pad(0x045E, 0x028E);
  retrace();
  pad.button(SDL_CONTROLLER_BUTTON_B, true);  // east: B
  retrace();
  EXPECT_EQ(report(0).buttons & 0x1F7F, kB) << "the pad's own buttons until the script begins";
  while (double(now() - t0) / rt::kTbHz < 0.7) retrace();
  EXPECT_EQ(report(0).buttons & 0x1F7F, kA) << "south in a menu; the pad's east no longer counts";
  int radio = 0;
  while (double(now() - t0) / rt::kTbHz < 2.5) {
    retrace();
    radio += (report(0).buttons & (kStart | kA)) == (kStart | kA);
  }
  unsetenv("J5_PAD_SCRIPT");
  EXPECT_EQ(radio, 7);
  const std::string log = takeLog();
  EXPECT_NE(log.find("2 scripted controller presses (J5_PAD_SCRIPT)"), std::string::npos) << log;
  EXPECT_NE(log.find("script: View"), std::string::npos);
}

}  // namespace
}  // namespace inputtest

namespace inputtest {
namespace {

// The prompts show, for GameCube A, B, X and Y, the first face button each
// is bound to on port 1's controller.
TEST_F(Poll, ThePromptFacesAreTheFirstFaceButtonsBoundOnPortOne) {
  start();
  EXPECT_EQ(rt::input::port1FaceButtons(), (std::array<int, 4>{-1, -1, -1, -1})) << "no controller";
  VirtualPad pad(0x045E, 0x028E);
  retrace();
  const rt::u64 source = sourceOf(pad);
  // The expected faces are those of the controller that owns port 1, so the bindings set below
  // only matter if this pad is the owner.
  ASSERT_EQ(zezedo::pad::port_controller(0), source);
  namespace zb = zezedo::binding;
  using In = zb::PhysicalInput;
  auto button = [](uint32_t b) { return zb::Binding{In{0, In::GamepadButton{b}}}; };
  const zezedo::pad::ProfileTarget target{zezedo::pad::ProfileTarget::Controller, source};
  const zezedo::pad::PadControls& c = zezedo::pad::controls();
  // A: a shoulder and a stick direction, then north; B: south; X: only a
  // shoulder; Y: east then west.
  ASSERT_TRUE(
      zezedo::pad::set_binding(target, c.a,
                               {button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER),
                                zb::Binding{In{0, In::GamepadAxis{0, zb::AxisDirection::Positive}}}, button(3)}));
  ASSERT_TRUE(zezedo::pad::set_binding(target, c.b, {button(0)}));
  ASSERT_TRUE(zezedo::pad::set_binding(target, c.x, {button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)}));
  ASSERT_TRUE(zezedo::pad::set_binding(target, c.y, {button(1), button(2)}));
  // The result is in the order A, B, X, Y and holds SDL button numbers. A skips the shoulder and
  // the stick and gives 3, X has no face button and gives -1, and Y takes 1 because it is listed
  // before 2.
  EXPECT_EQ(rt::input::port1FaceButtons(), (std::array<int, 4>{3, 0, -1, 1}));
}

}  // namespace
}  // namespace inputtest
