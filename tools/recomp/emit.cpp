#include "emit.h"

#include <algorithm>
#include <cstdio>

#include "ppc/forms.h"
#include "ppc/semantics.h"

namespace recomp {

int unitOf(u32 index, u32 count) { return count ? int(u64(index) * kCodeUnits / count) : 0; }

std::vector<int> shardBySize(const Program& prog, int units) {
  // Contiguous runs in function order, each cut where the running size passes
  // the next share; a function goes where its middle falls.
  std::vector<int> out;
  u64 total = 0;
  auto weight = [](const Function& f) { return u64(f.code.size()) + 4; };
  for (const Function& f : prog.funcs) total += weight(f);
  u64 before = 0;
  for (const Function& f : prog.funcs) {
    u64 w = weight(f);
    u64 mid = before + w / 2;
    out.push_back(int(std::min<u64>(u64(units - 1), mid * u64(units) / total)));
    before += w;
  }
  return out;
}

namespace {

using ppc::i32;
using ppc::i64;
using ppc::Inst;
using ppc::Op;

std::string fnName(u32 a) { return "f_" + hex8(a); }
std::string label(u32 a) { return "L_" + hex8(a); }

// A C++ string literal's contents.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string hexu(u32 v) {
  char b[16];
  snprintf(b, sizeof b, "0x%Xu", v);
  return b;
}

// A signed displacement added to a base: "r1 + 8", "r1 - 16", "r1".
std::string plus(const std::string& base, u32 disp) {
  i32 d = i32(disp);
  if (d == 0) return base;
  return d < 0 ? base + " - " + std::to_string(-i64(d)) : base + " + " + std::to_string(d);
}

// The translation of one guest function into one host function.
class FnWriter {
 public:
  FnWriter(const Program& prog, const Image& img, const Function& fn, bool orig)
      : prog_(prog), img_(img), fn_(fn), orig_(orig) {}

  Result<std::string> write();

  std::set<u32> callees;        // entries called or tail-called
  std::set<std::string> hooks;  // hooks called by name

 private:
  const Program& prog_;
  const Image& img_;
  const Function& fn_;
  bool orig_;
  std::string body_;
  u32 used_ = 0;
  bool needWb_ = false, needReload_ = false;

