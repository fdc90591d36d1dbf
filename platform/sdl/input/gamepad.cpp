/*
 * Offers SDL3's gamepad calls on top of SDL2's game controllers. Before a pad is opened it is
 * named by its instance id, which is turned into SDL2's current device index for each query; after
 * OpenGamepad it is named by a handle that is SDL2's own pointer. A locked table keyed by id holds
 * what SDL2 has no place for, a property set and a count of opens, so each OpenGamepad needs its
 * own CloseGamepad. Most handle calls test for null, forward to SDL2 and turn its result codes
 * into bool.
 */
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/sdl/init.h"
#include "platform/sdl/input/gamepad.h"
#include "platform/sdl/video_events_internal.h"

namespace sdl3 {
namespace {

// No wrapper object exists: a Gamepad pointer is the SDL_GameController pointer itself, so these
// casts cost nothing and null stays null.
SDL_GameController* sdl2(Gamepad* g) { return reinterpret_cast<SDL_GameController*>(g); }
Gamepad* ours(SDL_GameController* g) { return reinterpret_cast<Gamepad*>(g); }

constexpr Uint16 kNintendo = 0x057E;
constexpr Uint16 kGameCubeAdapter = 0x0337;

GamepadType fromSdl2(SDL_GameControllerType t, Uint16 vendor, Uint16 product) {
  // Tested before the type because no case below yields GAMEPAD_TYPE_GAMECUBE.
  if (vendor == kNintendo && product == kGameCubeAdapter) return GAMEPAD_TYPE_GAMECUBE;
  switch (t) {
    case SDL_CONTROLLER_TYPE_XBOX360: return GAMEPAD_TYPE_XBOX360;
    case SDL_CONTROLLER_TYPE_XBOXONE: return GAMEPAD_TYPE_XBOXONE;
    case SDL_CONTROLLER_TYPE_PS3: return GAMEPAD_TYPE_PS3;
    case SDL_CONTROLLER_TYPE_PS4: return GAMEPAD_TYPE_PS4;
    case SDL_CONTROLLER_TYPE_PS5: return GAMEPAD_TYPE_PS5;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: return GAMEPAD_TYPE_NINTENDO_SWITCH_PRO;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT: return GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT: return GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR;
    // Types without a case, SDL2's unknown one included, count as a standard pad;
    // GAMEPAD_TYPE_UNKNOWN is left to the callers for ids and handles that fail.
    default: return GAMEPAD_TYPE_STANDARD;
  }
}

// Per open gamepad, by instance id (SDL2 never gives an id twice): its
// property set and how often it was opened.
struct Open {
  // Made on the first open and destroyed at the last close; 0 means not made yet.
  PropertiesID props = 0;
  // Counts OpenGamepad calls that have not been closed.
  int opens = 0;
};
// lock guards byId and the records in it; hold it for every access.
struct Opens {
  std::mutex lock;
  std::map<JoystickID, Open> byId;
};
Opens& opens() {
  // Never deleted, so the table can still be used while static objects are destroyed at exit.
  static Opens* o = new Opens;
  return *o;
}

bool validButton(GamepadButton b) { return b >= 0 && b < GAMEPAD_BUTTON_COUNT; }
bool validAxis(GamepadAxis a) { return a >= 0 && a < GAMEPAD_AXIS_COUNT; }

// Sets the error text on null, so callers only need to return their own failure value.
bool check(Gamepad* gamepad) {
  if (!gamepad) return SetError("Parameter 'gamepad' is invalid");
  return true;
}

// SDL2's device indices shift as devices come and go, so the index is looked up anew for each call
// and must not be stored. A negative result has already set the error text.
int indexOf(JoystickID id) {
  const int i = detail::joystickIndex(id);
  if (i < 0) SetError("Gamepad %u not found", unsigned(id));
  return i;
}

}  // namespace

// Filters the array from GetJoysticks in place. k never passes i, so no unread id is overwritten:
// ids 3, 5, 7 with 5 not a gamepad become 3, 7 and the closing 0. The array belongs to the caller.
JoystickID* GetGamepads(int* count) {
  int n = 0;
  JoystickID* all = GetJoysticks(&n);
  int k = 0;
  for (int i = 0; i < n; ++i)
    if (IsGamepad(all[i])) all[k++] = all[i];
  // When every joystick is a gamepad this writes at index n, so the array must have n + 1 slots.
  all[k] = 0;
  if (count) *count = k;
  return all;
}

bool IsGamepad(JoystickID id) {
  // Uses joystickIndex and not indexOf, because an id that is gone is a plain "no" here and should
  // not set the error text.
  const int i = detail::joystickIndex(id);
  return i >= 0 && SDL_IsGameController(i);
}

const char* GetGamepadNameForID(JoystickID id) {
  const int i = indexOf(id);
  return i < 0 ? nullptr : SDL_GameControllerNameForIndex(i);
}

GamepadType GetGamepadTypeForID(JoystickID id) {
  const int i = indexOf(id);
  // An id that isn't found has set the error text; a joystick that is no gamepad gives the same
  // answer without one.
  if (i < 0 || !SDL_IsGameController(i)) return GAMEPAD_TYPE_UNKNOWN;
  return fromSdl2(SDL_GameControllerTypeForIndex(i), SDL_JoystickGetDeviceVendor(i), SDL_JoystickGetDeviceProduct(i));
}

GUID GetGamepadGUIDForID(JoystickID id) { return GetJoystickGUIDForID(id); }

Uint16 GetGamepadVendorForID(JoystickID id) {
  const int i = indexOf(id);
  return i < 0 ? 0 : SDL_JoystickGetDeviceVendor(i);
}

Uint16 GetGamepadProductForID(JoystickID id) {
  const int i = indexOf(id);
  return i < 0 ? 0 : SDL_JoystickGetDeviceProduct(i);
}

Gamepad* OpenGamepad(JoystickID id) {
  const int i = indexOf(id);
  if (i < 0) return nullptr;
  if (!SDL_IsGameController(i)) {
    SetError("Joystick %u is not a gamepad", unsigned(id));
    return nullptr;
  }
  // Opening a pad that is already open gives the same pointer again and raises SDL2's own count,
  // which rec.opens follows.
  SDL_GameController* g = SDL_GameControllerOpen(i);
  if (!g) return nullptr;
  Opens& o = opens();
  std::lock_guard lock(o.lock);
  // A first open creates the record here with props and opens at 0.
  Open& rec = o.byId[id];
  ++rec.opens;
  // Later opens of the same pad keep the existing property set, along with anything callers have
  // stored in it.
  if (!rec.props) {
    rec.props = CreateProperties();
    SDL_Joystick* j = SDL_GameControllerGetJoystick(g);
    // As in SDL3, a capability is named only when the pad has it. SDL2
    // tells an RGB LED from none, but has no mono or player LEDs to tell.
    if (SDL_JoystickHasLED(j)) SetBooleanProperty(rec.props, PROP_GAMEPAD_CAP_RGB_LED_BOOLEAN, true);
    if (SDL_JoystickHasRumble(j)) SetBooleanProperty(rec.props, PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, true);
    if (SDL_JoystickHasRumbleTriggers(j)) SetBooleanProperty(rec.props, PROP_GAMEPAD_CAP_TRIGGER_RUMBLE_BOOLEAN, true);
  }
  return ours(g);
}

void CloseGamepad(Gamepad* gamepad) {
  if (!gamepad) return;
  // The id must be read before SDL_GameControllerClose, which may free what the handle points to.
  const JoystickID id = GetGamepadID(gamepad);
  {
    // The block releases the lock before SDL2 is called to close the pad.
    Opens& o = opens();
    std::lock_guard lock(o.lock);
    auto it = o.byId.find(id);
    // After two opens the first close brings the count to 1 and keeps the properties; the second
    // brings it to 0 and destroys them. A pad without a record is still closed in SDL2.
    if (it != o.byId.end() && --it->second.opens <= 0) {
      DestroyProperties(it->second.props);
      o.byId.erase(it);
    }
  }
  SDL_GameControllerClose(sdl2(gamepad));
}

// Finds a pad that is already open without counting another open, so the result must not be given
// its own CloseGamepad.
Gamepad* GetGamepadFromID(JoystickID id) {
  SDL_GameController* g = SDL_GameControllerFromInstanceID(detail::idToSdl2(id));
  if (!g) SetError("Gamepad %u is not open", unsigned(id));
  return ours(g);
}

JoystickID GetGamepadID(Gamepad* gamepad) {
  if (!check(gamepad)) return 0;
  // The id comes from the pad's joystick, so it is the same number that joystick calls use.
  return GetJoystickID(GetGamepadJoystick(gamepad));
}

// The joystick belongs to the gamepad and goes away with it; the caller must not close it.
Joystick* GetGamepadJoystick(Gamepad* gamepad) {
  if (!check(gamepad)) return nullptr;
  return reinterpret_cast<Joystick*>(SDL_GameControllerGetJoystick(sdl2(gamepad)));
}

// The set stays with the layer and is destroyed at the last CloseGamepad, so its id must not be
// used after that.
PropertiesID GetGamepadProperties(Gamepad* gamepad) {
  if (!check(gamepad)) return 0;
  const JoystickID id = GetGamepadID(gamepad);
  Opens& o = opens();
  std::lock_guard lock(o.lock);
  auto it = o.byId.find(id);
  if (it == o.byId.end()) {
    SetError("Gamepad %u was not opened through the layer", unsigned(id));
    return 0;
  }
  return it->second.props;
}

const char* GetGamepadName(Gamepad* gamepad) { return check(gamepad) ? SDL_GameControllerName(sdl2(gamepad)) : nullptr; }

GamepadType GetGamepadType(Gamepad* gamepad) {
  if (!check(gamepad)) return GAMEPAD_TYPE_UNKNOWN;
  SDL_GameController* g = sdl2(gamepad);
  return fromSdl2(SDL_GameControllerGetType(g), SDL_GameControllerGetVendor(g), SDL_GameControllerGetProduct(g));
}

Uint16 GetGamepadVendor(Gamepad* gamepad) { return check(gamepad) ? SDL_GameControllerGetVendor(sdl2(gamepad)) : 0; }
Uint16 GetGamepadProduct(Gamepad* gamepad) { return check(gamepad) ? SDL_GameControllerGetProduct(sdl2(gamepad)) : 0; }
Uint16 GetGamepadProductVersion(Gamepad* gamepad) {
  return check(gamepad) ? SDL_GameControllerGetProductVersion(sdl2(gamepad)) : 0;
}
const char* GetGamepadSerial(Gamepad* gamepad) {
  return check(gamepad) ? SDL_GameControllerGetSerial(sdl2(gamepad)) : nullptr;
}

// -1 stands for no player and is also the answer for a null handle.
int GetGamepadPlayerIndex(Gamepad* gamepad) {
  return check(gamepad) ? SDL_GameControllerGetPlayerIndex(sdl2(gamepad)) : -1;
}

bool SetGamepadPlayerIndex(Gamepad* gamepad, int player_index) {
  if (!check(gamepad)) return false;
  SDL_GameControllerSetPlayerIndex(sdl2(gamepad), player_index);
  // SDL2's setter reports nothing, so true only means that the handle was not null.
  return true;
}

JoystickConnectionState GetGamepadConnectionState(Gamepad* gamepad) {
  // Nothing is asked of SDL2 here: a non-null pad is reported as unknown.
  return check(gamepad) ? JOYSTICK_CONNECTION_UNKNOWN : JOYSTICK_CONNECTION_INVALID;
}

PowerState GetGamepadPowerInfo(Gamepad* gamepad, int* percent) {
  // Written before the null check, so percent holds -1 on failure as well.
  if (percent) *percent = -1;
  if (!check(gamepad)) return POWERSTATE_ERROR;
  const SDL_JoystickPowerLevel level = SDL_JoystickCurrentPowerLevel(SDL_GameControllerGetJoystick(sdl2(gamepad)));
  // SDL2 gives a level and no percentage, so percent becomes the upper end of that level's band: a
  // medium battery reads as 70 even if it holds less. Wired and unknown pads keep -1.
  int top = -1;
  PowerState state = POWERSTATE_ON_BATTERY;
  switch (level) {
    case SDL_JOYSTICK_POWER_EMPTY: top = 5; break;
    case SDL_JOYSTICK_POWER_LOW: top = 20; break;
    case SDL_JOYSTICK_POWER_MEDIUM: top = 70; break;
    case SDL_JOYSTICK_POWER_FULL: top = 100; break;
    case SDL_JOYSTICK_POWER_WIRED: state = POWERSTATE_CHARGING; break;
    default: state = POWERSTATE_UNKNOWN; break;
  }
  if (percent) *percent = top;
  return state;
}

bool GamepadHasButton(Gamepad* gamepad, GamepadButton button) {
  // The layer has more buttons than SDL2. "misc2", slot 21 in the name table further down, is the
  // first that SDL2 lacks, so it and those after it read as absent instead of being passed on.
  if (!check(gamepad) || !validButton(button) || int(button) >= int(SDL_CONTROLLER_BUTTON_MAX)) return false;
  return SDL_GameControllerHasButton(sdl2(gamepad), SDL_GameControllerButton(button)) == SDL_TRUE;
}

bool GetGamepadButton(Gamepad* gamepad, GamepadButton button) {
  if (!check(gamepad) || !validButton(button) || int(button) >= int(SDL_CONTROLLER_BUTTON_MAX)) return false;
  // The button number is passed on unchanged, which relies on both enums having the same order.
  return SDL_GameControllerGetButton(sdl2(gamepad), SDL_GameControllerButton(button)) != 0;
}

bool GamepadHasAxis(Gamepad* gamepad, GamepadAxis axis) {
  if (!check(gamepad) || !validAxis(axis)) return false;
  return SDL_GameControllerHasAxis(sdl2(gamepad), SDL_GameControllerAxis(axis)) == SDL_TRUE;
}

Sint16 GetGamepadAxis(Gamepad* gamepad, GamepadAxis axis) {
  // A null pad or a bad axis gives 0, which can't be told from a stick at rest.
  if (!check(gamepad) || !validAxis(axis)) return 0;
  return SDL_GameControllerGetAxis(sdl2(gamepad), SDL_GameControllerAxis(axis));
}

// Tells what is printed on a face button at a given position. The button is the index into a
// four-entry table: east is 1, which gives B on an Xbox pad, circle on a PS5 pad, A on a Switch
// Pro pad and X on a GameCube pad.
GamepadButtonLabel GetGamepadButtonLabelForType(GamepadType type, GamepadButton button) {
  // Keeps the index within the four entries; other buttons have no label here.
  if (button < GAMEPAD_BUTTON_SOUTH || button > GAMEPAD_BUTTON_NORTH) return GAMEPAD_BUTTON_LABEL_UNKNOWN;
  // South, east, west, north.
  static constexpr GamepadButtonLabel kXbox[] = {GAMEPAD_BUTTON_LABEL_A, GAMEPAD_BUTTON_LABEL_B,
                                                 GAMEPAD_BUTTON_LABEL_X, GAMEPAD_BUTTON_LABEL_Y};
  static constexpr GamepadButtonLabel kSony[] = {GAMEPAD_BUTTON_LABEL_CROSS, GAMEPAD_BUTTON_LABEL_CIRCLE,
                                                 GAMEPAD_BUTTON_LABEL_SQUARE, GAMEPAD_BUTTON_LABEL_TRIANGLE};
  static constexpr GamepadButtonLabel kNintendoFace[] = {GAMEPAD_BUTTON_LABEL_B, GAMEPAD_BUTTON_LABEL_A,
                                                         GAMEPAD_BUTTON_LABEL_Y, GAMEPAD_BUTTON_LABEL_X};
  // The GameCube pad: A below, X to its right, B to its left, Y above.
  static constexpr GamepadButtonLabel kGameCube[] = {GAMEPAD_BUTTON_LABEL_A, GAMEPAD_BUTTON_LABEL_X,
                                                     GAMEPAD_BUTTON_LABEL_B, GAMEPAD_BUTTON_LABEL_Y};
  switch (type) {
    case GAMEPAD_TYPE_STANDARD:
    case GAMEPAD_TYPE_XBOX360:
    case GAMEPAD_TYPE_XBOXONE: return kXbox[button];
    case GAMEPAD_TYPE_PS3:
    case GAMEPAD_TYPE_PS4:
    case GAMEPAD_TYPE_PS5: return kSony[button];
    case GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
    case GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return kNintendoFace[button];
    case GAMEPAD_TYPE_GAMECUBE: return kGameCube[button];
    // A single Joy-Con is held sideways: its letters name no position.
    default: return GAMEPAD_BUTTON_LABEL_UNKNOWN;
  }
}

GamepadButtonLabel GetGamepadButtonLabel(Gamepad* gamepad, GamepadButton button) {
  if (!check(gamepad)) return GAMEPAD_BUTTON_LABEL_UNKNOWN;
  return GetGamepadButtonLabelForType(GetGamepadType(gamepad), button);
}

const char* GetGamepadStringForButton(GamepadButton button) {
  // Indexed by GamepadButton, so the order must match the enum. Every slot needs a name, because
  // GetGamepadButtonFromString compares against each of them. The names go by position: "a" is the
  // south button whatever the pad prints on it.
  static constexpr const char* kNames[GAMEPAD_BUTTON_COUNT] = {
      "a",         "b",        "x",      "y",      "back",    "guide",   "start",   "leftstick",  "rightstick",
      "leftshoulder", "rightshoulder", "dpup", "dpdown", "dpleft", "dpright", "misc1", "paddle1", "paddle2",
      "paddle3",   "paddle4",  "touchpad", "misc2", "misc3",   "misc4",   "misc5",   "misc6"};
  return validButton(button) ? kNames[button] : nullptr;
}

const char* GetGamepadStringForAxis(GamepadAxis axis) {
  static constexpr const char* kNames[GAMEPAD_AXIS_COUNT] = {"leftx",  "lefty",       "rightx",
                                                            "righty", "lefttrigger", "righttrigger"};
  return validAxis(axis) ? kNames[axis] : nullptr;
}

// Searches the names used by GetGamepadStringForButton, ignoring case, so the two always agree:
// "DPUP" gives button 11.
GamepadButton GetGamepadButtonFromString(const char* str) {
  if (!str) return GAMEPAD_BUTTON_INVALID;
  for (int b = 0; b < GAMEPAD_BUTTON_COUNT; ++b)
    if (SDL_strcasecmp(str, GetGamepadStringForButton(GamepadButton(b))) == 0) return GamepadButton(b);
  return GAMEPAD_BUTTON_INVALID;
}

// Works as the button search does: "LeftX" gives axis 0.
GamepadAxis GetGamepadAxisFromString(const char* str) {
  if (!str) return GAMEPAD_AXIS_INVALID;
  for (int a = 0; a < GAMEPAD_AXIS_COUNT; ++a)
    if (SDL_strcasecmp(str, GetGamepadStringForAxis(GamepadAxis(a))) == 0) return GamepadAxis(a);
  return GAMEPAD_AXIS_INVALID;
}

int GetNumGamepadTouchpads(Gamepad* gamepad) {
  return check(gamepad) ? SDL_GameControllerGetNumTouchpads(sdl2(gamepad)) : 0;
}

int GetNumGamepadTouchpadFingers(Gamepad* gamepad, int touchpad) {
  return check(gamepad) ? SDL_GameControllerGetNumTouchpadFingers(sdl2(gamepad), touchpad) : 0;
}

bool GetGamepadTouchpadFinger(Gamepad* gamepad, int touchpad, int finger, bool* down, float* x, float* y,
                              float* pressure) {
  if (!check(gamepad)) return false;
  Uint8 state = 0;
  float fx = 0, fy = 0, fp = 0;
  // Reads into locals first, so the caller's values stay untouched on failure. Each output pointer
  // may be null.
  if (SDL_GameControllerGetTouchpadFinger(sdl2(gamepad), touchpad, finger, &state, &fx, &fy, &fp) != 0) return false;
  if (down) *down = state != 0;
  if (x) *x = fx;
  if (y) *y = fy;
  if (pressure) *pressure = fp;
  return true;
}

const char* GetGamepadStringForType(GamepadType type) {
  // Indexed by GamepadType. The first two types have no name and give null, as a value out of
  // range does.
  static constexpr const char* kNames[GAMEPAD_TYPE_COUNT] = {
      nullptr, nullptr, "xbox360", "xboxone", "ps3", "ps4", "ps5", "switchpro", "joyconleft", "joyconright",
      "joyconpair", "gamecube"};
  return type >= 0 && type < GAMEPAD_TYPE_COUNT ? kNames[type] : nullptr;
}

bool RumbleGamepad(Gamepad* gamepad, Uint16 low_frequency_rumble, Uint16 high_frequency_rumble, Uint32 duration_ms) {
  if (!check(gamepad)) return false;
  // SDL2 answers 0 for success, hence the comparison here and in the calls below. A new rumble
  // replaces the one that is running.
  return SDL_GameControllerRumble(sdl2(gamepad), low_frequency_rumble, high_frequency_rumble, duration_ms) == 0;
}

bool RumbleGamepadTriggers(Gamepad* gamepad, Uint16 left_rumble, Uint16 right_rumble, Uint32 duration_ms) {
  if (!check(gamepad)) return false;
  return SDL_GameControllerRumbleTriggers(sdl2(gamepad), left_rumble, right_rumble, duration_ms) == 0;
}

bool SetGamepadLED(Gamepad* gamepad, Uint8 red, Uint8 green, Uint8 blue) {
  if (!check(gamepad)) return false;
  return SDL_GameControllerSetLED(sdl2(gamepad), red, green, blue) == 0;
}

bool GamepadHasSensor(Gamepad* gamepad, SensorType type) {
  return check(gamepad) && SDL_GameControllerHasSensor(sdl2(gamepad), SDL_SensorType(type)) == SDL_TRUE;
}

// A sensor has to be turned on here before GetGamepadSensorData has readings to give.
bool SetGamepadSensorEnabled(Gamepad* gamepad, SensorType type, bool enabled) {
  if (!check(gamepad)) return false;
  return SDL_GameControllerSetSensorEnabled(sdl2(gamepad), SDL_SensorType(type), enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

bool GamepadSensorEnabled(Gamepad* gamepad, SensorType type) {
  return check(gamepad) && SDL_GameControllerIsSensorEnabled(sdl2(gamepad), SDL_SensorType(type)) == SDL_TRUE;
}

// num_values is how many floats data has room for; accelerometers and gyroscopes give three.
bool GetGamepadSensorData(Gamepad* gamepad, SensorType type, float* data, int num_values) {
  if (!check(gamepad)) return false;
  return SDL_GameControllerGetSensorData(sdl2(gamepad), SDL_SensorType(type), data, num_values) == 0;
}

}  // namespace sdl3
