/*
 * Turns PowerPC instruction words into operations and readable text. The PPC_FORMS rows become
 * kRows, and the first use of tables() spreads those over small arrays indexed by opcode fields,
 * which stay unchanged afterwards. decode() picks an array by the primary opcode and indexes it
 * with the extended opcode; an entry that no row filled reads as Op::invalid. formOf() leads from
 * the operation back to its row's mnemonic and flags. disassemble() uses both, tries the
 * simplified mnemonics first, then layouts for particular operations, and ends with generic
 * layouts chosen by primary opcode.
 */
#include "ppc/forms.h"

#include <array>
#include <cstdio>

namespace ppc {
namespace {

enum Match { P, X10, X9, A5, X6 };

struct Row {
  Op op;
  int primary;
  // -1 in the rows matched by primary opcode alone; the P case never uses it as an index.
  int xo;
  Match match;
  Form form;
};

constexpr Row kRows[] = {
#define PPC_FORM_ROW(name, pri, xo, match, mnem, flags) {Op::name, pri, xo, match, {Op::name, mnem, flags}},
    PPC_FORMS(PPC_FORM_ROW)
#undef PPC_FORM_ROW
};

constexpr Form kInvalid{Op::invalid, "(invalid)", 0};

struct Tables {
  // Points into kRows and kInvalid, which have static storage, so the references formOf() hands
  // out stay valid for the whole run.
  std::array<const Form*, size_t(Op::count)> byOp{};
  std::array<Op, 64> primary{};
  std::array<Op, 1024> op4{}, op19{}, op31{}, op63{};
  std::array<Op, 32> op4a{}, op59a{}, op63a{};
  std::array<Op, 64> op4x6{};

