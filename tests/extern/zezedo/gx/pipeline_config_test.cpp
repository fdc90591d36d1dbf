// GX pipeline configuration from the state: byte-exact records, the
// populate rules, normalisation and the range check of stored records.

#include "zezedo/lib/gx/shader/pipeline_config.hpp"

#include <cstring>

#include "support.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"

namespace {

using namespace zezedo::gx;

// Fixture for the cases below. They set fields of the global GX state, turn that state into a
// record with populate, and compare fields or raw bytes.
class Config : public gxtest::Stream {
 protected:
  // Builds a record on top of memory filled with `garbage`, so a byte that
  // populate_pipeline_config leaves alone keeps the fill and shows up in a memcmp. The last
  // argument, 0, is the vertex format, which is why the attribute case fills vtxFmts[0].
  static PipelineConfig populate(uint32_t prim, uint8_t garbage = 0xA5) {
    PipelineConfig c;
    // The fill comes after construction, so it also wipes out whatever the constructor set,
    // padding included. Nothing but populate_pipeline_config can give these bytes a defined value.
    std::memset(static_cast<void*>(&c), garbage, sizeof c);
    populate_pipeline_config(c, prim, 0);
    return c;
  }
};

TEST_F(Config, EqualStatesGiveEqualBytesWhateverTheRecordHeldBefore) {
  GXState& s = g_gxState;
  s.numTevStages = 2;
  s.numTexGens = 1;
  s.colorChannelConfig[0] = {1, 1, 1, 1, true};
  // The two fills differ in every bit, so a byte left unwritten would be 0x00 in one record and
  // 0xFF in the other.
  const PipelineConfig a = populate(GX_TRIANGLES, 0x00), b = populate(GX_TRIANGLES, 0xFF);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(a.version, 13u);
  EXPECT_EQ(a.kind, 1u);
  // The three padding bytes after the lighting flag of a channel stay zero.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&a.shaderConfig.colorChannels[0]);
  // Four 32-bit fields take bytes 0 to 15 and the flag takes byte 16, which leaves 17 to 19 as
  // padding. The OR is zero only if all three are.
  EXPECT_EQ(bytes[17] | bytes[18] | bytes[19], 0);
}

TEST_F(Config, DefaultsOfAFreshShaderConfig) {
  const PipelineConfig c = populate(GX_TRIANGLES);
  const ShaderConfig& sc = c.shaderConfig;
  EXPECT_EQ(sc.attrs[GX_VA_POS].count, 0xFF);
  EXPECT_EQ(sc.attrs[GX_VA_POS].littleEndian, 1);
  // The swap table is copied from the state, unlike the identity rows {0, 1, 2, 3} that
  // default_shader_config writes by itself below.
  EXPECT_EQ(sc.tevSwapTable, g_gxState.tevSwapTable);
  ShaderConfig fresh;
  default_shader_config(fresh);
  EXPECT_EQ(fresh.tevSwapTable[3], (std::array<uint32_t, 4>{0, 1, 2, 3}));
  EXPECT_EQ(sc.tevStages[0].colorIn[0], 15u);
  EXPECT_EQ(sc.tevStages[0].colorOp.clamp, 1);
  for (const ColorChannelConfig& ch : sc.colorChannels) EXPECT_EQ(ch.attnFn, 2u);
  EXPECT_EQ(sc.tcgs[7].src, 21u);
  EXPECT_EQ(sc.tcgs[7].postMtx, 125u);
  // The order is first comparison, its reference, operator, second comparison, its reference.
  // Comparison 7 is "always", so this default drops no pixel.
  EXPECT_EQ(sc.alphaCompare, (std::array<uint32_t, 5>{7, 0, 0, 7, 0}));
}

TEST_F(Config, LineAndPointDrawsNeverCullOrFreezeDepth) {
  GXState& s = g_gxState;
  s.cullMode = 2;
  s.zFreeze = true;
  struct Case {
    uint32_t prim, lineMode, cull;
    bool freeze;
  };
  // Triangles and quads keep the state's cull mode 2 and depth freeze. Lines (mode 1), line strips
  // (2) and points (3) get 0 and false although the state still asks for both.
  for (const Case& k : {Case{GX_TRIANGLES, 0, 2, true}, Case{GX_QUADS, 0, 2, true}, Case{GX_LINES, 1, 0, false},
                        Case{GX_LINESTRIP, 2, 0, false}, Case{GX_POINTS, 3, 0, false}}) {
    const PipelineConfig c = populate(k.prim);
    EXPECT_EQ(c.shaderConfig.line_mode(), k.lineMode) << k.prim;
    EXPECT_EQ(c.cullMode, k.cull) << k.prim;
    EXPECT_EQ(c.shaderConfig.z_freeze(), k.freeze) << k.prim;
  }
}

TEST_F(Config, DestinationAlphaFactorsWithoutEfbAlpha) {
  GXState& s = g_gxState;
  s.blendMode = 1;
  s.blendFacSrc = 6;
  s.blendFacDst = 7;
  s.alphaUpdate = true;
  s.dstAlpha = 0x80;
  // Pixel format 0 stores no alpha, so destination alpha counts as 1: source factor 6 (destination
  // alpha) becomes 1 (one) and factor 7 (its inverse) becomes 0 (zero). Alpha writes and the
  // constant alpha are dropped with it.
  s.pixelFmt = 0;
  PipelineConfig c = populate(GX_TRIANGLES);
  EXPECT_EQ(c.blendFacSrc, 1u);
  EXPECT_EQ(c.blendFacDst, 0u);
  EXPECT_EQ(c.alphaUpdate, 0);
  EXPECT_EQ(c.dstAlpha, kNoDstAlpha);
  // Format 1 does store alpha, so the same state now passes through unchanged. The record is a
  // snapshot and has to be populated again.
  s.pixelFmt = 1;
  c = populate(GX_TRIANGLES);
  EXPECT_EQ(c.blendFacSrc, 6u);
  EXPECT_EQ(c.blendFacDst, 7u);
  EXPECT_EQ(c.alphaUpdate, 1);
  EXPECT_EQ(c.dstAlpha, 0x80u);
}

TEST_F(Config, PolygonOffsetFollowsTheCulledFace) {
  GXState& s = g_gxState;
  // Cull mode 2 takes the first pair (1, 2) and cull mode 1 the second (3, 4); the clamp, 5, is
  // shared by both.
  s.polygonOffset = {1, 2, 3, 4, 5};
  s.cullMode = 2;
  PipelineConfig c = populate(GX_TRIANGLES);
  EXPECT_EQ((std::array<float, 3>{c.depthBias, c.depthBiasSlope, c.depthBiasClamp}), (std::array<float, 3>{1, 2, 5}));
  s.cullMode = 1;
  c = populate(GX_TRIANGLES);
  EXPECT_EQ((std::array<float, 3>{c.depthBias, c.depthBiasSlope, c.depthBiasClamp}), (std::array<float, 3>{3, 4, 5}));
}

// Offsets add up in attribute order: a one-byte matrix index at 0, the 12-byte position at 1,
// three 16-bit normal indices (6 bytes) at 13, and an 8-bit texture index at 19, which makes 20
// bytes a vertex.
TEST_F(Config, VertexAttributesTakeRunningOffsets) {
  GXState& s = g_gxState;
  s.vtxDesc[GX_VA_PNMTXIDX] = 1;
  s.vtxDesc[GX_VA_POS] = 1;
  s.vtxDesc[GX_VA_NRM] = 3;
  s.vtxDesc[GX_VA_TEX0] = 2;
  s.vtxFmts[0][GX_VA_POS] = {1, 4, 0};             // xyz f32: 12 bytes
  s.vtxFmts[0][GX_VA_NRM] = {GX_NRM_NBT3, 3, 14};  // three 16-bit indices
  s.vtxFmts[0][GX_VA_TEX0] = {1, 3, 8};
  s.arrays[GX_VA_NRM].stride = 6;
  s.arrays[GX_VA_NRM].littleEndian = false;
  s.arrays[GX_VA_TEX0].stride = 4;
  const PipelineConfig c = populate(GX_TRIANGLES);
  const auto& a = c.shaderConfig.attrs;
  EXPECT_EQ(a[GX_VA_PNMTXIDX].offset, 0);
  EXPECT_EQ(a[GX_VA_POS].offset, 1);
  EXPECT_EQ(a[GX_VA_POS].count, 3);
  // Direct data sits in the big-endian command stream, so this is 0. Indexed attributes take the
  // byte order of their array instead: cleared above for the normals, left set for TEX0.
  EXPECT_EQ(a[GX_VA_POS].littleEndian, 0);
  EXPECT_EQ(a[GX_VA_NRM].offset, 13);
  EXPECT_EQ(a[GX_VA_NRM].nbt3, 1);
  // Normal, binormal and tangent have three components each; the stride of 6 covers just one such
  // vector of 16-bit values, since each has its own index.
  EXPECT_EQ(a[GX_VA_NRM].count, 9);
  EXPECT_EQ(a[GX_VA_NRM].arrayStride, 6);
  EXPECT_EQ(a[GX_VA_NRM].littleEndian, 0);
  EXPECT_EQ(a[GX_VA_NRM].frac, 14);
  EXPECT_EQ(a[GX_VA_TEX0].offset, 19);
  EXPECT_EQ(a[GX_VA_TEX0].littleEndian, 1);
  EXPECT_EQ(c.shaderConfig.vertexSize, 20);
  EXPECT_EQ(a[GX_VA_CLR0].type, 0);
  EXPECT_EQ(a[GX_VA_CLR0].count, 0xFF);
}

TEST_F(Config, AnInvalidVertexTypeStops) {
  g_gxState.vtxDesc[GX_VA_POS] = 5;
  // The statement runs in a child process, so clearing the callback there leaves this process
  // alone. The expected text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(
      {
        zezedo::g_config.logCallback = nullptr;  // fatal lines to the standard error
        populate(GX_TRIANGLES);
      },
      "populate_pipeline_config: Invalid vertex type GXAttrType\\(5\\)");
}

