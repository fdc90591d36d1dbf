// Until the menu's toasts and the input layer land: a toast goes to the log,
// rumble goes nowhere.
#include "runtime/hw/hw_calls.h"
#include "runtime/log.h"

namespace rt {

void gfx::toast(const std::string& text, f64) { logf("toast", "%s", text.c_str()); }
void input::rumble(int, u32) {}

}  // namespace rt
