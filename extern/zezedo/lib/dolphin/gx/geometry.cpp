// The vertex side of the console calls: vertex descriptors and formats,
// arrays, texture-coordinate generation, primitive size, culling, clipping
// and the scissor.

#include "zezedo/lib/dolphin/gx/gx_data.hpp"
#include "zezedo/lib/gx/stream/command_processor.hpp"

using namespace zezedo::gx;
using namespace zezedo::gx::console;
namespace fifo = zezedo::gx::fifo;

namespace {

// Changes the record and sends nothing: the caller has to run normal_fixup afterwards, which folds
// in the normal type and marks the descriptor dirty. Attributes up to 8 have one bit each, so
// their type is cut down to on or off, while the rest take a two-bit type.
void set_vcd_attr(uint32_t attr, uint32_t type) {
  GXData& d = *__gx;
  if (attr <= 8) {
    set_field(d.vcdLo, attr, 1, type & 1);
  } else if (attr == GX_VA_POS) {
    set_field(d.vcdLo, 9, 2, type & 3);
  } else if (attr == GX_VA_NRM || attr == GX_VA_NBT) {
    (attr == GX_VA_NRM ? d.hasNrms : d.hasBiNrms) = type != 0;
    // A type of 0 clears just the flag, so turning one of the pair off leaves the type the other
    // may still use. With both on, the last non-zero type counts for both.
    if (type != 0) d.nrmType = type;
  } else if (attr == GX_VA_CLR0) {
    set_field(d.vcdLo, 13, 2, type & 3);
  } else if (attr == GX_VA_CLR1) {
    set_field(d.vcdLo, 15, 2, type & 3);
  } else if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7) {
    set_field(d.vcdHi, 2 * (attr - GX_VA_TEX0), 2, type & 3);
  }
}

// Normal and binormal-tangent share one descriptor field.
void normal_fixup() {
  GXData& d = *__gx;
  set_field(d.vcdLo, 11, 2, d.hasNrms || d.hasBiNrms ? d.nrmType & 3 : 0);
  d.dirtyState |= DirtyVCD;
}

// Where each attribute's fields sit in the three format words: word index
// (0 A, 1 B, 2 C), count bit, type bit, fraction bit (-1 none).
struct VatField {
  uint8_t word;
  int8_t cnt, type, frac;
};
// Rows follow attribute order from the position to texture coordinate 7, because set_vat indexes
// them with attr - GX_VA_POS.
constexpr VatField kVat[] = {
    {0, 0, 1, 4},   {0, 9, 10, -1},  {0, 13, 14, -1}, {0, 17, 18, -1}, {0, 21, 22, 25}, {1, 0, 1, 4},
    {1, 9, 10, 13}, {1, 18, 19, 22}, {1, 27, 28, -1}, {2, 5, 6, 9},    {2, 14, 15, 18}, {2, 23, 24, 27},
};

void set_vat(uint32_t fmt, uint32_t attr, uint32_t cnt, uint32_t type, uint8_t frac) {
  GXData& d = *__gx;
  uint32_t* words[] = {&d.vatA[fmt], &d.vatB[fmt], &d.vatC[fmt]};
  uint32_t row;
  if (attr >= GX_VA_POS && attr <= GX_VA_TEX7) {
    row = attr - GX_VA_POS;
  } else if (attr == GX_VA_NBT) {
    row = 1;
  } else {
    return;
  }
  const VatField& f = kVat[row];
  uint32_t& w = *words[f.word];
  set_field(w, unsigned(f.cnt), 1, cnt & 1);
  set_field(w, unsigned(f.type), 3, type & 7);
  if (f.frac >= 0) set_field(w, unsigned(f.frac), 5, frac & 31);
  if (row == 1) {
    // Three normal indices: the count bit and bit 31 together.
    set_field(w, 9, 1, cnt == GX_NRM_NBT3 ? 1 : cnt & 1);
    // Other counts must clear bit 31, or a format going back from three indices to one would keep
    // the old setting.
    set_field(w, 31, 1, cnt == GX_NRM_NBT3 ? 1 : 0);
  }
  // Texture coordinate 4 straddles two words: its count and type end at bit 30 of word B, and its
  // fraction opens word C. That is why its table row says -1 and the fraction is written here.
  if (attr == GX_VA_TEX0 + 4) set_field(d.vatC[fmt], 0, 5, frac & 31);
}

}  // namespace

