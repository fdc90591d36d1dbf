// Stand-in for the GX FIFO until it is built: the command processor's and
// the FIFO's registers hold what is written; gather-pipe bytes are dropped.
#include "runtime/hw/gx_fifo.h"

#include "runtime/log.h"

namespace rt {

namespace {

struct GxState {
  u16 cp[64];
  u32 pi[8];  // PI offsets 0x00-0x1C by offset / 4
  u32 droppedWrites;
};

GxState s_gx;

}  // namespace

void gxInit() {}

void gxFifoWrite(u32, int) {
  if (s_gx.droppedWrites++ == 0) logf("gx", "gather pipe writes are dropped: no command processor yet");
}

u16 gxCpRead(u32 offset) { return s_gx.cp[(offset & 0x7E) >> 1]; }
void gxCpWrite(u32 offset, u16 value) { s_gx.cp[(offset & 0x7E) >> 1] = value; }
u32 gxPiRead(u32 offset) { return s_gx.pi[(offset >> 2) & 7]; }
void gxPiWrite(u32 offset, u32 value) { s_gx.pi[(offset >> 2) & 7] = value; }

}  // namespace rt
