// The bridge's steps that belong to pieces still to come: the
// frame's opening and end, the prompt textures. Each logs once what it does
// not do yet.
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
}  // namespace rt::gfx

namespace rt::gfx::detail {

// The first command after a frame end opens the next zezedo frame.
void ensureFrame();
void frameEnded();
bool frameOpen();
// Scissor, viewport and projection as the widescreen step sends them.
void resendPlacement();
void resetNeighbours();

}  // namespace rt::gfx::detail
