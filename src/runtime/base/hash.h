#pragma once
// The digest the translator gives the executable, each module and each
// function; the runtime compares the disc's bytes against it.
#include <cstddef>
#include <cstdint>

namespace rt {

// FNV-1a 64 over `length` bytes.
inline uint64_t fnv1a64(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < length; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

}  // namespace rt
