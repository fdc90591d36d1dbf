/*
 * Packs operand fields into 32-bit PowerPC instruction words, all constexpr, so guest code can be
 * written as constants. The upper builders place raw fields for one instruction form each, and the
 * named helpers at the end call them for single instructions. Immediates and displacements are cut
 * to their field, but register numbers are not: one above 31 would spill into the field beside it.
 */
#pragma once
// PowerPC instruction words by field, for tests that write guest code
// directly. Operands in assembler order.
#include <cstdint>

namespace ppcasm {

using u32 = std::uint32_t;

constexpr u32 D(u32 op, u32 d, u32 a, u32 imm) { return op << 26 | d << 21 | a << 16 | (imm & 0xFFFF); }
constexpr u32 X(u32 op, u32 d, u32 a, u32 b, u32 xo, u32 rc = 0) {
  return op << 26 | d << 21 | a << 16 | b << 11 | xo << 1 | rc;
}
constexpr u32 XO(u32 d, u32 a, u32 b, u32 xo, u32 oe = 0, u32 rc = 0) {
  return 31u << 26 | d << 21 | a << 16 | b << 11 | oe << 10 | xo << 1 | rc;
}
constexpr u32 A(u32 op, u32 d, u32 a, u32 b, u32 c, u32 xo, u32 rc = 0) {
  return op << 26 | d << 21 | a << 16 | b << 11 | c << 6 | xo << 1 | rc;
}
constexpr u32 M(u32 op, u32 s, u32 a, u32 sh, u32 mb, u32 me, u32 rc = 0) {
  return op << 26 | s << 21 | a << 16 | sh << 11 | mb << 6 | me << 1 | rc;
}
// b/bl with a byte displacement from the branch.
constexpr u32 B(int disp, bool lk = false, bool aa = false) {
  // The mask keeps a signed 26-bit displacement and clears the two low bits, which hold AA and LK:
  // B(-4) gives 0x4BFFFFFC.
  return 18u << 26 | (u32(disp) & 0x03FFFFFC) | (aa ? 2 : 0) | (lk ? 1 : 0);
}
constexpr u32 BC(u32 bo, u32 bi, int disp, bool lk = false) {
  return 16u << 26 | bo << 21 | bi << 16 | (u32(disp) & 0xFFFC) | (lk ? 1 : 0);
}
constexpr u32 BCLR(u32 bo, u32 bi, bool lk = false) { return 19u << 26 | bo << 21 | bi << 16 | 16u << 1 | lk; }
constexpr u32 BCCTR(u32 bo, u32 bi, bool lk = false) { return 19u << 26 | bo << 21 | bi << 16 | 528u << 1 | lk; }
constexpr u32 SPR(u32 op31, u32 r, u32 spr) {  // mfspr/mtspr: the SPR halves swapped
  return 31u << 26 | r << 21 | (spr & 31) << 16 | (spr >> 5) << 11 | op31 << 1;
}

constexpr u32 kBlr = 0x4E800020;
constexpr u32 kNop = 0x60000000;
constexpr u32 addi(u32 d, u32 a, int v) { return D(14, d, a, u32(v)); }
// A base of 0 in addi means the value zero, not r0; li(3, -1) gives 0x3860FFFF.
constexpr u32 li(u32 d, int v) { return addi(d, 0, v); }
constexpr u32 lis(u32 d, u32 v) { return D(15, d, 0, v); }
// The destination comes first here, but the source goes in the upper register field.
constexpr u32 ori(u32 a, u32 s, u32 v) { return D(24, s, a, v); }
constexpr u32 mtctr(u32 r) { return SPR(467, r, 9); }
constexpr u32 mtlr(u32 r) { return SPR(467, r, 8); }
constexpr u32 mflr(u32 r) { return SPR(339, r, 8); }

}  // namespace ppcasm
