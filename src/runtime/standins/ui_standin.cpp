// Until the input layer lands, rumble goes nowhere.
#include "runtime/hw/hw_calls.h"

namespace rt {

void input::rumble(int, u32) {}

}  // namespace rt