TEST_F(Config, OnlyActiveStagesGeneratorsAndLitChannelsAreCopied) {
  GXState& s = g_gxState;
  s.numTevStages = 1;
  s.tevStages[0].texMapId = 3;
  s.tevStages[1].texMapId = 4;
  s.numTexGens = 1;
  s.tcgs[0] = {0, 4, 30, 67, true, 0};
  s.tcgs[1] = {0, 5, 33, 70, false, 0};
  s.numIndStages = 1;
  s.indStages[0] = {1, 2, 3, 4};
  s.indStages[1] = {5, 6, 7, 8};
  s.colorChannelConfig[0] = {1, 1, 1, 1, false};
  s.colorChannelConfig[1] = {1, 1, 1, 1, true};
  s.alphaCompare = {7, 10, 1, 7, 20};
  const PipelineConfig c = populate(GX_TRIANGLES);
  const ShaderConfig& sc = c.shaderConfig;
  EXPECT_EQ(sc.tevStages[0].texMapId, 3u);
  // Stage 1 lies past numTevStages = 1, so its map 4 stays out of the record and the default 0xFF
  // remains. Otherwise leftovers in unused stages would split equal pipelines.
  EXPECT_EQ(sc.tevStages[1].texMapId, 0xFFu);
  EXPECT_EQ(sc.tcgs[0].postMtx, 67u);
  EXPECT_TRUE(sc.tcgs[0].normalize);
  EXPECT_EQ(sc.tcgs[1].src, 21u);
  EXPECT_EQ(sc.indStages[0].scaleT, 4u);
  EXPECT_EQ(sc.indStages[1].texCoord, 0u);
  // An unlit channel still needs its material source, but its ambient source and attenuation fall
  // back to the defaults. Channel 1 has the same values with lighting on and keeps them.
  EXPECT_EQ(sc.colorChannels[0].materialSource, 1u);
  EXPECT_EQ(sc.colorChannels[0].ambientSource, 0u);
  EXPECT_EQ(sc.colorChannels[0].attnFn, 2u);
  EXPECT_EQ(sc.colorChannels[1].ambientSource, 1u);
  EXPECT_EQ(sc.colorChannels[1].attnFn, 1u);
  // Both comparisons "always": the default stays, whatever the references.
  EXPECT_EQ(sc.alphaCompare, (std::array<uint32_t, 5>{7, 0, 0, 7, 0}));
}

