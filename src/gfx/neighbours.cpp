// Until the widescreen re-sends and the prompt
// textures are built: the least the bridge needs of them, each saying once
// what it skips. The menu's side is in src/menu, or its stand-in in
// qv_standins.
#include "gfx/neighbours.h"

#include <cstdlib>

#include "gfx/bridge_internal.h"
#include "runtime/base/log.h"
#include "runtime/settings/settings.h"

namespace rt::gfx {
namespace detail {

// One line per site and run.
struct Once {
  bool said = false;
  void operator()(const char* text) {
    if (said) return;
    said = true;
    logf("gfx", "%s", text);
  }
};
Once s_prompts;

void resetNeighbours() { s_prompts = Once{}; }

}  // namespace detail

using detail::s_prompts;

void buttonIconsNoteTexture(u32, u32, u32, const u8*, u32) {
  s_prompts("the game's prompt textures are not replaced yet");
}
void promptTextNoteTexture(u32, u32, u32, const u8*, u32, u32, const u8*, u32) {
  s_prompts("the game's prompt textures are not replaced yet");
}
void buttonIconsUpdate() { s_prompts("the game's prompt textures are not replaced yet"); }
void promptTextUpdate() { s_prompts("the game's prompt textures are not replaced yet"); }


}  // namespace rt::gfx
