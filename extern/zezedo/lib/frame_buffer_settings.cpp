// The EFB's scale, display aspect and fit-to-window flag as the host sets
// them. The frame-buffer size does not follow them until the EFB size
// state lands; each change is announced all the same.

#include "log_limit.hpp"
#include "logging.hpp"
#include "window.hpp"

namespace zezedo::window {

namespace {

constexpr Module Log{"zezedo::window"};
RepeatLimit sNotApplied{1};

struct FrameBufferSettings {
  float scale = 1;
  float displayAspect = 0;
  bool aspectFit = true;
};
FrameBufferSettings sSettings;

template <typename T>
void set(T& field, T value) {
  if (field == value) return;
  field = value;
  if (sNotApplied.allow()) Log.warn("frame-buffer scale and aspect are kept but do not size the frame buffer yet");
  notify_frame_buffer_change();
}

}  // namespace

void set_frame_buffer_scale(float scale) { set(sSettings.scale, scale); }
void set_frame_buffer_display_aspect(float aspect) { set(sSettings.displayAspect, aspect); }
void set_frame_buffer_aspect_fit(bool fit) { set(sSettings.aspectFit, fit); }
bool frame_buffer_aspect_fit() { return sSettings.aspectFit; }

}  // namespace zezedo::window
