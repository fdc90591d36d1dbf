// Shader info: what a configuration uses and how big its uniform block is,
// the diagnostic checks and their texts, and the draw path's check.

#include "zezedo/lib/gx/shader/shader_info.hpp"

#include <cstring>

#include "support.hpp"

namespace {

using namespace zezedo::gx;

ShaderConfig base() {
  ShaderConfig c;
  default_shader_config(c);
  return c;
}

// A stage that reads nothing and writes previous colour and alpha.
TevStage plain_stage() {
  // Fields left alone keep the defaults of TevStage. Callers that want an input, a map or a
  // coordinate set it after this call, because assigning the result replaces the whole stage.
  TevStage s;
  s.colorOp.outReg = 0;
  s.alphaOp.outReg = 0;
  return s;
}

class Info : public gxtest::Stream {};

// Fatal lines go to the standard error once the capture is off.
template <typename F>
void to_stderr(F f) {
  // EXPECT_DEATH runs its statement in a child process, so clearing the callback there leaves the
  // parent's capture working for the rest of the test.
  zezedo::g_config.logCallback = nullptr;
  f();
}

TEST_F(Info, AnEmptyConfigurationHasOnlyTheFixedMembers) {
  const ShaderInfo i = build_shader_info(base());
  // The masks are ORed together, so a stray bit in one of them fails the check.
  EXPECT_EQ(i.usedTexCoords | i.usedTexMaps | i.usedKColors | i.usedChannels | i.loadedTevRegs, 0);
  EXPECT_EQ(i.usedPostMtx | i.attrUse, 0u);
  EXPECT_EQ(i.uniformSize, 1712u);
  // The second argument is the size's alignment: 1712 lies between 6 * 256 = 1536 and 7 * 256 =
  // 1792, so it rounds up to 1792.
  EXPECT_EQ(build_shader_info(base(), 256).uniformSize, 1792u);
}

TEST_F(Info, RegistersLoadedAndWritten) {
  ShaderConfig c = base();
  c.numTevStages = 2;
  c.tevStages[0] = plain_stage();
  c.tevStages[0].colorIn = {2, 15, 15, 15};  // register 0's colour, unwritten
  c.tevStages[0].colorOp.outReg = 1;
  c.tevStages[1] = plain_stage();
  c.tevStages[1].colorOp.outReg = 2;  // reads nothing of register 1
  c.tevStages[1].alphaOp.outReg = 2;
  ShaderInfo i = build_shader_info(c);
  // 1 for the read; 0 because stage 0's alpha write keeps the previous
  // colour; 2 is written whole by one stage, so its old value is never seen.
  EXPECT_EQ(i.loadedTevRegs, 0b0011);
  // Bit n stands for outReg n. Stage 0 writes colour to 1 and alpha to 0, stage 1 writes both
  // halves of 2, which gives bits 0 to 2.
  EXPECT_EQ(i.writtenTevRegs, 0b0111);

  // The first write of a register, one stage each. Writing one half keeps
  // the other as the register held it, so it is loaded though nothing reads it.
  struct Case {
    const char* what;
    // The two outputs are register numbers. alphaIn is the first alpha input: 0 to 3 read that
    // register's alpha, 7 reads no register.
    uint32_t colorOut, alphaOut, alphaIn;
    uint8_t loaded, written;
  };
  for (const Case& k : {
           Case{"colour only", 1, 0, 7, 0b0011, 0b0011},
           Case{"alpha only", 0, 3, 7, 0b1001, 0b1001},
           Case{"both halves", 2, 2, 7, 0b0000, 0b0100},
           Case{"both halves, the alpha read first", 2, 2, 2, 0b0100, 0b0100},
           Case{"colour only, the colour output's alpha read", 1, 3, 1, 0b1010, 0b1010},
       }) {
    c = base();
    c.numTevStages = 1;
    c.tevStages[0] = plain_stage();
    c.tevStages[0].colorOp.outReg = k.colorOut;
    c.tevStages[0].alphaOp.outReg = k.alphaOut;
    c.tevStages[0].alphaIn = {k.alphaIn, 7, 7, 7};
    i = build_shader_info(c);
    EXPECT_EQ(i.loadedTevRegs, k.loaded) << k.what;
    EXPECT_EQ(i.writtenTevRegs, k.written) << k.what;
    // A loaded register costs 16 bytes, a written one nothing by itself: mask 0b0011 gives 1712 +
    // 32 = 1744, while "both halves" stays at 1712.
    EXPECT_EQ(i.uniformSize, 1712u + 16 * __builtin_popcount(k.loaded)) << k.what;
  }
}

TEST_F(Info, TextureInputsAndIndirectFields) {
  struct Case {
    const char* what;
    // colorIn 8 reads the texture colour and 15 reads nothing; map 255 means no map. The last two
    // columns are bit masks by coordinate and map number.
    uint32_t colorIn, map, indStage, mtx, wrapS;
    uint8_t addPrev, coords, maps;
  };
  // The stage uses coordinate 2; the one enabled indirect stage reads
  // coordinate 5 and map 6.
  for (const Case& k : {
           Case{"texture read without a map", 8, 255, 1, 0, 0, 0, 0, 0},
           Case{"texture read", 8, 3, 1, 0, 0, 0, 1 << 2, 1 << 3},
           Case{"indirect stage index equal to the count", 8, 3, 1, 1, 1, 1, 1 << 2, 1 << 3},
           Case{"indirect matrix", 15, 3, 0, 1, 0, 0, 1 << 2 | 1 << 5, 1 << 3 | 1 << 6},
           Case{"wrap alone", 15, 3, 0, 0, 1, 0, 1 << 2, 0},
           Case{"add previous", 15, 3, 0, 0, 0, 1, 1 << 2, 1 << 3},
       }) {
    ShaderConfig c = base();
    c.numTevStages = 1;
    c.numIndStages = 1;
    // This stage is enabled in every case, yet its coordinate 5 and map 6 are expected just where
    // a TEV stage applies a matrix through it.
    c.indStages[0] = {5, 6, 0, 0};
    TevStage& s = c.tevStages[0];
    s = plain_stage();
    s.colorIn = {k.colorIn, 15, 15, 15};
    s.texCoordId = 2;
    s.texMapId = k.map;
    s.indTexStage = k.indStage;
    s.indMtxId = k.mtx;
    s.wrapS = k.wrapS;
    s.addPrev = k.addPrev;
    const ShaderInfo i = build_shader_info(c);
    EXPECT_EQ(i.usedTexCoords, k.coords) << k.what;
    EXPECT_EQ(i.usedTexMaps, k.maps) << k.what;
    // One indirect stage is enabled, so index 0 is the sole valid one. A matrix with index 1
    // counts as no indirect use at all: neither the stage nor the matrix is marked.
    EXPECT_EQ(i.usedIndStages, k.mtx && k.indStage < 1 ? 1 : 0) << k.what;
    EXPECT_EQ(i.usedIndMtx, k.mtx && k.indStage < 1 ? 1 : 0) << k.what;
  }
}

// The state's stages start with no coordinate; a map read that way is
// still sampled, and nothing stops.
TEST_F(Info, AMapReadWithoutACoordinate) {
  ShaderConfig c = base();
  c.numTevStages = 1;
  c.tevStages[0] = plain_stage();
  c.tevStages[0].colorIn = {15, 15, 15, 8};
  c.tevStages[0].texMapId = 0;
  const ShaderInfo i = build_shader_info(c);
  EXPECT_EQ(i.usedTexMaps, 1);
  EXPECT_EQ(i.usedTexCoords, 0);
}

TEST_F(Info, BumpGeneratorsPullTheirSourceOneLevelDeep) {
  ShaderConfig c = base();
  c.numTevStages = 1;
  c.tevStages[0] = plain_stage();
  c.tevStages[0].colorIn = {8, 15, 15, 15};
  c.tevStages[0].texMapId = 0;
  c.tevStages[0].texCoordId = 2;
  // The last field names the coordinate a bump generator builds on, so the chain is 2 to 5 to 1 to
  // 0. Coordinate 0 must stay out of the mask.
  c.tcgs[2] = {2, 21, 60, 125, false, 5};
  c.tcgs[5] = {3, 4, 60, 125, false, 1};
  c.tcgs[1] = {4, 4, 60, 125, false, 0};
  c.attrs[GX_VA_NRM] = {1, 3, 4, 0, 0, 0, 0, 0};
  const ShaderInfo i = build_shader_info(c);
  // 5 joins and is expanded later in the pass (1 joins); 1 is below 5, so
  // its own source is never followed.
  EXPECT_EQ(i.usedTexCoords, 1 << 1 | 1 << 2 | 1 << 5);
  EXPECT_TRUE(i.lights);
  EXPECT_TRUE(i.nbtFromCache);                      // a three-component normal
  EXPECT_EQ(i.uniformSize, 1712u + 32 + 656 + 16);  // nbt, lights, map 0
  // Nine components carry the normal, binormal and tangent in the vertex itself, so nothing has to
  // come from the cache.
  c.attrs[GX_VA_NRM].count = 9;
  EXPECT_FALSE(build_shader_info(c).nbtFromCache);
}

TEST_F(Info, OptionalBlocksAndTheirSizes) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*set)(ShaderConfig&);
    uint32_t extra;
  };
  auto reads_coord0 = [](ShaderConfig& c) {
    c.numTevStages = 1;
    c.tevStages[0] = plain_stage();
    c.tevStages[0].colorIn = {8, 15, 15, 15};
    c.tevStages[0].texMapId = 0;
    c.tevStages[0].texCoordId = 0;
    c.tcgs[0] = {1, 4, 60, 125, false, 0};
  };
  // A static can be named inside a lambda without a capture, which lets the table's lambdas call
  // the shared setup. It has to be assigned before the loop runs them.
  static void (*sReads)(ShaderConfig&) = nullptr;
  sReads = +reads_coord0;
  for (const Case& k : {
           Case{"fog", [](ShaderConfig& c) { c.fogType = 2; }, 80},
           Case{"z freeze", [](ShaderConfig& c) { c.flags = ZFreezeFlag; }, 16},
           Case{"points", [](ShaderConfig& c) { c.flags = 3; }, 16},
           Case{"post matrix 67",
                [](ShaderConfig& c) {
                  sReads(c);
                  // Set after sReads, which assigns the whole generator and would put 125 back.
                  // The 16 extra bytes are for map 0, the 960 for the post matrices; 125 brings no
                  // matrices.
                  c.tcgs[0].postMtx = 67;
                },
                16 + 960},
           Case{"post matrix 125", [](ShaderConfig& c) { sReads(c); }, 16},
           Case{"post matrix 127, which the register can hold",
                [](ShaderConfig& c) {
                  sReads(c);
                  c.tcgs[0].postMtx = 127;
                },
                16 + 960},
           Case{"binormal source",
                [](ShaderConfig& c) {
                  sReads(c);
                  c.tcgs[0].src = 2;
                },
                16 + 32},
           Case{"konst colour 2 and alpha 1",
                [](ShaderConfig& c) {
                  c.numTevStages = 1;
                  c.tevStages[0] = plain_stage();
                  c.tevStages[0].colorIn = {14, 15, 15, 15};
                  // Selector 18 takes one component of constant 2, and 17 below one of constant 1.
                  // Two different constants are used, at 16 bytes each. Inputs 14 and 6 are what
                  // make the selectors count.
                  c.tevStages[0].kcSel = 14 + 4;
                  c.tevStages[0].alphaIn = {6, 7, 7, 7};
                  c.tevStages[0].kaSel = 17;
                },
                32},
           Case{"lit channel 0, ambient and material from registers",
                [](ShaderConfig& c) {
                  c.numTevStages = 1;
                  c.tevStages[0] = plain_stage();
                  c.tevStages[0].colorIn = {10, 15, 15, 15};
                  c.tevStages[0].channelId = 4;
                  // Channel 4 covers entry 0 for colour and entry 2 for alpha. Entry 0 is lit from
                  // registers, adding 656 bytes of lights and 32 for its two colours; entry 2 is
                  // unlit and takes its sources from the vertex, adding nothing.
                  c.colorChannels[0] = {0, 0, 0, 2, true};
                  c.colorChannels[2] = {1, 1, 0, 2, false};
                },
                656 + 32},
       }) {
    ShaderConfig c = base();
    k.set(c);
    EXPECT_EQ(build_shader_info(c).uniformSize, 1712 + k.extra) << k.what;
  }
}

