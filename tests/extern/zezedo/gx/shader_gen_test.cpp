// The generator's decisions that pixels show only in rare cases: alpha
// compare folding, split normal-binormal-tangent indices, matrix-index
// defaults, outputs and labels, and the fatal texts of reserved values.
#include "zezedo/lib/gx/shader/shader_gen.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_counters.hpp"
#include "zezedo/lib/gx/state/gx.hpp"

namespace {

using namespace zezedo::gx;

// One stage passing konst through, a direct float position.
ShaderConfig base() {
  ShaderConfig c;
  default_shader_config(c);
  c.numTevStages = 1;
  c.tevStages[0].colorIn = {15, 15, 15, 12};
  // Three floats read directly from offset 0 of the vertex, which is why the vertex size is 12. A
  // test that puts something in front has to change both.
  c.attrs[GX_VA_POS] = {1, 3, 4, 0, 0, 0, 0, 0};
  c.vertexSize = 12;
  return c;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each half is folded to true or false where its comparison and reference decide it, then the
// logic operation is folded with the result. The emitted line negates the condition, because it
// discards what fails the test; a folded negation therefore shows as "!!".
TEST(ShaderGen, AlphaCompareFoldsConstantHalves) {
  struct Case {
    std::array<uint32_t, 5> compare;  // comparison, reference, logic, comparison, reference
    const char* test;                 // the emitted condition, "discard" for always, "" for none
  };
  const Case kCases[] = {
      {{4, 255, 0, 7, 0}, "discard"},                     // greater than 255 never holds
      {{3, 255, 0, 7, 0}, ""},                            // less-or-equal 255 always holds
      {{0, 0, 0, 6, 10}, "discard"},                      // and with a never-true half
      {{0, 0, 1, 6, 10}, "if (!(alphaCompare >= 10u))"},  // or with a never-true half
      {{1, 0, 1, 2, 9}, "if (!(alphaCompare == 9u))"},    // less than 0 folds to false
      {{6, 0, 2, 5, 3}, "if (!!(alphaCompare != 3u))"},   // xor with a true half negates
      {{7, 0, 3, 0, 0}, "discard"},                       // equivalence of true and false
      {{1, 100, 0, 4, 20}, "if (!((alphaCompare < 100u) && (alphaCompare > 20u)))"},
      {{2, 5, 3, 0, 0}, "if (!!(alphaCompare == 5u))"},  // equivalence with false negates
  };
  for (const Case& k : kCases) {
    ShaderConfig c = base();
    c.alphaCompare = k.compare;
    const std::string text = build_shader_source(c, DstAlphaMode::None, kNoNormalTarget);
    const std::string what =
        fmt::format("{} {} {} {} {}", k.compare[0], k.compare[1], k.compare[2], k.compare[3], k.compare[4]);
    if (std::string(k.test) == "discard") {
      // The discard must follow the heading directly. A condition in between would mean that
      // nothing was folded.
      EXPECT_TRUE(has(text, "// Alpha compare\n    discard;")) << what;
    } else if (std::string(k.test).empty()) {
      // If the test always passes, the whole section is left out, its heading included.
      EXPECT_FALSE(has(text, "Alpha compare")) << what;
    } else {
      EXPECT_TRUE(has(text, std::string(k.test) + " { discard; }")) << what << "\n" << text.substr(text.find("Alpha"));
    }
  }
}

// The normal, binormal and tangent each have their own index in the vertex, 8-bit for type 2 and
// 16-bit for type 3, and all three point into elements of one array.
TEST(ShaderGen, SplitNormalIndicesReadTheirOwnIndex) {
  for (uint32_t type : {2u, 3u}) {
    ShaderConfig c = base();
    // Nine 16-bit components make the stride of 18. The indices start at offset 12, after the
    // position, so the vertex takes 12 + 3 = 15 bytes with 8-bit indices and 12 + 6 = 18 with
    // 16-bit ones.
    c.attrs[GX_VA_NRM] = {uint8_t(type), 9, 3, 12, 18, 14, 1, 1};
    c.vertexSize = type == 2 ? 15 : 18;
    c.tcgs[0] = {1, 2, 60, 125, false, 0};  // from the binormal
    c.tcgs[1] = {1, 3, 60, 125, false, 0};  // from the tangent
    c.numTevStages = 2;
    // Each stage samples one of the two coordinates. An unsampled one would give the generator no
    // reason to fetch its vector.
    c.tevStages[0].texMapId = 0;
    c.tevStages[0].texCoordId = 0;
    c.tevStages[0].colorIn = {15, 15, 15, 8};
    c.tevStages[1].texMapId = 1;
    c.tevStages[1].texCoordId = 1;
    c.tevStages[1].colorIn = {15, 15, 15, 8};
    const std::string text = build_shader_source(c, DstAlphaMode::None, kNoNormalTarget);
    const uint32_t step = type == 2 ? 1 : 2;
    // The placeholders are filled below with vertex size and index offset. As the pattern is
    // chosen at run time, fmt needs it wrapped in fmt::runtime.
    const char* index = type == 2 ? "raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx * {}u + {}u)"
                                  : "raw_fetch_u16_1(&vbuf, imm.vtx_start + vidx * {}u + {}u, false)";
    // Slice 1 is the binormal and 2 the tangent. For type 3 and slice 2 the index is read at 12 +
    // 2 * 2 = 16 and the data at 2 * 6 = 12 bytes into the element; for type 2 and slice 1 these
    // are 13 and 6.
    for (uint32_t slice : {1u, 2u}) {
      // Its own index, then the member's place in the element.
      const std::string address =
          fmt::format("imm.array_start0.y + {} * 18u + {}u",
                      fmt::format(fmt::runtime(index), c.vertexSize, 12 + slice * step), slice * 6);
      EXPECT_TRUE(has(text, fmt::format("fetch_s16_1(&abuf, {} + 0u, 14u, true)", address))) << type << " " << slice;
    }
    // The vertex brings all three vectors, so the cached ones must not be used.
    EXPECT_FALSE(has(text, "nbt_cache"));
  }
  // Three-component normals take binormal and tangent from the vertex unit.
  ShaderConfig c = base();
  c.attrs[GX_VA_NRM] = {1, 3, 4, 12, 0, 0, 0, 0};
  c.tcgs[0] = {2, 0, 60, 125, false, 0};  // emboss of coordinate 0 needs both
  c.tevStages[0].texMapId = 0;
  c.tevStages[0].texCoordId = 1;
  c.tevStages[0].colorIn = {15, 15, 15, 8};
  // Coordinate 1 is the emboss, built on coordinate 0. Stage 0 samples only coordinate 1, so the
  // need for binormal and tangent comes from there.
  c.tcgs[1] = {2, 0, 60, 125, false, 0};
  c.tcgs[0] = {1, 0, 60, 125, false, 0};
  const std::string text = build_shader_source(c, DstAlphaMode::None, kNoNormalTarget);
  EXPECT_TRUE(has(text, "let in_binrm = ubuf.nbt_cache[0].xyz;"));
  EXPECT_TRUE(has(text, "let in_tangent = ubuf.nbt_cache[1].xyz;"));
}

TEST(ShaderGen, MatrixIndexAndOutputs) {
  ShaderConfig c = base();
  std::string text = build_shader_source(c, DstAlphaMode::None, kNoNormalTarget);
  // Without an index in the vertex, the matrix is the current one from the immediates. With colour
  // as the only output, the fragment function returns a bare vector and no struct.
  EXPECT_TRUE(has(text, "let in_pnmtxidx = imm.current_pnmtx;"));
  EXPECT_TRUE(has(text, "-> @location(0) vec4f {"));

  // The index byte comes first in the vertex, so the position moves to offset 1 and the size grows
  // to 13.
  c.attrs[GX_VA_PNMTXIDX] = {1, 1, 0, 0, 0, 0, 0, 0};
  c.attrs[GX_VA_POS].offset = 1;
  c.vertexSize = 13;
  text = build_shader_source(c, DstAlphaMode::None, 2);
  // GX counts matrix indices in rows, three to a matrix, so the byte is divided: 6 means matrix 2.
  EXPECT_TRUE(has(text, "let in_pnmtxidx = (raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx * 13u + 0u) / 3u);"));
  // A normal target without a normal attribute: no normal, alpha 0.
  EXPECT_TRUE(has(text, "@location(2) normal: vec4f,"));
  EXPECT_TRUE(has(text, "out.normal = vec4f(0.5, 0.5, 0.5, 0.0);"));
  EXPECT_FALSE(has(text, "mv_nrm: vec3f"));

  // Z-freeze with dual-source blending: colour, blend source and depth.
  c.flags |= ZFreezeFlag;
  text = build_shader_source(c, DstAlphaMode::DualSource, kNoNormalTarget);
  // rfind from position 0 is a test for a prefix. WGSL accepts enable directives only ahead of all
  // declarations.
  EXPECT_EQ(text.rfind("enable dual_source_blending;\n", 0), 0u);
  EXPECT_TRUE(has(text, "    @location(0) @blend_src(1) blend: vec4f,\n    @builtin(frag_depth) depth: f32,\n};"));
  // The constructor takes its values by position, so this order has to follow the struct's fields:
  // colour, blend source, depth.
  EXPECT_TRUE(has(text, "return FragmentOutput(vec4f(prev.rgb, 1.0), prev, zfreeze_depth);"));

  // The last stage's register becomes the result.
  c = base();
  // Output 0 is prev, 1 is tevreg0 and 2 is tevreg1. With the halves in two different registers,
  // the result has to be put together from both.
  c.tevStages[0].colorOp.outReg = 1;
  c.tevStages[0].alphaOp.outReg = 2;
  text = build_shader_source(c, DstAlphaMode::Constant, kNoNormalTarget);
  EXPECT_TRUE(has(text, "\n    prev = vec4f(tevreg0.rgb, prev.a);\n    prev.a = tevreg1.a;"));
  // Each keeps its other half from the block.
  EXPECT_TRUE(has(text, "\n    var tevreg0 = ubuf.tevreg0;\n    var tevreg1 = ubuf.tevreg1;"));
  EXPECT_TRUE(has(text, "\n    tevreg0: vec4f,\n    tevreg1: vec4f,"));
  EXPECT_TRUE(has(text, "\n    prev.a = 1.0;\n    return prev;"));
}

// Modules that differ in text need different labels. The second label is made from a newly built
// configuration, so it must depend on the contents and not on the object.
TEST(ShaderGen, LabelsFollowConfigurationLocationAndMode) {
  const ShaderConfig c = base();
  const std::string label = shader_label(c, DstAlphaMode::None, kNoNormalTarget);
  EXPECT_EQ(label.rfind("GX Shader ", 0), 0u);
  EXPECT_EQ(label, shader_label(base(), DstAlphaMode::None, kNoNormalTarget));
  EXPECT_NE(label, shader_label(c, DstAlphaMode::Constant, kNoNormalTarget));
  EXPECT_NE(label, shader_label(c, DstAlphaMode::None, 1));
  ShaderConfig other = base();
  other.tevStages[0].colorIn[3] = 13;
  EXPECT_NE(label, shader_label(other, DstAlphaMode::None, kNoNormalTarget));
}

TEST(UberConfig, OneUberPipelinePerClassOfDraws) {
  PipelineConfig a;
  a.shaderConfig = base();
  a.blendMode = 1;
  a.dstAlpha = 7;
  // Everything changed in b is something the uber shader decides while it runs, so both
  // configurations have to reduce to the same pipeline. FogRangeAdjust is a flag too, but unlike
  // those for lines and z-freeze it must disappear.
  PipelineConfig b = a;
  b.shaderConfig.tevStages[0].colorIn = {8, 10, 14, 2};
  b.shaderConfig.numTevStages = 3;
  b.shaderConfig.fogType = 4;
  b.shaderConfig.flags |= FogRangeAdjust;
  const PipelineConfig ua = uber_pipeline_config(a);
  EXPECT_EQ(ua.kind, kPipelineKindUber);
  EXPECT_EQ(ua.dstAlpha, 1u);  // every active constant shares one pipeline
  const PipelineConfig ub = uber_pipeline_config(b), again = uber_pipeline_config(ua);
  // memcmp sees padding as well, so the reduction has to leave each byte defined. The next check
  // asks that reducing twice changes nothing.
  EXPECT_EQ(std::memcmp(&ua, &ub, sizeof ua), 0);
  EXPECT_EQ(std::memcmp(&ua, &again, sizeof ua), 0);
  ShaderConfig fresh;
  default_shader_config(fresh);
  // Without expansion or z-freeze flags, nothing of the original shader configuration remains.
  EXPECT_EQ(std::memcmp(&ua.shaderConfig, &fresh, sizeof fresh), 0);

  // A constant of 0 is a real value: it must neither become 1 like the 7 above nor be taken for no
  // constant at all.
  for (uint32_t dst : {kNoDstAlpha, 0u}) {
    PipelineConfig c = a;
    c.dstAlpha = dst;
    EXPECT_EQ(uber_pipeline_config(c).dstAlpha, dst);
  }
  struct Change {
    const char* what;
    void (*edit)(PipelineConfig&);
  };
  // Each edit starts from the same a, so a difference is due to that one field. Lines and points
  // differ only in bit 1 of the flags.
  const Change kApart[] = {
      {"blend", [](PipelineConfig& c) { c.blendFacSrc = 4; }},
      {"lines", [](PipelineConfig& c) { c.shaderConfig.flags |= 1; }},
      {"points", [](PipelineConfig& c) { c.shaderConfig.flags |= 3; }},
      {"z-freeze", [](PipelineConfig& c) { c.shaderConfig.flags |= ZFreezeFlag; }},
  };
  for (const Change& k : kApart) {
    PipelineConfig c = a;
    k.edit(c);
    const PipelineConfig uc = uber_pipeline_config(c);
    // Merging any of these would draw with the wrong fixed state or the wrong shader variant.
    EXPECT_NE(std::memcmp(&ua, &uc, sizeof ua), 0) << k.what;
  }
}

TEST(UberConfig, LabelsNameTheVariant) {
  PipelineConfig c;
  default_shader_config(c.shaderConfig);
  c.shaderConfig.flags = 2 | ZFreezeFlag;
  c = uber_pipeline_config(c);
  // The numbers are expansion, z-freeze, destination alpha mode and normal target, with -1 for
  // none. The two parts of the flags appear as separate fields.
  EXPECT_EQ(uber_shader_label(c, DstAlphaMode::DualSource, kNoNormalTarget), "GX Ubershader 2 1 2 -1");
  EXPECT_EQ(uber_shader_label(c, DstAlphaMode::None, 1), "GX Ubershader 2 1 0 1");
}

// Fatal lines go to the standard error without a log callback.
TEST(ShaderGenDeathTest, ReservedValuesStopWithTheirNumber) {
  zezedo::g_config = {};
  struct Case {
    void (*edit)(ShaderConfig&);
    const char* message;
  };
  // Each edit adds one reserved value to a valid base, so the message can have only that cause.
  // Where the generator skips unused parts, the edit also puts the value to use: kcSel matters
  // once an input reads konst, and a coordinate source once a stage samples it.
  const Case kCases[] = {
      {[](ShaderConfig& c) {
         c.tevStages[0].colorIn[0] = 14;
         c.tevStages[0].kcSel = 9;
       },
       "invalid kcSel 9"},
      {[](ShaderConfig& c) { c.fogType = 3; }, "invalid fog type 3"},
      {[](ShaderConfig& c) { c.tevStages[0].colorOp.op = 5; }, "unimplemented tev op 5"},
      {[](ShaderConfig& c) { c.tevStages[0].alphaOp.scale = 4; }, "invalid tev scale 4"},
      {[](ShaderConfig& c) {
         c.tcgs[0].src = 22;
         c.tevStages[0].texMapId = 0;
         c.tevStages[0].texCoordId = 0;
         c.tevStages[0].colorIn[3] = 8;
       },
       "unhandled tcg src 22"},
      {[](ShaderConfig& c) { c.attrs[GX_VA_POS].type = 0; }, "unmapped vtx attr 9"},
      {[](ShaderConfig& c) { c.attrs[GX_VA_CLR0] = {1, 1, 6, 12, 0, 0, 0, 0}; }, "fetch_color_attr: Unimplemented 6"},
  };
  for (const Case& k : kCases) {
    ShaderConfig c = base();
    k.edit(c);
    // The statement runs in a child process, so the abort ends only that and the loop goes on. The
    // message is matched as a pattern against the child's standard error.
    EXPECT_DEATH(build_shader_source(c, DstAlphaMode::None, kNoNormalTarget), k.message);
  }
}

}  // namespace
