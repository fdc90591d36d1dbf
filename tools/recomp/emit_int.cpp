// Integer arithmetic, logic, rotates and shifts, compares, the condition
// register and XER, special registers and the system side.
#include "fnwriter.h"
#include "ppc/semantics.h"

namespace recomp {

using ppc::Op;

// Each case builds the text of one C++ statement from operand names and hands it to put. A false
// return means the op is not handled here and nothing has been put.
bool FnWriter::emitInteger(const Insn& x) {
  const ppc::Inst& in = x.in;
  auto rd = [&] { return R(in.rd()); };
  auto ra = [&] { return R(in.ra()); };
  auto rb = [&] { return R(in.rb()); };
  auto rs = [&] { return R(in.rs()); };
  // The carrying forms share one sum, a + b + c, with the carry out kept in ctx.ca. Subtraction
  // passes ~rA and a carry in of 1, because b - a equals ~a + b + 1 modulo 2^32. With rA = 3 and 5
  // to subtract from, 0xFFFFFFFC + 5 + 1 gives 2 and carry 1, which means no borrow. The sum sits
  // in s first, so dst may also be an operand, and the record compare comes after dst is assigned.
  auto carry = [&](const std::string& dst, const std::string& a, const std::string& b, const std::string& c) {
    put("{ auto s = ppc::addCarry(" + a + ", " + b + ", " + c + "); " + dst + " = s.r; ctx.ca = s.ca;" +
        (x.rc ? crLazy(0, true, dst, "0u") : "") + " }");
  };
  // The two helpers differ in their target: XO-form results go to rD, logical and rotate results
  // to rA. Both record from the target after it has been assigned.
  auto xo = [&](const std::string& expr) { put(rd() + " = " + expr + ";" + rec(in, R(in.rd()))); };
  auto logical = [&](const std::string& expr) { put(ra() + " = " + expr + ";" + rec(in, R(in.ra()))); };
  switch (x.op) {
    // Arithmetic with immediates.
    case Op::addi:
      // An rA field of 0 stands for the value zero here, not for r0, so the statement becomes a
      // plain constant load.
      put(rd() + " = " + (in.ra() ? plus(ra(), in.simm()) : hexu(in.simm())) + ";");
      return true;
    case Op::addis:
      // The unextended immediate is enough, as the shift drops whatever sign extension would add:
      // 0x8000 becomes 0x80000000 either way.
      put(rd() + " = " + (in.ra() ? ra() + " + " + hexu(in.uimm() << 16) : hexu(in.uimm() << 16)) + ";");
      return true;
    case Op::mulli:
      // The low 32 bits of a product are the same for signed and unsigned factors, so no signed
      // cast is needed.
      put(rd() + " = " + ra() + " * " + hexu(in.simm()) + ";");
      return true;
    case Op::subfic:
      carry(rd(), "~" + ra(), hexu(in.simm()), "1");
      return true;
    case Op::addic:
      carry(rd(), ra(), hexu(in.simm()), "0");
      return true;
    case Op::addic_rc:
      // This form records by its opcode and has no record bit, so it cannot go through carry,
      // which compares only when x.rc is set.
      put("{ auto s = ppc::addCarry(" + ra() + ", " + hexu(in.simm()) + ", 0); " + rd() +
          " = s.r; ctx.ca = s.ca;" + crLazy(0, true, rd(), "0u") + " }");
      return true;
    case Op::cmpi:
    case Op::cmpli:
    case Op::cmp:
    case Op::cmpl: {
      // Signedness decides both the compare and the immediate: 0xFFFF is -1 to cmpi but 65535 to
      // cmpli.
      bool sign = x.op == Op::cmpi || x.op == Op::cmp;
      std::string b = x.op == Op::cmpi ? hexu(in.simm()) : x.op == Op::cmpli ? hexu(in.uimm()) : rb();
      // crLazy returns an empty string when nothing need be kept for the field. Otherwise its text
      // starts with a space, which lets other cases append it directly and is cut off here.
      std::string c = crLazy(in.crfd(), sign, ra(), b);
      put(c.empty() ? "// the field is not read" : c.substr(1));
      return true;
    }

    // Logical immediates (zero-extended).
    case Op::ori:
      // This word is ori r0,r0,0, the standard no-op; it leaves only a remark in the output.
      if (x.word == 0x60000000)
        put("// nop");
      else
        put(ra() + " = " + rs() + " | " + hexu(in.uimm()) + ";");
      return true;
    case Op::oris:
      put(ra() + " = " + rs() + " | " + hexu(in.uimm() << 16) + ";");
      return true;
    case Op::xori:
      put(ra() + " = " + rs() + " ^ " + hexu(in.uimm()) + ";");
      return true;
    case Op::xoris:
      put(ra() + " = " + rs() + " ^ " + hexu(in.uimm() << 16) + ";");
      return true;
    case Op::andi_rc:
      // The and-immediates exist only in recording form, so the compare with zero is appended
      // without a test of x.rc.
      put(ra() + " = " + rs() + " & " + hexu(in.uimm()) + ";" + crLazy(0, true, ra(), "0u"));
      return true;
    case Op::andis_rc:
      put(ra() + " = " + rs() + " & " + hexu(in.uimm() << 16) + ";" + crLazy(0, true, ra(), "0u"));
      return true;

    // Rotates: the mask is worked out here.
    case Op::rlwinm: {
      // Bit 0 is the top bit in these masks. A shift left by 2 is encoded as sh 2, mb 0, me 29,
      // giving mask 0xFFFFFFFC and the text of a rotate and an and. A zero shift drops the rotate
      // and a full mask drops the and, so with both it is a plain move.
      u32 m = ppc::mask(in.mb(), in.me());
      std::string v = in.sh() ? "ppc::rotl(" + rs() + ", " + std::to_string(in.sh()) + ")" : rs();
      logical(m == 0xFFFFFFFF ? v : v + " & " + hexu(m));
      return true;
    }
    // The count is known only at run time, so the rotate always stays; the mask is still a
    // constant and can drop out.
    case Op::rlwnm: {
      u32 m = ppc::mask(in.mb(), in.me());
      std::string v = "ppc::rotl(" + rs() + ", " + rb() + ")";
      logical(m == 0xFFFFFFFF ? v : v + " & " + hexu(m));
      return true;
    }
    case Op::rlwimi: {
      // An insert reads its own target: bits under m come from the rotated rS and the rest stay as
      // rA had them. With sh 8 and mask 0x0000FF00, the low byte of rS replaces the second lowest
      // byte of rA.
      u32 m = ppc::mask(in.mb(), in.me());
      logical("(ppc::rotl(" + rs() + ", " + std::to_string(in.sh()) + ") & " + hexu(m) + ") | (" + ra() + " & " +
              hexu(~m) + ")");
      return true;
    }

    // XO-form arithmetic. OE computes what the plain form computes.
    case Op::add:
      xo(ra() + " + " + rb());
      return true;
    case Op::subf:
      // The operands are swapped on purpose: subf subtracts rA from rB.
      xo(rb() + " - " + ra());
      return true;
    case Op::neg:
      // Subtracting from an unsigned zero wraps, so 0x80000000 gives itself with no signed
      // overflow.
      xo("0u - " + ra());
      return true;
    case Op::mullw:
      xo(ra() + " * " + rb());
      return true;
    case Op::mulhw:
      xo("ppc::mulhw(" + ra() + ", " + rb() + ")");
      return true;
    case Op::mulhwu:
      xo("ppc::mulhwu(" + ra() + ", " + rb() + ")");
      return true;
    case Op::divw:
      xo("ppc::divw(" + ra() + ", " + rb() + ")");
      return true;
    case Op::divwu:
      xo("ppc::divwu(" + ra() + ", " + rb() + ")");
      return true;
    case Op::addc:
      carry(rd(), ra(), rb(), "0");
      return true;
    case Op::adde:
      // ctx.ca is read as the carry in before the same statement overwrites it, so carrying
      // instructions chain into wider sums only if their order is kept.
      carry(rd(), ra(), rb(), "ctx.ca");
      return true;
    case Op::addze:
      carry(rd(), ra(), "0", "ctx.ca");
      return true;
    case Op::addme:
      // Adding 0xFFFFFFFF takes one away: rA = 1 with a clear carry gives 0 and sets the carry,
      // while rA = 0 gives 0xFFFFFFFF and leaves it clear.
      carry(rd(), ra(), "0xFFFFFFFFu", "ctx.ca");
      return true;
    case Op::subfc:
      carry(rd(), "~" + ra(), rb(), "1");
      return true;
    case Op::subfe:
      // With the carry in place of the constant 1, a borrow from the lower word (carry 0) takes
      // one more off.
      carry(rd(), "~" + ra(), rb(), "ctx.ca");
      return true;
    case Op::subfze:
      carry(rd(), "~" + ra(), "0", "ctx.ca");
      return true;
    case Op::subfme:
      carry(rd(), "~" + ra(), "0xFFFFFFFFu", "ctx.ca");
      return true;

    // X-form logical and shifts.
    case Op::and_:
      logical(rs() + " & " + rb());
      return true;
    case Op::andc:
      logical(rs() + " & ~" + rb());
      return true;
    case Op::or_:
      // With both sources the same this is the usual register move, so the or is left out; nor
      // below becomes a plain complement likewise.
      logical(in.rs() == in.rb() ? rs() : rs() + " | " + rb());
      return true;
    case Op::orc:
      logical(rs() + " | ~" + rb());
      return true;
    case Op::xor_:
      logical(rs() + " ^ " + rb());
      return true;
    case Op::nand:
      logical("~(" + rs() + " & " + rb() + ")");
      return true;
    case Op::nor:
      logical(in.rs() == in.rb() ? "~" + rs() : "~(" + rs() + " | " + rb() + ")");
      return true;
    case Op::eqv:
      logical("~(" + rs() + " ^ " + rb() + ")");
      return true;
    case Op::slw:
      // The PowerPC gives 0 for counts of 32 to 63, where a C++ shift would be undefined, so a
      // helper does the shift.
      logical("ppc::slw(" + rs() + ", " + rb() + ")");
      return true;
    case Op::srw:
      logical("ppc::srw(" + rs() + ", " + rb() + ")");
      return true;
    case Op::cntlzw:
      logical("ppc::cntlzw(" + rs() + ")");
      return true;
    case Op::extsb:
      logical("ppc::extsb(" + rs() + ")");
      return true;
    case Op::extsh:
      logical("ppc::extsh(" + rs() + ")");
      return true;
    case Op::sraw:
      put("{ auto s = ppc::sraw(" + rs() + ", " + rb() + "); " + ra() + " = s.r; ctx.ca = s.ca;" + rec(in, ra()) +
          " }");
      return true;
    // The carry is set when a negative value loses one bits, which lets a following addze round a
    // division toward zero: -5 shifted by 1 gives -3 with carry 1, and adding the carry gives -2.
    case Op::srawi:
      put("{ auto s = ppc::srawi(" + rs() + ", " + std::to_string(in.sh()) + "); " + ra() + " = s.r; ctx.ca = s.ca;" +
          rec(in, ra()) + " }");
      return true;
    default:
      return false;
  }
}

bool FnWriter::emitCondition(const Insn& x) {
  const ppc::Inst& in = x.in;
  auto rd = [&] { return R(in.rd()); };
  auto rs = [&] { return R(in.rs()); };
  switch (x.op) {
    case Op::mfcr:
      put(rd() + " = ctx.getcr();");
      return true;
    case Op::mtcrf:
      if (in.fxm() == 0xFF)
        put("ctx.mtcrf(0xFF, " + rs() + ");");
      else
        put("ctx.mtcrf(" + hexu(in.fxm()) + ", " + rs() + ");");
      return true;
    case Op::mcrf:
      put("ctx.cr[" + std::to_string(in.crfd()) + "] = ctx.cr[" + std::to_string(in.crfs()) + "];");
      return true;
    case Op::mcrxr:
      // SO, OV and CA land at 8, 4 and 2, and the lowest bit is zero: SO and CA set give 10. The
      // field is written before the three flags are cleared.
      put("ctx.cr[" + std::to_string(in.crfd()) +
          "] = u8(ctx.so << 3 | ctx.ov << 2 | ctx.ca << 1); ctx.so = 0; ctx.ov = 0; ctx.ca = 0;");
      return true;
    case Op::crand:
    case Op::crandc:
    case Op::creqv:
    case Op::crnand:
    case Op::crnor:
    case Op::cror:
    case Op::crorc:
    case Op::crxor: {
      // The register fields hold condition bit numbers from 0 to 31 here. Bit 6 is in cr[1], at 1
      // << (3 - 2) = 2, as the first bit of a field is its highest.
      u32 d = in.rd(), a = in.ra(), b = in.rb();
      u8 bit = u8(1u << (3 - d % 4));
      std::string cr = "ctx.cr[" + std::to_string(d / 4) + "]";
      // A bit xored with itself is 0, and by creqv it is 1, so these idioms write a constant and
      // skip reading the bit. For bit 6 the clearing mask is 0xFD.
      if (a == d && b == d && x.op == Op::crxor) {
        put(cr + " &= " + hexu(u8(~bit)) + ";  // crclr");
        return true;
      }
      if (a == d && b == d && x.op == Op::creqv) {
        put(cr + " |= " + hexu(bit) + ";  // crset");
        return true;
      }
      std::string p = "ppc::crBit(ctx.cr, " + std::to_string(a) + ")",
                  q = "ppc::crBit(ctx.cr, " + std::to_string(b) + ")";
      // Inversion is ^ 1 and not ~, to keep each value at 0 or 1. The brackets matter, since ^
      // binds tighter than | in C++ but looser than &.
      std::string v = x.op == Op::crand    ? p + " & " + q
                      : x.op == Op::crandc ? p + " & (" + q + " ^ 1)"
                      : x.op == Op::creqv  ? "(" + p + " ^ " + q + ") ^ 1"
                      : x.op == Op::crnand ? "(" + p + " & " + q + ") ^ 1"
                      : x.op == Op::crnor  ? "(" + p + " | " + q + ") ^ 1"
                      : x.op == Op::cror   ? p + " | " + q
                      : x.op == Op::crorc  ? p + " | (" + q + " ^ 1)"
                                           : p + " ^ " + q;
      put("ppc::setCrBit(ctx.cr, " + std::to_string(d) + ", " + v + ");");
      return true;
    }
    case Op::mfspr:
      if (in.spr() == ppc::kSprXer)
        put(rd() + " = ctx.getxer();");
      else if (in.spr() == ppc::kSprLr)
        put(rd() + " = ctx.lr;");
      else if (in.spr() == ppc::kSprCtr)
        put(rd() + " = " + CTR() + ";");
      else if (in.spr() >= ppc::kSprGqr0 && in.spr() < ppc::kSprGqr0 + 8)
        put(rd() + " = " + GQR(in.spr() - ppc::kSprGqr0) + ";");
      else
        put(rd() + " = mfspr(ctx, " + std::to_string(in.spr()) + ");");
      return true;
    // A write to one of the eight GQRs sets both the context's copy and what GQR names, so that
    // later reads through either agree.
    case Op::mtspr:
      if (in.spr() == ppc::kSprXer)
        put("ctx.setxer(" + rs() + ");");
      else if (in.spr() == ppc::kSprLr)
        put("ctx.lr = " + rs() + ";");
      else if (in.spr() == ppc::kSprCtr)
        put(CTRW() + " = " + rs() + ";");
      else if (in.spr() >= ppc::kSprGqr0 && in.spr() < ppc::kSprGqr0 + 8)
        put("ctx.gqr[" + std::to_string(in.spr() - ppc::kSprGqr0) + "] = " + GQR(in.spr() - ppc::kSprGqr0) + " = " +
            rs() + ";");
      else
        put("mtspr(ctx, " + std::to_string(in.spr()) + ", " + rs() + ");");
      return true;
    default:
      return false;
  }
}

bool FnWriter::emitSystem(const Insn& x) {
  const ppc::Inst& in = x.in;
  auto rd = [&] { return R(in.rd()); };
  auto ra = [&] { return R(in.ra()); };
  auto rb = [&] { return R(in.rb()); };
  auto rs = [&] { return R(in.rs()); };
  // tw/twi: the condition of the TO field; TO 31 (the game's) traps always.
  auto trapIf = [&](const std::string& a, const std::string& b) {
    u32 to = in.rd();
    std::string c;
    // Joins the chosen tests with ||. TO 5 gives a == b || a > b, an unsigned at-or-above trap;
    // the signed tests need the i32 casts.
    auto add = [&](u32 bit, const std::string& t) {
      if (to & bit) c += (c.empty() ? "" : " || ") + t;
    };
    add(0x10, "i32(" + a + ") < i32(" + b + ")");
    add(0x08, "i32(" + a + ") > i32(" + b + ")");
    add(0x04, a + " == " + b);
    add(0x02, a + " < " + b);
    add(0x01, a + " > " + b);
    std::string call = "trap(ctx, " + x.pcs + ");";
    // Less, greater and equal together cover every pair of values, in signed terms (0x1C) or
    // unsigned (0x07), so no condition is written. TO 0 leaves c empty and the trap can't fire.
    if ((to & 0x1C) == 0x1C || (to & 0x07) == 0x07)
      put(call);
    else if (!c.empty())
      put("if (" + c + ") " + call);
    else
      put("// never traps");
  };
  switch (x.op) {
    case Op::sync:
    case Op::isync:
    case Op::eieio:
    case Op::tlbsync:
    case Op::dcbt:
    case Op::dcbtst:
    case Op::dcbf:
    case Op::dcbst:
      put("// no effect on the host");
      return true;
    case Op::mftb:
      put(rd() + " = mftb(ctx, " + std::to_string(in.spr()) + ");");
      return true;
    case Op::mfmsr:
      put(rd() + " = ctx.msr;");
      return true;
    // The order matters: wb() comes before the call, rl() after it, and synced() only once the
    // line has been put.
    case Op::mtmsr:
      // Enabling interrupts can run the safepoint: the context is exact around it.
      put(wb() + " mtmsr(ctx, " + rs() + ", " + x.pcs + "); " + rl(Writes{0, 0, true}, keepAfterHere(true)));
      synced();
      return true;
    case Op::sc:
      put("sc(ctx, " + x.pcs + ");");
      return true;
    case Op::tw:
      trapIf(ra(), rb());
      return true;
    case Op::twi:
      trapIf(ra(), hexu(in.simm()));
      return true;
    case Op::rfi:
      put("rfi(ctx, " + x.pcs + ");");
      return true;
    case Op::mfsr:
      put(rd() + " = mfsr(ctx, " + std::to_string(in.sr()) + ");");
      return true;
    case Op::mfsrin:
      // The top four bits of the address pick one of the sixteen segment registers: 0x80001234
      // picks 8.
      put(rd() + " = mfsr(ctx, " + rb() + " >> 28);");
      return true;
    case Op::mtsr:
      put("mtsr(ctx, " + std::to_string(in.sr()) + ", " + rs() + ");");
      return true;
    case Op::mtsrin:
      put("mtsr(ctx, " + rb() + " >> 28, " + rs() + ");");
      return true;
    case Op::tlbie:
      put("tlbie(ctx, " + rb() + ");");
      return true;
    case Op::eciwx:
    case Op::ecowx: {
      // The fixed text and the terminator take 28 of the 64 bytes, which leaves 36 characters for
      // x.pcs before snprintf would cut the line.
      char b[64];
      snprintf(b, sizeof b, "illegal(ctx, %s, 0x%08X);", x.pcs.c_str(), x.word);
      put(b);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace recomp
