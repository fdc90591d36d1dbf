// The PAD calls with SDL2's virtual pads: the rumble mask, LED colours,
// motor commands (the GameCube adapter's own), rumble strength saved in the
// profile, raw presses, and the open-controller table.
#include <gtest/gtest.h>

#include "pad_fixture.h"
#include "pump_fixture.h"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/dolphin/pad/pad.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"
#include "zezedo/lib/input/router.hpp"

namespace {

using namespace zezedo::pad;
using inputtest::VirtualPad;
using Calls = std::vector<std::string>;

// Runs each test with the PAD layer freshly initialised on top of the event pump. The tests create
// virtual pads, call update() so that they are opened, and then compare the commands each pad
// recorded in calls.
class PadPads : public inputtest::Pump {
 protected:
  void SetUp() override {
    Pump::SetUp();
    // Saved state and call state are wiped before PADInit(), so that ports, profiles or colours
    // from an earlier test can't decide what this one sees.
    padtest::resetPadState();
    detail::reset_pad_calls();
    ASSERT_TRUE(PADInit());
  }
  void TearDown() override {
    detail::reset_pad_calls();
    Pump::TearDown();
  }
  // Takes the array by reference so that only an array of exactly four records compiles, one for
  // each port.
  static uint32_t read(PADStatus (&s)[4]) { return PADRead(s); }
  // Finds a pad's place in the open-controller table by its SDL instance, as the order of the
  // table is not something to rely on. 99 lies beyond the table and means the pad is not open.
  static uint32_t indexOf(const VirtualPad& pad) {
    for (uint32_t i = 0; i < PADCount(); ++i)
      if (__PADGetControllerForIndex(i)->index == pad.instance()) return i;
    return 99;
  }
  // The path and the file name are joined as they are, so configPath must end in a separator.
  static std::string inputJson() { return padtest::readText(std::string(zezedo::g_config.configPath) + "input.json"); }
};

TEST_F(PadPads, TheRumbleMaskHasABitPerPortWithAMotor) {
  VirtualPad pad(0x045E, 0x028E, "Rumble Pad");
  update();
  PADStatus s[4];
  // Port 0 is the top bit and each further port one bit lower: 0x80000000 >> port.
  EXPECT_EQ(read(s), 0x80000000u);
  EXPECT_EQ(s[0].err, 0);
  EXPECT_EQ(s[1].err, -1);
  // Given to port 3 (index 2), it sets bit 29.
  PADSetPortForIndex(0, 2);
  EXPECT_EQ(read(s), 0x20000000u);
  EXPECT_EQ(s[0].err, -1);
  EXPECT_EQ(s[2].err, 0);
  EXPECT_EQ(PADGetIndexForPort(2), 0);
  EXPECT_EQ(PADGetIndexForPort(0), -1);
  EXPECT_NE(inputJson().find("\"name\": \"Rumble Pad\""), std::string::npos) << "the port change was saved";
  EXPECT_NE(inputJson().find("\"state\": \"controller\""), std::string::npos);
}

TEST_F(PadPads, AColourReachesTheLedAtTheNextReadOnce) {
  VirtualPad pad(0x045E, 0x028E, "Led Pad");
  update();
  PADStatus s[4];
  read(s);
  EXPECT_EQ(pad.calls.back(), "led 255 255 255") << "white after opening";
  pad.calls.clear();
  ASSERT_TRUE(PADHasLED(0));
  ASSERT_TRUE(PADSetColor(0, 255, 0, 0));
  EXPECT_TRUE(pad.calls.empty()) << "only at the next read";
  // The starting values make the sum a check on all three outputs: 255 + 0 + 0. Had green or blue
  // been left at 9, it would be more than 255.
  uint8_t r = 0, g = 9, b = 9;
  ASSERT_TRUE(PADGetColor(0, &r, &g, &b));
  EXPECT_EQ(r + g + b, 255);
  read(s);
  EXPECT_EQ(pad.calls, Calls{"led 255 0 0"});
  read(s);
  EXPECT_EQ(pad.calls, Calls{"led 255 0 0"}) << "once";
  VirtualPad dark(0x1234, 0x0003, "No Led", false);
  update();
  // Looks the index up because either pad may come first in the table.
  PADSetPortForIndex(indexOf(dark), 1);
  EXPECT_FALSE(PADHasLED(1));
  EXPECT_TRUE(PADSetColor(1, 1, 2, 3)) << "kept, never sent";
  read(s);
  // No LED command may be the last one, but other calls, or none, are fine.
  EXPECT_TRUE(dark.calls.empty() || dark.calls.back().rfind("led", 0) != 0);
}

TEST_F(PadPads, MotorCommandsWithTheProfilesStrength) {
  VirtualPad pad(0x045E, 0x028E, "Motor Pad");
  update();
  pad.calls.clear();
  PADControlMotor(0, PAD_MOTOR_RUMBLE);
  PADControlMotor(0, PAD_MOTOR_STOP);
  PADControlMotor(0, PAD_MOTOR_STOP_HARD);
  // 7 is not a motor command and must not reach the pad.
  PADControlMotor(0, 7);
  // SDL sends a motor change only; the hard stop after a stop changes nothing.
  EXPECT_EQ(pad.calls, (Calls{"rumble 32767 32767", "rumble 0 0"}));
  const zezedo::gamepad::GameController* c = __PADGetControllerForIndex(0);
  ASSERT_NE(c, nullptr);
  // The profile holds strength as a fraction: 0.5 x 65535 = 32767.5, cut to 0x7FFF.
  EXPECT_EQ(c->rumbleIntensityLow, 0x7FFF) << "half strength from the profile";

  ASSERT_TRUE(PADSupportsRumbleIntensity(0));
  ASSERT_TRUE(PADSetRumbleIntensity(0, 0x1000, 0xFFFF));
  uint16_t low = 0, high = 0;
  ASSERT_TRUE(PADGetRumbleIntensity(0, &low, &high));
  EXPECT_EQ(low, 0x1000);
  EXPECT_EQ(high, 0xFFFF);
  // The strength must also be in the profile stored for this gamepad, there as a fraction, so
  // 0x1000 becomes 4096 / 65535.
  const Profile* p = profile({ProfileTarget::Controller, zezedo::input::source_for_gamepad(pad.instance())});
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->settings.rumbleIntensityLow, 0x1000 / 65535.0f);
  EXPECT_NE(inputJson().find("\"rumbleIntensityHigh\": 1.0"), std::string::npos) << "saved";
  pad.calls.clear();
  // One command for each port. Only port 0 has a pad, so a single rumble call is expected, now
  // with the new strengths.
  const uint32_t commands[4] = {PAD_MOTOR_RUMBLE, PAD_MOTOR_RUMBLE, 0, 0};
  PADControlAllMotors(commands);
  EXPECT_EQ(pad.calls, Calls{"rumble 4096 65535"});
  EXPECT_FALSE(PADCanForceDeviceRumble(0)) << "this device has no motor";
  EXPECT_FALSE(PADSetForceDeviceRumble(0, true));
}

