/*
 * Writes BP, CP and XF register loads as a command stream, decodes them and compares the resulting
 * graphics state with values worked out by hand. Loads queue up through the gxcmd helpers until
 * decode() runs, so each check on stream results comes after a decode. The state is the global
 * g_gxState, reached through the fixture's member s, and several tests build on what their own
 * earlier writes left there. Besides the decoded fields, the tests watch the dirty bits, the valid
 * flags that decide whether a repeated write is skipped, and the captured log lines. The last test
 * calls copy_xf_data directly instead of going through the stream.
 */
#include "zezedo/lib/gx/stream/regs.hpp"

#include <bit>
#include <cmath>

#include "commands.hpp"
#include "support.hpp"

namespace {

using namespace zezedo::gx;
namespace f = zezedo::gx::fifo;
using gxtest::lines;

// The member s is a reference to the global state, not a copy, so assigning through it prepares
// the state that the next decode starts from.
class Regs : public gxtest::Stream {
 protected:
  void decode() { decode_written(); }
  GXState& s = g_gxState;
};

// XF loads carry floats as raw 32-bit words, so the bit pattern is kept instead of the value being
// converted: 1.0f becomes 0x3F800000, not 1.
uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }

// BP -----------------------------------------------------------------------

TEST_F(Regs, BpMaskCoversTheNextWriteOnly) {
  gxcmd::bp(0x41, 0x000418);
  gxcmd::bp(0xFE, 0x0000FF);
  // Only the low byte passes the mask 0x0000FF, so 0x11 replaces 0x18 and the stored 0x0400
  // survives, giving 0x000411. The top byte of the stored word is the register number 0x41. After
  // this write the mask is back at 0xFFFFFF.
  gxcmd::bp(0x41, 0xFFFF11);
  decode();
  EXPECT_EQ(s.bpRegs[0x41], 0x41000411u);
  EXPECT_EQ(s.bpRegs[0xFE], 0xFFFFFFu);
  // A masked write that changes nothing is skipped, and still uses up the mask.
  gxcmd::bp(0xFE, 0x0000FF);
  // Under the mask this gives 0x000411 again, so nothing changes. The next write then has to land
  // whole as 0x000018; if the skipped write had left the mask in place, the result would be
  // 0x000418.
  gxcmd::bp(0x41, 0x000011);
  gxcmd::bp(0x41, 0x000018);
  decode();
  EXPECT_EQ(s.bpRegs[0x41], 0x41000018u);
}

TEST_F(Regs, BpUnchangedWritesAreSkippedExceptAlwaysRows) {
  gxcmd::bp(0x41, 0x18);
  decode();
  // Clearing dirty and flipping colorUpdate makes a second decode of the same word visible,
  // because running the decoder again would restore at least colorUpdate.
  s.dirty = 0;
  s.colorUpdate = false;  // a decoder run would set it back
  gxcmd::bp(0x41, 0x18);
  decode();
  EXPECT_EQ(s.dirty, 0);
  EXPECT_FALSE(s.colorUpdate);

  // Register 0x52 starts a copy, so an identical second write must act again instead of being
  // skipped. With this setting on, the two words with bit 14 (0x4000) each give a display copy,
  // and 0x0800, which lacks that bit, gives a resolve.
  zezedo::g_config.xfbEmulation = true;
  gxcmd::bp(0x52, 0x4000);
  gxcmd::bp(0x52, 0x4000);
  gxcmd::bp(0x52, 0x0800);
  decode();
  using Kind = zezedo::gfx::RecordingFrame::Command::Kind;
  EXPECT_EQ(count(Kind::DisplayCopy), 2u);
  EXPECT_EQ(s.dispCopyCount, 2u);
  EXPECT_EQ(count(Kind::Resolve), 1u);
  // Draw done only stores here.
  gxcmd::draw_done();
  decode();
  // The valid flag is the trace checked here: it shows that the word reached register 0x45.
  EXPECT_TRUE(s.bpValid[0x45]);
}

TEST_F(Regs, GenerationMode) {
  // 10 generators, 2 channels, 4 stages, cull field 1, 3 indirect stages, freeze.
  gxcmd::xf(0x1009, {1});
  // The XF counts are decoded first so that the BP word has something to override. Generator and
  // channel counts can be set from both sides, and the BP write clears the valid flags of XF 0x09
  // and 0x3F so that a later XF load is not mistaken for a repeat.
  gxcmd::xf(0x103F, {2});
  decode();
  gxcmd::bp(0x00, 10 | (2 << 4) | (3 << 10) | (1 << 14) | (3 << 16) | (1 << 19));
  decode();
  EXPECT_EQ(s.numTexGens, 8);
  EXPECT_EQ(s.numChans, 2);
  // The stage field holds the count less one, so 3 means four stages; the indirect stage field
  // holds the count itself.
  EXPECT_EQ(s.numTevStages, 4);
  // The cull field and the stored mode have 1 and 2 swapped: field 1 is stored as 2 here, and
  // field 2 as 1 further down.
  EXPECT_EQ(s.cullMode, 2u);
  EXPECT_EQ(s.numIndStages, 3);
  EXPECT_TRUE(s.zFreeze);
  EXPECT_FALSE(s.xfValid[0x09]);
  EXPECT_FALSE(s.xfValid[0x3F]);
  // Both this count of 12 and the XF count of 9 exceed the limit. The total still ends at 8, and
  // the log keeps just the line for the first value, 10.
  gxcmd::bp(0x00, 12 | (2 << 14));
  gxcmd::xf(0x103F, {9});
  decode();
  EXPECT_EQ(s.cullMode, 1u);
  EXPECT_EQ(s.numTexGens, 8);
  EXPECT_EQ(lines(ZEZEDO_LOG_WARNING), std::vector<std::string>{"BP genMode: 10 texgens, clamped to 8"});
}

