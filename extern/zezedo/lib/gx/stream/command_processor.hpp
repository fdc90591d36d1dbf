#pragma once
// The decoder of the command stream: GameCube opcodes and the extension
// opcode 0x50 with its 16-bit subcommands. This is where the byte layout of
// every command lives; writers follow it exactly.

#include <cstdint>
#include <string>

namespace zezedo::gx {

enum GXCommand : uint8_t {
  GX_NOP = 0x00,
  GX_LOAD_CP_REG = 0x08,
  GX_LOAD_XF_REG = 0x10,
  GX_LOAD_INDX_A = 0x20,
  GX_LOAD_INDX_B = 0x28,
  GX_LOAD_INDX_C = 0x30,
  GX_LOAD_INDX_D = 0x38,
  GX_CMD_CALL_DL = 0x40,
  GX_CMD_INVL_VC = 0x48,
  GX_CMD_ZEZEDO = 0x50,
  GX_LOAD_BP_REG = 0x60,
  GX_DRAW_QUADS = 0x80,
  GX_DRAW_TRIANGLES = 0x90,
  GX_DRAW_TRIANGLE_STRIP = 0x98,
  GX_DRAW_TRIANGLE_FAN = 0xA0,
  GX_DRAW_LINES = 0xA8,
  GX_DRAW_LINE_STRIP = 0xB0,
  GX_DRAW_POINTS = 0xB8,
};

enum GXZezedoCommand : uint16_t {
  GX_ZEZEDO_VIEWPORT_RENDER = 0x0001,
  GX_ZEZEDO_SCISSOR_RENDER = 0x0002,
  GX_ZEZEDO_PROJECTION_FULL = 0x0003,
  GX_ZEZEDO_LOAD_ARRAYBASE = 0x0010,  // to 0x001F, one per array
  GX_ZEZEDO_PUSH_DEBUG_GROUP = 0x0020,
  GX_ZEZEDO_POP_DEBUG_GROUP = 0x0021,
  GX_ZEZEDO_DEBUG_MARKER = 0x0022,
  GX_ZEZEDO_LOAD_TEXOBJ = 0x0030,
  GX_ZEZEDO_LOAD_TLUT = 0x0031,
  GX_ZEZEDO_EVICT_TEXOBJ = 0x0032,
  GX_ZEZEDO_EVICT_TLUT = 0x0033,
  GX_ZEZEDO_EVICT_COPY_TEXTURE = 0x0034,
  GX_ZEZEDO_TEX_COPY_SRC = 0x0035,
  GX_ZEZEDO_TEX_COPY_DST = 0x0036,
  GX_ZEZEDO_TEX_COPY_TARGET = 0x0037,
  GX_ZEZEDO_TEXMAP_DATA = 0x0038,
  GX_ZEZEDO_BEGIN_OFFSCREEN = 0x0039,
  GX_ZEZEDO_END_OFFSCREEN = 0x003A,
  GX_ZEZEDO_DISP_COPY_SRC = 0x003B,
  GX_ZEZEDO_DISP_COPY_LINES = 0x003C,
  GX_ZEZEDO_SCREEN_SPACE_2D = 0x003D,
  GX_ZEZEDO_FILL_WINDOW = 0x003E,
  GX_ZEZEDO_DRAW_SIZED = 0x0040,
  GX_ZEZEDO_DRAW_INDEXED = 0x0041,
  GX_ZEZEDO_DRAWS_BLOCKING = 0x0042,
  GX_ZEZEDO_DISP_COPY_INFO = 0x0043,
  GX_ZEZEDO_CAPTURE_PEEKS = 0x0050,
  GX_ZEZEDO_CAPTURE_COPIES = 0x0051,
  GX_ZEZEDO_CLEAR_EFB = 0x0052,
  GX_ZEZEDO_POLYGON_OFFSET = 0x1000,
};

// The BP register whose write ends a call of process (draw done).
constexpr uint8_t kBpDrawDone = 0x45;
constexpr uint64_t kDrawDoneFlag = uint64_t(1) << 32;

namespace fifo {

// Decodes commands from the start of data: all of them (result = size), or
// up to and including a draw-done BP write (result = the offset past it,
// with kDrawDoneFlag). A malformed span is fatal.
uint64_t process(const uint8_t* data, uint32_t size);

}  // namespace fifo

}  // namespace zezedo::gx
