// CPU benchmark: each kernel compiled for the host, translated, interpreted
// and run under qemu-ppc. Every kernel runs long enough to measure (its size
// scaled until the native run takes QV_BENCH_MIN_S, 0.2 s by default) and
// several times (QV_BENCH_RUNS, 7); the table gives the minimum and the
// median of each, the ratios translated/native, translated over the same C
// built without the host's vectoriser, and qemu/translated (qemu's
// own start-up, the time of a program that does nothing, taken off), the
// interpreter's speed and the bytes of host code per guest instruction of
// the kernel's translation (QV_BENCH_ONLY=NAME runs one kernel;
// QV_BENCH_NO_QEMU=1 leaves qemu-ppc out, for quick comparisons of the
// translation alone). The paired-single kernel has no qemu-ppc run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image.h"
#include "kernels.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/interp.h"
#include "runtime/cpu/memory.h"

namespace {

using rt::u32;
using Clock = std::chrono::steady_clock;

struct Kernel {
  const char* name;
  unsigned (*native)(unsigned);
  unsigned (*scalar)(unsigned);  // native without the host's vectoriser
  unsigned size;
  bool qemu;  // qemu-ppc runs it (it has no paired singles)
};

const Kernel kKernels[] = {
    {"checksum", k_checksum, k_checksum_scalar, QV_SIZE_checksum, true},
    {"sort", k_sort, k_sort_scalar, QV_SIZE_sort, true},
    {"sieve", k_sieve, k_sieve_scalar, QV_SIZE_sieve, true},
    {"matmul", k_matmul, k_matmul_scalar, QV_SIZE_matmul, true},
    {"physics", k_physics, k_physics_scalar, QV_SIZE_physics, true},
    {"transform", k_transform, k_transform_scalar, QV_SIZE_transform, false},
};

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double envNumber(const char* name, double dflt) {
  const char* v = getenv(name);
  return v && *v ? atof(v) : dflt;
}

struct Stats {
  double min = 0, median = 0;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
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
  // The kernels write their static data before reading it: bss needs no clearing.
  return true;
}

// The guest functions of the symbol list: address to name and size.
struct GuestFn {
  std::string name;
  u32 size;
};
std::map<u32, GuestFn> guestFunctions(const std::string& file) {
  std::map<u32, GuestFn> out;
  FILE* f = fopen(file.c_str(), "r");
  if (!f) return out;
  char line[256], name[128];
  unsigned addr, size;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "%127s = .text:0x%x; // type:function size:0x%x", name, &addr, &size) == 3)
      out[addr] = {name, size};
  fclose(f);
  return out;
}

// Host bytes of each translated function (rt::f_XXXXXXXX and its cold
// parts), from this program's own symbol table.
std::map<u32, unsigned long> hostSizes() {
  std::map<u32, unsigned long> out;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return out;
  self[n] = 0;
  std::string cmd = std::string("nm -S -C --defined-only '") + self + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    unsigned long at, size;
    char type;
    int used = 0;
    if (sscanf(line, "%lx %lx %c %n", &at, &size, &type, &used) < 3 || !used) continue;
    const char* name = line + used;
    unsigned guest;
    if (strncmp(name, "rt::f_", 6) == 0 && sscanf(name + 6, "%8x", &guest) == 1 && name[14] == '(') out[guest] += size;
  }
  pclose(p);
  return out;
}

// Bytes of host code per guest instruction over [from, to).
double bytesPerInsn(const std::map<u32, GuestFn>& guest, const std::map<u32, unsigned long>& host, u32 from, u32 to) {
  unsigned long bytes = 0, insns = 0;
  for (auto it = guest.lower_bound(from); it != guest.end() && it->first < to; ++it) {
    auto h = host.find(it->first);
    if (h == host.end()) continue;
    bytes += h->second;
    insns += it->second.size / 4;
  }
  return insns ? double(bytes) / double(insns) : 0;
}

u32 guestResult(u32 entry, unsigned size, bool translated) {
  rt::Ctx ctx{};
  ctx.gpr[1] = 0x81700000;
  ctx.gpr[3] = size;
  if (translated)
    rt::lookupFn(entry)(ctx);
  else
    rt::interpretFunction(ctx, entry);
  return ctx.gpr[3];
}

// One qemu-ppc process; its exit status is the result's low seven bits.
double qemuRun(const std::string& elf, const std::string& arg, int& status) {
  std::string cmd = std::string(QV_QEMU_PPC) + " " + elf + " " + arg;
  auto t = Clock::now();
  status = system(cmd.c_str());
  return since(t);
}

}  // namespace

