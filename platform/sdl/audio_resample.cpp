// Band-limited resampling for the audio streams: a windowed-sinc low-pass
// filter read at fractional positions from a table of phases (polyphase).
// Its cut-off sits at the lower of the two rates' Nyquist frequencies, so a
// rate change neither dulls the band below it nor folds what lies above it
// back into the band.
#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>

#include "platform/sdl/audio_internal.h"

namespace sdl3::detail {

namespace {

// Taps each side of the position at the full cut-off; a lower cut-off
// widens the filter in proportion, down to an eighth (a bound on the work
// per frame: steps beyond 8 alias what lies above an eighth of the input's
// Nyquist).
constexpr int kHalfTaps = 32;
constexpr int kScaleSteps = 64;  // cut-offs in 64ths of the input's Nyquist
constexpr int kMinScale = kScaleSteps / 8;
constexpr int kPhases = 256;
// Kaiser window: beta 8 keeps the stop band some 80 dB down; with 64 taps
// the transition spans about 8 % of the rate around the cut-off, so at
// 32 kHz everything up to 14.7 kHz passes flat.
constexpr double kBeta = 8.0;
constexpr size_t kCachedTables = 8;

// I0, the modified Bessel function of order 0, by its series.
double besselI0(double x) {
  double sum = 1, term = 1;
  const double q = x * x / 4;
  for (int k = 1; k < 64; ++k) {
    term *= q / (double(k) * double(k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

SincTable build(int scale) {
  SincTable t;
  t.scale = scale;
  const double s = double(scale) / kScaleSteps;
  t.half = int(std::ceil(kHalfTaps * double(kScaleSteps) / scale));
  t.phases = kPhases;
  const int width = 2 * t.half;
  t.taps.resize(size_t(kPhases + 1) * size_t(width));
  const double i0Beta = besselI0(kBeta);
  for (int p = 0; p <= kPhases; ++p) {
    const double phase = double(p) / kPhases;
    float* row = &t.taps[size_t(p) * size_t(width)];
    double sum = 0;
    for (int k = 0; k < width; ++k) {
      // Tap k weighs the input frame (k - half + 1) frames from the one at
      // or before the position.
      const double x = double(k - t.half + 1) - phase;
      const double u = x / t.half;
      double h = 0;
      if (std::fabs(u) < 1) {
        const double arg = M_PI * s * x;
        const double sinc = std::fabs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg;
        h = s * sinc * besselI0(kBeta * std::sqrt(1 - u * u)) / i0Beta;
      }
      row[k] = float(h);
      sum += h;
    }
    // Each row passes a constant level exactly.
    for (int k = 0; k < width; ++k) row[k] = float(row[k] / sum);
  }
  return t;
}

int scaleFor(double step) {
  if (!(step > 1)) return kScaleSteps;
  // Rounded down: a cut-off a little low, never one that lets aliases in.
  return std::max(kMinScale, int(std::floor(kScaleSteps / step)));
}

struct Cache {
  std::mutex lock;
  std::list<std::shared_ptr<const SincTable>> tables;  // most recently used first
};

Cache& cache() {
  static Cache* c = new Cache;
  return *c;
}

}  // namespace

std::shared_ptr<const SincTable> sincTable(double step) {
  const int scale = scaleFor(step);
  Cache& c = cache();
  std::lock_guard<std::mutex> g(c.lock);
  for (auto it = c.tables.begin(); it != c.tables.end(); ++it) {
    if ((*it)->scale != scale) continue;
    c.tables.splice(c.tables.begin(), c.tables, it);
    return c.tables.front();
  }
  c.tables.push_front(std::make_shared<const SincTable>(build(scale)));
  // At the bound the table used longest ago goes; a stream holding it keeps it.
  if (c.tables.size() > kCachedTables) c.tables.pop_back();
  return c.tables.front();
}

void interpolate(const SincTable& t, const float* window, int channels, double frac, float* out) {
  const double at = frac * t.phases;
  const int row = std::min(t.phases - 1, int(at));
  const float f = float(at - row);
  const int width = 2 * t.half;
  const float* r0 = &t.taps[size_t(row) * size_t(width)];
  const float* r1 = r0 + width;
  float a0[8] = {}, a1[8] = {};
  const size_t ch = size_t(channels);
  for (int k = 0; k < width; ++k) {
    const float* x = window + size_t(k) * ch;
    const float t0 = r0[k], t1 = r1[k];
    for (size_t c = 0; c < ch; ++c) {
      a0[c] += x[c] * t0;
      a1[c] += x[c] * t1;
    }
  }
  for (size_t c = 0; c < ch; ++c) out[c] = a0[c] + (a1[c] - a0[c]) * f;
}

}  // namespace sdl3::detail
