// The game's MusyX command-list builder, run with its start time zeroed:
// the list is carried out at once here, so a late start changes nothing.
#include "runtime/audio/musyx.h"
#include "runtime/base/log.h"
#include "runtime/cpu/dispatch.h"

namespace rt {

void hle_salBuildCommandList(Ctx& ctx) {
  static const HostFn orig = [] {
    const u32 addr = gameSym("salBuildCommandList");
    const HostFn fn = addr ? lookupOrig(addr) : nullptr;
    if (!fn) fatal("hle_salBuildCommandList: salBuildCommandList is not hooked at its symbols.txt address");
    return fn;
  }();
  static u32 lateLogged = 0;
  if (ctx.gpr[4] > 3000 && lateLogged < 20) {
    ++lateLogged;
    logf("musyx", "command list started %u us after the AI interrupt (ignored)", ctx.gpr[4]);
  }
  ctx.gpr[4] = 0;
  orig(ctx);
}

}  // namespace rt
