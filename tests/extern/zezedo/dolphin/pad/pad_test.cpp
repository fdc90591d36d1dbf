// The PAD calls without controllers: the clamps as tables, PADRead through
// the router's keyboard, virtual status and blocking, names, and the fatal
// read before PADInit.
#include "zezedo/lib/dolphin/pad/pad.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "child.h"
#include "pad_fixture.h"
#include "probe.h"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"
#include "zezedo/lib/input/router.hpp"

namespace {

using namespace zezedo::pad;

// Resets the PAD layer around each test but does not call PADInit(), so the test of a read before
// it can use the same fixture. Tests that read must call it themselves.
class PadCalls : public padtest::PadState {
 protected:
  void SetUp() override {
    PadState::SetUp();
    detail::reset_pad_calls();
  }
  void TearDown() override {
    detail::reset_pad_calls();
    PadState::TearDown();
  }
};

// Builds a record as a successful read would leave it, with err at 0 and no buttons. An err of 0
// matters to the clamp tests, as records with an error are skipped.
PADStatus stick(int8_t x, int8_t y, int8_t cx = 0, int8_t cy = 0, uint8_t l = 0, uint8_t r = 0) {
  PADStatus s{};
  s.stickX = x;
  s.stickY = y;
  s.substickX = cx;
  s.substickY = cy;
  s.triggerL = l;
  s.triggerR = r;
  return s;
}

TEST_F(PadCalls, ReadingBeforePadInitIsFatal) {
  // The fatal path aborts the process, so it runs in a child whose signal and stderr are checked.
  // Clearing the callback there sends the message to stderr.
  const qvtest::ChildResult r = qvtest::runChild([] {
    zezedo::g_config.logCallback = nullptr;
    PADStatus s[4];
    PADRead(s);
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err, "[fatal] [zezedo::pad] PADRead called before PADInit()!\n");
}

TEST_F(PadCalls, NothingConnectedReadsAsNoController) {
  EXPECT_TRUE(PADInit());
  EXPECT_TRUE(PADInit()) << "later calls do nothing";
  EXPECT_TRUE(PADRecalibrate(0xF0000000));
  EXPECT_TRUE(PADReset(0xF0000000));
  PADSetSpec(5);
  PADSetAnalogMode(3);
  PADStatus s[4];
  // Filled with 9s so that the zeros expected below must come from PADRead().
  for (PADStatus& r : s) r = stick(9, 9, 9, 9, 9, 9);
  EXPECT_EQ(PADRead(s), 0u);
  for (const PADStatus& r : s) {
    EXPECT_EQ(r.err, -1);
    PADStatus expected{};
    expected.err = -1;
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0) << "zeroed but for err";
  }
}

TEST_F(PadCalls, TheKeyboardReadsOnItsPort) {
  ASSERT_TRUE(PADInit());
  zezedo::input::reconcile();
  const PadControls& c = controls();
  // The target's 1 is the port. The other ports must go on reporting no controller, although the
  // same keyboard is in use.
  ASSERT_TRUE(set_binding({ProfileTarget::Keyboard, 1}, c.start, {padtest::keyBinding(40)}));
  ASSERT_TRUE(set_binding({ProfileTarget::Keyboard, 1}, c.left_y, {padtest::keyBinding(82, 0, 0.5f)}));
  PADStatus s[4];
  PADRead(s);
  inputtest::key(40, true);
  inputtest::key(82, true);
  EXPECT_EQ(PADRead(s), 0u) << "no controller rumbles";
  EXPECT_EQ(s[0].err, -1);
  EXPECT_EQ(s[1].err, 0);
  EXPECT_EQ(s[1].button, PAD_BUTTON_START);
  // The 0.5 in this key's binding gives about half a deflection, 64 of 127.
  EXPECT_EQ(s[1].stickY, 64);
  EXPECT_EQ(s[2].err, -1);
}

TEST_F(PadCalls, VirtualStatusBlockingAndCancellation) {
  ASSERT_TRUE(PADInit());
  PADStatus v{};
  v.button = PAD_BUTTON_Y;
  v.triggerL = 51;
  // A virtual status makes a port read as connected without any device, and clearing it brings
  // back err -1.
  PADSetVirtualStatus(3, &v);
  PADSetVirtualStatus(4, &v);       // no such port
  PADSetVirtualStatus(2, nullptr);  // ignored
  PADStatus s[4];
  PADRead(s);
  EXPECT_EQ(s[3].err, 0);
  EXPECT_EQ(s[3].button, PAD_BUTTON_Y);
  EXPECT_EQ(s[3].triggerL, 51);
  EXPECT_EQ(s[2].err, -1);
  PADClearVirtualStatus(3);
  PADRead(s);
  EXPECT_EQ(s[3].err, -1);
  PADSetVirtualStatus(0, &v);
  PADSetVirtualStatus(1, &v);
  PADClearAllVirtualStatus();
  PADRead(s);
  EXPECT_EQ(s[0].err, -1);
  EXPECT_EQ(s[1].err, -1);

  // Uses up any cancellation still pending, so that those found below can only come from the
  // block.
  for (uint32_t p = 0; p < 4; ++p) PADConsumeCancellation(p);
  PADBlockInput(true);
  for (uint32_t p = 0; p < 4; ++p) {
    EXPECT_TRUE(PADIsInputCaptured(p));
    // Blocking raises one cancellation for each port, and taking it clears it, so the second call
    // finds none.
    EXPECT_TRUE(PADConsumeCancellation(p));
    EXPECT_FALSE(PADConsumeCancellation(p));
  }
  // Port 4 does not exist and answers false even while input is blocked.
  EXPECT_FALSE(PADIsInputCaptured(4));
  EXPECT_FALSE(PADConsumeCancellation(4));
  PADBlockInput(false);
  EXPECT_FALSE(PADIsInputCaptured(0));
}

TEST(PadClamps, TheOctagon) {
  struct Case {
    PADStatus in;
    int x, y, cx, cy, l, r;
  };
  // Each row is a raw record and the clamped stick, substick and triggers. (-127, 60) loses a dead
  // zone of 15 on each axis, leaving 112 and 45, and is then drawn in along its own direction to
  // the edge between (72, 0) and (40, 40), giving 54 and 21. Triggers stop at 180 and lose 30, so
  // 200 gives 150 and 31 gives 1.
  const Case cases[] = {
      {stick(127, 0), 72, 0, 0, 0, 0, 0},
      {stick(127, 127), 40, 40, 0, 0, 0, 0},
      {stick(15, -15), 0, 0, 0, 0, 0, 0},
      {stick(16, 0), 0, 0, 0, 0, 0, 0},
      {stick(-128, 0), -72, 0, 0, 0, 0, 0},
      {stick(-127, 60), -54, 21, 0, 0, 0, 0},
      {stick(0, 0, 127, 0), 0, 0, 59, 0, 0, 0},
      {stick(0, 0, 127, -127), 0, 0, 31, -31, 0, 0},
      {stick(0, 0, 0, 0, 30, 31), 0, 0, 0, 0, 0, 1},
      {stick(0, 0, 0, 0, 200, 180), 0, 0, 0, 0, 150, 150},
  };
  for (const Case& c : cases) {
    // The same input goes into four records and the checks are spread over them, which shows that
    // more than the first port is clamped.
    PADStatus s[4] = {c.in, c.in, c.in, c.in};
    // Marks one record as not read; PADClamp must leave it as it is.
    s[2].err = -1;
    PADClamp(s);
    EXPECT_EQ(s[0].stickX, c.x) << int(c.in.stickX) << "," << int(c.in.stickY);
    EXPECT_EQ(s[0].stickY, c.y) << int(c.in.stickX) << "," << int(c.in.stickY);
    EXPECT_EQ(s[3].substickX, c.cx) << int(c.in.substickX);
    EXPECT_EQ(s[3].substickY, c.cy) << int(c.in.substickY);
    EXPECT_EQ(s[1].triggerL, c.l);
    EXPECT_EQ(s[1].triggerR, c.r);
    // Compares six bytes from stickX: four stick axes and two triggers, which must lie next to
    // each other in PADStatus.
    EXPECT_EQ(std::memcmp(&s[2].stickX, &c.in.stickX, 6), 0) << "a record that was not read stays";
  }
}

TEST(PadClamps, TheCircle) {
  struct Case {
    PADStatus in;
    int x, y, cx, cy, l, r;
  };
  // The limit is a length here, 56 for the stick and 44 for the substick. (127, 127) becomes (112,
  // 112) after the dead zone, and 56 / 1.414 = 39.6 is cut to 39. (60, 0) is inside the circle and
  // only loses 15.
  const Case cases[] = {
      {stick(127, 127), 39, 39, 0, 0, 0, 0},       {stick(14, -14), 0, 0, 0, 0, 0, 0},
      {stick(60, 0), 45, 0, 0, 0, 0, 0},           {stick(-60, -60), -40, -40, 0, 0, 0, 0},
      {stick(-128, 0), -56, 0, 0, 0, 0, 0},        {stick(0, 0, 127, 0), 0, 0, 44, 0, 0, 0},
      {stick(0, 0, -50, 30), 0, 0, -35, 15, 0, 0}, {stick(0, 0, 0, 0, 31, 255), 0, 0, 0, 0, 1, 150},
  };
  for (const Case& c : cases) {
    PADStatus s[4] = {c.in, c.in, c.in, c.in};
    s[1].err = -1;
    PADClampCircle(s);
    EXPECT_EQ(s[0].stickX, c.x) << int(c.in.stickX) << "," << int(c.in.stickY);
    EXPECT_EQ(s[0].stickY, c.y) << int(c.in.stickX) << "," << int(c.in.stickY);
    EXPECT_EQ(s[3].substickX, c.cx) << int(c.in.substickX);
    EXPECT_EQ(s[3].substickY, c.cy) << int(c.in.substickY);
    EXPECT_EQ(s[2].triggerL, c.l);
    EXPECT_EQ(s[2].triggerR, c.r);
    EXPECT_EQ(std::memcmp(&s[1].stickX, &c.in.stickX, 6), 0);
  }
}

TEST(PadNames, ButtonsAndAxes) {
  const std::pair<uint16_t, const char*> buttons[] = {
      {0x0001, "Left"}, {0x0002, "Right"}, {0x0004, "Down"}, {0x0008, "Up"}, {0x0010, "Z"}, {0x0020, "R"},
      {0x0040, "L"},    {0x0100, "A"},     {0x0200, "B"},    {0x0400, "X"},  {0x0800, "Y"}, {0x1000, "Start"}};
  for (const auto& [bit, name] : buttons) EXPECT_STREQ(PADGetButtonName(bit), name);
  // Only a single known bit has a name: nothing, two buttons at once (0x0110) and unused bits give
  // null.
  for (uint16_t bit : {0x0000, 0x0110, 0x0080, 0x2000}) EXPECT_EQ(PADGetButtonName(bit), nullptr) << bit;
  const char* axes[] = {"Left X+",  "Left X-",  "Left Y+",  "Left Y-",   "Right X+",
                        "Right X-", "Right Y+", "Right Y-", "Trigger L", "Trigger R"};
  // Triggers have no direction but still answer "N/A"; null is kept for an axis past the last one.
  const char* labels[] = {"Right", "Left", "Up", "Down", "Right", "Left", "Up", "Down", "N/A", "N/A"};
  for (uint32_t a = 0; a < 10; ++a) {
    EXPECT_STREQ(PADGetAxisName(a), axes[a]);
    EXPECT_STREQ(PADGetAxisDirectionLabel(a), labels[a]);
  }
  EXPECT_EQ(PADGetAxisName(10), nullptr);
  EXPECT_EQ(PADGetAxisDirectionLabel(10), nullptr);
  // Native names are SDL's own strings, so the expected text is taken from SDL.
  EXPECT_STREQ(PADGetNativeButtonName(sdl3::GAMEPAD_BUTTON_SOUTH),
               sdl3::GetGamepadStringForButton(sdl3::GAMEPAD_BUTTON_SOUTH));
  EXPECT_STREQ(PADGetNativeAxisName(sdl3::GAMEPAD_AXIS_LEFT_TRIGGER), "lefttrigger");
}

TEST_F(PadCalls, PortsWithoutAControllerAnswerNeutrally) {
  ASSERT_TRUE(PADInit());
  // The starting values show which calls write on failure: the ids and rumble strengths are set to
  // zero, while the battery percentage further down is left alone.
  uint32_t vid = 7, pid = 7;
  PADGetVidPid(0, &vid, &pid);
  EXPECT_EQ(vid, 0u);
  EXPECT_EQ(pid, 0u);
  EXPECT_EQ(PADGetName(0), nullptr);
  EXPECT_EQ(PADGetControllerType(0), sdl3::GAMEPAD_TYPE_UNKNOWN);
  EXPECT_FALSE(PADIsGCAdapter(0));
  EXPECT_FALSE(PADHasLED(0));
  EXPECT_FALSE(PADSetColor(0, 1, 2, 3));
  uint8_t r = 9;
  EXPECT_FALSE(PADGetColor(0, &r, &r, &r));
  float percent = 5;
  EXPECT_EQ(PADGetBatteryState(0, &percent), sdl3::POWERSTATE_ERROR);
  EXPECT_EQ(percent, 5) << "not written";
  EXPECT_EQ(PADGetNativeButtonPressed(0), -1);
  EXPECT_EQ(PADGetNativeButtonPressed(9), -1);
  EXPECT_EQ(PADGetNativeAxisPulled(0), (std::pair<int32_t, int32_t>{-1, 1}));
  EXPECT_EQ(PADGetIndexForPort(0), -1);
  EXPECT_EQ(PADCount(), 0u);
  EXPECT_EQ(__PADGetControllerForIndex(0), nullptr);
  EXPECT_EQ(PADGetNameForControllerIndex(0), nullptr);
  EXPECT_EQ(PADGetSDLGamepadForIndex(0), nullptr);
  EXPECT_EQ(PADGetControllerTypeForIndex(0), sdl3::GAMEPAD_TYPE_UNKNOWN);
  PADSetPortForIndex(0, 1);  // nothing there
  EXPECT_EQ(port_preference(1).state, PortPreference::None);
  EXPECT_FALSE(PADSupportsRumbleIntensity(0)) << "this device has no motor";
  uint16_t low = 9, high = 9;
  EXPECT_FALSE(PADGetRumbleIntensity(0, &low, &high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  EXPECT_FALSE(PADSetRumbleIntensity(0, 1, 1));
  EXPECT_FALSE(PADCanForceDeviceRumble(0));
  EXPECT_FALSE(PADGetForceDeviceRumble(0));
  EXPECT_FALSE(PADSetForceDeviceRumble(0, true));
  const uint32_t stop[4] = {0, 1, 2, 3};
  PADControlAllMotors(stop);  // nothing to drive
  float data[3] = {};
  // Each call breaks one rule: no such port, no buffer, no room, and no such sensor.
  EXPECT_FALSE(PADGetSensorData(4, 1, data, 3));
  EXPECT_FALSE(PADGetSensorData(0, 1, nullptr, 3));
  EXPECT_FALSE(PADGetSensorData(0, 1, data, 0));
  EXPECT_FALSE(PADGetSensorData(0, 7, data, 3));
  EXPECT_FALSE(PADHasSensor(0, 0));
  EXPECT_FALSE(PADHasSensor(4, 1));
  EXPECT_FALSE(PADSetSensorEnabled(1, 7, true));
}

TEST_F(PadCalls, ClearingAPortIsSaved) {
  // Points the configuration at the test's own directory, so the save made by PADClearPort() lands
  // where it is read below.
  startIn(dir_->path());
  ASSERT_TRUE(PADInit());
  PADClearPort(0);
  EXPECT_EQ(port_preference(0).state, PortPreference::None);
  // Two entries in a row must say "none", and the search below makes sure that no port was saved
  // as "auto".
  EXPECT_NE(padtest::readText(file("input.json")).find("\"state\": \"none\"\n    },\n    {\n      \"state\": \"none\""),
            std::string::npos);
  EXPECT_EQ(padtest::readText(file("input.json")).find("\"auto\""), std::string::npos);
}

}  // namespace
