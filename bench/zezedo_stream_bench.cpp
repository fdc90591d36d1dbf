// zezedo's command stream: frames of a recorded-style mix (register loads,
// many repeated; direct and indexed matrix loads; array and texture set-up;
// direct and indexed draws) written by the producer and decoded by the FIFO
// worker or inline on the producer, and by the decoder alone over one
// frame's bytes written beforehand, with the draws recorded into a frame
// (decoded, merged, indexed and submitted; no GPU work) or with no frame
// open. Each configuration runs repeatedly; the minimum and the median run
// time give the rates printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "mix.hpp"
#include "recording_frame.hpp"
#include "zezedo/fifo.hpp"
#include "zezedo/lib/core/internal.hpp"

namespace {

namespace f = zezedo::gx::fifo;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kDrawsPerFrame = 500;
constexpr int kRuns = 15;
constexpr int kFramesPerRun = 400;

gxcmd::MixArrays gArrays;

struct Run {
  double seconds;
  uint64_t commands, bytes;
};

void print(const char* name, std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  const Run& lo = runs.front();
  const Run& mid = runs[runs.size() / 2];
  std::printf("%-22s min %8.2f ms: %7.2f M commands/s %8.1f MB/s | median %8.2f ms: %7.2f M commands/s %8.1f MB/s\n",
              name, lo.seconds * 1e3, lo.commands / lo.seconds / 1e6, lo.bytes / lo.seconds / 1e6, mid.seconds * 1e3,
              mid.commands / mid.seconds / 1e6, mid.bytes / mid.seconds / 1e6);
}

// Frames written and drained as the frame loop does, in the given mode.
std::vector<Run> producer(f::ProcessingMode mode) {
  f::init(mode);
  gxcmd::MixCounts setup;
  gxcmd::mix_formats(setup);
  f::drain();
  std::vector<Run> runs;
  uint32_t frame = 0;
  for (int r = 0; r < kRuns; ++r) {
    gxcmd::MixCounts n;
    uint64_t start = f::positions().base;
    auto t0 = Clock::now();
    for (int i = 0; i < kFramesPerRun; ++i) {
      f::begin_frame();
      gxcmd::mix_frame(gArrays, frame++, n, kDrawsPerFrame);
      f::drain();
      f::end_frame();
    }
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    runs.push_back({s, n.commands, f::positions().base - start});
  }
  f::shutdown();
  return runs;
}

std::vector<Run> decoder_only(bool recording) {
  f::init(f::ProcessingMode::DrainOnly);
  gxcmd::MixCounts setup;
  gxcmd::mix_formats(setup);
  f::drain();
  gxcmd::MixCounts n;
  gxcmd::mix_frame(gArrays, 0, n, kDrawsPerFrame);
  std::vector<uint8_t> bytes(f::get_buffer_data(), f::get_buffer_data() + f::get_buffer_size());
  f::clear_buffer();
  std::vector<Run> runs;
  zezedo::gfx::RecordingFrame frame;
  for (int r = 0; r < kRuns; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < kFramesPerRun; ++i) {
      if (recording) zezedo::gfx::set_current_frame(&frame);
      for (uint32_t at = 0; at < bytes.size();)
        at += uint32_t(f::process(bytes.data() + at, uint32_t(bytes.size() - at)));
      // A new frame each time, its buffers kept.
      zezedo::gfx::set_current_frame(nullptr);
      for (auto& b : frame.buffers) b.clear();
      frame.commands.clear();
      f::end_frame();
    }
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    runs.push_back({s, n.commands * kFramesPerRun, uint64_t(bytes.size()) * kFramesPerRun});
  }
  return runs;
}

}  // namespace

int main() {
  zezedo::g_config.logLevel = ZEZEDO_LOG_ERROR;  // the stand-ins' notes
  std::printf("%d runs of %d frames, %u draws a frame\n", kRuns, kFramesPerRun, kDrawsPerFrame);
  print("decoder alone", decoder_only(false));
  print("decoder, draws recorded", decoder_only(true));
  print("inline (producer)", producer(f::ProcessingMode::Inline));
  print("worker thread", producer(f::ProcessingMode::Threaded));
  print("drain only", producer(f::ProcessingMode::DrainOnly));
  return 0;
}
