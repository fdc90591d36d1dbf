#pragma once
// EFB readback requests: validated on the producing side and written into
// the stream, turned into readback jobs of the frame where the stream
// reaches them, and their results copied out by key.

#include <cstdint>

#include "zezedo/GXZezedo.hpp"
#include "zezedo/lib/gx/state/byte_reader.hpp"

namespace zezedo::gx {

enum GXAlphaReadMode : uint32_t { GX_READ_00 = 0, GX_READ_FF = 1, GX_READ_NONE = 2 };

namespace readback {

constexpr uint32_t kMaxItems = 4096;
constexpr uint64_t kPayloadLimit = 0x2000000;

struct FormatInfo {
  uint32_t family = 0, encoding = 0, tileWidth = 0, tileHeight = 0, tileBytes = 0;
  bool quantize = false;
  bool supported = false;
};
FormatInfo format_info(uint32_t format);

bool capture_peeks(uint64_t stream, const ZezedoReadbackPeekRequest* items, uint32_t count, GXAlphaReadMode mode);
bool capture_copies(uint64_t stream, const ZezedoReadbackCopySrc* items, uint32_t count);
bool get(uint64_t stream, ZezedoReadbackDest* dests, uint32_t count);

void handle_capture_peeks(ByteReader& reader);
void handle_capture_copies(ByteReader& reader);

}  // namespace readback
}  // namespace zezedo::gx
