// The bridge's steps that belong to pieces still to come: the menu, touch
// controls, launcher, HUD anchoring and the widescreen re-sends.
#include <string>

#include "runtime/base/types.h"

namespace rt {
// The logo and intro skip hides the picture.
bool cinematicSkip();
}  // namespace rt

namespace rt::gfx {
// The menu's letterbox follows the XFB's line count.
void applyLetterboxFill();
// The menu's side of start-up and of each frame.
void menuImGuiInit(const void* windowSize);
int uberShaderMode();
void applyDisplaySettings();
void launcherSetDisc(const std::string& discPath, const std::string& note);
void drawShaderProgress(u32 built, u32 total, u64 filesDone, u64 filesTotal, u64 bytesHeld);
void menuDraw();
void touchDraw();
void menuEvent(const void* sdlEvent);
void touchEvent(const void* sdlEvent);
void touchScriptTick();
void hudFrameEnd(bool worldShown);
}  // namespace rt::gfx
