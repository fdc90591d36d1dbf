// Tests that run the retrace without the session library see its per-frame
// hook as a noted call. A test that links qv_session gets the real hook.
#include "runtime/hw/frame_calls.h"
#include "runtime/standins/record.h"

namespace rt {

void viFrameHook() { standin::record("viFrameHook"); }

}  // namespace rt