  std::string R(u32 n) {
    used_ |= 1u << n;
    return "r" + std::to_string(n);
  }
  std::string RA0(u32 n) { return n ? R(n) : std::string("0u"); }
  void put(const std::string& s) { body_ += "  " + s + "\n"; }
  std::string wb() {
    needWb_ = true;
    return "writeBack();";
  }
  std::string rl() {
    needReload_ = true;
    return "reload();";
  }
  bool isOtherEntry(u32 a) const { return a != fn_.entry && prog_.at(a); }
  std::string tailCall(u32 t) {
    callees.insert(t);
    return wb() + " " + fnName(t) + "(ctx); return;";
  }
  std::string rec(const Inst& in, const std::string& r) {
    return in.rcBit() ? " ctx.cr[0] = ppc::rec(" + r + ", ctx.so);" : "";
  }
  std::string cond(const Inst& in, bool ctrAllowed);
  std::string jump(u32 pc, u32 t);
  void jumpTable(u32 pc, const std::vector<u32>& targets);
  void contextSave(u32 pc);
  bool insn(u32 pc, u32 word, std::string& err);
};

// The BO/BI test as a host expression; empty for "always". A ctr decrement
// comes first so it happens whatever the CR bit says.
std::string FnWriter::cond(const Inst& in, bool ctrAllowed) {
  u32 bo = in.bo(), bi = in.bi();
  std::string c;
  if (!(bo & 0x04) && ctrAllowed) c = (bo & 0x02) ? "--ctx.ctr == 0" : "--ctx.ctr != 0";
  if (!(bo & 0x10)) {
    char b[48];
    snprintf(b, sizeof b, "%s(ctx.cr[%u] & %u)", (bo & 0x08) ? "" : "!", bi / 4, 1u << (3 - bi % 4));
    c = c.empty() ? std::string(b) : "(" + c + ") && " + b;
  }
  return c;
}

// A taken branch to t: inside the function, or a tail call.
std::string FnWriter::jump(u32 pc, u32 t) {
  if (isOtherEntry(t)) return tailCall(t);
  char b[32];
  snprintf(b, sizeof b, "0x%08X", t);
  if (fn_.backEdges.count(pc)) {
    if (fn_.idleHeads.count(t)) return wb() + " idleWait(ctx, " + b + "); " + rl() + " goto " + label(t) + ";";
    return "if (irqPending()) { " + wb() + " safepoint(ctx, " + b + "); " + rl() + " } goto " + label(t) + ";";
  }
  return "goto " + label(t) + ";";
}

// A bctr through a jump table the build has read: the known targets in
// this function are host jumps; anything else (a patched table, a target in
// another function) leaves through dispatch.
void FnWriter::jumpTable(u32 pc, const std::vector<u32>& targets) {
  put("switch (ctx.ctr) {");
  for (u32 t : targets) {
    char c[64];
    snprintf(c, sizeof c, "  case 0x%08Xu:", t);
    if (t <= pc) {
      char b[16];
      snprintf(b, sizeof b, "0x%08X", t);
      put(std::string(c) + " if (irqPending()) { " + wb() + " safepoint(ctx, " + b + "); " + rl() + " } goto " +
          label(t) + ";");
    } else {
      put(std::string(c) + " goto " + label(t) + ";");
    }
  }
  put("  default: " + wb() + " dispatch(ctx, ctx.ctr); return;");
  put("}");
}

// The scheduler's call of the context save: a host jump buffer in this
// frame, resumed by a long jump when the saved thread runs again.
void FnWriter::contextSave(u32 pc) {
  hooks.insert(fn_.ctxSaveHook);
  put("ctx.lr = " + hexu(pc + 4) + ";");
  put("if (rt_setjmp(&jb) == 0) { ctx.jmpBuf = &jb; hle_" + fn_.ctxSaveHook +
      "(ctx); } else { ctxResumed(curCtx()); }");
}

bool FnWriter::insn(u32 pc, u32 word, std::string& err) {
  Inst in{word};
  Op op = ppc::decode(word);
  const u32 f = ppc::formOf(op).flags;
  const bool rc = (f & ppc::kRc) && in.rcBit();
  auto rd = [&] { return R(in.rd()); };
  auto ra = [&] { return R(in.ra()); };
  auto rb = [&] { return R(in.rb()); };
  auto rs = [&] { return R(in.rs()); };
  auto carry = [&](const std::string& dst, const std::string& a, const std::string& b, const std::string& c) {
    put("{ auto s = ppc::addCarry(" + a + ", " + b + ", " + c + "); " + dst + " = s.r; ctx.ca = s.ca;" +
        (rc ? " ctx.cr[0] = ppc::rec(" + dst + ", ctx.so);" : "") + " }");
  };
  auto xo = [&](const std::string& expr) { put(rd() + " = " + expr + ";" + rec(in, R(in.rd()))); };
  auto logical = [&](const std::string& expr) { put(ra() + " = " + expr + ";" + rec(in, R(in.ra()))); };
  auto dform = [&] { return plus(RA0(in.ra()), in.simm()); };
  auto xform = [&] { return in.ra() ? R(in.ra()) + " + " + rb() : rb(); };
  char pcs[16];
  snprintf(pcs, sizeof pcs, "0x%08X", pc);
  const std::string next = hexu(pc + 4);

  auto load = [&](int n, const std::string& ea, bool update, const char* wrap) {
    std::string v = "load<" + std::to_string(n) + ">(ea)";
    if (wrap) v = std::string(wrap) + "(" + v + ")";
    put("{ u32 ea = " + ea + "; " + rd() + " = " + v + ";" + (update ? " " + ra() + " = ea;" : "") + " }");
  };
  auto store = [&](int n, const std::string& ea, bool update, const char* wrap) {
    std::string v = rs();
    if (wrap) v = std::string(wrap) + "(" + v + ")";
    put("{ u32 ea = " + ea + "; store<" + std::to_string(n) + ">(ea, " + v + ");" +
        (update ? " " + ra() + " = ea;" : "") + " }");
  };

  switch (op) {
    // Arithmetic with immediates.
    case Op::addi:
      put(rd() + " = " + (in.ra() ? plus(ra(), in.simm()) : hexu(in.simm())) + ";");
      break;
    case Op::addis:
      put(rd() + " = " + (in.ra() ? ra() + " + " + hexu(in.uimm() << 16) : hexu(in.uimm() << 16)) + ";");
      break;
    case Op::mulli:
      put(rd() + " = " + ra() + " * " + hexu(in.simm()) + ";");
      break;
    case Op::subfic:
      carry(rd(), "~" + ra(), hexu(in.simm()), "1");
      break;
    case Op::addic:
      carry(rd(), ra(), hexu(in.simm()), "0");
      break;
    case Op::addic_rc:
      put("{ auto s = ppc::addCarry(" + ra() + ", " + hexu(in.simm()) + ", 0); " + rd() +
          " = s.r; ctx.ca = s.ca; ctx.cr[0] = ppc::rec(" + rd() + ", ctx.so); }");
      break;
    case Op::cmpi:
      put("ctx.cr[" + std::to_string(in.crfd()) + "] = ppc::cmpS(" + ra() + ", " + hexu(in.simm()) + ", ctx.so);");
      break;
    case Op::cmpli:
      put("ctx.cr[" + std::to_string(in.crfd()) + "] = ppc::cmpU(" + ra() + ", " + hexu(in.uimm()) + ", ctx.so);");
      break;
    case Op::cmp:
      put("ctx.cr[" + std::to_string(in.crfd()) + "] = ppc::cmpS(" + ra() + ", " + rb() + ", ctx.so);");
      break;
    case Op::cmpl:
      put("ctx.cr[" + std::to_string(in.crfd()) + "] = ppc::cmpU(" + ra() + ", " + rb() + ", ctx.so);");
      break;

    // Logical immediates (zero-extended).
    case Op::ori:
      if (word == 0x60000000)
        put("// nop");
      else
        put(ra() + " = " + rs() + " | " + hexu(in.uimm()) + ";");
      break;
    case Op::oris:
      put(ra() + " = " + rs() + " | " + hexu(in.uimm() << 16) + ";");
      break;
    case Op::xori:
      put(ra() + " = " + rs() + " ^ " + hexu(in.uimm()) + ";");
      break;
    case Op::xoris:
      put(ra() + " = " + rs() + " ^ " + hexu(in.uimm() << 16) + ";");
      break;
    case Op::andi_rc:
      put(ra() + " = " + rs() + " & " + hexu(in.uimm()) + "; ctx.cr[0] = ppc::rec(" + ra() + ", ctx.so);");
      break;
    case Op::andis_rc:
      put(ra() + " = " + rs() + " & " + hexu(in.uimm() << 16) + "; ctx.cr[0] = ppc::rec(" + ra() + ", ctx.so);");
      break;

    // Rotates: the mask is worked out here.
    case Op::rlwinm: {
      u32 m = ppc::mask(in.mb(), in.me());
      std::string v = in.sh() ? "ppc::rotl(" + rs() + ", " + std::to_string(in.sh()) + ")" : rs();
      logical(m == 0xFFFFFFFF ? v : v + " & " + hexu(m));
      break;
    }
    case Op::rlwnm: {
      u32 m = ppc::mask(in.mb(), in.me());
      std::string v = "ppc::rotl(" + rs() + ", " + rb() + ")";
      logical(m == 0xFFFFFFFF ? v : v + " & " + hexu(m));
      break;
    }
    case Op::rlwimi: {
      u32 m = ppc::mask(in.mb(), in.me());
      logical("(ppc::rotl(" + rs() + ", " + std::to_string(in.sh()) + ") & " + hexu(m) + ") | (" + ra() + " & " +
              hexu(~m) + ")");
      break;
    }

    // XO-form arithmetic. OE computes what the plain form computes.
    case Op::add:
      xo(ra() + " + " + rb());
      break;
    case Op::subf:
      xo(rb() + " - " + ra());
      break;
    case Op::neg:
      xo("0u - " + ra());
      break;
    case Op::mullw:
      xo(ra() + " * " + rb());
      break;
    case Op::mulhw:
      xo("ppc::mulhw(" + ra() + ", " + rb() + ")");
      break;
    case Op::mulhwu:
      xo("ppc::mulhwu(" + ra() + ", " + rb() + ")");
      break;
    case Op::divw:
      xo("ppc::divw(" + ra() + ", " + rb() + ")");
      break;
    case Op::divwu:
      xo("ppc::divwu(" + ra() + ", " + rb() + ")");
      break;
    case Op::addc:
      carry(rd(), ra(), rb(), "0");
      break;
    case Op::adde:
      carry(rd(), ra(), rb(), "ctx.ca");
      break;
    case Op::addze:
      carry(rd(), ra(), "0", "ctx.ca");
      break;
    case Op::addme:
      carry(rd(), ra(), "0xFFFFFFFFu", "ctx.ca");
      break;
    case Op::subfc:
      carry(rd(), "~" + ra(), rb(), "1");
      break;
    case Op::subfe:
      carry(rd(), "~" + ra(), rb(), "ctx.ca");
      break;
    case Op::subfze:
      carry(rd(), "~" + ra(), "0", "ctx.ca");
      break;
    case Op::subfme:
      carry(rd(), "~" + ra(), "0xFFFFFFFFu", "ctx.ca");
      break;

    // X-form logical and shifts.
    case Op::and_:
      logical(rs() + " & " + rb());
      break;
    case Op::andc:
      logical(rs() + " & ~" + rb());
      break;
    case Op::or_:
      logical(in.rs() == in.rb() ? rs() : rs() + " | " + rb());
      break;
    case Op::orc:
      logical(rs() + " | ~" + rb());
      break;
    case Op::xor_:
      logical(rs() + " ^ " + rb());
      break;
    case Op::nand:
      logical("~(" + rs() + " & " + rb() + ")");
      break;
    case Op::nor:
      logical(in.rs() == in.rb() ? "~" + rs() : "~(" + rs() + " | " + rb() + ")");
      break;
    case Op::eqv:
      logical("~(" + rs() + " ^ " + rb() + ")");
      break;
    case Op::slw:
      logical("ppc::slw(" + rs() + ", " + rb() + ")");
      break;
    case Op::srw:
      logical("ppc::srw(" + rs() + ", " + rb() + ")");
      break;
    case Op::cntlzw:
      logical("ppc::cntlzw(" + rs() + ")");
      break;
    case Op::extsb:
      logical("ppc::extsb(" + rs() + ")");
      break;
    case Op::extsh:
      logical("ppc::extsh(" + rs() + ")");
      break;
    case Op::sraw:
      put("{ auto s = ppc::sraw(" + rs() + ", " + rb() + "); " + ra() + " = s.r; ctx.ca = s.ca;" + rec(in, ra()) +
          " }");
      break;
    case Op::srawi:
      put("{ auto s = ppc::srawi(" + rs() + ", " + std::to_string(in.sh()) + "); " + ra() + " = s.r; ctx.ca = s.ca;" +
          rec(in, ra()) + " }");
      break;

    // Condition register and XER.
    case Op::mfcr:
      put(rd() + " = ctx.getcr();");
      break;
    case Op::mtcrf:
      if (in.fxm() == 0xFF)
        put("ctx.mtcrf(0xFF, " + rs() + ");");
      else
        put("ctx.mtcrf(" + hexu(in.fxm()) + ", " + rs() + ");");
      break;
    case Op::mcrf:
      put("ctx.cr[" + std::to_string(in.crfd()) + "] = ctx.cr[" + std::to_string(in.crfs()) + "];");
      break;
    case Op::mcrxr:
      put("ctx.cr[" + std::to_string(in.crfd()) +
          "] = u8(ctx.so << 3 | ctx.ov << 2 | ctx.ca << 1); ctx.so = 0; ctx.ov = 0; ctx.ca = 0;");
      break;
    case Op::crand:
    case Op::crandc:
    case Op::creqv:
    case Op::crnand:
    case Op::crnor:
    case Op::cror:
    case Op::crorc:
    case Op::crxor: {
      u32 d = in.rd(), a = in.ra(), b = in.rb();
      u8 bit = u8(1u << (3 - d % 4));
      std::string cr = "ctx.cr[" + std::to_string(d / 4) + "]";
      if (a == d && b == d && op == Op::crxor) {
        put(cr + " &= " + hexu(u8(~bit)) + ";  // crclr");
        break;
      }
      if (a == d && b == d && op == Op::creqv) {
        put(cr + " |= " + hexu(bit) + ";  // crset");
        break;
      }
      std::string x = "ppc::crBit(ctx.cr, " + std::to_string(a) + ")",
                  y = "ppc::crBit(ctx.cr, " + std::to_string(b) + ")";
      std::string v = op == Op::crand    ? x + " & " + y
                      : op == Op::crandc ? x + " & (" + y + " ^ 1)"
                      : op == Op::creqv  ? "(" + x + " ^ " + y + ") ^ 1"
                      : op == Op::crnand ? "(" + x + " & " + y + ") ^ 1"
                      : op == Op::crnor  ? "(" + x + " | " + y + ") ^ 1"
                      : op == Op::cror   ? x + " | " + y
                      : op == Op::crorc  ? x + " | (" + y + " ^ 1)"
                                         : x + " ^ " + y;
      put("ppc::setCrBit(ctx.cr, " + std::to_string(d) + ", " + v + ");");
      break;
    }
    case Op::mfspr:
      if (in.spr() == ppc::kSprXer)
        put(rd() + " = ctx.getxer();");
      else if (in.spr() == ppc::kSprLr)
        put(rd() + " = ctx.lr;");
      else if (in.spr() == ppc::kSprCtr)
        put(rd() + " = ctx.ctr;");
      else {
        err = "mfspr of SPR " + std::to_string(in.spr()) + " is not translated yet";
        return false;
      }
      break;
    case Op::mtspr:
      if (in.spr() == ppc::kSprXer)
        put("ctx.setxer(" + rs() + ");");
      else if (in.spr() == ppc::kSprLr)
        put("ctx.lr = " + rs() + ";");
      else if (in.spr() == ppc::kSprCtr)
        put("ctx.ctr = " + rs() + ";");
      else {
        err = "mtspr of SPR " + std::to_string(in.spr()) + " is not translated yet";
        return false;
      }
      break;
    case Op::sync:
    case Op::isync:
    case Op::eieio:
    case Op::dcbt:
    case Op::dcbtst:
      put("// no effect on the host");
      break;

    // Loads and stores through the access rule.
    case Op::lwz:
      load(4, dform(), false, nullptr);
      break;
    case Op::lwzu:
      load(4, dform(), true, nullptr);
      break;
    case Op::lwzx:
      load(4, xform(), false, nullptr);
      break;
    case Op::lwzux:
      load(4, xform(), true, nullptr);
      break;
    case Op::lhz:
      load(2, dform(), false, nullptr);
      break;
    case Op::lhzu:
      load(2, dform(), true, nullptr);
      break;
    case Op::lhzx:
      load(2, xform(), false, nullptr);
      break;
    case Op::lhzux:
      load(2, xform(), true, nullptr);
      break;
    case Op::lha:
      load(2, dform(), false, "ppc::extsh");
      break;
    case Op::lhau:
      load(2, dform(), true, "ppc::extsh");
      break;
    case Op::lhax:
      load(2, xform(), false, "ppc::extsh");
      break;
    case Op::lhaux:
      load(2, xform(), true, "ppc::extsh");
      break;
    case Op::lbz:
      load(1, dform(), false, nullptr);
      break;
    case Op::lbzu:
      load(1, dform(), true, nullptr);
      break;
    case Op::lbzx:
      load(1, xform(), false, nullptr);
      break;
    case Op::lbzux:
      load(1, xform(), true, nullptr);
      break;
    case Op::lwbrx:
      load(4, xform(), false, "swap32");
      break;
    case Op::lhbrx:
      load(2, xform(), false, "swap16");
      break;
    case Op::stw:
      store(4, dform(), false, nullptr);
      break;
    case Op::stwu:
      store(4, dform(), true, nullptr);
      break;
    case Op::stwx:
      store(4, xform(), false, nullptr);
      break;
    case Op::stwux:
      store(4, xform(), true, nullptr);
      break;
    case Op::sth:
      store(2, dform(), false, nullptr);
      break;
    case Op::sthu:
      store(2, dform(), true, nullptr);
      break;
    case Op::sthx:
      store(2, xform(), false, nullptr);
      break;
    case Op::sthux:
      store(2, xform(), true, nullptr);
      break;
    case Op::stb:
      store(1, dform(), false, nullptr);
      break;
    case Op::stbu:
      store(1, dform(), true, nullptr);
      break;
    case Op::stbx:
      store(1, xform(), false, nullptr);
      break;
    case Op::stbux:
      store(1, xform(), true, nullptr);
      break;
    case Op::stwbrx:
      store(4, xform(), false, "swap32");
      break;
    case Op::sthbrx:
      store(2, xform(), false, "swap16");
      break;
    case Op::lmw:
    case Op::stmw: {
      std::string s = "{ u32 ea = " + dform() + ";";
      for (u32 r = in.rd(), off = 0; r < 32; ++r, off += 4) {
        std::string a = off ? "ea + " + std::to_string(off) : "ea";
        s += op == Op::lmw ? " " + R(r) + " = load<4>(" + a + ");" : " store<4>(" + a + ", " + R(r) + ");";
      }
      put(s + " }");
      break;
    }

    // Branches.
    case Op::b: {
      u32 t = (in.aa() ? 0 : pc) + in.li();
      if (in.lk()) {
        callees.insert(t);
        put("ctx.lr = " + next + "; " + wb() + " " + fnName(t) + "(ctx); " + rl());
      } else {
        put(jump(pc, t));
      }
      break;
    }
    case Op::bc: {
      u32 t = (in.aa() ? 0 : pc) + in.bd();
      std::string c = cond(in, true);
      if (in.lk()) {
        callees.insert(t);
        std::string call = wb() + " " + fnName(t) + "(ctx); " + rl();
        put("ctx.lr = " + next + "; " + (c.empty() ? call : "if (" + c + ") { " + call + " }"));
      } else {
        std::string j = jump(pc, t);
        put(c.empty() ? j : "if (" + c + ") { " + j + " }");
      }
      break;
    }
    case Op::bclr: {
      std::string c = cond(in, true);
      if (in.lk()) {
        std::string call = wb() + " dispatch(ctx, t); " + rl();
        put("{ u32 t = ctx.lr; ctx.lr = " + next + "; " + (c.empty() ? call : "if (" + c + ") { " + call + " }") +
            " }");
      } else {
        std::string ret = wb() + " return;";
        put(c.empty() ? ret : "if (" + c + ") { " + ret + " }");
      }
      break;
    }
    case Op::bcctr: {
      std::string c = cond(in, false);
      if (in.lk()) {
        std::string call = wb() + " dispatch(ctx, ctx.ctr); " + rl();
        put("ctx.lr = " + next + "; " + (c.empty() ? call : "if (" + c + ") { " + call + " }"));
      } else {
        std::string tail = wb() + " dispatch(ctx, ctx.ctr); return;";
        put(c.empty() ? tail : "if (" + c + ") { " + tail + " }");
      }
      break;
    }
    default:
      err = std::string(ppc::formOf(op).mnemonic) + " is not translated yet";
      return false;
  }
  if (gprWrites(word) & 2) put("ctx.gpr[1] = r1;");
  return true;
}

Result<std::string> FnWriter::write() {
  using R = Result<std::string>;
  const std::string name = fnName(fn_.entry) + (orig_ ? "_orig" : "");
  char check[160];
  snprintf(check, sizeof check, "  if (g_fnFlags[%u]) [[unlikely]] {\n    if (fnEntry(ctx, 0x%08X, %u)) return;\n  }\n",
           fn_.index, fn_.entry, fn_.index);
  std::string head = "// " + fn_.name + "\nvoid " + name + "(Ctx& ctx) {\n";

  // A lone blr: the entry check is the whole function.
  if (fn_.code.size() == 1 && *img_.word(fn_.entry) == 0x4E800020) {
    char b[96];
    snprintf(b, sizeof b, "  if (g_fnFlags[%u]) fnEntry(ctx, 0x%08X, %u);\n", fn_.index, fn_.entry, fn_.index);
    return {head + b + "  // " + hex8(fn_.entry) + "  blr\n}\n", ""};
  }

  for (size_t i = 0; i < fn_.code.size(); ++i) {
    u32 pc = fn_.code[i];
    u32 word = *img_.word(pc);
    if (fn_.labels.count(pc)) body_ += label(pc) + ":;\n";
    put("// " + hex8(pc) + "  " + ppc::disassemble(word, pc));
    std::string err;
    if (pc == fn_.ctxSaveCall) {
      contextSave(pc);
    } else if (auto sw = fn_.switches.find(pc); sw != fn_.switches.end()) {
      jumpTable(pc, sw->second);
    } else if (!insn(pc, word, err))
      return R::fail("cannot translate " + fn_.name + " (" + hex8(fn_.entry) + "): " + err + " at " + hex8(pc));
    // Control that goes on to pc + 4 where the next host line is not pc + 4.
    Inst in{word};
    Op op = ppc::decode(word);
    bool ends = (op == Op::b && !in.lk()) || op == Op::rfi ||
                ((op == Op::bclr || op == Op::bcctr) && (in.bo() & 0x14) == 0x14 && !in.lk());
    bool nextIsHere = i + 1 < fn_.code.size() && fn_.code[i + 1] == pc + 4;
    if (!ends && !nextIsHere) {
      if (isOtherEntry(pc + 4))
        put(tailCall(pc + 4) + "  // falls into the next function");
      else
        put("goto " + label(pc + 4) + ";");
    }
  }

  u32 locals = used_ | fn_.writeSet;
  // The function with the context save is re-entered by a long jump: its
  // registers are the context's own (references), so nothing is cached in
  // its frame and write-back and reload have nothing to do.
  const bool inCtx = fn_.ctxSaveCall != 0;
  std::string decl, wbBody, rlBody;
  for (u32 n = 0; n < 32; ++n) {
    if (!(locals & (1u << n))) continue;
    std::string r = "r" + std::to_string(n), c = "ctx.gpr[" + std::to_string(n) + "]";
    if (inCtx) {
      decl += "  u32& " + r + " = " + c + ";\n";
      continue;
    }
    decl += (decl.empty() ? "  u32 " : ", ") + r + " = " + c;
    rlBody += " " + r + " = " + c + ";";
    if (fn_.writeSet & (1u << n)) wbBody += " " + c + " = " + r + ";";
  }
  if (inCtx) head = "// " + fn_.name + "\n[[gnu::noinline]] void " + name + "(Ctx& ctx) {\n";
  std::string out = head + (fn_.hooked && !orig_ ? "" : std::string(check));
  if (inCtx) out += "  JmpBuf jb;\n";
  if (!decl.empty()) out += inCtx ? decl : decl + ";\n";
  if (needWb_) out += "  auto writeBack = [&] {" + wbBody + " };\n";
  if (needReload_) out += "  auto reload = [&] {" + rlBody + " };\n";
  out += body_ + "}\n";
  return {out, ""};
}

class CppEmitter : public Emitter {
 public:
  CppEmitter(const Program& prog, const Image& img, bool hooksOnly) : prog_(prog), img_(img), hooksOnly_(hooksOnly) {}