TEST_F(Config, KonstSelectionsNoInputReadsDoNotSplitConfigurations) {
  GXState& s = g_gxState;
  s.numTevStages = 2;
  // Colour input 14 reads the konst colour, so stage 1's kcSel matters. No input of stage 0 reads
  // a konst, so its selections may change without changing a byte.
  s.tevStages[1].colorIn = {14, 15, 15, 15};
  s.tevStages[1].kcSel = 12;
  s.tevStages[0].kcSel = 12;
  const PipelineConfig a = populate(GX_TRIANGLES);
  s.tevStages[0].kcSel = 30;
  s.tevStages[0].kaSel = 17;
  const PipelineConfig b = populate(GX_TRIANGLES);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(a.shaderConfig.tevStages[1].kcSel, 12u);  // read: kept
  EXPECT_EQ(a.shaderConfig.tevStages[1].kaSel, 0u);

  // A stored record with stale selections hashes like the fresh one once normalised.
  PipelineConfig stored = a;
  stored.shaderConfig.tevStages[0].kcSel = 29;
  stored.shaderConfig.tevStages[1].kaSel = 20;
  normalize_pipeline_config(stored);
  EXPECT_EQ(std::memcmp(&a, &stored, sizeof a), 0);
}

TEST_F(Config, StoredRecordsAreRangeChecked) {
  struct Case {
    uint32_t ac0, op, ac1, stages, ind;
    bool valid;
  };
  // The first row sits on the upper limits: comparison 7, operator 3, 16 stages, 4 indirect
  // stages. Each other row goes one past a single limit, so a missing check fails exactly one row.
  for (const Case& k : {Case{7, 3, 7, 16, 4, true}, Case{8, 0, 7, 1, 0, false}, Case{7, 4, 7, 1, 0, false},
                        Case{7, 0, 8, 1, 0, false}, Case{7, 0, 7, 17, 0, false}, Case{7, 0, 7, 1, 5, false}}) {
    PipelineConfig c;
    default_shader_config(c.shaderConfig);
    c.shaderConfig.alphaCompare = {k.ac0, 0, k.op, k.ac1, 0};
    c.shaderConfig.numTevStages = k.stages;
    c.shaderConfig.numIndStages = k.ind;
    EXPECT_EQ(pipeline_config_valid(c), k.valid) << k.ac0 << " " << k.op << " " << k.ac1 << " " << k.stages;
  }
}

}  // namespace

