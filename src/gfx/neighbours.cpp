// Until the touch controls, launcher and the widescreen re-sends are built:
// the least the bridge needs of them. The menu's side is in src/menu, or its stand-in in
// qv_standins.
#include "gfx/neighbours.h"

#include <cstdlib>

#include "gfx/bridge_internal.h"
#include "runtime/base/log.h"
#include "runtime/settings/settings.h"

namespace rt::gfx {

void launcherSetDisc(const std::string&, const std::string&) {}

void touchDraw() {}
void touchEvent(const void*) {}
void touchScriptTick() {}

}  // namespace rt::gfx
