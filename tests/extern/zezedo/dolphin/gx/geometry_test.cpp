/*
 * Drives the geometry calls of GX and checks them at three points: the register shadow in __gx,
 * the bytes appended to the stream, and the state s that decoding those bytes produces. Some calls
 * send their commands at once and need only decode(), while others just mark the shadow and need
 * flush_decode(), which flushes first. take() empties the buffer, so bytes taken for inspection
 * never reach s unless they are passed to process(). The shadow and s are globals, and each test
 * builds on the defaults that the fixture has already flushed and decoded.
 */
#include <cmath>
#include <cstring>

#include "console.hpp"

namespace {

using namespace zezedo::gx;
using gxcon::Expected;
using gxcon::first_difference;
using gxtest::lines;

// The defaults are out of the buffer before a test body starts, so take() returns only what the
// test itself appended.
class Geometry : public gxcon::Console {};

// Vertex description ----------------------------------------------------------

TEST_F(Geometry, VertexDescriptorAndItsNormalField) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_NRM, 1);
  // Clearing leaves the position direct, which is the 0x200 (1 at bit 9). The normal's two-bit
  // type sits above it at bit 11.
  EXPECT_EQ(__gx->vcdLo, 0x200u | 1u << 11);
  flush_decode();
  EXPECT_EQ(s.vtxDesc[GX_VA_NRM], 1u);
  // This register counts what a vertex carries: colours from bit 0, normals from bit 2, texture
  // coordinates from bit 4. A plain normal counts as 1 and a normal with binormals as 2.
  EXPECT_EQ(s.xfRegs[0x08], 1u << 2);

  // Off keeps the type; the binormal attribute shares the field.
  GXSetVtxDesc(GX_VA_NRM, 3);
  GXSetVtxDesc(GX_VA_NRM, 0);
  EXPECT_EQ((__gx->vcdLo >> 11) & 3, 0u);
  GXSetVtxDesc(GX_VA_NBT, 0);
  EXPECT_EQ((__gx->vcdLo >> 11) & 3, 0u);
  // The type survives outside the register: the field in vcdLo reads 0 while nrmType still holds
  // the last type that was not zero.
  EXPECT_EQ(__gx->nrmType, 3u);
  GXSetVtxDesc(GX_VA_NBT, 2);
  flush_decode();
  EXPECT_EQ(s.vtxDesc[GX_VA_NRM], 2u);
  EXPECT_EQ(s.xfRegs[0x08], 2u << 2);

  // GX_VA_NULL ends the list, so it has to be the last entry.
  const GXVtxDescList list[] = {{GX_VA_PNMTXIDX, 1}, {GX_VA_TEX0MTXIDX + 2, 1}, {GX_VA_POS, 3},  {GX_VA_CLR0, 2},
                                {GX_VA_CLR1, 1},     {GX_VA_TEX0, 3},           {GX_VA_TEX7, 1}, {GX_VA_NULL, 0}};
  GXClearVtxDesc();
  GXSetVtxDescv(list);
  flush_decode();
  EXPECT_EQ(s.vtxDesc[GX_VA_PNMTXIDX], 1u);
  EXPECT_EQ(s.vtxDesc[GX_VA_TEX0MTXIDX + 2], 1u);
  EXPECT_EQ(s.vtxDesc[GX_VA_TEX0MTXIDX], 0u);
  EXPECT_EQ(s.vtxDesc[GX_VA_POS], 3u);
  EXPECT_EQ(s.vtxDesc[GX_VA_NRM], 0u);
  EXPECT_EQ(s.vtxDesc[GX_VA_CLR0], 2u);
  EXPECT_EQ(s.vtxDesc[GX_VA_CLR1], 1u);
  EXPECT_EQ(s.vtxDesc[GX_VA_TEX0], 3u);
  EXPECT_EQ(s.vtxDesc[GX_VA_TEX0 + 1], 0u);
  EXPECT_EQ(s.vtxDesc[GX_VA_TEX7], 1u);
  // Two colours and two texture coordinates. The normal of the earlier calls is gone because the
  // list was applied after a clear.
  EXPECT_EQ(s.xfRegs[0x08], 2u | 2u << 4);
}

