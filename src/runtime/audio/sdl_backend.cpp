// The output's stream on the SDL layer.
#include "platform/sdl/audio.h"
#include "platform/sdl/init.h"
#include "platform/sdl/timer.h"
#include "runtime/audio/backend.h"

namespace rt::audio {
namespace {

// Carries the output's calls over to one SDL stream on the default playback device. Opening leaves
// the device paused, so put can fill the queue before resume starts the sound. The methods share
// stream_, which is null while closed: device, deviceName and bufferMs then give a fallback, but
// the queue and control calls pass the pointer on as it is, so they belong after a successful
// open.
class SdlBackend final : public Backend {
 public:
  bool init() override { return sdl3::InitSubSystem(sdl3::INIT_AUDIO); }
  const char* error() override { return sdl3::GetError(); }

  int defaultChannels() override {
    sdl3::AudioSpec streamFormat{};
    // A failed query gives 0, which the output's channel choice turns into stereo.
    if (!sdl3::GetAudioDeviceFormat(sdl3::AUDIO_DEVICE_DEFAULT_PLAYBACK, &streamFormat, nullptr)) return 0;
    return streamFormat.channels;
  }

  bool open(int channels, u32 rate) override {
    const sdl3::AudioSpec streamFormat{sdl3::AUDIO_S16, channels, int(rate)};
    stream_ = sdl3::OpenAudioDeviceStream(sdl3::AUDIO_DEVICE_DEFAULT_PLAYBACK, &streamFormat, nullptr, nullptr);
    return stream_ != nullptr;
  }

  void close() override {
    sdl3::DestroyAudioStream(stream_);
    // Cleared so that isOpen turns false and the destroyed stream is not used again.
    stream_ = nullptr;
  }

  bool isOpen() override { return stream_ != nullptr; }
  u32 device() override { return stream_ ? sdl3::GetAudioStreamDevice(stream_) : 0; }

  std::string deviceName() override {
    const u32 id = device();
    const char* name = id ? sdl3::GetAudioDeviceName(id) : nullptr;
    return name ? name : "?";
  }

  std::string nameOf(u32 id) override {
    const char* name = sdl3::GetAudioDeviceName(id);
    return name ? name : "";
  }

  bool setInputRate(int channels, u32 rate) override {
    const sdl3::AudioSpec streamFormat{sdl3::AUDIO_S16, channels, int(rate)};
    // The null leaves the device side of the stream as it is; only the format of the samples put
    // in changes.
    return sdl3::SetAudioStreamFormat(stream_, &streamFormat, nullptr);
  }

  int queuedBytes() override { return sdl3::GetAudioStreamQueued(stream_); }
  bool put(const void* data, int bytes) override { return sdl3::PutAudioStreamData(stream_, data, bytes); }
  bool setRatio(float ratio) override { return sdl3::SetAudioStreamFrequencyRatio(stream_, ratio); }
  bool setGain(float gain) override { return sdl3::SetAudioStreamGain(stream_, gain); }
  bool clear() override { return sdl3::ClearAudioStream(stream_); }
  bool pause() override { return sdl3::PauseAudioStreamDevice(stream_); }
  bool resume() override { return sdl3::ResumeAudioStreamDevice(stream_); }
  bool flush() override { return sdl3::FlushAudioStream(stream_); }

  int bufferMs() override {
    sdl3::AudioSpec format{};
    int frames = 0;
    const u32 id = device();
    if (!id || !sdl3::GetAudioDeviceFormat(id, &format, &frames) || format.freq <= 0) return 0;
    // Rounded up so that a wait covers the whole buffer: 1024 frames at 48000 Hz last 21.3 ms and
    // give 22.
    return int((i64(frames) * 1000 + format.freq - 1) / format.freq);
  }

  void wait(int ms) override { sdl3::Delay(u32(ms)); }

 private:
  sdl3::AudioStream* stream_ = nullptr;
};

}  // namespace

Backend& sdlBackend() {
  static SdlBackend backend;
  return backend;
}

}  // namespace rt::audio