int main() {
  if (!rt::memInit()) return 1;
  const double minSecs = envNumber("QV_BENCH_MIN_S", 0.2);
  const int runs = std::max(1, int(envNumber("QV_BENCH_RUNS", 7)));
  const rt::FuncEntry none[] = {{0, nullptr}};
  const std::string prog = std::string(QV_CPU_DIR) + "/cpu_kernels";
  const auto guest = guestFunctions(prog + ".symbols.txt");
  const auto host = hostSizes();

  // qemu's start-up: a program that does nothing.
  std::vector<double> empty;
  for (int r = 0; r < std::max(runs, 10); ++r) {
    int st;
    empty.push_back(qemuRun(std::string(QV_CPU_DIR) + "/cpu_checksum_linux.elf", "-", st));
  }
  Stats start = stats(empty);
  printf(
      "%d runs per kernel, each at least %.2f s natively; qemu-ppc start-up %.4f s (min) %.4f s (median), taken off\n",
      runs, minSecs, start.min, start.median);
  printf("%-9s %9s %17s %17s %11s %11s %17s %11s %8s %7s %7s\n", "kernel", "size", "native s min/med",
         "transl s min/med", "tr/nat", "tr/scalar", "qemu s min/med", "qemu/tr", "int/tr", "MIPS", "B/insn");

  std::vector<u32> starts;
  for (const auto& [a, g] : guest)
    if (g.name.rfind("k_", 0) == 0) starts.push_back(a);
  const char* only = getenv("QV_BENCH_ONLY");  // one kernel by name
  const bool noQemu = envNumber("QV_BENCH_NO_QEMU", 0) != 0;
  for (const Kernel& k : kKernels) {
    if (only && *only && strcmp(only, k.name) != 0) continue;
    if (!loadDol(prog + ".dol")) {
      fprintf(stderr, "cannot load %s.dol\n", prog.c_str());
      return 1;
    }
    u32 entry = 0;
    for (const auto& [a, g] : guest)
      if (g.name == std::string("k_") + k.name) entry = a;
    if (!entry) {
      fprintf(stderr, "no symbol k_%s\n", k.name);
      return 1;
    }
    u32 end = ~0u;
    for (u32 s : starts)
      if (s > entry) end = std::min(end, s);

    // The size that makes the native run last long enough.
    auto t = Clock::now();
    unsigned want = k.native(k.size);
    double base = since(t);
    unsigned scale = std::max(1u, unsigned(std::ceil(minSecs / std::max(base, 1e-6))));
    unsigned size = k.size * scale;

    std::vector<double> nat, sca, tr, qe;
    for (int r = 0; r < runs; ++r) {
      t = Clock::now();
      want = k.native(size);
      nat.push_back(since(t));
      t = Clock::now();
      unsigned same = k.scalar(size);
      sca.push_back(since(t));
      if (same != want) fprintf(stderr, "%s: the scalar build ends at %08X, the vectorised at %08X\n", k.name, same, want);
    }
    rt::tableInit();
    u32 got = 0;
    for (int r = 0; r < runs; ++r) {
      t = Clock::now();
      got = guestResult(entry, size, true);
      tr.push_back(since(t));
    }
    // The interpreter once, at the unscaled size: calls interpreted too.
    rt::tableInit();
    t = Clock::now();
    u32 small = guestResult(entry, k.size, true);
    double trSmall = since(t);
    rt::tableBuild(none, 0, none);
    rt::u64 before = rt::g_interpInsns;
    t = Clock::now();
    u32 interp = guestResult(entry, k.size, false);
    double in = since(t);
    double mips = double(rt::g_interpInsns - before) / in / 1e6;

    int status = 0;
    bool qemuOk = true;
    if (k.qemu && !noQemu) {
      std::string elf = std::string(QV_CPU_DIR) + "/cpu_" + k.name + "_linux.elf";
      for (int r = 0; r < runs; ++r) {
        qe.push_back(std::max(0.0, qemuRun(elf, std::to_string(size), status) - start.min));
        qemuOk = qemuOk && WIFEXITED(status) && WEXITSTATUS(status) == int(got & 0x7F);
      }
    }
    Stats n = stats(nat), sc = stats(sca), x = stats(tr);
    printf("%-9s %9u %8.4f %8.4f %8.4f %8.4f %5.2f %5.2f %5.2f %5.2f ", k.name, size, n.min, n.median, x.min,
           x.median, x.min / n.min, x.median / n.median, x.min / sc.min, x.median / sc.median);
    if (k.qemu && !noQemu) {
      Stats q = stats(qe);
      printf("%8.4f %8.4f %5.2f %5.2f ", q.min, q.median, q.min / x.min, q.median / x.median);
    } else {
      printf("%17s %11s ", "n/a", "n/a");
    }
    printf("%8.1f %7.1f %7.1f", in / trSmall, mips, bytesPerInsn(guest, host, entry, end));
    // The guest build fuses multiply-adds where the host build does not, so a
    // floating-point kernel may end elsewhere natively; the guest runs must agree.
    if (interp != small || !qemuOk)
      printf("  (results differ: translated %08X, interpreted %08X%s)", small, interp,
             qemuOk ? "" : ", qemu's exit status another");
    else if (want != got)
      printf("  (native result %08X, guest %08X)", want, got);
    printf("\n");
  }
  printf("all kernels: bytes of host code per guest instruction %.1f\n", bytesPerInsn(guest, host, 0, 0xFFFFFFFF));
  printf("qemu-ppc has no paired singles: the transform kernel has no qemu run (n/a).\n");
  return 0;
}
