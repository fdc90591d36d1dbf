// Until the disc interface takes menu picks there is no disc change to retry.
#include "runtime/frame_calls.h"
#include "runtime/standins/record.h"

namespace rt {

void diRetryDiscChange() { standin::record("diRetryDiscChange"); }

}  // namespace rt