TEST_F(Regs, TevCombinersAndRegisters) {
  // Stage 1 colour: d=1 c=2 b=3 a=4, bias 3 (compare), scale 2, bit 18, clamp, out 2.
  gxcmd::bp(0xC2, 1 | (2 << 4) | (3 << 8) | (4 << 12) | (3 << 16) | (1 << 18) | (1 << 19) | (2 << 20) | (2 << 22));
  // Stage 1 alpha: swaps 1 and 2, d=1 c=2 b=3 a=4, bias 1, scale 3, no clamp.
  gxcmd::bp(0xC3, 1 | (2 << 2) | (1 << 4) | (2 << 7) | (3 << 10) | (4 << 13) | (1 << 16) | (3 << 20));
  // Colour registers are 11-bit signed, so 0x7FF is -1. With bit 23 set, as in the next write, the
  // word goes to the konst colours, where only the low eight bits count and the same 0x7FF reads
  // as 0xFF, or 1.0.
  gxcmd::bp(0xE0, 0x7FF);                              // PREV red -1/255, alpha 0
  gxcmd::bp(0xE2, (1u << 23) | 0x7FF | (0x80 << 12));  // konst 1: red 0xFF, alpha 0x80
  // Each colour spans two registers: the even one holds red and alpha, the odd one blue and green.
  // With bit 23 clear, this word goes to colorRegs[1], although the 0xE2 write before it went to
  // kcolors[1].
  gxcmd::bp(0xE3, 0x010 | (0x020 << 12));              // REG0 blue, green
  decode();
  const TevStage& t = s.tevStages[1];
  // The word holds d, c, b and a from the low bits up, while the state keeps them as a, b, c, d;
  // hence the reversed list.
  EXPECT_EQ(t.colorIn, (std::array<uint32_t, 4>{4, 3, 2, 1}));
  // Bias 3 marks a compare. The operation is then built from the scale field and bit 18 as 8 + 2 *
  // 2 + 1 = 13, and bias and scale are stored as 0 because their bits have been used up.
  EXPECT_EQ(t.colorOp.op, 13u);
  EXPECT_EQ(t.colorOp.bias, 0u);
  EXPECT_EQ(t.colorOp.scale, 0u);
  EXPECT_EQ(t.colorOp.clamp, 1);
  EXPECT_EQ(t.colorOp.outReg, 2u);
  EXPECT_EQ(t.rasSwap, 1u);
  EXPECT_EQ(t.texSwap, 2u);
  EXPECT_EQ(t.alphaIn, (std::array<uint32_t, 4>{4, 3, 2, 1}));
  EXPECT_EQ(t.alphaOp.op, 0u);
  EXPECT_EQ(t.alphaOp.bias, 1u);
  EXPECT_EQ(t.alphaOp.scale, 3u);
  EXPECT_EQ(t.alphaOp.clamp, 0);
  EXPECT_EQ(s.colorRegs[0].x, -1.0f / 255.0f);
  EXPECT_EQ(s.kcolors[1].x, 1.0f);
  EXPECT_EQ(s.kcolors[1].w, 128.0f / 255.0f);
  EXPECT_EQ(s.colorRegs[1].z, 16.0f / 255.0f);
  EXPECT_EQ(s.colorRegs[1].y, 32.0f / 255.0f);
}

TEST_F(Regs, TevOrderAndIndirectStages) {
  // Stage 2: map 5, coord 3, enabled, channel 1; stage 3: coord 6, disabled, channel 5.
  gxcmd::bp(0x29, 5 | (3 << 3) | (1 << 6) | (1 << 7) | (6 << 15) | (5 << 19));
  // Stage 4 indirect: stage 2, format 1, bias 5, alpha 3, matrix 9, wraps 3 and 4, lod, add.
  gxcmd::bp(0x14, 2 | (1 << 2) | (5 << 4) | (3 << 7) | (9 << 9) | (3 << 13) | (4 << 16) | (1 << 19) | (1 << 20));
  // Register 0x26 holds the coordinate scales of indirect stages 2 and 3. Register 0x27 holds map
  // and coordinate for all four indirect stages, six bits each, so stage 3 starts at bit 18.
  gxcmd::bp(0x26, 1 | (2 << 4) | (3 << 8) | (4 << 12));
  gxcmd::bp(0x27, 1 | (2 << 3) | (3 << 18) | (4 << 21));
  decode();
  EXPECT_EQ(s.tevStages[4].texMapId, 0xFFu);  // untouched default
  EXPECT_EQ(s.tevStages[2].texMapId, 5u);
  EXPECT_EQ(s.tevStages[2].texCoordId, 3u);
  // The channel number in the register is translated, not copied: 1 is stored as 5, and the 5
  // written for stage 3 is stored as 7.
  EXPECT_EQ(s.tevStages[2].channelId, 5u);
  // A clear enable bit replaces the map with 0xFF, while the coordinate number written beside it
  // is still kept.
  EXPECT_EQ(s.tevStages[3].texMapId, 0xFFu);
  EXPECT_EQ(s.tevStages[3].texCoordId, 6u);
  EXPECT_EQ(s.tevStages[3].channelId, 7u);
  const TevStage& i = s.tevStages[4];
  EXPECT_EQ(i.indTexStage, 2u);
  EXPECT_EQ(i.indFormat, 1u);
  EXPECT_EQ(i.indBiasSel, 5u);
  EXPECT_EQ(i.indAlphaSel, 3u);
  EXPECT_EQ(i.indMtxId, 9u);
  EXPECT_EQ(i.wrapS, 3u);
  EXPECT_EQ(i.wrapT, 4u);
  EXPECT_EQ(i.utcLod, 1);
  EXPECT_EQ(i.addPrev, 1);
  EXPECT_EQ(s.indStages[2].scaleS, 1u);
  EXPECT_EQ(s.indStages[2].scaleT, 2u);
  EXPECT_EQ(s.indStages[3].scaleS, 3u);
  EXPECT_EQ(s.indStages[3].scaleT, 4u);
  EXPECT_EQ(s.indStages[0].texMap, 1u);
  EXPECT_EQ(s.indStages[0].texCoord, 2u);
  EXPECT_EQ(s.indStages[3].texMap, 3u);
  EXPECT_EQ(s.indStages[3].texCoord, 4u);
}

TEST_F(Regs, IndirectMatrixAndItsScale) {
  // Matrix 1: column A (0x09) rows 512/1024 and -1024/1024, scale bits 3;
  // column B (0x0A) scale bits 1; column C (0x0B) scale bit 22 set.
  gxcmd::bp(0x09, 512 | (0x400 << 11) | (3u << 22));
  gxcmd::bp(0x0A, 1u << 22);
  gxcmd::bp(0x0B, 0x7FF | (1u << 22));
  decode();
  const IndTexMtx& m = s.indTexMtxs[1];
  // Elements are 11-bit signed values in units of 1/1024 and the first index is the column: 512
  // gives 0.5, 0x400 is -1024 and gives -1.0, and 0x7FF gives -1/1024.
  EXPECT_EQ(m.m[0][0], 0.5f);
  EXPECT_EQ(m.m[0][1], -1.0f);
  EXPECT_EQ(m.m[2][0], -1.0f / 1024.0f);
  // Each column register carries two bits of the scale in its top bits. Together they make 3 + 4 +
  // 16 = 23, and the stored exponent is that less 17, or 6.
  EXPECT_EQ(m.rawScale, 3 | (1 << 2) | (1 << 4));
  EXPECT_EQ(m.scaleExp, 23 - 17);
}

