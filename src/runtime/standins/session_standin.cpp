// Until the session's per-frame work exists the retrace ends with nothing.
#include "runtime/frame_calls.h"
#include "runtime/standins/record.h"

namespace rt {

void viFrameHook() { standin::record("viFrameHook"); }

}  // namespace rt
