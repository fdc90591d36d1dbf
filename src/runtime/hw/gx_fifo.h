#pragma once
// The GX FIFO and command processor: guest stores to the write-gather pipe
// become bursts in the CPU FIFO, and the command processor hands every
// complete command, display lists expanded, to the graphics bridge's sink.
#include "runtime/base/state.h"
#include "runtime/base/types.h"
#include "runtime/cpu/cpu_calls.h"

namespace rt {

// Cumulative counters, never reset.
struct GxStats {
  u64 bytes;    // bytes stored to the gather pipe
  u64 draws;    // draw commands (0x80-0xBF)
  u64 verts;    // vertices announced by draws
  u64 bp;       // BP register loads
  u64 xf;       // XF loads
  u64 cp;       // CP register loads
  u64 dl;       // display-list calls
  u64 unknown;  // bytes taken as unknown opcodes
};

// One complete command as it stood in the FIFO or a display list; the
// pointer is valid only during the call.
using GxSink = void (*)(const u8* command, u32 length);
using GxSyncHook = void (*)();

// Reads the FIFO's switches; once, from hwInit.
void gxInit();
// Back to the power-on state (no FIFO, nothing pending); keeps the sink,
// the sync hook and the counters.
void gxReset();
void gxSetSink(GxSink sink);
void gxSetSyncHook(GxSyncHook hook);
const GxStats* gxStats();

// A guest store of `size` (1, 2 or 4) bytes to the write-gather pipe.
void gxFifoWrite(u32 value, int size);
// Pads the pending bytes to a full line with NOPs and emits it.
void gxFlushGatherPipe();
// gxResetGatherPipe, which the processor calls, is in runtime/cpu/cpu_calls.h.

// Command-processor registers, 16-bit, at 0xCC000000 + offset.
u16 gxCpRead(u32 offset);
void gxCpWrite(u32 offset, u16 value);
// The FIFO registers of the processor interface (offsets 0x0C-0x18).
u32 gxPiRead(u32 offset);
void gxPiWrite(u32 offset, u32 value);

// Bytes per vertex of a vertex format, from the descriptor and that
// format's three attribute-table words.
u32 gxVertexSize(u32 vcdLo, u32 vcdHi, u32 vatA, u32 vatB, u32 vatC);
// Length of the command at `cmd` with `avail` bytes readable; 0 when more
// bytes are needed to tell. Uses the current vertex-format registers.
u32 gxCommandLength(const u8* cmd, size_t avail);

// J5_FIFO_LOG is set.
bool fifoLog();

// The "GXFF" save-state section.
void gxFifoSaveState(state::Writer& w);
void gxFifoLoadState(state::Reader& r);

}  // namespace rt
