// The retrace count and clock the client's tests drive.
#include "ra_fixture.h"

namespace ratest {
rt::u64 g_nowMs = 1000;
rt::u32 g_retraces = 0;
}  // namespace ratest

namespace rt {
u32 viRetraceCount() { return ratest::g_retraces; }
}  // namespace rt
