// Widescreen placement of 2-D draws, through the stream: projections,
// vertex formats, textures, scissors and display copies are written as GX
// commands, every draw goes through the command processor's draw path, and
// each check reads where the adjusted projection puts the draw's vertices.

#include "zezedo/lib/gx/placement/placement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "recording_frame.hpp"
#include "support.hpp"

namespace {

namespace gx = zezedo::gx;
namespace pl = zezedo::gx::placement;
using gxtest::lines;

constexpr uint8_t kQuads = 0x80, kLines = 0xA8, kTriangles = 0x90;

void put_f32(std::vector<uint8_t>& out, float v) {
  uint32_t b = std::bit_cast<uint32_t>(v);
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(b >> s));
}

std::vector<uint8_t> vertices(const std::vector<std::pair<float, float>>& points) {
  std::vector<uint8_t> out;
  for (auto [x, y] : points) {
    put_f32(out, x);
    put_f32(out, y);
    put_f32(out, 0);
  }
  return out;
}

std::vector<std::pair<float, float>> quad_points(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Projection registers as the console's GX writes them (six values + type).
void xf_projection(const std::array<float, 6>& p, uint32_t type) {
  std::vector<uint32_t> words;
  for (float v : p) words.push_back(std::bit_cast<uint32_t>(v));
  words.push_back(type);
  gxcmd::xf(0x1020, words);
}

double g_clock = 0;
double test_clock() { return g_clock; }

class Placement : public gxtest::Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    // The textures here are sizes and addresses without texels behind them.
    gx::g_drawHooks.bind_textures = [](const gx::DrawConfig&) { return uint64_t(0); };
    unsetenv("J5_2D_LOG");
    g_clock = 0;
    pl::reset(test_clock);
    gxcmd::position_only_format();
    gxcmd::xf_floats(0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});  // position matrix 0: identity
    ndc_ortho();
    decode_written();
    target(1280, 720);
  }

  void TearDown() override {
    zezedo::gfx::set_current_frame(nullptr);
    Stream::TearDown();
  }

  // A frame of that size, with the whole logical viewport mapped onto it.
  void target(uint32_t w, uint32_t h) {
    frame_ = std::make_unique<zezedo::gfx::RecordingFrame>(w, h);
    zezedo::gfx::set_current_frame(frame_.get());
    viewport(0, 0, 640, 480);
  }
  void viewport(float left, float top, float width, float height) {
    gxcmd::xf_floats(0x101A, {width / 2, -height / 2, 0, left + width / 2 + 340, top + height / 2 + 340, 16777215});
    decode_written();
  }
  // Vertex bytes that reached the frame: what was drawn.
  size_t drawn_bytes() { return frame_->bytes(zezedo::gfx::Buffer::Vertex).size(); }
  float k() const {
    auto& t = frame_->layout;
    float v = (float(t.width()) / float(t.height())) / (640.0f / 480.0f);
    return std::fabs(v - 1) < 0.002f ? 1 : v;
  }
  float shift(int side) const { return side * (1 - 1 / k()); }

  // Positions are normalised device coordinates already.
  void ndc_ortho() { xf_projection({1, 0, 1, 0, -1, 0}, 1); }
  void perspective(float m00, float m02, float m11, float m12) {
    xf_projection({m00, m02, m11, m12, -1.0f, -0.1f}, 0);
    decode_written();
  }

  void next_frame() {
    gxcmd::bp(0x52, 1u << 14);  // display copy
    decode_written();
  }

  // One draw through the stream; the adjustment it left.
  std::array<float, 5> draw(uint8_t prim, const std::vector<std::pair<float, float>>& points) {
    gxcmd::draw(prim, 0, uint16_t(points.size()), vertices(points));
    decode_written();
    return gx::g_gxState.projAdjust;
  }
  std::array<float, 5> quad(float x0, float x1, float y0 = -0.1f, float y1 = 0.1f) {
    return draw(kQuads, quad_points(x0, y0, x1, y1));
  }

  // Where the adjusted projection puts a point.
  std::pair<float, float> landed(float x, float y) const {
    auto rows = pl::fold_projection(gx::g_gxState.proj, gx::g_gxState.projAdjust);
    auto dot = [&](const gx::Vec4& r) { return r.x * x + r.y * y + r.w; };
    float w = dot(rows[3]);
    return {dot(rows[0]) / w, dot(rows[1]) / w};
  }
  float landed_x(float x) const { return landed(x, 0).first; }

  // A texture sampled by TEV stage 0.
  void texture(const void* data, uint32_t w, uint32_t h) {
    gxcmd::load_texobj({.map = 0, .data = data, .width = w, .height = h, .fmt = 6, .id = 1});
    decode_written();
    auto& s = gx::g_gxState;
    s.numTevStages = 1;
    s.tevStages[0].texMapId = 0;
    s.tevStages[0].colorIn = {15, 15, 15, 8};
  }
  void untextured() {
    auto& s = gx::g_gxState;
    s.numTevStages = 1;
    s.tevStages[0].texMapId = 0xFF;
  }

  void logical_scissor(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    gxcmd::bp(0x20, top | (left << 12));
    gxcmd::bp(0x21, bottom | (right << 12));
    decode_written();
  }

  std::unique_ptr<zezedo::gfx::RecordingFrame> frame_;
};

// ---- the frame of the stage ----

TEST_F(Placement, TargetOfTheLogicalAspectAdjustsNothing) {
  target(641, 480);  // |k - 1| < 0.002
  gx::g_gxState.hudAnchoring = true;
  EXPECT_EQ(quad(0.5f, 0.9f), (std::array<float, 5>{1, 1, 1, 0, 0}));
  perspective(1.5f, 0, 2, 0);
  EXPECT_EQ(quad(0.5f, 0.9f), (std::array<float, 5>{1, 1, 1, 0, 0}));
  EXPECT_EQ(pl::stats().xPlaces, 0u);
}