TEST_F(Geometry, AttributeFormatsOfEveryAttribute) {
  struct Case {
    uint32_t attr, cnt, type, frac;
  };
  // Fractions only where the format has a field for them.
  const Case cases[] = {
      {GX_VA_POS, 0, 3, 7},       {GX_VA_NRM, 1, 4, 6},      {GX_VA_CLR0, 1, 5, 0},      {GX_VA_CLR1, 0, 2, 0},
      {GX_VA_TEX0, 1, 4, 31},     {GX_VA_TEX0 + 1, 0, 3, 9}, {GX_VA_TEX0 + 2, 1, 2, 12}, {GX_VA_TEX0 + 3, 1, 1, 5},
      {GX_VA_TEX0 + 4, 1, 4, 17}, {GX_VA_TEX0 + 5, 0, 3, 3}, {GX_VA_TEX0 + 6, 1, 2, 30}, {GX_VA_TEX7, 1, 4, 8},
  };
  for (const Case& c : cases) GXSetVtxAttrFmt(3, GXAttr(c.attr), c.cnt, c.type, uint8_t(c.frac));
  flush_decode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    const VtxAttrFmt& f = s.vtxFmts[3][c.attr];
    EXPECT_EQ(f.cnt, c.cnt);
    EXPECT_EQ(f.type, c.type);
    // The normal is given 6 as its fraction, but there is no field to carry it, so only positions
    // and texture coordinates are compared.
    if (c.attr >= GX_VA_TEX0 || c.attr == GX_VA_POS) {
      EXPECT_EQ(f.frac, c.frac);
    }
  }
  // The other formats were not marked and keep what GXInit sent.
  EXPECT_EQ(s.vtxFmts[4][GX_VA_POS].type, 0u);

  // Three normal indices set the count bit and bit 31; a count of 0 clears both.
  GXSetVtxAttrFmt(0, GX_VA_NRM, 2, 1, 0);
  EXPECT_EQ(__gx->vatA[0] & (1u << 9 | 1u << 31), 1u << 9 | 1u << 31);
  flush_decode();
  EXPECT_EQ(s.vtxFmts[0][GX_VA_NRM].cnt, GX_NRM_NBT3);
  // GX_VA_NBT writes the normal's own fields, so a count of 0 here undoes the three-index setting
  // made through GX_VA_NRM.
  const GXVtxAttrFmtList list[] = {{GX_VA_NBT, 0, 1, 0}, {GX_VA_NULL, 0, 0, 0}};
  GXSetVtxAttrFmtv(0, list);
  EXPECT_EQ(__gx->vatA[0] & (1u << 9 | 1u << 31), 0u);
  // Bit 30 lies next to the three-index flag and must survive when that flag is cleared.
  EXPECT_EQ(__gx->vatA[0] & (1u << 30), 1u << 30);
  flush_decode();
  EXPECT_EQ(s.vtxFmts[0][GX_VA_NRM].cnt, 0u);
}

TEST_F(Geometry, ArraysGoByExtensionWithTheirStride) {
  // The decoded state holds this very pointer, not a copy of the data, so the array needs to
  // outlive the calls. Static storage gives it that.
  static const float positions[6] = {};
  GXSetArray(GX_VA_POS, positions, sizeof positions, 12, true);
  GXSetArray(GX_VA_NBT, positions, 8, 36, false);
  GXSetArray(GX_LIGHT_ARRAY, positions, 4, 64, false);
  // No flush is needed, since arrays go into the stream at the call. The binormal array lands in
  // the normal's slot, where its stride of 36 is found.
  decode();
  EXPECT_EQ(s.arrays[GX_VA_POS].data, positions);
  EXPECT_EQ(s.arrays[GX_VA_POS].size, sizeof positions);
  EXPECT_EQ(s.arrays[GX_VA_POS].stride, 12);
  EXPECT_TRUE(s.arrays[GX_VA_POS].littleEndian);
  EXPECT_EQ(s.arrays[GX_VA_NRM].stride, 36);
  EXPECT_FALSE(s.arrays[GX_VA_NRM].littleEndian);
  EXPECT_EQ(s.arrays[GX_LIGHT_ARRAY].stride, 64);

  // A made-up upload mark. The invalidation travels through the stream, so the mark is cleared
  // when the command is decoded.
  s.arrays[GX_VA_POS].uploaded = 5;
  GXInvalidateVtxCache();
  decode();
  EXPECT_EQ(s.arrays[GX_VA_POS].uploaded, 0u);

  // An attribute without an array is refused and sends nothing.
  GXSetArray(GX_VA_PNMTXIDX, positions, 4, 4, true);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(lines(ZEZEDO_LOG_ERROR).size(), 1u);
}

