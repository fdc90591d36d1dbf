// Texture and palette objects, their loads, texture-coordinate scales and
// texture buffer sizes.

#include <algorithm>
#include <bit>
#include <cmath>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/dolphin/gx/gx_data.hpp"
#include "zezedo/lib/gx/stream/command_processor.hpp"

using namespace zezedo::gx::console;
namespace fifo = zezedo::gx::fifo;

namespace {

// Console filter to the register's minification code, and back.
constexpr uint8_t GX2HWFiltConv[] = {0, 4, 1, 5, 2, 6};
// Inverse of the table above. Codes 3 and 7, which that table doesn't produce, read back as 0.
constexpr uint8_t HW2GXFiltConv[] = {0, 2, 4, 0, 1, 3, 5, 0};

// Ids start at 1, so a counter that has come round to 0 marks exhaustion, and the init calls stop
// there instead of reusing ids.
uint32_t sNextTexObjId = 1;
uint32_t sNextTlutObjId = 1;

zezedo::RepeatLimit sFilterSaid{4};

// The register numbers of map n: mode 0, mode 1, images 0-3, palette.
struct MapRegs {
  uint8_t mode0, mode1, image0, image1, image2, image3, tlut;
};
// Maps 0 to 3 start at 0x80 and maps 4 to 7 at 0xA0, with each register kind four further on. Map
// 5 has mode 0 at 0xA1, image 0 at 0xA9 and the palette at 0xB9. The caller checks that map is
// below 8.
MapRegs map_regs(uint32_t map) {
  uint8_t base = uint8_t(map < 4 ? 0x80 + map : 0xA0 + (map - 4));
  return {base,
          uint8_t(base + 4),
          uint8_t(base + 8),
          uint8_t(base + 12),
          uint8_t(base + 16),
          uint8_t(base + 20),
          uint8_t(base + 24)};
}

uint32_t min_filter_code(uint32_t minFilt) {
  if (minFilt < 6) return GX2HWFiltConv[minFilt];
  if (sFilterSaid.allow())
    Log.error("GXInitTexObj: minification filter {} is not a console filter; near used", minFilt);
  return 0;
}

// Level of detail is stored in sixteenths: 2.5 becomes 40, and the upper limit of 10 becomes 160.
// NaN is caught first because clamping would let it through to the integer conversion.
uint32_t lod_code(float lod) {
  if (!(lod == lod)) return 0;
  return uint32_t(std::clamp(lod, 0.0f, 10.0f) * 16.0f) & 0xFF;
}

// Bias is a signed byte in units of 1/32. The upper limit of 3.99 gives 127; a limit of 4 would
// give 128, which reads back as -4. The lower limit of -4 is stored as 0x80.
uint32_t bias_code(float bias) {
  if (!(bias == bias)) return 0;
  return uint32_t(int32_t(std::clamp(bias, -4.0f, 3.99f) * 32.0f)) & 0xFF;
}

void set_filter(GXTexObj* obj, uint32_t minFilt, uint32_t magFilt) {
  set_field(obj->mode0, 5, 3, min_filter_code(minFilt));
  set_field(obj->mode0, 4, 1, magFilt == 1);
}

// Log2 of the tile's width and height in texels, and its bytes.
struct Tile {
  unsigned w, h, bytes;
};
Tile tile_of(uint32_t format) {
  // Formats 6 and 0x16 take 64 bytes per tile. An unlisted format falls through to a tile of one
  // texel and 32 bytes.
  unsigned bytes = format == 6 || format == 0x16 ? 64 : 32;
  switch (format) {
    case 0x0:
    case 0x8:
    case 0xE:
    case 0x20:
    case 0x30:
      return {3, 3, bytes};
    case 0x1:
    case 0x2:
    case 0x9:
    case 0x11:
    case 0x22:
    case 0x27:
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x39:
    case 0x3A:
      return {3, 2, bytes};
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0xA:
    case 0x13:
    case 0x16:
    case 0x23:
    case 0x2B:
    case 0x2C:
    case 0x3C:
      return {2, 2, bytes};
    default:
      return {0, 0, bytes};
  }
}

// Partial tiles count as whole ones. A 10 by 10 level in format 1, with 8 by 4 tiles of 32 bytes,
// needs 2 by 3 tiles, or 192 bytes.
uint32_t level_size(uint32_t width, uint32_t height, const Tile& t) {
  uint32_t tw = (width + (1u << t.w) - 1) >> t.w, th = (height + (1u << t.h) - 1) >> t.h;
  return tw * th * t.bytes;
}

}  // namespace

