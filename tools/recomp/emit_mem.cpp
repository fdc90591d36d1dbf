// Integer loads and stores through the access rule, the multiple and string
// forms, reservations and the cache-block instructions.
#include "fnwriter.h"

namespace recomp {

using ppc::Op;

// Plain loads and stores are looked up in a table of forms; whatever is not found there goes to
// the switch, and a false return leaves nothing put.
bool FnWriter::emitLoadStore(const Insn& x) {
  const ppc::Inst& in = x.in;
  auto rd = [&] { return R(in.rd()); };
  auto ra = [&] { return R(in.ra()); };
  auto rs = [&] { return R(in.rs()); };
  // The address is held in ea before rD is written, since rD may be one of the registers it is
  // made from, as in lwzx r3,r3,r4. The update of rA comes last, from the same ea.
  auto load = [&](int n, const std::string& ea, bool update, const char* wrap) {
    std::string v = ld(x, n, "ea");
    if (wrap) v = std::string(wrap) + "(" + v + ")";
    put("{ u32 ea = " + ea + "; " + rd() + " = " + v + ";" + (update ? " " + ra() + " = ea;" : "") + " }");
  };
  // The store comes before the update, so stwu r1,-16(r1) saves the old r1: with r1 = 0x1000, the
  // word at 0x0FF0 becomes 0x1000 and then r1 becomes 0x0FF0.
  auto store = [&](int n, const std::string& ea, bool update, const char* wrap) {
    std::string v = rs();
    if (wrap) v = std::string(wrap) + "(" + v + ")";
    put("{ u32 ea = " + ea + "; " + st(x, n, "ea", v) + ";" + (update ? " " + ra() + " = ea;" : "") + " }");
  };
  // The forms: width, indexed, update, and what the loaded value goes through.
  struct Form {
    int n;
    bool indexed, update;
    const char* wrap;
  };
  // A load and its store share a row, and the kLoad flag picks the direction later. Rows with sign
  // extension name loads only; a byte swap serves both ways.
  auto form = [&](Op op) -> std::optional<Form> {
    switch (op) {
      case Op::lwz: case Op::stw: return Form{4, false, false, nullptr};
      case Op::lwzu: case Op::stwu: return Form{4, false, true, nullptr};
      case Op::lwzx: case Op::stwx: return Form{4, true, false, nullptr};
      case Op::lwzux: case Op::stwux: return Form{4, true, true, nullptr};
      case Op::lhz: case Op::sth: return Form{2, false, false, nullptr};
      case Op::lhzu: case Op::sthu: return Form{2, false, true, nullptr};
      case Op::lhzx: case Op::sthx: return Form{2, true, false, nullptr};
      case Op::lhzux: case Op::sthux: return Form{2, true, true, nullptr};
      case Op::lha: return Form{2, false, false, "ppc::extsh"};
      case Op::lhau: return Form{2, false, true, "ppc::extsh"};
      case Op::lhax: return Form{2, true, false, "ppc::extsh"};
      case Op::lhaux: return Form{2, true, true, "ppc::extsh"};
      case Op::lbz: case Op::stb: return Form{1, false, false, nullptr};
      case Op::lbzu: case Op::stbu: return Form{1, false, true, nullptr};
      case Op::lbzx: case Op::stbx: return Form{1, true, false, nullptr};
      case Op::lbzux: case Op::stbux: return Form{1, true, true, nullptr};
      case Op::lwbrx: case Op::stwbrx: return Form{4, true, false, "swap32"};
      case Op::lhbrx: case Op::sthbrx: return Form{2, true, false, "swap16"};
      default: return std::nullopt;
    }
  };
  if (auto f = form(x.op); f && !(x.flags & ppc::kFloat)) {
    const std::string ea = f->indexed ? xform(x) : dform(x);
    if (x.flags & ppc::kLoad)
      load(f->n, ea, f->update, f->wrap);
    else
      store(f->n, ea, f->update, f->wrap);
    return true;
  }
  switch (x.op) {
    case Op::lmw:
    case Op::stmw: {
      std::string s = "{ u32 ea = " + dform(x) + ";";
      // The loop runs while the code is being written, so the output is straight-line: from r29 it
      // moves r29, r30 and r31 at ea, ea + 4 and ea + 8. With ea fixed first, loading over the
      // base register does not shift later addresses.
      for (u32 r = in.rd(), off = 0; r < 32; ++r, off += 4) {
        std::string a = off ? "ea + " + std::to_string(off) : "ea";
        s += x.op == Op::lmw ? " " + R(r) + " = " + ld(x, 4, a) + ";" : " " + st(x, 4, a, R(r)) + ";";
      }
      put(s + " }");
      return true;
    }

    // Cache blocks: indexed addresses, out of line.
    case Op::dcbz:
      put("dcbz(ctx, " + xform(x) + ", " + x.pcs + ");");
      return true;
    case Op::dcbz_l:
      put("dcbzl(ctx, " + xform(x) + ");");
      return true;
    case Op::dcbi:
      put("dcbi(ctx, " + xform(x) + ");");
      return true;
    case Op::icbi:
      put("icbi(ctx, " + xform(x) + ");");
      return true;

    // Reservations: nothing else can take one, so stwcx. always stores and succeeds.
    case Op::lwarx:
      put("{ u32 ea = " + xform(x) + "; ctx.reserve = ea; " + rd() + " = " + ld(x, 4, "ea") + "; }");
      return true;
    case Op::stwcx_rc:
      // The 2 is the EQ bit of cr0, which a retry loop tests to see that the store was done; SO is
      // copied in below it. ctx.reserve is not consulted.
      put(st(x, 4, xform(x), rs()) + "; ctx.cr[0] = u8(2 | ctx.so);");
      return true;

    // String moves: the routines work on the context's registers.
    case Op::lswi:
    case Op::stswi: {
      // A count field of 0 means 32 bytes, and an rA field of 0 means address zero, not r0. The
      // registers go out through wb() before the call and come back through rl() after it.
      u32 n = in.nb() ? in.nb() : 32;
      std::string ea = in.ra() ? ra() : std::string("0u");
      put(wb() + " " + (x.op == Op::lswi ? "lswi" : "stswi") + "(ctx, " + std::to_string(in.rd()) + ", " + ea + ", " +
          std::to_string(n) + ", " + x.pcs + "); " + rl());
      return true;
    }
    case Op::lswx:
    case Op::stswx:
      // The indexed forms call the same routines as the immediate ones, but take the byte count
      // from ctx.xerCount when the code runs. The address is worked out into ea before wb() and
      // the call.
      put("{ u32 ea = " + xform(x) + "; " + wb() + " " + (x.op == Op::lswx ? "lswi" : "stswi") + "(ctx, " +
          std::to_string(in.rd()) + ", ea, ctx.xerCount, " + x.pcs + "); " + rl() + " }");
      return true;
    default:
      return false;
  }
}

}  // namespace recomp