TEST_F(Regs, ScissorFromItsThreeRegisters) {
  // Edges are written with 342 added, top or bottom in the low half and left or right from bit 12.
  // Right and bottom are inclusive, so the width is 659 - 20 + 1 = 640 and the height is 469 - 10
  // + 1 = 460.
  gxcmd::bp(0x20, (10 + 342) | ((20 + 342) << 12));
  gxcmd::bp(0x21, (469 + 342) | ((659 + 342) << 12));
  gxcmd::bp(0x59, (uint32_t(-171) & 0x1FF) | ((uint32_t(-171) & 0x1FF) << 10));
  decode();
  EXPECT_EQ(s.logicalScissor, (zezedo::gfx::ClipRect{20, 10, 640, 460}));
  EXPECT_TRUE(s.scissorChanged);
  // Right left of left: an empty rectangle.
  gxcmd::bp(0x21, 0);
  decode();
  // Taken literally, the zero word would give a width of 0 - 362 + 1 = -361. Both sizes are held
  // at 0 instead of going negative.
  EXPECT_EQ(s.logicalScissor.width, 0);
  EXPECT_EQ(s.logicalScissor.height, 0);
}

TEST_F(Regs, PixelEngineModesAndFormats) {
  gxcmd::bp(0x40, 1 | (7 << 1));  // compare, always, no update
  gxcmd::bp(0x41, 1 | (1 << 3) | (3 << 5) | (2 << 8) | (5 << 12));
  gxcmd::bp(0x42, 0x100 | 0x40 | (2 << 9));  // constant alpha 0x40, subtype 2
  gxcmd::bp(0x43, 4 | (5 << 3) | (1 << 6));  // format 4 (YUV): subtype 2 gives 6
  decode();
  EXPECT_TRUE(s.depthCompare);
  EXPECT_EQ(s.depthFunc, 7u);
  EXPECT_FALSE(s.depthUpdate);
  EXPECT_EQ(s.blendMode, 1u);
  EXPECT_TRUE(s.colorUpdate);
  EXPECT_FALSE(s.alphaUpdate);
  EXPECT_EQ(s.blendFacDst, 3u);
  EXPECT_EQ(s.blendFacSrc, 2u);
  EXPECT_EQ(s.blendOp, 5u);
  EXPECT_EQ(s.dstAlpha, 0x40u);
  // Pixel format 4 is completed by the subtype in bits 9 and 10 of register 0x42, so the stored
  // format depends on two registers: 4 + 2 = 6.
  EXPECT_EQ(s.pixelFmt, 6u);
  EXPECT_EQ(s.zFmt, 5u);
  EXPECT_TRUE(s.zCompLoc);

  struct Case {
    uint32_t pe, cmode1, fmt;
    const char* warning;
  };
  // Each row gives the format field, the word for register 0x42, the stored format and the
  // expected warning. An unsupported subtype falls back to 4, and the unsupported formats 6 and 7
  // fall back to 0.
  const Case cases[] = {
      {0, 0, 0, nullptr},
      {3, 0, 3, nullptr},
      {5, 0, 7, nullptr},
      {4, 0, 4, nullptr},
      {4, 1 << 9, 5, nullptr},
      {4, 3 << 9, 4, "command_processor: unsupported cmode1 pixel subtype 3"},
      {6, 0, 0, "command_processor: unsupported PE pixel format 6"},
      {7, 0, 0, "command_processor: unsupported PE pixel format 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pe);
    // The captured lines are emptied for each row so that the last warning can only come from the
    // row being tested.
    gxtest::g_lines.clear();
    gxcmd::bp(0x42, c.cmode1);
    gxcmd::bp(0x43, c.pe | (1 << 7));  // a changing bit, so both decode
    gxcmd::bp(0x43, c.pe);
    decode();
    EXPECT_EQ(s.pixelFmt, c.fmt);
    if (c.warning) {
      EXPECT_EQ(lines(ZEZEDO_LOG_WARNING).back(), c.warning);
    }
  }
  // Blend mode priority: subtract over blend over logic.
  for (auto [word, mode] :
       std::initializer_list<std::pair<uint32_t, uint32_t>>{{(1 << 11) | 3, 3}, {3, 1}, {2, 2}, {0, 0}}) {
    gxcmd::bp(0x41, word);
    decode();
    EXPECT_EQ(s.blendMode, mode) << word;
  }
}

TEST_F(Regs, ClearValuesAndAlphaCompare) {
  // The clear colour is split over two registers: red and alpha in 0x4F, blue and green in 0x50,
  // with the first of each pair in the low byte.
  gxcmd::bp(0x4F, 0xFF | (0x80 << 8));
  gxcmd::bp(0x50, 0x33 | (0x66 << 8));
  gxcmd::bp(0x51, 0x123456);
  gxcmd::bp(0xF3, 0x10 | (0x20 << 8) | (4 << 16) | (5 << 19) | (2 << 22));
  decode();
  EXPECT_EQ(s.clearColor, (Vec4{1.0f, 0x66 / 255.0f, 0x33 / 255.0f, 0x80 / 255.0f}));
  EXPECT_EQ(s.clearDepth, 0x123456u);
  // The state lists first comparison, first reference, operator, second comparison, second
  // reference, whereas the word packs both references first, then the two comparisons and the
  // operator.
  EXPECT_EQ(s.alphaCompare, (std::array<uint32_t, 5>{4, 0x10, 2, 5, 0x20}));
}

TEST_F(Regs, FogParameters) {
  // A and C are the top 20 bits of a 32-bit float: 0x3F800 shifted up by 12 is 0x3F800000, or 1.0,
  // and 0x40000 gives 2.0.
  gxcmd::bp(0xEE, 0x3F800);  // A = 1.0
  gxcmd::bp(0xEF, 8388638);  // b numerator = its divisor
  decode();
  EXPECT_EQ(s.fog.a, 1.0f);
  EXPECT_EQ(s.fog.b, 0.5f);  // shift 0: 2^-1
  gxcmd::bp(0xF0, 2);
  decode();
  // The shift register rescales both terms without A or B being written again: a = 1.0 * 2^2 = 4.0
  // and b = 1.0 * 2^(2-1) = 2.0.
  EXPECT_EQ(s.fog.a, 4.0f);
  EXPECT_EQ(s.fog.b, 2.0f);
  s.dirty = 0;
  gxcmd::bp(0xF1, (2u << 21) | (1u << 20) | 0x40000);  // linear, orthographic; c = 2.0
  decode();
  // The projection bit adds 8 to the type field, so linear (2) with the orthographic bit is 10.
  // The same write recalculates a, which drops from 4.0 back to 1.0.
  EXPECT_EQ(s.fog.type, 10u);
  EXPECT_EQ(s.fog.a, 1.0f);  // orthographic: no shift
  EXPECT_EQ(s.fog.c, 2.0f);
  EXPECT_EQ(s.dirty, DirtyPipeline | DirtyUniforms);
  gxcmd::bp(0xF2, 0xFF8000);
  gxcmd::bp(0xE8, 350 | (1 << 10));
  gxcmd::bp(0xEA, 0x123 | (0x456 << 12));
  // Dirty is cleared after the writes are queued but before they are decoded, so the check below
  // sees just what this decode sets.
  s.dirty = 0;
  decode();
  EXPECT_EQ(s.fog.color, (Vec4{1.0f, 128.0f / 255.0f, 0, 1.0f}));
  // The range centre is written with 342 added: 350 - 342 = 8. Bit 10 of the same word is the
  // enable switch. The range factors come two to a register, which puts those of 0xEA at indices 2
  // and 3.
  EXPECT_EQ(s.fog.rangeCenter, 8);
  EXPECT_TRUE(s.fog.rangeEnabled);
  EXPECT_EQ(s.dirty, DirtyUniforms | DirtyPipeline);  // the range switch changes the shader
  EXPECT_EQ(s.fog.rangeK[2], 0x123);
  EXPECT_EQ(s.fog.rangeK[3], 0x456);
}

TEST_F(Regs, KonstSelectionsAndSwapTables) {
  // Registers 0xF6 and up go in pairs. Each word has selections for two stages, so 0xF8 serves
  // stages 4 and 5, while one swap table takes its first two entries from the even register and
  // the last two from the odd one.
  gxcmd::bp(0xF8, 1 | (2 << 2) | (12 << 4) | (16 << 9) | (31 << 14) | (5 << 19));
  gxcmd::bp(0xF9, 3 | (0 << 2));
  decode();
  EXPECT_EQ(s.tevSwapTable[1], (std::array<uint32_t, 4>{1, 2, 3, 0}));
  EXPECT_EQ(s.tevStages[4].kcSel, 12u);
  EXPECT_EQ(s.tevStages[4].kaSel, 16u);
  EXPECT_EQ(s.tevStages[5].kcSel, 31u);
  EXPECT_EQ(s.tevStages[5].kaSel, 5u);
}

// Values the console leaves reserved would stop shader generation and the
// sampler set-up; they become the nearest defined value, one warning each.
TEST_F(Regs, ReservedValuesBecomeTheNearestDefinedOne) {
  // The field is a function because it has to be read after the row's write has been decoded, not
  // when the table is built.
  struct Case {
    uint8_t reg;
    uint32_t word;
    std::function<uint32_t()> field;
    uint32_t expected;
  };
  // Colour selections 8 to 11 are reserved, so 8 and 9 drop to 7 while 10 and 11 rise to 12; for
  // alpha, 8 drops to 7 and 15 rises to 16. Texture wrap repairs change only the wrap bits: in
  // 0x17 the low pair 3 becomes 2 and the next pair stays 1, giving 0x16. The row order matters,
  // since the warnings are compared in sequence.
  const Case cases[] = {
      {0xF6, 8 << 4, [&] { return s.tevStages[0].kcSel; }, 7},
      {0xF6, 9 << 4, [&] { return s.tevStages[0].kcSel; }, 7},
      {0xF6, 10 << 4, [&] { return s.tevStages[0].kcSel; }, 12},
      {0xF6, 11u << 14, [&] { return s.tevStages[1].kcSel; }, 12},
      {0xF6, 8 << 9, [&] { return s.tevStages[0].kaSel; }, 7},
      {0xF6, 15u << 19, [&] { return s.tevStages[1].kaSel; }, 16},
      {0xF1, 1u << 21, [&] { return s.fog.type; }, 0},
      {0xF1, 3u << 21, [&] { return s.fog.type; }, 2},
      {0xF1, 1u << 20, [&] { return s.fog.type; }, 0},
      {0xF1, (1u << 21) | (1u << 20), [&] { return s.fog.type; }, 0},
      {0xF1, (3u << 21) | (1u << 20), [&] { return s.fog.type; }, 10},
      {0xF1, 5u << 21, [&] { return s.fog.type; }, 5},
      {0x10, 7u << 13, [&] { return s.tevStages[0].wrapS; }, 6},
      {0x10, 7u << 16, [&] { return s.tevStages[0].wrapT; }, 6},
      {0x80, 0x0F, [&] { return s.textures[0].mode0 & 0xFFFFFF; }, 0x0A},
      {0xA1, 0x17, [&] { return s.textures[5].mode0 & 0xFFFFFF; }, 0x16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.reg) << " " << c.word);
    gxcmd::bp(c.reg, c.word);
    decode();
    EXPECT_EQ(c.field(), c.expected);
  }
  // The same reserved value again says nothing new.
  gxcmd::bp(0xF6, 0);
  // This write differs from the stored word, so it is decoded again, yet value 8 has already been
  // reported and adds no line. In the same way, the two wrap directions and the two texture maps
  // share one warning per value.
  gxcmd::bp(0xF6, 8 << 4);
  decode();
  // Warnings are told apart by kind and value: value 8 is reported once for colour, once for alpha
  // and once for fog.
  EXPECT_EQ(lines(ZEZEDO_LOG_WARNING), (std::vector<std::string>{
                                           "konst colour selection: reserved value 8 read as 7",
                                           "konst colour selection: reserved value 9 read as 7",
                                           "konst colour selection: reserved value 10 read as 12",
                                           "konst colour selection: reserved value 11 read as 12",
                                           "konst alpha selection: reserved value 8 read as 7",
                                           "konst alpha selection: reserved value 15 read as 16",
                                           "fog type: reserved value 1 read as 0",
                                           "fog type: reserved value 3 read as 2",
                                           "fog type: reserved value 8 read as 0",
                                           "fog type: reserved value 9 read as 0",
                                           "fog type: reserved value 11 read as 10",
                                           "indirect wrap: reserved value 7 read as 6",
                                           "texture wrap: reserved value 3 read as 2",
                                       }));
}

