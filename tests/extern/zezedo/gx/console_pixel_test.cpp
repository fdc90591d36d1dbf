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

// Where each pixel reads the map, for draws that show one texel per pixel.
using TexelAt = std::function<std::pair<uint32_t, uint32_t>(uint32_t x, uint32_t y)>;

// The state's configuration and uniforms for the harness's triangle.
DrawInput prepared(std::vector<uint8_t> vertices = plain_vertices(), Pixels texels = {}) {
  DrawInput d;
  d.vbuf = std::move(vertices);
  d.texels = std::move(texels);
  finish(d);
  return d;
}

// One stage showing map 0 at coordinate 0, alpha 0.
TevStage& texture_stage() {
  TevStage& t = g_gxState.tevStages[0];
  t.texCoordId = 0;
  t.texMapId = 0;
  t.colorIn = {15, 15, 15, 8};
  t.alphaIn = {7, 7, 7, 7};
  return t;
}

class ConsolePixels : public ShaderPixels {
 protected:
  // The draw with both pipelines against the same expectation.
  void expect(const DrawInput& d, const std::function<Rgba(uint32_t, uint32_t)>& want, const std::string& what,
              int tolerance = 1) {
    EXPECT_TRUE(pixels_match(draw(d), want, tolerance)) << what;
    EXPECT_TRUE(pixels_match(draw(as_uber(d)), want, tolerance)) << what << " (uber)";
  }
  // Every pixel the colour of one texel of the draw's map, alpha 0.
  void expect_texels(const DrawInput& d, const TexelAt& at, const std::string& what) {
    const Pixels tex = d.texels;
    expect(
        d,
        [&](uint32_t x, uint32_t y) {
          const auto [tx, ty] = at(x, y);
          Rgba c = texel(tex, tx, ty);
          c[3] = 0;
          return c;
        },
        what);
  }
  // Every pixel one colour.
  void expect_grey(const DrawInput& d, float v, const std::string& what, int tolerance = 1) {
    expect(
        d, [&](uint32_t, uint32_t) { return grey(v); }, what, tolerance);
  }
};

// One texel right of the pixel's own, clamped at the edge.
std::pair<uint32_t, uint32_t> next_right(uint32_t x, uint32_t y) { return {std::min(x + 1, kSize - 1), y}; }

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
    expect_grey(prepared(), k.want / 255.0f, k.what, 0);
  }
}

// Fog of `type` with a = 0.75, c = 0.25 in `color`.
void fog(uint32_t type, Vec4 color = {0, 0, 0, 0}) {
  g_gxState.fog = {};
  g_gxState.fog.type = type;
  g_gxState.fog.a = 0.75f;
  g_gxState.fog.c = 0.25f;
  g_gxState.fog.color = color;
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
    fog(k.type, {1, 1, 1, 1});
    expect_grey(prepared(), k.density, fmt::format("fog type {}", k.type));
  }
}

// The console wraps an unclamped result to 8 bits before fog: 255 + 128
// wraps to 127, then half the way to black is 63.5.
TEST_F(ConsolePixels, FogFollowsTheWrapOfAnUnclampedResult) {
  constant_stage(12, 1, false);
  fog(10);
  expect_grey(prepared(), 63.5f / 255.0f, "wrap, then fog");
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
    TevStage& t = texture_stage();
    t.indTexStage = 0;
    t.indFormat = k.format;
    t.indMtxId = 1;
    Pixels texels = texture_pattern();
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
      texels[i * 4 + 2] = k.blue;
      texels[i * 4 + 3] = k.alpha;
    }
    expect_texels(prepared(plain_vertices(), texels), next_right, fmt::format("format {}", k.format));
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
  TevStage& t = texture_stage();
  t.indTexStage = 0;
  t.indMtxId = 1;
  t.wrapS = 5;
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < 3; ++i) {
    put_be_f32(v, kPos[i][0]);
    put_be_f32(v, kPos[i][1]);
    put_be_f32(v, 0);
    put_be_f32(v, kUv[i][0] - 1);
    put_be_f32(v, kUv[i][1]);
  }
  expect_texels(
      prepared(v), [](uint32_t, uint32_t y) { return std::pair{kSize - 1, y}; }, "wrap 16 of negative texels");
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
  texture_stage().texCoordId = 1;
  const DrawInput d = prepared(plain_vertices([](std::vector<uint8_t>& v, uint32_t) {
    for (float f : {0.0f, 0.0f, 1.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f}) put_be_f32(v, f);
  }));
  expect_texels(d, next_right, "emboss");
}

