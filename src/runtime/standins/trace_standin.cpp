// Until the call trace and store watch exist: no watch, an empty ring.
#include "runtime/trace.h"

namespace rt {

u8 g_watch = 0;

void watchStore(u32, u32, u32) {}
void printTraceRing(FILE*, int) {}
std::string traceRing(int) { return {}; }

}  // namespace rt
