#pragma once
// Register decoding of the three register spaces: BP (pixel side), CP
// (vertex stream) and XF (transform unit and its memory). Each keeps a
// mirror of the last value in the GX state and skips writes that change
// nothing.

#include <cstdint>

namespace zezedo::gx::fifo {

enum class ByteOrder : uint8_t { Big, Little };

// Register number in bits 24-31, value in bits 0-23.
void handle_bp(uint32_t word);
void handle_cp(uint8_t reg, uint32_t value);
// One XF load's payload: big-endian words.
void handle_xf(uint16_t address, const uint8_t* bytes, uint32_t size);
// True when the address lies in a region of XF memory, changed or not.
bool copy_xf_data(uint32_t address, const void* words, uint32_t count, ByteOrder order);

}  // namespace zezedo::gx::fifo
