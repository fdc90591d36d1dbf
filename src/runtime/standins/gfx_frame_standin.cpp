// Until the graphics bridge is linked into the program: the retrace work is
// only noted. An object of its own, so the bridge's frame code replaces it whole.
#include "runtime/standins/record.h"
#include "session/startup_calls.h"

namespace rt::gfx {

void vblank() { standin::record("gfx::vblank"); }
u64 frames() { return 0; }
std::string stats() { return "no graphics layer"; }

}  // namespace rt::gfx
