// Sequential and random 32 KiB reads from an RVZ (zstd) of a full-size disc,
// in MB/s; and, like for like, the whole RVZ turned back into an ISO file by
// one process each: disctool and dolphin-tool. Set QV_BENCH_DATA to keep the
// 1.4 GB image elsewhere.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "common/disc.h"
#include "discbuild.h"

namespace {

constexpr uint32_t kRead = 32 << 10;

std::string dataDir() {
  const char* d = getenv("QV_BENCH_DATA");
  return d && *d ? d : BENCH_DATA;
}

std::string isoPath() { return dataDir() + "/big.iso"; }
std::string rvzPath() { return dataDir() + "/big.rvz"; }

std::string dolphin(const std::string& args) {
  std::string home = dataDir() + "/home";
  return "HOME='" + home + "' QT_QPA_PLATFORM=offscreen '" DOLPHIN_TOOL "' convert -u '" + home + "/user' " + args +
         " >/dev/null";
}

// Content with the mix of a real disc: text and scripts, structured binary
// data (models, textures) that compresses somewhat, and compressed media that
// does not; the rest of the disc is junk filler.
discbuild::Disc bigDisc() {
  discbuild::Disc d;
  d.header = {"GQVE01", 0, 0, "Quorvane benchmark disc"};
  d.dol = std::string(0x100, '\0') + std::string(2 << 20, '\x60');
  d.dol[2] = 1;        // text 0 at 0x100
  d.dol[0x91] = 0x20;  // of 2 MiB
  std::mt19937_64 rng(42);
  static const char* words[] = {"the ", "player ", "opens ", "a ", "door ", "to ", "the ", "castle ", "\n", "and "};
  for (int i = 0; i < 100; ++i) {
    std::string s;
    s.reserve(3 << 20);
    while (s.size() < (3u << 20)) s += words[rng() % 10];
    d.files.push_back({"text/script" + std::to_string(i) + ".txt", std::move(s)});
  }
  for (int i = 0; i < 100; ++i) {
    std::string s(2 << 20, '\0');
    for (size_t k = 0; k < s.size(); ++k) s[k] = char((k % 64 < 32 ? k & 0x0F : 0) | (rng() & 0x30));
    d.files.push_back({"model/mesh" + std::to_string(i) + ".bin", std::move(s)});
  }
  for (int i = 0; i < 50; ++i) {
    std::string s(4 << 20, '\0');
    for (size_t k = 0; k < s.size(); k += 8) {
      uint64_t v = rng();
      memcpy(&s[k], &v, 8);
    }
    d.files.push_back({"audio/stream" + std::to_string(i) + ".adp", std::move(s)});
  }
  return d;
}

bool prepare() {
  std::filesystem::create_directories(dataDir() + "/home");
  if (!std::filesystem::exists(isoPath())) {
    fprintf(stderr, "building %s ...\n", isoPath().c_str());
    discbuild::Result r = discbuild::build(bigDisc(), isoPath());
    if (!r.ok) {
      fprintf(stderr, "disc_bench: %s\n", r.error.c_str());
      return false;
    }
  }
  if (!std::filesystem::exists(rvzPath())) {
    fprintf(stderr, "converting to %s ...\n", rvzPath().c_str());
    auto t0 = std::chrono::steady_clock::now();
    std::string tmp = rvzPath() + ".part";
    if (std::system(dolphin("-i '" + isoPath() + "' -o '" + tmp + "' -f rvz -b 131072 -c zstd -l 5").c_str()) != 0)
      return false;
    std::filesystem::rename(tmp, rvzPath());
    fprintf(stderr, "ISO to RVZ took %.1f s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return true;
}

std::unique_ptr<disc::Image> openRvz(benchmark::State& state) {
  std::string error;
  auto image = disc::open(rvzPath(), error);
  if (!image) state.SkipWithError(error.c_str());
  return image;
}

void RvzSequential(benchmark::State& state) {
  auto image = openRvz(state);
  if (!image) return;
  std::vector<uint8_t> buf(kRead);
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (uint64_t at = 0; at + kRead <= image->size(); at += kRead) {
      if (!image->read(at, buf.data(), kRead)) state.SkipWithError("read failed");
      bytes += kRead;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(bytes));
}

void RvzRandom(benchmark::State& state) {
  auto image = openRvz(state);
  if (!image) return;
  std::vector<uint8_t> buf(kRead);
  std::mt19937_64 rng(1);
  uint64_t blocks = image->size() / kRead, bytes = 0;
  for (auto _ : state) {
    if (!image->read(rng() % blocks * kRead, buf.data(), kRead)) state.SkipWithError("read failed");
    bytes += kRead;
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(bytes));
}

// The whole disc through dolphin-tool, RVZ to ISO, as the figure to beat.
void DolphinToolToIso(benchmark::State& state) {
  std::string out = dataDir() + "/back.iso";
  uint64_t size = std::filesystem::file_size(isoPath()), bytes = 0;
  for (auto _ : state) {
    if (std::system(dolphin("-i '" + rvzPath() + "' -o '" + out + "' -f iso").c_str()) != 0)
      state.SkipWithError("dolphin-tool failed");
    bytes += size;
  }
  std::filesystem::remove(out);
  state.SetBytesProcessed(int64_t(bytes));
}

// The same by disctool: a whole process that checks the image, reads every
// byte of the disc and writes the ISO.
void DisctoolToIso(benchmark::State& state) {
  std::string out = dataDir() + "/ours.iso";
  uint64_t size = std::filesystem::file_size(isoPath()), bytes = 0;
  std::string cmd = "'" DISCTOOL "' read '" + rvzPath() + "' 0 " + std::to_string(size) + " '" + out + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("disctool failed");
    bytes += size;
  }
  std::filesystem::remove(out);
  state.SetBytesProcessed(int64_t(bytes));
}

BENCHMARK(RvzSequential)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(RvzRandom)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(DisctoolToIso)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(DolphinToolToIso)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!prepare()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