TEST_F(Geometry, TextureCoordinateGenerators) {
  struct Case {
    uint32_t dst, func, src, mtx;
    bool normalize;
    uint32_t postMtx;
    uint32_t type, decodedSrc, emboss;
  };
  // The last three columns are the expected decode. Sources 4 to 11 are TEX0 to TEX7, so 9 is
  // TEX5. Sources from 12 name an already generated coordinate, so 14 is coordinate 2, and
  // functions from 2 name a light, so 3 is light 1. An emboss source does not come back in src but
  // in embossSrc.
  const Case cases[] = {
      {0, 0, 0, 30, true, 64, 0, 0, 0},    // 3x4 from the position
      {1, 1, 1, 33, false, 67, 1, 1, 0},   // 2x4 from the normal
      {2, 1, 2, 36, false, 70, 1, 2, 0},   // the binormal's row
      {3, 1, 9, 39, false, 73, 1, 9, 0},   // TEX5
      {4, 3, 14, 42, false, 76, 3, 4, 2},  // emboss with light 1 from coordinate 2
      {5, 10, 19, 45, false, 79, 10, 19, 0}, {6, 10, 20, 48, false, 82, 10, 20, 0},
      {7, 1, 11, 57, true, 125, 1, 11, 0},  // TEX7
  };
  for (const Case& c : cases) GXSetTexCoordGen2(c.dst, c.func, c.src, c.mtx, c.normalize, c.postMtx);
  decode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dst);
    const TcgConfig& g = s.tcgs[c.dst];
    EXPECT_EQ(g.type, c.type);
    EXPECT_EQ(g.src, c.decodedSrc);
    EXPECT_EQ(g.mtx, c.mtx);
    EXPECT_EQ(g.postMtx, c.postMtx);
    EXPECT_EQ(g.normalize, c.normalize);
    EXPECT_EQ(g.embossSrc, c.emboss);
  }

  // Emboss from coordinate 0 with light 0.
  GXSetTexCoordGen2(0, 2, 12, 60, false, 125);
  decode();
  // 0x290 is 5 << 7 | 1 << 4: source row 5, which is TEX0's, with the emboss type. Light 0 and
  // coordinate 0 add no bits.
  EXPECT_EQ(s.xfRegs[0x40], 0x290u);
  // Post-transform matrices are numbered from 64, and the register holds the distance from there:
  // 125 - 64 = 61.
  EXPECT_EQ(s.xfRegs[0x50], 61u);

  // Generators run from 0 to 7, so 8 is refused before anything is written.
  GXSetTexCoordGen2(8, 1, 4, 60, false, 125);
  EXPECT_TRUE(take().empty());
}

TEST_F(Geometry, GeneratorCountLinesAndPoints) {
  GXSetNumTexGens(5);
  GXSetLineWidth(12, 3);
  GXSetPointSize(9, 5);
  GXEnableTexOffsets(2, true, false);
  GXEnableTexOffsets(4, false, true);
  // The generator count goes out twice, at once as an XF load and later in the generation mode at
  // the flush. Both have to decode to 5, hence the second check after flush_decode().
  decode();
  EXPECT_EQ(s.numTexGens, 5);
  EXPECT_EQ(s.lineWidth, 12);
  EXPECT_EQ(s.pointSize, 9);
  EXPECT_EQ(s.lineTexOffset, 3u);
  EXPECT_EQ(s.pointTexOffset, 5u);
  EXPECT_TRUE(s.texCoordScales[2].lineOffset);
  EXPECT_FALSE(s.texCoordScales[2].pointOffset);
  EXPECT_TRUE(s.texCoordScales[4].pointOffset);
  flush_decode();
  EXPECT_EQ(s.numTexGens, 5);
}