TEST_F(Placement, ViewportPolicyTwoPlacesNothing) {
  gx::g_gxState.viewportPolicy = 2;
  EXPECT_EQ(quad(0.5f, 0.9f), (std::array<float, 5>{1, 1, 1, 0, 0}));
}

TEST_F(Placement, ChangedAdjustmentRaisesTheUniformFlag) {
  // The stage itself, as the draw path calls it: submission clears the flag.
  const pl::Target t{.width = 1280, .height = 720};
  auto place = [&](float x0, float x1) {
    const auto bytes = vertices(quad_points(x0, -0.1f, x1, 0.1f));
    return pl::place_2d({kQuads, 0, 4, 12, bytes.data()}, t);
  };
  place(-0.2f, 0.2f);
  gx::g_gxState.dirty = 0;
  place(-0.3f, 0.3f);  // the same adjustment
  EXPECT_EQ(gx::g_gxState.dirty, 0);
  gx::g_gxState.screenSpace2d = true;
  place(-0.3f, 0.3f);
  EXPECT_EQ(gx::g_gxState.dirty, gx::DirtyUniforms);
}

TEST_F(Placement, OrthographicDrawsKeepTheirShapeInTheMiddleByDefault) {
  quad(0.5f, 0.9f);  // no anchoring: in the middle at 4:3
  EXPECT_FLOAT_EQ(landed_x(0.9f), 0.9f / k());
  EXPECT_FLOAT_EQ(landed_x(-1), -1 / k());
  gx::g_gxState.screenSpace2d = true;
  quad(0.5f, 0.9f);
  EXPECT_FLOAT_EQ(landed_x(0.9f), 0.9f);
  gx::g_gxState.screenSpace2d = false;
  gx::g_gxState.screenSpace2dKept = true;
  quad(0.5f, 0.9f);
  EXPECT_FLOAT_EQ(landed_x(0.9f), 0.9f / k());
}

TEST_F(Placement, UnreadablePositionsLeaveTheDrawAlone) {
  quad(-0.2f, 0.2f);
  EXPECT_FLOAT_EQ(gx::g_gxState.projAdjust[0], 1 / k());
  // A vertex size too small for the position the format describes: nothing
  // is read past the draw's bytes, and the draw is left as it is.
  const auto bytes = vertices(quad_points(-0.2f, -0.1f, 0.2f, 0.1f));
  pl::Target t{.width = 1280, .height = 720};
  EXPECT_EQ(pl::place_2d({kQuads, 0, 4, 8, bytes.data()}, t), pl::Verdict::Draw);
  EXPECT_EQ(gx::g_gxState.projAdjust, (std::array<float, 5>{1, 1, 1, 0, 0}));
}

TEST_F(Placement, RadarCameraAndRenderToTextureViewportsAreNotWidened) {
  viewport(376, 30, 120, 104);  // the radar camera's, which the viewport mapping places
  quad(-0.2f, 0.2f);
  EXPECT_FLOAT_EQ(landed_x(0.2f), 0.2f);

  // A 256x256 viewport at (100, 50): no copy has taken that rectangle.
  viewport(100, 50, 256, 256);
  quad(-0.2f, 0.2f);
  EXPECT_FLOAT_EQ(landed_x(0.2f), 0.2f);
  quad(-0.3f, 0.2f);
  EXPECT_EQ(
      lines(ZEZEDO_LOG_INFO),
      std::vector<std::string>{"render-to-texture viewport 256x256 at (100, 50): drawn without widescreen scaling"});

  gx::g_gxState.recentCopySrcs[3] = {101, 49, 255, 257};  // a copy of it, within 2 pixels
  quad(-0.2f, 0.2f);
  EXPECT_FLOAT_EQ(landed_x(0.2f), 0.2f / k());
}

TEST_F(Placement, LetterboxBarsAreLeftOutOnlyWhenAsked) {
  auto bars = quad_points(-1, -1, -0.5f, 1);
  for (auto p : quad_points(0.5f, -1, 1, 1)) bars.push_back(p);
  draw(kQuads, bars);
  EXPECT_EQ(drawn_bytes(), 8 * 12u);

  gx::g_gxState.noLetterbox = true;
  draw(kQuads, bars);
  draw(kQuads, bars);
  EXPECT_EQ(drawn_bytes(), 8 * 12u);
  EXPECT_EQ(lines(ZEZEDO_LOG_INFO), std::vector<std::string>{"letterbox bars left out"});

  // Bars that stop short of the full height, or reach the middle, are drawn.
  auto short_bars = quad_points(-1, -0.9f, -0.5f, 1);
  for (auto p : quad_points(0.5f, -1, 1, 1)) short_bars.push_back(p);
  draw(kQuads, short_bars);
  auto wide_bars = quad_points(-1, -1, -0.2f, 1);
  for (auto p : quad_points(0.5f, -1, 1, 1)) wide_bars.push_back(p);
  draw(kQuads, wide_bars);
  EXPECT_EQ(drawn_bytes(), 3 * 8 * 12u);
}

// ---- perspective draws ----