namespace {

using namespace zezedo::gx;

// Depth before texturing needs a pass of its own only where a pixel the
// alpha test drops could write depth: a test that cannot fail keeps one
// pipeline and one configuration with late depth. LEQUAL 255 and GEQUAL 0
// always pass, LESS 0 and GREATER 255 never do.
TEST_F(Config, DepthBeforeTexturingIsMarkedWhereTheAlphaTestCanDropAPixel) {
  struct Case {
    const char* what;
    bool zCompLoc, compare, update;
    std::array<uint32_t, 5> alpha;
    bool early;
  };
  for (const Case& k : {
           // Operators are 0 and, 1 or, 2 xor, 3 xnor. LESS 0 and GREATER 255 are both false, so
           // their xnor is true and every pixel passes; ALWAYS xnor EQUAL 9 passes only alpha 9,
           // so pixels can be dropped.
           Case{"GEQUAL 128", true, true, true, {6, 128, 0, 7, 0}, true},
           Case{"depth after texturing", false, true, true, {6, 128, 0, 7, 0}, false},
           Case{"no depth test", true, false, true, {6, 128, 0, 7, 0}, false},
           Case{"no depth update", true, true, false, {6, 128, 0, 7, 0}, false},
           Case{"ALWAYS and ALWAYS", true, true, true, {7, 0, 0, 7, 0}, false},
           Case{"LEQUAL 255 and GEQUAL 0", true, true, true, {3, 255, 0, 6, 0}, false},
           Case{"ALWAYS or LESS 10", true, true, true, {7, 0, 1, 1, 10}, false},
           Case{"ALWAYS xor ALWAYS drops all", true, true, true, {7, 0, 2, 7, 0}, true},
           Case{"ALWAYS xor NEVER", true, true, true, {7, 0, 2, 0, 0}, false},
           Case{"LESS 0 xnor GREATER 255", true, true, true, {1, 0, 3, 4, 255}, false},
           Case{"ALWAYS xnor EQUAL 9", true, true, true, {7, 0, 3, 2, 9}, true},
       }) {
    GXState& s = g_gxState;
    s.zCompLoc = k.zCompLoc;
    s.depthCompare = k.compare;
    s.depthUpdate = k.update;
    s.alphaCompare = k.alpha;
    const PipelineConfig c = populate(GX_TRIANGLES);
    EXPECT_EQ(c.shaderConfig.early_depth(), k.early) << k.what;
    // The uber configuration is derived from the same record and must carry the mark over
    // unchanged.
    EXPECT_EQ(uber_pipeline_config(c).shaderConfig.early_depth(), k.early) << k.what << " (uber)";
  }
}

}  // namespace
