// The cost of one 5 ms block: the SDL layer's conversion (what its audio
// callback does per block's worth of output) and the output's push.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/sdl/audio.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/backend.h"

namespace {

std::vector<rt::i16> tone(int frames, int channels) {
  std::vector<rt::i16> s(size_t(frames * channels));
  // The phase advances per sample of the interleaved buffer, not per frame, so neighbouring
  // channels sit 0.01 rad apart. The peak of 9000 stays well inside 16 bits.
  for (size_t i = 0; i < s.size(); ++i) s[i] = rt::i16(9000 * std::sin(double(i) * 0.01));
  return s;
}

// Put one block, take what it makes: 160 frames at 32 kHz (240 at 48 kHz).
void convert(benchmark::State& state, int inRate, float ratio, int channels) {
  // Both ends share the sample format and channel count, so no channel mixing is timed; a 48000 Hz
  // source still has to come down to 32000.
  const sdl3::AudioSpec src{sdl3::AUDIO_S16, channels, inRate}, dst{sdl3::AUDIO_S16, channels, 32000};
  sdl3::AudioStream* s = sdl3::CreateAudioStream(&src, &dst);
  sdl3::SetAudioStreamFrequencyRatio(s, ratio);
  sdl3::SetAudioStreamGain(s, 0.8f);
  const int frames = inRate / 200;
  const auto in = tone(frames, channels);
  // Room for twice the input block: 640 samples for 160 stereo frames, of which one read fills at
  // most 320.
  std::vector<rt::i16> out(size_t(frames * channels * 2));
  for (auto _ : state) {
    sdl3::PutAudioStreamData(s, in.data(), int(in.size() * 2));
    // The size is in bytes, two per sample. At ratio 1.003 a read of 160 frames uses about 160.5
    // input frames, so data does not pile up over the iterations, but a read may come back short.
    benchmark::DoNotOptimize(sdl3::GetAudioStreamData(s, out.data(), 160 * channels * 2));
  }
  sdl3::DestroyAudioStream(s);
}

void BM_LayerStereoRatio1(benchmark::State& state) { convert(state, 32000, 1.0f, 2); }
void BM_LayerStereoRatio1003(benchmark::State& state) { convert(state, 32000, 1.003f, 2); }
void BM_LayerStereo48k(benchmark::State& state) { convert(state, 48000, 1.0f, 2); }
void BM_Layer71Ratio1003(benchmark::State& state) { convert(state, 32000, 1.003f, 8); }
BENCHMARK(BM_LayerStereoRatio1);
BENCHMARK(BM_LayerStereoRatio1003);
BENCHMARK(BM_LayerStereo48k);
BENCHMARK(BM_Layer71Ratio1003);

// A stream that keeps its queue at 60 ms and drops what it is given, so
// every push takes the playing path.
struct SteadyStream : rt::audio::Backend {
  int channels = 2;
  bool init() override { return true; }
  const char* error() override { return ""; }
  int defaultChannels() override { return channels; }
  bool open(int c, rt::u32) override {
    channels = c;
    return true;
  }
  void close() override {}
  bool isOpen() override { return true; }
  rt::u32 device() override { return 2; }
  std::string deviceName() override { return "bench"; }
  std::string nameOf(rt::u32) override { return "bench"; }
  bool setInputRate(int, rt::u32) override { return true; }
  // 60 ms of 32 frames each, two bytes a sample: 7680 bytes in stereo, 30720 with eight channels.
  // Using the count given to open keeps the reported delay equal for every layout.
  int queuedBytes() override { return 60 * 32 * 2 * channels; }
  bool put(const void* data, int bytes) override {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(bytes);
    return true;
  }
  bool setRatio(float) override { return true; }
  bool setGain(float) override { return true; }
  bool clear() override { return true; }
  bool pause() override { return true; }
  bool resume() override { return true; }
  bool flush() override { return true; }
  int bufferMs() override { return 0; }
  void wait(int) override {}
};

void push(benchmark::State& state, int speakers) {
  SteadyStream stream;
  // The stream lives in this stack frame, so the closing reset to null has to come before the
  // function returns.
  rt::audio::testing::reset(&stream);
  rt::audio::init();
  rt::audio::setSpeakers(speakers);
  // Four bytes for each of the 160 frames, whatever the speaker setting.
  std::vector<rt::u8> block(640);
  for (size_t i = 0; i < block.size(); ++i) block[i] = rt::u8(i * 37);
  for (auto _ : state) rt::audio::push(block.data(), 160, 32000);
  rt::audio::testing::reset(nullptr);
}

void BM_PushStereo(benchmark::State& state) { push(state, 1); }
void BM_Push71(benchmark::State& state) { push(state, 3); }
BENCHMARK(BM_PushStereo);
BENCHMARK(BM_Push71);

}  // namespace
