// Translation time per module over the WGSL corpus (the construct cases):
// generated shaders are translated while a frame may be waiting for them.
// Each module is translated repeatedly; minimum and median over the
// repetitions are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "webgpu/wgsl/wgsl.h"

namespace {

void translateModule(benchmark::State& state, const std::string& src) {
  size_t glslBytes = 0;
  for (auto _ : state) {
    wgsl::Result r = wgsl::translate(src);
    if (!r.ok) {
      state.SkipWithError(r.error.message.c_str());
      return;
    }
    glslBytes = 0;
    for (auto& e : r.entryPoints) glslBytes += e.glsl.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["wgsl_bytes"] = static_cast<double>(src.size());
  state.counters["glsl_bytes"] = static_cast<double>(glslBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(CORPUS_DIR))
    if (e.path().extension() == ".wgsl") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string src = ss.str();
    benchmark::RegisterBenchmark(("translate/" + f.stem().string()).c_str(),
                                 [src](benchmark::State& s) { translateModule(s, src); })
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.2)
        ->Repetitions(10)
        ->ComputeStatistics("min", minimum)
        ->ReportAggregatesOnly(true);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
