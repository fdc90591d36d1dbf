// The queue rules on a fake stream: the test sets how much the device has
// left queued before each block and reads what the output asked of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "blocks_fake.h"
#include "child.h"
#include "platform/sdl/events.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/backend.h"
#include "runtime/base/timebase.h"
#include "runtime/settings/settings.h"

namespace {

using namespace rt;
using audio::Backend;

u64 s_tb = 0;
u64 clock() { return s_tb; }

struct FakeBackend : Backend {
  bool initOk = true, openOk = true, resumeOk = true;
  int defaultCh = 2;
  bool open_ = false;
  u32 dev = 0, nextDev = 7;
  int queued = 0;
  std::vector<std::string> calls;  // in order
  std::vector<float> ratios;
  int opens = 0, closes = 0, pauses = 0, resumes = 0, clears = 0;
  int lastChannels = 0;
  u32 lastRate = 0;
  std::vector<i16> lastPut;
  float gain = -1;

  bool init() override { return initOk; }
  const char* error() override { return "fake says no"; }
  int defaultChannels() override { return defaultCh; }
  bool open(int channels, u32 rate) override {
    calls.push_back("open " + std::to_string(channels) + " " + std::to_string(rate));
    if (!openOk) return false;
    opens++;
    open_ = true;
    dev = nextDev++;
    queued = 0;
    lastChannels = channels;
    lastRate = rate;
    return true;
  }
  void close() override {
    calls.push_back("close");
    closes++;
    open_ = false;
  }
  bool isOpen() override { return open_; }
  u32 device() override { return open_ ? dev : 0; }
  std::string deviceName() override { return "Fake Speakers"; }
  std::string nameOf(u32 id) override { return id == 99 ? "" : "device " + std::to_string(id); }
  bool setInputRate(int, u32 rate) override {
    calls.push_back("rate " + std::to_string(rate));
    lastRate = rate;
    return true;
  }
  int queuedBytes() override { return queued; }
  bool put(const void* data, int bytes) override {
    calls.push_back("put");
    const i16* s = static_cast<const i16*>(data);
    lastPut.assign(s, s + bytes / 2);
    queued += bytes;
    return true;
  }
  bool setRatio(float r) override {
    ratios.push_back(r);
    return true;
  }
  bool setGain(float g) override {
    gain = g;
    return true;
  }
  bool clear() override {
    clears++;
    queued = 0;
    return true;
  }
  bool pause() override {
    pauses++;
    return true;
  }
  bool resume() override {
    resumes++;
    return resumeOk;
  }
  // The device takes `takesPerMs` bytes a millisecond while it waits.
  int takesPerMs = 0, buffer = 0, waitedMs = 0, flushes = 0;
  bool flush() override {
    calls.push_back("flush");
    flushes++;
    return true;
  }
  int bufferMs() override { return buffer; }
  void wait(int ms) override {
    waitedMs += ms;
    queued = std::max(0, queued - ms * takesPerMs);
  }
};

// 160 frames at 32 kHz: 640 bytes, 5 ms; 128 bytes per ms of stereo.
std::vector<u8> block(i16 left = 1000, i16 right = -1000) {
  std::vector<u8> b(640);
  for (int i = 0; i < 160; ++i) {
    const i16 l = i16(left + i), r = i16(right - i);
    b[i * 4] = u8(u16(l) >> 8);
    b[i * 4 + 1] = u8(l);
    b[i * 4 + 2] = u8(u16(r) >> 8);
    b[i * 4 + 3] = u8(r);
  }
  return b;
}

constexpr int kBytesPerMs = 128;

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"J5_NO_AUDIO", "J5_AUDIO_MS", "J5_AUDIO_DUMP", "J5_AUDIO_LOG", "J5_AUDIO_STALL_TEST"})
      qvtest::setEnv(v, nullptr);
    settings::get().speakers = settings::Speakers::Stereo;
    s_tb = kTbHz / 10;
    tbSetSource(clock);
    audio::testing::reset(&fake);
  }
  void TearDown() override {
    if (capturing_) log();
    audio::testing::reset(nullptr);
    tbSetSource(nullptr);
  }
  // Standard error is captured from start() to log(), and again after capture().
  void capture() {
    if (!capturing_) ::testing::internal::CaptureStderr();
    capturing_ = true;
  }
  void start() {
    capture();
    audio::init();
  }
  std::string log() {
    capturing_ = false;
    return qvtest::stripStamps(::testing::internal::GetCapturedStderr());
  }
  // One block with the device holding `queuedMs` before it, 5 ms later.
  void pushAt(double queuedMs) {
    fake.queued = int(std::lround(queuedMs * kBytesPerMs));
    audio::push(b_.data(), 160, 32000);
    s_tb += kTbHz / 200;
  }
  // Plays until the output has resumed.
  void startPlaying() {
    for (int i = 0; i < 10 && fake.resumes == 0; ++i) pushAt(i * 5.0);
    ASSERT_EQ(fake.resumes, 1);
  }
  FakeBackend fake;
  std::vector<u8> b_ = block();
  bool capturing_ = false;
};

