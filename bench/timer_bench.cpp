// How late the timer thread raises the pending flag: from a slot's due time
// to the moment a guest polling the flag sees it, over a few thousand events.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "runtime/os/events.h"

namespace rt {
namespace {

double ticksToUs(u64 t) { return double(t) * 1e6 / double(kTbHz); }

void BM_TimerLateness(benchmark::State& state) {
  static bool started = [] {
    eventsInit();
    return true;
  }();
  (void)started;
  const int events = int(state.range(0));
  std::mt19937 rng(11);
  std::uniform_int_distribution<u64> lead(tbFromNs(u64(state.range(1)) * 1000), tbFromNs(u64(state.range(2)) * 1000));
  std::vector<u64> late;
  for (auto _ : state) {
    late.clear();
    for (int i = 0; i < events; ++i) {
      g_irqPending.store(0, std::memory_order_relaxed);
      u64 due = tbNow() + lead(rng);
      schedule(kSlotAi, due);
      while (!g_irqPending.load(std::memory_order_relaxed)) {
      }
      u64 seen = tbNow();
      late.push_back(seen > due ? seen - due : 0);
      unschedule(kSlotAi);
      // The thread may have been sleeping its 200 us repeat; let it finish.
      while (tbNow() < seen + tbFromNs(250'000)) {
      }
    }
  }
  std::sort(late.begin(), late.end());
  double median = ticksToUs(late[late.size() / 2]);
  double p99 = ticksToUs(late[late.size() * 99 / 100]);
  double p90 = ticksToUs(late[late.size() * 90 / 100]);
  double worst = ticksToUs(late.back());
  state.counters["p90_us"] = p90;
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
  state.counters["max_us"] = worst;
  printf("timer lateness over %d events, leads %d-%d us: median %.2f us, p90 %.2f us, p99 %.2f us, max %.2f us\n",
         events, int(state.range(1)), int(state.range(2)), median, p90, p99, worst);
}
// Events, then the shortest and longest lead in microseconds: the mixed
// case, then leads the thread spins through and leads it sleeps through.
BENCHMARK(BM_TimerLateness)
    ->Args({3000, 200, 1500})
    ->Args({3000, 100, 280})
    ->Args({3000, 1000, 1500})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rt
