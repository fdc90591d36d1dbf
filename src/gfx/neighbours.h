#pragma once
// The bridge's steps that belong to pieces still to come: arrays, palettes
// and textures, copies, the frame's opening and end. Each logs once what it
// does not do yet.
#include "runtime/base/types.h"

namespace rt {
// The logo and intro skip hides the picture.
bool cinematicSkip();
}  // namespace rt

namespace rt::gfx::detail {

// The first command after a frame end opens the next zezedo frame.
void ensureFrame();
void frameEnded();
// Array `index` handed to zezedo as a host pointer covering `needed` bytes.
void sendArray(u32 index, u32 needed);
// The arrays a draw's descriptor names as indexed.
void sendDrawArrays(u8 opcode);
// Palettes and textures of the eight texture maps.
void sendTextures();
// BP 0x65 (stored value): kept for the palette hand-over, never forwarded.
void recordPaletteLoad(u32 value);
// BP 0x52 (stored value): the EFB or display copy.
void noteCopy(u32 value);
void resetNeighbours();

}  // namespace rt::gfx::detail
