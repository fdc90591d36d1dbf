// Until the menu exists: the call is only noted.
#include "runtime/hw/gfx_calls.h"
#include "runtime/standins/record.h"

namespace rt::gfx {

void setXfbScaleX(float) { standin::record("gfx::setXfbScaleX"); }

}  // namespace rt::gfx
