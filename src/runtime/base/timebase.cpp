#include "runtime/base/timebase.h"

#include <time.h>

#include <atomic>

namespace rt {
namespace {
// Written once before any other thread starts; read from any thread.
timespec s_origin{};
std::atomic<TbSource> s_source{nullptr};
}  // namespace

void tbSetSource(TbSource source) { s_source.store(source, std::memory_order_relaxed); }

void tbSetOrigin() { clock_gettime(CLOCK_MONOTONIC, &s_origin); }

u64 tbNow() {
  if (TbSource source = s_source.load(std::memory_order_relaxed)) return source();
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  i64 ns = (i64(now.tv_sec) - i64(s_origin.tv_sec)) * 1'000'000'000 + (now.tv_nsec - s_origin.tv_nsec);
  return tbFromNs(u64(ns));
}

}  // namespace rt
