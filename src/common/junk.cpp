#include "common/junk.h"

#include <cstring>

namespace disc {

namespace {

void forward(Junk& j) {
  for (int i = 0; i < 32; ++i) j.w[i] ^= j.w[i + 489];
  for (int i = 32; i < Junk::kWords; ++i) j.w[i] ^= j.w[i - 32];
}

uint8_t byteAt(const Junk& j, uint32_t p) {
  uint32_t v = j.w[p / 4];
  switch (p % 4) {
    case 0:
      return uint8_t(v >> 24);
    case 1:
      return uint8_t(v >> 18);
    case 2:
      return uint8_t(v >> 8);
    default:
      return uint8_t(v);
  }
}

}  // namespace

void junkSeed(Junk& j, const uint8_t seed[kJunkSeedBytes]) {
  for (int i = 0; i < 17; ++i) {
    const uint8_t* s = seed + i * 4;
    j.w[i] = uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3];
  }
  for (int i = 17; i < Junk::kWords; ++i) j.w[i] = (j.w[i - 17] << 23) ^ (j.w[i - 16] >> 9) ^ j.w[i - 1];
  for (int i = 0; i < 4; ++i) forward(j);
  j.p = 0;
}

void junkSkip(Junk& j, uint64_t n) {
  uint64_t p = j.p + n;
  while (p >= Junk::kBytes) {
    forward(j);
    p -= Junk::kBytes;
  }
  j.p = uint32_t(p);
}

void junkOut(Junk& j, uint8_t* dst, size_t n) {
  while (n > 0) {
    // Whole words at a time where aligned; the byte rule is per position.
    while (n >= 4 && j.p % 4 == 0 && j.p + 4 <= Junk::kBytes) {
      uint32_t v = j.w[j.p / 4];
      dst[0] = uint8_t(v >> 24);
      dst[1] = uint8_t(v >> 18);
      dst[2] = uint8_t(v >> 8);
      dst[3] = uint8_t(v);
      dst += 4;
      n -= 4;
      j.p += 4;
    }
    if (j.p == Junk::kBytes) {
      forward(j);
      j.p = 0;
      continue;
    }
    if (n == 0) break;
    *dst++ = byteAt(j, j.p++);
    --n;
    if (j.p == Junk::kBytes) {
      forward(j);
      j.p = 0;
    }
  }
}

}  // namespace disc