void GXInitTexObj(GXTexObj* obj, const void* image, uint16_t width, uint16_t height, uint32_t format, uint32_t wrapS,
                  uint32_t wrapT, bool mipmap) {
  *obj = GXTexObj{};
  obj->image0 = 0;
  obj->fmt = format;
  obj->width = width;
  obj->height = height;
  // Bit 1 says the texture needs no palette and bit 0 that it has mipmaps. GXLoadTexObj tests bit
  // 1 and passes bit 0 on.
  obj->flags = 2;
  if (sNextTexObjId == 0) Log.fatal("texObj ID overflow");
  obj->id = sNextTexObjId++;
  obj->version = 1;
  // The constants preset the filters: both set the magnification bit, and the minification code is
  // 4 without mipmaps or 6 with them, which the getter reports as 1 and 5.
  obj->mode0 = (wrapS & 3) | (wrapT & 3) << 2 | (mipmap ? 0xD0 : 0x90);
  if (mipmap) {
    obj->flags = 3;
    uint32_t longest = std::max(width, height);
    // The last level is the floor of log2 of the longer side: 256 gives 8, stored as 128 in
    // sixteenths. Zero sizes are kept away from the subtraction.
    uint32_t maxLod = longest ? std::bit_width(longest) - 1 : 0;
    obj->mode1 = (maxLod * 16) << 8;
  }
  // Sizes are stored less one in ten bits, so 1024 is the largest that fits. The top byte is
  // filled in with the map's register number at load time.
  obj->image0 = ((width - 1u) & 0x3FF) | ((height - 1u) & 0x3FF) << 10 | (format & 0xFF) << 20 | 0xFF000000;
  obj->data = image;
}

void GXInitTexObjCI(GXTexObj* obj, const void* image, uint16_t width, uint16_t height, uint32_t format, uint32_t wrapS,
                    uint32_t wrapT, bool mipmap, uint32_t tlut) {
  GXInitTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap);
  obj->tlut = tlut;
  // Clearing bit 1 makes GXLoadTexObj send the palette register. This must follow GXInitTexObj,
  // which resets the whole object and sets the bit.
  obj->flags &= uint8_t(~2u);
}

void GXInitTexObjLOD(GXTexObj* obj, uint32_t minFilt, uint32_t magFilt, float minLod, float maxLod, float lodBias,
                     bool biasClamp, bool edgeLod, uint32_t maxAniso) {
  set_filter(obj, minFilt, magFilt);
  set_field(obj->mode0, 9, 8, bias_code(lodBias));
  set_field(obj->mode0, 21, 1, biasClamp);
  // The register bit has the opposite sense to the argument, here and in GXInitTexObjEdgeLOD;
  // GXGetTexObjEdgeLOD inverts it back.
  set_field(obj->mode0, 8, 1, !edgeLod);
  set_field(obj->mode0, 19, 2, maxAniso & 3);
  set_field(obj->mode1, 0, 8, lod_code(minLod));
  set_field(obj->mode1, 8, 8, lod_code(maxLod));
}

void GXInitTexObjData(GXTexObj* obj, const void* image) {
  obj->data = image;
  // The id stays the same while the version rises; both go out with the next load, which is how
  // new data under an old id shows.
  ++obj->version;
}

void GXInitTexObjWrapMode(GXTexObj* obj, uint32_t wrapS, uint32_t wrapT) {
  set_field(obj->mode0, 0, 2, wrapS & 3);
  set_field(obj->mode0, 2, 2, wrapT & 3);
}

void GXInitTexObjTlut(GXTexObj* obj, uint32_t tlut) { obj->tlut = tlut; }
void GXInitTexObjFilter(GXTexObj* obj, uint32_t minFilt, uint32_t magFilt) { set_filter(obj, minFilt, magFilt); }
void GXInitTexObjMinLOD(GXTexObj* obj, float lod) { set_field(obj->mode1, 0, 8, lod_code(lod)); }
void GXInitTexObjMaxLOD(GXTexObj* obj, float lod) { set_field(obj->mode1, 8, 8, lod_code(lod)); }
void GXInitTexObjLODBias(GXTexObj* obj, float bias) { set_field(obj->mode0, 9, 8, bias_code(bias)); }
void GXInitTexObjBiasClamp(GXTexObj* obj, bool enable) { set_field(obj->mode0, 21, 1, enable); }
void GXInitTexObjEdgeLOD(GXTexObj* obj, bool enable) { set_field(obj->mode0, 8, 1, !enable); }
void GXInitTexObjMaxAniso(GXTexObj* obj, uint32_t aniso) { set_field(obj->mode0, 19, 2, aniso & 3); }
void GXInitTexObjUserData(GXTexObj* obj, void* userData) { obj->userData = userData; }
void* GXGetTexObjUserData(const GXTexObj* obj) { return obj->userData; }