TEST_F(Placement, PerspectiveDrawsWidenUnlessAlreadyWide) {
  const float L = 4.0f / 3;
  struct Case {
    const char* name;
    uint32_t w, h;
    float aspect;  // m11 / m00 of the game's camera
    float sx;
  };
  const Case cases[] = {
      {"4:3 camera at 16:9", 1280, 720, L, 0.75f},
      {"4:3 camera at 21:9", 2560, 1080, L, 1 / ((2560.0f / 1080) / L)},
      {"camera already at 16:9", 1280, 720, 16.0f / 9, 1},
      {"camera within 1% of 16:9", 1280, 720, 16.0f / 9 * 1.009f, 1},
      {"4:3 camera at 4:3", 640, 480, L, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target(c.w, c.h);
    perspective(2 / c.aspect, 0, 2, 0);
    quad(-0.5f, 0.5f);
    EXPECT_FLOAT_EQ(gx::g_gxState.projAdjust[0], c.sx);
    EXPECT_FLOAT_EQ(gx::g_gxState.projAdjust[3], 0);
    EXPECT_FLOAT_EQ(pl::stats().sceneX, c.sx);
  }
}

TEST_F(Placement, PerspectiveAspectsNamedAsWidenedStayUnscaled) {
  gx::g_gxState.widenedAspects[0] = 1.6f;
  gx::g_gxState.widenedAspectCount = 1;
  perspective(2 / 1.6f, 0, 2, 0);
  quad(-0.5f, 0.5f);
  EXPECT_FLOAT_EQ(gx::g_gxState.projAdjust[0], 1);
  gx::g_gxState.widenedAspectCount = 0;
  quad(-0.5f, 0.5f);
  EXPECT_FLOAT_EQ(gx::g_gxState.projAdjust[0], 0.75f);
}

TEST_F(Placement, OffCentreCamerasFollowTheirSideWithAnchoring) {
  gx::g_gxState.hudAnchoring = true;
  perspective(1.5f, -0.6f, 2, 0.3f);  // looks at the right part of the screen
  quad(-0.5f, 0.5f);
  EXPECT_FLOAT_EQ(gx::g_gxState.projAdjust[3], 0.25f);
  EXPECT_FLOAT_EQ(pl::stats().sceneX, 1);  // an off-centre camera is not the scene
  perspective(1.5f, 0.6f, 2, 0);
  quad(-0.5f, 0.5f);
  EXPECT_FLOAT_EQ(gx::g_gxState.projAdjust[3], -0.25f);
  gx::g_gxState.hudAnchoring = false;
  quad(-0.5f, 0.5f);
  EXPECT_FLOAT_EQ(gx::g_gxState.projAdjust[3], 0);
}

TEST_F(Placement, LetterboxFillScalesTheSceneVertically) {
  auto& s = gx::g_gxState;
  s.letterboxFill = 1;
  s.dispCopyLines = 360;  // u = 4/3
  target(1280, 720);      // k = 4/3: k/u = 1, the scene keeps x
  perspective(1.5f, 0, 2, 0);
  quad(-0.5f, 0.5f);
  EXPECT_FLOAT_EQ(s.projAdjust[0], 1);
  target(960, 720);  // k = 1: nothing
  quad(-0.5f, 0.5f);
  EXPECT_FLOAT_EQ(s.projAdjust[0], 1);
  target(800, 720);  // k = 0.833: k/u < 1, y scale k/u
  quad(-0.5f, 0.5f);
  EXPECT_FLOAT_EQ(s.projAdjust[0], 1);
  EXPECT_FLOAT_EQ(s.projAdjust[1], (800.0f / 720 / (4.0f / 3)) / (4.0f / 3));
}

// ---- whole-frame pictures ----

TEST_F(Placement, WholeFramePicturesKeepTheirShape) {
  static const uint8_t kPicture[16] = {}, kCopy[16] = {}, kTiny[16] = {};
  gx::g_gxState.copyTextures[uint64_t(uintptr_t(kCopy))] = {};
  struct Case {
    const char* name;
    const void* data;
    uint32_t w, h;
    bool kept;
  };
  const Case cases[] = {
      {"640x480 picture", kPicture, 640, 480, true},
      {"EFB copy", kCopy, 640, 480, false},
      {"8x8 texture", kTiny, 8, 8, false},
      {"480x360 picture (0.75 of the viewport)", kPicture, 480, 360, true},
      {"479x360 texture", kPicture, 479, 360, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    texture(c.data, c.w, c.h);
    quad(-1, 1, -1, 1);
    EXPECT_FLOAT_EQ(landed_x(1), c.kept ? 1 / k() : 1);
    next_frame();
  }
  auto kept = lines(ZEZEDO_LOG_INFO);
  EXPECT_EQ(kept, std::vector<std::string>{"whole-frame picture (a full-screen image): kept at its 4:3 shape"});
}

TEST_F(Placement, APeriodWithoutPerspectiveDrawsStartsCountingAtZero) {
  static const uint8_t kPicture[16] = {};
  perspective(1.5f, 0, 2, 0);
  for (int i = 0; i < 30; ++i) quad(-0.5f, 0.5f);
  ndc_ortho();
  decode_written();
  texture(kPicture, 640, 480);
  quad(-1, 1, -1, 1);  // 30 perspective draws in this period: a 3-D frame, the picture fills
  EXPECT_FLOAT_EQ(landed_x(1), 1);
  EXPECT_EQ(pl::stats().perspDraws, 30u);

  next_frame();  // a menu: no perspective draw at all
  EXPECT_EQ(pl::stats().perspDraws, 0u);
  quad(-1, 1, -1, 1);
  EXPECT_FLOAT_EQ(landed_x(1), 1 / k());

  next_frame();
  perspective(1.5f, 0, 2, 0);
  for (int i = 0; i < 19; ++i) quad(-0.5f, 0.5f);
  ndc_ortho();
  decode_written();
  quad(-1, 1, -1, 1);
  EXPECT_FLOAT_EQ(landed_x(1), 1 / k());
}

TEST_F(Placement, APictureKeptOnceStaysKeptWhenItNoLongerCoversTheFrame) {
  static const uint8_t kPicture[16] = {};
  gx::g_gxState.hudAnchoring = true;
  texture(kPicture, 128, 128);
  quad(-0.4f, 0.4f, -0.4f, 0.4f);  // kept in the middle, and remembered
  EXPECT_FLOAT_EQ(landed_x(0.4f), 0.4f / k());
  next_frame();
  next_frame();
  quad(-1, 1, -0.5f, 0.5f);  // the same picture, zoomed to the full width
  EXPECT_FLOAT_EQ(landed_x(1), 1 / k());
  next_frame();
  next_frame();
  next_frame();  // three frames later it is forgotten
  quad(-1, 1, -0.5f, 0.5f);
  EXPECT_FLOAT_EQ(landed_x(1), 1);
}

// ---- the anchoring chain ----

TEST_F(Placement, SolidFillsStretchToTheirEdge) {
  gx::g_gxState.hudAnchoring = true;
  untextured();
  target(1280, 960 * 3 / 4);  // k = 4/3
  quad(-1, -0.2f);
  EXPECT_FLOAT_EQ(landed_x(-1), -1);
  EXPECT_NEAR(landed_x(-0.2f), -0.15f, 1e-6);
  quad(0.2f, 1);
  EXPECT_FLOAT_EQ(landed_x(1), 1);
  EXPECT_NEAR(landed_x(0.2f), 0.15f, 1e-6);
  static const uint8_t kBig[16] = {};
  texture(kBig, 64, 64);  // textured: not a fill, anchored as a whole
  quad(0.2f, 1);
  EXPECT_FLOAT_EQ(landed_x(1), 1);
  EXPECT_NEAR(landed_x(0.2f), 0.2f * 0.75f + 0.25f, 1e-6);
}

TEST_F(Placement, FixedPlacesAndKeptMiddles) {
  gx::g_gxState.hudAnchoring = true;
  quad(0.5f, 0.9f);
  EXPECT_FLOAT_EQ(landed_x(0.9f), 0.9f / k() + shift(1));
  EXPECT_FLOAT_EQ(landed_x(0.5f), 0.5f / k() + shift(1));
  quad(-0.9f, -0.5f);
  EXPECT_FLOAT_EQ(landed_x(-0.9f), -0.9f / k() + shift(-1));
  EXPECT_EQ(pl::stats().anchored[0], 2u);
  quad(-0.2f, 0.2f);
  EXPECT_FLOAT_EQ(landed_x(0.2f), 0.2f / k());
  EXPECT_EQ(pl::stats().kept[0], 1u);
  EXPECT_EQ(pl::stats().anchored[0], 2u);
}

TEST_F(Placement, MiddlePiecesInsideAnAnchoredElementFollowIt) {
  gx::g_gxState.hudAnchoring = true;
  quad(-0.05f, 0.9f, -0.3f, 0.3f);  // a right panel reaching to the middle
  EXPECT_FLOAT_EQ(landed_x(0.9f), 0.9f / k() + shift(1));
  quad(-0.04f, 0.2f, -0.1f, 0.1f);  // text on it
  EXPECT_FLOAT_EQ(landed_x(0.2f), 0.2f / k() + shift(1));
  EXPECT_EQ(pl::stats().anchored[0], 1u);  // contained pieces are not recorded
  EXPECT_EQ(pl::stats().kept[0], 0u);
}

TEST_F(Placement, GlyphRowsFollowTheirFirstGlyph) {
  gx::g_gxState.hudAnchoring = true;
  logical_scissor(384, 0, 576, 479);  // the right part of the screen
  quad(0.25f, 0.30f, 0.5f, 0.58f);    // taken right by its scissor
  EXPECT_FLOAT_EQ(landed_x(0.3f), 0.3f / k() + shift(1));
  logical_scissor(0, 0, 639, 479);
  next_frame();  // the row goes on in the next frame
  for (float x : {0.30f, 0.35f, 0.40f}) {
    quad(x, x + 0.05f, 0.5f, 0.58f);
    EXPECT_FLOAT_EQ(landed_x(x), x / k() + shift(1)) << x;
  }
  quad(0.20f, 0.25f, 0.5f, 0.6f);  // beside the first, but taller: no chain
  EXPECT_FLOAT_EQ(landed_x(0.2f), 0.2f / k());
}

TEST_F(Placement, ThinLinesOnAKeptPictureAreItsBorder) {
  gx::g_gxState.hudAnchoring = true;
  quad(-0.61f, -0.59f, -0.4f, 0.4f);  // alone: anchored left
  EXPECT_FLOAT_EQ(landed_x(-0.6f), -0.6f / k() + shift(-1));
  next_frame();
  quad(-0.6f, -0.1f, -0.4f, 0.4f);  // a picture kept in the middle
  quad(-0.61f, -0.59f, -0.4f, 0.4f);
  EXPECT_FLOAT_EQ(landed_x(-0.6f), -0.6f / k());
}

TEST_F(Placement, AnchoredRecordsNeedAnAreaAndPanelsMoreThanAWidthOfPointEight) {
  auto& s = gx::g_gxState;
  s.hudAnchoring = true;
  quad(0.7f, 0.7f);  // no width: placed, not recorded
  EXPECT_FLOAT_EQ(landed_x(0.7f), 0.7f / k() + shift(1));
  EXPECT_EQ(pl::stats().anchored[0], 0u);

  s.hudWindowSide = 1;
  quad(-0.4f, 0.4f);  // width exactly 0.8, reaching right
  EXPECT_FLOAT_EQ(landed_x(0.4f), 0.4f / k() + shift(1));
  EXPECT_EQ(pl::stats().anchored[0], 1u);
  EXPECT_EQ(pl::stats().windowPanels, 0u);
  quad(-0.41f, 0.41f);
  EXPECT_EQ(pl::stats().windowPanels, 1u);
  quad(-0.415f, 0.415f);  // the same panel within 0.01
  EXPECT_EQ(pl::stats().windowPanels, 1u);
  s.hudWindowSide = -1;
  quad(-0.2f, 0.2f, 0.8f, 0.9f);
  EXPECT_EQ(pl::stats().windowPanels, 0u);  // a new side forgets the panels
}

TEST_F(Placement, WindowSideTakesReachingAttachedAndRowPieces) {
  auto& s = gx::g_gxState;
  s.hudAnchoring = true;
  s.hudWindowSide = -1;
  quad(-0.9f, 0.5f, 0.2f, 0.5f);  // the window, reaching left
  EXPECT_FLOAT_EQ(landed_x(-0.9f), -0.9f / k() + shift(-1));
  quad(-0.3f, 0.5f, 0.5f, 0.6f);  // a title bar on top of it
  EXPECT_FLOAT_EQ(landed_x(0.5f), 0.5f / k() + shift(-1));
  s.hudWindowSide = 1;
  quad(-0.3f, 0.2f, -0.6f, -0.5f);  // nothing of this side to attach to
  EXPECT_FLOAT_EQ(landed_x(0.2f), 0.2f / k());
}

TEST_F(Placement, LinesTakeTheSideOfTheirEnds) {
  auto& s = gx::g_gxState;
  s.hudAnchoring = true;
  draw(kLines, {{-0.1f, 0.5f}, {0.8f, 0.5f}});  // one end at the right
  EXPECT_FLOAT_EQ(landed_x(0.8f), 0.8f / k() + shift(1));
  EXPECT_EQ(pl::stats().lines[0], 1u);
  draw(kLines, {{0.8f, 0.5f}, {0.8f, 0.2f}});  // its corner: a box
  EXPECT_EQ(pl::stats().cornerBoxes[0], 1u);
  draw(kLines, {{-0.7f, 0.3f}, {0.7f, 0.3f}});  // one end on each side: stretched
  EXPECT_FLOAT_EQ(landed_x(-0.7f), -0.7f / k() + shift(-1));
  EXPECT_FLOAT_EQ(landed_x(0.7f), 0.7f / k() + shift(1));
  draw(kLines, {{0.42f, 0.5f}, {0.9f, 0.5f}});  // a right line ending between 0.4 and 0.45
  draw(kLines, {{-0.1f, 0.52f}, {0.42f, 0.52f}});
  EXPECT_FLOAT_EQ(landed_x(0.42f), 0.42f / k() + shift(1));  // its end there takes the line's side
}

TEST_F(Placement, AimMarkersMoveWithTheScene) {
  auto& s = gx::g_gxState;
  s.hudAnchoring = true;
  s.hudAimView = true;
  perspective(1.5f, 0, 2, 0);
  quad(-0.5f, 0.5f);
  const float scene = pl::stats().sceneX;  // 1/k
  ndc_ortho();
  decode_written();
  // A horizontal line from the left edge to the middle.
  draw(kLines, {{-0.8f, 0.1f}, {0.2f, 0.1f}});
  EXPECT_FLOAT_EQ(landed_x(-0.8f), -0.8f / k() + shift(-1));
  EXPECT_FLOAT_EQ(landed_x(0.2f), 0.2f * scene);
  // A small quad: its centre moves as the widened scene moves it.
  quad(0.3f, 0.32f, 0.1f, 0.12f);
  EXPECT_FLOAT_EQ(landed_x(0.31f), 0.31f * scene);
}

TEST_F(Placement, MarkerPiecesGroupByDistance) {
  auto& s = gx::g_gxState;
  s.hudAnchoring = true;
  s.hudAimView = true;
  quad(0.30f, 0.32f, 0.1f, 0.12f);
  quad(0.34f, 0.36f, 0.1f, 0.12f);  // 0.02 apart: one group
  quad(0.60f, 0.62f, 0.1f, 0.12f);
  quad(0.66f, 0.68f, 0.1f, 0.12f);  // 0.04 apart: a group of its own
  EXPECT_EQ(pl::stats().markerPieces, 4u);
  next_frame();
  quad(0.31f, 0.33f, 0.1f, 0.12f);  // snaps to its group's centre, 0.33
  EXPECT_EQ(pl::stats().markerGroups, 3u);
  EXPECT_FLOAT_EQ(landed_x(0.32f), 0.32f / k() + 0.33f * (1 - 1 / k()));
}

TEST_F(Placement, AnExtentBecomesKnownAfter45FramesInARow) {
  auto& s = gx::g_gxState;
  s.hudAnchoring = true;
  s.hudAimView = true;
  auto marker = [&](float x0) {
    quad(x0, x0 + 0.02f, 0.1f, 0.12f);
    const float c = x0 + 0.01f;
    return std::fabs(landed_x(c) - (c / k() + c * (1 - 1 / k()))) < 1e-6f;
  };
  for (int frame = 0; frame < 44; ++frame) {
    EXPECT_TRUE(marker(0.2f)) << frame;
    next_frame();
  }
  EXPECT_FALSE(marker(0.2f));  // the 45th frame: a known place, no longer a marker
  EXPECT_EQ(pl::stats().xPlacesKnown, 1u);
}

TEST_F(Placement, AnExtentSeenEveryFifthFrameNeverBecomesKnown) {
  auto& s = gx::g_gxState;
  s.hudAnchoring = true;
  for (int frame = 0; frame < 300; ++frame) {
    if (frame % 5 == 0) quad(0.1f, 0.12f, 0.1f, 0.12f);
    if (frame % 3 == 0) quad(0.2f, 0.22f, 0.1f, 0.12f);  // gaps of 3 frames keep counting
    next_frame();
  }
  EXPECT_EQ(pl::stats().xPlacesKnown, 1u);
}

TEST_F(Placement, XPlacesAreSweptAbove4096) {
  auto& s = gx::g_gxState;
  s.hudAnchoring = true;
  auto place = [&](int i) {
    float x0 = -0.9f + float(i % 100) * 0.005f;
    float x1 = x0 + 0.05f + float(i / 100) * 0.001f;
    quad(x0, x1, -0.05f, 0.05f);
  };
  for (int frame = 0; frame < 45; ++frame) {
    for (int i = 0; i < 10; ++i) place(i);
    next_frame();
  }
  EXPECT_EQ(pl::stats().xPlacesKnown, 10u);
  for (int i = 10; i < 5000; ++i) place(i);
  EXPECT_EQ(pl::stats().xPlaces, 5000u);
  for (int i = 0; i < 5; ++i) next_frame();
  place(5000);  // every unknown place last seen 5 frames ago goes
  EXPECT_EQ(pl::stats().xPlaces, 11u);

  for (int i = 6000; i < 13000; ++i) place(i);
  next_frame();
  place(20000);  // all seen a frame ago, but more than 6144: every unknown goes
  EXPECT_EQ(pl::stats().xPlaces, 11u);
  EXPECT_EQ(pl::stats().xPlacesKnown, 10u);
}

TEST_F(Placement, ListsAreBoundedPerFrame) {
  auto& s = gx::g_gxState;
  s.hudAnchoring = true;
  s.hudAimView = true;
  for (int i = 0; i < 300; ++i) {
    float y = -0.9f + float(i) * 0.005f;
    quad(0.5f, 0.9f, y, y + 0.004f);                      // anchored right
    quad(-0.2f, 0.2f + float(i) * 0.001f, y, y + 0.05f);  // kept
    quad(0.3f, 0.32f, y, y + 0.004f);                     // marker pieces
  }
  auto st = pl::stats();
  EXPECT_EQ(st.anchored[0], 256u);
  EXPECT_EQ(st.kept[0], 128u);
  EXPECT_EQ(st.markerPieces, 256u);
}

TEST_F(Placement, MovedScissoredElementsTakeTheirScissorAlong) {
  auto& s = gx::g_gxState;
  s.hudAnchoring = true;
  logical_scissor(480, 0, 639, 119);  // the top right corner: (960, 0, 320, 180) on the target
  quad(0.55f, 0.9f, 0.6f, 0.95f);
  // The scissor's 0.5..1 moves with the element to 0.625..1: pixels 1040..1280.
  EXPECT_TRUE(s.scissorOverridden);
  EXPECT_EQ(s.renderScissor, (zezedo::gfx::ClipRect{1040, 0, 240, 180}));
  using Kind = zezedo::gfx::RecordingFrame::Command::Kind;
  const size_t scissors = frame_->commands_of(Kind::Scissor).size();
  quad(0.6f, 0.9f, 0.6f, 0.95f);  // the same rectangle again: no new command
  EXPECT_EQ(frame_->commands_of(Kind::Scissor).size(), scissors);
  logical_scissor(160, 0, 479, 119);  // the middle: kept at 4:3, narrowed
  quad(-0.2f, 0.2f, 0.6f, 0.95f);
  EXPECT_EQ(s.renderScissor, (zezedo::gfx::ClipRect{400, 0, 480, 180}));
  logical_scissor(0, 0, 639, 479);
  logical_scissor(160, 0, 479, 119);
  quad(-0.2f, 0.2f, 0.6f, 0.95f);
  EXPECT_TRUE(s.scissorOverridden);
  s.screenSpace2d = true;  // drawn as given: the mapped scissor comes back
  quad(-0.2f, 0.2f, 0.6f, 0.95f);
  EXPECT_FALSE(s.scissorOverridden);
  EXPECT_EQ(s.renderScissor, (zezedo::gfx::ClipRect{320, 0, 640, 180}));
}

// ---- the 2-D log ----

TEST_F(Placement, TwoDLogListsOneFrameAfterItsTime) {
  setenv("J5_2D_LOG", "2", 1);
  pl::reset(test_clock);
  static const uint8_t kTex[16] = {};
  texture(kTex, 32, 16);
  g_clock = 1;
  quad(-0.5f, 0.5f);
  EXPECT_TRUE(lines(ZEZEDO_LOG_INFO).empty());
  next_frame();
  next_frame();
  g_clock = 2.5;
  gx::g_gxState.blendMode = 1;
  std::vector<std::pair<float, float>> two = quad_points(-0.5f, -0.25f, -0.25f, 0.25f);
  for (auto p : quad_points(0.25f, -0.125f, 0.5f, 0.5f)) two.push_back(p);
  draw(kQuads, two);
  perspective(1.5f, 0, 2, 0);
  quad(-0.5f, 0.5f);  // perspective draws are not listed
  ndc_ortho();
  decode_written();
  next_frame();
  quad(-0.5f, 0.5f);  // the next frame is not either
  char tex[64];
  std::snprintf(tex, sizeof tex, "tex 32x16 %p", static_cast<const void*>(kTex));
  EXPECT_EQ(lines(ZEZEDO_LOG_INFO),
            (std::vector<std::string>{
                "2D log: the frame after display copy 2",
                "2D prim 80 n 8 x -0.500..0.500 y -0.250..0.500 blend 1 4/5 " + std::string(tex),
                "2D   quad 0 x -0.500..-0.250 y -0.250..0.250",
                "2D   quad 1 x 0.250..0.500 y -0.125..0.500",
            }));
}

TEST_F(Placement, TwoDLogRefusesAValueThatIsNoNumber) {
  setenv("J5_2D_LOG", "soon", 1);
  pl::reset(test_clock);
  quad(-0.5f, 0.5f);
  auto warnings = lines(ZEZEDO_LOG_WARNING);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                       "J5_2D_LOG: \"soon\" is not a number of seconds; the 2-D log stays off"),
            1);
  EXPECT_TRUE(lines(ZEZEDO_LOG_INFO).empty());
}

