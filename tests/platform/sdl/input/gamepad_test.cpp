// Gamepads and joysticks in SDL3's shape on SDL2's own virtual joysticks:
// ids from 1, types from the USB ids SDL2 knows, labels, mapping names,
// GUIDs, capabilities, and SDL3-shaped virtual joysticks with callbacks.
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "platform/sdl/init.h"
#include "platform/sdl/input/gamepad.h"
#include "platform/sdl/input/joystick.h"

namespace {

using namespace sdl3;

// Every test here runs with the gamepad subsystem up. A failed ASSERT_TRUE in SetUp skips the test
// body, while TearDown still runs.
class Gamepads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitSubSystem(INIT_GAMEPAD)) << GetError(); }
  void TearDown() override { QuitSubSystem(INIT_GAMEPAD); }
  // One of SDL2's virtual gamepads; the layer's id of it.
  static JoystickID attach(Uint16 vendor, Uint16 product, const char* name = "pad") {
    // Zero-filled first, so the callbacks and fields not set below stay null or 0.
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 20;
    d.vendor_id = vendor;
    d.product_id = product;
    d.name = name;
    // SDL2 answers with a device index, which can shift as devices come and go, so it is turned
    // into the lasting instance id at once.
    const int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    // SDL2 counts instances from 0 while the layer keeps 0 for "no joystick", hence the + 1:
    // instance 0 becomes id 1. A failed attach gives 0, which callers check with ASSERT_NE.
    return index < 0 ? 0 : JoystickID(SDL_JoystickGetDeviceInstanceID(index)) + 1;
  }
};

// Attaches one virtual pad per row and asks for its type twice, by id before opening and by handle
// after, so both lookups must agree with the table.
TEST_F(Gamepads, IdsAreSdl2sPlusOneAndTypesComeFromTheUsbIds) {
  struct Case {
    Uint16 vendor, product;
    GamepadType type;
  };
  // The last row is a USB pair that stands for no particular controller; it must come out as
  // STANDARD and not as UNKNOWN.
  const Case cases[] = {
      {0x045E, 0x028E, GAMEPAD_TYPE_XBOX360},
      {0x045E, 0x02EA, GAMEPAD_TYPE_XBOXONE},
      {0x054C, 0x0268, GAMEPAD_TYPE_PS3},
      {0x054C, 0x09CC, GAMEPAD_TYPE_PS4},
      {0x054C, 0x0CE6, GAMEPAD_TYPE_PS5},
      {0x057E, 0x2009, GAMEPAD_TYPE_NINTENDO_SWITCH_PRO},
      {0x057E, 0x0337, GAMEPAD_TYPE_GAMECUBE},
      {0x1234, 0x5678, GAMEPAD_TYPE_STANDARD},
  };
  for (const Case& c : cases) {
    const JoystickID id = attach(c.vendor, c.product);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(IsGamepad(id));
    EXPECT_EQ(GetGamepadTypeForID(id), c.type) << std::hex << c.vendor << ":" << c.product;
    Gamepad* g = OpenGamepad(id);
    ASSERT_NE(g, nullptr) << GetError();
    EXPECT_EQ(GetGamepadID(g), id);
    // The lookup by id has to give back the very handle that OpenGamepad returned, not a second
    // one.
    EXPECT_EQ(GetGamepadFromID(id), g);
    EXPECT_EQ(GetGamepadType(g), c.type);
    EXPECT_EQ(GetGamepadVendor(g), c.vendor);
    EXPECT_EQ(GetGamepadProduct(g), c.product);
    // The GUID says the same USB ids.
    char text[33];
    // The buffer of 33 holds 32 hex digits and the terminator; the length check below confirms the
    // 32.
    GUIDToString(GetGamepadGUIDForID(id), text, sizeof text);
    Uint16 vendor = 0, product = 0;
    // A round trip: GUID to text, text back to GUID, then the USB ids out of it. The null
    // arguments are outputs this test does not want.
    GetJoystickGUIDInfo(StringToGUID(text), &vendor, &product, nullptr, nullptr);
    EXPECT_EQ(vendor, c.vendor);
    EXPECT_EQ(product, c.product);
    EXPECT_EQ(std::string(text).size(), 32u);
    CloseGamepad(g);
    // Detaching takes SDL2's device index, so the layer's id is translated back. The pad goes
    // before the next row attaches its own.
    SDL_JoystickDetachVirtual(detail::joystickIndex(id));
  }
  EXPECT_EQ(GetGamepadFromID(0), nullptr) << "0 names no pad";
  EXPECT_EQ(OpenGamepad(0), nullptr);
}

