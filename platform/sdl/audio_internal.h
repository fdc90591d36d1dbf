#pragma once
// What the event translation needs of the audio devices.
#include "platform/sdl/audio.h"

namespace sdl3::detail {

// SDL2 names a new device by its index in the current list; SDL3 by an id.
AudioDeviceID audioDeviceAdded(int sdl2Index, bool recording);
// SDL2 reports a lost device by the id it gave when it was opened.
AudioDeviceID audioDeviceLost(Uint32 sdl2Device);

}  // namespace sdl3::detail