// ---- HUD sequences over several frames, at 16:9, 21:9 and 4:3 ----

enum class Where { Middle, Left, Right, Full, Scene };

struct Step {
  int frame;  // display copies before this draw, counted from the sequence's start
  float x0, x1, y0, y1;
  Where where;
};

struct Sequence {
  const char* name;
  std::function<void(gx::GXState&)> setup;
  std::vector<Step> steps;
};

class HudSequence : public Placement, public ::testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {
 protected:
  void run(const Sequence& seq) {
    static const uint8_t kHud[16] = {};
    target(GetParam().first, GetParam().second);
    texture(kHud, 16, 8);  // textured: no solid fill, and no picture
    seq.setup(gx::g_gxState);
    int frame = 0;
    for (const Step& st : seq.steps) {
      while (frame < st.frame) {
        next_frame();
        ++frame;
      }
      quad(st.x0, st.x1, st.y0, st.y1);
      for (float x : {st.x0, st.x1}) {
        float want = x / k();
        if (st.where == Where::Left) want += shift(-1);
        if (st.where == Where::Right) want += shift(1);
        if (st.where == Where::Full) want = x;
        if (st.where == Where::Scene) want += (st.x0 + st.x1) / 2 * (1 - 1 / k());  // no 3-D scene: widening 1
        EXPECT_NEAR(landed_x(x), want, 1e-5) << seq.name << ", frame " << st.frame << ", x " << x;
      }
    }
  }
};

