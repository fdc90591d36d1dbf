#include "platform/sdl/audio.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "child.h"
#include "platform/sdl/hints.h"
#include "platform/sdl/init.h"
#include "platform/sdl/timer.h"
#include "tempdir.h"

namespace {

using namespace sdl3;

std::vector<Sint16> tone(int frames, int channels, double freq, double rate, double amp = 12000) {
  std::vector<Sint16> s(size_t(frames) * size_t(channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[size_t(i) * size_t(channels) + size_t(c)] =
          Sint16(std::lrint(amp * std::cos(2 * M_PI * freq * i / rate + c * 0.5)));
  return s;
}

// Everything put, to the last frame: flushed first, so the resampler's
// look-ahead past the end reads silence.
std::vector<Sint16> drain(AudioStream* s, int channels) {
  EXPECT_TRUE(FlushAudioStream(s));
  std::vector<Sint16> out(size_t(GetAudioStreamAvailable(s) / 2 + 64 * channels));
  const int got = GetAudioStreamData(s, out.data(), int(out.size() * 2));
  out.resize(size_t(got) / 2);
  return out;
}

// Streams bound to no device: the conversion alone, exactly.
TEST(AudioStreamConvert, RatioOneIsTheInputItself) {
  const AudioSpec streamFormat{AUDIO_S16, 2, 32000};
  AudioStream* s = CreateAudioStream(&streamFormat, &streamFormat);
  ASSERT_NE(s, nullptr) << GetError();
  const auto in = tone(480, 2, 440, 32000);
  ASSERT_TRUE(PutAudioStreamData(s, in.data(), int(in.size() * 2)));
  EXPECT_EQ(GetAudioStreamQueued(s), int(in.size() * 2));
  EXPECT_EQ(drain(s, 2), in);
  EXPECT_EQ(GetAudioStreamQueued(s), 0);

  // The gain rounds each sample once.
  ASSERT_TRUE(SetAudioStreamGain(s, 0.5f));
  ASSERT_TRUE(PutAudioStreamData(s, in.data(), int(in.size() * 2)));
  const auto half = drain(s, 2);
  ASSERT_EQ(half.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_LE(std::abs(half[i] - in[i] / 2.0), 0.5) << i;
  EXPECT_FALSE(SetAudioStreamGain(s, -1.0f));
  DestroyAudioStream(s);
}

TEST(AudioStreamConvert, RateAndRatioResampleTheTone) {
  struct Case {
    int inRate;
    float ratio;
  };
  // Output at 32 kHz: a 48 kHz input, and 32 kHz at the ratio's limits.
  const Case cases[] = {{48000, 1.0f}, {32000, 1.005f}, {32000, 0.995f}, {32000, 1.0002f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inRate) + " x " + std::to_string(c.ratio));
    const AudioSpec src{AUDIO_S16, 2, c.inRate}, dst{AUDIO_S16, 2, 32000};
    AudioStream* s = CreateAudioStream(&src, &dst);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(SetAudioStreamFrequencyRatio(s, c.ratio));
    const int frames = c.inRate / 10;
    const auto in = tone(frames, 2, 300, c.inRate);
    ASSERT_TRUE(PutAudioStreamData(s, in.data(), int(in.size() * 2)));
    const auto out = drain(s, 2);
    const double step = c.inRate * double(c.ratio) / 32000;
    // An output frame for every step that starts inside the input.
    EXPECT_NEAR(double(out.size() / 2), frames / step, 1.0);
    // Against the tone itself at each output instant, away from the two
    // ends (the filter reads silence before the first frame and after the
    // last): the filter is flat there, so only the roundings remain.
    for (size_t i = 64; i + 64 < out.size() / 2; ++i) {
      const double t = double(i) * step;
      for (int ch = 0; ch < 2; ++ch) {
        const double want = 12000 * std::cos(2 * M_PI * 300 * t / c.inRate + ch * 0.5);
        ASSERT_LE(std::abs(out[i * 2 + size_t(ch)] - want), 2.0) << "frame " << i;
      }
    }
    EXPECT_FALSE(SetAudioStreamFrequencyRatio(s, 0.0f));
    EXPECT_FLOAT_EQ(GetAudioStreamFrequencyRatio(s), c.ratio);
    DestroyAudioStream(s);
  }
}

// The stream as the output drives it: the ratio nudged up and down every
// few milliseconds, back to 1 now and then. A tone anywhere up to 14 kHz
// keeps its level through all of it (no dulling, no swing from one moment
// to the next), and once the ratio is 1 again the input comes out as it
// went in.
TEST(AudioStreamConvert, TonesUpTo14kHzKeepTheirLevelAcrossRatioChanges) {
  const float ratios[] = {1.0f, 1.003f, 1.001f, 0.997f, 1.005f, 0.995f, 1.0f, 1.0021f, 1.0f};
  constexpr int kChunk = 4096, kWindow = 512;
  constexpr double kAmp = 16000;
  for (int outRate : {32000, 48000}) {
    for (double freq : {1000.0, 5000.0, 10000.0, 12000.0, 14000.0}) {
      SCOPED_TRACE(std::to_string(int(freq)) + " Hz to " + std::to_string(outRate));
      const AudioSpec src{AUDIO_S16, 1, 32000}, dst{AUDIO_S16, 1, outRate};
      AudioStream* s = CreateAudioStream(&src, &dst);
      ASSERT_NE(s, nullptr);
      const auto in = tone(60000, 1, freq, 32000, kAmp);
      ASSERT_TRUE(PutAudioStreamData(s, in.data(), int(in.size() * 2)));
      std::vector<Sint16> out;
      for (float r : ratios) {
        ASSERT_TRUE(SetAudioStreamFrequencyRatio(s, r));
        std::vector<Sint16> chunk(kChunk);
        ASSERT_EQ(GetAudioStreamData(s, chunk.data(), kChunk * 2), kChunk * 2);
        out.insert(out.end(), chunk.begin(), chunk.end());
      }
      // Every window's level, past the first (which starts from silence).
      double lo = 1e9, hi = -1e9;
      for (size_t w = kWindow; w + kWindow <= out.size(); w += kWindow) {
        double sum = 0;
        for (size_t i = w; i < w + kWindow; ++i) sum += double(out[i]) * out[i];
        const double db = 10 * std::log10(sum / kWindow / (kAmp * kAmp / 2));
        lo = std::min(lo, db), hi = std::max(hi, db);
        ASSERT_LE(std::fabs(db), 0.5) << "window at " << w;
      }
      EXPECT_LE(hi - lo, 0.5) << "the level swings";
      if (outRate == 32000) {
        // The last chunk, at 1 again, past the glide back onto the input's
        // frames: untouched.
        const std::vector<Sint16> tail(out.end() - 2048, out.end());
        size_t at = 0;
        while (at + tail.size() <= in.size() && !std::equal(tail.begin(), tail.begin() + 16, in.begin() + std::ptrdiff_t(at)))
          ++at;
        ASSERT_LE(at + tail.size(), in.size()) << "the input's frames are not in the output";
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), in.begin() + std::ptrdiff_t(at)));
      }
      DestroyAudioStream(s);
    }
  }
}

