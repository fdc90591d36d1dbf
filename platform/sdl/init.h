#pragma once
// Initialisation, sub-systems and error text.
#include "platform/sdl/stdinc.h"

namespace sdl3 {

using InitFlags = Uint32;
// SDL3's flag values; SDL3 has no timer sub-system (the clock always works).
constexpr InitFlags INIT_AUDIO = 0x00000010u;     // implies INIT_EVENTS
constexpr InitFlags INIT_VIDEO = 0x00000020u;     // implies INIT_EVENTS
constexpr InitFlags INIT_JOYSTICK = 0x00000200u;  // implies INIT_EVENTS
constexpr InitFlags INIT_HAPTIC = 0x00001000u;
constexpr InitFlags INIT_GAMEPAD = 0x00002000u;  // implies INIT_JOYSTICK
constexpr InitFlags INIT_EVENTS = 0x00004000u;
constexpr InitFlags INIT_SENSOR = 0x00008000u;  // implies INIT_EVENTS
constexpr InitFlags INIT_CAMERA = 0x00010000u;  // implies INIT_EVENTS

bool Init(InitFlags flags);
bool InitSubSystem(InitFlags flags);
void QuitSubSystem(InitFlags flags);
// The sub-systems of `flags` that are up (all that are up for 0).
InitFlags WasInit(InitFlags flags);
void Quit();

// The calling thread's last error text; "" when none.
const char* GetError();
// Sets the error text; always returns false, so failures can `return SetError(...)`.
bool SetError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
bool ClearError();

}  // namespace sdl3
