// GX texture decoding throughput: one 1024x1024 level of random bytes per
// format, decoded on one thread. MB/s counts the decoded output: RGBA8, or
// 16-bit indices for the colour-index formats (their palette-applied RGBA8
// runs separately). Host formats are measured widened, as on a device
// without swizzles or BC textures; passed through they cost nothing.
// Reference/<format> is the plain loop the decoder is held to: one read of
// a table of every texel value per texel (per byte for I4), straight into
// the rows, into a fresh zeroed buffer each time like the decoder's; its
// output is checked equal to the decoder's before the runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "zezedo/lib/gfx/decode/texture_convert.hpp"

namespace {

constexpr uint32_t kSize = 1024;

// Seeding with the format makes the bytes repeatable, so Decode and Reference work on identical
// input for the same format.
std::vector<uint8_t> randomInput(uint32_t format) {
  std::mt19937 rng(format);
  std::vector<uint8_t> bytes(zezedo::gfx::gx_source_size(format, kSize, kSize, 1));
  for (auto& b : bytes) b = uint8_t(rng());
  return bytes;
}

// The counter holds the megabytes (10^6 bytes) of all iterations, and kIsRate divides that by the
// measured time. At 4,194,304 bytes per decode, 100 iterations count as about 419.4 MB.
void reportOutput(benchmark::State& state, size_t bytes) {
  state.counters["MB/s"] =
      benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state, uint32_t format) {
  const std::vector<uint8_t> input = randomInput(format);
  size_t out = 0;
  for (auto _ : state) {
    auto t = zezedo::gfx::convert_texture(format, kSize, kSize, 1, input);
    // Read from the result because the output size depends on the format: index formats give
    // 16-bit values, not four bytes per texel.
    out = t.data.size();
    benchmark::DoNotOptimize(t.data.data());
  }
  reportOutput(state, out);
}

void DecodeWithPalette(benchmark::State& state, uint32_t format) {
  const std::vector<uint8_t> input = randomInput(format);
  // 256 entries of two bytes each. The fill wraps after 255, so entry 0 is the bytes 00 01, entry
  // 127 is FE FF, and entry 128 repeats entry 0.
  std::vector<uint8_t> palette(512);
  std::iota(palette.begin(), palette.end(), uint8_t(0));
  size_t out = 0;
  for (auto _ : state) {
    auto t = zezedo::gfx::convert_texture_palette(format, kSize, kSize, 1, input, GX_TL_RGB5A3, 256, palette);
    out = t.data.size();
    benchmark::DoNotOptimize(t.data.data());
  }
  reportOutput(state, out);
}

// The tables of the reference, from the console's channel rules.
struct RefTables {
  uint32_t t16[3][65536];  // IA8, RGB565, RGB5A3
  uint32_t t8[2][256];     // I8, IA4
  uint64_t i4[256];
};
// Goes through memory so that the bytes lie in the order R, G, B, A whatever the host's byte
// order. The comparison with the decoder's output is made on bytes and depends on this.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  const uint8_t c[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
  uint32_t v;
  std::memcpy(&v, c, 4);
  return v;
}
// Built on the first call and kept until the process ends. Reference makes that first call in its
// check before the timed loop, so building the tables is not measured.
const RefTables& refTables() {
  static const RefTables* t = [] {
    auto* x = new RefTables;
    // Widens 5 bits to 8 by repeating the top bits below, so both ends of the range are reached:
    // 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
    auto five = [](uint32_t v) { return (v << 3) | (v >> 2); };
    for (uint32_t v = 0; v < 65536; ++v) {
      // The low byte is the intensity and the high byte the alpha: 0x80FF becomes white with alpha
      // 128.
      x->t16[0][v] = rgba(v & 0xFF, v & 0xFF, v & 0xFF, v >> 8);
      // Green has 6 bits and repeats its top two: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 =
      // 130. The value 0xF800 is pure opaque red.
      x->t16[1][v] = rgba(five(v >> 11), ((v >> 5 & 63) << 2) | ((v >> 5 & 63) >> 4), five(v & 31), 255);
      // The top bit picks the layout of each texel. Set, it is opaque with 5 bits per colour;
      // clear, it has 3 bits of alpha and 4 per colour. Alpha 5 widens to 160 | 20 | 2 = 182, and
      // a 4-bit 8 times 17 gives 136.
      if (v & 0x8000)
        x->t16[2][v] = rgba(five(v >> 10 & 31), five(v >> 5 & 31), five(v & 31), 255);
      else
        x->t16[2][v] = rgba((v >> 8 & 15) * 17, (v >> 4 & 15) * 17, (v & 15) * 17,
                            ((v >> 12 & 7) << 5) | ((v >> 12 & 7) << 2) | ((v >> 12 & 7) >> 1));
    }
    for (uint32_t v = 0; v < 256; ++v) {
      x->t8[0][v] = rgba(v, v, v, v);
      // The high nibble is the alpha and the low one the intensity: 0xF8 gives intensity 136 and
      // alpha 255.
      x->t8[1][v] = rgba((v & 15) * 17, (v & 15) * 17, (v & 15) * 17, (v >> 4) * 17);
      const uint32_t hi = (v >> 4) * 17, lo = (v & 15) * 17;
      // The high nibble is the left texel, so it must come first in memory. It sits in the low
      // half of the 64-bit value, which puts it first on a little-endian host. Byte 0x1F gives a
      // texel of 17, then one of 255.
      x->i4[v] = uint64_t(rgba(lo, lo, lo, lo)) << 32 | rgba(hi, hi, hi, hi);
    }
    return x;
  }();
  return *t;
}