// Transform ---------------------------------------------------------------

TEST_F(Geometry, Projections) {
  // The decoded matrix is indexed as row * 4 + column, so proj[6] is row 1, column 2 and proj[11]
  // is row 2, column 3.
  const float persp[4][4] = {{1.5f, 0, 0.25f, 0}, {0, 2, -0.5f, 0}, {0, 0, -1.1f, -2.2f}, {0, 0, -1, 0}};
  GXSetProjection(persp, 0);
  decode();
  EXPECT_EQ(s.projType, 0u);
  EXPECT_EQ(s.proj[0], 1.5f);
  EXPECT_EQ(s.proj[2], 0.25f);
  EXPECT_EQ(s.proj[5], 2.0f);
  EXPECT_EQ(s.proj[6], -0.5f);
  EXPECT_EQ(s.proj[10], -1.1f);
  EXPECT_EQ(s.proj[11], -2.2f);
  // The last row depends on the projection type: perspective has -1 in column 2, orthographic has
  // 1 in column 3, which is proj[15].
  EXPECT_EQ(s.proj[14], -1.0f);

  const float ortho[4][4] = {{0.5f, 0, 0, -1}, {0, -0.25f, 0, 1}, {0, 0, -0.01f, -0.5f}, {0, 0, 0, 1}};
  GXSetProjection(ortho, 1);
  decode();
  EXPECT_EQ(s.projType, 1u);
  EXPECT_EQ(s.proj[3], -1.0f);
  EXPECT_EQ(s.proj[7], 1.0f);
  EXPECT_EQ(s.proj[15], 1.0f);

  // The vector form puts the type first and the six parameters after it, so v[1] becomes proj[0],
  // v[2] becomes proj[2] and v[6] becomes projectionParams[5].
  const float v[7] = {0, 3, 0.5f, 4, 0.75f, -1, -2};
  GXSetProjectionv(v);
  decode();
  EXPECT_EQ(s.projType, 0u);
  EXPECT_EQ(s.proj[0], 3.0f);
  EXPECT_EQ(s.proj[2], 0.5f);
  EXPECT_EQ(__gx->projectionType, 0u);
  EXPECT_EQ(__gx->projectionParams[5], -2.0f);
}

TEST_F(Geometry, MatrixLoads) {
  float m[3][4];
  // Each element is 4 * row + column + 1, so a value found in the wrong place tells where it came
  // from.
  for (int i = 0; i < 12; ++i) m[i / 4][i % 4] = float(i + 1);
  // Matrix numbers count rows, three to a matrix: 3 is position matrix 1 and 6 is matrix 2.
  // Texture matrices start at 30 and post-transform ones at 64, so 33 and 67 are both slot 1 of
  // their sets.
  GXLoadPosMtxImm(m, 3);
  GXLoadNrmMtxImm(m, 3);
  GXLoadTexMtxImm(m, 33, 0);
  GXLoadTexMtxImm(m, 67, 1);
  GXSetCurrentMtx(6);
  decode();
  EXPECT_EQ(s.pnMtx[1].pos[2][3], 12.0f);
  EXPECT_EQ(s.pnMtx[1].nrm[1][0], 5.0f);  // the fourth column is not sent
  EXPECT_EQ(s.pnMtx[1].nrm[2][2], 11.0f);
  EXPECT_EQ(s.texMtxs[1][1][2], 7.0f);
  EXPECT_EQ(s.ptTexMtxs[1][1][3], 8.0f);
  EXPECT_EQ(s.ptTexMtxs[1][2][0], 0.0f);  // a 2x4 load stops after two rows
  EXPECT_EQ(s.currentPnMtx, 2u);

  // Addresses of the post-transform and identity slots.
  GXLoadTexMtxImm(m, 64, 0);
  std::vector<uint8_t> b = take();
  // Bytes 3 and 4 follow the command byte and the 16-bit count. Slot 64 is the first
  // post-transform matrix, at 0x500. Slot 60 is in ordinary matrix memory, at 60 * 4 = 0xF0.
  EXPECT_EQ(b[3] << 8 | b[4], 0x500);
  GXLoadTexMtxImm(m, 60, 0);
  b = take();
  EXPECT_EQ(b[3] << 8 | b[4], 0x0F0);
  // The count is stored less one, so twelve words read as 11.
  EXPECT_EQ(b[2], 11);

  // Indexed loads read the matrix arrays the extension named.
  float array[2][12] = {};
  // Only element 1 is filled, at a stride of 48 bytes or twelve floats. Reading element 0 by
  // mistake would give zeros.
  for (int i = 0; i < 12; ++i) array[1][i] = float(100 + i);
  GXSetArray(GX_POS_MTX_ARRAY, array, sizeof array, 48, true);
  GXSetArray(GX_NRM_MTX_ARRAY, array, sizeof array, 48, true);
  GXLoadPosMtxIndx(1, 9);
  GXLoadNrmMtxIndx3x3(1, 9);
  // The array is a local and indexed loads fetch through its pointer, so decoding has to happen
  // while it is still in scope.
  decode();
  EXPECT_EQ(s.pnMtx[3].pos[0][0], 100.0f);
  EXPECT_EQ(s.pnMtx[3].pos[2][3], 111.0f);
  // The 3x3 load reads nine packed floats, so its last is 100 + 8. The position load reads twelve
  // and ends at 100 + 11.
  EXPECT_EQ(s.pnMtx[3].nrm[2][2], 108.0f);
}

