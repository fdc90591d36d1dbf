// The save-state call table lives here, below every layer that fills it, so
// a program without save states still links the layers that do.
#include "runtime/base/state.h"

namespace rt::state {

UpperCalls g_sectionCalls;

}  // namespace rt::state