TEST_F(Output, QueueTargetFromTheSwitch) {
  struct Case {
    const char* value;
    const char* shown;
  };
  const Case cases[] = {{nullptr, "50 ms"}, {"5", "10 ms"}, {"500", "120 ms"}, {"75", "75 ms"}, {"junk", "10 ms"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    audio::testing::reset(&fake);
    qvtest::setEnv("J5_AUDIO_MS", c.value);
    start();
    const std::string l = log();
    EXPECT_NE(l.find(std::string("output: 32000 Hz stereo, ") + c.shown + " buffered, on Fake Speakers (2 channels)"),
              std::string::npos)
        << l;
  }
}

TEST_F(Output, StartsAtTheTargetAndPausesWhenDry) {
  start();
  ASSERT_EQ(fake.opens, 1);
  EXPECT_EQ(fake.lastChannels, 2);
  EXPECT_EQ(fake.lastRate, 32000u);
  EXPECT_FLOAT_EQ(fake.gain, 1.0f);
  // Nine blocks queue 45 ms: still paused; the tenth reaches 50.
  for (int i = 0; i < 9; ++i) pushAt(i * 5.0);
  EXPECT_EQ(fake.resumes, 0);
  pushAt(45);
  EXPECT_EQ(fake.resumes, 1);
  // Under 2 ms while playing: a gap, the device paused, nothing else lost.
  pushAt(1.9);
  EXPECT_EQ(fake.pauses, 1);
  EXPECT_EQ(fake.calls.back(), "put");  // the block itself still queues
  // Paused, a dry queue is no new gap.
  pushAt(0);
  EXPECT_EQ(fake.pauses, 1);
  EXPECT_EQ(audio::perfText(), "sound 12 blocks, peak 3%, 1 gaps, 0 dropped");
  EXPECT_EQ(audio::perfText(), "sound 0 blocks, peak 0%, 0 gaps, 0 dropped");
  log();
}

TEST_F(Output, OverfullDropsThenReopensAfterASecond) {
  start();
  startPlaying();
  const size_t puts = std::count(fake.calls.begin(), fake.calls.end(), "put");
  pushAt(150);  // at the limit: still queued
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "put"), long(puts + 1));
  pushAt(150.1);  // over it: dropped, and the second starts
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "put"), long(puts + 1));
  const u64 firstFull = s_tb - kTbHz / 200;
  // Full up to exactly one second later: dropped, not reopened.
  s_tb = firstFull + kTbHz;
  pushAt(200);
  EXPECT_EQ(fake.closes, 0);
  // Past the second: the stream is opened again, paused.
  s_tb = firstFull + kTbHz + 1;
  pushAt(200);
  EXPECT_EQ(fake.closes, 1);
  EXPECT_EQ(fake.opens, 2);
  EXPECT_EQ(fake.calls.back(), "open 2 32000");
  EXPECT_EQ(audio::perfText(), "sound 14 blocks, peak 3%, 0 gaps, 3 dropped, output reopened");
  EXPECT_NE(log().find("output stopped taking sound for a second: opening the default device again"),
            std::string::npos);
  // A block taken in between starts the second again.
  for (int i = 0; i < 10; ++i) pushAt(i * 5.0);
  pushAt(151);
  pushAt(100);
  s_tb += 2 * kTbHz;
  pushAt(151);
  EXPECT_EQ(fake.opens, 2);
}