TEST_F(Geometry, Viewports) {
  GXSetViewport(0, 0, 640, 480, 0, 1);
  Expected e;
  // Half the width, minus half the height and the depth range, then the centre and the far depth.
  // Both centres carry an offset of 340: 320 + 340 = 660 and 240 + 340 = 580.
  e.xff(0x101A, {320, -240, 16777215, 660, 580, 16777215});
  EXPECT_EQ(first_difference(take(), e.bytes), "");
  GXSetViewportJitter(0, 0, 640, 480, 0, 1, 0);
  std::vector<uint8_t> b = take();
  // The fifth float starts after the command byte, four header bytes and four floats: 1 + 4 + 16 =
  // 21. The stream is big-endian.
  uint32_t fifth = uint32_t(b[21]) << 24 | b[22] << 16 | b[23] << 8 | b[24];
  // Field 0 raises the top by half a line, and the centre follows: 580 - 0.5. The shifted top is
  // also what the shadow keeps.
  EXPECT_EQ(std::bit_cast<float>(fifth), 579.5f);
  EXPECT_EQ(__gx->viewportParams[1], -0.5f);

  GXSetViewport(10, 20, 300, 200, 0.25f, 0.75f);
  // Decoding undoes the centre form. Here x is sent as 10 + 150 + 340 = 500, and taking off the
  // offset and half the width gives 10 back.
  decode();
  EXPECT_EQ(s.logicalViewport.left, 10.0f);
  EXPECT_EQ(s.logicalViewport.top, 20.0f);
  EXPECT_EQ(s.logicalViewport.width, 300.0f);
  EXPECT_EQ(s.logicalViewport.height, 200.0f);
  EXPECT_FLOAT_EQ(s.logicalViewport.znear, 0.25f);
  EXPECT_FLOAT_EQ(s.logicalViewport.zfar, 0.75f);

  // Offset half the range: the depths move up and stop at the top.
  GXSetZScaleOffset(0, 0.5f);
  decode();
  // 0.25 + 0.5 = 0.75, while 0.75 + 0.5 = 1.25 is cut to 1.
  EXPECT_FLOAT_EQ(s.logicalViewport.znear, 0.75f);
  EXPECT_FLOAT_EQ(s.logicalViewport.zfar, 1.0f);
  EXPECT_EQ(s.logicalViewport.width, 300.0f);
}

