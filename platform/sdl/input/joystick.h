#pragma once
// Joysticks by SDL3's instance ids: the list, GUIDs, the joystick lock and
// virtual joysticks. SDL2 numbers devices by a list index that shifts as
// devices come and go; the layer speaks only of instance ids, which stay,
// and counts them from 1 as SDL3 does (SDL2's from 0: the layer's is SDL2's
// plus one).
#include "platform/sdl/stdinc.h"
#include "platform/sdl/video_events.h"

namespace sdl3 {

struct Joystick;

struct GUID {
  Uint8 data[16];
};

// SDL3's numbering, which is SDL2's.
enum JoystickType {
  JOYSTICK_TYPE_UNKNOWN,
  JOYSTICK_TYPE_GAMEPAD,
  JOYSTICK_TYPE_WHEEL,
  JOYSTICK_TYPE_ARCADE_STICK,
  JOYSTICK_TYPE_FLIGHT_STICK,
  JOYSTICK_TYPE_DANCE_PAD,
  JOYSTICK_TYPE_GUITAR,
  JOYSTICK_TYPE_DRUM_KIT,
  JOYSTICK_TYPE_ARCADE_PAD,
  JOYSTICK_TYPE_THROTTLE,
};

enum JoystickConnectionState {
  JOYSTICK_CONNECTION_INVALID = -1,
  JOYSTICK_CONNECTION_UNKNOWN,
  JOYSTICK_CONNECTION_WIRED,
  JOYSTICK_CONNECTION_WIRELESS,
};

enum PowerState {
  POWERSTATE_ERROR = -1,
  POWERSTATE_UNKNOWN,
  POWERSTATE_ON_BATTERY,
  POWERSTATE_NO_BATTERY,
  POWERSTATE_CHARGING,
  POWERSTATE_CHARGED,
};

constexpr Sint16 JOYSTICK_AXIS_MAX = 32767;
constexpr Sint16 JOYSTICK_AXIS_MIN = -32768;

// The open joysticks' state is read and changed under this lock (SDL2's own).
void LockJoysticks();
void UnlockJoysticks();
void UpdateJoysticks();

// The instance ids of the connected joysticks; free with sdl3::free.
JoystickID* GetJoysticks(int* count);
bool HasJoystick();
const char* GetJoystickNameForID(JoystickID id);
GUID GetJoystickGUIDForID(JoystickID id);
Joystick* OpenJoystick(JoystickID id);
Joystick* GetJoystickFromID(JoystickID id);
void CloseJoystick(Joystick* joystick);
JoystickID GetJoystickID(Joystick* joystick);
const char* GetJoystickName(Joystick* joystick);
GUID GetJoystickGUID(Joystick* joystick);

// 32 hex digits and a zero byte: `cbGUID` of 33 takes it all.
void GUIDToString(GUID guid, char* pszGUID, int cbGUID);
GUID StringToGUID(const char* pchGUID);
// What a GUID says of its device; zeros where it says nothing.
void GetJoystickGUIDInfo(GUID guid, Uint16* vendor, Uint16* product, Uint16* version, Uint16* crc16);

// SDL3's description of a virtual joystick. SDL2's virtual joysticks have
// no balls, touchpads or sensors, and no clean-up call: a description that
// asks for any of the first three is refused; Cleanup runs at detach.
struct VirtualJoystickTouchpadDesc {
  Uint16 nfingers;
  Uint16 padding[3];
};
struct VirtualJoystickSensorDesc {
  int type;
  float rate;
};
struct VirtualJoystickDesc {
  Uint32 version;  // sizeof(VirtualJoystickDesc)
  Uint16 type;     // JoystickType
  Uint16 padding;
  Uint16 vendor_id;
  Uint16 product_id;
  Uint16 naxes;
  Uint16 nbuttons;
  Uint16 nballs;
  Uint16 nhats;
  Uint16 ntouchpads;
  Uint16 nsensors;
  Uint16 padding2[2];
  Uint32 button_mask;
  Uint32 axis_mask;
  const char* name;
  const VirtualJoystickTouchpadDesc* touchpads;
  const VirtualJoystickSensorDesc* sensors;
  void* userdata;
  void (*Update)(void* userdata);
  void (*SetPlayerIndex)(void* userdata, int player_index);
  bool (*Rumble)(void* userdata, Uint16 low_frequency_rumble, Uint16 high_frequency_rumble);
  bool (*RumbleTriggers)(void* userdata, Uint16 left_rumble, Uint16 right_rumble);
  bool (*SetLED)(void* userdata, Uint8 red, Uint8 green, Uint8 blue);
  bool (*SendEffect)(void* userdata, const void* data, int size);
  bool (*SetSensorsEnabled)(void* userdata, bool enabled);
  void (*Cleanup)(void* userdata);
};
static_assert(sizeof(VirtualJoystickDesc) == 136);

// The new joystick's instance id, 0 on failure.
JoystickID AttachVirtualJoystick(const VirtualJoystickDesc* desc);
bool DetachVirtualJoystick(JoystickID id);
bool IsJoystickVirtual(JoystickID id);
// Values reach the joystick at the next update, as in SDL3.
bool SetJoystickVirtualAxis(Joystick* joystick, int axis, Sint16 value);
bool SetJoystickVirtualButton(Joystick* joystick, int button, bool down);
bool SetJoystickVirtualHat(Joystick* joystick, int hat, Uint8 value);

namespace detail {
// SDL2's list index of a connected joystick's instance id, -1 when none.
int joystickIndex(JoystickID id);
}  // namespace detail

}  // namespace sdl3