// One 1024x1024 level, tiled blocks of bw x bh texels.
std::vector<uint32_t> reference(uint32_t format, const std::vector<uint8_t>& in) {
  const RefTables& t = refTables();
  std::vector<uint32_t> out(size_t(kSize) * kSize);
  // The loops below nest as block row, block, row in block, texel, which is the order of the
  // source bytes, so this pointer only moves forward. Nothing checks its end: the input must hold
  // a whole level.
  const uint8_t* p = in.data();
  // Blocks are 8x8 at half a byte per texel. Each byte writes two texels with one 8-byte copy,
  // hence the step of 2 in x.
  if (format == GX_TF_I4) {
    for (uint32_t by = 0; by < kSize; by += 8)
      for (uint32_t bx = 0; bx < kSize; bx += 8)
        for (uint32_t y = 0; y < 8; ++y)
          for (uint32_t x = 0; x < 8; x += 2) std::memcpy(&out[(by + y) * kSize + bx + x], &t.i4[*p++], 8);
  } else if (format == GX_TF_I8 || format == GX_TF_IA4) {
    // The comparison serves as the index: false picks the I8 table, true the IA4 one. Both formats
    // use blocks of 8x4.
    const uint32_t* table = t.t8[format == GX_TF_IA4];
    for (uint32_t by = 0; by < kSize; by += 4)
      for (uint32_t bx = 0; bx < kSize; bx += 8)
        for (uint32_t y = 0; y < 4; ++y)
          for (uint32_t x = 0; x < 8; ++x) out[(by + y) * kSize + bx + x] = table[*p++];
  } else {
    // Any format not named before this ends up with the RGB5A3 table, so a new Reference case
    // needs its own branch unless it shares that layout.
    const uint32_t* table = t.t16[format == GX_TF_IA8 ? 0 : format == GX_TF_RGB565 ? 1 : 2];
    // Texels are big-endian: the bytes F8 00 look up entry 0xF800. In the second block, row 1 and
    // column 2 go to 1 * 1024 + 4 + 2 = 1030.
    for (uint32_t by = 0; by < kSize; by += 4)
      for (uint32_t bx = 0; bx < kSize; bx += 4)
        for (uint32_t y = 0; y < 4; ++y)
          for (uint32_t x = 0; x < 4; ++x, p += 2) out[(by + y) * kSize + bx + x] = table[uint32_t(p[0]) << 8 | p[1]];
  }
  return out;
}

void Reference(benchmark::State& state, uint32_t format) {
  const std::vector<uint8_t> input = randomInput(format);
  const auto decoded = zezedo::gfx::convert_texture(format, kSize, kSize, 1, input);
  const std::vector<uint32_t> ref = reference(format, input);
  // The sizes are compared first, which keeps memcmp within both buffers. A mismatch returns
  // before the loop, so no rate is measured for a wrong result.
  if (decoded.data.size() != ref.size() * 4 || std::memcmp(decoded.data.data(), ref.data(), decoded.data.size()) != 0) {
    state.SkipWithError("the decoder and the reference disagree");
    return;
  }
  for (auto _ : state) {
    auto out = reference(format, input);
    benchmark::DoNotOptimize(out.data());
  }
  reportOutput(state, size_t(kSize) * kSize * 4);
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// The added statistics are also computed over each counter's values from the 10 repetitions, which
// is where Summary gets its best and worst rates.
void configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->MinTime(0.3)
      ->Repetitions(10)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", minimum)
      ->ComputeStatistics("max", maximum);
}

