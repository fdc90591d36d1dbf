#pragma once
// The host audio output: every block the audio interface plays goes to one
// S16 device stream of 2, 6 or 8 channels, its queue held near a target by
// nudging the playback rate; optionally everything played also goes to a
// WAV file.
#include <string>
#include <vector>

#include "runtime/base/types.h"

namespace rt::audio {

// Once at start-up, after the guest threads and before the hardware model.
void init();
// One block: `frames` stereo frames of big-endian s16 (left, right) at
// `rate` (32000 or 48000).
void push(const u8* data, u32 frames, u32 rate);
// The speaker setting: 0 automatic, 1 stereo, 2 5.1, 3 7.1.
void setSpeakers(int speakers);
// The channels played now, or those the setting would give.
int outputChannels();
void setGain(float gain);
// An SDL event (sdl3::Event) from the main event poll.
void deviceEvent(const void* event);
// Drops what is queued; after a save state is loaded.
void flush();
// Plays out what is queued, at a normal quit, then closes the device: at
// most a quarter of a second.
void drain();
// The performance line's part; reads and clears the counters. Any thread.
std::string perfText();
// Interleaved host-order frames of `channels`: with an 8-channel `block`
// from the DSP emulation its channels, else the stereo of `data`.
void compose(const u8* data, u32 frames, int channels, const i16* block, std::vector<i16>& out);

}  // namespace rt::audio