void GXSetVtxDesc(GXAttr attr, uint32_t type) {
  set_vcd_attr(attr, type);
  normal_fixup();
}

void GXSetVtxDescv(const GXVtxDescList* list) {
  for (; list->attr != GX_VA_NULL; ++list) set_vcd_attr(list->attr, list->type);
  normal_fixup();
}

void GXClearVtxDesc() {
  GXData& d = *__gx;
  // 0x200 is bit 9, so the two-bit position field holds 1 and every other attribute in the word is
  // off.
  d.vcdLo = 0x200;
  d.vcdHi = 0;
  d.hasNrms = d.hasBiNrms = false;
  d.dirtyState |= DirtyVCD;
}

void GXSetVtxAttrFmt(uint32_t vtxfmt, GXAttr attr, uint32_t cnt, uint32_t type, uint8_t frac) {
  // The check has to come first, since vtxfmt indexes the format arrays and picks a bit of the
  // eight-bit dirtyVAT.
  if (!in_range("GXSetVtxAttrFmt", "vertex format", vtxfmt, 8)) return;
  set_vat(vtxfmt, attr, cnt, type, frac);
  __gx->dirtyState |= DirtyVAT;
  __gx->dirtyVAT |= uint8_t(1u << vtxfmt);
}

void GXSetVtxAttrFmtv(uint32_t vtxfmt, const GXVtxAttrFmtList* list) {
  if (!in_range("GXSetVtxAttrFmtv", "vertex format", vtxfmt, 8)) return;
  for (; list->attr != GX_VA_NULL; ++list) set_vat(vtxfmt, list->attr, list->cnt, list->type, list->frac);
  __gx->dirtyState |= DirtyVAT;
  __gx->dirtyVAT |= uint8_t(1u << vtxfmt);
}

void GXSetArray(GXAttr attr, const void* data, uint32_t size, uint8_t stride, bool littleEndian) {
  // An attribute below the position wraps round to a huge unsigned number, which the range check
  // then refuses.
  uint32_t i = attr == GX_VA_NBT ? 1 : attr - GX_VA_POS;
  // Arrays exist for the position up to the light array, plus the NBT alias.
  if (!in_range("GXSetArray", "attribute array", i, 16)) return;
  fifo::write_u8(zezedo::gx::GX_CMD_ZEZEDO);
  fifo::write_u16(uint16_t(zezedo::gx::GX_ZEZEDO_LOAD_ARRAYBASE | i));
  // The stream gets the address and not the bytes, so this call takes no snapshot of the array.
  fifo::write_u64(uint64_t(reinterpret_cast<uintptr_t>(data)));
  fifo::write_u32(size);
  fifo::write_u8(littleEndian ? 1 : 0);
  cp(uint8_t(0xB0 | i), stride);
}

void GXInvalidateVtxCache() { fifo::write_u8(zezedo::gx::GX_CMD_INVL_VC); }

void GXSetTexCoordGen2(uint32_t dst, uint32_t func, uint32_t src, uint32_t mtx, bool normalize, uint32_t postMtx) {
  if (!in_range("GXSetTexCoordGen2", "texture generator", dst, 8)) return;
  GXData& d = *__gx;
  uint32_t form = 0, row = 640;
  if (src <= 20) {
    form = src <= 3 ? 4 : 0;
    static constexpr uint32_t kRow[] = {0, 128, 384, 512};
    if (src <= 3) {
      row = kRow[src];
    } else if (src <= 11) {
      row = 640 + 128 * (src - 4);
    } else if (src <= 18) {
      row = 640;
    } else {
      row = 256;
    }
  }
  uint32_t word = 0;
  if (func == 0) {
    word = row | form | 2;
  } else if (func == 1) {
    word = row | form;
  } else if (func <= 9) {
    // For example, func 3 with src 13 gives row 640 (0x280), form 0, source field 1 and function
    // field 1: 0x280 | 0x10 | 0x1000 | 0x8000 = 0x9290.
    word = row | form | 0x10 | ((src - 12) & 7) << 12 | (func - 2) << 15;
  } else if (func == 10) {
    word = form | (src == 19 ? 0x120 : 0x130);
  }
  xf(0x1040 + dst, word);
  xf(0x1050 + dst, (postMtx & 0x3F) | (normalize ? 0x100 : 0));
  if (dst < 4) {
    // The lowest six bits of matIdxA are left alone, so generator 2 lands in bits 18-23, while
    // generator 4 starts afresh at bit 0 of matIdxB.
    set_field(d.matIdxA, 6 + 6 * dst, 6, mtx & 0x3F);
  } else {
    set_field(d.matIdxB, 6 * (dst < 7 ? dst - 4 : 3), 6, mtx & 0x3F);
  }
  __GXSetMatrixIndex(dst + 1);
}

