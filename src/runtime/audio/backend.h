#pragma once
// The few stream operations the output makes, so the queue rules can be
// driven by a fake in tests; the program always has the SDL one.
#include <string>

#include "runtime/base/types.h"

namespace rt::audio {

class Backend {
 public:
  virtual ~Backend() = default;
  // The audio sub-system; false with error() saying why.
  virtual bool init() = 0;
  virtual const char* error() = 0;
  // The default playback device's channel count, 0 when it cannot be told.
  virtual int defaultChannels() = 0;
  // A paused S16 stream of `channels` at `rate` on the default device.
  virtual bool open(int channels, u32 rate) = 0;
  virtual void close() = 0;
  virtual bool isOpen() = 0;
  // The open stream's device and its name ("?" when it has none).
  virtual u32 device() = 0;
  virtual std::string deviceName() = 0;
  // A device's name, empty when it has none.
  virtual std::string nameOf(u32 device) = 0;
  virtual bool setInputRate(int channels, u32 rate) = 0;
  virtual int queuedBytes() = 0;
  virtual bool put(const void* data, int bytes) = 0;
  virtual bool setRatio(float ratio) = 0;
  virtual bool setGain(float gain) = 0;
  virtual bool clear() = 0;
  virtual bool pause() = 0;
  virtual bool resume() = 0;
  // Nothing more is coming: the resampler's last frames may play.
  virtual bool flush() = 0;
  // The device's own buffer, in milliseconds of sound.
  virtual int bufferMs() = 0;
  // Lets the device play for `ms` (the program waits; tests move a clock).
  virtual void wait(int ms) = 0;
};

// The SDL stream.
Backend& sdlBackend();

namespace testing {
// Replaces the backend (null: back to SDL's) and forgets all state, as at
// program start. Closes an open stream and the dump first.
void reset(Backend* backend);
}  // namespace testing

}  // namespace rt::audio
