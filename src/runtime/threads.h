#pragma once
// Guest threads as the rest of the runtime sees them.
#include <string>

#include "runtime/ctx.h"

namespace rt {

// The context of the fiber that runs now.
Ctx& curCtx();

// Backtrace text of the running fiber; empty before the threads exist.
std::string guestBacktrace();

}  // namespace rt
