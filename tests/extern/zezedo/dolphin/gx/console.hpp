#pragma once
// What the console-call tests share: a stream after GXInit with its bytes
// decoded, the bytes of what a call appends, and a writer of expected bytes.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "../../gx/support.hpp"
#include "zezedo/lib/dolphin/gx/gx_api.hpp"
#include "zezedo/lib/dolphin/gx/gx_data.hpp"

namespace gxcon {

// Commands written by hand in the stream's layout, to compare against.
struct Expected {
  std::vector<uint8_t> bytes;
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(uint8_t(v >> 8));
    u8(uint8_t(v));
  }
  void u32(uint32_t v) {
    u16(uint16_t(v >> 16));
    u16(uint16_t(v));
  }
  void u64(uint64_t v) {
    u32(uint32_t(v >> 32));
    u32(uint32_t(v));
  }
  void bp(uint32_t word) {
    u8(0x61);
    u32(word);
  }
  void cp(uint8_t reg, uint32_t v) {
    u8(0x08);
    u8(reg);
    u32(v);
  }
  void xf(uint16_t address, std::initializer_list<uint32_t> words) {
    u8(0x10);
    u32(uint32_t(words.size() - 1) << 16 | address);
    for (uint32_t w : words) u32(w);
  }
  void xff(uint16_t address, std::initializer_list<float> values) {
    u8(0x10);
    u32(uint32_t(values.size() - 1) << 16 | address);
    for (float v : values) u32(std::bit_cast<uint32_t>(v));
  }
};

// The first difference, with the bytes around it.
inline std::string first_difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  size_t n = std::min(got.size(), want.size()), i = 0;
  while (i < n && got[i] == want[i]) ++i;
  if (i == n && got.size() == want.size()) return "";
  size_t from = i >= 16 ? i - 16 : 0;
  return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i) + "\n got: " + zezedo::gx::hex_dump(got.data(), from, std::min(got.size(), i + 16), i) +
         "\nwant: " + zezedo::gx::hex_dump(want.data(), from, std::min(want.size(), i + 16), i);
}

class Console : public gxtest::Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    GXInit(nullptr, 0);
    GXFlush();
    decode();
  }

  // What the calls since the last take or decode appended.
  std::vector<uint8_t> take() {
    std::vector<uint8_t> bytes(zezedo::gx::fifo::get_buffer_data(),
                               zezedo::gx::fifo::get_buffer_data() + zezedo::gx::fifo::get_buffer_size());
    zezedo::gx::fifo::clear_buffer();
    return bytes;
  }
  // Decodes what was appended, after the flush a draw would be preceded by.
  void decode() { process(take()); }
  void process(const std::vector<uint8_t>& bytes) { zezedo::gx::fifo::process(bytes.data(), uint32_t(bytes.size())); }
  void flush_decode() {
    GXFlush();
    decode();
  }

  zezedo::gx::GXState& s = zezedo::gx::g_gxState;
};

}  // namespace gxcon