uint32_t GXGetTexObjMinFilt(const GXTexObj* obj) { return HW2GXFiltConv[(obj->mode0 >> 5) & 7]; }
uint32_t GXGetTexObjMaxFilt(const GXTexObj* obj) { return (obj->mode0 >> 4) & 1; }
float GXGetTexObjMinLOD(const GXTexObj* obj) { return float(obj->mode1 & 0xFF) * 0.0625f; }
float GXGetTexObjMaxLOD(const GXTexObj* obj) { return float((obj->mode1 >> 8) & 0xFF) * 0.0625f; }
// The cast to int8_t restores the sign: 0x80 reads as -4. Values come back in steps of 1/32, so a
// bias set to 3.99 returns 3.96875.
float GXGetTexObjLODBias(const GXTexObj* obj) { return float(int8_t((obj->mode0 >> 9) & 0xFF)) * 0.03125f; }
bool GXGetTexObjBiasClamp(const GXTexObj* obj) { return (obj->mode0 >> 21) & 1; }
bool GXGetTexObjEdgeLOD(const GXTexObj* obj) { return !((obj->mode0 >> 8) & 1); }
uint32_t GXGetTexObjMaxAniso(const GXTexObj* obj) { return (obj->mode0 >> 19) & 3; }

void GXGetTexObjLODAll(const GXTexObj* obj, uint32_t* minFilt, uint32_t* magFilt, float* minLod, float* maxLod,
                       float* lodBias, bool* biasClamp, bool* edgeLod, uint32_t* maxAniso) {
  *minFilt = GXGetTexObjMinFilt(obj);
  *magFilt = GXGetTexObjMaxFilt(obj);
  *minLod = GXGetTexObjMinLOD(obj);
  *maxLod = GXGetTexObjMaxLOD(obj);
  *lodBias = GXGetTexObjLODBias(obj);
  *biasClamp = GXGetTexObjBiasClamp(obj);
  *edgeLod = GXGetTexObjEdgeLOD(obj);
  *maxAniso = GXGetTexObjMaxAniso(obj);
}

void GXLoadTexObj(GXTexObj* obj, uint32_t map) {
  if (!in_range("GXLoadTexObj", "texture map", map, 8)) return;
  GXData& d = *__gx;
  MapRegs r = map_regs(map);
  // The words carry their register number in the top byte, so the object is stamped for this map
  // before sending. That is why obj isn't const, and why one object can be loaded into several
  // maps in turn.
  set_field(obj->mode0, 24, 8, r.mode0);
  set_field(obj->mode1, 24, 8, r.mode1);
  set_field(obj->image0, 24, 8, r.image0);
  set_field(obj->image3, 24, 8, r.image3);
  bp(obj->mode0);
  bp(obj->mode1);
  bp(obj->image0);
  bp(r.image1, 0);
  bp(r.image2, 0);
  bp(obj->image3);
  if (!(obj->flags & 2)) bp(r.tlut, obj->tlut & 0x3FF);
  d.texImage0[map] = obj->image0;
  d.texMode0[map] = obj->mode0;
  d.dirtyState |= DirtySUTex;

  // The host pointer and identity go by extension; width, height and format
  // fall back on the image word when the object leaves them unset.
  uint32_t image0 = obj->image0;
  bool unset = image0 == 0xFFFFFFFF;
  uint32_t width = obj->width ? obj->width : unset ? 0 : (image0 & 0x3FF) + 1;
  uint32_t height = obj->height ? obj->height : unset ? 0 : ((image0 >> 10) & 0x3FF) + 1;
  uint32_t format = obj->fmt != 0xFFFFFFFF ? obj->fmt : (image0 >> 20) & 0xF;
  // The stream carries the pointer, not the texels. The order and width of these writes are a
  // format shared with the stream's reader, so changing one side alone would misalign all that
  // follows.
  fifo::write_u8(zezedo::gx::GX_CMD_ZEZEDO);
  fifo::write_u16(zezedo::gx::GX_ZEZEDO_LOAD_TEXOBJ);
  fifo::write_u8(uint8_t(map));
  fifo::write_u64(uint64_t(reinterpret_cast<uintptr_t>(obj->data)));
  fifo::write_u32(width);
  fifo::write_u32(height);
  fifo::write_u32(format);
  fifo::write_u32(obj->tlut);
  fifo::write_u8(obj->flags & 1);
  fifo::write_u32(obj->id);
  fifo::write_u32(obj->version);
}