// The adapter's motors are only on or off.
TEST_F(PadPads, TheGameCubeAdaptersMotorCommands) {
  VirtualPad adapter(0x057E, 0x0337, "GameCube Adapter");
  update();
  ASSERT_TRUE(PADIsGCAdapter(0));
  adapter.calls.clear();
  PADControlMotor(0, PAD_MOTOR_RUMBLE);
  PADControlMotor(0, PAD_MOTOR_STOP);
  PADControlMotor(0, PAD_MOTOR_STOP_HARD);
  PADControlMotor(0, 3);
  // The first number runs the motor. The second tells the two stops apart: 1 for a plain stop, 0
  // for a hard one. Command 3 is unknown and sends nothing.
  EXPECT_EQ(adapter.calls, (Calls{"rumble 1 1", "rumble 0 1", "rumble 0 0"}));
  EXPECT_FALSE(PADSupportsRumbleIntensity(0));
  EXPECT_FALSE(PADSetRumbleIntensity(0, 1, 1));
  // Non-zero at the start, since a refused query must still set both outputs to zero.
  uint16_t low = 5, high = 5;
  EXPECT_FALSE(PADGetRumbleIntensity(0, &low, &high));
  EXPECT_EQ(low + high, 0);
  EXPECT_EQ(PADGetControllerType(0), sdl3::GAMEPAD_TYPE_GAMECUBE);
}