TEST_P(HudSequence, Anchoring) {
  run({"anchoring",
       [](gx::GXState& s) { s.hudAnchoring = true; },
       {
           {0, 0.55f, 0.95f, 0.5f, 0.9f, Where::Right},     // radar frame
           {0, -0.95f, -0.55f, -0.9f, -0.8f, Where::Left},  // health bar
           {0, -0.2f, 0.2f, 0.6f, 0.9f, Where::Middle},     // title
           {0, 0.6f, 0.7f, 0.6f, 0.7f, Where::Right},       // a blip on the radar
           {1, 0.55f, 0.95f, 0.5f, 0.9f, Where::Right},
           {1, -0.95f, -0.55f, -0.9f, -0.8f, Where::Left},
           {1, -1.0f, 1.0f, -1.0f, -0.9f, Where::Full},  // a full-width strip
           {2, -0.04f, 0.2f, 0.55f, 0.85f, Where::Middle},
       }});
}

TEST_P(HudSequence, Chains) {
  run({"chains",
       [](gx::GXState& s) {
         s.hudAnchoring = true;
         s.hudWindowSide = 1;
       },
       {
           {0, 0.5f, 0.95f, -0.55f, -0.2f, Where::Right},   // the window reaches right
           {0, -0.2f, 0.28f, -0.5f, -0.25f, Where::Right},  // a label in its row
           {0, -0.15f, 0.2f, -0.6f, -0.52f, Where::Right},  // a bar attached under the label
           {1, 0.0f, 0.05f, -0.68f, -0.6f, Where::Right},   // glyphs under the bar, a frame later
           {1, 0.05f, 0.10f, -0.68f, -0.6f, Where::Right},
           {3, 0.10f, 0.15f, -0.68f, -0.6f, Where::Right},  // two frames on: still the chain's
           {4, -0.6f, -0.2f, 0.3f, 0.5f, Where::Middle},    // away from it all
       }});
}