// The console report, then one line per case: MB/s of the median run, the
// fastest and the slowest of the repetitions.
class Summary : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  Summary() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto rate = run.counters.find("MB/s");
      // Only aggregates that carry the rate are collected; a case that was skipped with an error
      // has no such counter and gets no row.
      if (run.run_type != Run::RT_Aggregate || rate == run.counters.end()) continue;
      Row& row = m_rows[run.run_name.function_name];
      if (run.aggregate_name == "median") row.median = rate->second.value;
      // These are statistics of a rate, not of a time, so the maximum is the fastest repetition
      // and the minimum the slowest.
      if (run.aggregate_name == "max") row.best = rate->second.value;
      if (run.aggregate_name == "min") row.worst = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-26s %12s %12s %12s\n", "decode (1024x1024)", "median MB/s", "best MB/s", "worst MB/s");
    for (const auto& [name, row] : m_rows)
      std::printf("%-26s %12.0f %12.0f %12.0f\n", name.c_str(), row.median, row.best, row.worst);
    // Time of the decoder over time of the reference (1.0: as fast).
    std::printf("\n%-26s %12s %12s\n", "decoder / reference time", "median", "best");
    for (const auto& [name, row] : m_rows) {
      // The prefix is 10 characters long, so "Reference/RGB565" is paired with "Decode/RGB565".
      // The labels of the two registrations must therefore match.
      if (name.rfind("Reference/", 0) != 0) continue;
      const auto decoder = m_rows.find("Decode/" + name.substr(10));
      // A command-line filter can leave out the decoder's case, and a zero rate would be divided
      // by below.
      if (decoder == m_rows.end() || decoder->second.median == 0 || decoder->second.best == 0) continue;
      // Both cases produce the same number of bytes, so the ratio of times is the inverse ratio of
      // rates: a reference at 2000 MB/s against a decoder at 4000 prints 0.50, half the time.
      std::printf("%-26s %12.2f %12.2f\n", name.substr(10).c_str(), row.median / decoder->second.median,
                  row.best / decoder->second.best);
    }
  }

 private:
  struct Row {
    double median = 0, best = 0, worst = 0;
  };
  std::map<std::string, Row> m_rows;
};

}  // namespace

BENCHMARK_CAPTURE(Decode, I4, GX_TF_I4)->Apply(configure);
BENCHMARK_CAPTURE(Decode, I8, GX_TF_I8)->Apply(configure);
BENCHMARK_CAPTURE(Decode, IA4, GX_TF_IA4)->Apply(configure);
BENCHMARK_CAPTURE(Decode, IA8, GX_TF_IA8)->Apply(configure);
BENCHMARK_CAPTURE(Decode, RGB565, GX_TF_RGB565)->Apply(configure);
BENCHMARK_CAPTURE(Decode, RGB5A3, GX_TF_RGB5A3)->Apply(configure);
BENCHMARK_CAPTURE(Decode, RGBA8, GX_TF_RGBA8)->Apply(configure);
BENCHMARK_CAPTURE(Decode, CMPR, GX_TF_CMPR)->Apply(configure);
BENCHMARK_CAPTURE(Decode, C4, GX_TF_C4)->Apply(configure);
BENCHMARK_CAPTURE(Decode, C8, GX_TF_C8)->Apply(configure);
BENCHMARK_CAPTURE(Decode, C14X2, GX_TF_C14X2)->Apply(configure);
BENCHMARK_CAPTURE(DecodeWithPalette, C4, GX_TF_C4)->Apply(configure);
BENCHMARK_CAPTURE(DecodeWithPalette, C8, GX_TF_C8)->Apply(configure);
BENCHMARK_CAPTURE(DecodeWithPalette, C14X2, GX_TF_C14X2)->Apply(configure);
BENCHMARK_CAPTURE(Reference, I4, GX_TF_I4)->Apply(configure);
BENCHMARK_CAPTURE(Reference, I8, GX_TF_I8)->Apply(configure);
BENCHMARK_CAPTURE(Reference, IA4, GX_TF_IA4)->Apply(configure);
BENCHMARK_CAPTURE(Reference, IA8, GX_TF_IA8)->Apply(configure);
BENCHMARK_CAPTURE(Reference, RGB565, GX_TF_RGB565)->Apply(configure);
BENCHMARK_CAPTURE(Reference, RGB5A3, GX_TF_RGB5A3)->Apply(configure);
BENCHMARK_CAPTURE(Decode, R8_PC, GX_TF_R8_PC)->Apply(configure);
BENCHMARK_CAPTURE(Decode, RG8_PC, GX_TF_RG8_PC)->Apply(configure);
BENCHMARK_CAPTURE(Decode, BC1_PC, GX_TF_BC1_PC)->Apply(configure);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever remains is a mistake and stops
  // the program before any measurement.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  benchmark::Shutdown();
  return 0;
}
