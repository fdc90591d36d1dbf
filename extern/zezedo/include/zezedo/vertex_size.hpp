#pragma once
// How many bytes one vertex takes in a draw command, from the raw CP
// registers (VCD low and high, VAT A, B and C). The host's FIFO reader and
// zezedo's decoder both size draws here, so they always agree on where the
// next command starts, whatever values a game writes.

#include <cstdint>

namespace zezedo::vertex {

// Bytes of one component by VAT type: U8, S8, U16, S16, F32; 5-7 are
// reserved and take no bytes.
inline constexpr uint8_t kComponentBytes[8] = {1, 1, 2, 2, 4, 0, 0, 0};
// Bytes of one colour by VAT type: RGB565, RGB8, RGBX8, RGBA4, RGBA6, RGBA8; 6-7 reserved.
inline constexpr uint8_t kColourBytes[8] = {2, 3, 4, 2, 3, 4, 0, 0};

// Whether a type names a reserved encoding (no bytes, nothing to decode).
constexpr bool reserved_component(uint32_t type) { return (type & 7) > 4; }
constexpr bool reserved_colour(uint32_t type) { return (type & 7) > 5; }

// NBT3 (three indices per normal) counts only with the NBT count bit set.
constexpr bool nbt3(uint32_t vatA) { return (vatA >> 9 & 1) != 0 && (vatA >> 31) != 0; }

// Bytes of an index by VCD type: none, direct, 8-bit, 16-bit.
constexpr uint32_t index_bytes(uint32_t desc) { return desc == 2 ? 1 : desc == 3 ? 2 : 0; }

// The bytes one attribute adds to a vertex. `attr` follows the GX attribute
// numbering (0-8 matrix indices, 9 position, 10 normal, 11-12 colours, 13-20
// coordinates); `cnt` is the VAT count (nonzero for XYZ, NBT, ST) and
// `normals3` the NBT3 rule above.
constexpr uint32_t attribute_bytes(uint32_t attr, uint32_t desc, uint32_t cnt, uint32_t type, bool normals3) {
  desc &= 3;
  if (attr <= 8) return desc != 0 ? 1 : 0;
  if (desc == 0) return 0;
  if (desc != 1) return index_bytes(desc) * (attr == 10 && normals3 ? 3 : 1);
  const uint32_t c = cnt != 0 ? 1 : 0;
  switch (attr) {
    case 9:
      return kComponentBytes[type & 7] * (c ? 3 : 2);
    case 10:
      return kComponentBytes[type & 7] * (c ? 9 : 3);
    case 11:
    case 12:
      return kColourBytes[type & 7];
    default:
      return uint32_t(kComponentBytes[type & 7]) << c;
  }
}

// Count bit and type of each attribute 9-20 in VAT A/B/C: word, count bit, type's lowest bit.
struct FieldPlace {
  uint8_t word, count, type;
};
inline constexpr FieldPlace kFieldPlaces[12] = {
    {0, 0, 1},  {0, 9, 10},  {0, 13, 14}, {0, 17, 18}, {0, 21, 22}, {1, 0, 1},
    {1, 9, 10}, {1, 18, 19}, {1, 27, 28}, {2, 5, 6},   {2, 14, 15}, {2, 23, 24},
};

// VCD type of attribute `attr` from the two descriptor registers.
constexpr uint32_t descriptor(uint32_t vcdLo, uint32_t vcdHi, uint32_t attr) {
  if (attr <= 8) return vcdLo >> attr & 1;
  if (attr <= 12) return vcdLo >> (9 + 2 * (attr - 9)) & 3;
  return vcdHi >> (2 * (attr - 13)) & 3;
}

constexpr uint32_t vertex_bytes(uint32_t vcdLo, uint32_t vcdHi, uint32_t vatA, uint32_t vatB, uint32_t vatC) {
  const uint32_t words[3] = {vatA, vatB, vatC};
  uint32_t size = 0;
  for (uint32_t attr = 0; attr <= 20; ++attr) {
    uint32_t cnt = 0, type = 0;
    if (attr >= 9) {
      const FieldPlace& f = kFieldPlaces[attr - 9];
      cnt = words[f.word] >> f.count & 1;
      type = words[f.word] >> f.type & 7;
    }
    size += attribute_bytes(attr, descriptor(vcdLo, vcdHi, attr), cnt, type, nbt3(vatA));
  }
  return size;
}

}  // namespace zezedo::vertex
