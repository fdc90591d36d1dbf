#pragma once
// The graphics bridge: the one consumer of the guest's GX commands. It keeps a
// shadow of the GPU registers and writes what zezedo must see into zezedo's
// FIFO buffer, adding extension commands where zezedo needs host pointers.
#include <string>
#include <vector>

#include "runtime/base/types.h"
#include "runtime/hw/gfx_calls.h"

namespace rt::gfx {

constexpr u32 kXfWords = 0x1058;  // XF memory and registers 0x0000-0x1057
constexpr u32 kBpMaskAll = 0xFFFFFF;

struct CpArray {
  u32 base;    // CP 0xA0+n, 26 bits
  u32 stride;  // low byte of CP 0xB0+n
  u32 sent;    // bytes last handed to zezedo; 0 after a base change
  bool held;   // zezedo holds a host pointer for it (kept across base changes)
};

struct TexMap {
  bool dirty;
  u64 frame;  // frame last described
  u32 paletteSlot;
  u32 paletteId;
};

// Everything the filter remembers of the GPU's registers.
struct Shadow {
  u32 bp[256];
  u64 bpValid[4];
  u32 bpMask;
  u32 cp[256];
  u64 cpValid[4];
  u32 vcdLo, vcdHi;
  u32 vatA[8], vatB[8], vatC[8];
  u32 cpMtxA;
  CpArray arrays[16];  // 0 position, 1 normal, 2-3 colours, 4-11 texcoords, 12-15 indexed XF A-D
  u32 xfMem[kXfWords];
  u16 xfBlock[kXfWords];  // longest load that began at each address
  f32 xfMtx[256];
  f32 xfVp[6];
  f32 xfProj[7];
  u8 viewportWords;    // 0x3F complete
  u8 projectionWords;  // 0x7F complete
  TexMap tex[8];
};

// Draw counts of the frame being built, reset at its end.
struct FrameDraws {
  u32 draws;
  u32 worldDraws;  // perspective draws
  bool efbFresh;   // the EFB still holds the picture last copied
};

const Shadow& shadow();
const FrameDraws& frameDraws();
inline bool bitSet(const u64 set[4], u32 r) { return set[r >> 6] >> (r & 63) & 1; }

// Projection classification of the next draw.
enum class Projection { Incomplete, Perspective, Orthographic };
Projection projection();

// Back to the start state: shadow, frame counts, switches read again.
void resetBridge();
// Forgets which one-time notices were given (the dropped loads and arrays),
// so each is given once more.
void resetNotices();

// Frames ended since start, and the retrace count the skip rules use.
u64 frameCounter();
u64 retraceCounter();
// The frame's end: per-frame counts start again and the frame counter moves.
void endFrame();
// One video retrace.
void countRetrace();
// The XFB line count sent with the last placed display copy; 0 before one.
u32 xfbLines();
// The VI retrace count when the crawl view's shade ring was last seen; 0: never.
u32 shadeRingSeenAt();

// The radio background. Before the game converts its XFB: the presented
// picture read back into guest memory as YUYV (width even, both at most
// 1024), and its half-resolution copy kept. After: that copy registered in
// place of the texture the game wrote at `textureAddress`.
void readXfbToRam(u32 xfbAddress, u32 width, u32 lines);
void tallcomSnapshotWritten(u32 textureAddress, u32 width, u32 height, bool black);
// The snapshot texture as the game binds it: address, image register 0, and
// the identity and version the texture step gives it (id 0: none).
struct Tallcom {
  u32 address = 0, image = 0, textureId = 0, textureVersion = 0;
};
const Tallcom& tallcom();

// Menu tiling: full-screen menu pictures drawn again beside the 4:3 picture.
void setMenuTiling(bool on);
bool menuTiling();
// Copies on each side of the 4:3 picture for the aspect in use.
u32 tileCopies();
size_t tileTextureCount();

// The command dump's schedule, from start-up's reading of J5_GX_DUMP.
struct DumpSchedule {
  u64 frame = ~0ull;  // first dumped frame, all bits set = none
  u64 count = 1;
  std::vector<u64> times;  // guest ticks; the first is the current one
};
// "120,3" (frame and count) or "t1.5;t3" (guest seconds), as J5_GX_DUMP holds them.
DumpSchedule parseDumpSchedule(const std::string& text);
void setDumpSchedule(const DumpSchedule& schedule);

}  // namespace rt::gfx