TEST_F(Regs, TextureMapRegisters) {
  s.textures[5].width = 64;
  s.textures[5].height = 32;
  s.textures[5].fmt = 6;
  // The word describes the very size and format preset above (0x3F + 1 = 64, 0x1F + 1 = 32, format
  // 6), yet the stored width, height and format are reset. Maps 0 to 3 and 4 to 7 use separate
  // register blocks, which is why map 5 is at 0xA9 and 0xA1.
  gxcmd::bp(0xA9, 0x3F | (0x1F << 10) | (6 << 20));  // image 0 of map 5
  gxcmd::bp(0xA1, 0x11);                             // mode 0 of map 5
  gxcmd::bp(0x86, 0x1000);                           // mode 1 of map 2
  gxcmd::bp(0x97, 0x2000);                           // image 3 of map 3
  gxcmd::bp(0x8C, 0x5555);                           // image 1: store only
  decode();
  EXPECT_EQ(s.textures[5].image0, 0xA9000000u | 0x3F | (0x1F << 10) | (6 << 20));
  EXPECT_EQ(s.textures[5].width, 0u);
  EXPECT_EQ(s.textures[5].height, 0u);
  EXPECT_EQ(s.textures[5].fmt, 0xFFFFFFFFu);
  EXPECT_EQ(s.textures[5].mode0 & 0xFFFFFF, 0x11u);
  EXPECT_EQ(s.textures[2].mode1 & 0xFFFFFF, 0x1000u);
  EXPECT_EQ(s.textures[3].image3 & 0xFFFFFF, 0x2000u);
  EXPECT_EQ(s.bpRegs[0x8C], 0x8C005555u);
}

