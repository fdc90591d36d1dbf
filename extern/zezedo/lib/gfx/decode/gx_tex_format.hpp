#pragma once
// The console's texture and palette format numbers, and the names they
// print by in messages.

#include <fmt/format.h>

#include <cstdint>
#include <string>

enum GXTexFmt : uint32_t {
  GX_TF_I4 = 0x0,
  GX_TF_I8 = 0x1,
  GX_TF_IA4 = 0x2,
  GX_TF_IA8 = 0x3,
  GX_TF_RGB565 = 0x4,
  GX_TF_RGB5A3 = 0x5,
  GX_TF_RGBA8 = 0x6,
  GX_TF_C4 = 0x8,
  GX_TF_C8 = 0x9,
  GX_TF_C14X2 = 0xA,
  GX_TF_CMPR = 0xE,
  GX_TF_Z8 = 0x11,
  GX_TF_Z16 = 0x13,
  GX_TF_Z24X8 = 0x16,
  GX_CTF_R4 = 0x20,
  GX_CTF_RA4 = 0x22,
  GX_CTF_RA8 = 0x23,
  GX_CTF_YUVA8 = 0x26,
  GX_CTF_A8 = 0x27,
  GX_CTF_R8 = 0x28,
  GX_CTF_G8 = 0x29,
  GX_CTF_B8 = 0x2A,
  GX_CTF_RG8 = 0x2B,
  GX_CTF_GB8 = 0x2C,
  GX_CTF_Z4 = 0x30,
  GX_CTF_Z8M = 0x39,
  GX_CTF_Z8L = 0x3A,
  GX_CTF_Z16L = 0x3C,
  // The layer's own host formats, already in a GPU layout.
  GX_TF_R8_PC = 0x41,
  GX_TF_RG8_PC = 0x43,
  GX_TF_RGBA8_PC = 0x46,
  GX_TF_BC1_PC = 0x4E,
};

enum GXTlutFmt : uint32_t {
  GX_TL_IA8 = 0x0,
  GX_TL_RGB565 = 0x1,
  GX_TL_RGB5A3 = 0x2,
};

// "GX_TF_CMPR", or "GXTexFmt(8)" for values without a name (the colour-index
// formats among them).
std::string format_as(GXTexFmt format);
std::string format_as(GXTlutFmt format);

namespace zezedo::gfx {

constexpr bool is_color_index_format(uint32_t format) {
  return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
}

}  // namespace zezedo::gfx

template <>
struct fmt::formatter<GXTexFmt> : fmt::formatter<std::string_view> {
  auto format(GXTexFmt value, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(format_as(value), ctx);
  }
};

template <>
struct fmt::formatter<GXTlutFmt> : fmt::formatter<std::string_view> {
  auto format(GXTlutFmt value, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(format_as(value), ctx);
  }
};
