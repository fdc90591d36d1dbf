// Until the graphics bridge is linked into the program: the calls are only
// noted. An object of its own, so the bridge's library replaces it whole.
#include "runtime/hw/gfx_calls.h"
#include "runtime/standins/record.h"

namespace rt::gfx {

void onCommand(const u8*, u32) { standin::record("gfx::onCommand"); }
void gpSync() { standin::record("gfx::gpSync"); }

}  // namespace rt::gfx