// Going down in rate, what lies above the output's Nyquist frequency is
// filtered out rather than folded back into the band; and a huge ratio
// costs a bounded filter.
TEST(AudioStreamConvert, DownsamplingRemovesWhatTheOutputCannotHold) {
  struct Case {
    int inRate, outRate;
    float ratio;
    double freq, maxDb;
  };
  const Case cases[] = {
      {48000, 32000, 1.0f, 20000, -60},  // would fold to 12 kHz
      {48000, 32000, 1.0f, 14000, 0.5},  // below 16 kHz: kept (the bound is the level's)
      {32000, 32000, 100.0f, 14000, -40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inRate) + " -> " + std::to_string(c.outRate) + " x " + std::to_string(c.ratio));
    const AudioSpec src{AUDIO_S16, 1, c.inRate}, dst{AUDIO_S16, 1, c.outRate};
    AudioStream* s = CreateAudioStream(&src, &dst);
    ASSERT_TRUE(SetAudioStreamFrequencyRatio(s, c.ratio));
    const auto in = tone(c.ratio > 10 ? 400000 : 48000, 1, c.freq, c.inRate, 16000);
    ASSERT_TRUE(PutAudioStreamData(s, in.data(), int(in.size() * 2)));
    std::vector<Sint16> out(2000);
    ASSERT_EQ(GetAudioStreamData(s, out.data(), 4000), 4000);
    double sum = 0;
    for (size_t i = 1000; i < out.size(); ++i) sum += double(out[i]) * out[i];
    const double db = 10 * std::log10(std::max(sum, 1.0) / 1000 / (16000.0 * 16000 / 2));
    if (c.maxDb < 0)
      EXPECT_LE(db, c.maxDb);
    else
      EXPECT_LE(std::fabs(db), c.maxDb);
    DestroyAudioStream(s);
  }
}