void GXInitTlutObj(GXTlutObj* obj, const void* data, uint32_t format, uint16_t count) {
  *obj = GXTlutObj{};
  obj->data = data;
  obj->fmt = format;
  obj->count = count;
  if (sNextTlutObjId == 0) Log.fatal("tlutObj ID overflow");
  obj->id = sNextTlutObjId++;
  obj->version = 1;
  obj->fmtReg = (format & 3) << 10;
  obj->loadReg = 0x64000000;
}

void GXInitTlutObjData(GXTlutObj* obj, const void* data) {
  obj->data = data;
  ++obj->version;
}

void GXLoadTlut(const GXTlutObj* obj, uint32_t slot) {
  if (!in_range("GXLoadTlut", "palette slot", slot, 20)) return;
  // The palette load registers are written between two flushes; keep both when changing the steps
  // in between.
  __GXFlushTextureState();
  bp(obj->loadReg);
  // The entry count is stored less one above the ten slot bits, so 256 entries in slot 2 give 255
  // << 10 | 2.
  bp(0x65, (slot & 0x3FF) | ((obj->count - 1u) & 0x3FF) << 10);
  __GXFlushTextureState();
  fifo::write_u8(zezedo::gx::GX_CMD_ZEZEDO);
  fifo::write_u16(zezedo::gx::GX_ZEZEDO_LOAD_TLUT);
  fifo::write_u8(uint8_t(slot));
  fifo::write_u64(uint64_t(reinterpret_cast<uintptr_t>(obj->data)));
  fifo::write_u32(obj->fmt);
  fifo::write_u16(obj->count);
  fifo::write_u32(obj->id);
  fifo::write_u32(obj->version);
}

void __GXFlushTextureState() { bp(__gx->imask); }

// The texture cache is the host's: regions and invalidation have no meaning here.
void GXInitTexCacheRegion(void*, bool, uint32_t, uint32_t, uint32_t, uint32_t) {}
void GXInvalidateTexAll() {}

void GXSetTexCoordScaleManually(uint32_t coord, bool enable, uint16_t ss, uint16_t ts) {
  if (!in_range("GXSetTexCoordScaleManually", "texture coordinate", coord, 8)) return;
  GXData& d = *__gx;
  d.tcsManEnab = uint8_t(enable ? d.tcsManEnab | 1u << coord : d.tcsManEnab & ~(1u << coord));
  // Turning manual scaling off just clears the coordinate's bit; the stored scale words stay as
  // they are and nothing is sent.
  if (!enable) return;
  // Sizes are stored less one, so 64 becomes 63. Limiting the edit to 16 bits preserves the bias
  // and wrap flags at bits 16 and 17.
  set_field(d.suScaleS[coord], 0, 16, ss - 1u);
  set_field(d.suScaleT[coord], 0, 16, ts - 1u);
  bp(d.suScaleS[coord]);
  bp(d.suScaleT[coord]);
}

namespace {

void set_coord_bits(const char* call, uint32_t coord, unsigned bitNo, bool s, bool t) {
  if (!in_range(call, "texture coordinate", coord, 8)) return;
  GXData& d = *__gx;
  set_field(d.suScaleS[coord], bitNo, 1, s);
  set_field(d.suScaleT[coord], bitNo, 1, t);
  // Without manual scaling the new flags are kept in the stored words but not sent from here.
  if (!(d.tcsManEnab & (1u << coord))) return;
  bp(d.suScaleS[coord]);
  bp(d.suScaleT[coord]);
}

}  // namespace

void GXSetTexCoordCylWrap(uint32_t coord, bool s, bool t) { set_coord_bits("GXSetTexCoordCylWrap", coord, 17, s, t); }

void GXSetTexCoordBias(uint32_t coord, bool s, bool t) { set_coord_bits("GXSetTexCoordBias", coord, 16, s, t); }

uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, bool mipmap, uint8_t maxLod) {
  Tile t = tile_of(format);
  if (!mipmap) return level_size(width, height, t);
  uint32_t total = 0, w = width, h = height;
  // maxLod is a count of levels, so 0 gives a size of 0. The sum ends early at 1 by 1: a 4 by 4
  // texture in format 6 with maxLod 10 has three levels of one 64-byte tile, 192 bytes in all.
  for (unsigned level = 0; level < maxLod; ++level) {
    total += level_size(w, h, t);
    if (w == 1 && h == 1) break;
    w = w > 2 ? w / 2 : 1;
    h = h > 2 ? h / 2 : 1;
  }
  return total;
}
