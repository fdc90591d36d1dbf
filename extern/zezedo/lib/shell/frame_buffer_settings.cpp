// The EFB's scale, display aspect and fit-to-window flag as the host sets
// them: kept by the EFB size state, which sizes the next frame's EFB; each
// change is announced to the host.

#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/shell/window.hpp"

namespace zezedo::window {

namespace {
bool sAspectFit = false;
}

void set_frame_buffer_scale(float scale) {
  if (gfx::efb::set_scale(scale)) notify_frame_buffer_change();
}
void set_frame_buffer_display_aspect(float aspect) {
  if (gfx::efb::set_display_aspect(aspect)) notify_frame_buffer_change();
}
void set_frame_buffer_aspect_fit(bool fit) {
  sAspectFit = fit;
  if (gfx::efb::set_aspect_fit(fit)) notify_frame_buffer_change();
}
bool frame_buffer_aspect_fit() { return sAspectFit; }

}  // namespace zezedo::window
