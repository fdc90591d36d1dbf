/*
 * Expands a 68-byte seed into 521 words of generator state and hands that state out as bytes,
 * stepping all of it in place whenever its 2084 bytes are used up. junkSeed must run first;
 * junkSkip and junkOut then share the read position j.p, which stays below 2084 between calls.
 */
#include "common/junk.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace disc {

namespace {

void forward(Junk& j) {
  for (int i = 0; i < 32; ++i) j.w[i] ^= j.w[i + 489];
  // Order matters: from word 32 on, each word mixes in one this same step has already updated,
  // while the first 32 use the old words 489 to 520.
  for (int i = 32; i < Junk::kWords; ++i) j.w[i] ^= j.w[i - 32];
}

uint8_t byteAt(const Junk& j, uint32_t p) {
  uint32_t v = j.w[p / 4];
  switch (p % 4) {
    case 0:
      return uint8_t(v >> 24);
    case 1:
      // The second byte is bits 18 to 25, so its top two bits repeat the first byte's low two:
      // 0x03000000 comes out as 03 C0 00 00.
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
    if (j.p % 4 == 0 && n >= 4) {
      // Whole words: the common case, kept to a plain loop the compiler unrolls.
      size_t words = std::min<size_t>(n / 4, (Junk::kBytes - j.p) / 4);
      const uint32_t* w = j.w + j.p / 4;
      for (size_t i = 0; i < words; ++i) {
        uint32_t v = w[i];
        if constexpr (std::endian::native == std::endian::little) {
          // The byte-swapped word with its second byte taken from bits 18-25.
          uint32_t le = (__builtin_bswap32(v) & 0xFFFF00FF) | ((v >> 18) & 0xFF) << 8;
          memcpy(dst + i * 4, &le, 4);
        } else {
          dst[i * 4] = uint8_t(v >> 24);
          dst[i * 4 + 1] = uint8_t(v >> 18);
          dst[i * 4 + 2] = uint8_t(v >> 8);
          dst[i * 4 + 3] = uint8_t(v);
        }
      }
      dst += words * 4;
      n -= words * 4;
      j.p += uint32_t(words * 4);
    } else {
      *dst++ = byteAt(j, j.p++);
      --n;
    }
    // Stepping as soon as the state is used up keeps word index p / 4 in range for the next read.
    if (j.p == Junk::kBytes) {
      forward(j);
      j.p = 0;
    }
  }
}

}  // namespace disc
