// Until the achievements client exists there is nothing to pump.
#include "session/frame_calls.h"
#include "runtime/standins/record.h"

namespace rt::ra {

void frame() { standin::record("ra::frame"); }

}  // namespace rt::ra