TEST(AudioStreamConvert, InputFormatChangesKeepWhatIsQueued) {
  const AudioSpec s32{AUDIO_S16, 2, 32000}, s48{AUDIO_S16, 2, 48000};
  AudioStream* s = CreateAudioStream(&s32, &s32);
  const auto a = tone(160, 2, 500, 32000);
  const auto b = tone(240, 2, 500, 48000);
  ASSERT_TRUE(PutAudioStreamData(s, a.data(), int(a.size() * 2)));
  ASSERT_TRUE(SetAudioStreamFormat(s, &s48, nullptr));
  ASSERT_TRUE(PutAudioStreamData(s, b.data(), int(b.size() * 2)));
  EXPECT_EQ(GetAudioStreamQueued(s), int((a.size() + b.size()) * 2));
  const auto out = drain(s, 2);
  // The 32 kHz block untouched, then the 48 kHz one at two thirds the frames.
  ASSERT_GE(out.size(), a.size());
  EXPECT_EQ(std::vector<Sint16>(out.begin(), out.begin() + std::ptrdiff_t(a.size())), a);
  EXPECT_NEAR(double(out.size() - a.size()) / 2, 160, 1.0);
  // A frame split across puts counts as queued and plays once whole.
  ASSERT_TRUE(SetAudioStreamFormat(s, &s32, nullptr));
  const Uint8* bytes = reinterpret_cast<const Uint8*>(a.data());
  ASSERT_TRUE(PutAudioStreamData(s, bytes, 3));
  EXPECT_EQ(GetAudioStreamQueued(s), 3);
  EXPECT_EQ(GetAudioStreamAvailable(s), 0);
  ASSERT_TRUE(PutAudioStreamData(s, bytes + 3, 5));
  EXPECT_EQ(GetAudioStreamQueued(s), 8);
  const auto two = drain(s, 2);
  EXPECT_EQ(two, std::vector<Sint16>(a.begin(), a.begin() + 4));
  // Channel counts stay; the layer does not remix.
  const AudioSpec mono{AUDIO_S16, 1, 32000};
  EXPECT_FALSE(SetAudioStreamFormat(s, &mono, nullptr));
  ASSERT_TRUE(PutAudioStreamData(s, a.data(), 64));
  EXPECT_TRUE(ClearAudioStream(s));
  EXPECT_EQ(GetAudioStreamQueued(s), 0);
  DestroyAudioStream(s);
}