TEST_F(Info, EverythingTogetherIsTheLargestBlock) {
  ShaderConfig c = base();
  c.fogType = 1;
  c.flags = 3 | ZFreezeFlag;
  c.numTevStages = 8;
  c.numIndStages = 1;
  c.indStages[0] = {7, 7, 0, 0};
  for (uint32_t i = 0; i < 8; ++i) {
    TevStage& s = c.tevStages[i];
    s = plain_stage();
    // Stages 0 to 3 read registers 0 to 3, colour here and alpha below, so all four are loaded;
    // the later stages take the constant instead.
    s.colorIn = {i < 4 ? 2 * i : 14, 8, 10, 14};
    s.alphaIn = {i < 4 ? i : 6, 4, 5, 6};
    s.colorOp.outReg = 0;
    s.alphaOp.outReg = 0;
    s.kcSel = 12 + (i & 3);
    s.kaSel = 16;
    s.texMapId = i;
    s.texCoordId = i;
    s.channelId = i & 1 ? 5 : 4;
    s.indTexStage = 0;
    // Stages 0 to 2 take matrices 1 to 3, so all three indirect matrices are in the block.
    s.indMtxId = i < 3 ? i + 1 : 0;
    c.tcgs[i] = {2, 21, 60, 64, false, 0};
  }
  for (ColorChannelConfig& ch : c.colorChannels) ch = {0, 0, 0, 2, true};
  const ShaderInfo i = build_shader_info(c);
  // 1712 fixed, 80 fog, 16 z freeze, 16 points, 960 post matrices, 32 nbt, 656 lights, 64
  // registers, 64 constants and 128 maps make 3728. Four lit channel entries at 32 add 128, and
  // the indirect matrices the last 96.
  EXPECT_EQ(i.uniformSize, 3952u);
  // Rounding 3952 up to 4096 has to land exactly on MaxUniformSize. A new optional member may add
  // at most 144 bytes before this configuration outgrows the limit.
  EXPECT_EQ(build_shader_info(c, 4096).uniformSize, MaxUniformSize);
}

