/*
 * Answers questions about vertex attribute formats by table or by range check, and turns
 * enumeration values into text for log messages. The size and count functions treat the matrix
 * index attributes first, as a single byte each, before looking at the format. Values that a name
 * table does not cover are printed as numbers, so the name functions also work on bad input.
 */
#include "zezedo/lib/gx/state/attr_fmt.hpp"

#include <fmt/format.h>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/vertex_size.hpp"

namespace zezedo::gx {

namespace {
constexpr Module Log{"zezedo::gx::fifo"};
}

// The same type number means different things for colours and for other components, so the
// attribute picks the table. The mask keeps the index within 0 to 7.
uint8_t comp_type_size(uint32_t attr, uint32_t type) {
  if (attr <= GX_VA_TEX7MTXIDX) return 1;
  // Reserved types take no bytes, as the console's reader sizes them.
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return vertex::kColourBytes[type & 7];
  return vertex::kComponentBytes[type & 7];
}

bool reserved_comp_type(uint32_t attr, uint32_t type) {
  if (attr <= GX_VA_TEX7MTXIDX) return false;
  return attr == GX_VA_CLR0 || attr == GX_VA_CLR1 ? vertex::reserved_colour(type) : vertex::reserved_component(type);
}

// Normals count 3 values, or 9 when two tangent vectors come with them. A colour counts as one
// because its type already gives the size of the whole colour. Other combinations are fatal.
uint8_t comp_cnt_count(uint32_t attr, uint32_t cnt) {
  if (attr <= GX_VA_TEX7MTXIDX) return 1;
  if (attr == GX_VA_POS && cnt <= 1) return cnt == 0 ? 2 : 3;
  if (attr == GX_VA_NRM && cnt <= 2) return cnt == 0 ? 3 : 9;
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return 1;
  if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7 && cnt <= 1) return cnt == 0 ? 1 : 2;
  Log.fatal("comp_cnt_count: Unsupported attr/cnt {} {}", attr_name(attr), comp_cnt_name(cnt));
}

uint32_t color_channel(uint32_t channel) {
  // The low bit separates the channels: 0, 2 and 4 give 0, while 1, 3 and 5 give 1.
  if (channel <= 5) return channel & 1;
  Log.fatal("unimplemented color channel {}", channel_name(channel));
}

std::string attr_name(uint32_t attr) {
  // Indexed by the attribute value, so the entries must keep the order of the enumeration.
  static constexpr const char* kNames[] = {
      "GX_VA_PNMTXIDX",   "GX_VA_TEX0MTXIDX", "GX_VA_TEX1MTXIDX", "GX_VA_TEX2MTXIDX", "GX_VA_TEX3MTXIDX",
      "GX_VA_TEX4MTXIDX", "GX_VA_TEX5MTXIDX", "GX_VA_TEX6MTXIDX", "GX_VA_TEX7MTXIDX", "GX_VA_POS",
      "GX_VA_NRM",        "GX_VA_CLR0",       "GX_VA_CLR1",       "GX_VA_TEX0",       "GX_VA_TEX1",
      "GX_VA_TEX2",       "GX_VA_TEX3",       "GX_VA_TEX4",       "GX_VA_TEX5",       "GX_VA_TEX6",
      "GX_VA_TEX7",       "GX_POS_MTX_ARRAY", "GX_NRM_MTX_ARRAY", "GX_TEX_MTX_ARRAY", "GX_LIGHT_ARRAY",
      "GX_VA_NBT"};
  if (attr < std::size(kNames)) return kNames[attr];
  if (attr == 0xFF) return "GX_VA_NULL";
  return fmt::format("GXAttr({})", attr);
}

std::string comp_type_name(uint32_t type) {
  // Entries join the component and colour meanings of a number, since the attribute is not known
  // here.
  static constexpr const char* kNames[] = {"GX_U8|GX_RGB565", "GX_S8|GX_RGB8",   "GX_U16|GX_RGBX8",
                                           "GX_S16|GX_RGBA4", "GX_F32|GX_RGBA6", "GX_RGBA8"};
  if (type < std::size(kNames)) return kNames[type];
  return fmt::format("GXCompType({})", type);
}

std::string comp_cnt_name(uint32_t cnt) {
  static constexpr const char* kNames[] = {"GX_POS_XY|GX_NRM_XYZ|GX_CLR_RGB|GX_TEX_S",
                                           "GX_POS_XYZ|GX_NRM_NBT|GX_CLR_RGBA|GX_TEX_ST", "GX_NRM_NBT3"};
  if (cnt < std::size(kNames)) return kNames[cnt];
  return fmt::format("GXCompCnt({})", cnt);
}

std::string channel_name(uint32_t channel) {
  static constexpr const char* kNames[] = {"GX_COLOR0",   "GX_COLOR1",     "GX_ALPHA0",     "GX_ALPHA1",    "GX_COLOR0A0",
                                           "GX_COLOR1A1", "GX_COLOR_ZERO", "GX_ALPHA_BUMP", "GX_ALPHA_BUMPN"};
  if (channel < std::size(kNames)) return kNames[channel];
  // 0xFF lies far outside the table and needs its own test.
  if (channel == 0xFF) return "GX_COLOR_NULL";
  return fmt::format("GXChannelID({})", channel);
}

}  // namespace zezedo::gx