TEST_F(Geometry, ProjectsPointsLikeTheHardware) {
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  const float viewport[6] = {0, 0, 640, 480, 0, 1};
  const float ortho[7] = {1, 1.0f / 320, 0, -1.0f / 240, 0, -1, 0};
  float x, y, z;
  // x scales to 160 / 320 = 0.5 and lands at 320 + 0.5 * 320 = 480. y scales to -0.5, and as the
  // window's y runs downwards it lands at 240 + 120 = 360.
  GXProject(160, 120, 0.5f, identity, ortho, viewport, &x, &y, &z);
  EXPECT_FLOAT_EQ(x, 480);
  EXPECT_FLOAT_EQ(y, 360);
  EXPECT_FLOAT_EQ(z, 0.5f);
  // Perspective: a point at depth -2 on a 90-degree frustum's right edge.
  const float persp[7] = {0, 1, 0, 1, 0, -1, -1};
  GXProject(2, 0, -2, identity, persp, viewport, &x, &y, &z);
  EXPECT_FLOAT_EQ(x, 640);
  EXPECT_FLOAT_EQ(y, 240);
  // The result is 1.5: the depth is not limited to the viewport's range.
  EXPECT_FLOAT_EQ(z, 1 + 0.5f * (2 - 1));
  EXPECT_TRUE(take().empty());
}

// Lighting ------------------------------------------------------------------

TEST_F(Geometry, LightObjectsLoadIntoTheirSlot) {
  GXLightObject light;
  std::memset(&light, 0, sizeof light);
  GXInitLightColor(&light, {10, 20, 30, 40});
  GXInitLightAttn(&light, 1, 2, 3, 4, 5, 6);
  GXInitLightPos(&light, 7, 8, 9);
  // The direction is stored negated, so (1, -2, 3) decodes as (-1, 2, -3).
  GXInitLightDir(&light, 1, -2, 3);
  GXLoadLightObjImm(&light, 1u << 5);
  decode();
  const Light& l = s.lights[5];
  EXPECT_EQ(l.color, (Vec4{10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 40 / 255.0f}));
  EXPECT_EQ(l.cosAtt, (std::array<float, 4>{1, 2, 3, 0}));
  EXPECT_EQ(l.distAtt, (std::array<float, 4>{4, 5, 6, 0}));
  EXPECT_EQ(l.pos, (std::array<float, 4>{7, 8, 9, 0}));
  EXPECT_EQ(l.dir, (std::array<float, 4>{-1, 2, -3, 0}));

  // Several bits take the highest; none, or none of the eight, loads nothing.
  GXLoadLightObjImm(&light, 0x0A);
  decode();
  EXPECT_EQ(s.lights[3].pos[0], 7.0f);
  GXLoadLightObjImm(&light, 0);
  GXLoadLightObjImm(&light, 0x100);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(lines(ZEZEDO_LOG_ERROR).size(), 2u);

  // The light is placed 1048576 units away against the given direction. The direction stored is
  // the half-angle between the reversed input and +z: (0, 0, 1) + (0, 0, 1), normalised to length
  // 1. With +z as input the sum is zero, and the direction stays zero.
  GXInitSpecularDir(&light, 0, 0, -1);
  EXPECT_EQ(light.pos[2], 1048576.0f);
  EXPECT_EQ(light.dir[2], 1.0f);
  GXInitSpecularDir(&light, 0, 0, 1);  // no half-angle to normalise
  EXPECT_EQ(light.dir[0], 0.0f);
  EXPECT_EQ(light.dir[2], 0.0f);
  // The half-angle is given by the caller here and is stored as it is, without normalising.
  GXInitSpecularDirHA(&light, 1, 0, 0, 0.5f, 0.25f, 0.125f);
  EXPECT_EQ(light.pos[0], -1048576.0f);
  EXPECT_EQ(light.dir[1], 0.25f);
}

// The angular attenuation as the hardware applies it to the cosine x.
double spot(const GXLightObject& l, double x) { return l.a0 + l.a1 * x + l.a2 * x * x; }

