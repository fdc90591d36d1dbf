#pragma once
// SHA-256 (FIPS 180-4), for checking a download against its release's list.
#include <array>
#include <cstddef>
#include <string>

#include "runtime/base/types.h"

namespace rt::update {

class Sha256 {
 public:
  void add(const void* data, size_t size);
  // 64 lower-case hex digits; the object is spent afterwards.
  std::string hex();

 private:
  void block(const u8* p);

  std::array<u32, 8> h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<u8, 64> pending_{};
  size_t used_ = 0;
  u64 bytes_ = 0;
};

// The file's digest, read 1 MiB at a time; empty when it cannot be read.
std::string sha256File(const std::string& path);

}  // namespace rt::update
