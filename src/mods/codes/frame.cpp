// One pass of the enabled codes over guest memory: once per retrace, and
// once at boot.
#include <unordered_set>

#include "mods/codes/codes_internal.h"
#include "runtime/base/log.h"
#include "runtime/cpu/codepatch.h"

namespace rt::mods {

namespace {

// A C0 block meets the safepoints of the interpreter, where the next
// retrace may come due: no pass inside a pass.
bool s_inside = false;
// Codes already said to write too much in a frame (once each per run).
std::unordered_set<std::string> s_overSaid;

}  // namespace

void codesPass(bool boot) {
  if (s_inside) return;
  // The menu or an import holds the list while it rewrites the file: this
  // retrace goes without codes rather than wait.
  std::unique_lock<std::mutex> hold(codesMutex(), std::try_to_lock);
  if (!hold.owns_lock()) return;
  s_inside = true;
  std::vector<Code>& codes = codesList();
  bool watching = false;
  for (const Code& c : codes) watching = watching || (c.enabled && c.runnable);
  codepatch::setWatching(watching);
  const Pass pass{boot};
  for (size_t i = 0; i < codes.size(); ++i) {
    Code& c = codes[i];
    if (!c.enabled || !c.runnable) continue;
    Budget budget;
    if (c.kind == kGecko) {
      if (!runGecko(c, pass, budget)) logf("mods", "code '%s' is stopped: %s", c.name.c_str(), c.why.c_str());
    } else if (c.kind == kActionReplay) {
      runActionReplay(c, budget);
    } else if (c.kind == kOnFrame) {
      runOnFrame(c);
    }
    if (budget.overBytes && s_overSaid.insert(std::to_string(c.kind) + ':' + c.name).second)
      logf("mods", "code '%s' writes more than 1 MiB in one frame: the rest of it is skipped in every frame",
           c.name.c_str());
  }
  s_inside = false;
}

void codesFrame() { codesPass(false); }

}  // namespace rt::mods
