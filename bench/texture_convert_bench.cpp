// GX texture decoding throughput: one 1024x1024 level of random bytes per
// format, decoded on one thread. MB/s counts the decoded output: RGBA8, or
// 16-bit indices for the colour-index formats (their palette-applied RGBA8
// runs separately). Host formats are measured widened, as on a device
// without swizzles or BC textures; passed through they cost nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "zezedo/lib/gfx/decode/texture_convert.hpp"

namespace {

constexpr uint32_t kSize = 1024;

std::vector<uint8_t> randomInput(uint32_t format) {
  std::mt19937 rng(format);
  std::vector<uint8_t> bytes(zezedo::gfx::gx_source_size(format, kSize, kSize, 1));
  for (auto& b : bytes) b = uint8_t(rng());
  return bytes;
}

void reportOutput(benchmark::State& state, size_t bytes) {
  state.counters["MB/s"] =
      benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state, uint32_t format) {
  const std::vector<uint8_t> input = randomInput(format);
  size_t out = 0;
  for (auto _ : state) {
    auto t = zezedo::gfx::convert_texture(format, kSize, kSize, 1, input);
    out = t.data.size();
    benchmark::DoNotOptimize(t.data.data());
  }
  reportOutput(state, out);
}

void DecodeWithPalette(benchmark::State& state, uint32_t format) {
  const std::vector<uint8_t> input = randomInput(format);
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

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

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
      if (run.run_type != Run::RT_Aggregate || rate == run.counters.end()) continue;
      Row& row = m_rows[run.run_name.function_name];
      if (run.aggregate_name == "median") row.median = rate->second.value;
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
BENCHMARK_CAPTURE(Decode, R8_PC, GX_TF_R8_PC)->Apply(configure);
BENCHMARK_CAPTURE(Decode, RG8_PC, GX_TF_RG8_PC)->Apply(configure);
BENCHMARK_CAPTURE(Decode, BC1_PC, GX_TF_BC1_PC)->Apply(configure);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  benchmark::Shutdown();
  return 0;
}