TEST_F(Regs, PaletteLoad) {
  gxcmd::bp(0x64, 0x012345);
  // This write performs the load: it picks palette 3 and takes the word last put in 0x64, register
  // byte included. That is why 0x64 has to come first. The count field 15 is stored as 16.
  gxcmd::bp(0x65, 3 | (15 << 10));
  decode();
  EXPECT_EQ(s.tluts[3].loadReg, 0x64012345u);
  EXPECT_EQ(s.tluts[3].count, 16);
  // This is a copy of the palette records, taken so that the out-of-range number 20 can be shown
  // to change none of the twenty counts, though its word is still stored in bpRegs.
  auto before = s.tluts;
  gxcmd::bp(0x65, 20 | (15 << 10));
  decode();
  EXPECT_EQ(s.bpRegs[0x65], 0x65000000u | 20 | (15 << 10));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(s.tluts[i].count, before[i].count);
}

TEST_F(Regs, LinePointAndTexCoordScale) {
  gxcmd::bp(0x22, 6 | (9 << 8) | (3 << 16) | (5 << 19) | (1 << 22));
  // Every coordinate has two registers, S at the even number and T at the odd one, so 0x32 and
  // 0x33 belong to coordinate 1. Bit 16 is the bias, bit 17 the cylinder wrap and bit 18 the line
  // offset.
  gxcmd::bp(0x32, 255 | (1 << 16) | (1 << 18));
  gxcmd::bp(0x33, 127 | (1 << 17));
  decode();
  EXPECT_EQ(s.lineWidth, 6);
  EXPECT_EQ(s.pointSize, 9);
  EXPECT_EQ(s.lineTexOffset, 3u);
  EXPECT_EQ(s.pointTexOffset, 5u);
  EXPECT_TRUE(s.lineHalfAspect);
  const TexCoordScale& c = s.texCoordScales[1];
  EXPECT_EQ(c.scaleS, 255);
  EXPECT_TRUE(c.biasS);
  EXPECT_TRUE(c.lineOffset);
  EXPECT_FALSE(c.pointOffset);
  EXPECT_EQ(c.scaleT, 127);
  EXPECT_TRUE(c.cylWrapT);
}

// CP -----------------------------------------------------------------------

TEST_F(Regs, VertexDescriptorFormatsAndSize) {
  // Matrix index, position (direct), normal (8-bit index), colour 0 (direct),
  // texture 0 (16-bit index), texture 1 (direct).
  gxcmd::cp(0x50, 1 | (1 << 9) | (2 << 11) | (1 << 13));
  gxcmd::cp(0x60, 3 | (1 << 2));
  // Format 2: position xyz s16 frac 8; normal NBT3 s8; colour 0 RGBA8; tex 0 st u8 frac 3.
  gxcmd::cp(0x72, 1 | (3 << 1) | (8 << 4) | (1 << 9) | (1 << 10) | (1 << 13) | (5 << 14) | (1 << 21) | (3 << 25) |
                      (1u << 31));
  gxcmd::cp(0x82, 1 | (4 << 1) | (7 << 4));  // tex 1 st f32 frac 7
  decode();
  EXPECT_EQ(s.vtxDesc[GX_VA_PNMTXIDX], 1u);
  EXPECT_EQ(s.vtxDesc[GX_VA_NRM], 2u);
  EXPECT_EQ(s.vtxDesc[GX_VA_TEX0], 3u);
  const auto& fm = s.vtxFmts[2];
  EXPECT_EQ(fm[GX_VA_POS].cnt, 1u);
  EXPECT_EQ(fm[GX_VA_POS].type, 3u);
  EXPECT_EQ(fm[GX_VA_POS].frac, 8);
  // Three separately indexed vectors need both the NBT bit 9 and bit 31 of the first format word.
  EXPECT_EQ(fm[GX_VA_NRM].cnt, GX_NRM_NBT3);
  // The format words have no fraction for normals; for this signed 8-bit type it is fixed at 6.
  EXPECT_EQ(fm[GX_VA_NRM].frac, 6);
  EXPECT_EQ(fm[GX_VA_CLR0].type, 5u);
  EXPECT_EQ(fm[GX_VA_TEX0].frac, 3);
  EXPECT_EQ(fm[GX_VA_TEX0 + 1].type, 4u);
  EXPECT_EQ(fm[GX_VA_TEX0 + 1].frac, 7);
  // 1 (index) + 6 (s16 xyz) + 3 (NBT3 by 8-bit index) + 4 (RGBA8) + 2 (16-bit index) + 8 (f32 st).
  EXPECT_EQ(f::calc_vtx_size(2), 24u);
  // Working out the size also fills a cache holding one format and its size. The write to 0x92
  // below belongs to format 2 and must empty it, or a draw could be measured with the size of the
  // old layout.
  EXPECT_EQ(s.vtxSizeCacheFmt, 2u);
  EXPECT_EQ(s.vtxSizeCacheSize, 24);
  gxcmd::cp(0x92, 1u << 5);
  decode();
  EXPECT_EQ(s.vtxSizeCacheFmt, kNoVtxFmt);
}