TEST_P(HudSequence, KnownXPlaces) {
  Sequence seq{"known x-places",
               [](gx::GXState& s) {
                 s.hudAnchoring = true;
                 s.hudAimView = true;
               },
               {}};
  for (int frame = 0; frame < 44; ++frame) seq.steps.push_back({frame, 0.3f, 0.32f, 0.1f, 0.12f, Where::Scene});
  seq.steps.push_back({44, 0.3f, 0.32f, 0.1f, 0.12f, Where::Middle});  // the 45th frame
  seq.steps.push_back({44, 0.5f, 0.52f, 0.1f, 0.12f, Where::Scene});   // a new place is a marker again
  run(seq);
}

TEST_P(HudSequence, SweepsKeepKnownPlaces) {
  target(GetParam().first, GetParam().second);
  gx::g_gxState.hudAnchoring = true;
  const bool wide = k() != 1;
  for (int frame = 0; frame < 45; ++frame) {
    quad(-0.5f, -0.3f);
    next_frame();
  }
  for (int i = 0; i < 4200; ++i) quad(-0.9f + float(i % 60) * 0.01f, 0.1f + float(i / 60) * 0.005f, -0.9f, -0.85f);
  for (int i = 0; i < 5; ++i) next_frame();
  quad(-0.5f, -0.3f);
  EXPECT_FLOAT_EQ(landed_x(-0.3f), -0.3f / k());
  EXPECT_EQ(pl::stats().xPlaces, wide ? 1u : 0u);  // nothing is placed at 4:3
  EXPECT_EQ(pl::stats().xPlacesKnown, wide ? 1u : 0u);
}

