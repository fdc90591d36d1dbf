#pragma once
// Random, reproducible PowerPC instruction sequences for the three-way
// differential test: each sequence is a guest function that loads a state
// block (registers and a data buffer), runs its random body and saves the
// registers back into the block.
#include <cstdint>
#include <string>
#include <vector>

namespace seqgen {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Offsets in the state block the sequence receives in r3.
constexpr u32 kInGpr = 0x000;  // 32 words; r1, r2, r13 and r31 are not loaded
constexpr u32 kInFpr = 0x080;  // f0-f7 as doubles
constexpr u32 kInCr = 0x0C0;   // then xer, ctr
constexpr u32 kSavedLr = 0x0CC;
constexpr u32 kZero = 0x0D0;      // 8 zero bytes: the FPSCR at the start
constexpr u32 kData = 0x100;      // 256 bytes the body loads and stores
constexpr u32 kOutGpr = 0x200;    // 32 words
constexpr u32 kOutFpr = 0x280;    // f0-f7
constexpr u32 kOutCr = 0x2C0;     // then xer, ctr
constexpr u32 kOutFpscr = 0x2D0;  // mffs: 0xFFF80000 or qemu's high word, then FPSCR
constexpr u32 kBlockSize = 0x300;
constexpr u32 kFprs = 8;

// What a floating-point register holds at the end, for the comparison
// with qemu: a number, raw bits from memory, or a fctiw result.
enum class FprKind : std::uint8_t { Num, Raw, Int };

// Integer (with CR, branch and load/store), scalar floating point on top of
// those, and paired singles.
enum class Kind : std::uint8_t { Int, Fp, Ps };

// The paired-single kind's registers at the start, set straight into the
// context (these sequences run in the interpreter and translated only, so
// they need no load and save through the block).
constexpr u32 kPsFprs = 32;
constexpr u32 kPsUsed = 16;  // the bodies work on f0-f15; the rest must stay as they were
struct PsStart {
  u64 ps0[kPsFprs], ps1[kPsFprs];  // bit patterns of the two slots
  u32 gqr[8];
};

struct Sequence {
  // Body words; a word of kCallLoad / kCallSave stands for bl load_state / bl save_state.
  std::vector<u32> words;
  // The paired-single kind's body in assembler syntax instead (assembled with -mgekko).
  std::vector<std::string> text;
  std::vector<u32> init;  // kData + 256 bytes as big-endian words: the block up to the results
  FprKind kinds[kFprs];
  // FPSCR bits that end alike here and under qemu (see the generator).
  u32 fpscrSame = 0;
  PsStart ps;  // the paired-single kind only
};

constexpr u32 kCallLoad = 0xFFFF0001;
constexpr u32 kCallSave = 0xFFFF0002;

// Sequence `index` of the run with `seed` and `kind`: the same on every host.
Sequence make(u64 seed, u32 index, Kind kind);

// The assembly source of sequences 0..count-1 (functions s_<i>; for the
// integer and float kinds also the tables seq_table, seq_init and seq_count
// for the Linux runner).
std::string assembly(u64 seed, u32 count, Kind kind);

}  // namespace seqgen
