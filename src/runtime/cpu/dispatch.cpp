#include "runtime/cpu/dispatch.h"

#include <algorithm>

#include "runtime/base/log.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/trace.h"

namespace rt {
namespace {

// Entries closer than this share one region; a wider gap starts a new one.
constexpr u32 kRegionGap = 0x100000;

// One pointer per guest word from start to end, null where no function
// begins: a lookup is a range test and one load.
struct Region {
  u32 start;
  u32 end;
  std::vector<HostFn> slots;
};

std::vector<Region> s_regions;
std::vector<FuncEntry> s_orig;

bool interpretable(u32 ea) {
  // The paged window and the cached mirror of main memory, then the uncached mirror.
  return (ea >= 0x7E000000 && ea < 0x82000000) || (ea >= 0xC0000000 && ea < 0xC2000000);
}

}  // namespace

void tableBuild(const FuncEntry* rows, u32 count, const FuncEntry* orig) {
  std::vector<FuncEntry> sorted(rows, rows + count);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const FuncEntry& a, const FuncEntry& b) { return a.addr < b.addr; });
  s_regions.clear();
  size_t first = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    bool last = i + 1 == sorted.size();
    if (!last && sorted[i + 1].addr - sorted[i].addr < kRegionGap) continue;
    Region r;
    r.start = sorted[first].addr;
    r.end = sorted[i].addr + 4;
    r.slots.assign((r.end - r.start) / 4, nullptr);
    for (size_t k = first; k <= i; ++k) r.slots[(sorted[k].addr - r.start) / 4] = sorted[k].fn;
    s_regions.push_back(std::move(r));
    first = i + 1;
  }
  s_orig.clear();
  for (const FuncEntry* o = orig; o && o->fn; ++o) s_orig.push_back(*o);
}

void tableInit() { tableBuild(g_funcTable, g_funcCount, g_origTable); }

std::vector<TableRegion> tableRegions() {
  std::vector<TableRegion> out;
  for (const Region& r : s_regions) out.push_back({r.start, r.end});
  return out;
}

HostFn lookupFn(u32 ea) {
  if (ea & 3) return nullptr;
  for (const Region& r : s_regions) {
    if (ea >= r.start && ea < r.end) return r.slots[(ea - r.start) / 4];
  }
  return nullptr;
}

HostFn lookupOrig(u32 ea) {
  for (const FuncEntry& o : s_orig) {
    if (o.addr == ea) return o.fn;
  }
  return nullptr;
}

void dispatch(Ctx& ctx, u32 ea) {
  if (HostFn fn = lookupFn(ea)) return fn(ctx);
  if (interpretable(ea)) return interpret(ctx, ea);
  fatal("indirect call to %08X, outside memory (from %s, lr=%08X)", ea, describeAddr(ctx.curFn).c_str(), ctx.lr);
}

bool fnEntry(Ctx& ctx, u32 ea, u32 index) {
  u8 flags = g_fnFlags[index];
  if (flags & kFnTrace) traceEnter(ctx, ea);
  if (flags & kFnChanged) return codepatch::runChanged(ctx, ea, index);
  return false;
}

}  // namespace rt
