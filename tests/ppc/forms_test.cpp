// The form table against words from the cross assembler (powerpc-linux-gnu-as
// -mgekko), and the shared integer semantics on their edge cases.
#include "ppc/forms.h"

#include <gtest/gtest.h>

#include <string>

#include "ppc/semantics.h"

namespace {

using ppc::Op;
using ppc::u32;

// One expected decoding: the instruction word, its table entry and the mnemonic the disassembler
// prints.
struct Row {
  u32 word;
  Op op;
  const char* text;  // disassembly, up to the first space
};

// Record, overflow and link bits mostly change only the printed suffix: 0x48000008 and 0x48000009
// are both Op::b but print "b" and "bl". Forms such as addic_rc and andis_rc have an Op of their
// own. Some rows expect simplified names, such as "lis" for addis and "mflr" for mfspr. The last
// three words match no form and must print as ".word".
const Row kWords[] = {
    {0x3861FFF8, Op::addi, "addi"},
    {0x3C608000, Op::addis, "lis"},
    {0x34A5FFFF, Op::addic_rc, "addic."},
    {0x20640064, Op::subfic, "subfic"},
    {0x1C64FFF9, Op::mulli, "mulli"},
    {0x2F830005, Op::cmpi, "cmpi"},
    {0x28030001, Op::cmpli, "cmpli"},
    {0x546527F7, Op::rlwinm, "rlwinm."},
    {0x5065421E, Op::rlwimi, "rlwimi"},
    {0x5C65203E, Op::rlwnm, "rlwnm"},
    {0x74838001, Op::andis_rc, "andis."},
    {0x6483F0F0, Op::oris, "oris"},
    {0x48000008, Op::b, "b"},
    {0x48000009, Op::b, "bl"},
    {0x4200FFFC, Op::bc, "bc"},
    {0x4D820020, Op::bclr, "bclr"},
    {0x4E800421, Op::bcctr, "bctrl"},
    {0x4E800021, Op::bclr, "blrl"},
    {0x4CC63182, Op::crxor, "crxor"},
    {0x4C411382, Op::cror, "cror"},
    {0x4D800000, Op::mcrf, "mcrf"},
    {0x4C00012C, Op::isync, "isync"},
    {0x4C000064, Op::rfi, "rfi"},
    {0x7C642E15, Op::add, "addo."},
    {0x7C642D10, Op::subfe, "subfeo"},
    {0x7C640194, Op::addze, "addze"},
    {0x7C642B97, Op::divwu, "divwu."},
    {0x7C642816, Op::mulhwu, "mulhwu"},
    {0x7C6400D0, Op::neg, "neg"},
    {0x7D032000, Op::cmp, "cmp"},
    {0x7C032040, Op::cmpl, "cmpl"},
    {0x7C600026, Op::mfcr, "mfcr"},
    {0x7C681120, Op::mtcrf, "mtcrf"},
    {0x7C6102A6, Op::mfspr, "mfxer"},
    {0x7C6103A6, Op::mtspr, "mtxer"},
    {0x7C0802A6, Op::mfspr, "mflr"},
    {0x7D2903A6, Op::mtspr, "mtctr"},
    {0x7C7042A6, Op::mfspr, "mfspr"},
    {0x7C6C42E6, Op::mftb, "mftb"},
    {0x7C6000A6, Op::mfmsr, "mfmsr"},
    {0x7C600124, Op::mtmsr, "mtmsr"},
    {0x7C832831, Op::slw, "slw."},
    {0x7C832E30, Op::sraw, "sraw"},
    {0x7C83FE71, Op::srawi, "srawi."},
    {0x7C830034, Op::cntlzw, "cntlzw"},
    {0x7C830775, Op::extsb, "extsb."},
    {0x7C830734, Op::extsh, "extsh"},
    {0x7C8320F8, Op::nor, "nor"},
    {0x7C832A38, Op::eqv, "eqv"},
    {0x7C64282E, Op::lwzx, "lwzx"},
    {0x7C21616E, Op::stwux, "stwux"},
    {0x8C640001, Op::lbzu, "lbzu"},
    {0xAC64FFFE, Op::lhau, "lhau"},
    {0x7C642F2C, Op::sthbrx, "sthbrx"},
    {0x7C642C2C, Op::lwbrx, "lwbrx"},
    {0xBBA1FFF4, Op::lmw, "lmw"},
    {0xBFA1FFF4, Op::stmw, "stmw"},
    {0x7C6544AA, Op::lswi, "lswi"},
    {0x7C642D2A, Op::stswx, "stswx"},
    {0x7C001FEC, Op::dcbz, "dcbz"},
    {0x7C0018AC, Op::dcbf, "dcbf"},
    {0x7C001FAC, Op::icbi, "icbi"},
    {0x7C0004AC, Op::sync, "sync"},
    {0x7C0006AC, Op::eieio, "eieio"},
    {0x7C60212D, Op::stwcx_rc, "stwcx."},
    {0x7C602028, Op::lwarx, "lwarx"},
    {0x7FE00008, Op::tw, "tw"},
    {0x44000002, Op::sc, "sc"},
    {0x7C6101A4, Op::mtsr, "mtsr"},
    {0x7C602526, Op::mfsrin, "mfsrin"},
    {0x7C001A64, Op::tlbie, "tlbie"},
    {0xC0230008, Op::lfs, "lfs"},
    {0xDC21FFF8, Op::stfdu, "stfdu"},
    {0x7C2324AE, Op::lfdx, "lfdx"},
    {0x7C2327AE, Op::stfiwx, "stfiwx"},
    {0xEC22182A, Op::fadds, "fadds"},
    {0xFC2220FA, Op::fmadd, "fmadd"},
    {0xEC2220FC, Op::fnmsubs, "fnmsubs"},
    {0xFC2220EE, Op::fsel, "fsel"},
    {0xEC201030, Op::fres, "fres"},
    {0xFC201034, Op::frsqrte, "frsqrte"},
    {0xFC821800, Op::fcmpu, "fcmpu"},
    {0xFC821840, Op::fcmpo, "fcmpo"},
    {0xFC20101E, Op::fctiwz, "fctiwz"},
    {0xFC201019, Op::frsp, "frsp."},
    {0xFC201090, Op::fmr, "fmr"},
    {0xFC201050, Op::fneg, "fneg"},
    {0xFC201210, Op::fabs, "fabs"},
    {0xFC201110, Op::fnabs, "fnabs"},
    {0xFC20048E, Op::mffs, "mffs"},
    {0xFDFE0D8E, Op::mtfsf, "mtfsf"},
    {0xFFE0004C, Op::mtfsb1, "mtfsb1"},
    {0xFF80010C, Op::mtfsfi, "mtfsfi"},
    {0xFC880080, Op::mcrfs, "mcrfs"},
    {0x7D000400, Op::mcrxr, "mcrxr"},
    {0xE0230008, Op::psq_l, "psq_l"},
    {0x1022182A, Op::ps_add, "ps_add"},
    {0x10221828, Op::ps_sub, "ps_sub"},
    {0x10220132, Op::ps_mul, "ps_mul"},
    {0x10221824, Op::ps_div, "ps_div"},
    {0x1022193A, Op::ps_madd, "ps_madd"},
    {0x10221938, Op::ps_msub, "ps_msub"},
    {0x1022193E, Op::ps_nmadd, "ps_nmadd"},
    {0x1022193C, Op::ps_nmsub, "ps_nmsub"},
    {0x10220118, Op::ps_muls0, "ps_muls0"},
    {0x1022011A, Op::ps_muls1, "ps_muls1"},
    {0x1022191C, Op::ps_madds0, "ps_madds0"},
    {0x1022191E, Op::ps_madds1, "ps_madds1"},
    {0x10221914, Op::ps_sum0, "ps_sum0"},
    {0x10221916, Op::ps_sum1, "ps_sum1"},
    {0x1022192E, Op::ps_sel, "ps_sel"},
    {0x10201830, Op::ps_res, "ps_res"},
    {0x10201834, Op::ps_rsqrte, "ps_rsqrte"},
    {0x10821800, Op::ps_cmpu0, "ps_cmpu0"},
    {0x10821840, Op::ps_cmpo0, "ps_cmpo0"},
    {0x10821880, Op::ps_cmpu1, "ps_cmpu1"},
    {0x108218C0, Op::ps_cmpo1, "ps_cmpo1"},
    {0x10201850, Op::ps_neg, "ps_neg"},
    {0x10201890, Op::ps_mr, "ps_mr"},
    {0x10201910, Op::ps_nabs, "ps_nabs"},
    {0x10201A11, Op::ps_abs, "ps_abs."},
    {0x10221C20, Op::ps_merge00, "ps_merge00"},
    {0x10221C60, Op::ps_merge01, "ps_merge01"},
    {0x10221CA0, Op::ps_merge10, "ps_merge10"},
    {0x10221CE0, Op::ps_merge11, "ps_merge11"},
    {0x100327EC, Op::dcbz_l, "dcbz_l"},
    {0xE423BFF8, Op::psq_lu, "psq_lu"},
    {0xF0232008, Op::psq_st, "psq_st"},
    {0xF423FFFC, Op::psq_stu, "psq_stu"},
    {0x1023228C, Op::psq_lx, "psq_lx"},
    {0x1023274C, Op::psq_lux, "psq_lux"},
    {0x1023228E, Op::psq_stx, "psq_stx"},
    {0x102327CE, Op::psq_stux, "psq_stux"},
    {0x10000010, Op::invalid, ".word"},
    {0x00000000, Op::invalid, ".word"},
    {0x7C0003F8, Op::invalid, ".word"},
};

TEST(Forms, AssembledWordsDecodeToTheirForms) {
  for (const Row& r : kWords) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.word << " " << r.text);
    EXPECT_EQ(ppc::decode(r.word), r.op);
    // Looking up the form by its Op must lead back to the same Op, so an entry filed under the
    // wrong one fails here.
    EXPECT_EQ(ppc::formOf(r.op).op, r.op);
    std::string d = ppc::disassemble(r.word, 0x80003100);
    // Without a space find returns npos, and substr then keeps the whole string, which suits
    // instructions with no operands.
    EXPECT_EQ(d.substr(0, d.find(' ')), r.text);
  }
}

