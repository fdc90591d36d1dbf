// AX mixing speed: one second of output (200 command lists) with 64 looping
// ADPCM voices through the four-tap resampler, sending to main L/R and aux
// A, plus the aux return and the output block: the work of a busy game
// scene. `realtime` is how many times faster than the console that is;
// voices/s counts voice frames of 5 ms. Repeated runs give the median, the
// minimum and the maximum.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "runtime/audio/ax.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/aram.h"

namespace {

using rt::u16;
using rt::u32;
using rt::u8;

constexpr u32 kList = 0x80100000, kVoices = 0x80110000, kRamp = 0x80120000, kOut = 0x80130000;
constexpr u32 kSurround = 0x80131000, kAuxUp = 0x80140000, kAuxRet = 0x80141000;
constexpr int kVoiceCount = 64;

void put16(u32 addr, u16 v) {
  u8* p = rt::physPtr(addr, 2);
  p[0] = u8(v >> 8), p[1] = u8(v);
}
void put32(u32 addr, u32 v) { put16(addr, u16(v >> 16)), put16(addr + 2, u16(v)); }

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!rt::memInit()) std::abort();
  u8* aram = rt::aramBase();
  u32 seed = 1;
  for (u32 k = 0; k < 0x100000; ++k) aram[k] = u8((seed = seed * 1103515245 + 12345) >> 16);
  for (u32 f = 0; f < 0x100000 / 8; ++f) aram[8 * f] &= 0x3B;  // predictor pairs 0-3, scales up to 11
  for (int v = 0; v < kVoiceCount; ++v) {
    u16 w[122] = {};
    const u32 self = kVoices + 0x100 * v;
    const u32 next = v + 1 < kVoiceCount ? self + 0x100 : 0;
    const u32 start = 0x4000 * v + 2, end = start + 0x3FFD, loop = start + 16;
    w[0] = u16(next >> 16), w[1] = u16(next);
    w[4] = 0;  // four-tap
    w[7] = 1;
    w[9] = 0x1800, w[11] = 0x1000 + 0x40 * v, w[13] = 0x800;
    w[50] = 0x6000;
    w[55] = 1;
    w[57] = u16(loop >> 16), w[58] = u16(loop);
    w[59] = u16(end >> 16), w[60] = u16(end);
    w[61] = u16(start >> 16), w[62] = u16(start);
    const u16 coefs[8] = {0x0800, 0x0000, 0x0E00, 0xF980, 0x0700, 0xFF38, 0x0FA0, 0xF830};
    for (int k = 0; k < 8; ++k) w[63 + k] = coefs[k];
    w[80] = aram[start / 2 & ~7u];
    const u32 ratio = 0xD000 + 0x300 * v;  // 0.81 to 1.56
    w[83] = u16(ratio >> 16), w[84] = u16(ratio);
    for (int i = 0; i < 122; ++i) put16(self + 2 * i, w[i]);
  }
  for (u32 k = 0; k < 54; k += 2) put16(kRamp + k, 0);
  for (u32 i = 0; i < 480; ++i) put32(kAuxRet + 4 * i, 0);
  u32 at = kList;
  auto h = [&](u16 v) { put16(at, v), at += 2; };
  auto w = [&](u32 v) { put32(at, v), at += 4; };
  h(0), w(kRamp);
  h(2), w(kVoices);
  h(4), w(kAuxUp), w(kAuxRet);
  h(14), w(kSurround), w(kOut);
  h(15);
}

void BM_Ax64AdpcmVoicesOneSecond(benchmark::State& state) {
  setUp();
  u32 reply = 0;
  for (auto _ : state) {
    for (int list = 0; list < 200; ++list) {
      rt::axDspMail(0xBABE0040, reply);
      rt::axDspMail(kList, reply);
    }
    benchmark::DoNotOptimize(reply);
  }
  const double frames = double(state.iterations()) * 200 * kVoiceCount;
  state.counters["voices/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_Ax64AdpcmVoicesOneSecond)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(10)
    ->ComputeStatistics("min", minOf)
    ->ComputeStatistics("max", maxOf)
    ->ReportAggregatesOnly(true);

}  // namespace
