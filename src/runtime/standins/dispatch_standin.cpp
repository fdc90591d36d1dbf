// Until the function table and the interpreter exist, no guest code runs.
#include "runtime/dispatch.h"
#include "runtime/log.h"

namespace rt {

HostFn lookupOrig(u32) { return nullptr; }

void dispatch(Ctx&, u32 ea) { fatal("no code for guest address %08X (the function table is not available)", ea); }

void interpret(Ctx&, u32 ea) { fatal("no interpreter for guest address %08X", ea); }

}  // namespace rt