TEST_F(Output, RatioFollowsTheSmoothedQueue) {
  start();
  startPlaying();
  // The queue held at three times the target: the ratio climbs to its top and stays.
  for (int i = 0; i < 400; ++i) pushAt(145);
  // Changes go out in steps of at least 0.0002, so the last one sent lies
  // within a step of the top and never above it.
  ASSERT_FALSE(fake.ratios.empty());
  EXPECT_LE(fake.ratios.back(), 1.005f);
  EXPECT_GT(fake.ratios.back(), 1.005f - 0.0002f);
  for (size_t i = 1; i < fake.ratios.size(); ++i) {
    EXPECT_GT(fake.ratios[i], fake.ratios[i - 1]);
    EXPECT_GE(fake.ratios[i] - fake.ratios[i - 1], 0.0002f - 1e-7f) << i;
  }
  const size_t changes = fake.ratios.size();
  for (int i = 0; i < 50; ++i) pushAt(145);
  EXPECT_EQ(fake.ratios.size(), changes);  // nothing new to say
  // Dry while playing: paused, the ratio back to exactly 1.
  pushAt(0);
  EXPECT_EQ(fake.pauses, 1);
  EXPECT_EQ(fake.ratios.back(), 1.0f);
}

TEST_F(Output, SmallStepsWaitButExactlyOneIsApplied) {
  start();
  startPlaying();
  // Queue 4 ms over the target long enough for the ratio to move up a little.
  while (fake.ratios.empty()) pushAt(49);  // 49 + 5 = 54 ms after the block
  EXPECT_NEAR(fake.ratios.back(), 1.0002f, 1e-6f);
  // Then exactly at the target: the smoothed queue creeps back, the ratio
  // passes through values too close to the last to be sent, and once it
  // is exactly 1 that is sent.
  std::vector<float> seen;
  for (int i = 0; i < 3000 && fake.ratios.back() != 1.0f; ++i) pushAt(45);
  ASSERT_EQ(fake.ratios.back(), 1.0f);
  ASSERT_GE(fake.ratios.size(), 2u);
  const float before = fake.ratios[fake.ratios.size() - 2];
  EXPECT_LT(before - 1.0f, 0.0002f + 1e-7f);
  EXPECT_GE(before, 1.0f);
}

TEST_F(Output, A48kHzBlockSwitchesTheInputFirst) {
  start();
  pushAt(0);
  std::vector<u8> b48(960 * 4 / 6 * 6);  // 240 frames of 48 kHz
  fake.queued = 0;
  audio::push(b48.data(), 240, 48000);
  ASSERT_GE(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[fake.calls.size() - 2], "rate 48000");
  EXPECT_EQ(fake.calls.back(), "put");
  audio::push(b48.data(), 240, 48000);  // once only
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "rate 48000"), 1);
  log();
}

TEST_F(Output, FailedStartsKeepPlayingAndLogFiveTimes) {
  fake.resumeOk = false;
  start();
  for (int round = 0; round < 7; ++round) {
    pushAt(50);  // resumes (and fails)
    pushAt(0);   // dry: pauses
  }
  EXPECT_EQ(fake.resumes, 7);
  EXPECT_EQ(fake.pauses, 7);  // each failed start still counted as playing
  const std::string l = log();
  size_t n = 0;
  for (size_t at = l.find("cannot start the output: fake says no"); at != std::string::npos;
       at = l.find("cannot start the output", at + 1))
    ++n;
  EXPECT_EQ(n, 5u);
}

