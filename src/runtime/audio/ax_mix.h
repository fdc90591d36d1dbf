#pragma once
// What the AX and MusyX microcode emulations share: guest-memory access in
// the DSP's 25-bit view, the mix buses, the rear-upload and discrete-block
// rings, and the bus transfers both command sets use.
#include <cmath>
#include <string>

#include "runtime/base/state.h"
#include "runtime/base/types.h"
#include "runtime/cpu/memory.h"

namespace rt::ax {

// One 5 ms frame at 32 kHz.
constexpr u32 kFrames = 160;
constexpr u32 kPhysMask = 0x01FFFFFF;

// The DSP sees main memory through 25 address bits.
inline u8* guest(u32 addr, u32 len) { return physPtr(addr & kPhysMask, len); }

inline u16 be16(const u8* p) { return u16(p[0] << 8 | p[1]); }
inline u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
inline void put16(u8* p, u16 v) { p[0] = u8(v >> 8), p[1] = u8(v); }
inline void put32(u8* p, u32 v) { p[0] = u8(v >> 24), p[1] = u8(v >> 16), p[2] = u8(v >> 8), p[3] = u8(v); }

inline i32 clamp16(i64 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : i32(v); }
// Bus sums wrap like the DSP's 32-bit accumulators.
inline i32 wrapAdd(i32 a, i32 b) { return i32(u32(a) + u32(b)); }
inline i32 wrapSub(i32 a, i32 b) { return i32(u32(a) - u32(b)); }
// To nearest, halves away from zero, in 64 bits; far values saturate.
inline i64 roundAway(f64 v) {
  if (!(v == v)) return 0;
  if (v > 9e18) return i64(9e18);
  if (v < -9e18) return i64(-9e18);
  return std::llround(v);
}

using Lrs = i32[3][kFrames];  // L, R, S
using Pair = f32[2][kFrames];  // left, right

struct Buses {
  Lrs main;
  Lrs auxA;
  Lrs auxB;
  // The share of every voice's aux-B left/right send for side and back speakers.
  Pair auxBSide;
  Pair auxBBack;
  // In the fixed order: main L R S, aux A L R S, aux B L R S.
  i32* bus(u32 i) { return i < 3 ? main[i] : i < 6 ? auxA[i - 3] : auxB[i - 6]; }
};

// A Pro Logic II rear as the game returned it, divided into side and back.
struct RearSplit {
  i32 rear[2][kFrames];
  Pair side;
  Pair back;
};

struct RearUpload {
  u32 addr;  // 0 = never used
  i32 auxBL[kFrames];
  i32 auxBR[kFrames];
  Pair side;
  Pair back;
};

// Front L/R, rear L/R, back L/R, side L/R.
struct DiscreteBlock {
  u32 addr;  // 0 = empty
  u8 stereo[kFrames * 4];
  i16 frames[kFrames][8];
};

struct Rings {
  RearUpload rear[8];
  u32 rearNext;
  DiscreteBlock blocks[8];
  u32 blockNext;

  // The 8-channel frames of the block whose stereo bytes equal `block`.
  const i16* find(const u8* block, u32 frames) const;
  // The next block entry, for an output block at `out`.
  DiscreteBlock& take(u32 out);
};

// Nine records {s32 start, s16 step} in bus order; unreadable clears all.
// The aux B side/back shares start the frame empty.
void rampSetup(Buses& b, u32 table);
// 480 big-endian words (L, R, S) into guest memory; unreadable skips.
void writeLRS(u32 addr, const Lrs& src, const char* label);
// 480 big-endian words replacing or added to `dst`; unreadable skips.
void readLRS(u32 addr, Lrs& dst, bool add);
// 160 big-endian words, or false when unreadable.
bool read160(u32 addr, i32 (&dst)[kFrames]);
void write160(u32 addr, const i32* src);
// The game's Pro Logic II step: aux B L/R uploaded at `up`, the encoded
// rear returned at `ret` added into main and divided into `out`.
void rearExchange(Rings& rings, Buses& b, u32 up, u32 ret, RearSplit& out, const char* label);

// Surround levels (J5_SURROUND_LOG): sums of squares over 50 output blocks.
struct SurroundLog {
  f64 sums[8];
  u32 blocks;
  void add(int k, f64 v) { sums[k] += v * v; }
  // True at every 50th block: log, then reset().
  bool blockDone() { return ++blocks >= 50; }
  // 10 log10 of the mean power against full scale, -120 for silence.
  f64 db(int k) const { return sums[k] == 0 ? -120.0 : 10.0 * std::log10(sums[k] / 8000.0 / 1073741824.0); }
  void reset() { *this = {}; }
};

// Lists that end without their end command: counted, the first of each kind
// logged (the first eight unknown commands, each telling its number).
struct ListFaults {
  enum Kind { kUnknown, kUnreadable, kLimit };
  u64 count[3];
  bool told[3];
  u32 unknownTold;
  void note(const char* tag, const char* prefix, Kind kind, u32 cmd, u32 pos);
  u64 total() const { return count[0] + count[1] + count[2]; }
};

// "N lists, M voice frames" (and the lists that ended badly), then all reset.
std::string statsLine(u64& lists, u64& voices, ListFaults& faults);

// The mail protocol's section: tag, the start mail's size, whether a list
// address is awaited. A failed, cut or foreign section leaves it idle.
void saveProtocol(state::Writer& w, const char (&tag)[5], u32 size, bool expect);
void loadProtocol(state::Reader& r, const char (&tag)[5], u32& size, bool& expect);

}  // namespace rt::ax
