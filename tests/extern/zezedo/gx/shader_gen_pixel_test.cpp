// Generated GX pipelines drawn on llvmpipe through the product's pipeline
// builder: vertex fetches of every component type and byte order (also
// through the uber pipeline), and TEV operations on 4x4 targets, against
// the formulas computed here, and the same draws on Dawn's OpenGL back end;
// random configurations drawn with their own pipeline and with the uber
// pipeline.
#include <gtest/gtest.h>

#include "shader_pixels.hpp"

namespace {

using namespace shaderpix;

// Direct data once and both index kinds in two byte orders make five cases for each of six types,
// 30 in all. The draws are collected first because Dawn takes them as one batch; each is then
// drawn here with its own and with the uber pipeline.
TEST_F(ShaderPixels, ColourFetchesOfEveryFormatAndByteOrder) {
  static constexpr uint8_t kBytes[] = {0xB5, 0x3C, 0x96, 0xE1};
  // Bytes per colour, by component type: 2 for type 0, 3 for type 1, and so on.
  static constexpr uint8_t kSizes[] = {2, 3, 4, 2, 3, 4};
  std::vector<DrawInput> draws, ubers;
  std::vector<Rgba> wants;
  for (uint32_t type = 0; type < 6; ++type)
    for (uint32_t kind : {1u, 2u, 3u}) {
      for (bool le : {false, true}) {
        if (kind == 1 && le) continue;  // direct data is always big-endian
        // Each case starts from a fresh global state, so nothing leaks from the one before. finish
        // must come after the last change to that state.
        base_state();
        pass_raster_colour();
        GXState& s = g_gxState;
        s.vtxDesc[GX_VA_CLR0] = kind;
        s.vtxFmts[0][GX_VA_CLR0] = {1, type, 0};
        s.arrays[GX_VA_CLR0].stride = 8;
        s.arrays[GX_VA_CLR0].littleEndian = le;
        DrawInput d;
        const uint32_t n = kSizes[type];
        // The value in memory order for big-endian; an array flagged
        // little-endian holds the same 16- or 24-bit value reversed.
        std::vector<uint8_t> memory(kBytes, kBytes + n);
        // Only types 0, 3 and 4 pack their channels into one 16- or 24-bit value, so only they are
        // reversed: B5 3C becomes 3C B5. The others hold one byte per channel, and the flag must
        // leave them alone.
        const bool swaps = le && (type == 0 || type == 3 || type == 4);
        if (swaps) std::reverse(memory.begin(), memory.end());
        // The vertex number is ignored: with the same colour at each vertex the whole target has
        // one expected value. The 16-bit index is big-endian even if the array is not.
        d.vbuf = plain_vertices([&](std::vector<uint8_t>& v, uint32_t) {
          if (kind == 1) v.insert(v.end(), memory.begin(), memory.end());
          if (kind == 2) v.push_back(1);  // element 1 of the array
          if (kind == 3) v.insert(v.end(), {0, 1});
        });
        // The filler makes a fetch from a wrong address visible. The colour lies at byte 12: array
        // start 4 plus index 1 times stride 8.
        d.abuf.resize(32, 0xEE);
        std::copy(memory.begin(), memory.end(), d.abuf.begin() + 8 + 4);
        d.imm[4 + 2] = 4;  // array_start0.z: GX_VA_CLR0's array at byte 4
        finish(d);
        draws.push_back(d);
        ubers.push_back(as_uber(d));
        // The expected colour is decoded from the big-endian bytes in both cases, since the byte
        // order must not change the result.
        wants.push_back(decode_color(type, kBytes));
      }
    }
  std::vector<Pixels> dawn = dawn_draws(draws);
  // The loop indexes both lists together, so a short answer from Dawn has to stop the test here.
  ASSERT_EQ(dawn.size(), draws.size());
  for (size_t i = 0; i < draws.size(); ++i) {
    const Pixels ours = draw(draws[i]);
    EXPECT_TRUE(pixels_match(ours, [&](uint32_t, uint32_t) { return wants[i]; })) << "case " << i;
    EXPECT_EQ(ours, dawn[i]) << "case " << i;
    EXPECT_TRUE(pixels_match(draw(ubers[i]), [&](uint32_t, uint32_t) { return wants[i]; })) << "uber, case " << i;
  }
}

// Five component types with five combinations of source and byte order each make 25 cases.
TEST_F(ShaderPixels, CoordinateFetchesOfEveryComponentTypeAndByteOrder) {
  // The coordinates pick the texels: a wrong fetch shows as another pattern.
  const Pixels texels = texture_pattern();
  auto texel = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &texels[(y * kSize + x) * 4];
    return Rgba{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  };
  std::vector<DrawInput> draws, ubers;
  for (uint32_t type = 0; type < 5; ++type)
    for (uint32_t kind : {1u, 2u, 3u})
      for (bool le : {false, true}) {
        if (kind == 1 && le) continue;
        // The fraction bits leave room above 1.0: with 5 bits 2.0 is stored as 64, within a signed
        // byte, and with 12 bits as 8192. Floats take no fraction.
        const uint8_t frac = type == 4 ? 0 : uint8_t(type < 2 ? 5 : 12);
        base_state();
        GXState& s = g_gxState;
        TevStage& t = s.tevStages[0];
        // 15 and 7 are the zero inputs and 8 and 4 the texture's colour and alpha, so the stage
        // passes the sampled texel through unchanged.
        t.colorIn = {15, 15, 15, 8};
        t.alphaIn = {7, 7, 7, 4};
        t.texMapId = 0;
        t.texCoordId = 0;
        s.vtxDesc[GX_VA_TEX0] = kind;
        s.vtxFmts[0][GX_VA_TEX0] = {1, type, frac};
        s.arrays[GX_VA_TEX0].stride = 16;
        s.arrays[GX_VA_TEX0].littleEndian = le;
        // Writes one component high byte first, then reverses it for a little-endian array. With
        // 12 fraction bits 1.0 is 0x1000, stored as 10 00 or as 00 10. Each component is swapped
        // by itself, never the pair.
        auto component = [&](std::vector<uint8_t>& out, float f) {
          const int32_t fixed = int32_t(std::lround(std::ldexp(f, frac)));
          uint8_t b[4];
          uint32_t n = type <= 1 ? 1 : type <= 3 ? 2 : 4;
          const uint32_t raw = type == 4 ? std::bit_cast<uint32_t>(f) : uint32_t(fixed);
          for (uint32_t k = 0; k < n; ++k) b[k] = uint8_t(raw >> (8 * (n - 1 - k)));
          if (le) std::reverse(b, b + n);
          out.insert(out.end(), b, b + n);
        };
        DrawInput d;
        // Four elements of 16 bytes, of which the first keeps its filler. The vertices use
        // elements 1 to 3, so an index wrongly read as zero gives a wrong texel.
        std::vector<uint8_t> array(16 * 4, 0xEE);
        for (uint32_t i = 0; i < 3; ++i) {
          put_be_f32(d.vbuf, kPos[i][0]);
          put_be_f32(d.vbuf, kPos[i][1]);
          put_be_f32(d.vbuf, 0);
          std::vector<uint8_t> uv;
          component(uv, kUv[i][0]);
          component(uv, kUv[i][1]);
          if (kind == 1) {
            // Direct data is big-endian whatever the array says.
            d.vbuf.insert(d.vbuf.end(), uv.begin(), uv.end());
          } else {
            if (kind == 2) d.vbuf.push_back(uint8_t(i + 1));
            if (kind == 3) d.vbuf.insert(d.vbuf.end(), {0, uint8_t(i + 1)});
            std::copy(uv.begin(), uv.end(), array.begin() + 16 * (i + 1));
          }
        }
        // Eight bytes in front give the array a start other than zero, so a shader that ignored
        // array_start1 would fail.
        d.abuf.assign(8, 0);
        d.abuf.insert(d.abuf.end(), array.begin(), array.end());
        d.imm[8] = 8;  // array_start1.x: GX_VA_TEX0's array
        finish(d);
        draws.push_back(d);
        ubers.push_back(as_uber(d));
      }
  std::vector<Pixels> dawn = dawn_draws(draws);
  ASSERT_EQ(dawn.size(), draws.size());
  for (size_t i = 0; i < draws.size(); ++i) {
    const Pixels ours = draw(draws[i]);
    EXPECT_TRUE(pixels_match(ours, texel, 0)) << "case " << i;
    EXPECT_EQ(ours, dawn[i]) << "case " << i;
    EXPECT_TRUE(pixels_match(draw(ubers[i]), texel, 0)) << "uber, case " << i;
  }
}

// ---- TEV operations ---------------------------------------------------

struct OpCase {
  uint32_t op, bias, scale;
  bool clamp;
};

// The operation on one component as the console defines it, in 0..1
// units; compares take the stage's whole inputs.
float tev_formula(const OpCase& k, uint32_t comp, const Rgba& a, const Rgba& b, const Rgba& c, const Rgba& d) {
  // Compares work on whole 8-bit values; without rounding, equality would hang on float noise.
  auto r8 = [](float v) { return std::nearbyint(v * 255.0f); };
  float v;
  if (k.op <= 1) {
    const float m = a[comp] * (1 - c[comp]) + b[comp] * c[comp];
    v = (k.op ? -m : m) + d[comp];
    // The console biases 8-bit values by 128.
    v += k.bias == 1 ? 128.0f / 255.0f : k.bias == 2 ? -128.0f / 255.0f : 0.0f;
    v *= k.scale == 1 ? 2.0f : k.scale == 2 ? 4.0f : k.scale == 3 ? 0.5f : 1.0f;
  } else {
    bool hit;
    if (k.op >= 14) {
      // Ops 14 and 15 compare each component with its own counterpart, so one channel can hit
      // while another misses.
      hit = k.op == 14 ? r8(a[comp]) > r8(b[comp]) : r8(a[comp]) == r8(b[comp]);
    } else {
      auto value = [&](const Rgba& x) {
        // Ops 8 and 9 compare one channel, 10 and 11 two, 12 and 13 three. Red is the lowest byte:
        // red 64 and green 128 give 64 + 128 * 256 = 32832. Even ops test greater, odd ones equal.
        const uint32_t n = (k.op - 8) / 2 + 1;  // r, rg, rgb
        double sum = 0;
        for (uint32_t i = 0; i < n; ++i) sum += r8(x[i]) * std::pow(256.0, i);
        return sum;
      };
      hit = k.op % 2 == 0 ? value(a) > value(b) : value(a) == value(b);
    }
    // A compare adds c or nothing to d. Bias and scale play no part.
    v = (hit ? c[comp] : 0.0f) + d[comp];
  }
  v = k.clamp ? std::clamp(v, 0.0f, 1.0f) : std::clamp(v, -4.0f, 4.0f);
  if (!k.clamp) {
    // The unclamped result wraps to 8 bits at the end.
    const float q = v * 255.0f;
    // floor makes negative values wrap upwards as well: -0.2 is -51, and -51 + 256 gives 205. A
    // result of 1.4 is 357 and wraps to 101.
    v = (q - std::floor(q / 256.0f) * 256.0f) / 255.0f;
  }
  return v;
}

TEST_F(ShaderPixels, TevOperationsEqualTheirFormulas) {
  static constexpr OpCase kOps[] = {
      {0, 0, 0, true},  {0, 1, 1, true},  {0, 2, 0, true},  {0, 0, 3, true},  {1, 0, 0, true},  {1, 1, 2, true},
      {0, 1, 1, false}, {1, 0, 0, false}, {0, 0, 2, false}, {8, 0, 0, true},  {9, 0, 0, true},  {10, 0, 0, true},
      {11, 0, 0, true}, {12, 0, 0, true}, {13, 0, 0, true}, {14, 0, 0, true}, {15, 0, 0, true}, {14, 0, 0, false},
  };
  // Texels equal to konst in red, red-green and all channels, so the
  // equality compares hold somewhere.
  Pixels texels = texture_pattern();
  const uint8_t konstBytes[4] = {64, 128, 191, 153};
  // Of the three planted texels op 9 hits all, op 11 hits texels 5 and 6, and op 13 only texel 5,
  // where blue matches too. The three compare widths thus give different pictures.
  std::copy_n(konstBytes, 4, &texels[5 * 4]);
  std::copy_n(konstBytes, 4, &texels[6 * 4]);
  texels[6 * 4 + 2] = 7;
  std::copy_n(konstBytes, 1, &texels[9 * 4]);
  const Rgba konst{64 / 255.0f, 128 / 255.0f, 191 / 255.0f, 153 / 255.0f};
  const Rgba reg0{0.4f, 0.1f, 0.9f, 0.3f};
  const Rgba reg2{0.05f, 0.2f, 0.35f, 0.15f};
  std::vector<DrawInput> draws;
  for (const OpCase& k : kOps) {
    base_state();
    GXState& s = g_gxState;
    s.kcolors[0] = {konst[0], konst[1], konst[2], konst[3]};
    // colorRegs[0] is the previous register, so register 0 sits at index 1 and register 2 at index
    // 3.
    s.colorRegs[1] = {reg0[0], reg0[1], reg0[2], reg0[3]};
    s.colorRegs[3] = {reg2[0], reg2[1], reg2[2], reg2[3]};
    TevStage& t = s.tevStages[0];
    t.texMapId = 0;
    t.texCoordId = 0;
    // A texture, B konst, C register 0, D register 2.
    t.colorIn = {8, 14, 2, 6};
    t.alphaIn = {4, 6, 1, 3};
    // These two select the colour and the alpha of kcolors[0].
    t.kcSel = 12;
    t.kaSel = 28;
    t.colorOp = {k.op, k.bias, k.scale, 0, uint8_t(k.clamp)};
    t.alphaOp = t.colorOp;
    DrawInput d;
    d.vbuf = plain_vertices();
    d.texels = texels;
    finish(d);
    draws.push_back(d);
  }
  std::vector<Pixels> dawn = dawn_draws(draws);
  ASSERT_EQ(dawn.size(), draws.size());
  for (size_t i = 0; i < draws.size(); ++i) {
    const OpCase& k = kOps[i];
    const Pixels ours = draw(draws[i]);
    auto want = [&](uint32_t x, uint32_t y) {
      const uint8_t* p = &texels[(y * kSize + x) * 4];
      const Rgba a{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
      Rgba out;
      for (uint32_t c = 0; c < 3; ++c) out[c] = tev_formula(k, c, a, konst, reg0, reg2);
      // Alpha compares 8-13 look at the colour inputs A and B.
      const Rgba aa{a[3], a[3], a[3], a[3]}, ka{konst[3], konst[3], konst[3], konst[3]};
      // Each alpha is spread over all components, so evaluating component 0 gives the alpha result
      // whichever way the op picks its inputs.
      const Rgba ca{reg0[3], reg0[3], reg0[3], reg0[3]}, da{reg2[3], reg2[3], reg2[3], reg2[3]};
      if (k.op >= 8 && k.op <= 13) {
        out[3] = tev_formula(k, 0, a, konst, ca, da);
      } else {
        out[3] = tev_formula(k, 0, aa, ka, ca, da);
      }
      return out;
    };
    EXPECT_TRUE(pixels_match(ours, want))
        << "op " << k.op << " bias " << k.bias << " scale " << k.scale << " clamp " << k.clamp;
    EXPECT_EQ(ours, dawn[i]) << "op " << k.op;
  }
}

TEST_F(ShaderPixels, AnUnclampedRegisterWrapsAsAnInputButNotAsD) {
  // Stage 0 writes 255 + 128 unclamped into register 0; stage 1 reads it
  // once as A (wrapped to 8 bits) and once as D (as it is).
  const float wrapped = (383.0f - 256.0f) / 255.0f;
  struct Case {
    bool asD;
    float want;
  };
  for (const Case k : {Case{false, wrapped}, Case{true, 1.0f}}) {
    base_state();
    GXState& s = g_gxState;
    s.numTevStages = 2;
    // 255 means no texture, so the stages depend on registers and constants alone.
    for (TevStage& t : s.tevStages) t.texMapId = 255;
    TevStage& t0 = s.tevStages[0];
    t0.colorIn = {15, 15, 15, 12};  // 1.0
    t0.colorOp = {0, 1, 0, 1, 0};   // + 128, register 0, unclamped
    t0.alphaIn = {7, 7, 7, 7};
    TevStage& t1 = s.tevStages[1];
    // Input 2 is register 0. As A, with C zero, it passes through the blend unscaled, so the two
    // cases differ only in the wrapping.
    t1.colorIn = k.asD ? std::array<uint32_t, 4>{15, 15, 15, 2} : std::array<uint32_t, 4>{2, 15, 15, 15};
    t1.colorOp = {0, 0, 0, 0, 1};
    t1.alphaIn = {7, 7, 7, 7};
    t1.alphaOp = {0, 0, 0, 0, 1};
    DrawInput d;
    d.vbuf = plain_vertices();
    finish(d);
    EXPECT_TRUE(pixels_match(draw(d), [&](uint32_t, uint32_t) {
      return Rgba{k.want, k.want, k.want, 0};
    })) << (k.asD ? "as D" : "as A");
  }
}

// A stage that writes one half of a register leaves the other half as the
// register held it before the draw; so does a stage that reads the alpha
// of the register it writes. Stage 1 shows that alpha, in every channel.
TEST_F(ShaderPixels, AHalfNotWrittenKeepsTheRegistersValue) {
  // The two alphas differ from each other and from the 1.0 and 0 that stage 0 writes, so a result
  // taken from the wrong place cannot pass.
  const Rgba prev0{0.9f, 0.1f, 0.3f, 0.6f}, reg0{0.2f, 0.4f, 0.6f, 0.8f};
  struct Case {
    const char* what;
    uint32_t colorOut, alphaOut, alphaRead;  // stage 0's outputs; its alpha input D
    uint32_t showColor, showAlpha;           // stage 1's inputs D
    float want;
  };
  // In the first row stage 0 puts colour into register 0 and alpha into previous, so register 0
  // must keep its alpha of 0.8. The second row swaps the two and expects previous to keep 0.6. The
  // third writes both halves of register 0, with alpha fed from itself, and expects 0.8 again.
  for (const Case& k : {
           Case{"colour only into register 0", 1, 0, 7, 3, 1, reg0[3]},
           Case{"colour only into previous", 0, 1, 7, 1, 0, prev0[3]},
           Case{"both halves, its own alpha read", 1, 1, 1, 3, 1, reg0[3]},
       }) {
    base_state();
    GXState& s = g_gxState;
    s.numTevStages = 2;
    s.colorRegs[0] = {prev0[0], prev0[1], prev0[2], prev0[3]};
    s.colorRegs[1] = {reg0[0], reg0[1], reg0[2], reg0[3]};
    for (TevStage& t : s.tevStages) t.texMapId = 255;
    TevStage& t0 = s.tevStages[0];
    t0.colorIn = {15, 15, 15, 12};
    t0.colorOp = {0, 0, 0, k.colorOut, 1};
    t0.alphaIn = {7, 7, 7, k.alphaRead};
    t0.alphaOp = {0, 0, 0, k.alphaOut, 1};
    TevStage& t1 = s.tevStages[1];
    t1.colorIn = {15, 15, 15, k.showColor};
    // Stage 1 writes to previous, which is the draw's result. Its colour input spreads the alpha
    // in question over red, green and blue.
    t1.colorOp = {0, 0, 0, 0, 1};
    t1.alphaIn = {7, 7, 7, k.showAlpha};
    t1.alphaOp = {0, 0, 0, 0, 1};
    DrawInput d;
    d.vbuf = plain_vertices();
    finish(d);
    auto want = [&](uint32_t, uint32_t) { return Rgba{k.want, k.want, k.want, k.want}; };
    EXPECT_TRUE(pixels_match(draw(d), want)) << k.what;
    EXPECT_TRUE(pixels_match(draw(as_uber(d)), want)) << "uber, " << k.what;
  }
}

// ---- The uber shader against the generated ones -----------------------

// A random configuration on a fixed vertex format, with random values for
// everything the uniform blocks carry.
void random_draw_state(shadercfg::Random& r) {
  uint32_t primitive;
  shadercfg::random_state(r, g_gxState, primitive);
  GXState& s = g_gxState;
  auto unit = [&] { return float(r.pick(256)) / 255.0f; };
  // A braced list is evaluated from left to right, so the random values land in the same fields
  // with every compiler.
  auto vec4 = [&] { return Vec4{unit(), unit(), unit(), unit()}; };
  s.proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (PnMtx& m : s.pnMtx) {
    m.pos = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    // A rotation, with 0.8² + 0.6² = 1, so unit normals stay unit length while the two shaders
    // must still apply the matrix.
    m.nrm = {{{0.8f, 0.6f, 0, 0}, {-0.6f, 0.8f, 0, 0}, {0, 0, 1, 0}}};
  }
  // Halving and adding a quarter maps 0..1 to 0.25..0.75, so a coordinate whose matrix was skipped
  // picks other texels.
  for (Mtx34& m : s.texMtxs) m = {{{0.5f, 0, 0, 0.25f}, {0, 0.5f, 0, 0.25f}, {0, 0, 1, 0}}};
  for (Mtx34& m : s.ptTexMtxs) m = {{{1, 0, 0, 0.125f}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  s.logicalViewport = {0, 0, float(kSize), float(kSize), 0, 1};
  s.renderViewport = s.logicalViewport;
  // Culling, blending, depth and destination alpha are off, so the target shows what the fragment
  // shader returned.
  s.cullMode = 0;
  s.pixelFmt = 1;
  s.alphaUpdate = s.colorUpdate = 1;
  s.dstAlpha = kNoDstAlpha;
  s.depthCompare = s.depthUpdate = false;
  s.blendMode = 0;
  s.zFreeze = false;
  s.fog.rangeEnabled = false;
  // The random fog type is read before the assignment and kept; the other values are replaced.
  s.fog = {s.fog.type, 0.5f + unit(), 2.0f, unit() * 0.5f, vec4()};
  for (uint32_t i = 0; i < 4; ++i) {
    s.kcolors[i] = vec4();
    s.colorRegs[i] = vec4();
    s.colorChannelState[i] = {vec4(), vec4(), r.pick(256)};
  }
  for (Light& l : s.lights)
    l = {{unit() * 4 - 2, unit() * 4 - 2, 1 + unit(), 0}, {0, 0, 1, 0}, vec4(), {1, 0, 0, 0}, {1, unit(), 0, 0}};
  for (IndTexMtx& m : s.indTexMtxs)
    m = {{{{unit() - 0.5f, unit() - 0.5f}, {unit() - 0.5f, unit() - 0.5f}, {0, 0}}}, -7, 0};
  s.nbtCache = {Vec4{0, 1, 0, 0}, Vec4{1, 0, 0, 0}};
  for (GXTexObj_& t : s.textures) t.width = t.height = kSize;
  for (TexCoordScale& t : s.texCoordScales) t.scaleS = t.scaleT = kSize - 1;

  // Position, normal, two colours, two coordinates, all direct.
  s.vtxDesc = {};
  for (uint32_t a : {uint32_t(GX_VA_POS), uint32_t(GX_VA_NRM), uint32_t(GX_VA_CLR0), uint32_t(GX_VA_CLR1),
                     uint32_t(GX_VA_TEX0), uint32_t(GX_VA_TEX0 + 1)})
    s.vtxDesc[a] = 1;
  s.vtxFmts[0][GX_VA_POS] = {1, 4, 0};
  s.vtxFmts[0][GX_VA_NRM] = {0, 4, 0};
  s.vtxFmts[0][GX_VA_CLR0] = {1, 5, 0};
  s.vtxFmts[0][GX_VA_CLR1] = {1, 5, 0};
  s.vtxFmts[0][GX_VA_TEX0] = {1, 4, 0};
  s.vtxFmts[0][GX_VA_TEX0 + 1] = {1, 4, 0};
  for (TcgConfig& t : s.tcgs) {
    // The vertices carry only two coordinates, so the sources for the six others fold onto those:
    // 7 becomes 5 and 10 becomes 4. The matrix is 60, the identity, or one of the ten from 30 to
    // 57 in steps of 3.
    if (t.src >= 6 && t.src <= 11) t.src = 4 + t.src % 2;
    t.mtx = r.chance(2) ? 60 : 30 + 3 * r.pick(10);
  }
  // Comes last, since changing the coordinate sources above can leave a copy without a user.
  shadercfg::drop_unused_copies(s, GX_TRIANGLES);
}

// The second coordinate is the first with its components swapped, so mixing up the two shows in
// the picture. The normal (0.6, 0, 0.8) has unit length.
std::vector<uint8_t> random_vertices(shadercfg::Random& r) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < 3; ++i) {
    for (float f : {kPos[i][0], kPos[i][1], 0.0f}) put_be_f32(v, f);
    for (float f : {0.6f, 0.0f, 0.8f}) put_be_f32(v, f);
    for (uint32_t k = 0; k < 8; ++k) v.push_back(uint8_t(r.pick(256)));
    for (float f : {kUv[i][0], kUv[i][1], kUv[i][1], kUv[i][0]}) put_be_f32(v, f);
  }
  return v;
}

TEST_F(ShaderPixels, RandomConfigurationsDrawTheSameWithTheUberPipeline) {
  // The fixed seed makes a failing case number repeatable. State and vertices share one stream, so
  // the order of the two calls is part of the case.
  shadercfg::Random r(122);
  uint32_t compared = 0;
  for (uint32_t n = 0; n < 60; ++n) {
    random_draw_state(r);
    const std::vector<uint8_t> vertices = random_vertices(r);
    DrawInput own, uber;
    own.vbuf = uber.vbuf = vertices;
    own.allMaps = uber.allMaps = true;
    finish(own);
    // Both inputs are finished from the same global state, before the next case replaces it. The
    // two draws differ only in the pipeline.
    finish(uber, GX_TRIANGLES, true);
    const Pixels a = draw(own), b = draw(uber);
    // Without the size checks an empty result would pass the loop below with no byte compared.
    ASSERT_EQ(a.size(), kSize * kSize * 4) << "case " << n;
    ASSERT_EQ(b.size(), a.size()) << "case " << n;
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_LE(std::abs(int(a[i]) - int(b[i])), 1)
          << "case " << n << " byte " << i << " " << int(a[i]) << " " << int(b[i]) << "\n"
          << describe_texturing(own.config.shaderConfig, g_gxState.numTexGens);
    ++compared;
  }
  EXPECT_EQ(compared, 60u);
}

}  // namespace