// Labels are asked for by type alone, so no device is attached here. The four columns are
// positions on the pad, and the label at one position changes with the maker's layout.
TEST_F(Gamepads, FaceLabelsFollowTheType) {
  using L = GamepadButtonLabel;
  struct Case {
    GamepadType type;
    L south, east, west, north;
  };
  // South is A on an Xbox pad but B on a Switch Pro pad, whose A sits east. The GameCube row
  // differs from both: A south, X east, B west. An unknown type has no labels at all.
  const Case cases[] = {
      {GAMEPAD_TYPE_XBOXONE, GAMEPAD_BUTTON_LABEL_A, GAMEPAD_BUTTON_LABEL_B, GAMEPAD_BUTTON_LABEL_X,
       GAMEPAD_BUTTON_LABEL_Y},
      {GAMEPAD_TYPE_STANDARD, GAMEPAD_BUTTON_LABEL_A, GAMEPAD_BUTTON_LABEL_B, GAMEPAD_BUTTON_LABEL_X,
       GAMEPAD_BUTTON_LABEL_Y},
      {GAMEPAD_TYPE_PS5, GAMEPAD_BUTTON_LABEL_CROSS, GAMEPAD_BUTTON_LABEL_CIRCLE, GAMEPAD_BUTTON_LABEL_SQUARE,
       GAMEPAD_BUTTON_LABEL_TRIANGLE},
      {GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, GAMEPAD_BUTTON_LABEL_B, GAMEPAD_BUTTON_LABEL_A, GAMEPAD_BUTTON_LABEL_Y,
       GAMEPAD_BUTTON_LABEL_X},
      {GAMEPAD_TYPE_GAMECUBE, GAMEPAD_BUTTON_LABEL_A, GAMEPAD_BUTTON_LABEL_X, GAMEPAD_BUTTON_LABEL_B,
       GAMEPAD_BUTTON_LABEL_Y},
      {GAMEPAD_TYPE_UNKNOWN, GAMEPAD_BUTTON_LABEL_UNKNOWN, GAMEPAD_BUTTON_LABEL_UNKNOWN, GAMEPAD_BUTTON_LABEL_UNKNOWN,
       GAMEPAD_BUTTON_LABEL_UNKNOWN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetGamepadButtonLabelForType(c.type, GAMEPAD_BUTTON_SOUTH), c.south) << c.type;
    EXPECT_EQ(GetGamepadButtonLabelForType(c.type, GAMEPAD_BUTTON_EAST), c.east) << c.type;
    EXPECT_EQ(GetGamepadButtonLabelForType(c.type, GAMEPAD_BUTTON_WEST), c.west) << c.type;
    EXPECT_EQ(GetGamepadButtonLabelForType(c.type, GAMEPAD_BUTTON_NORTH), c.north) << c.type;
    // START is not a face button, so it has no label whatever the type.
    EXPECT_EQ(GetGamepadButtonLabelForType(c.type, GAMEPAD_BUTTON_START), GAMEPAD_BUTTON_LABEL_UNKNOWN);
  }
}

// The mapping names SDL2 uses for its own buttons and axes are the layer's.
TEST_F(Gamepads, MappingNamesAreSdl2s) {
  // The loop index is cast to both enums, so this also pins that the layer's buttons share SDL2's
  // numeric values up to SDL_CONTROLLER_BUTTON_MAX; the axis loop does the same for axes.
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
    EXPECT_STREQ(GetGamepadStringForButton(GamepadButton(b)),
                 SDL_GameControllerGetStringForButton(SDL_GameControllerButton(b)))
        << b;
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
    EXPECT_STREQ(GetGamepadStringForAxis(GamepadAxis(a)), SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(a)));
  // MISC6 has no SDL2 counterpart, so its name must come from the layer itself.
  EXPECT_STREQ(GetGamepadStringForButton(GAMEPAD_BUTTON_MISC6), "misc6");
  // COUNT is one past the last button, so it gets null rather than some other button's name.
  EXPECT_EQ(GetGamepadStringForButton(GAMEPAD_BUTTON_COUNT), nullptr);
  EXPECT_STREQ(GetGamepadStringForType(GAMEPAD_TYPE_PS4), "ps4");
  EXPECT_EQ(GetGamepadStringForType(GAMEPAD_TYPE_STANDARD), nullptr);
}

// The state behind the virtual pad's callbacks, handed to them as userdata.
struct Calls {
  // One entry for each callback run, in the order they ran; the test compares the whole list at
  // the end.
  std::vector<std::string> log;
  // While true, the Rumble callback still logs the call but answers false.
  bool refuse = false;
};

