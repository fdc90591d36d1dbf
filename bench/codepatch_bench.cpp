// The code-change check's per-retrace scan over a 4 MiB executable: with
// memory as on the disc, and with every page holding a changed word (a code
// that patches everywhere: each chunk is hashed, found examined already and
// left). The scan runs every frame while codes are on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/cpu/access.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/memory.h"

namespace {

constexpr rt::u32 kText = 0x80003100, kSize = 4 << 20;

std::string s_dol;

bool readDol(std::string& out, std::string&) {
  out = s_dol;
  return true;
}
bool readFile(const std::string&, std::string&, std::string& error) {
  error = "no such file";
  return false;
}

void put32(std::string& s, size_t at, rt::u32 v) {
  s[at] = char(v >> 24), s[at + 1] = char(v >> 16), s[at + 2] = char(v >> 8), s[at + 3] = char(v);
}

// One boot of the check over a disc of 4 MiB of code, mirrored in memory.
void boot() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!rt::memInit()) std::abort();
  s_dol.assign(0x100 + kSize, '\0');
  put32(s_dol, 0x00, 0x100), put32(s_dol, 0x48, kText), put32(s_dol, 0x90, kSize);
  for (rt::u32 i = 0; i < kSize; i += 4) put32(s_dol, 0x100 + i, 0x38600000 | (i & 0xFFFF));
  std::memcpy(rt::physPtr(kText, kSize), s_dol.data() + 0x100, kSize);
  setenv("J5_CODE_SCAN", "1", 1);
  rt::codepatch::setDiscFiles({readDol, readFile});
  rt::codepatch::boot(true);
  rt::codepatch::checkNow();
}

// The word 8 bytes into every page: the disc's, or a patched one.
void setWordInEveryPage(bool patched) {
  for (rt::u32 a = (kText + 0xFFF) & ~0xFFFu; a + 12 <= kText + kSize; a += 0x1000)
    rt::wr32(a + 8, patched ? 0x60000000 : 0x38600000 | ((a + 8 - kText) & 0xFFFF));
}

void RetraceScanUnchanged(benchmark::State& state) {
  boot();
  setWordInEveryPage(false);
  for (auto _ : state) rt::codepatch::retrace();
  state.SetBytesProcessed(int64_t(state.iterations()) * 96 * 4096);
}

void RetraceScanChangedEverywhere(benchmark::State& state) {
  boot();
  setWordInEveryPage(true);
  // Once around the whole image, so every chunk has been examined.
  for (int i = 0; i < 12; ++i) rt::codepatch::retrace();
  for (auto _ : state) rt::codepatch::retrace();
  state.SetBytesProcessed(int64_t(state.iterations()) * 96 * 4096);
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(RetraceScanUnchanged)->Repetitions(10)->ComputeStatistics("min", minimum)->ReportAggregatesOnly(true);
BENCHMARK(RetraceScanChangedEverywhere)
    ->Repetitions(10)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);

}  // namespace