TEST(AudioStreamConvert, ChannelCountChangesOnlyWhenNothingIsQueued) {
  // Mono S32 and stereo S16 frames have the same size: what was queued in
  // one must never be read as the other.
  const AudioSpec mono{AUDIO_S32, 1, 32000}, stereo{AUDIO_S16, 2, 32000};
  AudioStream* s = CreateAudioStream(&mono, &mono);
  const std::vector<Sint32> in(100, 1 << 20);
  ASSERT_TRUE(PutAudioStreamData(s, in.data(), 400));
  EXPECT_FALSE(SetAudioStreamFormat(s, &stereo, &stereo));
  EXPECT_EQ(GetAudioStreamQueued(s), 400);
  std::vector<Sint32> played(100);
  ASSERT_EQ(GetAudioStreamData(s, played.data(), 400), 400);
  EXPECT_EQ(played, in);
  // Played out: the new count takes, and only the new frames come out.
  ASSERT_TRUE(SetAudioStreamFormat(s, &stereo, &stereo)) << GetError();
  const auto t = tone(8, 2, 500, 32000);
  ASSERT_TRUE(PutAudioStreamData(s, t.data(), int(t.size() * 2)));
  EXPECT_EQ(drain(s, 2), t);
  DestroyAudioStream(s);
}

TEST(AudioStreamConvert, SampleFormats) {
  // Big-endian input comes out in host order; float output carries x / 32768.
  const AudioSpec be{AUDIO_S16BE, 1, 8000}, le{AUDIO_S16, 1, 8000}, f32{AUDIO_F32, 1, 8000};
  const Uint8 in[] = {0x12, 0x34, 0x80, 0x00, 0x7F, 0xFF};
  AudioStream* s = CreateAudioStream(&be, &le);
  ASSERT_TRUE(PutAudioStreamData(s, in, sizeof in));
  EXPECT_EQ(drain(s, 1), (std::vector<Sint16>{0x1234, -32768, 32767}));
  DestroyAudioStream(s);
  s = CreateAudioStream(&be, &f32);
  ASSERT_TRUE(PutAudioStreamData(s, in, sizeof in));
  float out[3] = {};
  EXPECT_EQ(GetAudioStreamData(s, out, sizeof out), int(sizeof out));
  EXPECT_FLOAT_EQ(out[0], 0x1234 / 32768.0f);
  EXPECT_FLOAT_EQ(out[1], -1.0f);
  DestroyAudioStream(s);
  const AudioSpec bad{AudioFormat(0x1234), 2, 8000};
  EXPECT_EQ(CreateAudioStream(&bad, &le), nullptr);
}

