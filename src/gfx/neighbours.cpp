// Until the menu, touch controls, launcher, texture packs, HUD anchoring,
// hotkeys, the widescreen re-sends and the prompt textures are built: the
// least the bridge needs of them, each saying once what it skips.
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
Once s_copies, s_prompts, s_menu, s_overlays, s_events, s_display, s_packs, s_hud, s_progress, s_hotkeys;

void resetNeighbours() {
  s_copies = s_prompts = s_menu = s_overlays = s_events = s_display = s_packs = s_hud = s_progress = s_hotkeys = Once{};
}

}  // namespace detail

using detail::s_prompts;

void applyLetterboxFill() { detail::s_copies("the letterbox fill does not follow the XFB's line count yet"); }

void buttonIconsNoteTexture(u32, u32, u32, const u8*, u32) { s_prompts("the game's prompt textures are not replaced yet"); }
void promptTextNoteTexture(u32, u32, u32, const u8*, u32, u32, const u8*, u32) {
  s_prompts("the game's prompt textures are not replaced yet");
}
void buttonIconsUpdate() { s_prompts("the game's prompt textures are not replaced yet"); }
void promptTextUpdate() { s_prompts("the game's prompt textures are not replaced yet"); }

void menuImGuiInit(const void*) { detail::s_menu("the menu is not in this build: ImGui keeps its default style"); }

int uberShaderMode() {
  if (const char* v = getenv("J5_UBER")) return atoi(v);
  return settings::get().ubershaders ? 1 : 0;
}

void applyDisplaySettings() {
  detail::s_display("display settings are not handed to zezedo yet: it keeps its defaults");
}

void launcherSetDisc(const std::string&, const std::string&) {}

void drawShaderProgress(u32, u32, u64, u64, u64) {
  detail::s_progress("the shader progress screen is not drawn yet: the wait shows an empty frame");
}

void menuDraw() { detail::s_overlays("the menu, frame-rate and toast overlays are not drawn yet"); }
void touchDraw() {}
void menuEvent(const void*) { detail::s_events("the menu and touch controls do not take window events yet"); }
void touchEvent(const void*) {}
void touchScriptTick() {}
void hudFrameEnd(bool) { detail::s_hud("HUD anchoring gets no per-frame verdict yet"); }

}  // namespace rt::gfx

namespace rt::mods {
bool portable() { return false; }
void texturesInit() { gfx::detail::s_packs("texture packs are not loaded in this build"); }
void textureFrame(bool) { gfx::detail::s_packs("texture packs are not loaded in this build"); }
u32 loadedTextureCount() { return 0; }
std::string textureStats() { return {}; }
}  // namespace rt::mods

namespace rt::hotkeys {
void tick() { gfx::detail::s_hotkeys("hotkeys are not read yet"); }
}  // namespace rt::hotkeys
