// Until arrays, palettes, textures, copies, frames and FIFO synchronisation
// are built: the least the filter needs, each saying once what it skips.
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
Once s_arrays, s_drawArrays, s_textures, s_palettes, s_copies, s_frames, s_sync;

}  // namespace

void ensureFrame() {
  if (s_frameOpen) return;
  s_frameOpen = true;
  s_frames("frames are counted by the bridge but zezedo frames are not opened or ended yet");
}

void frameEnded() { s_frameOpen = false; }

void sendArray(u32, u32) {
  s_arrays("arrays are not handed to zezedo yet: indexed XF loads reach it without their source");
}

void sendDrawArrays(u8 opcode) {
  // Only draws that index an array lose anything: the high bit of a
  // two-bit attribute field marks an index.
  if ((shadow().vcdLo & 0x15400) == 0 && (shadow().vcdHi & 0xAAAA) == 0) return;
  (void)opcode;
  s_drawArrays("vertex arrays are not handed to zezedo yet: indexed draws are dropped by zezedo");
}

void sendTextures() {
  for (const TexMap& t : shadow().tex)
    if (t.dirty && t.frame == ~0ull) return s_textures("textures are not handed to zezedo yet");
}

void recordPaletteLoad(u32) { s_palettes("palette loads are kept back but palettes are not handed to zezedo yet"); }

void noteCopy(u32) { s_copies("copies go to zezedo as the game wrote them: no display-copy decisions yet"); }

void resetNeighbours() {
  s_frameOpen = false;
  s_arrays = s_drawArrays = s_textures = s_palettes = s_copies = s_frames = s_sync = Once{};
}

void syncNotice() { s_sync("the FIFO is not synchronised with zezedo's worker yet"); }

}  // namespace detail

void gpSync() { detail::syncNotice(); }

}  // namespace rt::gfx
