#pragma once
// The texture objects and palette slots the command stream loads: host
// pointers into guest memory with the identity the stream gives them.

#include <cstdint>

namespace zezedo::gx {

struct GXTexObj_ {
  uint32_t mode0 = 0;
  uint32_t mode1 = 0;
  uint32_t image0 = 0xFFFFFFFF;
  uint32_t image3 = 0;
  void* userData = nullptr;
  const void* data = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fmt = 0xFFFFFFFF;
  uint32_t tlut = 0;
  uint32_t id = 0;
  uint32_t version = 0;
  uint8_t flags = 0;  // bit 0 mipmapped, bits 1-6 the object calls', bit 7 evicted
};

struct GXTlutObj_ {
  uint32_t fmtReg = 0;
  uint32_t loadReg = 0;
  uint16_t count = 0;
  const void* data = nullptr;
  uint32_t fmt = 0;
  uint32_t id = 0;
  uint32_t version = 0;
  uint8_t flags = 0;  // bit 7 evicted
};

}  // namespace zezedo::gx