// A coordinate sized for a 2x2 map read by the 4x4 map: texel (x, y) of the
// coordinate is half a texel of the map, so the map's texels come in pairs.
TEST_F(ConsolePixels, ACoordinateIsSizedByItsOwnScaleNotTheMaps) {
  base_state();
  GXState& s = g_gxState;
  s.texCoordScales[0].scaleS = 1;
  s.texCoordScales[0].scaleT = 1;
  texture_stage();
  expect_texels(
      prepared(), [](uint32_t x, uint32_t y) { return std::pair{x / 2, y / 2}; }, "2x2 coordinate on a 4x4 map");
}

}  // namespace

namespace {

// One light at (1, -1, 2), above the triangle's circumcentre (1, -1): every
// vertex is sqrt(12) away at a cosine of 1/sqrt(3) between the direction to
// the light and the normal (0, 0, 1), so the lit colour is one value,
// worked out here by hand.
struct LightCase {
  const char* what;
  std::array<float, 4> cosAtt, distAtt;
  float want;  // in 8-bit steps
  uint32_t attnFn = 1, diffFn = 2;  // spot, clamped
  std::array<float, 4> dir{0, 0, 1, 0};
  float normalZ = 1;
};

// The harness's triangle lit by the case's light alone, white on white.
DrawInput one_light(const LightCase& k) {
  base_state();
  GXState& s = g_gxState;
  s.pnMtx[0].nrm = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  s.vtxDesc[GX_VA_NRM] = 1;
  s.vtxFmts[0][GX_VA_NRM] = {0, 4, 0};
  s.numChans = 1;
  ColorChannelConfig lit;
  lit.materialSource = 0;
  lit.ambientSource = 0;
  lit.diffFn = k.diffFn;
  lit.attnFn = k.attnFn;
  lit.lightingEnabled = true;
  s.colorChannelConfig[0] = lit;
  s.colorChannelConfig[2] = {0, 0, 0, 2, false};
  s.colorChannelState[0].matColor = {1, 1, 1, 1};
  s.colorChannelState[0].ambColor = {0, 0, 0, 0};
  s.colorChannelState[0].lightMask = 1;
  s.colorChannelState[2].matColor = {1, 1, 1, 1};
  Light& l = s.lights[0];
  l.pos = {1, -1, 2, 0};
  l.dir = k.dir;
  l.color = {1, 1, 1, 1};
  l.cosAtt = k.cosAtt;
  l.distAtt = k.distAtt;
  TevStage& t = s.tevStages[0];
  t.colorIn = {15, 15, 15, 10};
  t.alphaIn = {7, 7, 7, 7};
  t.channelId = 4;
  t.texMapId = 255;
  const float z = k.normalZ;
  return prepared(plain_vertices([z](std::vector<uint8_t>& v, uint32_t) {
    for (float f : {0.0f, 0.0f, z}) put_be_f32(v, f);
  }));
}

// The spot light points down the axis: the cosine c to it is 1/sqrt(3)
// too; the distance d is sqrt(12); the clamped diffuse is 0.57735.
TEST_F(ConsolePixels, SpotAndDistanceAttenuationOfOneLight) {
  for (const LightCase& k : {
           // (0.1 + 0.5 c + 0.8 c^2) / (0.2 + 0.1 d + 0.05 d^2) = 0.655342 / 1.146410 = 0.571645
           LightCase{"cosine and distance terms", {0.1f, 0.5f, 0.8f, 0}, {0.2f, 0.1f, 0.05f, 0}, 84.16f},
           // 1 / (0.25 d^2) = 1 / 3
           LightCase{"distance squared alone", {1, 0, 0, 0}, {0, 0, 0.25f, 0}, 49.07f},
           // c^2 / 1 = 1 / 3: a cosine of the wrong sign would give the same,
           // so the linear term tells them apart: (-0.5 + 1.5 c) = 0.366025
           LightCase{"linear cosine term", {-0.5f, 1.5f, 0, 0}, {1, 0, 0, 0}, 53.89f},
       })
    expect_grey(one_light(k), k.want / 255.0f, k.what);
}

// Specular attenuation takes a = N.H for the light's direction H (the half
// angle), 0 where the light is behind the surface, in both polynomials; the
// distance coefficients are normalised when the diffuse function is on.
// No attenuation is 1 whatever the coefficients.
TEST_F(ConsolePixels, SpecularAndNoAttenuation) {
  for (const LightCase& k : {
           // a = 0.8: 0.64 / (8 - 7 * 0.64) = 0.64 / 3.52 = 0.181818, diffuse off
           LightCase{"shininess 16", {0, 0, 1, 0}, {8, 0, -7, 0}, 46.36f, 0, 0, {0, 0.6f, 0.8f, 0}},
           // (2, 0, 3) / sqrt(13): 0.64 / (0.554700 + 0.832050 * 0.64) = 0.588665, times 0.57735
           LightCase{"normalised distance terms", {0, 0, 1, 0}, {2, 0, 3, 0}, 86.67f, 0, 2, {0, 0.6f, 0.8f, 0}},
           // normal (0, 0, -1): N.L < 0 though N.H = 0.8, so a = 0: 0.5 / 2
           LightCase{"light behind", {0.5f, 0, 1, 0}, {2, 0, -1, 0}, 63.75f, 0, 0, {0, -0.6f, -0.8f, 0}, -1},
           // 1 times the diffuse 0.57735, where the coefficients would divide by zero
           LightCase{"no attenuation", {0, 0, 0, 0}, {0, 0, 0, 0}, 147.22f, 2, 2},
       })
    expect_grey(one_light(k), k.want / 255.0f, k.what);
}

}  // namespace

