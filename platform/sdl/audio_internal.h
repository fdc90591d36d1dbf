#pragma once
// What the audio devices share with the event translation and with the
// streams' resampler.
#include <memory>
#include <vector>

#include "platform/sdl/audio.h"

namespace sdl3::detail {

// SDL2 names a new device by its index in the current list; SDL3 by an id.
AudioDeviceID audioDeviceAdded(int sdl2Index, bool recording);
// SDL2 reports a lost device by the id it gave when it was opened.
AudioDeviceID audioDeviceLost(Uint32 sdl2Device);

// Windowed-sinc taps at fractional positions, for a resampling step (input
// frames per output frame): `phases` + 1 rows of 2 * `half` taps, the tap k
// weighing the input frame k - half + 1 frames from the one at or before
// the position, each row summing to 1.
struct SincTable {
  int scale = 0;  // the cut-off, in 64ths of the input's Nyquist
  int half = 0;
  int phases = 0;
  std::vector<float> taps;
};
// The table for `step`, from a small cache shared by every stream.
std::shared_ptr<const SincTable> sincTable(double step);
// One output frame at `frac` (0 <= frac < 1) past the input frame at
// window + (half - 1) frames; `window` holds 2 * half frames of `channels`.
void interpolate(const SincTable& t, const float* window, int channels, double frac, float* out);

}  // namespace sdl3::detail
