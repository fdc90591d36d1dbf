// Branches: jumps inside the function, calls, returns, tail calls and
// indirect branches through the count and link registers.
#include "fnwriter.h"

namespace recomp {

using ppc::Op;

// Writes the C++ text for one branch or invalid word and returns true; false means the operation
// is not handled here and nothing was written. An empty string from cond means the branch needs no
// test.
bool FnWriter::emitBranch(const Insn& x) {
  const ppc::Inst& in = x.in;
  const std::string next = hexu(x.pc + 4);
  switch (x.op) {
    // Branches.
    case Op::b: {
      u32 t = (in.aa() ? 0 : x.pc) + in.li();
      if (in.lk()) {
        callees.insert(t);
        // The link register is set ahead of the call, so the callee finds its return address in
        // the context.
        put("ctx.lr = " + next + "; " + wb() + " " + fnName(t) + "(ctx); " + rl(writesOf(t), keepAfterHere(true)));
        synced();
      } else {
        put(jump(x.pc, t));
      }
      return true;
    }
    case Op::bc: {
      u32 t = (in.aa() ? 0 : x.pc) + in.bd();
      std::string c = cond(in, true);
      if (in.lk()) {
        callees.insert(t);
        Code call = wb() + " " + fnName(t) + "(ctx); " + rl(writesOf(t), keepAfterHere(c.empty()));
        put("ctx.lr = " + next + "; " + (c.empty() ? call : "if (" + c + ") { " + call + " }"));
        // Left out after a conditional call, since the path that skips the call never runs its
        // text.
        if (c.empty()) synced();
      } else {
        Code j = jump(x.pc, t);
        put(c.empty() ? j : "if (" + c + ") { " + j + " }");
      }
      return true;
    }
    case Op::bclr: {
      std::string c = cond(in, true);
      if (in.lk()) {
        Code call = wb() + " dispatch(ctx, t); " + rl(Writes{0, 0, true}, keepAfterHere(c.empty()));
        // The old link register is copied to t first, because the instruction jumps to it and also
        // replaces it with the return address.
        put("{ u32 t = ctx.lr; ctx.lr = " + next + "; " + (c.empty() ? call : "if (" + c + ") { " + call + " }") +
            " }");
        if (c.empty()) synced();
      } else {
        // The caller may read any condition field, so the edge covers them all, just as liveness
        // takes them all as live at a return.
        Code ret = crEdge(kCrAll) + wb() + " return;";
        put(c.empty() ? ret : "if (" + c + ") { " + ret + " }");
      }
      return true;
    }
    case Op::bcctr: {
      std::string c = cond(in, false);
      auto direct = knownCtrEntry();
      // The emitter declares each function listed in callees, which the direct call needs to
      // compile.
      if (direct) callees.insert(*direct);
      if (in.lk()) {
        Code call = wb() + " " + (direct ? fnName(*direct) + "(ctx); " : "dispatch(ctx, " + CTR() + "); ") +
                           rl(direct ? writesOf(*direct) : Writes{0, 0, true}, keepAfterHere(c.empty()));
        put("ctx.lr = " + next + "; " + (c.empty() ? call : "if (" + c + ") { " + call + " }"));
        if (c.empty()) synced();
      } else {
        Code tail =
            crEdge(kCrAll) + wb() + " " + (direct ? fnName(*direct) + "(ctx);" : "dispatch(ctx, " + CTR() + ");") + " return;";
        // Recorded only for an unconditional jump without link whose entry is unknown.
        if (!direct && c.empty()) dispatched.push_back(x.pc);
        put(c.empty() ? tail : "if (" + c + ") { " + tail + " }");
      }
      return true;
    }
    case Op::invalid: {
      char b[64];
      snprintf(b, sizeof b, " illegal(ctx, %s, 0x%08X);", x.pcs.c_str(), x.word);
      put(wb() + b);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace recomp