TEST_F(PadPads, TheControllersOfPortsAndOfTheTable) {
  VirtualPad first(0x045E, 0x02EA, "Table One");
  // Opens the first pad before the second exists, so that it is the one to get port 0.
  update();
  VirtualPad second(0x057E, 0x2009, "Table Two");
  update();
  EXPECT_EQ(PADCount(), 2u);
  uint32_t vid = 0, pid = 0;
  PADGetVidPid(0, &vid, &pid);
  EXPECT_EQ(vid, 0x045Eu);
  EXPECT_EQ(pid, 0x02EAu);
  EXPECT_STREQ(PADGetName(0), "Table One");
  EXPECT_EQ(PADGetName(1), nullptr) << "the second waits for a port";
  EXPECT_EQ(PADGetControllerType(0), sdl3::GAMEPAD_TYPE_XBOXONE);
  int32_t one = -1, two = -1;
  // Finds both indexes by name instead of assuming the order in which the pads were opened.
  for (uint32_t i = 0; i < PADCount(); ++i) {
    const std::string name = PADGetNameForControllerIndex(i);
    (name == "Table One" ? one : two) = int32_t(i);
    EXPECT_EQ(PADGetSDLGamepadForIndex(i), __PADGetControllerForIndex(i)->gamepad);
  }
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  EXPECT_EQ(PADGetControllerTypeForIndex(uint32_t(two)), sdl3::GAMEPAD_TYPE_NINTENDO_SWITCH_PRO);
  EXPECT_EQ(PADGetIndexForPort(0), one);
  PADSetPortForIndex(uint32_t(two), 0);
  EXPECT_STREQ(PADGetName(0), "Table Two");
  EXPECT_EQ(port_preference(0).state, PortPreference::Controller);
  EXPECT_EQ(PADGetNameForControllerIndex(5), nullptr);
  // Starts at a value no charge can give, so an output left unwritten would fail below.
  float percent = 7;
  int sdlPercent = 0;
  const sdl3::PowerState expected =
      sdl3::GetGamepadPowerInfo(__PADGetControllerForIndex(uint32_t(two))->gamepad, &sdlPercent);
  EXPECT_EQ(PADGetBatteryState(0, &percent), expected);
  // SDL's -1 for an unknown charge is passed on as it is; a real percentage is scaled to 0-1.
  EXPECT_EQ(percent, sdlPercent == -1 ? -1.0f : sdlPercent / 100.0f);
}

TEST_F(PadPads, RawPressesOfThePortsController) {
  VirtualPad pad(0x045E, 0x028E, "Raw Pad");
  update();
  EXPECT_EQ(PADGetNativeButtonPressed(0), -1);
  pad.button(SDL_CONTROLLER_BUTTON_Y, true);
  pad.button(SDL_CONTROLLER_BUTTON_START, true);
  pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000);
  update();
  // Y (3) and Start (6) are both down, and the lower number is reported.
  EXPECT_EQ(PADGetNativeButtonPressed(0), 3);
  EXPECT_EQ(PADGetNativeAxisPulled(0), (std::pair<int32_t, int32_t>{5, 1})) << "a trigger when no stick is pulled";
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -19661);  // -0.6
  update();
  // The trigger is still pulled, but a stick goes first. The second number is the direction, -1
  // for a negative pull.
  EXPECT_EQ(PADGetNativeAxisPulled(0), (std::pair<int32_t, int32_t>{0, -1}));
  EXPECT_EQ(PADGetNativeAxisPulled(1), (std::pair<int32_t, int32_t>{-1, 1}));
  PADClearPort(0);
  // The buttons are still held on the pad; with the port cleared they no longer count.
  EXPECT_EQ(PADGetNativeButtonPressed(0), -1);
  PADStatus s[4];
  EXPECT_EQ(read(s), 0u);
  EXPECT_EQ(s[0].err, -1);
  EXPECT_NE(inputJson().find("\"state\": \"none\""), std::string::npos);
}

}  // namespace