void GXSetNumTexGens(uint8_t n) {
  // The count goes out twice: the XF load is sent at once, but the genMode copy waits for the next
  // flush.
  set_field(__gx->genMode, 0, 4, n & 15);
  xf(0x103F, n);
  __gx->dirtyState |= DirtyGenMode;
}

void GXSetLineWidth(uint8_t width, uint32_t texOffsets) {
  // Line and point settings share one word, so each call changes its own fields and resends the
  // whole word with the other's intact.
  set_field(__gx->lpSize, 0, 8, width);
  set_field(__gx->lpSize, 16, 3, texOffsets & 7);
  bp(__gx->lpSize);
}

void GXSetPointSize(uint8_t size, uint32_t texOffsets) {
  set_field(__gx->lpSize, 8, 8, size);
  set_field(__gx->lpSize, 19, 3, texOffsets & 7);
  bp(__gx->lpSize);
}

void GXEnableTexOffsets(uint32_t coord, bool line, bool point) {
  if (!in_range("GXEnableTexOffsets", "texture coordinate", coord, 8)) return;
  uint32_t& w = __gx->suScaleS[coord];
  set_field(w, 18, 1, line);
  set_field(w, 19, 1, point);
  bp(w);
}

void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  GXData& d = *__gx;
  // The bottom-right corner is inclusive, hence 341 against 342. A 640 by 480 scissor at 0,0
  // stores 342 for left and top, 981 for right and 821 for bottom.
  set_field(d.scissorTL, 0, 11, (top + 342) & 0x7FF);
  set_field(d.scissorTL, 12, 11, (left + 342) & 0x7FF);
  set_field(d.scissorBR, 0, 11, (top + height + 341) & 0x7FF);
  set_field(d.scissorBR, 12, 11, (left + width + 341) & 0x7FF);
  bp(d.scissorTL);
  bp(d.scissorBR);
}

// An offset of 0 encodes -171, which the decoder doubles against the +342
// bias of the scissor corners.
void GXSetScissorBoxOffset(int32_t x, int32_t y) {
  // Halving drops the lowest bit: offsets 0 and 1 both give 853, and 2 gives 854. The mask keeps
  // negative results within ten bits.
  uint32_t fx = uint32_t((x + 1706) >> 1) & 0x3FF, fy = uint32_t((y + 1706) >> 1) & 0x3FF;
  bp(0x59, fx | fy << 10);
}

void GXSetCullMode(uint32_t mode) {
  // The hardware numbers modes 1 and 2 the other way round; 0 and 3 pass through.
  uint32_t hw = mode == 1 ? 2 : mode == 2 ? 1 : mode;
  set_field(__gx->genMode, 14, 2, hw);
  __gx->dirtyState |= DirtyGenMode;
}

void GXSetClipMode(uint32_t mode) { xf(0x1005, mode); }

void GXSetCoPlanar(bool enable) {
  set_field(__gx->genMode, 19, 1, enable);
  // Register 0xFE masks the next BP load, here to bit 19. The genMode word that follows therefore
  // changes the coplanar bit alone, and other pending genMode changes still wait for the flush.
  bp(0xFE080000);
  bp(__gx->genMode);
}
