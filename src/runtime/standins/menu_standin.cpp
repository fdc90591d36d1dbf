// The menu's side of the bridge for programs and tests linked without the
// menu (qv_menu, which the program links ahead of this): nothing is drawn
// over the picture and the display settings keep zezedo's defaults. Weak,
// so that a link that brings both keeps the menu's.
#include <cstdlib>
#include <string>

#include "gfx/neighbours.h"
#include "runtime/base/log.h"
#include "runtime/settings/settings.h"
#include "runtime/standins/record.h"

namespace rt::gfx {

namespace {
void once(bool& said, const char* text) {
  if (said) return;
  said = true;
  logf("gfx", "%s", text);
}
bool s_style, s_display, s_progress, s_overlays, s_launcher;
std::string s_disc;
}  // namespace

[[gnu::weak]] void menuImGuiInit(const void*) {
  once(s_style, "the menu is not in this build: ImGui keeps its default style");
}

[[gnu::weak]] int uberShaderMode() {
  if (const char* v = getenv("J5_UBER")) return atoi(v);
  return settings::get().ubershaders ? 1 : 0;
}

[[gnu::weak]] void applyDisplaySettings() {
  once(s_display, "display settings are not handed to zezedo: it keeps its defaults");
}
[[gnu::weak]] void applyLetterboxFill() {}

[[gnu::weak]] void drawShaderProgress(u32, u32, u64, u64, u64) {
  once(s_progress, "the shader progress screen is not in this build: the wait shows an empty frame");
}

[[gnu::weak]] void menuDraw() {
  standin::record("gfx::menuDraw");
  once(s_overlays, "the menu, frame-rate and toast overlays are not in this build");
}
[[gnu::weak]] bool popupShowing() { return false; }
[[gnu::weak]] void menuEvent(const void*) {}
[[gnu::weak]] void touchEvent(const void*) {}
[[gnu::weak]] void touchDraw() {}
[[gnu::weak]] bool touchEditing() { return false; }
[[gnu::weak]] void touchScriptTick() {}

// Without the menu there is nobody to ask: the disc of the start-up goes on.
[[gnu::weak]] void launcherSetDisc(const std::string& discPath, const std::string&) { s_disc = discPath; }
[[gnu::weak]] void launcherOpen() {
  once(s_launcher, "the launcher is not in this build: the start goes on with the disc it was given");
}
[[gnu::weak]] bool launcherFrame() { return true; }
[[gnu::weak]] std::string launcherDisc() { return s_disc; }
[[gnu::weak]] bool launcherShowing() { return false; }
[[gnu::weak]] void hudFrameEnd(bool) {}

}  // namespace rt::gfx