TEST(Forms, FieldsOfTheSpecialForms) {
  ppc::Inst mflr{0x7C0802A6}, mtctr{0x7D2903A6}, dec{0x7C7042A6};
  // The SPR number is stored with its two 5-bit halves swapped. In mflr the raw field is 0x100,
  // which swaps to 8, the link register.
  EXPECT_EQ(mflr.spr(), ppc::kSprLr);
  EXPECT_EQ(mtctr.spr(), ppc::kSprCtr);
  // Here the raw field 0x208 swaps to 0x110, which is 272.
  EXPECT_EQ(dec.spr(), 272u);
  // Branch displacements come back sign-extended with the two low bits clear: 0xFFFC is -4, and
  // the 26-bit 0x3FFFFF0 below is -16.
  EXPECT_EQ(ppc::Inst{0x4200FFFC}.bd(), 0xFFFFFFFCu);
  EXPECT_EQ(ppc::Inst{0x4BFFFFF0}.li(), 0xFFFFFFF0u);
  // Mask 0x81 selects CR fields 0 and 7, the highest bit standing for field 0.
  EXPECT_EQ(ppc::Inst{0x7C681120}.fxm(), 0x81u);
  // The target is the address plus 8; the low bit of the word is the link flag, not part of the
  // displacement.
  EXPECT_EQ(ppc::disassemble(0x48000009, 0x80003100), "bl 0x80003108");
  // Paired-single displacement, W and I fields, as the assembler wrote them.
  EXPECT_EQ(ppc::disassemble(0xE423BFF8, 0), "psq_lu f1,-8(r3),1,3");
  EXPECT_EQ(ppc::disassemble(0x102327CE, 0), "psq_stux f1,r3,r4,1,7");
  // A-forms in the assembler's operand order (frD, frA, frC, frB), words from the cross assembler.
  EXPECT_EQ(ppc::disassemble(0xFC2220FA, 0), "fmadd f1,f2,f3,f4");
  // Multiplies take their second factor from the frC field and leave frB zero, so f7 must be read
  // from frC.
  EXPECT_EQ(ppc::disassemble(0xECA601F2, 0), "fmuls f5,f6,f7");
  // A one-operand form reads its source from frB.
  EXPECT_EQ(ppc::disassemble(0xFD00482C, 0), "fsqrt f8,f9");
  EXPECT_EQ(ppc::disassemble(0x102220D4, 0), "ps_sum0 f1,f2,f3,f4");
  EXPECT_EQ(ppc::disassemble(0xFC2220EE, 0), "fsel f1,f2,f3,f4");
  EXPECT_EQ(ppc::Inst{0xF423FFFC}.psD(), u32(-4));
  EXPECT_EQ(ppc::Inst{0xFDFE0D8E}.fm(), 0xFFu);
}

