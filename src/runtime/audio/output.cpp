// The host audio output: one stream, kept near its queue target.
//
// No stream -> (start-up or a device added) -> open, paused -> (queue at
// the target) -> playing -> (queue under 2 ms) -> paused -> ... A queue
// overfull for a second, the loss of the stream's device or a changed
// channel choice closes and reopens the stream, paused again.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/sdl/events.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/backend.h"
#include "runtime/audio/discrete.h"
#include "runtime/audio/wavdump.h"
#include "runtime/base/log.h"
#include "runtime/base/quit_calls.h"
#include "runtime/base/timebase.h"
#include "runtime/settings/settings.h"

namespace rt::audio {
namespace {

constexpr double kUnderrunMs = 2;
constexpr double kDropMs = 150;
constexpr u64 kSecond = kTbHz;
constexpr float kRatioStep = 0.0002f;
constexpr int kResumeFailuresLogged = 5;
// At quit: the queue's limit plus the device's buffer, at most.
constexpr int kDrainMs = 200;
constexpr int kDrainStepMs = 10;
constexpr int kDeviceSlackMs = 10;

struct Output {
  Backend* backend = nullptr;
  bool sdlAudio = false;  // the audio sub-system came up at start-up
  u32 rate = 0;  // the stream's input rate
  int channels = 2;
  int speakers = 0;
  float gain = 1.0f;
  double targetMs = 50;
  bool playing = false;  // resumed by us
  float ratio = 1.0f;
  double avgMs = 0;
  u64 fullSinceTb = 0;    // first seen over the drop limit; 0 when not
  bool queueLog = false;  // J5_AUDIO_LOG, read at start-up
  u64 underruns = 0, dropped = 0;
  int resumeFailures = 0;
  WavDump dump;
  std::vector<i16> composed;
  // The stall test: seconds after playing starts, -1 when off.
  double stallSeconds = -1;
  u64 stallFromTb = 0;
  bool stallStarted = false, stallDone = false;
  // The queue log.
  u64 logBlocks = 0;
  double logMin = 1e9, logMax = 0;
  u64 logLastTb = 0, logUnderruns = 0, logDropped = 0;
};

Output s_out;
std::atomic<u64> s_perfBlocks{0}, s_perfGaps{0}, s_perfDropped{0}, s_perfReopened{0};
std::atomic<int> s_perfPeak{0};

Backend& backend() { return s_out.backend ? *s_out.backend : sdlBackend(); }

double stallTestSeconds() {
  const char* v = std::getenv("J5_AUDIO_STALL_TEST");
  return v ? std::atof(v) : -1;
}

const char* layoutName(int channels) { return channels == 8 ? "7.1" : channels == 6 ? "5.1" : "stereo"; }

int choice() {
  switch (s_out.speakers) {
    case 1:
      return 2;
    case 2:
      return 6;
    case 3:
      return 8;
    default:
      break;
  }
  if (!s_out.sdlAudio) return 2;
  const int c = backend().defaultChannels();
  return c >= 8 ? 8 : c >= 6 ? 6 : 2;
}

void openStream() {
  Backend& b = backend();
  s_out.channels = choice();
  if (!b.open(s_out.channels, s_out.rate)) {
    logf("audio", "no audio device: %s", b.error());
    return;
  }
  b.setGain(s_out.gain);
  s_out.playing = false;
  s_out.ratio = 1.0f;
  s_out.fullSinceTb = 0;
  logf("audio", "output: %u Hz %s, %.0f ms buffered, on %s (%d channels)", s_out.rate, layoutName(s_out.channels),
       s_out.targetMs, b.deviceName().c_str(), s_out.sdlAudio ? b.defaultChannels() : 0);
}

void reopen(const char* reason) {
  logf("audio", "output %s: opening the default device again", reason);
  backend().close();
  openStream();
}

void checkLayout(const char* reason) {
  if (!backend().isOpen()) return;
  if (choice() != s_out.channels) reopen(reason);
}

void logQueue(double ms) {
  s_out.logBlocks++;
  s_out.logMin = std::fmin(s_out.logMin, ms);
  s_out.logMax = std::fmax(s_out.logMax, ms);
  const u64 now = tbNow();
  if (now - s_out.logLastTb < kSecond) return;
  logf("audio", "%llu blocks/s, queue %.1f-%.1f ms (avg %.1f), ratio %.4f, underruns %llu, dropped %llu",
       (unsigned long long)s_out.logBlocks, s_out.logMin, s_out.logMax, s_out.avgMs, double(s_out.ratio),
       (unsigned long long)(s_out.underruns - s_out.logUnderruns),
       (unsigned long long)(s_out.dropped - s_out.logDropped));
  s_out.logBlocks = 0;
  s_out.logMin = 1e9;
  s_out.logMax = 0;
  s_out.logLastTb = now;
  s_out.logUnderruns = s_out.underruns;
  s_out.logDropped = s_out.dropped;
}

void setRatio(float ratio) {
  backend().setRatio(ratio);
  s_out.ratio = ratio;
}

// Paused by us: filling starts over at the normal rate.
void stopPlaying() {
  backend().pause();
  s_out.playing = false;
  if (s_out.ratio != 1.0f) setRatio(1.0f);
}

void stallTest() {
  if (s_out.stallSeconds < 0 || !s_out.playing || s_out.stallDone) return;
  const u64 now = tbNow();
  if (!s_out.stallStarted) {
    s_out.stallStarted = true;
    s_out.stallFromTb = now;
  }
  if (double(now - s_out.stallFromTb) / double(kTbHz) >= s_out.stallSeconds) {
    logf("audio", "stall test: output paused behind the game's back");
    backend().pause();  // the queue rules have to notice by themselves
    s_out.stallDone = true;
  }
}

void dumpBlock(const u8* data, u32 frames, u32 rate, const i16* block) {
  wavRate(s_out.dump, rate);
  if (!s_out.dump.file) return;
  compose(data, frames, s_out.dump.channels, block, s_out.composed);
  // The dump holds what is heard: the volume's gain applied as the stream
  // applies it.
  if (s_out.gain != 1.0f)
    for (i16& v : s_out.composed) v = i16(std::lround(float(v) * s_out.gain));
  wavAppend(s_out.dump, s_out.composed);
}

// The rate ratio follows the smoothed queue: longer than the target plays
// faster, up to 1.005; shorter plays slower, down to 0.995. Small changes
// are held back, except the return to exactly 1.
void steer(double ms) {
  s_out.avgMs += (ms - s_out.avgMs) * 0.01;
  const double e = (s_out.avgMs - s_out.targetMs) / s_out.targetMs;
  const float ratio = e < -1 ? 0.995f : float(1 + 0.005 * std::fmin(e, 1.0));
  if (ratio != s_out.ratio && (std::fabs(ratio - s_out.ratio) >= kRatioStep || ratio == 1.0f)) setRatio(ratio);
}

}  // namespace

void init() {
  if (const char* path = std::getenv("J5_AUDIO_DUMP"); path && *path) {
    if (wavOpen(s_out.dump, path)) logf("audio", "writing %s", path);
  }
  if (const char* ms = std::getenv("J5_AUDIO_MS")) s_out.targetMs = std::fmin(120.0, std::fmax(10.0, std::atof(ms)));
  s_out.speakers = int(settings::get().speakers);
  s_out.stallSeconds = stallTestSeconds();
  s_out.queueLog = envFlag("J5_AUDIO_LOG");
  if (envFlag("J5_NO_AUDIO")) {
    logf("audio", "no audio: J5_NO_AUDIO is set");
    return;
  }
  Backend& b = backend();
  if (!b.init()) {
    logf("audio", "no audio: %s", b.error());
    return;
  }
  s_out.sdlAudio = true;
  s_out.rate = 32000;
  openStream();
  g_audioDrainAtQuit = drain;
}

void push(const u8* data, u32 frames, u32 rate) {
  Backend& b = backend();
  int peak = 0;
  for (u32 i = 0; i < frames * 2; ++i) {
    const int v = i16(u16(data[i * 2] << 8 | data[i * 2 + 1]));
    peak = std::max(peak, std::abs(v));
  }
  s_perfBlocks.fetch_add(1, std::memory_order_relaxed);
  if (peak > s_perfPeak.load(std::memory_order_relaxed)) s_perfPeak.store(peak, std::memory_order_relaxed);

  const bool open = b.isOpen();
  if (s_out.dump.file && s_out.dump.channels == 0) s_out.dump.channels = open ? s_out.channels : choice();
  const i16* block = nullptr;
  if ((open && s_out.channels > 2) || s_out.dump.channels > 2)
    block = axDspActive() ? axDiscreteBlock(data, frames) : musyxDiscreteBlock(data, frames);
  dumpBlock(data, frames, rate, block);
  if (!open) return;

  compose(data, frames, s_out.channels, block, s_out.composed);
  if (rate != s_out.rate) {
    b.setInputRate(s_out.channels, rate);
    s_out.rate = rate;
  }
  stallTest();

  const double bytesPerMs = double(s_out.rate) * 2 * s_out.channels / 1000;
  double ms = b.queuedBytes() / bytesPerMs;
  if (s_out.queueLog) logQueue(ms);

  if (ms < kUnderrunMs && s_out.playing) {
    s_out.underruns++;
    s_perfGaps.fetch_add(1, std::memory_order_relaxed);
    stopPlaying();
  }
  if (ms > kDropMs) {
    s_out.dropped++;
    s_perfDropped.fetch_add(1, std::memory_order_relaxed);
    const u64 now = tbNow();
    if (s_out.fullSinceTb == 0) {
      s_out.fullSinceTb = now ? now : 1;
    } else if (now - s_out.fullSinceTb > kSecond) {
      s_perfReopened.fetch_add(1, std::memory_order_relaxed);
      reopen("stopped taking sound for a second");
    }
    return;
  }

  s_out.fullSinceTb = 0;
  const int bytes = int(s_out.composed.size() * sizeof(i16));
  b.put(s_out.composed.data(), bytes);
  ms += bytes / bytesPerMs;

  if (s_out.playing) {
    steer(ms);
  } else if (ms >= s_out.targetMs) {
    s_out.avgMs = s_out.targetMs;
    if (!b.resume() && s_out.resumeFailures++ < kResumeFailuresLogged)
      logf("audio", "cannot start the output: %s", b.error());
    // Playing even when the start failed: the queue rules then see the
    // queue run over or dry and recover by reopening or pausing.
    s_out.playing = true;
  }
}

void setSpeakers(int speakers) {
  if (speakers == s_out.speakers) return;
  s_out.speakers = speakers;
  checkLayout("speakers changed");
}

int outputChannels() { return backend().isOpen() ? s_out.channels : choice(); }

void setGain(float gain) {
  if (gain == s_out.gain) return;
  s_out.gain = gain;
  if (backend().isOpen()) backend().setGain(gain);
}

void deviceEvent(const void* event) {
  const sdl3::Event& e = *static_cast<const sdl3::Event*>(event);
  const char* what = e.type == sdl3::EVENT_AUDIO_DEVICE_ADDED            ? "added"
                     : e.type == sdl3::EVENT_AUDIO_DEVICE_REMOVED        ? "removed"
                     : e.type == sdl3::EVENT_AUDIO_DEVICE_FORMAT_CHANGED ? "format changed"
                                                                         : nullptr;
  if (!what || e.adevice.recording) return;
  Backend& b = backend();
  const u32 id = e.adevice.which;
  const bool removed = e.type == sdl3::EVENT_AUDIO_DEVICE_REMOVED;
  const bool ours = b.isOpen() && id == b.device();
  // A removed device has no name left to ask for.
  const std::string name = removed ? std::string() : b.nameOf(id);
  const char* shown = removed ? "" : name.empty() ? "?" : name.c_str();
  logf("audio", "playback device %u %s: %s%s", id, what, shown, ours ? " (the game's output)" : "");
  if (ours && removed) {
    s_perfReopened.fetch_add(1, std::memory_order_relaxed);
    reopen("device removed");
  } else if (s_out.speakers == 0) {
    checkLayout("speaker setup changed");
  }
  // A device appeared after none could be opened.
  if (!b.isOpen() && s_out.sdlAudio && e.type == sdl3::EVENT_AUDIO_DEVICE_ADDED) openStream();
}

void flush() {
  Backend& b = backend();
  if (!b.isOpen()) return;
  b.clear();
  if (s_out.playing) stopPlaying();
}

void drain() {
  Backend& b = backend();
  if (!b.isOpen()) return;
  b.flush();
  // A queue still short of its target plays too.
  if (!s_out.playing && b.queuedBytes() > 0) b.resume();
  const double bytesPerMs = double(s_out.rate) * 2 * s_out.channels / 1000;
  // The queue never holds more than the drop limit: waiting longer would
  // only hide a device that stopped taking sound.
  int waited = 0;
  while (b.queuedBytes() > 0 && waited < kDrainMs) {
    const int ms = std::clamp(int(b.queuedBytes() / bytesPerMs), 1, kDrainStepMs);
    b.wait(ms);
    waited += ms;
  }
  // Then what the device took is in its own buffer still; closing the
  // device lets its driver finish (a file driver writes its last bytes).
  b.wait(std::clamp(b.bufferMs() + kDeviceSlackMs, 0, std::max(0, kDrainMs + kDeviceSlackMs - waited)));
  b.close();
}

std::string perfText() {
  const unsigned long long blocks = s_perfBlocks.exchange(0);
  const int peak = s_perfPeak.exchange(0);
  const unsigned long long gaps = s_perfGaps.exchange(0);
  const unsigned long long dropped = s_perfDropped.exchange(0);
  const bool reopened = s_perfReopened.exchange(0) != 0;
  char text[160];
  std::snprintf(text, sizeof text, "sound %llu blocks, peak %d%%, %llu gaps, %llu dropped%s", blocks,
                peak * 100 / 32768, gaps, dropped, reopened ? ", output reopened" : "");
  return text;
}

namespace testing {

void reset(Backend* b) {
  if (backend().isOpen()) backend().close();
  wavClose(s_out.dump);
  s_out = Output{};
  s_out.backend = b;
  s_perfBlocks = 0;
  s_perfGaps = 0;
  s_perfDropped = 0;
  s_perfReopened = 0;
  s_perfPeak = 0;
}

}  // namespace testing

}  // namespace rt::audio
