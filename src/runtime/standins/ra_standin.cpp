// Until the achievements client exists there is nothing to pump.
#include "runtime/standins/record.h"
#include "session/frame_calls.h"

namespace rt::ra {

void frame() { standin::record("ra::frame"); }

}  // namespace rt::ra