TEST_F(Info, DescribeTexturing) {
  ShaderConfig c = base();
  c.numTevStages = 2;
  c.tevStages[0].addPrev = 1;
  c.tevStages[1].texCoordId = 3;
  c.numIndStages = 1;
  c.indStages[0] = {4, 5, 0, 0};
  // The generator count in the text comes from the argument, not from the configuration.
  EXPECT_EQ(
      describe_texturing(c, 2),
      "numTexGens 2 numTevStages 2 numIndStages 1\n"
      "  tev0: texCoord 255 texMap 255 channel 255 color 15 15 15 15 alpha 7 7 7 7 | indStage 0 indMtx 0 wrap 0 0 "
      "addPrev true\n"
      "  tev1: texCoord 3 texMap 255 channel 255 color 15 15 15 15 alpha 7 7 7 7 | indStage 0 indMtx 0 wrap 0 0 "
      "addPrev false\n"
      "  ind0: texCoord 4 texMap 5");
}

ShaderConfig reads_coord(uint32_t coord) {
  ShaderConfig c = base();
  c.numTevStages = 1;
  c.tevStages[0].colorIn = {8, 15, 15, 15};
  c.tevStages[0].texMapId = 0;
  c.tevStages[0].texCoordId = coord;
  return c;
}

TEST_F(Info, ValidationStopsOnUndefinedCoordinates) {
  ShaderConfig c = reads_coord(1);
  // With one generator, coordinate 0 alone is made, so reading 1 is fatal.
  EXPECT_DEATH(to_stderr([&] { validate_shader_config(c, build_shader_info(c), 1); }),
               "GX: a stage reads texcoord 1, but no texgen makes it \\(undefined on console\\)\\. Usually a TEV or "
               "indirect stage is still set from an earlier draw\\.\nnumTexGens 1 numTevStages 1");
  // Source 4 is TEX0, so 6 is TEX2. The count passed below is 2, so the coordinate check passes
  // and the attribute check is reached.
  c.tcgs[1] = {1, 6, 60, 125, false, 0};  // vertex coordinate 2, absent
  EXPECT_DEATH(to_stderr([&] { validate_shader_config(c, build_shader_info(c), 2); }),
               "GX: texgen 1 reads vertex attribute TEX2, but the vertex descriptor does not have it");
  c.attrs[GX_VA_TEX0 + 2].type = 1;
  // Now the attribute is present and the call must return; a fatal stop here would end the test
  // program.
  validate_shader_config(c, build_shader_info(c), 2);
}