namespace {

// Two draws at one depth over a far depth target, both with the console's
// LESS: the first shows the map where its alpha passes GEQUAL 128 and drops
// the rest; the second, white, fails wherever the first wrote depth. With
// depth tested and written before texturing the dropped pixels wrote it too
// and stay clear; with depth after texturing the white shows through them.
// The pattern's alpha is (38 i + 183) mod 256 for texel i: 183, 221, 3,
// 41, 79, 117, 155, 193, 231, 13, 51, 89, 127, 165, 203, 241, so texels 0,
// 1, 6, 7, 8, 13, 14 and 15 pass.
TEST_F(ConsolePixels, DepthBeforeTexturingIsWrittenForPixelsTheAlphaTestDrops) {
  auto passes = [](uint32_t i) { return (38 * i + 183) % 256 >= 128; };
  uint32_t passing = 0;
  for (uint32_t i = 0; i < kSize * kSize; ++i) passing |= uint32_t(passes(i)) << i;
  ASSERT_EQ(passing, 0b1110'0001'1100'0011u) << "the hand count of passing texels";

  struct Case {
    const char* what;
    bool zCompLoc;
    std::array<uint32_t, 5> alphaCompare;
    bool dropped;  // the first draw drops every pixel whatever its alpha
  };
  for (const Case& k : {
           Case{"depth after texturing", false, {6, 128, 0, 7, 0}, false},
           Case{"depth before texturing", true, {6, 128, 0, 7, 0}, false},
           Case{"ALWAYS xor ALWAYS drops all", false, {7, 0, 2, 7, 0}, true},
           Case{"before texturing, ALWAYS xor ALWAYS drops all", true, {7, 0, 2, 7, 0}, true},
       }) {
    for (const bool uber : {false, true}) {
      base_state();
      GXState& s = g_gxState;
      s.depthCompare = true;
      s.depthFunc = 1;  // less
      s.depthUpdate = true;
      s.zCompLoc = k.zCompLoc;
      s.alphaCompare = k.alphaCompare;
      TevStage& t = texture_stage();
      t.alphaIn = {7, 7, 7, 4};  // the texel's alpha
      // The uber block is built from the state as it stands.
      auto made = [&] {
        const DrawInput d = prepared(plain_vertices({}, -0.5f));
        return uber ? as_uber(d) : d;
      };
      const DrawInput first = made();
      s.alphaCompare = {7, 0, 0, 7, 0};
      constant_stage(12, 0, true);
      s.depthCompare = true;
      s.depthFunc = 1;
      s.depthUpdate = false;
      const DrawInput second = made();
      const Pixels tex = first.texels;
      const bool early = k.zCompLoc;
      EXPECT_TRUE(pixels_match(draw_all({first, second}, true),
                               [&](uint32_t x, uint32_t y) -> Rgba {
                                 const uint32_t i = y * kSize + x;
                                 if (passes(i) && !k.dropped) return texel(tex, x, y);
                                 return early ? Rgba{0, 0, 0, 0} : Rgba{1, 1, 1, 0};
                               }))
          << k.what << (uber ? " (uber)" : "");
    }
  }
}

}  // namespace
