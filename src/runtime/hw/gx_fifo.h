#pragma once
// The GX FIFO and command processor as the register window and the SPR
// store reach them.
#include "runtime/types.h"

namespace rt {

// Reads the FIFO's switches; once, from hwInit.
void gxInit();
// A guest store of `size` bytes to the write-gather pipe.
void gxFifoWrite(u32 value, int size);
// Drops the gather pipe's pending bytes (the guest moved the pipe).
void gxResetGatherPipe();
// Command-processor registers, 16-bit, at 0xCC000000 + offset.
u16 gxCpRead(u32 offset);
void gxCpWrite(u32 offset, u16 value);
// The FIFO registers of the processor interface (offsets 0x0C-0x18).
u32 gxPiRead(u32 offset);
void gxPiWrite(u32 offset, u32 value);

}  // namespace rt