// SDL2's drivers underneath: disk writes what reaches the device to a file,
// dummy consumes it at the device's pace.
class AudioDevice : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::setEnv("SDL_DISKAUDIOFILE", raw_.c_str()); }
  void TearDown() override { QuitSubSystem(INIT_AUDIO); }
  void start(const char* driver) {
    qvtest::setEnv("SDL_AUDIODRIVER", nullptr);
    // The SDL3 hint name reaches SDL2's driver choice.
    ASSERT_TRUE(SetHint("SDL_AUDIO_DRIVER", driver));
    ASSERT_TRUE(InitSubSystem(INIT_AUDIO)) << GetError();
    ASSERT_STREQ(GetCurrentAudioDriver(), driver);
    EXPECT_EQ(WasInit(INIT_AUDIO | INIT_EVENTS), INIT_AUDIO | INIT_EVENTS);
  }
  // Waits (up to 5 s) until the device has taken everything queued.
  static bool drained(AudioStream* s) {
    for (int i = 0; i < 500 && GetAudioStreamQueued(s) > 0; ++i) Delay(10);
    return GetAudioStreamQueued(s) == 0;
  }
  std::vector<Sint16> written() {
    std::vector<Sint16> v;
    FILE* f = fopen(raw_.c_str(), "rb");
    if (!f) return v;
    Sint16 buf[4096];
    size_t n;
    while ((n = fread(buf, 2, 4096, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
  }
  qvtest::TempDir tmp_{"qv_sdlaudio"};
  const std::string dir_ = tmp_.path(), raw_ = tmp_ / "out.raw";
};

TEST_F(AudioDevice, DiskDriverPlaysTheStreamInChannelOrder) {
  start("disk");
  const AudioSpec streamFormat{AUDIO_S16, 6, 32000};
  AudioStream* s = OpenAudioDeviceStream(AUDIO_DEVICE_DEFAULT_PLAYBACK, &streamFormat, nullptr, nullptr);
  ASSERT_NE(s, nullptr) << GetError();
  const AudioDeviceID dev = GetAudioStreamDevice(s);
  EXPECT_NE(dev, 0u);
  EXPECT_TRUE(AudioStreamDevicePaused(s));  // opened paused
  AudioSpec got{};
  int frames = 0;
  ASSERT_TRUE(GetAudioDeviceFormat(dev, &got, &frames));
  EXPECT_EQ(got.format, AUDIO_S16);
  EXPECT_EQ(got.channels, 6);
  EXPECT_EQ(got.freq, 32000);
  EXPECT_EQ(frames, 256);
  EXPECT_STREQ(GetAudioDeviceName(dev), "System audio output device");
  // The disk driver cannot tell the default device's own format.
  EXPECT_FALSE(GetAudioDeviceFormat(AUDIO_DEVICE_DEFAULT_PLAYBACK, &got, nullptr));
  EXPECT_NE(std::string(GetError()).find("disk"), std::string::npos);

  // Each channel its own level, so the file shows the order.
  std::vector<Sint16> in(3200 * 6);
  for (size_t i = 0; i < in.size(); ++i) in[i] = Sint16((i % 6 + 1) * 1000 + int(i / 6) % 7);
  ASSERT_TRUE(SetAudioStreamGain(s, 0.25f));
  ASSERT_TRUE(PutAudioStreamData(s, in.data(), int(in.size() * 2)));
  ASSERT_TRUE(ResumeAudioStreamDevice(s));
  EXPECT_FALSE(AudioStreamDevicePaused(s));
  ASSERT_TRUE(drained(s));
  DestroyAudioStream(s);  // closes the device: the last buffer is written
  const auto out = written();
  size_t first = 0;
  while (first < out.size() && out[first] == 0) ++first;
  ASSERT_EQ(first % 6, 0u);
  ASSERT_GE(out.size() - first, in.size());
  for (size_t i = 0; i < in.size(); ++i) ASSERT_LE(std::abs(out[first + i] - in[i] * 0.25), 0.5) << "sample " << i;
  EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(first + in.size()), out.end(), [](Sint16 v) { return v == 0; }));
}

TEST_F(AudioDevice, DummyDriverTakesDataOnlyWhilePlaying) {
  start("dummy");
  const AudioSpec streamFormat{AUDIO_S16, 2, 48000};
  AudioStream* s = OpenAudioDeviceStream(AUDIO_DEVICE_DEFAULT_PLAYBACK, &streamFormat, nullptr, nullptr);
  ASSERT_NE(s, nullptr) << GetError();
  std::vector<Sint16> in(4800 * 2, 100);  // 100 ms
  ASSERT_TRUE(PutAudioStreamData(s, in.data(), int(in.size() * 2)));
  Delay(30);
  EXPECT_EQ(GetAudioStreamQueued(s), int(in.size() * 2));  // paused: nothing taken
  const Uint64 t0 = GetTicksNS();
  ASSERT_TRUE(ResumeAudioStreamDevice(s));
  ASSERT_TRUE(drained(s));
  // The device plays in real time: 100 ms cannot go in much less.
  EXPECT_GE(GetTicksNS() - t0, MS_TO_NS(60));
  ASSERT_TRUE(PauseAudioStreamDevice(s));
  ASSERT_TRUE(PutAudioStreamData(s, in.data(), 960));
  Delay(30);
  EXPECT_EQ(GetAudioStreamQueued(s), 960);
  DestroyAudioStream(s);
}

