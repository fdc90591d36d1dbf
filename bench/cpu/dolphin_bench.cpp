// The CPU kernels under Dolphin's JIT64 beside their translation, like for
// like: one kernel DOL (dolphin_driver.c) that Dolphin boots (Null video, no
// audio, unlimited speed) and this program translated. Dolphin's time of a
// kernel runs between the two markers around it, reads of unmapped low
// addresses that Dolphin logs with its time stamp; the translation's is the
// kernel's call. Both at the same sizes, several runs each (QV_BENCH_RUNS,
// 3): minimum and median, and the translation's time over Dolphin's.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"

namespace {

using rt::u32;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* const kKernels[] = {"checksum", "sort", "sieve", "matmul", "physics", "transform"};
constexpr int kCount = 6;
const unsigned kSizes[] = {QV_DOLPHIN_SIZES};

struct Stats {
  double min = 0, median = 0;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
}

// The time stamp of a Dolphin log line ("MM:SS:mmm" before the source
// file), in seconds; the console's status line may stand before it.
std::optional<double> stamp(const char* line) {
  for (const char* p = line; *p; ++p) {
    unsigned m, s, ms;
    int used = 0;
    if (sscanf(p, "%2u:%2u:%3u %n", &m, &s, &ms, &used) == 3 && used >= 10) return m * 60.0 + s + ms / 1000.0;
  }
  return std::nullopt;
}

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// One Dolphin run of the kernel DOL: each kernel's seconds, or an empty
// vector (with the reason on stderr) when the markers did not all come.
std::vector<double> dolphinRun(const std::string& dol) {
  char tmpl[] = "/tmp/qv-dolphin-XXXXXX";
  if (!mkdtemp(tmpl)) return {};
  const fs::path user = tmpl;
  writeFile(user / "Config/Dolphin.ini",
            "[Core]\nEmulationSpeed = 0\nCPUCore = 1\n[DSP]\nBackend = No Audio Output\n[Interface]\n"
            "ConfirmStop = False\nUsePanicHandlers = False\n");
  writeFile(user / "Config/Logger.ini", "[Logs]\nMASTER = True\n[Options]\nVerbosity = 3\nWriteToConsole = True\n");
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1), dup2(out[1], 2);
    close(out[0]), close(out[1]);
    execl(QV_DOLPHIN_NOGUI, QV_DOLPHIN_NOGUI, "-u", user.c_str(), "-p", "headless", "-v", "Null", "-e", dol.c_str(),
          (char*)nullptr);
    _exit(127);
  }
  close(out[1]);
  FILE* in = fdopen(out[0], "r");
  std::map<u32, double> at;  // marker address to its time
  char line[1024];
  const auto deadline = Clock::now() + std::chrono::seconds(300);
  while (at.size() < 2 * kCount && Clock::now() < deadline && fgets(line, sizeof line, in)) {
    const char* read = strstr(line, "Invalid read from 0x");
    if (!read) continue;
    u32 addr = u32(strtoul(read + strlen("Invalid read from 0x"), nullptr, 16));
    if (auto t = stamp(line); t && addr >= 0x10 && addr < 0x10 + 8 * kCount) at.emplace(addr, *t);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  fclose(in);
  fs::remove_all(user);
  std::vector<double> secs;
  for (int k = 0; k < kCount; ++k) {
    auto b = at.find(0x10 + 8 * k), e = at.find(0x14 + 8 * k);
    if (b == at.end() || e == at.end()) {
      fprintf(stderr, "Dolphin did not report the markers of %s\n", kKernels[k]);
      return {};
    }
    double d = e->second - b->second;
    secs.push_back(d < 0 ? d + 3600 : d);  // the minutes wrap at the hour
  }
  return secs;
}

bool loadDol(const std::string& path) {
  auto bytes = recomp::readFile(path);
  if (!bytes) return false;
  auto img = recomp::loadDol(*bytes);
  if (!img.value) return false;
  for (const recomp::Segment& s : img.value->segments) {
    rt::u8* p = rt::physPtr(s.addr, u32(s.bytes.size()));
    if (!p) return false;
    memcpy(p, s.bytes.data(), s.bytes.size());
  }
  return true;
}

u32 symbolAt(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + " = .text:0x", 0) == 0) return u32(strtoul(line.c_str() + name.size() + 11, nullptr, 16));
  return 0;
}

}  // namespace

int main() {
  const char* r = getenv("QV_BENCH_RUNS");
  const int runs = std::max(1, r && *r ? atoi(r) : 3);
  const std::string prog = std::string(QV_CPU_DIR) + "/dolphin_kernels";
  if (!rt::memInit() || !loadDol(prog + ".dol")) {
    fprintf(stderr, "cannot load %s.dol\n", prog.c_str());
    return 1;
  }
  rt::tableInit();
  std::vector<std::vector<double>> dolphin(kCount), ours(kCount);
  for (int run = 0; run < runs; ++run) {
    std::vector<double> secs = dolphinRun(prog + ".dol");
    if (secs.empty()) return 1;
    for (int k = 0; k < kCount; ++k) dolphin[k].push_back(secs[k]);
  }
  for (int k = 0; k < kCount; ++k) {
    u32 entry = symbolAt(prog + ".symbols.txt", std::string("k_") + kKernels[k]);
    rt::HostFn fn = entry ? rt::lookupFn(entry) : nullptr;
    if (!fn) {
      fprintf(stderr, "no translation of k_%s\n", kKernels[k]);
      return 1;
    }
    for (int run = 0; run < runs; ++run) {
      if (!loadDol(prog + ".dol")) return 1;
      rt::Ctx ctx{};
      ctx.gpr[1] = 0x81700000;
      ctx.gpr[3] = kSizes[k];
      auto t = Clock::now();
      fn(ctx);
      ours[k].push_back(std::chrono::duration<double>(Clock::now() - t).count());
    }
  }
  printf("%d runs; Dolphin 5.0 JIT64 (Null video, unlimited speed) between its markers, the translation its call\n",
         runs);
  printf("%-9s %8s %19s %19s %13s\n", "kernel", "size", "Dolphin s min/med", "transl s min/med", "tr/Dolphin");
  for (int k = 0; k < kCount; ++k) {
    Stats d = stats(dolphin[k]), o = stats(ours[k]);
    printf("%-9s %8u %9.4f %9.4f %9.4f %9.4f %6.3f %6.3f\n", kKernels[k], kSizes[k], d.min, d.median, o.min, o.median,
           o.min / d.min, o.median / d.median);
  }
  return 0;
}
