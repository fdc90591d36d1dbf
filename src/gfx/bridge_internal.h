#pragma once
// What the filter's steps share inside the bridge.
#include "gfx/bridge.h"
#include "zezedo/commands.hpp"
#include "zezedo/fifo.hpp"

namespace rt::gfx::detail {

Shadow& mutableShadow();

// The screen-space and fill marker windows (saved with the bridge's state).
struct Windows {
  u8 screenSpace, fill;
};
Windows& windows();
FrameDraws& mutableFrameDraws();

namespace fifo = zezedo::gx::fifo;

// Head of every zezedo extension command.
inline void aur(u16 sub) {
  fifo::write_u8(0x50);
  fifo::write_u16(sub);
}

// A BP word stored whole by zezedo whatever mask the game left pending.
inline void bpFull(u32 word) {
  fifo::write_u8(0x61);
  fifo::write_u32(0xFE000000 | kBpMaskAll);
  fifo::write_u8(0x61);
  fifo::write_u32(word);
}

// Array `index` handed to zezedo as a host pointer covering `needed` bytes.
void sendArray(u32 index, u32 needed);
// The arrays a draw reaches through indices.
void sendDrawArrays(const u8* cmd, u32 len);
// Palettes and textures of the eight texture maps.
void prepareTextures();
// BP 0x65 (stored value): kept for the palette hand-over, never forwarded.
void recordPaletteLoad(u32 value);
void resetTextures();
// The arrays' one-time notices only.
void resetTextureNotices();

// BP 0x52 (stored value, the game's command): the copy described, then forwarded.
void copyExecute(u32 value, const u8* cmd, u32 len);
void copiesFrameEnded();
// After a replay: no hidden-XFB run, no last picture.
void copiesReplayed();
void resetCopies();

// The first command after a frame end opens the next zezedo frame.
void ensureFrame();
bool frameOpen();
// The filter's own per-frame counts start again; the frame counter moves.
void countFrameEnded();
void resetFrame();

// The widescreen fixes: marker windows, the overlay pass's ring and scope
// draws, the 2-D mode and fill window, the box offset's re-sends.
void markerWrite(u32 value);
// True when the draw is a ring quad inside the drop window.
bool classifyOverlay(const u8* cmd, u32 len);
void sendScreenMode();
// Writes the rewritten scope quad; false when the draw goes as received.
bool writeDraw(const u8* cmd, u32 len);
void extendFullScreenQuad(const u8* cmd, u32 len);
void sendScissor();
void sendViewport();
void sendProjection(bool mirror, f32 dx, f32 centre);
void boxOffsetWrite();
bool boxOffsetActive();
// Forwards an XF load at `addr` of `words` words with the re-sends it needs.
void xfLoadSent(const u8* cmd, u32 len, u32 addr, u32 words);
void resetWidescreen();
void clearBoxOffset();

// The draw samples the radio snapshot texture on TEV stage 0.
bool radioPictureDraw();
// Copy textures overwritten while no frame was open are dropped now.
void frameOpened();
void resetReadback();
void dropRadioPicture();

// Menu tiling's steps around a draw and a copy, and at the frame's end.
void seamBlend();
void seamBeforeDraw();
void seamBeforeCopy();
void tilingAfterDraw(const u8* cmd, u32 len);
void tilingFrameEnded(u64 counterBefore);
void resetTiling();

// The J5_GFX_TEST picture into the frame just opened.
void emitTestPicture();
// J5_FRAME_DUMP=dir: the picture the frame just ended presented, as
// dir/frame_NNNNN.png (NNNNN the bridge's frame count).
void dumpPresentedFrame();

// The diagnostic switches.
void dumpStep(const u8* cmd, u32 len);
void dumpCommand(const u8* cmd, u32 len);
bool skipDraw(u8 opcode, u32 drawIndex);
// True when the override took the register (written with bpFull).
bool overrideBp(u32 reg, u32 value);
void mergeBreak();
void resetSwitches();

}  // namespace rt::gfx::detail
