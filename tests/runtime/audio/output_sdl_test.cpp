// What reaches the device through audio::push, on SDL2's disk driver: it
// writes every buffer the device plays to a file, at the device's pace.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "blocks_fake.h"
#include "child.h"
#include "platform/sdl/init.h"
#include "platform/sdl/timer.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/backend.h"
#include "runtime/base/timebase.h"
#include "runtime/settings/settings.h"
#include "tempdir.h"

namespace {

using namespace rt;

// The log without the lines SDL2's disk driver prints about itself.
std::string ours(const std::string& err) {
  std::string out, line;
  for (char c : qvtest::stripStamps(err)) {
    line += c;
    if (c != '\n') continue;
    if (line.rfind("CRITICAL: ", 0) != 0) out += line;
    line.clear();
  }
  return out + line;
}

u64 s_tb = kTbHz;
u64 clock() { return s_tb; }

// A tone of `frames` stereo frames, big-endian, in blocks of `per`.
struct Tone {
  std::vector<i16> samples;  // host order, interleaved L R
  std::vector<u8> be;
};

Tone tone(int frames, double freq, double rate) {
  Tone t;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < 2; ++c) {
      const i16 v = i16(std::lrint(9000 * std::cos(2 * M_PI * freq * i / rate + c * 1.3) + (c ? -300 : 300)));
      t.samples.push_back(v);
      t.be.push_back(u8(u16(v) >> 8));
      t.be.push_back(u8(v));
    }
  return t;
}

class DiskOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::setEnv("SDL_AUDIODRIVER", "disk");
    qvtest::setEnv("SDL_DISKAUDIOFILE", raw_.c_str());
    for (const char* v : {"J5_NO_AUDIO", "J5_AUDIO_DUMP", "J5_AUDIO_LOG", "J5_AUDIO_STALL_TEST"})
      qvtest::setEnv(v, nullptr);
    // The largest target keeps 30 blocks under the drop limit with the
    // ratio at exactly 1.
    qvtest::setEnv("J5_AUDIO_MS", "120");
    settings::get().speakers = settings::Speakers::Stereo;
    tbSetSource(clock);
    audio::testing::reset(nullptr);
  }
  void TearDown() override {
    audio::testing::reset(nullptr);
    sdl3::QuitSubSystem(sdl3::INIT_AUDIO);
    tbSetSource(nullptr);
  }
  std::string start() {
    ::testing::internal::CaptureStderr();
    audio::init();
    return ours(::testing::internal::GetCapturedStderr());
  }
  void pushAll(const std::vector<u8>& be, u32 framesPer, u32 rate) {
    for (size_t at = 0; at + framesPer * 4 <= be.size(); at += framesPer * 4) {
      audio::push(be.data() + at, framesPer, rate);
      s_tb += kTbHz / 200;
    }
  }
  std::vector<i16> file() {
    std::vector<i16> v;
    FILE* f = fopen(raw_.c_str(), "rb");
    if (!f) return v;
    i16 buf[4096];
    size_t n;
    while ((n = fread(buf, 2, 4096, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
  }
  // The device's output once `samples` have been played after the leading
  // silence, then the stream closed; from the first sound on.
  std::vector<i16> played(size_t samples) {
    for (int i = 0; i < 500; ++i) {
      std::vector<i16> f = file();
      size_t first = 0;
      while (first < f.size() && f[first] == 0) ++first;
      if (first < f.size() && f.size() - first >= samples + 2048) break;
      sdl3::Delay(10);
    }
    audio::testing::reset(nullptr);  // closes the device, its thread finished
    std::vector<i16> f = file();
    size_t first = 0;
    while (first < f.size() && f[first] == 0) ++first;
    return std::vector<i16>(f.begin() + std::ptrdiff_t(first), f.end());
  }
  qvtest::TempDir tmp_{"qv_diskaudio"};
  const std::string dir_ = tmp_.path(), raw_ = tmp_ / "device.raw";
};

TEST_F(DiskOutput, ToneComesOutSampleForSample) {
  const std::string l = start();
  EXPECT_NE(l.find("output: 32000 Hz stereo, 120 ms buffered, on System audio output device (0 channels)"),
            std::string::npos)
      << l;
  const Tone t = tone(160 * 30, 440, 32000);
  pushAll(t.be, 160, 32000);
  EXPECT_EQ(audio::perfText(), "sound 30 blocks, peak 28%, 0 gaps, 0 dropped");
  const std::vector<i16> out = played(t.samples.size());
  ASSERT_GE(out.size(), t.samples.size());
  for (size_t i = 0; i < t.samples.size(); ++i) ASSERT_EQ(out[i], t.samples[i]) << "sample " << i;
}

TEST_F(DiskOutput, GainScalesWithinOneStep) {
  start();
  audio::setGain(0.3f);
  const Tone t = tone(160 * 30, 700, 32000);
  pushAll(t.be, 160, 32000);
  const std::vector<i16> out = played(t.samples.size());
  ASSERT_GE(out.size(), t.samples.size());
  for (size_t i = 0; i < t.samples.size(); ++i) ASSERT_LE(std::abs(out[i] - t.samples[i] * 0.3), 1.0) << i;
}

TEST_F(DiskOutput, A48kHzBlockIsResampledToTheDevice) {
  start();
  // 48 kHz blocks of 240 frames (5 ms) into the 32 kHz stream.
  const Tone t = tone(240 * 30, 300, 48000);
  pushAll(t.be, 240, 48000);
  audio::drain();  // as at quit: the resampler's last frames play too
  const size_t frames = t.samples.size() / 2 * 2 / 3;
  const std::vector<i16> out = played(frames * 2);
  ASSERT_GE(out.size(), frames * 2);
  // Each output frame k is the tone at input frame 1.5 k, band-limited:
  // within rounding of the tone, away from its two ends (the filter reads
  // silence before the first frame and after the last).
  const double w = 2 * M_PI * 300 / 48000;
  for (size_t k = 32; k + 32 < frames; ++k)
    for (int c = 0; c < 2; ++c) {
      const double want = 9000 * std::cos(w * 1.5 * double(k) + c * 1.3) + (c ? -300 : 300);
      ASSERT_LE(std::abs(out[k * 2 + size_t(c)] - want), 2.0) << "frame " << k << " channel " << c;
    }
  // Nothing more than the tone: two thirds the frames, then silence (a
  // frame or two of the filter's ringing past the end).
  size_t end = out.size();
  while (end > 0 && std::abs(out[end - 1]) < 4) --end;
  EXPECT_NEAR(double(end) / 2, double(frames), 3.0);
}

// At a normal quit the last blocks play before the process goes: what was
// queued reaches the device, then the device's own buffer plays out.
TEST_F(DiskOutput, TheLastBlocksPlayAtQuit) {
  start();
  const Tone t = tone(160 * 30, 440, 32000);
  pushAll(t.be, 160, 32000);
  audio::drain();  // closes the device: the file is whole
  std::vector<i16> f = file();
  size_t first = 0;
  while (first < f.size() && f[first] == 0) ++first;
  ASSERT_GE(f.size() - first, t.samples.size()) << "the last of the sound was cut";
  for (size_t i = 0; i < t.samples.size(); ++i) ASSERT_EQ(f[first + i], t.samples[i]) << "sample " << i;
}

TEST_F(DiskOutput, SurroundChannelsInSdlOrder) {
  settings::get().speakers = settings::Speakers::Surround71;
  const std::string l = start();
  EXPECT_NE(l.find("output: 32000 Hz 7.1, 120 ms buffered"), std::string::npos) << l;
  // Blocks that the emulation "made": channel c of frame j is
  // (c + 1) * 1000 + j + block; one block in three is not its own.
  std::vector<u8> all;
  std::vector<i16> want;
  for (int b = 0; b < 30; ++b) {
    std::vector<u8> stereo(640);
    std::vector<i16> eight(160 * 8);
    for (int j = 0; j < 160; ++j) {
      const i16 sl = i16(b * 200 + j + 1), sr = i16(-(b * 200 + j + 1));
      stereo[size_t(j) * 4] = u8(u16(sl) >> 8);
      stereo[size_t(j) * 4 + 1] = u8(sl);
      stereo[size_t(j) * 4 + 2] = u8(u16(sr) >> 8);
      stereo[size_t(j) * 4 + 3] = u8(sr);
      for (int c = 0; c < 8; ++c) eight[size_t(j) * 8 + size_t(c)] = i16((c + 1) * 1000 + j + b);
    }
    const bool own = b % 3 != 2;
    if (own) audiotest::addDiscreteBlock(stereo, eight);
    for (int j = 0; j < 160; ++j) {
      const i16* e = &eight[size_t(j) * 8];
      const i16 frame[8] = {own ? e[0] : i16(b * 200 + j + 1),
                            own ? e[1] : i16(-(b * 200 + j + 1)),
                            0,
                            0,
                            own ? e[4] : i16(0),
                            own ? e[5] : i16(0),
                            own ? e[6] : i16(0),
                            own ? e[7] : i16(0)};
      want.insert(want.end(), frame, frame + 8);
    }
    all.insert(all.end(), stereo.begin(), stereo.end());
  }
  pushAll(all, 160, 32000);
  const std::vector<i16> out = played(want.size());
  ASSERT_GE(out.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(out[i], want[i]) << "frame " << i / 8 << " channel " << i % 8;
}

TEST_F(DiskOutput, SpeakerChangeReopensWithTheReason) {
  start();
  EXPECT_EQ(audio::outputChannels(), 2);
  ::testing::internal::CaptureStderr();
  audio::setSpeakers(2);
  const std::string l = ours(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(l,
            "output speakers changed: opening the default device again\n"
            "output: 32000 Hz 5.1, 120 ms buffered, on System audio output device (0 channels)\n");
  EXPECT_EQ(audio::outputChannels(), 6);
  // The new device plays six channels: the stereo on the front pair.
  const Tone t = tone(160 * 30, 440, 32000);
  pushAll(t.be, 160, 32000);
  const std::vector<i16> out = played(t.samples.size() * 3);
  ASSERT_GE(out.size(), t.samples.size() * 3);
  for (size_t j = 0; j < t.samples.size() / 2; ++j) {
    ASSERT_EQ(out[j * 6], t.samples[j * 2]) << j;
    ASSERT_EQ(out[j * 6 + 1], t.samples[j * 2 + 1]) << j;
    for (int c = 2; c < 6; ++c) ASSERT_EQ(out[j * 6 + size_t(c)], 0) << j;
  }
}

TEST_F(DiskOutput, NoDeviceSaysSoOnceAndKeepsCounting) {
  struct Case {
    const char* driver;
    const char* diskFile;
    const char* start;
  };
  const std::string badFile = dir_ + "/no/such/dir/device.raw";
  const Case cases[] = {{"no-such-driver", nullptr, "no audio: "}, {"disk", badFile.c_str(), "no audio device: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    const qvtest::ChildResult r = qvtest::runChild([&] {
      qvtest::setEnv("SDL_AUDIODRIVER", c.driver);
      if (c.diskFile) qvtest::setEnv("SDL_DISKAUDIOFILE", c.diskFile);
      audio::init();
      const Tone t = tone(160 * 40, 440, 32000);
      pushAll(t.be, 160, 32000);
      audio::flush();
      audio::setGain(0.5f);
      audio::setSpeakers(3);
      fprintf(stderr, "%s\n", audio::perfText().c_str());
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    const std::string l = ours(r.err);
    EXPECT_EQ(l.rfind(c.start, 0), 0u) << l;
    EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 2) << l;
    EXPECT_NE(l.find("\nsound 40 blocks, peak 28%, 0 gaps, 0 dropped\n"), std::string::npos) << l;
  }
}

}  // namespace
