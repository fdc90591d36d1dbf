#pragma once
// The hardware state section "HW  ": every device's registers and state and
// the whole ARAM, in one fixed field order.
#include <functional>

#include "runtime/base/state.h"

namespace rt {

// A device's fields as read from a section, applied only once the whole
// section has been read and found sound.
using StateApply = std::function<void()>;

void hwSaveState(state::Writer& w);
// A cut, foreign or damaged section is refused whole: the reader's ok
// clears and every device stays as it was.
void hwLoadState(state::Reader& r);

}  // namespace rt
