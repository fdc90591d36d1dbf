#pragma once
// The lagged Fibonacci generator that fills the unused space of GameCube
// discs. RVZ stores such filler as a 68-byte seed instead of the bytes, so the
// reader regenerates it and the disc builder writes it.
#include <cstddef>
#include <cstdint>

namespace disc {

// Junk restarts from its seed at every block of this size.
constexpr uint32_t kJunkBlock = 0x8000;
constexpr size_t kJunkSeedBytes = 68;

struct Junk {
  static constexpr int kWords = 521;
  static constexpr uint32_t kBytes = kWords * 4;  // 2084 bytes per state
  uint32_t w[kWords];
  uint32_t p = 0;
};

// Seeds from 17 big-endian words.
void junkSeed(Junk& j, const uint8_t seed[kJunkSeedBytes]);
// Moves the output position forward by n bytes.
void junkSkip(Junk& j, uint64_t n);
// Writes the next n bytes of output.
void junkOut(Junk& j, uint8_t* dst, size_t n);

}  // namespace disc