// At a normal quit the queue plays out, the resampler's last frames too,
// and the device's buffer after it; a device that takes nothing is given
// a quarter of a second at most.
TEST_F(Output, DrainPlaysOutTheQueueWithinABound) {
  struct Case {
    const char* what;
    bool playing;
    int takesPerMs;
    int wantWait;  // milliseconds, the device's buffer included
    int wantResumes;
  };
  const Case cases[] = {
      {"playing, 60 ms queued", true, kBytesPerMs, 60 + 11 + 10, 1},
      {"short of the target: resumed to play", false, kBytesPerMs, 60 + 11 + 10, 1},
      {"a device that takes nothing", true, 0, 200 + 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    audio::testing::reset(&fake);
    fake = FakeBackend{};
    start();
    if (c.playing) startPlaying();
    fake.queued = 60 * kBytesPerMs;
    fake.takesPerMs = c.takesPerMs;
    fake.buffer = 11;
    const int resumesBefore = fake.resumes;
    audio::drain();
    EXPECT_EQ(fake.flushes, 1);
    EXPECT_EQ(fake.resumes - resumesBefore, c.playing ? 0 : c.wantResumes);
    EXPECT_EQ(fake.waitedMs, c.wantWait);
    if (c.takesPerMs) EXPECT_EQ(fake.queued, 0);
    EXPECT_FALSE(fake.isOpen()) << "closed after";
    log();
  }
}

TEST_F(Output, FlushDropsTheQueueAndStops) {
  start();
  startPlaying();
  for (int i = 0; i < 200; ++i) pushAt(95);
  ASSERT_NE(fake.ratios.back(), 1.0f);
  audio::flush();
  EXPECT_EQ(fake.clears, 1);
  EXPECT_EQ(fake.pauses, 1);
  EXPECT_EQ(fake.ratios.back(), 1.0f);
  // Paused now: filling starts over.
  pushAt(0);
  EXPECT_EQ(fake.resumes, 1);
  audio::flush();
  EXPECT_EQ(fake.clears, 2);
  EXPECT_EQ(fake.pauses, 1);
  log();
}

TEST_F(Output, GainAndSpeakers) {
  start();
  audio::setGain(0.25f);
  EXPECT_FLOAT_EQ(fake.gain, 0.25f);
  fake.gain = -1;
  audio::setGain(0.25f);
  EXPECT_FLOAT_EQ(fake.gain, -1.0f);  // unchanged: not sent
  EXPECT_EQ(audio::outputChannels(), 2);
  audio::setSpeakers(3);
  EXPECT_EQ(fake.lastChannels, 8);
  EXPECT_FLOAT_EQ(fake.gain, 0.25f);  // the new stream has it too
  EXPECT_EQ(audio::outputChannels(), 8);
  audio::setSpeakers(2);
  EXPECT_EQ(audio::outputChannels(), 6);
  // Automatic follows the default device.
  fake.defaultCh = 8;
  audio::setSpeakers(0);
  EXPECT_EQ(audio::outputChannels(), 8);
  EXPECT_EQ(fake.opens, 4);
  const std::string l = log();
  EXPECT_NE(l.find("output speakers changed: opening the default device again\n"
                   "output: 32000 Hz 7.1, 50 ms buffered, on Fake Speakers (2 channels)"),
            std::string::npos)
      << l;
  EXPECT_NE(l.find("output: 32000 Hz 5.1"), std::string::npos);
}

sdl3::Event deviceEventOf(sdl3::EventType type, u32 id, bool recording = false) {
  sdl3::Event e{};
  e.adevice.type = type;
  e.adevice.which = id;
  e.adevice.recording = recording;
  return e;
}

TEST_F(Output, DeviceEvents) {
  start();
  log();
  struct Case {
    sdl3::EventType type;
    u32 id;  // 0: the stream's device
    bool recording;
    int speakers, defaultCh;
    const char* line;  // null: nothing logged
    int opens;         // streams opened by then
  };
  const Case cases[] = {
      // Another device gone with the setting on stereo: only the log line.
      {sdl3::EVENT_AUDIO_DEVICE_REMOVED, 42, false, 1, 2, "playback device 42 removed: \n", 1},
      {sdl3::EVENT_AUDIO_DEVICE_ADDED, 42, true, 1, 2, nullptr, 1},  // recording devices are not ours
      {sdl3::EVENT_AUDIO_DEVICE_ADDED, 99, false, 1, 2, "playback device 99 added: ?\n", 1},
      // Automatic: a device with more channels reopens.
      {sdl3::EVENT_AUDIO_DEVICE_FORMAT_CHANGED, 0, false, 0, 6,
       "playback device 7 format changed: device 7 (the game's output)\n"
       "output speaker setup changed: opening the default device again\n"
       "output: 32000 Hz 5.1, 50 ms buffered, on Fake Speakers (6 channels)\n",
       2},
      {sdl3::EVENT_AUDIO_DEVICE_ADDED, 43, false, 0, 6, "playback device 43 added: device 43\n", 2},
      // The stream's own device gone: reopened whatever the setting.
      {sdl3::EVENT_AUDIO_DEVICE_REMOVED, 0, false, 0, 6,
       "playback device 8 removed:  (the game's output)\n"
       "output device removed: opening the default device again\n"
       "output: 32000 Hz 5.1, 50 ms buffered, on Fake Speakers (6 channels)\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(silent)");
    capture();
    audio::setSpeakers(c.speakers);
    log();
    fake.defaultCh = c.defaultCh;
    capture();
    sdl3::Event e = deviceEventOf(c.type, c.id ? c.id : fake.dev, c.recording);
    audio::deviceEvent(&e);
    const std::string l = log();
    EXPECT_EQ(l, c.line ? c.line : "");
    EXPECT_EQ(fake.opens, c.opens);
  }
  EXPECT_EQ(audio::perfText(), "sound 0 blocks, peak 0%, 0 gaps, 0 dropped, output reopened");
}

TEST_F(Output, ADeviceAddedOpensWhenNoneCould) {
  fake.openOk = false;
  start();
  pushAt(0);  // counted, not played
  EXPECT_NE(log().find("no audio device: fake says no"), std::string::npos);
  fake.openOk = true;
  capture();
  sdl3::Event removed = deviceEventOf(sdl3::EVENT_AUDIO_DEVICE_REMOVED, 5);
  audio::deviceEvent(&removed);
  EXPECT_EQ(fake.opens, 0);
  sdl3::Event added = deviceEventOf(sdl3::EVENT_AUDIO_DEVICE_ADDED, 5);
  audio::deviceEvent(&added);
  EXPECT_EQ(fake.opens, 1);
  EXPECT_NE(log().find("output: 32000 Hz stereo"), std::string::npos);
  EXPECT_EQ(audio::perfText(), "sound 1 blocks, peak 3%, 0 gaps, 0 dropped");
}

TEST_F(Output, NoAudioSaysSoOnceAndCountsBlocks) {
  struct Case {
    const char* noAudio;
    bool initOk;
    const char* line;
  };
  const Case cases[] = {{"1", true, "no audio: J5_NO_AUDIO is set\n"}, {nullptr, false, "no audio: fake says no\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const qvtest::ChildResult r = qvtest::runChild([&] {
      qvtest::setEnv("J5_NO_AUDIO", c.noAudio);
      fake.initOk = c.initOk;
      audio::init();
      for (int i = 0; i < 20; ++i) audio::push(b_.data(), 160, 32000);
      sdl3::Event added = deviceEventOf(sdl3::EVENT_AUDIO_DEVICE_ADDED, 5);
      audio::deviceEvent(&added);  // no retry: there is no sound at all
      fprintf(stderr, "%s opens %d\n", audio::perfText().c_str(), fake.opens);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(qvtest::stripStamps(r.err), std::string(c.line) + "playback device 5 added: device 5\n" +
                                              "sound 20 blocks, peak 3%, 0 gaps, 0 dropped opens 0\n");
  }
}

TEST_F(Output, StallTestPausesBehindItsBack) {
  qvtest::setEnv("J5_AUDIO_STALL_TEST", "0.5");
  start();
  startPlaying();
  const u64 from = s_tb;
  while (s_tb - from < kTbHz / 2) pushAt(50);
  EXPECT_EQ(fake.pauses, 0);
  pushAt(50);
  EXPECT_EQ(fake.pauses, 1);
  // Still "playing": the queue rules find out when the device stops taking.
  pushAt(1);
  EXPECT_EQ(fake.pauses, 2);
  const std::string l = log();
  EXPECT_EQ(std::count(l.begin(), l.end(), '\n') >= 2, true);
  EXPECT_NE(l.find("stall test: output paused behind the game's back"), std::string::npos);
}

TEST_F(Output, QueueLogOnceASecondOfGuestTime) {
  qvtest::setEnv("J5_AUDIO_LOG", "1");
  s_tb = 0;
  start();
  startPlaying();  // blocks at 0..45 ms queued, 5 ms apart
  pushAt(0.5);     // one underrun
  while (s_tb < kTbHz) pushAt(30);
  pushAt(30);
  const std::string l = log();
  EXPECT_NE(l.find("201 blocks/s, queue 0.0-45.0 ms (avg 50.0), ratio 1.0000, underruns 1, dropped 0\n"),
            std::string::npos)
      << l;
}

}  // namespace
