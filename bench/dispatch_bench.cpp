// Cost of resolving a guest address and of an indirect call through
// dispatch, on a table shaped like the game's: the main executable's
// entries in one region and a module's over a region of 1.1 million words.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runtime/cpu/dispatch.h"

namespace rt {

void leaf(Ctx& ctx) { ctx.gpr[3] += 1; }

// 4096 entries 0x60 apart from 0x80003100, 4096 entries 0x454 apart from 0x7F0080EC.
#define QV_EXE(n) {0x80003100u + u32(n) * 0x60u, leaf},
#define QV_MOD(n) {0x7F0080ECu + u32(n) * 0x454u, leaf},
#define QV_R4(E, n) E(n) E(n + 1) E(n + 2) E(n + 3)
#define QV_R16(E, n) QV_R4(E, n) QV_R4(E, n + 4) QV_R4(E, n + 8) QV_R4(E, n + 12)
#define QV_R64(E, n) QV_R16(E, n) QV_R16(E, n + 16) QV_R16(E, n + 32) QV_R16(E, n + 48)
#define QV_R256(E, n) QV_R64(E, n) QV_R64(E, n + 64) QV_R64(E, n + 128) QV_R64(E, n + 192)
#define QV_R1024(E, n) QV_R256(E, n) QV_R256(E, n + 256) QV_R256(E, n + 512) QV_R256(E, n + 768)
#define QV_R4096(E, n) QV_R1024(E, n) QV_R1024(E, n + 1024) QV_R1024(E, n + 2048) QV_R1024(E, n + 3072)

constexpr u32 kEntries = 8192;
const u32 g_funcCount = kEntries;
const FuncRange g_funcRange[kEntries] = {};
const u64 g_dolHash = 0;
const FuncEntry g_funcTable[] = {QV_R4096(QV_EXE, 0) QV_R4096(QV_MOD, 0)};
const SymName g_symNames[] = {{0, nullptr}};
const FuncEntry g_origTable[] = {{0, nullptr}};
const RelModule g_relModules[] = {{0, 0, nullptr, 0}};
u8 g_fnFlags[kEntries];

static_assert(sizeof g_funcTable / sizeof g_funcTable[0] == kEntries);

namespace {

// Entry addresses in a random order, so the slot loads miss the cache as
// the game's scattered calls do.
std::vector<u32> shuffledEntries() {
  static const std::vector<u32> v = [] {
    std::vector<u32> out;
    for (u32 i = 0; i < kEntries; ++i) out.push_back(g_funcTable[i].addr);
    std::shuffle(out.begin(), out.end(), std::mt19937(7));
    return out;
  }();
  return v;
}

void ready() {
  static bool done = [] {
    tableInit();
    return true;
  }();
  (void)done;
}

void BM_LookupFn(benchmark::State& state) {
  ready();
  auto eas = shuffledEntries();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookupFn(eas[i]));
    i = (i + 1) % eas.size();
  }
}
BENCHMARK(BM_LookupFn);

void BM_LookupFnSameEntry(benchmark::State& state) {
  ready();
  u32 ea = g_funcTable[5000].addr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ea);
    benchmark::DoNotOptimize(lookupFn(ea));
  }
}
BENCHMARK(BM_LookupFnSameEntry);

void BM_LookupFnMiss(benchmark::State& state) {
  ready();
  auto eas = shuffledEntries();
  for (u32& ea : eas) ea += 0x10;  // inside bodies
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookupFn(eas[i]));
    i = (i + 1) % eas.size();
  }
}
BENCHMARK(BM_LookupFnMiss);

void BM_Dispatch(benchmark::State& state) {
  ready();
  auto eas = shuffledEntries();
  Ctx ctx{};
  size_t i = 0;
  for (auto _ : state) {
    dispatch(ctx, eas[i]);
    i = (i + 1) % eas.size();
  }
  benchmark::DoNotOptimize(ctx.gpr[3]);
}
BENCHMARK(BM_Dispatch);

void BM_DispatchSameEntry(benchmark::State& state) {
  ready();
  u32 ea = g_funcTable[5000].addr;
  Ctx ctx{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ea);
    dispatch(ctx, ea);
  }
  benchmark::DoNotOptimize(ctx.gpr[3]);
}
BENCHMARK(BM_DispatchSameEntry);

}  // namespace
}  // namespace rt
