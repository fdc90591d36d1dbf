// GX draws whose pixels are worked out by hand from the console's rules,
// not from the formulas the generator follows: TEV's 8-bit HALF and bias,
// the order of wrap and fog, the fog curves, indirect formats and wraps,
// emboss and coordinates shared by maps of other sizes. Each draw runs
// with its own pipeline and with the uber pipeline.
#include <gtest/gtest.h>

#include "shader_pixels.hpp"

namespace {

using namespace shaderpix;

// Texel (x, y) of the harness's 4x4 pattern.
Rgba texel(const Pixels& t, uint32_t x, uint32_t y) {
  const uint8_t* p = &t[(y * kSize + x) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

Rgba grey(float v, float a = 0) { return {v, v, v, a}; }

class ConsolePixels : public ShaderPixels {
 protected:
  // The draw with both pipelines against the same expectation.
  void expect(const DrawInput& d, const std::function<Rgba(uint32_t, uint32_t)>& want, const std::string& what,
              int tolerance = 1) {
    EXPECT_TRUE(pixels_match(draw(d), want, tolerance)) << what;
    EXPECT_TRUE(pixels_match(draw(as_uber(d)), want, tolerance)) << what << " (uber)";
  }
};

// One stage on constants alone: colour = D + bias, clamped or not; alpha 0.
void constant_stage(uint32_t d, uint32_t bias, bool clamp) {
  base_state();
  TevStage& t = g_gxState.tevStages[0];
  t.texMapId = 255;
  t.colorIn = {15, 15, 15, d};
  t.colorOp = {0, bias, 0, 0, uint8_t(clamp)};
  t.alphaIn = {7, 7, 7, 7};
}

TEST_F(ConsolePixels, HalfAndBiasAreAdded128AndWrapUnclamped) {
  struct Case {
    const char* what;
    uint32_t d, bias;
    bool clamp;
    float want;  // in 8-bit steps
  };
  for (const Case& k : {
           Case{"HALF", 13, 0, false, 128},
           Case{"HALF + 128 unclamped wraps", 13, 1, false, 0},
           Case{"HALF + 128 clamped", 13, 1, true, 255},
           Case{"ONE - 128", 12, 2, true, 127},
           Case{"ZERO + 128", 15, 1, true, 128},
       }) {
    constant_stage(k.d, k.bias, k.clamp);
    DrawInput d;
    d.vbuf = plain_vertices();
    finish(d);
    expect(
        d, [&](uint32_t, uint32_t) { return grey(k.want / 255.0f); }, k.what, 0);
  }
}

// Orthographic fog at depth 1: fogF = a - c = 0.5 everywhere; white fog
// over black shows each curve's density.
TEST_F(ConsolePixels, FogCurvesAtHalfDistance) {
  struct Case {
    uint32_t type;
    float density;  // 1 - 2^-4, 1 - 2^-2, 2^-4, 2^-2 for the exponential curves
  };
  for (const Case& k : {Case{10, 0.5f}, Case{12, 0.9375f}, Case{13, 0.75f}, Case{14, 0.0625f}, Case{15, 0.25f}}) {
    constant_stage(15, 0, true);
    g_gxState.fog = {};
    g_gxState.fog.type = k.type;
    g_gxState.fog.a = 0.75f;
    g_gxState.fog.c = 0.25f;
    g_gxState.fog.color = {1, 1, 1, 1};
    DrawInput d;
    d.vbuf = plain_vertices();
    finish(d);
    expect(
        d, [&](uint32_t, uint32_t) { return grey(k.density); }, fmt::format("fog type {}", k.type));
  }
}

// The console wraps an unclamped result to 8 bits before fog: 255 + 128
// wraps to 127, then half the way to black is 63.5.
TEST_F(ConsolePixels, FogFollowsTheWrapOfAnUnclampedResult) {
  constant_stage(12, 1, false);
  g_gxState.fog = {};
  g_gxState.fog.type = 10;
  g_gxState.fog.a = 0.75f;
  g_gxState.fog.c = 0.25f;
  DrawInput d;
  d.vbuf = plain_vertices();
  finish(d);
  expect(
      d, [&](uint32_t, uint32_t) { return grey(63.5f / 255.0f); }, "wrap, then fog");
}

// An indirect stage reads its offset from the map's alpha (s) and blue (t)
// through an identity matrix; the stage then samples the map at its own
// texel plus that offset.
TEST_F(ConsolePixels, IndirectFormatsTakeTheLowBits) {
  struct Case {
    uint32_t format;
    uint8_t alpha, blue;  // low bits 1 and 0: one texel right; the high bits would clamp to the corner
  };
  for (const Case& k : {Case{1, 0xE1, 0xE0}, Case{2, 0xF1, 0xF0}, Case{3, 0xF9, 0xF8}}) {
    base_state();
    GXState& s = g_gxState;
    s.numIndStages = 1;
    s.indStages[0] = {0, 0, 0, 0};
    s.indTexMtxs[0] = {};
    s.indTexMtxs[0].m[0][0] = 1;
    s.indTexMtxs[0].m[1][1] = 1;
    TevStage& t = s.tevStages[0];
    t.texCoordId = 0;
    t.texMapId = 0;
    t.colorIn = {15, 15, 15, 8};
    t.alphaIn = {7, 7, 7, 7};
    t.indTexStage = 0;
    t.indFormat = k.format;
    t.indMtxId = 1;
    DrawInput d;
    d.vbuf = plain_vertices();
    d.texels = texture_pattern();
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
      d.texels[i * 4 + 2] = k.blue;
      d.texels[i * 4 + 3] = k.alpha;
    }
    finish(d);
    const Pixels tex = d.texels;
    expect(
        d,
        [&](uint32_t x, uint32_t y) {
          Rgba c = texel(tex, std::min(x + 1, kSize - 1), y);
          c[3] = 0;
          return c;
        },
        fmt::format("format {}", k.format));
  }
}

// Coordinates one texture-width left of the map (texels -3.5 … -0.5 at the
// pixel centres) wrapped by 16: 12.5 … 15.5, past the map's right edge, so
// every pixel reads the last column. Keeping the sign would read the first.
TEST_F(ConsolePixels, IndirectWrapOfNegativeCoordinatesIsAMask) {
  base_state();
  GXState& s = g_gxState;
  s.numIndStages = 1;
  s.indStages[0] = {0, 0, 0, 0};
  s.indTexMtxs[0] = {};  // no offset: the wrapped base alone
  TevStage& t = s.tevStages[0];
  t.texCoordId = 0;
  t.texMapId = 0;
  t.colorIn = {15, 15, 15, 8};
  t.alphaIn = {7, 7, 7, 7};
  t.indTexStage = 0;
  t.indMtxId = 1;
  t.wrapS = 5;
  DrawInput d;
  for (uint32_t i = 0; i < 3; ++i) {
    put_be_f32(d.vbuf, kPos[i][0]);
    put_be_f32(d.vbuf, kPos[i][1]);
    put_be_f32(d.vbuf, 0);
    put_be_f32(d.vbuf, kUv[i][0] - 1);
    put_be_f32(d.vbuf, kUv[i][1]);
  }
  finish(d);
  const Pixels tex = d.texels;
  expect(
      d,
      [&](uint32_t, uint32_t y) {
        Rgba c = texel(tex, kSize - 1, y);
        c[3] = 0;
        return c;
      },
      "wrap 16 of negative texels");
}

// Emboss with the light far along +x: the binormal (the second NBT vector,
// a quarter along x) moves s by a quarter, one texel; the tangent (the
// third, along y) leaves t alone.
TEST_F(ConsolePixels, EmbossTakesSFromTheBinormalAndTFromTheTangent) {
  base_state();
  GXState& s = g_gxState;
  s.pnMtx[0].nrm = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  s.vtxDesc[GX_VA_NRM] = 1;
  s.vtxFmts[0][GX_VA_NRM] = {1, 4, 0};
  s.lights[0].pos = {1e6f, 0, 0, 0};
  s.numTexGens = 2;
  s.tcgs[1] = {2, 4, 60, 125, false, 0};
  s.texCoordScales[1] = s.texCoordScales[0];
  TevStage& t = s.tevStages[0];
  t.texCoordId = 1;
  t.texMapId = 0;
  t.colorIn = {15, 15, 15, 8};
  t.alphaIn = {7, 7, 7, 7};
  DrawInput d;
  d.vbuf = plain_vertices([](std::vector<uint8_t>& v, uint32_t) {
    for (float f : {0.0f, 0.0f, 1.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f}) put_be_f32(v, f);
  });
  finish(d);
  const Pixels tex = d.texels;
  expect(
      d,
      [&](uint32_t x, uint32_t y) {
        Rgba c = texel(tex, std::min(x + 1, kSize - 1), y);
        c[3] = 0;
        return c;
      },
      "emboss");
}

// A coordinate sized for a 2x2 map read by the 4x4 map: texel (x, y) of the
// coordinate is half a texel of the map, so the map's texels come in pairs.
TEST_F(ConsolePixels, ACoordinateIsSizedByItsOwnScaleNotTheMaps) {
  base_state();
  GXState& s = g_gxState;
  s.texCoordScales[0].scaleS = 1;
  s.texCoordScales[0].scaleT = 1;
  TevStage& t = s.tevStages[0];
  t.texCoordId = 0;
  t.texMapId = 0;
  t.colorIn = {15, 15, 15, 8};
  t.alphaIn = {7, 7, 7, 7};
  DrawInput d;
  d.vbuf = plain_vertices();
  finish(d);
  const Pixels tex = d.texels;
  expect(
      d,
      [&](uint32_t x, uint32_t y) {
        Rgba c = texel(tex, x / 2, y / 2);
        c[3] = 0;
        return c;
      },
      "2x2 coordinate on a 4x4 map");
}

}  // namespace

namespace {

// A spot light on the axis through the triangle's circumcentre (1, -1),
// two units up and pointing down it: every vertex is sqrt(12) away at a
// cosine of 1/sqrt(3) to the light's axis and to the normal (0, 0, 1), so
// the lit colour is one value, worked out here by hand.
struct SpotCase {
  const char* what;
  std::array<float, 4> cosAtt, distAtt;
  float want;  // attenuation times the diffuse 0.57735, in 8-bit steps
};

TEST_F(ConsolePixels, SpotAndDistanceAttenuationOfOneLight) {
  for (const SpotCase& k : {
           // (0.1 + 0.5 c + 0.8 c^2) / (0.2 + 0.1 d + 0.05 d^2) = 0.655342 / 1.146410 = 0.571645
           SpotCase{"cosine and distance terms", {0.1f, 0.5f, 0.8f, 0}, {0.2f, 0.1f, 0.05f, 0}, 84.16f},
           // 1 / (0.25 d^2) = 1 / 3
           SpotCase{"distance squared alone", {1, 0, 0, 0}, {0, 0, 0.25f, 0}, 49.07f},
           // c^2 / 1 = 1 / 3: a cosine of the wrong sign would give the same,
           // so the linear term tells them apart: (-0.5 + 1.5 c) = 0.366025
           SpotCase{"linear cosine term", {-0.5f, 1.5f, 0, 0}, {1, 0, 0, 0}, 53.89f},
       }) {
    base_state();
    GXState& s = g_gxState;
    s.pnMtx[0].nrm = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    s.vtxDesc[GX_VA_NRM] = 1;
    s.vtxFmts[0][GX_VA_NRM] = {0, 4, 0};
    s.numChans = 1;
    ColorChannelConfig lit;
    lit.materialSource = 0;
    lit.ambientSource = 0;
    lit.diffFn = 2;  // clamped
    lit.attnFn = 1;  // spot
    lit.lightingEnabled = true;
    s.colorChannelConfig[0] = lit;
    s.colorChannelConfig[2] = {0, 0, 0, 2, false};
    s.colorChannelState[0].matColor = {1, 1, 1, 1};
    s.colorChannelState[0].ambColor = {0, 0, 0, 0};
    s.colorChannelState[0].lightMask = 1;
    s.colorChannelState[2].matColor = {1, 1, 1, 1};
    Light& l = s.lights[0];
    l.pos = {1, -1, 2, 0};
    l.dir = {0, 0, 1, 0};
    l.color = {1, 1, 1, 1};
    l.cosAtt = k.cosAtt;
    l.distAtt = k.distAtt;
    TevStage& t = s.tevStages[0];
    t.colorIn = {15, 15, 15, 10};
    t.alphaIn = {7, 7, 7, 7};
    t.channelId = 4;
    t.texMapId = 255;
    DrawInput d;
    d.vbuf = plain_vertices([](std::vector<uint8_t>& v, uint32_t) {
      for (float f : {0.0f, 0.0f, 1.0f}) put_be_f32(v, f);
    });
    finish(d);
    expect(
        d, [&](uint32_t, uint32_t) { return grey(k.want / 255.0f); }, k.what);
  }
}

}  // namespace
