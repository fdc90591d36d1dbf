// Cost of one generated GX pipeline over a corpus of random configurations:
// WGSL generation, translation to GLSL and GL compile plus link on
// llvmpipe (Mesa's shader cache off, so every run compiles). The corpus is
// run QV_BENCH_RUNS times (default 5); minimum and median of the per-pipeline
// mean are printed for each step.
#include <GL/glcorearb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_harness.h"
#include "shader_configs.hpp"
#include "webgpu/wgsl/wgsl.h"
#include "zezedo/lib/gx/shader/shader_gen.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Step {
  const char* name;
  std::vector<double> runs;  // per-pipeline mean of each run, ms
};

}  // namespace

int main() {
  // Set before glh::init, so Mesa finds the variable in place when it creates its context. The
  // last argument overwrites a value inherited from the shell.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  const char* runsEnv = std::getenv("QV_BENCH_RUNS");
  // atoi gives 0 for text that is not a number, so "abc", "0" and "-3" all mean one run. At least
  // one run is needed because the report reads v.front().
  const int runs = runsEnv ? std::max(1, std::atoi(runsEnv)) : 5;
  const char* countEnv = std::getenv("QV_BENCH_PIPELINES");
  const uint32_t count = countEnv ? uint32_t(std::max(1, std::atoi(countEnv))) : 200;

  std::string err;
  if (!glh::init(err)) {
    std::fprintf(stderr, "shader_gen_bench: no GL: %s\n", err.c_str());
    return 1;
  }
  // The fixed seed gives the same corpus at each start, and building it up front keeps its cost
  // out of the three timed steps.
  shadercfg::Random r(7);
  std::vector<zezedo::gx::ShaderConfig> configs;
  for (uint32_t i = 0; i < count; ++i) configs.push_back(shadercfg::random_config(r));

  Step gen{"generate"}, translate{"translate"}, gl{"GL compile+link"}, total{"total"};
  size_t wgslBytes = 0;
  for (int run = 0; run < runs; ++run) {
    double g = 0, t = 0, c = 0;
    // Reset for each run, so the printed average covers one pass over the corpus and not the sum
    // of all passes.
    wgslBytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // The alpha mode cycles with the index: pipelines 0, 1 and 2 take modes 0, 1 and 2, and
      // pipeline 3 starts again at 0.
      const auto mode = zezedo::gx::DstAlphaMode(i % 3);
      auto t0 = Clock::now();
      const std::string text = zezedo::gx::build_shader_source(configs[i], mode, zezedo::gx::kNoNormalTarget);
      g += ms_since(t0);
      wgslBytes += text.size();
      t0 = Clock::now();
      const wgsl::Result res = wgsl::translate(text);
      t += ms_since(t0);
      if (!res.ok) {
        std::fprintf(stderr, "shader_gen_bench: translation failed: %s\n", res.error.message.c_str());
        return 1;
      }
      std::vector<std::pair<unsigned, std::string>> stages;
      for (const auto& ep : res.entryPoints)
        stages.emplace_back(ep.stage == wgsl::Stage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, ep.glsl);
      t0 = Clock::now();
      glh::Program p = glh::link(stages);
      c += ms_since(t0);
      if (!p.ok) {
        std::fprintf(stderr, "shader_gen_bench: link failed: %s\n", p.log.c_str());
        return 1;
      }
      // Released after the timer has been read, so deletion is not counted and programs do not
      // pile up over the runs.
      glh::destroy(p);
    }
    gen.runs.push_back(g / count);
    translate.runs.push_back(t / count);
    gl.runs.push_back(c / count);
    // Summed within the run, so the median of the total need not equal the sum of the three
    // medians.
    total.runs.push_back((g + t + c) / count);
  }
  std::printf("%u pipelines, %zu bytes of WGSL on average, %d runs; ms per pipeline\n", count, wgslBytes / count, runs);
  std::printf("%-18s %10s %10s\n", "step", "min", "median");
  for (Step* s : {&gen, &translate, &gl, &total}) {
    std::vector<double> v = s->runs;
    std::sort(v.begin(), v.end());
    // With 5 runs the median is sorted element 2. An even count takes the upper of the two middle
    // values, element 2 of 4.
    std::printf("%-18s %10.3f %10.3f\n", s->name, v.front(), v[v.size() / 2]);
  }
  return 0;
}
