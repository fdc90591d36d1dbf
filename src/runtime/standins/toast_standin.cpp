// Until the menu draws toasts, the player's messages at least reach the log.
// A file of its own, so device tests can fake toasts alone.
#include "runtime/base/log.h"
#include "runtime/hw/gfx_calls.h"
#include "runtime/standins/record.h"

namespace rt::gfx {

void toast(const std::string& text, f64) {
  standin::record("gfx::toast");
  logf("toast", "%s", text.c_str());
}

}  // namespace rt::gfx