TEST(Semantics, CompareAndRecord) {
  // The result is a CR field: 8 less, 4 greater, 2 equal, plus 1 when the summary-overflow
  // argument is set. Equal with overflow is therefore 2 + 1 = 3.
  EXPECT_EQ(ppc::cmpS(5, 5, 1), 3);
  // The same operands order differently by signedness: 0xFFFFFFFF is above 1 unsigned, but as -1
  // it is below 1 in the next check.
  EXPECT_EQ(ppc::cmpU(0xFFFFFFFF, 1, 0), 4);
  EXPECT_EQ(ppc::cmpS(0xFFFFFFFF, 1, 0), 8);
  // rec compares a result with zero as a signed number, so 0x80000000 counts as less.
  EXPECT_EQ(ppc::rec(0, 1), 3);
  EXPECT_EQ(ppc::rec(0x80000000, 0), 8);
}

TEST(Semantics, CarriesShiftsAndMasks) {
  auto c = ppc::addCarry(0, 0xFFFFFFFF, 0);  // addic r, r, -1 on 0
  EXPECT_EQ(c.r, 0xFFFFFFFFu);
  EXPECT_EQ(c.ca, 0u);
  // 1 + 0xFFFFFFFF wraps to 0 and carries out.
  c = ppc::addCarry(1, 0xFFFFFFFF, 0);
  EXPECT_EQ(c.r, 0u);
  EXPECT_EQ(c.ca, 1u);
  // Subtraction is computed as ~a + immediate + 1, so a carry means no borrow: a = 0 wraps and
  // carries, while a = 1 below gives 0xFFFFFFFF with no carry.
  EXPECT_EQ(ppc::addCarry(~0u, 0, 1).ca, 1u);  // subfic 0 of a = 0
  EXPECT_EQ(ppc::addCarry(~1u, 0, 1).ca, 0u);
  // The right shifts set carry only when the value is negative and a one bit is shifted out; a
  // shift by 0 drops nothing.
  EXPECT_EQ(ppc::srawi(0x80000000, 0).ca, 0u);
  // Amounts from 32 to 63 leave only copies of the sign. The lost top bit was a one and the value
  // is negative, so carry is set.
  auto s = ppc::sraw(0x80000000, 40);
  EXPECT_EQ(s.r, 0xFFFFFFFFu);
  EXPECT_EQ(s.ca, 1u);
  EXPECT_EQ(ppc::sraw(0x80000001, 1).ca, 1u);
  // Negative, but the dropped bit is zero, so no carry.
  EXPECT_EQ(ppc::sraw(0x80000000, 1).ca, 0u);
  // Ones are lost, yet a positive value does not carry.
  EXPECT_EQ(ppc::sraw(0x7FFFFFFF, 63).ca, 0u);
  // Amounts of 32 and more must give zero, where a plain C++ shift of a 32-bit value would be
  // undefined.
  EXPECT_EQ(ppc::slw(1, 32), 0u);
  EXPECT_EQ(ppc::srw(0x80000000, 63), 0u);
  // Bits count from 0 at the most significant end. A start beyond the end wraps around: bit 31
  // plus bits 0 to 27 leaves only 28 to 30 clear.
  EXPECT_EQ(ppc::mask(31, 27), 0xFFFFFFF1u);
  EXPECT_EQ(ppc::mask(28, 30), 0x0000000Eu);
  EXPECT_EQ(ppc::mask(0, 31), 0xFFFFFFFFu);
  EXPECT_EQ(ppc::mask(5, 5), 0x04000000u);
  // A rotation by 0 must not turn into a shift by 32, and 33 below acts as 1.
  EXPECT_EQ(ppc::rotl(0x80000001, 0), 0x80000001u);
  EXPECT_EQ(ppc::rotl(0x80000001, 33), 0x00000003u);
}