TEST_F(Info, TheIndirectStageWarningStopsAfterEight) {
  ShaderConfig c = reads_coord(0);
  c.tcgs[0] = {1, 4, 60, 125, false, 0};
  // The coordinate and its attribute are both valid, so the fatal checks pass and the indirect
  // stage is the one thing left to report.
  c.attrs[GX_VA_TEX0].type = 1;
  c.tevStages[0].indMtxId = 1;
  c.tevStages[0].indTexStage = 2;
  c.numIndStages = 1;
  const ShaderInfo info = build_shader_info(c);
  for (int n = 0; n < 10; ++n) validate_shader_config(c, info, 1);
  const auto warnings = gxtest::lines(ZEZEDO_LOG_WARNING);
  ASSERT_EQ(warnings.size(), 8u);
  EXPECT_TRUE(warnings[0].starts_with(
      "GX: TEV stage 0 uses indirect stage 2, but only 1 indirect stages are enabled (undefined on console, drawn "
      "without the indirect offset)."));
}

// A stage left reading a coordinate past the active generators: the draw
// goes on, the coordinate reads as zero, one warning per configuration.
TEST_F(Info, TheDrawPathReadsMissingCoordinatesAsZero) {
  GXState& s = g_gxState;
  s.numTexGens = 1;
  s.tcgs[1] = {1, 5, 60, 125, false, 0};  // stale, beyond numTexGens
  s.numTevStages = 1;
  s.tevStages[0].colorIn = {8, 15, 15, 15};
  s.tevStages[0].texMapId = 0;
  s.tevStages[0].texCoordId = 1;
  for (int n = 0; n < 3; ++n) {
    // Forces the configuration to be built again for each draw. Without it the later draws would
    // reuse the first one, and the single warning would prove nothing about repeats.
    s.dirty |= DirtyPipeline;
    zezedo::gx::fifo::push_gx_draw(GX_TRIANGLES, 0, 3, {}, {}, 0);
  }
  EXPECT_EQ(count(zezedo::gfx::RecordingFrame::Command::Draw), 3u);
  EXPECT_EQ(draw_cache().config.zeroTexCoords, 1 << 1);
  auto reads_zero = [] {
    int n = 0;
    // starts_with yields a bool, so each matching line adds one.
    for (const std::string& l : gxtest::lines(ZEZEDO_LOG_WARNING)) n += l.starts_with("GX: a stage reads texcoord 1");
    return n;
  };
  EXPECT_EQ(reads_zero(), 1);
  // Another configuration is warned about once more, when it is built.
  s.tevStages[0].colorIn = {8, 8, 15, 15};
  // The dirty bit is not set for this draw, so the changed input goes unnoticed and the count
  // stays at 1. Setting it below triggers the rebuild and the second warning.
  zezedo::gx::fifo::push_gx_draw(GX_TRIANGLES, 0, 3, {}, {}, 0);
  EXPECT_EQ(reads_zero(), 1);
  s.dirty |= DirtyPipeline;
  zezedo::gx::fifo::push_gx_draw(GX_TRIANGLES, 0, 3, {}, {}, 0);
  EXPECT_EQ(reads_zero(), 2);
}

}  // namespace