  Result<std::string> unit(const std::vector<u32>& funcs) override {
    if (hooksOnly_) return hookUnit(funcs);
    std::string defs;
    std::set<u32> callees;
    std::set<std::string> hles;
    for (u32 i : funcs) {
      const Function& f = prog_.funcs[i];
      if (f.hooked) {
        const std::string& g = prog_.hookName.at(f.entry);
        hles.insert(g);
        defs += "\n// " + f.name + ": hooked\nvoid " + fnName(f.entry) + "(Ctx& ctx) { hle_" + g + "(ctx); }\n";
      }
      FnWriter w(prog_, img_, f, f.hooked);
      auto text = w.write();
      if (!text.value) return text;
      callees.insert(w.callees.begin(), w.callees.end());
      hles.insert(w.hooks.begin(), w.hooks.end());
      defs += "\n" + *text.value;
    }
    std::string out =
        "// Translated guest code, generated by recomp. Do not edit.\n#include \"runtime/contract.h\"\n\n"
        "namespace rt {\n\n";
    for (const std::string& h : hles) out += "void hle_" + h + "(Ctx&);\n";
    for (u32 c : callees) out += "void " + fnName(c) + "(Ctx&);\n";
    return {out + defs + "\n}  // namespace rt\n", ""};
  }

  std::string table(const std::vector<ModuleDigest>& modules) override {
    char b[256];
    std::string out =
        "// Tables of the translated code, generated by recomp. Do not edit.\n#include \"runtime/tables.h\"\n\n"
        "namespace rt {\n\n";
    std::vector<Function> listed;
    for (const Function& f : prog_.funcs)
      if (!hooksOnly_ || f.hooked) listed.push_back(f);
    for (const Function& f : listed) {
      out += "void " + fnName(f.entry) + "(Ctx&);\n";
      if (f.hooked) out += "void " + fnName(f.entry) + "_orig(Ctx&);\n";
    }
    u32 n = u32(listed.size());
    snprintf(b, sizeof b, "\nextern const u32 g_funcCount = %u;\n\nextern const FuncRange g_funcRange[%u] = {\n", n,
             n ? n : 1);
    out += b;
    for (const Function& f : listed) {
      snprintf(b, sizeof b, "    {0x%08X, 0x%08X, 0x%016llXull},\n", f.start, f.end, (unsigned long long)f.digest);
      out += b;
    }
    snprintf(b, sizeof b,
             "};\n\nextern const u64 g_dolHash = 0x%016llXull;\n\nextern const FuncEntry g_funcTable[%u] = {\n",
             (unsigned long long)prog_.dolHash, n ? n : 1);
    out += b;
    for (const Function& f : listed) {
      snprintf(b, sizeof b, "    {0x%08X, %s},\n", f.entry, fnName(f.entry).c_str());
      out += b;
    }
    out += "};\n\nextern const SymName g_symNames[] = {\n";
    for (const Symbol& s : prog_.symbols) {
      snprintf(b, sizeof b, "    {0x%08X, \"", s.addr);
      out += b + escaped(s.name) + "\"},\n";
    }
    out += "    {0, nullptr},\n};\n\nextern const FuncEntry g_origTable[] = {\n";
    for (const Function& f : listed) {
      if (!f.hooked) continue;
      snprintf(b, sizeof b, "    {0x%08X, %s_orig},\n", f.entry, fnName(f.entry).c_str());
      out += b;
    }
    out += "    {0, nullptr},\n};\n\nextern const RelModule g_relModules[] = {\n";
    for (const ModuleDigest& m : modules) {
      snprintf(b, sizeof b, "    {0x%08X, 0x%08X, \"%s\", 0x%016llXull},\n", m.row.loadAddr, m.row.bssAddr,
               escaped(m.row.path).c_str(), (unsigned long long)m.digest);
      out += b;
    }
    snprintf(b, sizeof b, "    {0, 0, nullptr, 0},\n};\n\nu8 g_fnFlags[%u];\n\n}  // namespace rt\n", n ? n : 1);
    return out + b;
  }

