#pragma once
// One PowerPC instruction word and its fields, named as the architecture
// manuals name them (bit 0 is the most significant bit of the word).
#include <cstdint>

namespace ppc {

using u32 = std::uint32_t;
using i32 = std::int32_t;

struct Inst {
  u32 w = 0;

  constexpr u32 bits(int first, int last) const { return (w >> (31 - last)) & ((1u << (last - first + 1)) - 1); }

  constexpr u32 opcd() const { return w >> 26; }
  constexpr u32 rd() const { return bits(6, 10); }  // also rS, frD, BO, crbD
  constexpr u32 rs() const { return rd(); }
  constexpr u32 ra() const { return bits(11, 15); }  // also BI, crbA
  constexpr u32 rb() const { return bits(16, 20); }  // also SH, crbB
  constexpr u32 rc() const { return bits(21, 25); }  // frC of A-forms
  constexpr u32 sh() const { return rb(); }
  constexpr u32 mb() const { return bits(21, 25); }
  constexpr u32 me() const { return bits(26, 30); }
  constexpr u32 crfd() const { return bits(6, 8); }
  constexpr u32 crfs() const { return bits(11, 13); }
  constexpr u32 l() const { return bits(10, 10); }
  constexpr u32 bo() const { return rd(); }
  constexpr u32 bi() const { return ra(); }
  constexpr bool rcBit() const { return w & 1; }
  constexpr bool lk() const { return w & 1; }
  constexpr bool aa() const { return w & 2; }
  constexpr bool oe() const { return w & 0x400; }
  constexpr u32 uimm() const { return w & 0xFFFF; }
  constexpr u32 simm() const { return u32(i32(int16_t(w & 0xFFFF))); }
  constexpr u32 fxm() const { return bits(12, 19); }
  // The SPR number with its two halves swapped back.
  constexpr u32 spr() const { return (bits(11, 15)) | (bits(16, 20) << 5); }
  constexpr u32 sr() const { return bits(12, 15); }
  constexpr u32 nb() const { return rb(); }

  // Branch displacements, sign-extended.
  constexpr u32 li() const { return u32(i32(w << 6) >> 6) & ~3u; }
  constexpr u32 bd() const { return u32(i32(int16_t(w & 0xFFFC))); }

  constexpr u32 xo10() const { return bits(21, 30); }
  constexpr u32 xo9() const { return bits(22, 30); }
  constexpr u32 xo5() const { return bits(26, 30); }
  constexpr u32 xo6() const { return bits(25, 30); }

  // Paired-single loads and stores: W (one value) and I (the GQR) sit at
  // bits 16 and 17-19 with a 12-bit displacement, or at 21 and 22-24 in the
  // indexed forms.
  constexpr bool psW() const { return bits(16, 16); }
  constexpr u32 psI() const { return bits(17, 19); }
  constexpr u32 psD() const { return u32(i32(w << 20) >> 20); }
  constexpr bool psWx() const { return bits(21, 21); }
  constexpr u32 psIx() const { return bits(22, 24); }
  constexpr u32 crbd() const { return rd(); }  // FPSCR bit of mtfsb0/mtfsb1
  constexpr u32 fm() const { return bits(7, 14); }
  constexpr u32 imm4() const { return bits(16, 19); }
};

}  // namespace ppc
