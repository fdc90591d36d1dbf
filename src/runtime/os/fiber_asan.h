#pragma once
// Tells AddressSanitizer which stack the main thread runs on while fibers
// switch, so it neither reports the other stacks' frames nor loses them. In
// other builds every call is empty.
#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace rt::fiberasan {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOn = true;

// Before the jump: `fake` keeps the leaving stack's fake frames until it
// runs again.
inline void startSwitch(void** fake, const void* bottom, size_t size) {
  __sanitizer_start_switch_fiber(fake, bottom, size);
}
// After landing: `fake` as saved when this stack last left (null on a
// fiber's first run); the stack we came from comes back in `from`/`fromSize`.
inline void finishSwitch(void* fake, const void** from, size_t* fromSize) {
  __sanitizer_finish_switch_fiber(fake, from, fromSize);
}
// Stack bytes written from outside (a loaded state) carry no frames of ours.
inline void unpoison(void* p, size_t n) { __asan_unpoison_memory_region(p, n); }

// Copies a switched-out stack, whose old frames' red zones are still marked.
__attribute__((no_sanitize_address)) inline void copyStack(void* to, const void* from, size_t n) {
  auto* d = static_cast<volatile unsigned char*>(to);
  auto* s = static_cast<const volatile unsigned char*>(from);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
}
#else
constexpr bool kOn = false;
inline void startSwitch(void**, const void*, size_t) {}
inline void finishSwitch(void*, const void** from, size_t* fromSize) {
  *from = nullptr;
  *fromSize = 0;
}
inline void unpoison(void*, size_t) {}
inline void copyStack(void* to, const void* from, size_t n) { memcpy(to, from, n); }
#endif

}  // namespace rt::fiberasan