TEST_F(Regs, VertexAttributeFormatFields) {
  // Coordinate 4 straddles two words: its count and type are at the top of 0x81, and its fraction,
  // 13, is in the low bits of 0x91.
  gxcmd::cp(0x81, (1 << 9) | (2 << 10) | (9 << 13) | (1 << 18) | (3 << 19) | (11 << 22) | (1 << 27) | (4u << 28));
  gxcmd::cp(0x91, 13 | (1 << 5) | (1 << 6) | (2 << 9) | (1 << 14) | (2 << 15) | (3 << 18) | (1 << 23) | (3 << 24) |
                      (31u << 27));
  decode();
  const auto& fm = s.vtxFmts[1];
  auto check = [&](uint32_t a, uint32_t cnt, uint32_t type, uint32_t frac) {
    SCOPED_TRACE(a);
    EXPECT_EQ(fm[a].cnt, cnt);
    EXPECT_EQ(fm[a].type, type);
    EXPECT_EQ(fm[a].frac, frac);
  };
  check(GX_VA_TEX0 + 2, 1, 2, 9);
  check(GX_VA_TEX0 + 3, 1, 3, 11);
  check(GX_VA_TEX0 + 4, 1, 4, 13);
  check(GX_VA_TEX0 + 5, 1, 1, 2);
  check(GX_VA_TEX0 + 6, 1, 2, 3);
  check(GX_VA_TEX0 + 7, 1, 3, 31);
}

TEST_F(Regs, ArrayBaseRegistersAreRefusedAndStridesKept) {
  gxcmd::cp(0xA0, 0x1000);
  gxcmd::cp(0xA0, 0x1000);  // logged every time
  gxcmd::cp(0xB0, 0x10C);
  gxcmd::cp(0xBF, 48);
  decode();
  EXPECT_EQ(lines(ZEZEDO_LOG_ERROR),
            std::vector<std::string>(2, "CP_REG_ARRAYBASE_ID is not supported. Use GX_ZEZEDO_LOAD_ARRAYBASE instead."));
  // The refused write leaves the register invalid, so an equal second write is not skipped as a
  // repeat and logs its error again.
  EXPECT_FALSE(s.cpValid[0xA0]);
  // Only the low byte of the stride is kept: 0x10C becomes 0x0C.
  EXPECT_EQ(s.arrays[GX_VA_POS].stride, 0x0C);
  EXPECT_EQ(s.arrays[GX_LIGHT_ARRAY].stride, 48);
}

TEST_F(Regs, MatrixIndexSharedByCpAndXf) {
  gxcmd::cp(0x30, 6);
  decode();
  // The register counts matrix rows and a position matrix has three, so 6 selects matrix 2.
  EXPECT_EQ(s.currentPnMtx, 2u);
  s.dirty = 0;
  gxcmd::xf(0x1018, {6 | (33 << 6) | (36 << 12) | (39 << 18) | (42 << 24)});
  decode();
  EXPECT_EQ(s.tcgs[0].mtx, 33u);
  EXPECT_EQ(s.tcgs[3].mtx, 42u);
  // CP 0x30 and XF 0x18 both set the position matrix, so a write to one clears the valid flag of
  // the other. Without that, a later write equal to that side's own last value would be skipped
  // and leave the other side's choice in force.
  EXPECT_FALSE(s.cpValid[0x30]);
  EXPECT_EQ(s.dirty, DirtyArrays | DirtyPipeline);
  // The CP write after it applies although equal to its own last value.
  gxcmd::cp(0x30, 6);
  decode();
  EXPECT_TRUE(s.cpValid[0x30]);
  EXPECT_FALSE(s.xfValid[0x18]);
  gxcmd::xf(0x1019, {45 | (48 << 6) | (51 << 12) | (54 << 18)});
  decode();
  EXPECT_EQ(s.tcgs[4].mtx, 45u);
  EXPECT_EQ(s.tcgs[7].mtx, 54u);
}

// XF -----------------------------------------------------------------------

TEST_F(Regs, XfProjectionIsStoredOnChangeOnly) {
  std::vector<uint32_t> ortho;
  for (float v : {2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f}) ortho.push_back(fbits(v));
  // The seventh word picks the kind of projection: 1 is orthographic, 0 is perspective.
  ortho.push_back(1);
  gxcmd::xf(0x1020, ortho);
  decode();
  EXPECT_EQ(s.projType, 1u);
  EXPECT_EQ(s.proj, (std::array<float, 16>{2, 0, 0, 3, 0, 4, 0, 5, 0, 0, 6, 7, 0, 0, 0, 1}));
  s.dirty = 0;
  gxcmd::xf(0x1020, ortho);
  decode();
  EXPECT_EQ(s.dirty, 0);
  ortho[6] = 0;
  gxcmd::xf(0x1020, ortho);
  decode();
  // The same six numbers are placed differently for perspective: 3 and 5 move from the fourth
  // column to the third, and the last row becomes 0, 0, -1, 0.
  EXPECT_EQ(s.proj, (std::array<float, 16>{2, 0, 3, 0, 0, 4, 5, 0, 0, 0, 6, 7, 0, 0, -1, 0}));
  EXPECT_EQ(s.dirty, DirtyUniforms);
}

TEST_F(Regs, XfViewport) {
  // The six floats are half width, negative half height, depth range, centre x, centre y and far
  // depth. The left edge is 660 - 320 - 340 = 0.
  gxcmd::xf_floats(0x101A, {320, -240, 16777215, 660, 580, 16777215});
  decode();
  EXPECT_EQ(s.logicalViewport, (zezedo::webgpu::Viewport{0, 0, 640, 480, 0, 1}));
  gxcmd::xf_floats(0x101A, {160, -120, 8388607.5f, 500, 460, 16777215});
  decode();
  // The near depth comes from far less range: (16777215 - 8388607.5) / 16777215 = 0.5.
  EXPECT_EQ(s.logicalViewport, (zezedo::webgpu::Viewport{0, 0, 320, 240, 0.5f, 1}));
  EXPECT_FALSE(s.xfValid[0x1A]);
  // Five words: not a whole viewport, ignored.
  gxcmd::xf_floats(0x101A, {1, 2, 3, 4, 5});
  decode();
  EXPECT_EQ(s.logicalViewport.width, 320.0f);
}

