#pragma once
// Gamepads in SDL3's shape over SDL2's game controllers: instance ids,
// SDL3's types and button numbering, labels, capability properties,
// rumble, LED, player indices and gamepad sensors.
#include "platform/sdl/input/joystick.h"
#include "platform/sdl/input/sensor.h"
#include "platform/sdl/properties.h"
#include "platform/sdl/stdinc.h"

namespace sdl3 {

struct Gamepad;

// SDL3's types. SDL2 has no GameCube type: the layer gives it to the USB
// GameCube adapter (vendor 0x057E, product 0x0337). SDL2's virtual, Luna,
// Stadia and Shield pads, and pads of no known family, are SDL3's standard.
enum GamepadType {
  GAMEPAD_TYPE_UNKNOWN,
  GAMEPAD_TYPE_STANDARD,
  GAMEPAD_TYPE_XBOX360,
  GAMEPAD_TYPE_XBOXONE,
  GAMEPAD_TYPE_PS3,
  GAMEPAD_TYPE_PS4,
  GAMEPAD_TYPE_PS5,
  GAMEPAD_TYPE_NINTENDO_SWITCH_PRO,
  GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT,
  GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT,
  GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR,
  GAMEPAD_TYPE_GAMECUBE,
  GAMEPAD_TYPE_COUNT
};

// SDL3's buttons by position. SDL2's are the same numbers up to the
// touchpad (the layer has SDL2 number Nintendo pads by position too); SDL2
// has no MISC2..MISC6, so those are never pressed.
enum GamepadButton {
  GAMEPAD_BUTTON_INVALID = -1,
  GAMEPAD_BUTTON_SOUTH,
  GAMEPAD_BUTTON_EAST,
  GAMEPAD_BUTTON_WEST,
  GAMEPAD_BUTTON_NORTH,
  GAMEPAD_BUTTON_BACK,
  GAMEPAD_BUTTON_GUIDE,
  GAMEPAD_BUTTON_START,
  GAMEPAD_BUTTON_LEFT_STICK,
  GAMEPAD_BUTTON_RIGHT_STICK,
  GAMEPAD_BUTTON_LEFT_SHOULDER,
  GAMEPAD_BUTTON_RIGHT_SHOULDER,
  GAMEPAD_BUTTON_DPAD_UP,
  GAMEPAD_BUTTON_DPAD_DOWN,
  GAMEPAD_BUTTON_DPAD_LEFT,
  GAMEPAD_BUTTON_DPAD_RIGHT,
  GAMEPAD_BUTTON_MISC1,
  GAMEPAD_BUTTON_RIGHT_PADDLE1,
  GAMEPAD_BUTTON_LEFT_PADDLE1,
  GAMEPAD_BUTTON_RIGHT_PADDLE2,
  GAMEPAD_BUTTON_LEFT_PADDLE2,
  GAMEPAD_BUTTON_TOUCHPAD,
  GAMEPAD_BUTTON_MISC2,
  GAMEPAD_BUTTON_MISC3,
  GAMEPAD_BUTTON_MISC4,
  GAMEPAD_BUTTON_MISC5,
  GAMEPAD_BUTTON_MISC6,
  GAMEPAD_BUTTON_COUNT
};

// Sticks -32768..32767, triggers 0..32767, as in SDL2.
enum GamepadAxis {
  GAMEPAD_AXIS_INVALID = -1,
  GAMEPAD_AXIS_LEFTX,
  GAMEPAD_AXIS_LEFTY,
  GAMEPAD_AXIS_RIGHTX,
  GAMEPAD_AXIS_RIGHTY,
  GAMEPAD_AXIS_LEFT_TRIGGER,
  GAMEPAD_AXIS_RIGHT_TRIGGER,
  GAMEPAD_AXIS_COUNT
};

enum GamepadButtonLabel {
  GAMEPAD_BUTTON_LABEL_UNKNOWN,
  GAMEPAD_BUTTON_LABEL_A,
  GAMEPAD_BUTTON_LABEL_B,
  GAMEPAD_BUTTON_LABEL_X,
  GAMEPAD_BUTTON_LABEL_Y,
  GAMEPAD_BUTTON_LABEL_CROSS,
  GAMEPAD_BUTTON_LABEL_CIRCLE,
  GAMEPAD_BUTTON_LABEL_SQUARE,
  GAMEPAD_BUTTON_LABEL_TRIANGLE
};

// Set (true) on an opened gamepad that has the capability; absent otherwise.
constexpr const char* PROP_GAMEPAD_CAP_MONO_LED_BOOLEAN = "SDL.joystick.cap.mono_led";
constexpr const char* PROP_GAMEPAD_CAP_RGB_LED_BOOLEAN = "SDL.joystick.cap.rgb_led";
constexpr const char* PROP_GAMEPAD_CAP_PLAYER_LED_BOOLEAN = "SDL.joystick.cap.player_led";
constexpr const char* PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN = "SDL.joystick.cap.rumble";
constexpr const char* PROP_GAMEPAD_CAP_TRIGGER_RUMBLE_BOOLEAN = "SDL.joystick.cap.trigger_rumble";

// The ids of the connected gamepads; free with sdl3::free.
JoystickID* GetGamepads(int* count);
bool IsGamepad(JoystickID id);
const char* GetGamepadNameForID(JoystickID id);
GamepadType GetGamepadTypeForID(JoystickID id);
GUID GetGamepadGUIDForID(JoystickID id);
Uint16 GetGamepadVendorForID(JoystickID id);
Uint16 GetGamepadProductForID(JoystickID id);

// Opening an open gamepad again gives the same handle; each open needs its close.
Gamepad* OpenGamepad(JoystickID id);
void CloseGamepad(Gamepad* gamepad);
Gamepad* GetGamepadFromID(JoystickID id);
JoystickID GetGamepadID(Gamepad* gamepad);
Joystick* GetGamepadJoystick(Gamepad* gamepad);
PropertiesID GetGamepadProperties(Gamepad* gamepad);
const char* GetGamepadName(Gamepad* gamepad);
GamepadType GetGamepadType(Gamepad* gamepad);
Uint16 GetGamepadVendor(Gamepad* gamepad);
Uint16 GetGamepadProduct(Gamepad* gamepad);
Uint16 GetGamepadProductVersion(Gamepad* gamepad);
const char* GetGamepadSerial(Gamepad* gamepad);
int GetGamepadPlayerIndex(Gamepad* gamepad);
bool SetGamepadPlayerIndex(Gamepad* gamepad, int player_index);
// SDL2 does not say how a pad is connected.
JoystickConnectionState GetGamepadConnectionState(Gamepad* gamepad);
// SDL2 gives a battery level, not a percentage: the percentage is the top
// of the level's range (5, 20, 70, 100), -1 when unknown; a wired pad is
// taken as charging.
PowerState GetGamepadPowerInfo(Gamepad* gamepad, int* percent);

bool GamepadHasButton(Gamepad* gamepad, GamepadButton button);
bool GetGamepadButton(Gamepad* gamepad, GamepadButton button);
bool GamepadHasAxis(Gamepad* gamepad, GamepadAxis axis);
Sint16 GetGamepadAxis(Gamepad* gamepad, GamepadAxis axis);
// SDL2 names no labels: they follow from the type, as SDL3's do.
GamepadButtonLabel GetGamepadButtonLabelForType(GamepadType type, GamepadButton button);
GamepadButtonLabel GetGamepadButtonLabel(Gamepad* gamepad, GamepadButton button);
// The names of SDL's mapping strings ("a", "leftx", "xbox360", ...).
const char* GetGamepadStringForButton(GamepadButton button);
const char* GetGamepadStringForAxis(GamepadAxis axis);
const char* GetGamepadStringForType(GamepadType type);
// SDL3's names, as GetGamepadStringForButton and ..ForAxis give them;
// INVALID for a name SDL3 does not know.
GamepadButton GetGamepadButtonFromString(const char* str);
GamepadAxis GetGamepadAxisFromString(const char* str);

// Touchpads (PlayStation pads); virtual pads on SDL2 have none.
int GetNumGamepadTouchpads(Gamepad* gamepad);
int GetNumGamepadTouchpadFingers(Gamepad* gamepad, int touchpad);
bool GetGamepadTouchpadFinger(Gamepad* gamepad, int touchpad, int finger, bool* down, float* x, float* y,
                              float* pressure);

bool RumbleGamepad(Gamepad* gamepad, Uint16 low_frequency_rumble, Uint16 high_frequency_rumble, Uint32 duration_ms);
bool RumbleGamepadTriggers(Gamepad* gamepad, Uint16 left_rumble, Uint16 right_rumble, Uint32 duration_ms);
bool SetGamepadLED(Gamepad* gamepad, Uint8 red, Uint8 green, Uint8 blue);

bool GamepadHasSensor(Gamepad* gamepad, SensorType type);
bool SetGamepadSensorEnabled(Gamepad* gamepad, SensorType type, bool enabled);
bool GamepadSensorEnabled(Gamepad* gamepad, SensorType type);
bool GetGamepadSensorData(Gamepad* gamepad, SensorType type, float* data, int num_values);

}  // namespace sdl3