TEST_P(HudSequence, LetterboxDrop) {
  target(GetParam().first, GetParam().second);
  auto& s = gx::g_gxState;
  s.noLetterbox = true;
  s.hudAnchoring = true;
  for (int frame = 0; frame < 3; ++frame) {
    auto bars = quad_points(-1, -1, -0.75f, 1);
    for (auto p : quad_points(0.75f, -1, 1, 1)) bars.push_back(p);
    const size_t before = drawn_bytes();
    draw(kQuads, bars);
    EXPECT_EQ(drawn_bytes(), before);
    quad(0.55f, 0.9f, 0.5f, 0.9f);
    EXPECT_FLOAT_EQ(landed_x(0.9f), 0.9f / k() + shift(1));
    next_frame();
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, HudSequence,
                         ::testing::Values(std::pair<uint32_t, uint32_t>{1280, 720},
                                           std::pair<uint32_t, uint32_t>{2560, 1080},
                                           std::pair<uint32_t, uint32_t>{1024, 768}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// ---- reading positions ----

TEST_F(Placement, PositionsReadEveryComponentTypeAndMatrix) {
  auto& s = gx::g_gxState;
  struct Case {
    const char* name;
    uint32_t type;
    uint8_t frac;
    std::vector<uint8_t> bytes;  // x and y
    float x, y;
  };
  const Case cases[] = {
      {"u8", 0, 1, {200, 7}, 100, 3.5f},
      {"s8", 1, 0, {0xFF, 0x80}, -1, -128},
      {"u16", 2, 8, {0x80, 0x00, 0x01, 0x00}, 128, 1},
      {"s16", 3, 2, {0xFF, 0xFC, 0x00, 0x08}, -1, 2},
      {"f32", 4, 0, {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0}, 1, -2},
  };
  s.vtxDesc.fill(0);
  s.vtxDesc[gx::GX_VA_POS] = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.vtxFmts[1][gx::GX_VA_POS] = {0, c.type, c.frac};  // xy
    auto layout = pl::pos_layout(1);
    ASSERT_EQ(layout.valid, 1u);
    gx::Vec4 p;
    ASSERT_TRUE(pl::layout_position(layout, c.bytes.data(), p));
    EXPECT_EQ(p, (gx::Vec4{c.x, c.y, 0, 1}));
  }

  // A matrix index in front of the position picks position matrix 2 (byte 6).
  s.vtxDesc[gx::GX_VA_PNMTXIDX] = 1;
  s.vtxFmts[1][gx::GX_VA_POS] = {0, 1, 0};
  s.pnMtx[2].pos = {{{2, 0, 0, 1}, {0, 3, 0, 0}, {0, 0, 1, 0}}};
  auto layout = pl::pos_layout(1);
  EXPECT_EQ(layout.offset, 1u);
  EXPECT_EQ(layout.pnmtxOffset, 0);
  const uint8_t vertex[] = {6, 5, 2};
  gx::Vec4 p;
  ASSERT_TRUE(pl::vertex_mv_pos(layout, vertex, p));
  EXPECT_EQ(p, (gx::Vec4{11, 6, 0, 1}));
  const uint8_t identity[] = {60, 5, 2};  // above 19: the identity
  ASSERT_TRUE(pl::vertex_mv_pos(layout, identity, p));
  EXPECT_EQ(p, (gx::Vec4{5, 2, 0, 1}));

  s.vtxDesc[gx::GX_VA_POS] = 0;
  EXPECT_EQ(pl::pos_layout(1).valid, 0u);
}

TEST_F(Placement, IndexedPositionsStayInsideTheirArray) {
  auto& s = gx::g_gxState;
  float little[4] = {1.5f, -2.0f, 7.0f, 8.0f};  // host order: the array is little-endian
  s.vtxDesc.fill(0);
  s.vtxDesc[gx::GX_VA_POS] = 3;
  s.vtxFmts[1][gx::GX_VA_POS] = {0, 4, 0};
  s.arrays[gx::GX_VA_POS] = {little, sizeof little, 8, true};
  auto layout = pl::pos_layout(1);
  const uint8_t first[] = {0, 0}, second[] = {0, 1}, past[] = {0, 2};
  gx::Vec4 p;
  ASSERT_TRUE(pl::layout_position(layout, first, p));
  EXPECT_EQ(p, (gx::Vec4{1.5f, -2, 0, 1}));
  ASSERT_TRUE(pl::layout_position(layout, second, p));
  EXPECT_EQ(p, (gx::Vec4{7, 8, 0, 1}));
  EXPECT_FALSE(pl::layout_position(layout, past, p));
  s.arrays[gx::GX_VA_POS].data = nullptr;
  EXPECT_FALSE(pl::layout_position(pl::pos_layout(1), first, p));
}

TEST_F(Placement, BinormalComponentsFollowTheNormalsFormat) {
  const uint8_t s16[] = {0x00, 0x40, 0xFF, 0xC0, 0x01, 0x00};
  EXPECT_EQ(pl::read_components(s16, 3, 6, false), (gx::Vec4{1, -1, 4, 0}));
  const uint8_t s16le[] = {0x40, 0x00, 0xC0, 0xFF, 0x00, 0x01};
  EXPECT_EQ(pl::read_components(s16le, 3, 6, true), (gx::Vec4{1, -1, 4, 0}));
  const uint8_t u8[] = {1, 2, 3};
  EXPECT_EQ(pl::read_components(u8, 0, 0, false), (gx::Vec4{1, 2, 3, 0}));
  EXPECT_EQ(pl::read_components(u8, 7, 0, false), (gx::Vec4{}));
}

TEST_F(Placement, FoldingScalesThenOffsetsTheRows) {
  std::array<float, 16> proj{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, -1, 0};
  auto rows = pl::fold_projection(proj, {1, 1, 1, 0, 0});
  EXPECT_EQ(rows[0], (gx::Vec4{1, 2, 3, 4}));
  EXPECT_EQ(rows[2], (gx::Vec4{-9, -10, -11, -12}));
  rows = pl::fold_projection(proj, {2, 1, 1, 0.25f, 0});  // doubled, then a quarter of row 3 added
  EXPECT_EQ(rows[0], (gx::Vec4{2, 4, 5.75f, 8}));
  rows = pl::fold_projection(proj, {1, 0.5f, 2, 0, 1});
  EXPECT_EQ(rows[0], (gx::Vec4{1, 2, 6, 4}));
  EXPECT_EQ(rows[1], (gx::Vec4{2.5f, 3, 2.5f, 4}));
}

}  // namespace