TEST(Semantics, MultiplyDivideAndCount) {
  // Division by zero yields a fixed value instead of trapping: 0 for a non-negative dividend, all
  // ones for a negative one.
  EXPECT_EQ(ppc::divw(7, 0), 0u);
  EXPECT_EQ(ppc::divw(u32(-7), 0), 0xFFFFFFFFu);
  // The quotient 2^31 does not fit in a signed word; it gives all ones too, and the host's own
  // division would be undefined here.
  EXPECT_EQ(ppc::divw(0x80000000, 0xFFFFFFFF), 0xFFFFFFFFu);
  // Signed division truncates toward zero, so -3.5 becomes -3.
  EXPECT_EQ(ppc::divw(u32(-7), 2), u32(-3));
  EXPECT_EQ(ppc::divwu(5, 0), 0u);
  // Unsigned, the full product is 0xFFFFFFFE00000001; signed, the same operands are -1 * -1 = 1,
  // whose high word is 0.
  EXPECT_EQ(ppc::mulhwu(0xFFFFFFFF, 0xFFFFFFFF), 0xFFFFFFFEu);
  EXPECT_EQ(ppc::mulhw(0xFFFFFFFF, 0xFFFFFFFF), 0u);
  // Zero has no set bit, so the count is the full width, 32.
  EXPECT_EQ(ppc::cntlzw(0), 32u);
  EXPECT_EQ(ppc::cntlzw(1), 31u);
  EXPECT_EQ(ppc::extsb(0x80), 0xFFFFFF80u);
  EXPECT_EQ(ppc::extsh(0x7FFF), 0x7FFFu);
}

// Each array element holds one 4-bit field. Bit n lives in field n / 4 with value 8 >> (n % 4), so
// bit 6 is value 2 of field 1, and clearing it turns 0xF into 0xD.
TEST(Semantics, CrBits) {
  ppc::u8 cr[8] = {0, 0xF, 0, 0, 0, 0, 0, 0};
  ppc::setCrBit(cr, 6, 0);  // crclr 6
  EXPECT_EQ(cr[1], 0xD);
  EXPECT_EQ(ppc::crBit(cr, 4), 1u);
  EXPECT_EQ(ppc::crBit(cr, 6), 0u);
  // Bit 2 is value 2 of field 0.
  ppc::setCrBit(cr, 2, 1);
  EXPECT_EQ(cr[0], 2);
}

}  // namespace
