#pragma once
// Audio devices and streams, SDL3's model: the program puts data into a
// stream, a device pulls from the streams bound to it. Format values and
// channel orders are SDL3's (5.1: FL FR FC LFE BL BR; 7.1 adds SL SR).
#include "platform/sdl/stdinc.h"

namespace sdl3 {

enum AudioFormat : Uint16 {
  AUDIO_UNKNOWN = 0x0000,
  AUDIO_U8 = 0x0008,
  AUDIO_S8 = 0x8008,
  AUDIO_S16LE = 0x8010,
  AUDIO_S16BE = 0x9010,
  AUDIO_S32LE = 0x8020,
  AUDIO_S32BE = 0x9020,
  AUDIO_F32LE = 0x8120,
  AUDIO_F32BE = 0x9120,
  AUDIO_S16 = AUDIO_S16LE,  // host order (the layer runs on little-endian hosts)
  AUDIO_S32 = AUDIO_S32LE,
  AUDIO_F32 = AUDIO_F32LE,
};
constexpr int AUDIO_BITSIZE(AudioFormat f) { return f & 0xFF; }
constexpr int AUDIO_BYTESIZE(AudioFormat f) { return AUDIO_BITSIZE(f) / 8; }
constexpr int AUDIO_FRAMESIZE(AudioFormat f, int channels) { return AUDIO_BYTESIZE(f) * channels; }

struct AudioSpec {
  AudioFormat format;
  int channels;
  int freq;
};

using AudioDeviceID = Uint32;  // 0 is no device
constexpr AudioDeviceID AUDIO_DEVICE_DEFAULT_PLAYBACK = 0xFFFFFFFFu;
constexpr AudioDeviceID AUDIO_DEVICE_DEFAULT_RECORDING = 0xFFFFFFFEu;

struct AudioStream;

// Asks the program for data, on the device's thread: `additional_amount`
// bytes are wanted now, `total_amount` in all for this pull.
using AudioStreamCallback = void (*)(void* userdata, AudioStream* stream, int additional_amount, int total_amount);

int GetNumAudioDrivers();
const char* GetAudioDriver(int index);
const char* GetCurrentAudioDriver();

// Playback devices now present; free with sdl3::free.
AudioDeviceID* GetAudioPlaybackDevices(int* count);
const char* GetAudioDeviceName(AudioDeviceID devid);
// A device's format; for an open device what it plays. `sample_frames`
// (may be null) is its buffer size.
bool GetAudioDeviceFormat(AudioDeviceID devid, AudioSpec* streamFormat, int* sample_frames);

bool PauseAudioDevice(AudioDeviceID devid);
bool ResumeAudioDevice(AudioDeviceID devid);
bool AudioDevicePaused(AudioDeviceID devid);

// A stream converting `src_format` to `dst_format`, bound to no device.
AudioStream* CreateAudioStream(const AudioSpec* src_format, const AudioSpec* dst_format);
// Opens the device (paused) with a stream that takes `streamFormat`; destroying the
// stream closes the device.
AudioStream* OpenAudioDeviceStream(AudioDeviceID devid, const AudioSpec* streamFormat, AudioStreamCallback callback,
                                   void* userdata);
void DestroyAudioStream(AudioStream* stream);
AudioDeviceID GetAudioStreamDevice(AudioStream* stream);

bool GetAudioStreamFormat(AudioStream* stream, AudioSpec* src_format, AudioSpec* dst_format);
// Data put from now on is in the new input format; what is queued keeps its own.
bool SetAudioStreamFormat(AudioStream* stream, const AudioSpec* src_format, const AudioSpec* dst_format);
// Playback speed, 0.01 to 100: above 1 the input is consumed faster.
float GetAudioStreamFrequencyRatio(AudioStream* stream);
bool SetAudioStreamFrequencyRatio(AudioStream* stream, float ratio);
float GetAudioStreamGain(AudioStream* stream);
bool SetAudioStreamGain(AudioStream* stream, float gain);

bool PutAudioStreamData(AudioStream* stream, const void* buf, int len);
// Converted output, for a stream bound to no device.
int GetAudioStreamData(AudioStream* stream, void* buf, int len);
// Output bytes that can be had now.
int GetAudioStreamAvailable(AudioStream* stream);
// Input bytes not yet consumed.
int GetAudioStreamQueued(AudioStream* stream);
// A partial frame put so far is dropped; everything whole can be played.
bool FlushAudioStream(AudioStream* stream);
bool ClearAudioStream(AudioStream* stream);

bool PauseAudioStreamDevice(AudioStream* stream);
bool ResumeAudioStreamDevice(AudioStream* stream);
bool AudioStreamDevicePaused(AudioStream* stream);
bool LockAudioStream(AudioStream* stream);
bool UnlockAudioStream(AudioStream* stream);

}  // namespace sdl3
