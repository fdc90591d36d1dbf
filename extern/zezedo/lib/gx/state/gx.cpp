/*
 * Holds the single GX state record and measures how much of a guest pointer's range can be read.
 */
#include "zezedo/lib/gx/state/gx.hpp"

#include <algorithm>

namespace zezedo::gx {

GXState g_gxState{};

namespace {

const uint8_t* sGuestBase = nullptr;
uint64_t sGuestSize = 0;

}  // namespace

void set_guest_memory(const void* base, uint64_t size) {
  sGuestBase = static_cast<const uint8_t*>(base);
  sGuestSize = size;
}

uint64_t guest_readable_size(const void* data, uint64_t want) {
  if (!data) return 0;
  // Until set_guest_memory gives a size there is no range to test, so the request comes back
  // unchanged.
  if (sGuestSize == 0) return want;
  auto p = reinterpret_cast<uintptr_t>(data), lo = reinterpret_cast<uintptr_t>(sGuestBase);
  if (p < lo || p - lo >= sGuestSize) return 0;
  // With 100 bytes of guest memory, 32 wanted at offset 90 gives 10.
  return std::min<uint64_t>(want, sGuestSize - (p - lo));
}

uint64_t array_readable_size(const ArrayState& a) { return guest_readable_size(a.data, a.size); }

}  // namespace zezedo::gx
