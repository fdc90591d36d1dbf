// Until the graphics bridge and the menu exist: the calls are only noted.
#include "runtime/hw/gfx_calls.h"
#include "runtime/standins/record.h"

namespace rt::gfx {

void onCommand(const u8*, u32) { standin::record("gfx::onCommand"); }
void gpSync() { standin::record("gfx::gpSync"); }
void setXfbScaleX(float) { standin::record("gfx::setXfbScaleX"); }


}  // namespace rt::gfx
