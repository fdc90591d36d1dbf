// The game's hooks whose replacements have not been written yet. Each says
// once that it is not built and runs the game's own body, so a build from
// the player's disc links and plays as far as the game's code carries it.
#include <atomic>

#include "runtime/base/log.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/tables.h"

namespace rt {

namespace {

void keptBody(Ctx& ctx, const char* name, std::atomic<bool>& said) {
  if (!said.exchange(true, std::memory_order_relaxed))
    logf("hook", "%s: not built yet; the game's own code runs", name);
  u32 ea = gameSym(name);
  if (HostFn fn = lookupOrig(ea))
    fn(ctx);
  else
    interpret(ctx, ea);  // an interpreted build keeps no translated body
}

std::atomic<bool> s_osLink, s_padClamp, s_torture, s_radar, s_readCard, s_projection, s_overlay, s_xfb, s_changeDisk;

}  // namespace

// The game's own link, then the code check learns where the module's bss
// went (OSLink(module, bss) answers nonzero when it linked).
void hle_OSLink(Ctx& ctx) {
  const u32 module = ctx.gpr[3], bss = ctx.gpr[4];
  keptBody(ctx, "OSLink", s_osLink);
  if (ctx.gpr[3] != 0) codepatch::moduleLinked(module, bss);
}
void hle_PADClampCircle(Ctx& ctx) { keptBody(ctx, "PADClampCircle", s_padClamp); }
void hle_TortureUpdate(Ctx& ctx) { keptBody(ctx, "TortureUpdate", s_torture); }
void hle_RadarUpdate(Ctx& ctx) { keptBody(ctx, "RadarUpdate", s_radar); }
void hle_VesperineReadCard(Ctx& ctx) { keptBody(ctx, "VesperineReadCard", s_readCard); }
void hle_MakeProjection(Ctx& ctx) { keptBody(ctx, "MakeProjection", s_projection); }
void hle_OverlayDraw(Ctx& ctx) { keptBody(ctx, "OverlayDraw", s_overlay); }
void hle_XfbToTexture(Ctx& ctx) { keptBody(ctx, "XfbToTexture", s_xfb); }
void hle_DVDChangeDiskAsync(Ctx& ctx) { keptBody(ctx, "DVDChangeDiskAsync", s_changeDisk); }

}  // namespace rt
