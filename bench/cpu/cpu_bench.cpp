// CPU benchmark: each kernel compiled for the host, translated, interpreted
// and run under qemu-ppc. Prints the times, the ratios translated/native,
// qemu/translated and interpreted/translated, and the interpreter's guest
// instructions per second. The paired-single kernel has no qemu-ppc run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
  unsigned size;
  bool qemu;  // qemu-ppc runs it (it has no paired singles)
};

const Kernel kKernels[] = {
    {"checksum", k_checksum, QV_SIZE_checksum, true}, {"sort", k_sort, QV_SIZE_sort, true},
    {"sieve", k_sieve, QV_SIZE_sieve, true},          {"matmul", k_matmul, QV_SIZE_matmul, true},
    {"physics", k_physics, QV_SIZE_physics, true},    {"transform", k_transform, QV_SIZE_transform, false},
};

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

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

u32 symbol(const std::string& file, const char* name) {
  FILE* f = fopen(file.c_str(), "r");
  if (!f) return 0;
  char line[256];
  u32 addr = 0;
  size_t n = strlen(name);
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, name, n) == 0 && line[n] == ' ') {
      const char* a = strstr(line, ":0x");
      if (a) addr = u32(strtoul(a + 3, nullptr, 16));
    }
  }
  fclose(f);
  return addr;
}

struct Run {
  double secs;
  u32 result;
};

Run guest(u32 entry, unsigned size, bool translated) {
  rt::Ctx ctx{};
  ctx.gpr[1] = 0x81700000;
  ctx.gpr[3] = size;
  auto t = Clock::now();
  if (translated)
    rt::lookupFn(entry)(ctx);
  else
    rt::interpretFunction(ctx, entry);
  return {since(t), ctx.gpr[3]};
}

}  // namespace

int main() {
  if (!rt::memInit()) return 1;
  printf("%-9s %10s %10s %10s %10s %8s %8s %8s %10s\n", "kernel", "native s", "transl s", "interp s", "qemu s",
         "tr/nat", "qemu/tr", "int/tr", "interp MIPS");
  const rt::FuncEntry none[] = {{0, nullptr}};
  const std::string prog = std::string(QV_CPU_DIR) + "/cpu_kernels";
  for (const Kernel& k : kKernels) {
    if (!loadDol(prog + ".dol")) {
      fprintf(stderr, "cannot load %s.dol\n", prog.c_str());
      return 1;
    }
    u32 entry = symbol(prog + ".symbols.txt", (std::string("k_") + k.name).c_str());
    auto t = Clock::now();
    unsigned want = k.native(k.size);
    double native = since(t);

    rt::tableInit();
    Run tr = guest(entry, k.size, true);
    rt::tableBuild(none, 0, none);  // everything interpreted, calls included
    rt::u64 before = rt::g_interpInsns;
    Run in = guest(entry, k.size, false);
    double mips = double(rt::g_interpInsns - before) / in.secs / 1e6;

    double qemu = 0;
    int status = 0;
    if (k.qemu) {
      t = Clock::now();
      std::string cmd = std::string(QV_QEMU_PPC) + " " + QV_CPU_DIR + "/cpu_" + k.name + "_linux.elf";
      status = system(cmd.c_str());
      qemu = since(t);
    }
    // The guest build fuses multiply-adds where the host build does not, so a
    // floating-point kernel may end elsewhere natively; the guest runs must agree.
    bool ok = in.result == tr.result && (!k.qemu || WEXITSTATUS(status) == int(tr.result & 0x7F));
    printf("%-9s %10.4f %10.4f %10.4f ", k.name, native, tr.secs, in.secs);
    if (k.qemu)
      printf("%10.4f %8.2f %8.2f", qemu, tr.secs / native, qemu / tr.secs);
    else
      printf("%10s %8.2f %8s", "n/a", tr.secs / native, "n/a");
    printf(" %8.2f %10.1f", in.secs / tr.secs, mips);
    if (!ok && k.qemu)
      printf("  (results differ: translated %08X, interpreted %08X, qemu exit %d)", tr.result, in.result,
             WEXITSTATUS(status));
    else if (!ok)
      printf("  (results differ: translated %08X, interpreted %08X)", tr.result, in.result);
    else if (want != tr.result)
      printf("  (native result %08X, guest %08X)", want, tr.result);
    printf("\n");
  }
  printf("qemu-ppc has no paired singles: the transform kernel has no qemu run (n/a).\n");
  return 0;
}