TEST_F(Geometry, SpotlightsAreZeroAtTheCutoff) {
  const float cutoff = 30;
  // The curves are functions of the cosine, which is 1 at the centre and falls to about 0.866 at
  // 30 degrees.
  const float cr = std::cos(cutoff * 3.14159265f / 180);
  GXLightObject l;
  struct Case {
    uint32_t fn;
    // Function 1 rises steeply from the cutoff and reaches 1000 * (1 - 0.866), about 134, at the
    // centre.
    float atCutoff, atCentre;
  };
  // Rings: the first is dark at both ends and bright between, the second
  // bright at the cutoff and dark inside.
  const Case cases[] = {{1, 0, 1000 * (1 - cr)}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {5, 0, 0}, {6, 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    GXInitLightSpot(&l, cutoff, c.fn);
    EXPECT_NEAR(spot(l, cr), c.atCutoff, 1e-3);
    EXPECT_NEAR(spot(l, 1), c.atCentre, 1e-3);
  }
  GXInitLightSpot(&l, cutoff, 5);
  // The first ring peaks at the cosine halfway between the edge and the centre, about 0.933.
  EXPECT_NEAR(spot(l, (1 + cr) / 2), 1, 2e-3);

  // Cutoffs of zero, below zero or above 90 give the constant 1, so the angle has no effect. NaN
  // compares false with both bounds, so a test for being out of range would let it through.
  for (float off : {0.0f, 91.0f, -5.0f, NAN}) {
    GXInitLightSpot(&l, off, 4);
    EXPECT_EQ(l.a0, 1);
    EXPECT_EQ(l.a1, 0);
    EXPECT_EQ(l.a2, 0);
  }
}

TEST_F(Geometry, DistanceAttenuation) {
  GXLightObject l;
  GXInitLightDistAttn(&l, 10, 0.5f, 1);
  EXPECT_FLOAT_EQ(l.k1, 0.1f);
  EXPECT_EQ(l.k2, 0);
  // Function 2 splits the fall between both terms: at distance 10 they add 0.05 * 10 and 0.005 *
  // 100, making 2 with k0, which is brightness 0.5. Functions 1 and 3 put the whole fall into one
  // term.
  GXInitLightDistAttn(&l, 10, 0.5f, 2);
  EXPECT_FLOAT_EQ(l.k1, 0.05f);
  EXPECT_FLOAT_EQ(l.k2, 0.005f);
  GXInitLightDistAttn(&l, 10, 0.5f, 3);
  EXPECT_EQ(l.k1, 0);
  EXPECT_FLOAT_EQ(l.k2, 0.01f);
  // Each falls to the reference brightness at the reference distance.
  EXPECT_FLOAT_EQ(1 / (l.k0 + l.k1 * 10 + l.k2 * 100), 0.5f);
  // Brightness 1 or more, zero or less, or a distance of zero: off, never a division by zero.
  const float off[][2] = {{10, 1}, {10, 0}, {0, 0.5f}, {-1, 0.5f}, {10, -0.5f}};
  for (const auto& o : off) {
    GXInitLightDistAttn(&l, o[0], o[1], 2);
    EXPECT_EQ(l.k0, 1);
    EXPECT_EQ(l.k1, 0);
    EXPECT_EQ(l.k2, 0);
  }
}

TEST_F(Geometry, ChannelColoursByChannel) {
  GXSetChanAmbColor(0, {10, 0, 0, 0});
  GXSetChanMatColor(1, {0, 20, 0, 0});
  decode();
  EXPECT_EQ(s.colorChannelState[0].ambColor.x, 10 / 255.0f);
  EXPECT_EQ(s.colorChannelState[1].matColor.y, 20 / 255.0f);
  // The shadow packs red into the top byte and alpha into the lowest.
  EXPECT_EQ(__gx->ambColors[0], 0x0A000000u);
  EXPECT_EQ(__gx->matColors[1], 0x00140000u);

  // Channel pairs send twice; the alpha channels land on their colour's word.
  GXSetChanAmbColor(5, {1, 2, 3, 4});
  // Two XF loads of nine bytes each: command, four header bytes, one word. They are taken and not
  // decoded, so only the shadow shows this colour.
  EXPECT_EQ(take().size(), 18u);
  GXSetChanMatColor(2, {5, 6, 7, 8});
  decode();
  EXPECT_EQ(__gx->ambColors[1], 0x01020304u);
  EXPECT_EQ(__gx->matColors[0], 0x05060708u);
  EXPECT_EQ(s.colorChannelState[2].matColor.w, 8 / 255.0f);
}

TEST_F(Geometry, ChannelControl) {
  // Channel 4 is colour 0 with alpha 0, configurations 0 and 2. This call is only measured, so it
  // is repeated below for the decoder.
  GXSetChanCtrl(4, true, 1, 0, 0x85, 2, 1);
  EXPECT_EQ(take().size(), 18u);
  GXSetNumChans(2);
  GXSetChanCtrl(4, true, 1, 0, 0x85, 2, 1);
  GXSetChanCtrl(1, false, 0, 1, 0x10, 1, 0);
  GXSetChanCtrl(3, true, 0, 0, 0, 1, 2);
  decode();
  EXPECT_EQ(s.numChans, 2);
  for (unsigned i : {0u, 2u}) {
    const ColorChannelConfig& c = s.colorChannelConfig[i];
    EXPECT_TRUE(c.lightingEnabled);
    EXPECT_EQ(c.ambientSource, 1u);
    EXPECT_EQ(c.materialSource, 0u);
    EXPECT_EQ(c.diffFn, 2u);
    EXPECT_EQ(c.attnFn, 1u);
    EXPECT_EQ(s.colorChannelState[i].lightMask, 0x85u);
  }
  // Specular: no diffuse function, bit 9 set.
  EXPECT_EQ(s.colorChannelConfig[1].attnFn, 0u);
  // The call asked for diffuse function 1, but the specular setting overrides it.
  EXPECT_EQ(s.colorChannelConfig[1].diffFn, 0u);
  EXPECT_EQ(s.xfRegs[0x0F] & (1u << 9), 1u << 9);
  EXPECT_EQ(s.colorChannelState[1].lightMask, 0x10u);
  EXPECT_EQ(s.colorChannelConfig[3].attnFn, 2u);
  EXPECT_EQ(s.colorChannelConfig[3].diffFn, 1u);

  // Channels 4 and 5 are the pairs, and 6 is past the last one.
  GXSetChanCtrl(6, true, 0, 0, 0, 1, 2);
  EXPECT_TRUE(take().empty());
}

// Culling, clipping and scissor -------------------------------------------------

TEST_F(Geometry, ScissorAndBoxOffset) {
  GXSetScissor(16, 8, 320, 200);
  GXSetScissorBoxOffset(0, 0);
  decode();
  EXPECT_EQ(s.logicalScissor, (zezedo::gfx::ClipRect{16, 8, 320, 200}));
  // Only the offset changes, and the decoder combines it with the scissor it already holds.
  GXSetScissorBoxOffset(20, 10);
  decode();
  EXPECT_EQ(s.logicalScissor, (zezedo::gfx::ClipRect{16 + 20, 8 + 10, 320, 200}));
}

TEST_F(Geometry, CullModesSwapFrontAndBack) {
  for (uint32_t mode : {0u, 1u, 2u, 3u}) {
    GXSetCullMode(mode);
    // The mode is only marked here and goes out with the flush.
    EXPECT_TRUE(take().empty());
    flush_decode();
    EXPECT_EQ(s.cullMode, mode);
  }
  GXSetCullMode(1);
  // Register and call number front and back the other way round, so mode 1 is stored as 2. The
  // loop above cannot see this, because decoding swaps them back.
  EXPECT_EQ((__gx->genMode >> 14) & 3, 2u);
}

TEST_F(Geometry, ClipModeAndCoplanar) {
  GXSetClipMode(1);
  decode();
  EXPECT_EQ(s.xfRegs[0x05], 1u);
  // Coplanar writes the whole generation mode under a mask of bit 19 only.
  GXSetNumTexGens(3);
  GXSetCoPlanar(true);
  decode();
  EXPECT_TRUE(s.zFreeze);
  // The word sent also carries the new count of 3, but the mask lets only bit 19 through. The
  // register keeps 0x4001 from the defaults, and with 1 << 19 it becomes 0x84001.
  EXPECT_EQ(s.bpRegs[0x00], 0x00084001u);
  EXPECT_EQ(__gx->dirtyState & 4, 4u);  // from the generator count, not the coplanar call
}

}  // namespace
