#pragma once
// The decoder of the command stream: GameCube opcodes and the extension
// opcode 0x50 with its 16-bit subcommands. This is where the byte layout of
// every command lives; writers follow it exactly.

#include <cstdint>
#include <string>

#include "zezedo/commands.hpp"

namespace zezedo::gx {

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
