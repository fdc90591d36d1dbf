// Uniform blocks of GX draws, as draw submission pushes them into the frame:
// the generated shader's block member by member, the uber shader's fixed
// record, and the packed length against the layout over random
// configurations.

#include "zezedo/lib/gx/shader/uniform.hpp"

#include <algorithm>
#include <cstring>
#include <random>

#include "shader_configs.hpp"
#include "support.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"
#ifdef QV_HAVE_WGSL
#include "webgpu/wgsl/wgsl.h"
#endif

namespace {

using namespace zezedo::gx;
using zezedo::gfx::Buffer;

class Uniform : public gxtest::Stream {
 protected:
  // One draw through submission; the bytes of its uniform block.
  std::vector<uint8_t> draw(uint32_t prim = GX_TRIANGLES) {
    g_gxState.dirty |= DirtyPipeline;
    fifo::push_gx_draw(prim, 0, 3, {}, {}, 0);
    const zezedo::gfx::Range r = draw_cache().uniformRange;
    const auto& bytes = frame().bytes(Buffer::Uniform);
    return {bytes.begin() + r.offset, bytes.begin() + r.offset + r.size};
  }
  static float f(const std::vector<uint8_t>& b, size_t offset) {
    float v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
  }
  static uint32_t u(const std::vector<uint8_t>& b, size_t offset) {
    uint32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
  }
  static std::array<float, 4> f4(const std::vector<uint8_t>& b, size_t offset) {
    return {f(b, offset), f(b, offset + 4), f(b, offset + 8), f(b, offset + 12)};
  }
};

TEST_F(Uniform, LineParametersOfPointsAndLines) {
  GXState& s = g_gxState;
  s.pointSize = 12;
  s.pointTexOffset = 3;
  s.texCoordScales[0].pointOffset = true;
  s.texCoordScales[2].pointOffset = true;
  auto b = draw(GX_POINTS);
  EXPECT_EQ(b.size(), 1712u + 16);
  EXPECT_EQ((std::array<float, 3>{f(b, 16), f(b, 20), f(b, 24)}), (std::array<float, 3>{2.0f, 1.0f, 0.25f}));
  EXPECT_EQ(u(b, 28), 5u);

  s.lineWidth = 6;
  s.lineHalfAspect = true;
  for (uint32_t offset : {0u, 6u}) {
    s.lineTexOffset = offset;
    b = draw(GX_LINES);
    EXPECT_EQ((std::array<float, 3>{f(b, 16), f(b, 20), f(b, 24)}), (std::array<float, 3>{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(u(b, 28), 0u);
  }
  s.lineTexOffset = 5;
  EXPECT_EQ(f(draw(GX_LINESTRIP), 24), 1.0f);
}

TEST_F(Uniform, ProjectionAdjustment) {
  GXState& s = g_gxState;
  for (int i = 0; i < 16; ++i) s.proj[size_t(i)] = float(i + 1);
  auto rows = [&](const std::vector<uint8_t>& b) {
    std::array<std::array<float, 4>, 4> r;
    for (size_t i = 0; i < 4; ++i) r[i] = f4(b, 16 + 16 * i);
    return r;
  };
  using R = std::array<std::array<float, 4>, 4>;
  s.projAdjust = {1, 1, 1, 0, 0};
  EXPECT_EQ(rows(draw()), (R{{{1, 2, 3, 4}, {5, 6, 7, 8}, {-9, -10, -11, -12}, {13, 14, 15, 16}}}));
  s.projAdjust = {2, 1, 1, 0.25f, 0};
  EXPECT_EQ(rows(draw()),
            (R{{{2 + 3.25f, 4 + 3.5f, 6 + 3.75f, 8 + 4}, {5, 6, 7, 8}, {-9, -10, -11, -12}, {13, 14, 15, 16}}}));
  s.projAdjust = {1, 0.5f, 2, 0, -1};
  EXPECT_EQ(rows(draw()),
            (R{{{1, 2, 6, 4}, {2.5f - 13, 3 - 14, 3.5f - 15, 4 - 16}, {-9, -10, -11, -12}, {13, 14, 15, 16}}}));
}

// Colour 0 lit by the vertex colour: lights, masks and fog in the block.
TEST_F(Uniform, LightsFogAndTextureSizes) {
  GXState& s = g_gxState;
  s.numTevStages = 1;
  TevStage& t = s.tevStages[0];
  t.colorIn = {10, 8, 15, 15};
  t.channelId = 4;
  t.texMapId = 1;
  t.texCoordId = 0;
  t.alphaIn = {7, 7, 7, 7};
  t.colorOp.outReg = 0;
  t.alphaOp.outReg = 0;
  s.numTexGens = 1;
  s.tcgs[0] = {1, 4, 60, 125, false, 0};
  s.colorChannelConfig[0] = {1, 1, 0, 2, true};
  s.colorChannelConfig[2] = {1, 1, 0, 2, false};
  s.colorChannelState[0].lightMask = 0x1'0000'0003;
  s.lights[0].dir = {0, 3, 4, 0};
  s.lights[1].dir = {0, 0, 0, 0};
  s.lights[2].dir = {std::numeric_limits<float>::infinity(), 0, 0, 0};
  s.fog.type = 2;
  s.fog.rangeK[0] = 64;
  s.fog.rangeK[1] = 128;
  s.fog.color = {0.5f, 0.25f, 0, 1};
  s.textures[1].image0 = 0xFFFFFFFF;
  s.textures[1].mode0 = 0xE0u << 9;
  const auto b = draw();
  // fixed 96 + 1488, lights 656, fog 80, coordinate scales 128, map 1 16;
  // the channel's colours come from the vertex.
  ASSERT_EQ(b.size(), 96u + 1488 + 656 + 80 + 128 + 16);
  const size_t lights = 96 + 1488;
  EXPECT_EQ(f4(b, lights + 16), (std::array<float, 4>{0, 0.6f, 0.8f, f(b, lights + 28)}));
  EXPECT_EQ(f4(b, lights + 80 + 16), (std::array<float, 4>{0, 0, 0, f(b, lights + 108)}));
  EXPECT_EQ(f4(b, lights + 160 + 16), (std::array<float, 4>{0, 0, 0, f(b, lights + 188)}));
  EXPECT_EQ(u(b, lights + 640), 3u);  // the low 32 bits of the mask
  const size_t fog = lights + 656;
  EXPECT_EQ(f4(b, fog), (std::array<float, 4>{0.5f, 0.25f, 0, 1}));
  EXPECT_EQ(f(b, fog + 32), 2.0f);
  EXPECT_EQ(f(b, fog + 36), 1.0f);
  EXPECT_EQ(f4(b, b.size() - 16), (std::array<float, 4>{0, 0, -1, 0}));
}

// A colour write into register 1 with the alpha into previous: both
// registers' values follow the matrices, previous first.
TEST_F(Uniform, RegistersWrittenByHalvesAreCarried) {
  GXState& s = g_gxState;
  s.numTevStages = 1;
  s.tevStages[0].colorOp.outReg = 2;
  s.tevStages[0].alphaOp.outReg = 0;
  s.colorRegs[0] = {0.1f, 0.2f, 0.3f, 0.4f};
  s.colorRegs[2] = {0.5f, 0.6f, 0.7f, 0.8f};
  const auto b = draw();
  ASSERT_EQ(b.size(), 1712u + 32);
  EXPECT_EQ(f4(b, 96 + 1488), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(f4(b, 96 + 1488 + 16), (std::array<float, 4>{0.5f, 0.6f, 0.7f, 0.8f}));
}

TEST_F(Uniform, TextureSizeBias) {
  GXState& s = g_gxState;
  s.textures[0].width = 0;
  s.textures[0].image0 = 99 | (49u << 10);
  s.textures[0].mode0 = 0x40u << 9;
  EXPECT_EQ(texture_size_bias(0), (std::array<float, 4>{100, 50, 2, 0}));
  s.textures[0].width = 640;
  s.textures[0].height = 8;
  EXPECT_EQ(texture_size_bias(0), (std::array<float, 4>{640, 8, 2, 0}));
}

// Maps 1 and 4: the generated block carries 1 then 4; the uber block fills
// exactly those two entries.
TEST_F(Uniform, UsedMapsInOrderInBothBlocks) {
  GXState& s = g_gxState;
  s.numTevStages = 2;
  for (uint32_t i = 0; i < 2; ++i) {
    s.tevStages[i].colorIn = {8, 15, 15, 15};
    s.tevStages[i].texMapId = i ? 4 : 1;
    s.tevStages[i].texCoordId = 0;
    s.tevStages[i].colorOp.outReg = 0;
    s.tevStages[i].alphaOp.outReg = 0;
  }
  s.textures[1].width = 16;
  s.textures[4].width = 32;
  const auto b = draw();
  EXPECT_EQ(f(b, b.size() - 32), 16.0f);
  EXPECT_EQ(f(b, b.size() - 16), 32.0f);

  g_uberMode = 2;
  const auto ub = draw();
  ASSERT_EQ(ub.size(), kUberUniformSize);
  for (uint32_t m = 0; m < 8; ++m)
    EXPECT_EQ(f(ub, uber_offset::texSizeBias + 16 * m), m == 1 ? 16.0f : m == 4 ? 32.0f : 0.0f) << m;
}

TEST_F(Uniform, UberStageWordsAndWrapBits) {
  GXState& s = g_gxState;
  g_uberMode = 2;
  s.numTevStages = 3;
  // Stage 0 reads register 0's colour before anything wrote it.
  s.tevStages[0].colorIn = {2, 15, 15, 15};
  s.tevStages[0].colorOp = {0, 0, 0, 1, 1, {}};  // writes register 0, clamped
  s.tevStages[0].alphaOp = {0, 0, 0, 0, 0, {}};
  // Stage 1 reads it again after the clamped write: no wrap bit.
  s.tevStages[1].colorIn = {2, 3, 15, 15};
  s.tevStages[1].colorOp = {0, 0, 0, 0, 0, {}};
  s.tevStages[1].alphaOp = {0, 0, 0, 0, 0, {}};
  s.tevStages[1].texMapId = 2;
  s.tevStages[1].texCoordId = 255;
  s.tevStages[1].channelId = 7;
  // Stage 2 reads the previous alpha, written unclamped.
  s.tevStages[2].alphaIn = {0, 7, 7, 7};
  s.tevStages[2].colorOp = {0, 0, 0, 2, 1, {}};
  s.tevStages[2].alphaOp = {0, 0, 0, 3, 1, {}};
  const auto b = draw();
  auto stage = [&](uint32_t i, uint32_t w) { return u(b, uber_offset::stages + 16 * i + 4 * w); };
  EXPECT_EQ(stage(0, 0), 2u | 15 << 4 | 15 << 8 | 15 << 12 | 7 << 16 | 7 << 19 | 7 << 22 | 7 << 25);
  EXPECT_EQ(stage(0, 1), 1u << 8 | 1 << 9 | 1 << 11);   // clamp, register 0, wrap A
  EXPECT_EQ(stage(1, 1) & (7u << 11), 1u << 12);        // B (register 0's alpha) was never clamped
  EXPECT_EQ(stage(2, 1) >> 16 & (7u << 11), 1u << 11);  // alpha input A: previous, unclamped
  // Map 2 without a coordinate, bump alpha as its rasterised source; it
  // does not sample (no texture input).
  EXPECT_EQ(stage(1, 2) >> 10 & 15, 2u);
  EXPECT_EQ(stage(1, 2) >> 14 & 15, 15u);
  EXPECT_EQ(stage(1, 2) >> 22 & 7, 3u);
  EXPECT_EQ(stage(1, 2) >> 25 & 1, 0u);
  // Entries from the stage count on are zero; the last stage's outputs and
  // clamping in flags.w.
  EXPECT_EQ(f4(b, uber_offset::stages + 48), (std::array<float, 4>{}));
  EXPECT_EQ(u(b, uber_offset::flags + 12), 2u << 3 | 3u << 5);
  EXPECT_EQ(u(b, uber_offset::counts), 3u);
}

// The configuration words of the uber block: generators, attributes,
// channels, indirect stages, counts and flags.
TEST_F(Uniform, UberConfigurationWords) {
  GXState& s = g_gxState;
  g_uberMode = 2;
  s.numTexGens = 3;
  s.tcgs[0] = {0, 4, 30, 125, true, 0};
  s.tcgs[1] = {4, 12, 33, 70, false, 5};  // bump with light 2; post matrix 2
  s.tcgs[2] = {10, 19, 60, 125, false, 0};
  s.ptTexMtxs[2][0] = {7, 8, 9, 10};
  s.vtxDesc[GX_VA_TEX0MTXIDX] = 1;
  s.vtxDesc[GX_VA_POS] = 1;
  s.vtxFmts[0][GX_VA_POS] = {1, 4, 3};
  s.colorChannelConfig[0] = {1, 0, 2, 1, true};
  s.colorChannelState[0].lightMask = 0x1A5;
  s.numIndStages = 1;
  s.indStages[0] = {3, 6, 2, 9};
  s.alphaCompare = {4, 0x80, 1, 6, 0x20};
  s.fog.type = 5;
  s.fog.rangeEnabled = true;
  const auto b = draw();
  auto tcg = [&](uint32_t i, uint32_t w) { return u(b, uber_offset::tcgs + 16 * i + 4 * w); };
  EXPECT_EQ(tcg(0, 0), 0u);
  EXPECT_EQ(tcg(0, 2), 2u);  // the vertex carries texture matrix index 0
  EXPECT_EQ(tcg(0, 3), 1u);  // normalised
  EXPECT_EQ(tcg(1, 0), 2u | 2u << 4);
  EXPECT_EQ(tcg(1, 1), 12u);
  EXPECT_EQ(tcg(1, 2), 1u | 11u << 4);  // the entry of matrix 33
  EXPECT_EQ(tcg(2, 2), 0u);             // the identity
  EXPECT_EQ(tcg(1, 3), 2u | 5u << 4);
  EXPECT_EQ(f(b, uber_offset::tcgPost + 48), 7.0f);
  EXPECT_EQ(f(b, uber_offset::tcgPost + 48 + 12), 10.0f);
  EXPECT_EQ(tcg(2, 0), 3u);
  EXPECT_EQ(tcg(3, 1), 21u);  // beyond numTexGens: the default generator
  // Matrix index at 0, position at 1: direct f32 xyz.
  EXPECT_EQ(u(b, uber_offset::attrs + 4), 1u | 1u << 2);
  EXPECT_EQ(u(b, uber_offset::attrs + 4 * GX_VA_POS), 1u | 3u << 2 | 4u << 6 | 3u << 11 | 1u << 16);
  EXPECT_EQ(u(b, uber_offset::chans), 1u | 1u << 1 | 2u << 3 | 1u << 5 | 0xA5u << 8);
  EXPECT_EQ(u(b, uber_offset::indStages), 3u | 6u << 4 | 2u << 8 | 9u << 12);
  EXPECT_EQ(u(b, uber_offset::counts), 0u);
  EXPECT_EQ(u(b, uber_offset::counts + 4), 3u);
  EXPECT_EQ(u(b, uber_offset::counts + 8), 1u);
  EXPECT_EQ(u(b, uber_offset::counts + 12), 13u);
  EXPECT_EQ(u(b, uber_offset::flags), 4u | 1u << 3 | 6u << 5 | 0x80u << 8 | 0x20u << 16);
  EXPECT_EQ(u(b, uber_offset::flags + 4), 5u | 1u << 4);
  EXPECT_EQ(u(b, uber_offset::flags + 8) & 0xFF, 0u | 1u << 2 | 2u << 4 | 3u << 6);
  EXPECT_EQ(u(b, uber_offset::flags + 12), 0u);  // no stage, no normal
}

// The packed length of random valid configurations against the member
// table of the generated block.
TEST_F(Uniform, PackedLengthMatchesTheLayoutOverRandomConfigurations) {
  std::mt19937 rng(7);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  GXState& s = g_gxState;
  for (int n = 0; n < 400; ++n) {
    s = GXState{};
    s.fog.type = pick(2) ? pick(8) : 0;
    s.zFreeze = pick(2);
    s.numTevStages = uint8_t(pick(17));
    s.numIndStages = uint8_t(pick(5));
    s.numTexGens = uint8_t(pick(9));
    for (uint32_t i = 0; i < 4; ++i) s.indStages[i] = {pick(8), pick(8), pick(16), pick(16)};
    for (uint32_t i = 0; i < 4; ++i) s.colorChannelConfig[i] = {pick(2), pick(2), pick(3), pick(3), bool(pick(2))};
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t type = pick(11);
      s.tcgs[i] = {type, pick(22), 3 * pick(21), pick(3) ? 125 : 64 + 3 * pick(20), bool(pick(2)), uint8_t(pick(8))};
    }
    s.vtxDesc[GX_VA_POS] = 1;
    s.vtxDesc[GX_VA_NRM] = pick(4);
    s.vtxFmts[0][GX_VA_NRM] = {pick(3), 4, 0};
    for (uint32_t i = 0; i < 16; ++i) {
      TevStage& t = s.tevStages[i];
      for (uint32_t& v : t.colorIn) v = pick(16);
      for (uint32_t& v : t.alphaIn) v = pick(8);
      t.colorOp.outReg = pick(4);
      t.alphaOp.outReg = pick(4);
      t.kcSel = pick(32);
      t.kaSel = pick(32);
      t.texMapId = pick(3) ? pick(8) : 255;
      t.texCoordId = pick(8);  // register decoding gives 0-7 only
      const uint32_t channels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 255};
      t.channelId = channels[pick(10)];
      t.indTexStage = pick(4);
      const uint32_t mtx[] = {0, 1, 2, 3, 5, 6, 7, 9, 10, 11};
      t.indMtxId = mtx[pick(10)];
      t.wrapS = pick(3) ? 0 : pick(7);
      t.wrapT = pick(3) ? 0 : pick(7);
      t.addPrev = pick(4) == 0;
    }
    const uint32_t prims[] = {GX_TRIANGLES, GX_QUADS, GX_LINES, GX_LINESTRIP, GX_POINTS};
    const auto b = draw(prims[pick(5)]);
    const DrawConfig& c = draw_cache().config;
    const ShaderInfo& i = c.info;
    const ShaderConfig& sc = c.pipelineConfig.shaderConfig;

    uint32_t layout = 8 + 8 + (i.lineMode ? 16 : 0) + 64 + 16 + (i.zfreeze ? 16 : 0) + (i.nbtFromCache ? 32 : 0) +
                      1008 + 480 + 16 * __builtin_popcount(i.loadedTevRegs) + (i.lights ? 8 * 80 + 4 * 4 : 0);
    for (uint32_t ch = 0; ch < 2; ++ch)
      if (i.usedChannels & (1u << ch))
        for (uint32_t d : {ch, ch + 2}) {
          const ColorChannelConfig& cc = sc.colorChannels[d];
          layout += (cc.lightingEnabled && cc.ambientSource == 0 ? 16 : 0) + (cc.materialSource == 0 ? 16 : 0);
        }
    layout += 16 * __builtin_popcount(i.usedKColors) + (i.usedPostMtx ? 20 * 48 : 0) + (i.fog ? 80 : 0) + 8 * 16 +
              (i.usedIndMtx ? 3 * 32 : 0) + 16 * __builtin_popcount(i.usedTexMaps);
    ASSERT_EQ(b.size(), layout) << n;
    ASSERT_EQ(b.size(), build_shader_info(sc, 1).uniformSize) << n;
    ASSERT_LE(b.size(), i.uniformSize) << n;
    ASSERT_EQ(i.uniformSize % g_uniformAlignment, 0u) << n;
  }
}

#ifdef QV_HAVE_WGSL
// The block the shader generator declares (group 1, binding 0) has, by
// WGSL's own layout rules, the unrounded size that the packing fills (the
// test above ties that size to the packed bytes), over the generator's corpus
// of random configurations.
TEST_F(Uniform, TheGeneratorDeclaresTheBlockThePackingFills) {
  shadercfg::Random r(39);
  for (int n = 0; n < 200; ++n) {
    const ShaderConfig c = shadercfg::random_config(r);
    const wgsl::Result w = wgsl::translate(build_shader_source(c, DstAlphaMode::None, kNoNormalTarget));
    ASSERT_TRUE(w.ok) << n << ": " << w.error.message;
    const auto block = std::find_if(w.resources.begin(), w.resources.end(), [](const wgsl::Resource& x) {
      return x.group == 1 && x.binding == 0 && x.kind == wgsl::ResourceKind::UniformBuffer;
    });
    ASSERT_NE(block, w.resources.end()) << n;
    EXPECT_EQ(block->minSize, build_shader_info(c, 1).uniformSize) << n;
  }
}
#endif

}  // namespace
