/*
 * Calls GX setters with chosen values and checks three places where they end up: the bytes sent,
 * the shadow record __gx, and the state s decoded from those bytes. A usual test makes its calls,
 * runs decode() so that the stream is read back into s, and compares fields. State stays between
 * the steps of one test, so later steps often rely on what earlier ones set. take() hands over the
 * pending bytes instead, for exact comparison or to show that a rejected call sent nothing. Some
 * settings are only marked dirty by their setter, and those tests use flush_decode() to get them
 * sent.
 */
#include <cmath>

#include "console.hpp"

namespace {

using namespace zezedo::gx;
using gxcon::Expected;
using gxcon::first_difference;
using gxtest::lines;

// Adds nothing to the console fixture; the name only groups these tests. The calls to decode(),
// flush_decode(), take() and process(), and the state s, come from the base.
class Pixel : public gxcon::Console {};

// Texture environment -----------------------------------------------------

TEST_F(Pixel, CombinerInputsAndOperations) {
  GXSetTevColorIn(3, 1, 2, 3, 4);
  GXSetTevAlphaIn(3, 5, 6, 1, 2);
  // After the stage the order is operation, bias, scale, clamp, output register. The colour and
  // alpha calls use different values in each field, so a mix-up between the two words would show.
  GXSetTevColorOp(3, 1, 2, 3, false, 2);
  GXSetTevAlphaOp(3, 0, 1, 2, true, 3);
  decode();
  const TevStage& t = s.tevStages[3];
  EXPECT_EQ(t.colorIn, (std::array<uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(t.alphaIn, (std::array<uint32_t, 4>{5, 6, 1, 2}));
  EXPECT_EQ(t.colorOp.op, 1u);
  EXPECT_EQ(t.colorOp.bias, 2u);
  EXPECT_EQ(t.colorOp.scale, 3u);
  EXPECT_EQ(t.colorOp.clamp, 0);
  EXPECT_EQ(t.colorOp.outReg, 2u);
  EXPECT_EQ(t.alphaOp.op, 0u);
  EXPECT_EQ(t.alphaOp.bias, 1u);
  EXPECT_EQ(t.alphaOp.scale, 2u);
  EXPECT_EQ(t.alphaOp.clamp, 1);
  EXPECT_EQ(t.alphaOp.outReg, 3u);

  // Comparisons: bias field 3, the variant in bit 18, the kind in the scale field.
  for (uint32_t op = 8; op <= 15; ++op) {
    // The bias and scale of 1 given here must not reach the register, since a comparison needs
    // those bits for itself. Operation 13 is binary 1101: bias field 3, bit 18 set, and a scale
    // field of (13 >> 1) & 3 = 2, from which the decoder must rebuild 13.
    GXSetTevColorOp(4, op, 1, 1, true, 0);
    decode();
    EXPECT_EQ(s.tevStages[4].colorOp.op, op);
    uint32_t w = __gx->tevColorEnv[4];
    EXPECT_EQ((w >> 16) & 3, 3u);
    EXPECT_EQ((w >> 18) & 1, op & 1);
    EXPECT_EQ((w >> 20) & 3, (op >> 1) & 3);
  }
}

TEST_F(Pixel, TevOpPresets) {
  struct Case {
    uint32_t stage, mode;
    std::array<uint32_t, 4> color, alpha;
  };
  // Each row is stage, mode, then the expected colour and alpha inputs. Mode 0 is listed twice
  // because the stage matters: stage 0 takes inputs 10 and 5 where stage 1 takes 0 and 0, having
  // an earlier stage's result to work on.
  const Case cases[] = {
      {0, 0, {15, 8, 10, 15}, {7, 4, 5, 7}}, {1, 0, {15, 8, 0, 15}, {7, 4, 0, 7}},
      {2, 1, {0, 8, 9, 15}, {7, 7, 7, 0}},   {0, 2, {10, 12, 8, 15}, {7, 4, 5, 7}},
      {3, 3, {15, 15, 15, 8}, {7, 7, 7, 4}}, {0, 4, {15, 15, 15, 10}, {7, 7, 7, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage * 10 + c.mode);
    // Leaves a non-default operation, bias, scale, clamp and output register in the colour word
    // first, so the checks below fail unless the preset overwrites every one of them.
    GXSetTevColorOp(c.stage, 1, 2, 2, false, 3);
    GXSetTevOp(c.stage, c.mode);
    decode();
    const TevStage& t = s.tevStages[c.stage];
    EXPECT_EQ(t.colorIn, c.color);
    EXPECT_EQ(t.alphaIn, c.alpha);
    for (const TevOp* op : {&t.colorOp, &t.alphaOp}) {
      EXPECT_EQ(op->op, 0u);
      EXPECT_EQ(op->bias, 0u);
      EXPECT_EQ(op->scale, 0u);
      EXPECT_EQ(op->clamp, 1);
      EXPECT_EQ(op->outReg, 0u);
    }
  }
}

TEST_F(Pixel, ColourRegistersAndKonstants) {
  GXSetTevColor(1, {255, 128, 0, 51});
  // -1024 and 1023 are the ends of a signed 11-bit field. They are divided by 255 like the 8-bit
  // colours, so values outside -1 to 1 must survive: 1023 reads as about 4.01.
  GXSetTevColorS10(2, {-255, 1023, -1024, 10});
  GXSetTevKColor(3, {1, 2, 3, 4});
  decode();
  EXPECT_EQ(s.colorRegs[1], (Vec4{1, 128 / 255.0f, 0, 51 / 255.0f}));
  EXPECT_EQ(s.colorRegs[2], (Vec4{-1, 1023 / 255.0f, -1024 / 255.0f, 10 / 255.0f}));
  EXPECT_EQ(s.kcolors[3], (Vec4{1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f}));
  // Konstant 3 was written, colour register 3 was not. Zero here shows that the two sets are kept
  // apart although they are set through similar calls.
  EXPECT_EQ(s.colorRegs[3], (Vec4{}));

  // Uses an even stage and the odd one after it with different selectors, so a write for one that
  // disturbed the other would be caught.
  GXSetTevKColorSel(6, 12);
  GXSetTevKColorSel(7, 20);
  GXSetTevKAlphaSel(6, 28);
  GXSetTevKAlphaSel(7, 17);
  GXSetTevSwapMode(7, 2, 3);
  GXSetTevSwapModeTable(1, 3, 2, 1, 0);
  decode();
  EXPECT_EQ(s.tevStages[6].kcSel, 12u);
  EXPECT_EQ(s.tevStages[7].kcSel, 20u);
  EXPECT_EQ(s.tevStages[6].kaSel, 28u);
  EXPECT_EQ(s.tevStages[7].kaSel, 17u);
  EXPECT_EQ(s.tevStages[7].rasSwap, 2u);
  EXPECT_EQ(s.tevStages[7].texSwap, 3u);
  EXPECT_EQ(s.tevSwapTable[1], (std::array<uint32_t, 4>{3, 2, 1, 0}));

  GXSetAlphaCompare(4, 100, 2, 6, 200);
  decode();
  EXPECT_EQ(s.alphaCompare, (std::array<uint32_t, 5>{4, 100, 2, 6, 200}));

  // Colour register 4 and stage 16 are each one past the end. Such calls must send nothing at all.
  GXSetTevColor(4, {});
  GXSetTevKColorSel(16, 1);
  EXPECT_TRUE(take().empty());
}

TEST_F(Pixel, TevOrderFieldsAndTheChannelTable) {
  GXSetTevOrder(0, 0, 0, 4);
  // Two stages share a word, 12 bits each. Here map and coordinate are 0, bit 6 enables the
  // texture, and channel 4 becomes 0 in the colour field at bit 7.
  EXPECT_EQ(__gx->tref[0] & 0xFFF, 0x040u);
  GXSetTevOrder(8, 255, 255, 255);
  // Stage 8 is the low half of word 4. With no map the enable bit stays clear, and with no channel
  // the colour field is 7: 7 << 7 = 0x380.
  EXPECT_EQ(__gx->tref[4] & 0xFFF, 0x380u);
  // The first four fields are what is passed, the last three what must be decoded.
  struct Case {
    uint32_t stage, coord, map, color;
    uint32_t texCoordId, texMapId, channelId;
  };
  // Channels 0-5 keep their colour pair; 6, 7, 8 and none go by the rasteriser table.
  const Case cases[] = {
      {1, 7, 5, 0, 7, 5, 4},      {2, 3, 0x103, 1, 3, 0xFF, 5}, {3, 9, 2, 2, 0, 2, 4},
      {4, 1, 255, 3, 1, 0xFF, 5}, {5, 2, 6, 6, 2, 6, 6},        {6, 4, 4, 7, 4, 4, 7},
      {7, 5, 1, 8, 5, 1, 8},      {9, 6, 3, 255, 6, 3, 6},      {10, 0, 0x110, 5, 0, 0xFF, 5},
  };
  for (const Case& c : cases) GXSetTevOrder(c.stage, c.coord, c.map, c.color);
  decode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    EXPECT_EQ(s.tevStages[c.stage].texCoordId, c.texCoordId);
    EXPECT_EQ(s.tevStages[c.stage].texMapId, c.texMapId);
    EXPECT_EQ(s.tevStages[c.stage].channelId, c.channelId);
  }
  // The record keeps the map as it was passed, disable bit included, although the decoded state
  // only says 0xFF.
  EXPECT_EQ(__gx->tevTexMap[2], 0x103u);
  // decode() does not flush, so the mark for the deferred state is still set here.
  EXPECT_EQ(__gx->dirtyState & 1, 1u);
  GXSetTevOrder(1, 0, 0, 9);
  EXPECT_TRUE(take().empty());

  GXSetNumTevStages(16);
  // The stage count is not sent by its setter; it waits for the flush, so a plain decode() would
  // not see it.
  flush_decode();
  EXPECT_EQ(s.numTevStages, 16);
}

// Indirect texturing --------------------------------------------------------

TEST_F(Pixel, IndirectScalesAndMatrices) {
  GXSetIndTexCoordScale(0, 3, 4);
  GXSetIndTexCoordScale(1, 5, 6);
  GXSetIndTexCoordScale(3, 9, 2);
  decode();
  EXPECT_EQ(s.indStages[0].scaleS, 3u);
  EXPECT_EQ(s.indStages[0].scaleT, 4u);
  EXPECT_EQ(s.indStages[1].scaleS, 5u);
  EXPECT_EQ(s.indStages[1].scaleT, 6u);
  EXPECT_EQ(s.indStages[3].scaleS, 9u);
  EXPECT_EQ(s.indStages[3].scaleT, 2u);
  // Stage 2 was never set. Zero shows that writing its neighbour 3 left it alone.
  EXPECT_EQ(s.indStages[2].scaleS, 0u);

  const float m[2][3] = {{0.5f, -0.25f, 0.99f}, {-1.0f, 0.125f, 5.0f}};
  GXSetIndTexMtx(2, m, -3);
  decode();
  // Matrix ids count from 1, so id 2 lands in slot 1. The decoded matrix is also transposed: the
  // argument's m[row][column] is read as m[column][row].
  const IndTexMtx& t = s.indTexMtxs[1];
  EXPECT_EQ(t.m[0][0], 0.5f);
  EXPECT_EQ(t.m[0][1], -1.0f);
  EXPECT_EQ(t.m[1][0], -0.25f);
  EXPECT_EQ(t.m[1][1], 0.125f);
  // Elements are kept in steps of 1/1024 and rounded down: 0.99 x 1024 = 1013.76 becomes 1013.
  EXPECT_EQ(t.m[2][0], std::floor(0.99f * 1024) / 1024);
  // 5 x 1024 does not fit 11 bits; it wraps as the register does.
  EXPECT_EQ(t.m[2][1], float(int32_t(5120 & 0x7FF) - (5120 & 0x400 ? 2048 : 0)) / 1024);
  EXPECT_EQ(t.scaleExp, -3);
}

TEST_F(Pixel, IndirectStageForms) {
  // After the stage come indirect stage, format, bias, matrix, the two wraps, add-previous, the
  // LOD flag and the alpha selector. The values are non-zero so that GXSetTevDirect below has
  // something to clear.
  GXSetTevIndirect(2, 1, 2, 5, 9, 3, 4, true, true, 2);
  decode();
  const TevStage& t = s.tevStages[2];
  EXPECT_EQ(t.indTexStage, 1u);
  EXPECT_EQ(t.indFormat, 2u);
  EXPECT_EQ(t.indBiasSel, 5u);
  EXPECT_EQ(t.indMtxId, 9u);
  EXPECT_EQ(t.wrapS, 3u);
  EXPECT_EQ(t.wrapT, 4u);
  EXPECT_EQ(t.addPrev, 1);
  EXPECT_EQ(t.utcLod, 1);
  EXPECT_EQ(t.indAlphaSel, 2u);

  GXSetTevDirect(2);
  GXSetTevIndWarp(3, 2, true, true, 1);
  GXSetTevIndRepeat(4);
  GXSetTevIndBumpXYZ(5, 3, 2);
  // This one call sets up three stages, 8 to 10. Matrix 3 becomes 4 + 3 = 7 on the first and 8 + 3
  // = 11 on the second, and the third uses none; stages 9 and 10 add the previous result.
  GXSetTevIndBumpST(8, 1, 3);
  decode();
  EXPECT_EQ(s.tevStages[2].indMtxId, 0u);
  EXPECT_EQ(s.tevStages[2].addPrev, 0);
  EXPECT_EQ(s.tevStages[3].indBiasSel, 7u);
  EXPECT_EQ(s.tevStages[3].wrapS, 6u);
  EXPECT_EQ(s.tevStages[3].indTexStage, 2u);
  EXPECT_EQ(s.tevStages[4].wrapT, 6u);
  EXPECT_EQ(s.tevStages[4].addPrev, 1);
  EXPECT_EQ(s.tevStages[5].indMtxId, 2u);
  EXPECT_EQ(s.tevStages[5].indBiasSel, 7u);
  EXPECT_EQ(s.tevStages[8].indMtxId, 7u);
  EXPECT_EQ(s.tevStages[9].indMtxId, 11u);
  EXPECT_EQ(s.tevStages[9].addPrev, 1);
  EXPECT_EQ(s.tevStages[10].indMtxId, 0u);
  EXPECT_EQ(s.tevStages[10].indBiasSel, 0u);
  EXPECT_EQ(s.tevStages[10].addPrev, 1);
  // Matrix 0 means none, so the offsets of 4 and 8 must not be added to it.
  GXSetTevIndBumpST(0, 0, 0);
  decode();
  EXPECT_EQ(s.tevStages[0].indMtxId, 0u);
  EXPECT_EQ(s.tevStages[1].indMtxId, 0u);

  // Tiles: size 48 has no wrap code and repeats as 6; spacing becomes matrix 1.
  GXSetTevIndTile(6, 1, 64, 48, 512, 256, 3, 1, 2, 1);
  decode();
  EXPECT_EQ(s.tevStages[6].wrapS, 3u);
  EXPECT_EQ(s.tevStages[6].wrapT, 6u);
  EXPECT_EQ(s.tevStages[6].utcLod, 1);
  EXPECT_EQ(s.tevStages[6].indFormat, 3u);
  // Spacing is divided by 1024 to fit the matrix, and the exponent of 10 brings it back: 512 /
  // 1024 = 0.5, and 0.5 x 2^10 = 512.
  EXPECT_EQ(s.indTexMtxs[0].m[0][0], 0.5f);
  EXPECT_EQ(s.indTexMtxs[0].m[1][1], 0.25f);
  EXPECT_EQ(s.indTexMtxs[0].scaleExp, 10);
}

// Pixel operations ------------------------------------------------------------

TEST_F(Pixel, FogParametersDecodeBack) {
  struct Case {
    uint32_t type;
    float start, end, nearZ, farZ;
  };
  const Case cases[] = {{2, 10, 100, 1, 1000}, {4, 0.5f, 3, 0.1f, 50}, {7, 5, 6, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    GXSetFog(c.type, c.start, c.end, c.nearZ, c.farZ, {9, 8, 7, 6});
    decode();
    // For the first row a is 1000 / (90 x 999), about 0.0111, b is 1000 / 999 and c is 10 / 90.
    float A = c.nearZ * c.farZ / ((c.end - c.start) * (c.farZ - c.nearZ));
    EXPECT_EQ(s.fog.type, c.type);
    // The register keeps 20 bits of a and c and 24 of b's significand.
    EXPECT_NEAR(s.fog.a, A, 1e-3 * A);
    EXPECT_NEAR(s.fog.b, c.farZ / (c.farZ - c.nearZ), 1e-5);
    float C = c.start / (c.end - c.start);
    // The tolerance is relative once c passes 1, as in the last row, where c is 5 and only its
    // leading bits are kept.
    EXPECT_NEAR(s.fog.c, C, 1e-3 * std::max(1.0f, C));
    // The fog colour has no alpha of its own: the 6 passed is dropped and 1 is read.
    EXPECT_EQ(s.fog.color, (Vec4{9 / 255.0f, 8 / 255.0f, 7 / 255.0f, 1}));
  }
  // Type 10 needs another formula. With near at 0 the product near x far would make a zero; here a
  // is (far - near) / (end - start) and c is (start - near) / (end - start).
  GXSetFog(10, 0.2f, 0.8f, 0, 1, {});
  decode();
  EXPECT_EQ(s.fog.type, 10u);
  EXPECT_NEAR(s.fog.a, 1 / 0.6f, 1e-3);
  EXPECT_NEAR(s.fog.c, 0.2f / 0.6f, 1e-3);
  // Degenerate ranges: a and c zero, b one half with shift 1.
  GXSetFog(2, 5, 5, 1, 10, {});
  decode();
  EXPECT_EQ(s.fog.a, 0);
  EXPECT_EQ(s.fog.c, 0);
  EXPECT_NEAR(s.fog.b, 0.5f, 1e-6);
  EXPECT_EQ(s.bpRegs[0xEF] & 0xFFFFFF, 4194319u);  // 0.5 x 0x80001E

  GXSetFogColor({1, 2, 3, 4});
  decode();
  EXPECT_EQ(s.bpRegs[0xF2], 0xF2010203u);
}

TEST_F(Pixel, FogRangeAdjustment) {
  const uint16_t table[10] = {1, 2, 3, 4, 5, 6, 7, 8, 0x1FFF, 10};
  GXSetFogRangeAdj(true, 320, table);
  decode();
  EXPECT_TRUE(s.fog.rangeEnabled);
  EXPECT_EQ(s.fog.rangeCenter, 320);
  EXPECT_EQ(s.fog.rangeK[3], 4);
  // Range factors are 12 bits wide, so 0x1FFF is cut to 0xFFF.
  EXPECT_EQ(s.fog.rangeK[8], 0xFFF);
  EXPECT_EQ(s.fog.rangeK[9], 10);
  GXSetFogRangeAdj(false, 100, table);
  Expected e;
  // The centre is sent with 342 added, here 100 + 342 = 442, and the decoder takes it off again.
  // When the adjustment is disabled just this word goes out and the table is not sent.
  e.bp(0xE8000000 | (442 & 0x3FF));
  EXPECT_EQ(first_difference(take(), e.bytes), "");
}

TEST_F(Pixel, BlendingAndUpdates) {
  struct Case {
    uint32_t type, mode;
  };
  for (Case c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{0, 0}}) {
    GXSetBlendMode(c.type, 2, 7, 9);
    decode();
    EXPECT_EQ(s.blendMode, c.mode);
    EXPECT_EQ(s.blendFacSrc, 2u);
    EXPECT_EQ(s.blendFacDst, 7u);
    EXPECT_EQ(s.blendOp, 9u);
  }
  GXSetColorUpdate(false);
  GXSetDither(false);
  decode();
  EXPECT_FALSE(s.colorUpdate);
  EXPECT_TRUE(s.alphaUpdate);
  EXPECT_EQ(s.bpRegs[0x41] & 4, 0u);
  GXSetAlphaUpdate(false);
  GXSetDstAlpha(true, 0x7F);
  GXSetZMode(false, 6, false);
  GXSetZCompLoc(false);
  decode();
  EXPECT_FALSE(s.alphaUpdate);
  EXPECT_EQ(s.dstAlpha, 0x7Fu);
  EXPECT_FALSE(s.depthCompare);
  EXPECT_EQ(s.depthFunc, 6u);
  EXPECT_FALSE(s.depthUpdate);
  EXPECT_FALSE(s.zCompLoc);
  GXSetDstAlpha(false, 0x7F);
  decode();
  // All ones stands for "off", so that it can't be confused with a real alpha value, and the 0x7F
  // passed along is ignored.
  EXPECT_EQ(s.dstAlpha, 0xFFFFFFFFu);
}

TEST_F(Pixel, PixelFormats) {
  // The sub-formats share register format 4; cmode1 tells them apart.
  GXSetPixelFmt(5, 1);
  Expected e;
  // 0x4C holds format 4 in bits 0-2, depth format 1 in bits 3-5, and bit 6. The next word has 5 -
  // 4 = 1 at bit 9, which is what makes it format 5.
  e.bp(0x4300004C);
  e.bp(0x42000200);
  std::vector<uint8_t> bytes = take();
  EXPECT_EQ(first_difference(bytes, e.bytes), "");
  // take() has already emptied the stream, so the bytes must be fed to the decoder by hand to
  // bring s up to date.
  process(bytes);
  EXPECT_EQ(s.pixelFmt, 5u);
  // Repeating the same format sends the sub-format word again but not register 0x43, which did not
  // change.
  GXSetPixelFmt(5, 1);
  e = {};
  e.bp(0x42000200);
  EXPECT_EQ(first_difference(take(), e.bytes), "");
  GXSetPixelFmt(6, 1);
  decode();
  EXPECT_EQ(s.pixelFmt, 6u);
  GXSetPixelFmt(2, 0);
  flush_decode();
  EXPECT_EQ(s.pixelFmt, 2u);
  // Format 2 also needs bit 9 of register 0, which is sent by the flush rather than by the setter.
  EXPECT_EQ(s.bpRegs[0x00] & (1u << 9), 1u << 9);
  GXSetPixelFmt(7, 3);
  decode();
  EXPECT_EQ(s.pixelFmt, 7u);
  EXPECT_EQ(s.zFmt, 3u);
}

TEST_F(Pixel, UnsupportedPixelFormatStops) {
  // Without a callback the message goes to stderr, where EXPECT_DEATH looks for it.
  zezedo::g_config.logCallback = nullptr;
  EXPECT_DEATH(GXSetPixelFmt(8, 0), "GXSetPixelFmt: unsupported pixel format 8");
}

TEST_F(Pixel, FieldsAndAlphaRead) {
  GXSetFieldMask(false, true);
  GXSetFieldMode(true, true);
  decode();
  EXPECT_EQ(s.bpRegs[0x44], 0x44000001u);
  EXPECT_EQ(s.bpRegs[0x68], 0x68000001u);
  EXPECT_TRUE(s.lineHalfAspect);
  GXPokeAlphaRead(2);
  // The alpha read mode is only remembered in the record; no command goes into the stream.
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(__gx->alphaReadMode, 2u);
}

// Textures ------------------------------------------------------------------

TEST_F(Pixel, TextureObjectsTakeIdsAndDefaults) {
  GXTexObj a, b;
  GXInitTexObj(&a, nullptr, 256, 64, 14, 1, 2, true);
  GXInitTexObj(&b, nullptr, 32, 16, 4, 0, 0, false);
  // The highest LOD comes from the larger side: 256 halves 8 times to 1, and 8.0 in sixteenths is
  // 0x80, held from bit 8.
  EXPECT_EQ(a.mode1, 0x8000u);
  // Bit 0 says the object has mipmaps. Bit 1 is set for direct colour and clear for colour-index
  // objects.
  EXPECT_EQ(a.flags, 3);
  EXPECT_EQ(a.mode0, 0xD0u | 1 | 2 << 2);
  // Width and height are stored less one. The top byte is 0xFF until a load puts in the register
  // number of the chosen map.
  EXPECT_EQ(a.image0, 0xFFu << 24 | 14u << 20 | 63u << 10 | 255u);
  EXPECT_EQ(b.id, a.id + 1);
  EXPECT_EQ(b.version, 1u);
  EXPECT_EQ(b.mode1, 0u);
  EXPECT_EQ(b.flags, 2);
  EXPECT_EQ(b.mode0, 0x90u);
  int user = 0;
  GXInitTexObjUserData(&b, &user);
  EXPECT_EQ(GXGetTexObjUserData(&b), &user);
  GXInitTexObjData(&b, &user);
  // New data raises the version but keeps the id, so the same texture with other contents can be
  // told from a new texture.
  EXPECT_EQ(b.version, 2u);
  EXPECT_EQ(b.data, &user);
  GXInitTexObjTlut(&b, 7);
  EXPECT_EQ(b.tlut, 7u);
  EXPECT_EQ(b.flags, 2);
  GXInitTexObjWrapMode(&b, 2, 1);
  EXPECT_EQ(b.mode0 & 15, 2u | 1u << 2);
  // Re-initialising gives a new id and forgets the user pointer.
  GXInitTexObj(&b, nullptr, 8, 8, 0, 0, 0, false);
  EXPECT_EQ(b.id, a.id + 2);
  EXPECT_EQ(b.userData, nullptr);
}

TEST_F(Pixel, LevelOfDetailFieldsRoundTrip) {
  GXTexObj t;
  GXInitTexObj(&t, nullptr, 64, 64, 6, 0, 0, true);
  for (uint32_t f = 0; f < 6; ++f) {
    GXInitTexObjFilter(&t, f, f & 1);
    EXPECT_EQ(GXGetTexObjMinFilt(&t), f);
    EXPECT_EQ(GXGetTexObjMaxFilt(&t), f & 1);
  }
  GXInitTexObjLOD(&t, 5, 1, 1.5f, 7.25f, -1.5f, true, false, 2);
  uint32_t minFilt, magFilt, aniso;
  float minLod, maxLod, bias;
  bool clamp, edge;
  GXGetTexObjLODAll(&t, &minFilt, &magFilt, &minLod, &maxLod, &bias, &clamp, &edge, &aniso);
  EXPECT_EQ(minFilt, 5u);
  EXPECT_EQ(magFilt, 1u);
  EXPECT_EQ(minLod, 1.5f);
  EXPECT_EQ(maxLod, 7.25f);
  EXPECT_EQ(bias, -1.5f);
  EXPECT_TRUE(clamp);
  EXPECT_FALSE(edge);
  EXPECT_EQ(aniso, 2u);
  // Clamped to the register's ranges.
  GXInitTexObjMinLOD(&t, -3);
  GXInitTexObjMaxLOD(&t, 42);
  GXInitTexObjLODBias(&t, 9);
  EXPECT_EQ(GXGetTexObjMinLOD(&t), 0);
  EXPECT_EQ(GXGetTexObjMaxLOD(&t), 10);
  // The bias is a signed byte in steps of 1/32, so the top is 127 / 32. A limit of 4.0 would give
  // 128 and wrap round to -4.
  EXPECT_EQ(GXGetTexObjLODBias(&t), 3.96875f);
  GXInitTexObjLODBias(&t, -9);
  EXPECT_EQ(GXGetTexObjLODBias(&t), -4);
  GXInitTexObjEdgeLOD(&t, true);
  GXInitTexObjBiasClamp(&t, false);
  GXInitTexObjMaxAniso(&t, 1);
  EXPECT_TRUE(GXGetTexObjEdgeLOD(&t));
  EXPECT_FALSE(GXGetTexObjBiasClamp(&t));
  EXPECT_EQ(GXGetTexObjMaxAniso(&t), 1u);
}

TEST_F(Pixel, LoadedTexturesReachTheirMap) {
  static const uint8_t texels[64] = {};
  GXTexObj t;
  GXInitTexObj(&t, texels, 16, 8, 5, 1, 0, true);
  GXLoadTexObj(&t, 6);
  decode();
  const GXTexObj_& m = s.textures[6];
  EXPECT_EQ(m.data, texels);
  EXPECT_EQ(m.width, 16u);
  EXPECT_EQ(m.height, 8u);
  EXPECT_EQ(m.fmt, 5u);
  EXPECT_EQ(m.id, t.id);
  EXPECT_EQ(m.version, 1u);
  EXPECT_EQ(m.flags & 1, 1);
  // Map 6 is the third of the second bank of four, hence 0xA0 + 2, and in the same way 0xA6, 0xAA,
  // 0xAE and 0xB2 below.
  EXPECT_EQ(m.mode0, 0xA2000000u | 0xD1);
  EXPECT_EQ(m.mode1 >> 24, 0xA6u);
  EXPECT_EQ(m.image0, 0xAA000000u | 5u << 20 | 7u << 10 | 15u);
  EXPECT_EQ(__gx->texImage0[6], m.image0);
  EXPECT_EQ(s.bpValid[0xAE], true);  // image 1 and 2 are sent as zero
  EXPECT_EQ(s.bpRegs[0xB2], 0xB2000000u);

  // Without a width or format of its own the object's image word tells them.
  t.width = 0;
  t.height = 0;
  t.fmt = 0xFFFFFFFF;
  GXLoadTexObj(&t, 1);
  decode();
  EXPECT_EQ(s.textures[1].width, 16u);
  EXPECT_EQ(s.textures[1].height, 8u);
  EXPECT_EQ(s.textures[1].fmt, 5u);

  // Colour-index objects also send their palette slot.
  GXTexObj ci;
  GXInitTexObjCI(&ci, texels, 8, 8, 9, 0, 0, false, 3);
  EXPECT_EQ(ci.flags, 0);
  GXLoadTexObj(&ci, 4);
  decode();
  EXPECT_EQ(s.bpRegs[0xB8], 0xB8000003u);
  EXPECT_EQ(s.textures[4].tlut, 3u);
  EXPECT_EQ(s.textures[4].flags & 1, 0);

  // Maps end at 7, so loading into 8 sends nothing.
  GXLoadTexObj(&ci, 8);
  EXPECT_TRUE(take().empty());
}

TEST_F(Pixel, PalettesLoadIntoTheirSlot) {
  static const uint16_t colours[16] = {};
  GXTlutObj a, b;
  GXInitTlutObj(&a, colours, 2, 16);
  GXInitTlutObj(&b, colours, 1, 256);
  EXPECT_EQ(b.id, a.id + 1);
  EXPECT_EQ(a.fmtReg, 2u << 10);
  EXPECT_EQ(a.loadReg, 0x64000000u);
  GXInitTlutObjData(&a, colours + 1);
  EXPECT_EQ(a.version, 2u);
  GXLoadTlut(&a, 5);
  decode();
  const GXTlutObj_& t = s.tluts[5];
  EXPECT_EQ(t.data, colours + 1);
  EXPECT_EQ(t.fmt, 2u);
  EXPECT_EQ(t.count, 16);
  EXPECT_EQ(t.id, a.id);
  EXPECT_EQ(t.version, 2u);
  // The load word carries no address, even with a data pointer set; the pointer reaches the slot
  // through the data field.
  EXPECT_EQ(t.loadReg, 0x64000000u);
  // The entry count is sent less one, 16 - 1 = 15, from bit 10, with the slot in the low bits.
  EXPECT_EQ(s.bpRegs[0x65], 0x65000000u | 15u << 10 | 5);
  GXLoadTlut(&b, 20);
  EXPECT_TRUE(take().empty());
}

TEST_F(Pixel, CoordinateScalesByHand) {
  GXSetTexCoordScaleManually(2, false, 10, 10);
  GXSetTexCoordBias(2, true, true);
  GXSetTexCoordCylWrap(2, true, false);
  // While manual scaling is off, bias and wrap are only noted in the record: bit 16 for bias and
  // bit 17 for cylinder wrap.
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(__gx->suScaleS[2] & (3u << 16), 3u << 16);
  EXPECT_EQ(__gx->suScaleT[2] & (3u << 16), 1u << 16);

  // Turning manual scaling on sends the sizes less one, and with them the bias bits noted earlier.
  GXSetTexCoordScaleManually(2, true, 64, 32);
  GXSetTexCoordCylWrap(2, false, true);
  decode();
  const TexCoordScale& c = s.texCoordScales[2];
  EXPECT_EQ(c.scaleS, 63);
  EXPECT_EQ(c.scaleT, 31);
  EXPECT_TRUE(c.biasS);
  EXPECT_TRUE(c.biasT);
  EXPECT_FALSE(c.cylWrapS);
  EXPECT_TRUE(c.cylWrapT);
  EXPECT_EQ(__gx->tcsManEnab, 1 << 2);
}

TEST_F(Pixel, TextureBufferSizes) {
  struct Case {
    uint16_t width, height;
    uint32_t format;
    bool mipmap;
    uint8_t maxLod;
    uint32_t bytes;
  };
  // Sizes are counted in whole tiles. 8x8 in format 6 is four 64-byte tiles, 256, and each smaller
  // level still costs a tile: 256 + 64 + 64 + 64 = 448 for four levels. With mipmaps maxLod is the
  // number of levels, so 0 gives 0 bytes. The sum stops after the 1x1 level, however many were
  // asked for. Format 0x15 counts 32 bytes for each texel.
  const Case cases[] = {
      {640, 480, 6, false, 0, 1228800}, {64, 64, 0, false, 0, 2048}, {8, 8, 6, true, 4, 448},
      {8, 8, 6, true, 3, 384},          {8, 8, 6, true, 0, 0},       {256, 256, 14, true, 0, 0},
      {5, 3, 1, false, 0, 32},          {9, 5, 0x22, false, 0, 128}, {4, 4, 0x16, false, 0, 64},
      {3, 3, 0x15, false, 0, 9 * 32},   {1, 1, 6, true, 9, 64},      {16, 2, 4, true, 10, 128 + 64 + 32 + 32 + 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
    EXPECT_EQ(GXGetTexBufferSize(c.width, c.height, c.format, c.mipmap, c.maxLod), c.bytes);
  }
}

}  // namespace