 private:
  // Only the hooks: their stubs, and the kept bodies run by the interpreter.
  Result<std::string> hookUnit(const std::vector<u32>& funcs) {
    std::string out =
        "// Hooks of the interpreted build, generated by recomp. Do not edit.\n#include \"runtime/contract.h\"\n\n"
        "namespace rt {\n\nvoid interpretFunction(Ctx&, u32);\n";
    for (u32 i : funcs) {
      const Function& f = prog_.funcs[i];
      if (!f.hooked) continue;
      const std::string& g = prog_.hookName.at(f.entry);
      out += "\n// " + f.name + ": hooked\nvoid hle_" + g + "(Ctx&);\nvoid " + fnName(f.entry) + "(Ctx& ctx) { hle_" +
             g + "(ctx); }\nvoid " + fnName(f.entry) + "_orig(Ctx& ctx) { interpretFunction(ctx, 0x" + hex8(f.entry) +
             "); }\n";
    }
    return {out + "\n}  // namespace rt\n", ""};
  }

  const Program& prog_;
  const Image& img_;
  bool hooksOnly_;
};

}  // namespace

std::unique_ptr<Emitter> makeCppEmitter(const Program& prog, const Image& img, bool hooksOnly) {
  return std::make_unique<CppEmitter>(prog, img, hooksOnly);
}

}  // namespace recomp
