#pragma once
// Sizes and counts of the vertex attribute formats, and how the GX
// enumerations print.

#include <cstdint>
#include <string>

namespace zezedo::gx {

uint8_t comp_type_size(uint32_t attr, uint32_t type);
// A VAT type the console reserves (no bytes, nothing to decode).
bool reserved_comp_type(uint32_t attr, uint32_t type);
uint8_t comp_cnt_count(uint32_t attr, uint32_t cnt);
// 0 for the channel-0 ids, 1 for the channel-1 ids.
uint32_t color_channel(uint32_t channel);

std::string attr_name(uint32_t attr);
std::string comp_type_name(uint32_t type);
std::string comp_cnt_name(uint32_t cnt);
std::string channel_name(uint32_t channel);

}  // namespace zezedo::gx
