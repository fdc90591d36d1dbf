// The frame-buffer calls that the initialisation sends its defaults with:
// the clear values and the display copy's source. Copy filters, gamma and
// the display copy's destination and scale have no register here; copies
// are resolved on the host at the render target's own size.

#include "dolphin/gx/gx_data.hpp"
#include "gx/command_processor.hpp"

using namespace zezedo::gx::console;
namespace fifo = zezedo::gx::fifo;

void GXSetCopyClear(GXColor color, uint32_t depth) {
  bp(0x4F, uint32_t(color.a) << 8 | color.r);
  bp(0x50, uint32_t(color.g) << 8 | color.b);
  bp(0x51, depth & 0xFFFFFF);
}

void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  fifo::write_u8(zezedo::gx::GX_CMD_ZEZEDO);
  fifo::write_u16(zezedo::gx::GX_ZEZEDO_DISP_COPY_SRC);
  fifo::write_u32(left);
  fifo::write_u32(top);
  fifo::write_u32(width);
  fifo::write_u32(height);
}

void GXSetDispCopyDst(uint16_t, uint16_t) {}
uint32_t GXSetDispCopyYScale(float) { return 0; }
void GXSetCopyFilter(bool, const uint8_t[12][2], bool, const uint8_t[7]) {}
void GXSetDispCopyGamma(uint32_t) {}
