// Translated code's loads (built as translated code is): plain memory, and a
// load from the paged window, which takes the fault and its completion.
#include <benchmark/benchmark.h>

#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/vm.h"

namespace {

alignas(4096) rt::u8 s_page[4096];

void BM_PlainLoad(benchmark::State& state) {
  if (!rt::g_base && !rt::memInit()) state.SkipWithError("no guest memory");
  const rt::HeldMem m = rt::holdMem();
  rt::u32 ea = 0x80001000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ea);
    benchmark::DoNotOptimize(rt::loadAt<4>(m, ea, 0x80005000));
  }
}
BENCHMARK(BM_PlainLoad);

void BM_WindowLoad(benchmark::State& state) {
  if (!rt::g_base && !rt::memInit()) state.SkipWithError("no guest memory");
  rt::g_vmRead[0] = s_page;
  const rt::HeldMem m = rt::holdMem();
  rt::u32 ea = rt::kVmBase + 0x10;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ea);
    benchmark::DoNotOptimize(rt::loadAt<4>(m, ea, 0x80005004));
  }
  rt::g_vmRead[0] = nullptr;
}
BENCHMARK(BM_WindowLoad);

}  // namespace