TEST_F(Regs, XfChannelsAndColours) {
  gxcmd::xf(0x100A, {0xFF000080, 0x00FF0000});
  gxcmd::xf(0x100C, {0x0000FF00});
  // COLOR1: vertex material, lighting, lights 0 and 5, ambient from vertex, diffuse 2, spot.
  gxcmd::xf(0x100F, {1 | 2 | (1 << 2) | (1 << 6) | (2 << 7) | (1 << 9) | (1 << 10) | (1 << 12)});
  gxcmd::xf(0x1009, {2});
  decode();
  EXPECT_EQ(s.colorChannelState[0].ambColor, (Vec4{1, 0, 0, 128 / 255.0f}));
  // A colour load also sets the matching alpha channel, two places further on, so the first
  // ambient word reaches channels 0 and 2.
  EXPECT_EQ(s.colorChannelState[2].ambColor, (Vec4{1, 0, 0, 128 / 255.0f}));
  EXPECT_EQ(s.colorChannelState[3].ambColor, (Vec4{0, 1, 0, 0}));
  EXPECT_EQ(s.colorChannelState[2].matColor, (Vec4{0, 0, 1, 0}));
  const ColorChannelConfig& c = s.colorChannelConfig[1];
  EXPECT_EQ(c.materialSource, 1u);
  EXPECT_TRUE(c.lightingEnabled);
  EXPECT_EQ(c.ambientSource, 1u);
  EXPECT_EQ(c.diffFn, 2u);
  EXPECT_EQ(c.attnFn, 1u);
  // The light bits are split into two groups: bit 2 stands for light 0 and bit 12 for light 5,
  // giving 0x01 | 0x20 = 0x21.
  EXPECT_EQ(s.colorChannelState[1].lightMask, 0x21u);
  EXPECT_EQ(s.numChans, 2);
  EXPECT_FALSE(s.bpValid[0x00]);
  // The attenuation function follows from bits 9 and 10 together: both set give 1, as above, bit
  // 10 alone gives 2, and bit 9 alone or neither gives 0.
  for (auto [word, fn] : std::initializer_list<std::pair<uint32_t, uint32_t>>{{0, 0}, {1 << 10, 2}, {1 << 9, 0}}) {
    gxcmd::xf(0x100E, {word});
    decode();
    EXPECT_EQ(s.colorChannelConfig[0].attnFn, fn) << word;
  }
}

TEST_F(Regs, XfTextureGenerators) {
  struct Case {
    uint32_t word;
    uint32_t type, src, emboss;
  };
  // The rows run in order on one generator, and the last two depend on what came before: the
  // unknown kind keeps type 10 from the colour row, and row 13 keeps source 19. For emboss the
  // type is 2 plus the light number, so light 3 gives 5.
  const Case cases[] = {
      {0 | (5 << 7), 1, 4, 0},                                 // regular 2x4 from TEX0
      {2 | (1 << 7), 0, 1, 0},                                 // regular 3x4 from the normal
      {(1 << 4) | (3 << 15) | (4 << 12) | (3 << 7), 5, 2, 4},  // emboss, light 3, binormal
      {(2 << 4) | (12 << 7), 10, 19, 0},                       // colour 0, source row ignored
      {(3 << 4), 10, 20, 0},                                   // colour 1
      {(4 << 4) | (2 << 7), 10, 19, 0},                        // unknown kind keeps the type
      {(0 << 4) | (13 << 7), 1, 19, 0},                        // row above 12 keeps the source
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    gxcmd::xf(0x1042, {c.word});
    decode();
    EXPECT_EQ(s.tcgs[2].type, c.type);
    EXPECT_EQ(s.tcgs[2].src, c.src);
    EXPECT_EQ(s.tcgs[2].embossSrc, c.emboss);
  }
  gxcmd::xf(0x1053, {7 | (1 << 8)});
  gxcmd::xf(0x103F, {3});
  gxcmd::xf(0x1005, {1});
  decode();
  // Post-transform matrix numbers are stored with 64 added: 7 becomes 71. Bit 8 of the same word
  // turns on normalizing.
  EXPECT_EQ(s.tcgs[3].postMtx, 71u);
  EXPECT_TRUE(s.tcgs[3].normalize);
  EXPECT_EQ(s.numTexGens, 3);
  EXPECT_EQ(lines(ZEZEDO_LOG_DEBUG),
            std::vector<std::string>{"STUB: GXSetClipMode(GX_CLIP_DISABLE) is not implemented (value 0x00000001)"});
}

TEST_F(Regs, XfRegisterRunAcrossViewportAndProjection) {
  // 0x1018 … 0x1027 in one load: two registers, viewport, projection, then 0x1027.
  std::vector<uint32_t> w = {12, 0};
  for (float v : {320.0f, -240.0f, 16777215.0f, 660.0f, 580.0f, 16777215.0f}) w.push_back(fbits(v));
  for (float v : {1.0f, 0.0f, 1.0f, 0.0f, -1.0f, -2.0f}) w.push_back(fbits(v));
  w.push_back(0);
  w.push_back(0x77);
  gxcmd::xf(0x1018, w);
  decode();
  EXPECT_EQ(s.currentPnMtx, 4u);
  EXPECT_EQ(s.proj[14], -1.0f);
  // The projection's type word at 0x1026 is marked valid like an ordinary register, whereas the
  // viewport words are not. The sixteen words must be split at the right places for the last one,
  // 0x77, to land in 0x1027.
  EXPECT_TRUE(s.xfValid[0x26]);
  EXPECT_EQ(s.xfRegs[0x27], 0x77u);
  EXPECT_FALSE(s.xfValid[0x1A]);
}