// Follows one virtual pad from attach to detach, then tries two descriptions that must be turned
// down. The order of calls matters, since the log is compared entry by entry.
TEST_F(Gamepads, Sdl3VirtualJoysticksCallBackAndCleanUp) {
  Calls calls;
  VirtualJoystickDesc d{};
  // The version field carries the size of the struct; a smaller number marks an older layout, as
  // the last check shows with 64.
  d.version = sizeof d;
  d.type = JOYSTICK_TYPE_GAMEPAD;
  d.naxes = 6;
  d.nbuttons = 26;
  d.name = "Quorvane stick test pad";
  d.userdata = &calls;
  // These lambdas capture nothing, because they must convert to plain function pointers. They
  // reach the log only through userdata, so `calls` has to outlive the joystick.
  d.Rumble = [](void* u, Uint16 lo, Uint16 hi) {
    auto* c = static_cast<Calls*>(u);
    c->log.push_back("rumble " + std::to_string(lo) + " " + std::to_string(hi));
    return !c->refuse;
  };
  // Only red is logged, so the colour 9, 0, 0 set below leaves "led 9".
  d.SetLED = [](void* u, Uint8 r, Uint8, Uint8) {
    static_cast<Calls*>(u)->log.push_back("led " + std::to_string(r));
    return true;
  };
  d.Cleanup = [](void* u) { static_cast<Calls*>(u)->log.push_back("cleanup"); };
  const JoystickID id = AttachVirtualJoystick(&d);
  ASSERT_NE(id, 0u) << GetError();
  EXPECT_TRUE(IsJoystickVirtual(id));
  EXPECT_STREQ(GetJoystickNameForID(id), "Quorvane stick test pad");
  int n = 0;
  JoystickID* pads = GetGamepads(&n);
  bool listed = false;
  // Searches the list instead of expecting one entry, because other pads may be plugged into the
  // machine.
  for (int i = 0; i < n; ++i) listed |= pads[i] == id;
  // The list belongs to the caller and goes back through the layer's own free, qualified to keep
  // it apart from the C library's.
  sdl3::free(pads);
  EXPECT_TRUE(listed);
  // Both handles are open on one id: the joystick side feeds in raw axis and button values, the
  // gamepad side reads them back through the mapping.
  Joystick* j = OpenJoystick(id);
  ASSERT_NE(j, nullptr);
  Gamepad* g = OpenGamepad(id);
  ASSERT_NE(g, nullptr);
  // The capabilities mirror the callbacks given: Rumble and SetLED are set, so these two are true.
  // No trigger callback was set, and that property is absent rather than false.
  EXPECT_TRUE(GetBooleanProperty(GetGamepadProperties(g), PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, false));
  EXPECT_TRUE(GetBooleanProperty(GetGamepadProperties(g), PROP_GAMEPAD_CAP_RGB_LED_BOOLEAN, false));
  EXPECT_FALSE(HasProperty(GetGamepadProperties(g), PROP_GAMEPAD_CAP_TRIGGER_RUMBLE_BOOLEAN)) << "no trigger motors";
  EXPECT_TRUE(RumbleGamepad(g, 1, 2, 50));
  calls.refuse = true;
  EXPECT_FALSE(RumbleGamepad(g, 3, 4, 50)) << "the callback's answer";
  EXPECT_TRUE(SetGamepadLED(g, 9, 0, 0));
  // The lowest 16-bit value checks that the full negative range comes through without clamping to
  // -32767.
  ASSERT_TRUE(SetJoystickVirtualAxis(j, 0, -32768));
  // Raw button 3 is the one the mapping reads as NORTH, checked below.
  ASSERT_TRUE(SetJoystickVirtualButton(j, 3, true));
  // Values set on a virtual stick are picked up on an update; without this call the reads below
  // could still see the old state.
  UpdateJoysticks();
  EXPECT_EQ(GetGamepadAxis(g, GAMEPAD_AXIS_LEFTX), -32768);
  EXPECT_TRUE(GetGamepadButton(g, GAMEPAD_BUTTON_NORTH));
  EXPECT_FALSE(GetGamepadButton(g, GAMEPAD_BUTTON_MISC2)) << "SDL2 has no such button";
  // Starts at 0 so that the expected -1 can only have been written by the call.
  int percent = 0;
  EXPECT_EQ(GetGamepadPowerInfo(g, &percent), POWERSTATE_UNKNOWN);
  EXPECT_EQ(percent, -1);
  EXPECT_EQ(GetGamepadConnectionState(g), JOYSTICK_CONNECTION_UNKNOWN);
  CloseGamepad(g);
  CloseJoystick(j);
  // Detaching runs Cleanup, so the log is complete only after this line.
  ASSERT_TRUE(DetachVirtualJoystick(id));
  // SDL stops a rumbling pad when it is closed.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"rumble 1 2", "rumble 3 4", "led 9", "rumble 0 0", "cleanup"}));
  // The id no longer names a device, so a second detach fails.
  EXPECT_FALSE(DetachVirtualJoystick(id));

  // Reuses the accepted description with one sensor added, so the sensor alone explains the
  // refusal.
  VirtualJoystickSensorDesc gyro{SENSOR_GYRO, 200};
  d.nsensors = 1;
  d.sensors = &gyro;
  EXPECT_EQ(AttachVirtualJoystick(&d), 0u) << "SDL2's virtual pads have no sensors";
  // Takes the sensor out again, leaving the short version as the only ground for the next refusal.
  d.nsensors = 0;
  d.version = 64;
  EXPECT_EQ(AttachVirtualJoystick(&d), 0u) << "an older description";
}

}  // namespace
