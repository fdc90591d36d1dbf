// Until frames, the widescreen re-sends and the prompt textures are
// built: the least the filter needs, each saying once what it skips.
#include "gfx/neighbours.h"

#include "gfx/bridge_internal.h"
#include "runtime/base/log.h"

namespace rt::gfx {
namespace detail {
namespace {

bool s_frameOpen = false;

// One line per site and run.
struct Once {
  bool said = false;
  void operator()(const char* text) {
    if (said) return;
    said = true;
    logf("gfx", "%s", text);
  }
};
Once s_copies, s_frames, s_resend, s_prompts;

}  // namespace

void ensureFrame() {
  if (s_frameOpen) return;
  s_frameOpen = true;
  s_frames("frames are counted by the bridge but zezedo frames are not opened or ended yet");
}

void frameEnded() { s_frameOpen = false; }

void resetNeighbours() {
  s_frameOpen = false;
  s_copies = s_frames = s_resend = s_prompts = Once{};
}

bool frameOpen() { return s_frameOpen; }

void resendPlacement() {
  s_resend("a replay does not re-send scissor, viewport and projection with the widescreen fixes yet");
}

}  // namespace detail

void applyLetterboxFill() { detail::s_copies("the letterbox fill does not follow the XFB's line count yet"); }

void buttonIconsNoteTexture(u32, u32, u32, const u8*, u32) {
  detail::s_prompts("the game's prompt textures are not replaced yet");
}
void promptTextNoteTexture(u32, u32, u32, const u8*, u32, u32, const u8*, u32) {
  detail::s_prompts("the game's prompt textures are not replaced yet");
}

}  // namespace rt::gfx