TEST_F(AudioDevice, CallbackIsAskedForWhatTheDeviceNeeds) {
  start("dummy");
  struct Fed {
    int calls = 0;
    int lastWanted = 0;
  } fed;
  const AudioSpec streamFormat{AUDIO_S16, 2, 32000};
  auto cb = [](void* u, AudioStream* st, int additional, int total) {
    Fed* f = static_cast<Fed*>(u);
    f->calls++;
    f->lastWanted = total;
    std::vector<Sint16> z(size_t(additional) / 2 + 2, 5);
    PutAudioStreamData(st, z.data(), additional);
  };
  AudioStream* s = OpenAudioDeviceStream(AUDIO_DEVICE_DEFAULT_PLAYBACK, &streamFormat, cb, &fed);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(ResumeAudioStreamDevice(s));
  for (int i = 0; i < 300 && fed.calls < 3; ++i) Delay(10);
  ASSERT_TRUE(LockAudioStream(s));
  EXPECT_GE(fed.calls, 3);
  EXPECT_GE(fed.lastWanted, 256 * 4);
  UnlockAudioStream(s);
  DestroyAudioStream(s);
}

TEST_F(AudioDevice, RefusalsCarryAReason) {
  const AudioSpec streamFormat{AUDIO_S16, 2, 32000};
  EXPECT_EQ(OpenAudioDeviceStream(AUDIO_DEVICE_DEFAULT_PLAYBACK, &streamFormat, nullptr, nullptr), nullptr);
  EXPECT_NE(std::string(GetError()).find("not initialized"), std::string::npos);
  // A disk file that cannot be made fails the open.
  qvtest::setEnv("SDL_DISKAUDIOFILE", (dir_ + "/no/such/dir/out.raw").c_str());
  start("disk");
  EXPECT_EQ(OpenAudioDeviceStream(AUDIO_DEVICE_DEFAULT_PLAYBACK, &streamFormat, nullptr, nullptr), nullptr);
  EXPECT_STRNE(GetError(), "");
  EXPECT_EQ(OpenAudioDeviceStream(AUDIO_DEVICE_DEFAULT_RECORDING, &streamFormat, nullptr, nullptr), nullptr);
  EXPECT_EQ(OpenAudioDeviceStream(0x1234, &streamFormat, nullptr, nullptr), nullptr);
  const AudioSpec nine{AUDIO_S16, 9, 32000};
  EXPECT_EQ(OpenAudioDeviceStream(AUDIO_DEVICE_DEFAULT_PLAYBACK, &nine, nullptr, nullptr), nullptr);
  EXPECT_FALSE(PauseAudioDevice(0x1234));
  EXPECT_FALSE(PutAudioStreamData(nullptr, "x", 1));
  EXPECT_EQ(GetAudioStreamQueued(nullptr), -1);
  // Listing devices: the disk driver has its one.
  int count = 0;
  AudioDeviceID* ids = GetAudioPlaybackDevices(&count);
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(ids[1], 0u);
  EXPECT_STREQ(GetAudioDeviceName(ids[0]), "System audio output device");
  sdl3::free(ids);
  // Without SDL3's format-less default query, the layer's name for it.
  EXPECT_STREQ(GetAudioDeviceName(AUDIO_DEVICE_DEFAULT_PLAYBACK), "System audio output device");
}

TEST(AudioInit, UnknownDriverFails) {
  qvtest::setEnv("SDL_AUDIODRIVER", "no-such-driver");
  EXPECT_FALSE(InitSubSystem(INIT_AUDIO));
  EXPECT_STRNE(GetError(), "");
  EXPECT_EQ(WasInit(INIT_AUDIO), 0u);
  EXPECT_FALSE(InitSubSystem(INIT_CAMERA));
  EXPECT_FALSE(InitSubSystem(0x80000000u));
}

TEST(Clock, NanosecondsMoveForward) {
  const Uint64 a = GetTicksNS();
  DelayNS(2'000'000);
  const Uint64 b = GetTicksNS();
  EXPECT_GE(b - a, 2'000'000u);
  EXPECT_EQ(GetTicks(), NS_TO_MS(GetTicksNS()));
  EXPECT_GT(GetPerformanceFrequency(), 0u);
}

}  // namespace