TEST_F(Regs, XfMemoryMatricesAndNormals) {
  std::vector<uint32_t> m;
  for (int i = 0; i < 12; ++i) m.push_back(fbits(float(i + 1)));
  // Each load address is the start of its memory plus the matrix number times its size: 0x018 is 2
  // * 12, 0x084 is 0x078 + 12, 0x524 is 0x500 + 3 * 12, and 0x409 is 0x400 + 9, as normal matrices
  // have nine words.
  gxcmd::xf(0x0018, m);                                                // position matrix 2
  gxcmd::xf(0x0084, m);                                                // texture matrix 1
  gxcmd::xf(0x0524, m);                                                // post-transform matrix 3
  gxcmd::xf(0x0409, std::vector<uint32_t>(m.begin(), m.begin() + 9));  // normal matrix 1
  s.dirty = 0;
  decode();
  EXPECT_EQ(s.pnMtx[2].pos[1][2], 7.0f);
  EXPECT_EQ(s.texMtxs[1][2][3], 12.0f);
  EXPECT_EQ(s.ptTexMtxs[3][0][0], 1.0f);
  EXPECT_EQ(s.pnMtx[1].nrm[2][1], 8.0f);
  // Normal matrices arrive as three words per row but are stored with four, and the fourth stays
  // 0.
  EXPECT_EQ(s.pnMtx[1].nrm[0][3], 0.0f);
  EXPECT_EQ(s.dirty, DirtyUniforms);
  s.dirty = 0;
  gxcmd::xf(0x0018, m);
  decode();
  EXPECT_EQ(s.dirty, 0);
}

TEST_F(Regs, XfLoadsLandAtTheirRealOffsetWithinXfMemory) {
  std::vector<uint32_t> m;
  for (int i = 0; i < 12; ++i) m.push_back(fbits(float(i + 1)));
  // Starting at element 4 of position matrix 0: rows 1 and 2, then on into matrix 1.
  gxcmd::xf(0x0004, m);
  decode();
  EXPECT_EQ(s.pnMtx[0].pos[0][0], 0.0f);
  EXPECT_EQ(s.pnMtx[0].pos[1][0], 1.0f);
  EXPECT_EQ(s.pnMtx[0].pos[2][3], 8.0f);
  // Eight words fill rows 1 and 2 of matrix 0 and the last four fill row 0 of matrix 1, ending
  // with 12.
  EXPECT_EQ(s.pnMtx[1].pos[0][3], 12.0f);
  EXPECT_EQ(lines(ZEZEDO_LOG_WARNING), std::vector<std::string>{});
  // From the last texture matrix past the end of matrix memory: the rest is dropped.
  gxcmd::xf(0x00EC, m);
  gxcmd::xf(0x0456, m);
  gxcmd::xf(0x05EE, m);
  gxcmd::xf(0x067E, m);
  decode();
  EXPECT_EQ(s.texMtxs[9][2][0], 1.0f);
  EXPECT_EQ(s.texMtxs[9][2][3], 4.0f);
  EXPECT_EQ(s.pnMtx[9].nrm[1][2], 1.0f);
  EXPECT_EQ(s.pnMtx[9].nrm[2][2], 4.0f);
  // Address 0x5EE is 238 words into its memory, or 19 * 12 + 10, so just the last two elements of
  // matrix 19 are written and the second of them gets 2.
  EXPECT_EQ(s.ptTexMtxs[19][2][3], 2.0f);
  EXPECT_EQ(s.lights[7].dir[1], 1.0f);
  EXPECT_EQ(s.lights[7].dir[2], 2.0f);
  EXPECT_EQ(lines(ZEZEDO_LOG_WARNING),
            (std::vector<std::string>{
                "XF load of 12 words at 0x0EC runs past its memory at 0x0F0; 8 words dropped",
                "XF load of 12 words at 0x456 runs past its memory at 0x45A; 8 words dropped",
                "XF load of 12 words at 0x5EE runs past its memory at 0x5F0; 10 words dropped",
                "XF load of 12 words at 0x67E runs past its memory at 0x680; 10 words dropped",
            }));
}

TEST_F(Regs, XfLights) {
  // Each light takes sixteen words, so 0x0610 is light 1. The first three words show up in none of
  // the checked fields; the colour is word 3, followed by four groups of three floats.
  std::vector<uint32_t> light = {0xAA, 0xBB, 0xCC, 0xFF0000FF};
  for (int i = 4; i < 16; ++i) light.push_back(fbits(float(i)));
  gxcmd::xf(0x0610, light);
  decode();
  const Light& l = s.lights[1];
  EXPECT_EQ(l.color, (Vec4{1, 0, 0, 1}));
  EXPECT_EQ(l.cosAtt, (std::array<float, 4>{4, 5, 6, 0}));
  EXPECT_EQ(l.distAtt, (std::array<float, 4>{7, 8, 9, 0}));
  EXPECT_EQ(l.pos, (std::array<float, 4>{10, 11, 12, 0}));
  EXPECT_EQ(l.dir, (std::array<float, 4>{13, 14, 15, 0}));
  // Four words at word 3 of light 2: its colour and a0..a2.
  gxcmd::xf(0x0623, {0x00FF00FF, fbits(1), fbits(2), fbits(3)});
  decode();
  EXPECT_EQ(s.lights[2].color, (Vec4{0, 1, 0, 1}));
  EXPECT_EQ(s.lights[2].cosAtt, (std::array<float, 4>{1, 2, 3, 0}));
  // A partial load touches only the words it covers, so the distance terms of light 2 stay at
  // zero.
  EXPECT_EQ(s.lights[2].distAtt, (std::array<float, 4>{}));
}

TEST_F(Regs, XfIdentitySlotsAndUnknownAddresses) {
  std::vector<uint32_t> identity;
  // Indices 0, 5 and 10 are the diagonal of a matrix of three rows by four columns.
  for (int i = 0; i < 12; ++i) identity.push_back(i % 5 == 0 ? fbits(1) : 0);
  auto words = identity.data();
  // These addresses lie past the stored matrices and are accepted as identity slots only with a
  // fitting length: 0x0F0 takes 12 or 8 words but not 4, and 0x5F4 takes 12 but not 8. Other
  // addresses tried here return false.
  EXPECT_TRUE(f::copy_xf_data(0x0F0, words, 12, f::ByteOrder::Little));
  EXPECT_TRUE(f::copy_xf_data(0x0F0, words, 8, f::ByteOrder::Little));
  EXPECT_FALSE(f::copy_xf_data(0x0F0, words, 4, f::ByteOrder::Little));
  EXPECT_TRUE(f::copy_xf_data(0x5F4, words, 12, f::ByteOrder::Little));
  EXPECT_FALSE(f::copy_xf_data(0x5F4, words, 8, f::ByteOrder::Little));
  EXPECT_FALSE(f::copy_xf_data(0x300, words, 4, f::ByteOrder::Little));
  EXPECT_FALSE(f::copy_xf_data(0x45A, words, 4, f::ByteOrder::Little));
  EXPECT_FALSE(f::copy_xf_data(0x1000, words, 4, f::ByteOrder::Little));
  EXPECT_EQ(s.dirty, 0x0F);
}

}  // namespace
