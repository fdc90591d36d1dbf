// BP registers: the pixel side (TEV, indirect texturing, texture maps and
// palettes, scissor, depth and blending, fog, alpha test, copies).

#include <algorithm>
#include <atomic>
#include <cmath>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gx/draw/copies.hpp"
#include "zezedo/lib/gx/state/bits.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/state/pending.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/gx/stream/regs.hpp"
#include "zezedo/lib/gx/stream/regs_internal.hpp"

namespace zezedo::gx::fifo {

namespace {

constexpr Module Log{"zezedo::gx::fifo"};

GXState& S() { return g_gxState; }

// The stage field holds the count less one, so 0 means one stage and 15 means sixteen. The cull
// table swaps values 1 and 2. Clearing the two XF valid bits makes a later XF write decode again
// even if it repeats its old value, since the counts may have been changed here.
void gen_mode(uint8_t, uint32_t w) {
  auto& s = S();
  s.numTexGens = clamp_tex_gens("BP genMode", bits(w, 0, 3));
  s.numChans = uint8_t(bits(w, 4, 6));
  s.numTevStages = uint8_t(bits(w, 10, 13) + 1);
  static constexpr uint32_t kCull[] = {0, 2, 1, 3};
  s.cullMode = kCull[bits(w, 14, 15)];
  s.numIndStages = uint8_t(bits(w, 16, 18));
  s.zFreeze = bit(w, 19);
  // The XF channel and generator counts set the same fields.
  s.xfValid.reset(0x09);
  s.xfValid.reset(0x3F);
}

// Nine registers cover three matrices of three columns. The elements are signed 11-bit numbers in
// 1/1024, so 512 is 0.5. The scale is spread over the columns: two bits each from the first two
// and one from the third. Column values 1, 0 and 1 give a raw scale of 17 and an exponent of 0. It
// is complete once all three columns are written, in whatever order.
void ind_matrix(uint8_t reg, uint32_t w) {
  unsigned n = reg - 0x06, col = n % 3;
  IndTexMtx& m = S().indTexMtxs[n / 3];
  m.m[col][0] = float(sbits(w, 0, 11)) / 1024.0f;
  m.m[col][1] = float(sbits(w, 11, 11)) / 1024.0f;
  uint32_t s = bits(w, 22, 23);
  if (col < 2) {
    m.rawScale = uint8_t((m.rawScale & ~(3u << (2 * col))) | (s << (2 * col)));
  } else {
    m.rawScale = uint8_t((m.rawScale & ~0x10u) | ((s & 1) << 4));
  }
  m.scaleExp = int8_t(int(m.rawScale) - 17);
}

void tev_ind_stage(uint8_t reg, uint32_t w) {
  TevStage& t = S().tevStages[reg - 0x10];
  t.indTexStage = bits(w, 0, 1);
  t.indFormat = bits(w, 2, 3);
  t.indBiasSel = bits(w, 4, 6);
  t.indAlphaSel = bits(w, 7, 8);
  t.indMtxId = bits(w, 9, 12);
  t.wrapS = reserved_ind_wrap(bits(w, 13, 15));
  t.wrapT = reserved_ind_wrap(bits(w, 16, 18));
  t.utcLod = bit(w, 19);
  t.addPrev = bit(w, 20);
}

// Combines three registers, so it ignores its arguments and reads the mirror, which handle_bp has
// already updated. The corners are inclusive: left 342 and right 981 give a width of 640. A right
// edge before the left one gives 0, not a negative width. The offsets count in steps of two
// pixels.
void scissor(uint8_t, uint32_t) {
  const auto& r = S().bpRegs;
  int32_t top = int32_t(bits(r[0x20], 0, 10)), left = int32_t(bits(r[0x20], 12, 22));
  int32_t bottom = int32_t(bits(r[0x21], 0, 10)), right = int32_t(bits(r[0x21], 12, 22));
  int32_t xo = sbits(r[0x59], 0, 9), yo = sbits(r[0x59], 10, 9);
  set_logical_scissor({left + 2 * xo, top + 2 * yo, std::max(right - left + 1, 0), std::max(bottom - top + 1, 0)});
}

void line_point_size(uint8_t, uint32_t w) {
  auto& s = S();
  s.lineWidth = uint8_t(bits(w, 0, 7));
  s.pointSize = uint8_t(bits(w, 8, 15));
  s.lineTexOffset = bits(w, 16, 18);
  s.pointTexOffset = bits(w, 19, 21);
  s.lineHalfAspect = bit(w, 22);
}

void ind_coord_scale(uint8_t reg, uint32_t w) {
  // Each register serves two stages: 0x25 stages 0 and 1, 0x26 stages 2 and 3.
  unsigned first = reg == 0x25 ? 0 : 2;
  auto& st = S().indStages;
  st[first].scaleS = bits(w, 0, 3);
  st[first].scaleT = bits(w, 4, 7);
  st[first + 1].scaleS = bits(w, 8, 11);
  st[first + 1].scaleT = bits(w, 12, 15);
}

void ind_ref(uint8_t, uint32_t w) {
  // Six bits per indirect stage, the map in the lower three and the coordinate in the upper three.
  for (unsigned k = 0; k < 4; ++k) {
    S().indStages[k].texMap = bits(w, 6 * k, 6 * k + 2);
    S().indStages[k].texCoord = bits(w, 6 * k + 3, 6 * k + 5);
  }
}

// One register holds two stages, 12 bits apart: 0x28 has stages 0 and 1, 0x2F has 14 and 15.
void tev_order(uint8_t reg, uint32_t w) {
  static constexpr uint32_t kChannel[] = {4, 5, 4, 5, 4, 7, 8, 6};
  for (unsigned half = 0; half < 2; ++half) {
    TevStage& t = S().tevStages[2 * (reg - 0x28) + half];
    unsigned b = 12 * half;
    t.texCoordId = bits(w, b + 3, b + 5);
    // With the enable bit clear the map becomes 0xFF, whatever its number bits say.
    t.texMapId = bit(w, b + 6) ? bits(w, b, b + 2) : 0xFF;
    t.channelId = kChannel[bits(w, b + 7, b + 9)];
  }
}

// Registers come in pairs per coordinate: even ones hold S and the line and point offset flags,
// odd ones hold T. Register 0x33 is T of coordinate 1.
void tex_coord_scale(uint8_t reg, uint32_t w) {
  TexCoordScale& c = S().texCoordScales[(reg - 0x30) / 2];
  if ((reg & 1) == 0) {
    c.scaleS = uint16_t(bits(w, 0, 15));
    c.biasS = bit(w, 16);
    c.cylWrapS = bit(w, 17);
    c.lineOffset = bit(w, 18);
    c.pointOffset = bit(w, 19);
  } else {
    c.scaleT = uint16_t(bits(w, 0, 15));
    c.biasT = bit(w, 16);
    c.cylWrapT = bit(w, 17);
  }
}

void depth_mode(uint8_t, uint32_t w) {
  S().depthCompare = bit(w, 0);
  S().depthFunc = bits(w, 1, 3);
  S().depthUpdate = bit(w, 4);
}

void color_mode0(uint8_t, uint32_t w) {
  auto& s = S();
  s.colorUpdate = bit(w, 3);
  s.alphaUpdate = bit(w, 4);
  s.blendFacDst = bits(w, 5, 7);
  s.blendFacSrc = bits(w, 8, 10);
  s.blendOp = bits(w, 12, 15);
  // The enable bits have a priority: bit 11 wins over bit 0, and bit 0 over bit 1. With bits 0 and
  // 1 both set the mode is 1.
  s.blendMode = bit(w, 11) ? 3 : bit(w, 0) ? 1 : bit(w, 1) ? 2 : 0;
}

// The format depends on two registers. Just PE value 4 uses the subtype from cmode1, giving 4, 5
// or 6; values 0 to 3 pass through and 5 becomes 7. Unsupported values are logged and fall back to
// 4 for the subtype and 0 for the format. Both color_mode1 and pe_control call this with the
// mirror of the other register, so the order of the two writes does not matter.
uint32_t pixel_format(uint32_t pe, uint32_t cmode1) {
  uint32_t f = bits(pe, 0, 2);
  if (f <= 3) return f;
  if (f == 5) return 7;
  if (f == 4) {
    uint32_t sub = bits(cmode1, 9, 10);
    if (sub <= 2) return 4 + sub;
    Log.warn("command_processor: unsupported cmode1 pixel subtype {}", sub);
    return 4;
  }
  Log.warn("command_processor: unsupported PE pixel format {}", f);
  return 0;
}

void color_mode1(uint8_t, uint32_t w) {
  // All ones marks the constant alpha as off; it cannot collide with an 8-bit value.
  S().dstAlpha = bit(w, 8) ? bits(w, 0, 7) : 0xFFFFFFFF;
  S().pixelFmt = pixel_format(S().bpRegs[0x43], w);
}

void pe_control(uint8_t, uint32_t w) {
  S().pixelFmt = pixel_format(w, S().bpRegs[0x42]);
  S().zFmt = bits(w, 3, 5);
  S().zCompLoc = bit(w, 6);
}

// The colour is split over two registers: 0x4F sets x and w, 0x50 sets y and z, each leaving the
// other half as it was.
void clear_color(uint8_t reg, uint32_t w) {
  Vec4& c = S().clearColor;
  if (reg == 0x4F) {
    c.x = float(bits(w, 0, 7)) / 255.0f;
    c.w = float(bits(w, 8, 15)) / 255.0f;
  } else {
    c.y = float(bits(w, 8, 15)) / 255.0f;
    c.z = float(bits(w, 0, 7)) / 255.0f;
  }
}

void clear_depth(uint8_t, uint32_t w) { S().clearDepth = bits(w, 0, 23); }

// The write itself triggers the copy, so the destination and the other copy settings must be
// written before it.
void efb_copy(uint8_t, uint32_t w) {
  bool clear = bit(w, 11);
  if (bit(w, 14)) {
    ++S().dispCopyCount;
    // The register counts in 32-byte units: 0x1000 means address 0x20000. The mask removes the
    // register number that the mirror keeps in its top byte.
    S().dispCopyDst = (S().bpRegs[0x4B] & 0xFFFFFF) << 5;
    copy_disp(clear);
  } else {
    copy_tex(S().texCopyDst, clear);
  }
}

// Register 0x64 must be written first, as its mirrored value is recorded as the source of this
// load. Slots from 20 up are ignored. The count field is stored less one, so 15 means 16.
void tlut_load(uint8_t, uint32_t w) {
  uint32_t slot = bits(w, 0, 9);
  if (slot >= 20) return;
  S().tluts[slot].loadReg = S().bpRegs[0x64];
  S().tluts[slot].count = uint16_t(bits(w, 10, 19) + 1);
}

// The low two bits of the register pick the map, with 4 added for the bank at 0xA0 and above; the
// next three pick the field. Register 0x95 is image3 of map 1, and 0xB6 is image3 of map 6.
void tex_map(uint8_t reg, uint32_t w) {
  GXTexObj_& t = S().textures[(reg & 3) + (reg >= 0xA0 ? 4 : 0)];
  switch ((reg >> 2) & 7) {
    case 0:
      t.mode0 = reserved_tex_wrap(w);
      break;
    case 1:
      t.mode1 = w;
      break;
    case 2:
      t.image0 = w;
      // Set up through registers: not the object last sent by subcommand.
      t.width = 0;
      t.height = 0;
      t.fmt = 0xFFFFFFFF;
      break;
    case 5:
      t.image3 = w;
      break;
    default:
      break;
  }
}

// A bias field of 3 marks a comparison. The scale bits then choose what is compared, and the op
// becomes 8 to 15: scale bits 2 with bit 18 set give 8 + 4 + 1 = 13. Bias and scale are zeroed so
// that those bits are not applied as arithmetic too.
void tev_op(TevOp& op, uint32_t w) {
  op.clamp = bit(w, 19);
  op.outReg = bits(w, 22, 23);
  if (bits(w, 16, 17) == 3) {
    op.op = 8 + 2 * bits(w, 20, 21) + bit(w, 18);
    op.bias = 0;
    op.scale = 0;
  } else {
    op.op = bit(w, 18);
    op.bias = bits(w, 16, 17);
    op.scale = bits(w, 20, 21);
  }
}

void tev_color(uint8_t reg, uint32_t w) {
  TevStage& t = S().tevStages[(reg - 0xC0) / 2];
  t.colorIn = {bits(w, 12, 15), bits(w, 8, 11), bits(w, 4, 7), bits(w, 0, 3)};
  tev_op(t.colorOp, w);
}

// The lowest four bits hold the swap selectors, so the alpha inputs are three bits wide and start
// at bit 4, unlike the colour inputs.
void tev_alpha(uint8_t reg, uint32_t w) {
  TevStage& t = S().tevStages[(reg - 0xC1) / 2];
  t.rasSwap = bits(w, 0, 1);
  t.texSwap = bits(w, 2, 3);
  t.alphaIn = {bits(w, 13, 15), bits(w, 10, 12), bits(w, 7, 9), bits(w, 4, 6)};
  tev_op(t.alphaOp, w);
}

// Bit 23 chooses between two sets that share these register numbers. Constants are unsigned bytes
// from 0 to 1; the colour registers are signed 11-bit values, from about -4.02 to 4.01. As bit 23
// is part of the mirrored value, a write to one set is not mistaken for a repeat of a write to the
// other.
void tev_register(uint8_t reg, uint32_t w) {
  unsigned index = (reg - 0xE0) / 2;
  bool konst = bit(w, 23);
  Vec4& c = konst ? S().kcolors[index] : S().colorRegs[index];
  auto field = [&](unsigned lo) {
    return konst ? float(bits(w, lo, lo + 7)) / 255.0f : float(sbits(w, lo, 11)) / 255.0f;
  };
  if ((reg & 1) == 0) {
    c.x = field(0);
    c.w = field(12);
  } else {
    c.z = field(0);
    c.y = field(12);
  }
}

void fog_range(uint8_t, uint32_t w) {
  FogState& f = S().fog;
  f.rangeCenter = int16_t(int(bits(w, 0, 9)) - 342);
  bool enabled = bit(w, 10);
  // The table row marks just the uniforms; the pipeline is added when the switch itself changes,
  // so moving the centre alone does not touch it.
  if (enabled != f.rangeEnabled) S().dirty |= DirtyPipeline;
  f.rangeEnabled = enabled;
}

void fog_range_k(uint8_t reg, uint32_t w) {
  unsigned i = reg - 0xE9;
  S().fog.rangeK[2 * i] = uint16_t(bits(w, 0, 11));
  S().fog.rangeK[2 * i + 1] = uint16_t(bits(w, 12, 23));
}

// The low 20 bits of raw0 are the top 20 bits of a float: 0x3F800 shifted by 12 is 1.0. Unless bit
// 3 of the type is set, it is scaled by a power of two, so a shift of 2 makes it 4.0. It has to be
// redone when raw0, raw2 or the type changes.
void fog_compute_a() {
  FogState& f = S().fog;
  float a = float_bits(f.raw0 << 12);
  f.a = bit(f.type, 3) ? a : std::ldexp(a, int(bits(f.raw2, 0, 4)));
}

// A raw value of 4194319 with a shift of 1 gives 0.5. Done in double and narrowed at the end.
void fog_compute_b() {
  FogState& f = S().fog;
  int shift = int(bits(f.raw2, 0, 4));
  f.b = float((double(bits(f.raw1, 0, 23)) / 8388638.0) * std::ldexp(1.0, shift - 1));
}

void fog_param(uint8_t reg, uint32_t w) {
  FogState& f = S().fog;
  switch (reg) {
    case 0xEE:
      f.raw0 = w;
      fog_compute_a();
      break;
    case 0xEF:
      f.raw1 = w;
      fog_compute_b();
      break;
    case 0xF0:
      f.raw2 = w;
      fog_compute_a();
      fog_compute_b();
      break;
    default:
      // Set before fog_compute_a, which reads bit 3 of it. Bit 20 of the word becomes that bit: 2
      // in bits 21 to 23 with bit 20 set gives 10.
      f.type = reserved_fog_type(bits(w, 21, 23) | (bit(w, 20) << 3));
      fog_compute_a();
      f.c = float_bits(w << 12);
      break;
  }
}

void fog_color(uint8_t, uint32_t w) {
  S().fog.color = {float(bits(w, 16, 23)) / 255.0f, float(bits(w, 8, 15)) / 255.0f, float(bits(w, 0, 7)) / 255.0f,
                   1.0f};
}

// The first comparison uses bits 16 to 18 with the reference in bits 0 to 7, the second bits 19 to
// 21 with bits 8 to 15; bits 22 and 23 combine them.
void alpha_compare(uint8_t, uint32_t w) {
  S().alphaCompare = {bits(w, 16, 18), bits(w, 0, 7), bits(w, 22, 23), bits(w, 19, 21), bits(w, 8, 15)};
}

// Each register mixes half a swap table with the constant selectors of two stages. 0xF6 holds
// entries 0 and 1 of table 0 and stages 0 and 1; 0xFD holds entries 2 and 3 of table 3 and stages
// 14 and 15.
void konst_sel(uint8_t reg, uint32_t w) {
  unsigned n = reg - 0xF6;
  auto& swap = S().tevSwapTable[n / 2];
  if ((n & 1) == 0) {
    swap[0] = bits(w, 0, 1);
    swap[1] = bits(w, 2, 3);
  } else {
    swap[2] = bits(w, 0, 1);
    swap[3] = bits(w, 2, 3);
  }
  TevStage& a = S().tevStages[2 * n];
  TevStage& b = S().tevStages[2 * n + 1];
  a.kcSel = reserved_kc_sel(bits(w, 4, 8));
  a.kaSel = reserved_ka_sel(bits(w, 9, 13));
  b.kcSel = reserved_kc_sel(bits(w, 14, 18));
  b.kaSel = reserved_ka_sel(bits(w, 19, 23));
}

// Maps each register to its decoder, the dirty bits it raises and whether a repeated value still
// counts. Registers without a row, such as 0x4B and 0x64, are merely mirrored for other decoders
// to read.
constexpr std::array<Row, 256> make_table() {
  std::array<Row, 256> t{};
  set_rows(t, 0x00, 0x00, gen_mode, DirtyPipeline);
  set_rows(t, 0x06, 0x0E, ind_matrix, DirtyUniforms);
  set_rows(t, 0x10, 0x1F, tev_ind_stage, DirtyPipeline);
  set_rows(t, 0x20, 0x21, scissor, 0);
  set_rows(t, 0x59, 0x59, scissor, 0);
  set_rows(t, 0x22, 0x22, line_point_size, DirtyUniforms);
  set_rows(t, 0x25, 0x26, ind_coord_scale, DirtyPipeline);
  set_rows(t, 0x27, 0x27, ind_ref, DirtyPipeline);
  set_rows(t, 0x28, 0x2F, tev_order, DirtyPipeline);
  set_rows(t, 0x30, 0x3F, tex_coord_scale, DirtyUniforms);
  set_rows(t, 0x40, 0x40, depth_mode, DirtyPipeline);
  set_rows(t, 0x41, 0x41, color_mode0, DirtyPipeline);
  set_rows(t, 0x42, 0x42, color_mode1, DirtyPipeline);
  set_rows(t, 0x43, 0x43, pe_control, DirtyPipeline);
  set_rows(t, 0x4F, 0x50, clear_color, 0);
  set_rows(t, 0x51, 0x51, clear_depth, 0);
  // This row and the palette load are marked to run on each write, because a repeated value is a
  // new command and not a redundant setting.
  set_rows(t, 0x52, 0x52, efb_copy, 0, 1);
  set_rows(t, 0x65, 0x65, tlut_load, DirtyTextures, 1);
  set_rows(t, 0x80, 0x8B, tex_map, DirtyTextures);
  set_rows(t, 0x94, 0x97, tex_map, DirtyTextures);
  set_rows(t, 0xA0, 0xAB, tex_map, DirtyTextures);
  set_rows(t, 0xB4, 0xB7, tex_map, DirtyTextures);
  // Colour and alpha registers alternate, so they are filled in pairs.
  for (unsigned r = 0xC0; r <= 0xDF; r += 2) {
    t[r] = {tev_color, DirtyPipeline, 0};
    t[r + 1] = {tev_alpha, DirtyPipeline, 0};
  }
  set_rows(t, 0xE0, 0xE7, tev_register, DirtyUniforms);
  set_rows(t, 0xE8, 0xE8, fog_range, DirtyUniforms);
  set_rows(t, 0xE9, 0xED, fog_range_k, DirtyUniforms);
  set_rows(t, 0xEE, 0xF0, fog_param, DirtyUniforms);
  set_rows(t, 0xF1, 0xF1, fog_param, DirtyPipeline | DirtyUniforms);
  set_rows(t, 0xF2, 0xF2, fog_color, DirtyUniforms);
  set_rows(t, 0xF3, 0xF3, alpha_compare, DirtyPipeline);
  set_rows(t, 0xF6, 0xFD, konst_sel, DirtyPipeline);
  return t;
}

constexpr std::array<Row, 256> kBpRegs = make_table();

}  // namespace

void handle_bp(uint32_t word) {
  auto& s = g_gxState;
  uint8_t reg = uint8_t(word >> 24);
  // The mask register is stored as it comes, without masking or decoding.
  if (reg == 0xFE) {
    s.bpRegs[0xFE] = word & 0xFFFFFF;
    return;
  }
  // A mask covers the next write only, whatever becomes of it.
  uint32_t mask = s.bpRegs[0xFE];
  s.bpRegs[0xFE] = 0xFFFFFF;
  // Bits outside the mask keep their mirrored value: 0x123456 written with 0xABCDEF under mask
  // 0x0000FF becomes 0x1234EF.
  uint32_t merged = (uint32_t(reg) << 24) | (((s.bpRegs[reg] & ~mask) | (word & mask)) & 0xFFFFFF);
  const Row& row = kBpRegs[reg];
  // The valid bit lets the first write through even if it equals the mirror's initial content.
  if (s.bpValid[reg] && merged == s.bpRegs[reg] && !row.always) return;
  s.bpValid.set(reg);
  // The mirror must be updated before the decoder runs, since scissor reads its own register from
  // it.
  s.bpRegs[reg] = merged;
  s.dirty |= row.dirty;
  if (row.decode) row.decode(reg, merged);
}

}  // namespace zezedo::gx::fifo
