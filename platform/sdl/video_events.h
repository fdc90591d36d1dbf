#pragma once
// Window, mouse-wheel, gamepad-device and drop events in SDL3's layouts.
#include "platform/sdl/stdinc.h"

namespace sdl3 {

using WindowID = Uint32;
using JoystickID = Uint32;

struct WindowEvent {
  Uint32 type;
  Uint32 reserved;
  Uint64 timestamp;
  WindowID windowID;
  Sint32 data1;  // x or width, or the display's id for DISPLAY_CHANGED
  Sint32 data2;
};

enum MouseWheelDirection { MOUSEWHEEL_NORMAL, MOUSEWHEEL_FLIPPED };

struct MouseWheelEvent {
  Uint32 type;
  Uint32 reserved;
  Uint64 timestamp;
  WindowID windowID;
  Uint32 which;
  float x;
  float y;
  MouseWheelDirection direction;
  float mouse_x;
  float mouse_y;
};

// An added gamepad is named by its instance id too (SDL2 gives its index);
// ids count from 1 (see input/joystick.h).
struct GamepadDeviceEvent {
  Uint32 type;
  Uint32 reserved;
  Uint64 timestamp;
  JoystickID which;
};

// Texts from SDL2 stay valid until the next poll after the event is taken.
struct DropEvent {
  Uint32 type;
  Uint32 reserved;
  Uint64 timestamp;
  WindowID windowID;
  float x;
  float y;
  const char* source;
  const char* data;
};

}  // namespace sdl3
