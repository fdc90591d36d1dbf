// The bridge's steps that belong to the pieces above it: the menu, the
// launcher, the touch controls, HUD anchoring, the prompt textures and the
// widescreen re-sends. Where a piece is missing its stand-in says once what
// it does not do.
#include <string>

#include "runtime/base/types.h"

namespace rt {
// The logo and intro skip hides the picture.
bool cinematicSkip();
}  // namespace rt

namespace rt::gfx {
// The menu's letterbox follows the XFB's line count.
void applyLetterboxFill();
// The prompt pieces look at the game's own prompt textures as they are described.
void buttonIconsNoteTexture(u32 format, u32 width, u32 height, const u8* data, u32 bytes);
void promptTextNoteTexture(u32 format, u32 width, u32 height, const u8* data, u32 bytes, u32 tlutFormat, const u8* tlut,
                           u32 tlutEntries);
void buttonIconsUpdate();
void promptTextUpdate();

// The menu's side of start-up and of each frame.
void menuImGuiInit(const void* windowSize);
int uberShaderMode();
void applyDisplaySettings();
// The launcher: the disc chosen at start-up and why; enters launcher mode;
// one launcher frame inside an open frame, true when the game is to start;
// the disc 1 it settled on.
void launcherSetDisc(const std::string& discPath, const std::string& note);
void launcherOpen();
bool launcherFrame();
std::string launcherDisc();
bool launcherShowing();
void drawShaderProgress(u32 built, u32 total, u64 filesDone, u64 filesTotal, u64 bytesHeld);
void menuDraw();
void touchDraw();
void menuEvent(const void* sdlEvent);
void touchEvent(const void* sdlEvent);
// Hands the touch controls' merge to player input.
void touchRegister();
void touchScriptTick();
void hudFrameEnd(bool worldShown);
}  // namespace rt::gfx

namespace rt::gfx::detail {

void resetNeighbours();

}  // namespace rt::gfx::detail