  Tables() {
    byOp[size_t(Op::invalid)] = &kInvalid;
    for (const Row& r : kRows) {
      byOp[size_t(r.op)] = &r.form;
      switch (r.match) {
        case P:
          primary[r.primary] = r.op;
          break;
        // The last arm takes every other primary opcode, so an X10 row outside 4, 19, 31 and 63
        // would land in the opcode 63 table.
        case X10:
          (r.primary == 4 ? op4 : r.primary == 19 ? op19 : r.primary == 31 ? op31 : op63)[r.xo] = r.op;
          break;
        case X9:
          // add has extended opcode 266 and fills entries 266 and 778, so addo decodes to the same
          // Op and only the OE bit tells them apart.
          op31[r.xo] = r.op;
          op31[r.xo | 512] = r.op;  // the OE bit sits above the 9-bit opcode
          break;
        case A5:
          (r.primary == 4 ? op4a : r.primary == 59 ? op59a : op63a)[r.xo] = r.op;
          break;
        case X6:
          op4x6[r.xo] = r.op;
          break;
      }
    }
  }
};

const Tables& tables() {
  // Built on the first call; C++ makes the initialisation of a local static safe when several
  // threads arrive together.
  static const Tables t;
  return t;
}

}  // namespace

const Form& formOf(Op op) {
  // The array has Op::count entries, so Op::count itself must not be passed.
  const Form* f = tables().byOp[size_t(op)];
  return f ? *f : kInvalid;
}

Op decode(u32 word) {
  const Tables& t = tables();
  Inst in{word};
  switch (in.opcd()) {
    case 4: {
      // The A-forms and the indexed psq forms share no low opcode bits
      // with the X-forms.
      if (Op a = t.op4a[in.xo5()]; a != Op::invalid) return a;
      if (Op x = t.op4x6[in.xo6()]; x != Op::invalid) return x;
      // Tried last because it needs all ten bits: in an A-form the upper five hold frC, so the
      // index would change with the register.
      return t.op4[in.xo10()];
    }
    case 19:
      return t.op19[in.xo10()];
    case 31:
      return t.op31[in.xo10()];
    case 59:
      return t.op59a[in.xo5()];
    case 63: {
      // fmul with frC = 3 has the ten-bit value 3 * 32 + 25 = 121, which no X10 row lists; its low
      // five bits, 25, find it here.
      Op a = t.op63a[in.xo5()];
      return a != Op::invalid ? a : t.op63[in.xo10()];
    }
    default:
      return t.primary[in.opcd()];
  }
}

unsigned fpOperands(Op op) {
  switch (op) {
    case Op::fadd:
    case Op::fadds:
    case Op::fsub:
    case Op::fsubs:
    case Op::fdiv:
    case Op::fdivs:
    case Op::ps_add:
    case Op::ps_sub:
    case Op::ps_div:
    case Op::fcmpu:
    case Op::fcmpo:
    case Op::ps_cmpu0:
    case Op::ps_cmpu1:
    case Op::ps_cmpo0:
    case Op::ps_cmpo1:
    case Op::ps_merge00:
    case Op::ps_merge01:
    case Op::ps_merge10:
    case Op::ps_merge11:
      return kFpA | kFpB;
    // The multiplier is frC.
    case Op::fmul:
    case Op::fmuls:
    case Op::ps_mul:
    case Op::ps_muls0:
    case Op::ps_muls1:
      return kFpA | kFpC;
    case Op::fmadd:
    case Op::fmadds:
    case Op::fmsub:
    case Op::fmsubs:
    case Op::fnmadd:
    case Op::fnmadds:
    case Op::fnmsub:
    case Op::fnmsubs:
    case Op::fsel:
    case Op::ps_madd:
    case Op::ps_msub:
    case Op::ps_nmadd:
    case Op::ps_nmsub:
    case Op::ps_madds0:
    case Op::ps_madds1:
    case Op::ps_sum0:
    case Op::ps_sum1:
    case Op::ps_sel:
      return kFpA | kFpB | kFpC;
    case Op::fsqrt:
    case Op::fsqrts:
    case Op::fres:
    case Op::frsqrte:
    case Op::frsp:
    case Op::fctiw:
    case Op::fctiwz:
    case Op::fmr:
    case Op::fneg:
    case Op::fabs:
    case Op::fnabs:
    case Op::ps_res:
    case Op::ps_rsqrte:
    case Op::ps_mr:
    case Op::ps_neg:
    case Op::ps_abs:
    case Op::ps_nabs:
    // mtfsf writes the FPSCR and no register, but its source is frB.
    case Op::mtfsf:
      return kFpB;
    default:
      return 0;
  }
}

std::string disassemble(u32 word, u32 pc) {
  Inst in{word};
  Op op = decode(word);
  const Form& f = formOf(op);
  std::string m = f.mnemonic;
  // The overflow letter goes before the record dot, as in "addo.".
  if ((f.flags & kOe) && in.oe()) m += 'o';
  if ((f.flags & kRc) && in.rcBit()) m += '.';
  char buf[96];
  // Sign-extends the 16-bit immediate: 0xFFFF prints as -1.
  auto d16 = [&] { return int(int16_t(in.uimm())); };
  // The simplified mnemonics that compiled code is read with.
  auto sprName = [](u32 spr) {
    // Null for the other SPRs, which then print by number further down.
    return spr == kSprLr ? "lr" : spr == kSprCtr ? "ctr" : spr == kSprXer ? "xer" : nullptr;
  };
  if (op == Op::mfspr && sprName(in.spr())) {
    snprintf(buf, sizeof buf, "mf%s r%u", sprName(in.spr()), in.rd());
    return buf;
  }
  if (op == Op::mtspr && sprName(in.spr())) {
    snprintf(buf, sizeof buf, "mt%s r%u", sprName(in.spr()), in.rs());
    return buf;
  }
  // With rA = 0 these forms add to the value zero, not to gpr[0], so 0x38600005 reads "li r3,5".
  // The lis operand is printed unshifted.
  if ((op == Op::addi || op == Op::addis) && in.ra() == 0) {
    snprintf(buf, sizeof buf, "%s r%u,%d", op == Op::addi ? "li" : "lis", in.rd(), d16());
    return buf;
  }
  // The record form also sets cr[0], so it keeps its full "or." text.
  if (op == Op::or_ && in.rs() == in.rb() && !in.rcBit()) {
    snprintf(buf, sizeof buf, "mr r%u,r%u", in.ra(), in.rs());
    return buf;
  }
  // BO 20 means branch always, which makes BI meaningless and lets both operands be dropped.
  if ((op == Op::bclr || op == Op::bcctr) && in.bo() == 20) {
    snprintf(buf, sizeof buf, "%s%s", op == Op::bclr ? "blr" : "bctr", in.lk() ? "l" : "");
    return buf;
  }
  // This word is ori r0,r0,0 and would otherwise print as that.
  if (word == 0x60000000) return "nop";
  // The A-forms with a multiplier: frC before frB.
  if (const unsigned fp = fpOperands(op); fp & kFpC) {
    // fmadd f1,f2,f3,f4 computes f2 * f3 + f4, so the third operand printed is frC.
    if (fp & kFpB)
      snprintf(buf, sizeof buf, "%s f%u,f%u,f%u,f%u", m.c_str(), in.rd(), in.ra(), in.rc(), in.rb());
    else
      snprintf(buf, sizeof buf, "%s f%u,f%u,f%u", m.c_str(), in.rd(), in.ra(), in.rc());
    return buf;
  }
  switch (op) {
    case Op::invalid:
      snprintf(buf, sizeof buf, ".word 0x%08X", word);
      return buf;
    case Op::b:
      // Prints the target, not the offset: an offset of 0x20 at pc 0x80003100 gives 0x80003120.
      // With AA set the field is the address itself.
      snprintf(buf, sizeof buf, "b%s%s 0x%08X", in.lk() ? "l" : "", in.aa() ? "a" : "", (in.aa() ? 0 : pc) + in.li());
      return buf;
    case Op::bc:
      snprintf(buf, sizeof buf, "bc%s%s %u,%u,0x%08X", in.lk() ? "l" : "", in.aa() ? "a" : "", in.bo(), in.bi(),
               (in.aa() ? 0 : pc) + in.bd());
      return buf;
    case Op::bclr:
    case Op::bcctr:
      snprintf(buf, sizeof buf, "%s%s %u,%u", m.c_str(), in.lk() ? "l" : "", in.bo(), in.bi());
      return buf;
    case Op::cmpi:
    case Op::cmpli:
      // The same field 0xFFFF is -1 for cmpi and 65535 for cmpli.
      snprintf(buf, sizeof buf, "%s cr%u,r%u,%d", m.c_str(), in.crfd(), in.ra(),
               op == Op::cmpi ? d16() : int(in.uimm()));
      return buf;
    case Op::cmp:
    case Op::cmpl:
      snprintf(buf, sizeof buf, "%s cr%u,r%u,r%u", m.c_str(), in.crfd(), in.ra(), in.rb());
      return buf;
    case Op::rlwinm:
    case Op::rlwimi:
      snprintf(buf, sizeof buf, "%s r%u,r%u,%u,%u,%u", m.c_str(), in.ra(), in.rs(), in.sh(), in.mb(), in.me());
      return buf;
    case Op::rlwnm:
      snprintf(buf, sizeof buf, "%s r%u,r%u,r%u,%u,%u", m.c_str(), in.ra(), in.rs(), in.rb(), in.mb(), in.me());
      return buf;
    case Op::ori:
    case Op::oris:
    case Op::xori:
    case Op::xoris:
    case Op::andi_rc:
    case Op::andis_rc:
      // The dot of "andi." and "andis." is already in the table's mnemonic.
      snprintf(buf, sizeof buf, "%s r%u,r%u,0x%X", m.c_str(), in.ra(), in.rs(), in.uimm());
      return buf;
    case Op::srawi:
      snprintf(buf, sizeof buf, "%s r%u,r%u,%u", m.c_str(), in.ra(), in.rs(), in.sh());
      return buf;
    case Op::mfspr:
    case Op::mftb:
      snprintf(buf, sizeof buf, "%s r%u,%u", m.c_str(), in.rd(), in.spr());
      return buf;
    case Op::mtspr:
      snprintf(buf, sizeof buf, "%s %u,r%u", m.c_str(), in.spr(), in.rs());
      return buf;
    case Op::mfcr:
    case Op::mfmsr:
      snprintf(buf, sizeof buf, "%s r%u", m.c_str(), in.rd());
      return buf;
    case Op::mtcrf:
      snprintf(buf, sizeof buf, "%s 0x%02X,r%u", m.c_str(), in.fxm(), in.rs());
      return buf;
    case Op::mcrf:
      snprintf(buf, sizeof buf, "%s cr%u,cr%u", m.c_str(), in.crfd(), in.crfs());
      return buf;
    case Op::psq_l:
    case Op::psq_lu:
    case Op::psq_st:
    case Op::psq_stu:
      snprintf(buf, sizeof buf, "%s f%u,%d(r%u),%u,%u", m.c_str(), in.rd(), int(in.psD()), in.ra(), in.psW(), in.psI());
      return buf;
    case Op::psq_lx:
    case Op::psq_lux:
    case Op::psq_stx:
    case Op::psq_stux:
      snprintf(buf, sizeof buf, "%s f%u,r%u,r%u,%u,%u", m.c_str(), in.rd(), in.ra(), in.rb(), in.psWx(), in.psIx());
      return buf;
    case Op::ps_cmpu0:
    case Op::ps_cmpo0:
    case Op::ps_cmpu1:
    case Op::ps_cmpo1:
    case Op::fcmpu:
    case Op::fcmpo:
      snprintf(buf, sizeof buf, "%s cr%u,f%u,f%u", m.c_str(), in.crfd(), in.ra(), in.rb());
      return buf;
    // The one-operand A-forms read only frB (those with frC come first).
    case Op::fsqrt:
    case Op::fsqrts:
    case Op::fres:
    case Op::frsqrte:
    case Op::ps_res:
    case Op::ps_rsqrte:
      // Without this case the generic layout below would print the unused frA field as an operand.
      snprintf(buf, sizeof buf, "%s f%u,f%u", m.c_str(), in.rd(), in.rb());
      return buf;
    default:
      break;
  }
  if (in.opcd() == 31) {
    // Logical and shift forms write rA from rS, so rA is printed first; the others start with the
    // rD field, which also holds the source of a store.
    if (f.flags & kWrA)
      snprintf(buf, sizeof buf, "%s r%u,r%u,r%u", m.c_str(), in.ra(), in.rs(), in.rb());
    else
      snprintf(buf, sizeof buf, "%s %s%u,r%u,r%u", m.c_str(), (f.flags & kFloat) ? "f" : "r", in.rd(), in.ra(),
               in.rb());
  } else if (in.opcd() == 19) {
    // For the CR logic these are bit numbers within the condition register, hence no register
    // letter.
    snprintf(buf, sizeof buf, "%s %u,%u,%u", m.c_str(), in.rd(), in.ra(), in.rb());
  } else if (in.opcd() == 59 || in.opcd() == 63 || in.opcd() == 4) {
    snprintf(buf, sizeof buf, "%s f%u,f%u,f%u", m.c_str(), in.rd(), in.ra(), in.rb());
  } else if (in.opcd() >= 32) {
    // kFloat changes only the data register's letter; the base is a general register, as in "lfs
    // f1,8(r3)".
    snprintf(buf, sizeof buf, "%s %s%u,%d(r%u)", m.c_str(), (f.flags & kFloat) ? "f" : "r", in.rd(), d16(), in.ra());
  } else {
    snprintf(buf, sizeof buf, "%s r%u,r%u,%d", m.c_str(), in.rd(), in.ra(), d16());
  }
  return buf;
}

}  // namespace ppc
