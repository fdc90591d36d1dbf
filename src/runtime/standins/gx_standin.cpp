// Until the GX FIFO exists there is no gather pipe to reset.
#include "runtime/hw/gx_fifo.h"

namespace rt {

void gxResetGatherPipe() {}

}  // namespace rt
