/*
 * Turns the current GX state into uniform bytes and hands them to gfx::push_uniform, in one of two
 * layouts. build_uniform appends values one after another, so its order and conditions are
 * themselves the layout, while build_uber_uniform writes to the constants in uber_offset and also
 * encodes the shader configuration as packed words. Both take their values from the same helpers,
 * which read the global state when called. Each builder reuses static storage, so a call
 * overwrites the bytes of the call before it.
 */
#include "zezedo/lib/gx/shader/uniform.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zezedo/lib/core/byte_buffer.hpp"
#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gx/state/attr_fmt.hpp"

namespace zezedo::gx {

namespace {

constexpr Module Log{"zezedo::gx"};

const GXState& S() { return g_gxState; }

using F4 = std::array<float, 4>;

F4 vec(const Vec4& v) { return {v.x, v.y, v.z, v.w}; }

struct LineParams {
  float width = 0, aspect = 0, offset = 0;
  uint32_t mask = 0;
};

// Codes 1 to 5 double from 1/16 up to 1: code 1 gives 2^-4 and code 5 gives 2^0. Code 0 and codes
// above 5 mean no offset.
float tex_offset(uint32_t o) { return o >= 1 && o <= 5 ? std::ldexp(1.0f, int(o) - 5) : 0.0f; }

// Mode 3 takes the point settings and other modes the line settings. Sizes are stored in sixths,
// so 12 becomes a width of 2. Bit i of the mask says whether texture coordinate i receives the
// offset.
LineParams line_params(uint32_t lineMode) {
  const GXState& s = S();
  LineParams p;
  if (lineMode == 3) {
    p.width = s.pointSize / 6.0f;
    p.aspect = 1.0f;
    p.offset = tex_offset(s.pointTexOffset);
    for (uint32_t i = 0; i < 8; ++i) p.mask |= uint32_t(s.texCoordScales[i].pointOffset) << i;
  } else {
    p.width = s.lineWidth / 6.0f;
    p.aspect = s.lineHalfAspect ? 0.5f : 1.0f;
    p.offset = tex_offset(s.lineTexOffset);
    for (uint32_t i = 0; i < 8; ++i) p.mask |= uint32_t(s.texCoordScales[i].lineOffset) << i;
  }
  return p;
}

// Rows are adjusted in place: x and y are scaled first and offset afterwards, so the offset itself
// is not scaled. Adding ox times row 3 adds ox * w to x, which is a constant shift of ox after the
// perspective divide.
std::array<F4, 4> projection() {
  const GXState& s = S();
  std::array<F4, 4> p;
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) p[r][c] = s.proj[r * 4 + c];
  const float sx = s.projAdjust[0], sy = s.projAdjust[1], kz = s.projAdjust[2], ox = s.projAdjust[3],
              oy = s.projAdjust[4];
  // kz touches only the z column of the x row, on top of sx.
  if (sx != 1 || kz != 1) p[0] = {p[0][0] * sx, p[0][1] * sx, p[0][2] * sx * kz, p[0][3] * sx};
  if (ox != 0)
    for (uint32_t c = 0; c < 4; ++c) p[0][c] += ox * p[3][c];
  if (sy != 1)
    for (float& v : p[1]) v *= sy;
  if (oy != 0)
    for (uint32_t c = 0; c < 4; ++c) p[1][c] += oy * p[3][c];
  // Negating the z row turns a z/w of -1 into 1 and leaves 0 at 0. depth_range is reversed to
  // match, so the two must change together.
  for (float& v : p[2]) v = -v;
  return p;
}

// Gives the reversed far depth, then the extent. With znear 0.25 and zfar 0.75 it yields 0.25 and
// 0.5, and their sum 0.75 is 1 - znear.
F4 depth_range() {
  const webgpu::Viewport& v = S().logicalViewport;
  return {1 - v.zfar, v.zfar - v.znear, 0, 0};
}

// Returns a copy with a unit direction, leaving dir[3] and the state untouched: (3, 0, 4) becomes
// (0.6, 0, 0.8). Working in double keeps the squares of very large or very small floats from
// overflowing or vanishing.
Light light(uint32_t i) {
  Light l = S().lights[i];
  const double x = l.dir[0], y = l.dir[1], z = l.dir[2];
  const double len2 = x * x + y * y + z * z;
  const double len = std::sqrt(len2);
  // An infinite or NaN component would spread NaN through the division, so the direction becomes
  // zero. A zero vector passes both tests and stays as it is.
  if (!std::isfinite(len))
    l.dir = {0, 0, 0, l.dir[3]};
  else if (len2 > 0)
    l.dir = {float(x / len), float(y / len), float(z / len), l.dir[3]};
  return l;
}

// Copied byte for byte into the uniform, so member order is the layout: five 16-byte rows, 80
// bytes in all.
struct FogBlock {
  F4 color;
  float a, b, c, rangeCenter;
  std::array<F4, 3> rangeK;
};
static_assert(sizeof(FogBlock) == 80);

FogBlock fog_block() {
  const GXState& s = S();
  const webgpu::Viewport &L = s.logicalViewport, &R = s.renderViewport;
  FogBlock f{};
  f.color = vec(s.fog.color);
  f.a = s.fog.a;
  f.b = s.fog.b;
  f.c = s.fog.c;
  // Maps the centre from logical pixels to -1..1 across the logical viewport, then adds the render
  // viewport's left edge in the same units. Centre 320 in a 640 wide viewport at 0 gives 0; a
  // render left of 64 in 1280 adds 0.1. The max keeps an empty viewport from dividing by zero.
  f.rangeCenter =
      2 * (float(s.fog.rangeCenter) - L.left) / std::max(L.width, 1.0f) - 1 + 2 * R.left / std::max(R.width, 1.0f);
  float k[10];
  for (uint32_t i = 0; i < 10; ++i) k[i] = s.fog.rangeK[i] / 64.0f;
  // Each pair is swapped, so slot n holds k[n ^ 1]: slot 2 holds k[3]. Ten values leave two of the
  // twelve slots over, and k[8] fills them.
  f.rangeK = {F4{k[1], k[0], k[3], k[2]}, F4{k[5], k[4], k[7], k[6]}, F4{k[9], k[8], k[8], k[8]}};
  return f;
}

// The three rows of two are packed end to end, followed by the scale as a power of two: a scaleExp
// of -1 gives 0.5.
std::array<F4, 2> ind_mtx(uint32_t i) {
  const IndTexMtx& m = S().indTexMtxs[i];
  return {F4{m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1]}, F4{m.m[2][0], m.m[2][1], std::ldexp(1.0f, m.scaleExp), 0}};
}

// The state holds each size less one, so 255 stands for 256.
F4 texcoord_scale(uint32_t i) {
  const TexCoordScale& t = S().texCoordScales[i];
  return {float(t.scaleS) + 1, float(t.scaleT) + 1, 0, 0};
}

// Takes slot 20, behind ten position and ten texture matrices. Matrix ids advance by three per
// matrix, so id 60 is this slot.
const Mtx34 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// The 21 position and texture matrices, then the 10 normal matrices.
template <typename Put>
void matrices(Put put) {
  const GXState& s = S();
  // The uber offsets depend on this order: 21 matrices of 48 bytes lead from postexMtx at 128 to
  // nrmMtx at 1136, and ten more lead to tcgPost at 1616.
  for (const PnMtx& m : s.pnMtx) put(m.pos);
  for (const Mtx34& m : s.texMtxs) put(m);
  put(kIdentity);
  for (const PnMtx& m : s.pnMtx) put(m.nrm);
}

ByteBuffer& scratch() {
  static ByteBuffer buffer;
  return buffer;
}

// Appends raw bytes without any alignment padding, so callers must group small values into full
// 16-byte rows themselves.
template <typename T>
void put(ByteBuffer& b, const T& v) {
  b.append(&v, sizeof v);
}

}  // namespace

// An explicit size wins; otherwise the size comes from a 10-bit field of image0 that holds it less
// one, and an image0 of all ones gives 0. The bias is the signed byte at bit 9 of mode0 in 1/32
// steps, so 0xF0 is -16 and gives -0.5.
std::array<float, 4> texture_size_bias(uint32_t map) {
  const GXTexObj_& t = S().textures[map];
  auto side = [&](uint32_t explicitSize, uint32_t shift) -> float {
    if (explicitSize) return float(explicitSize);
    if (t.image0 == 0xFFFFFFFF) return 0;
    return float(((t.image0 >> shift) & 0x3FF) + 1);
  };
  const float bias = float(int8_t(uint8_t(t.mode0 >> 9))) / 32.0f;
  // The arbitrary-mipmap correction needs the bound GPU texture, which the
  // texture bindings bring; until then textures keep their own bias.
  static RepeatLimit sMips{1};
  if (sMips.allow()) Log.warn("texture LOD bias: arbitrary-mipmap textures are not corrected for the render scale yet");
  return {side(t.width, 0), side(t.height, 10), bias, 0};
}

// An absent member takes no space and moves everything after it, so each condition and its place
// must agree with the shader that reads the block.
gfx::Range build_uniform(const ShaderInfo& info) {
  const GXState& s = S();
  ByteBuffer& b = scratch();
  b.size = 0;
  b.reserve_extra(info.uniformSize);

  put(b, std::array<float, 2>{s.renderViewport.width, s.renderViewport.height});
  put(b, std::array<float, 2>{s.logicalViewport.width, s.logicalViewport.height});
  if (info.lineMode) {
    const LineParams p = line_params(info.lineMode);
    put(b, p.width);
    put(b, p.aspect);
    put(b, p.offset);
    put(b, p.mask);
  }
  put(b, projection());
  put(b, depth_range());
  if (info.zfreeze) put(b, vec(s.zFreezePlane));
  if (info.nbtFromCache) put(b, std::array<F4, 2>{vec(s.nbtCache[0]), vec(s.nbtCache[1])});
  matrices([&](const Mtx34& m) { put(b, m); });
  for (uint32_t r = 0; r < 4; ++r)
    if (info.loadedTevRegs & (1u << r)) put(b, vec(s.colorRegs[r]));
  // All eight lights are written once lighting is used at all, and the four masks after them fill
  // one 16-byte row.
  if (info.lights) {
    for (uint32_t i = 0; i < 8; ++i) put(b, light(i));
    for (uint32_t c = 0; c < 4; ++c) put(b, uint32_t(s.colorChannelState[c].lightMask));
  }
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!(info.usedChannels & (1u << ch))) continue;
    // Visits the colour half and then the alpha half of a channel: channel 1 covers entries 1 and
    // 3. A colour is written only where its source is 0, and ambient also needs lighting enabled.
    // These tests read the state and not info, so the shader must have been made for the same
    // channel settings.
    for (uint32_t d : {ch, ch + 2}) {
      const ColorChannelConfig& cc = s.colorChannelConfig[d];
      if (cc.lightingEnabled && cc.ambientSource == 0) put(b, vec(s.colorChannelState[d].ambColor));
      if (cc.materialSource == 0) put(b, vec(s.colorChannelState[d].matColor));
    }
  }
  for (uint32_t k = 0; k < 4; ++k)
    if (info.usedKColors & (1u << k)) put(b, vec(s.kcolors[k]));
  if (info.usedPostMtx) put(b, s.ptTexMtxs);
  if (info.fog) put(b, fog_block());
  for (uint32_t i = 0; i < 8; ++i) put(b, texcoord_scale(i));
  if (info.usedIndMtx)
    for (uint32_t i = 0; i < 3; ++i) put(b, ind_mtx(i));
  // Entries are packed without gaps: with maps 0 and 2 in use, map 2 comes directly after map 0.
  for (uint32_t m = 0; m < 8; ++m)
    if (info.usedTexMaps & (1u << m)) put(b, texture_size_bias(m));
  return gfx::push_uniform(b.data, uint32_t(b.size));
}

namespace {

// One 16-byte row of four words, used for the stage, tcg, counts and flags records alike.
struct Stage {
  uint32_t x, y, z, w;
};

// Yields 0 or 1 for a lit channel, 2 for none, and 3 or 4 for the two bump ids. Ids 6 and up that
// have a meaning must be caught here, because color_channel ends in a fatal error for them.
uint32_t raster_source(uint32_t channel) {
  if (channel == 7) return 3;
  if (channel == 8) return 4;
  if (channel == 6 || channel == 255) return 2;
  return color_channel(channel);
}

// A bound map is not enough: some input must select the texture, which is 8 or 9 for colour and 4
// for alpha.
bool samples_texture(const TevStage& t) {
  if (t.texMapId == 255) return false;
  for (uint32_t v : t.colorIn)
    if (v == 8 || v == 9) return true;
  for (uint32_t v : t.alphaIn)
    if (v == 4) return true;
  return false;
}

// Fills 14 bits, so the colour and alpha words fit side by side in 32. A scale of 1 with clamp set
// and the rest 0 gives 0x140.
uint32_t op_word(const TevOp& op, uint32_t wrap) {
  return (op.op & 15) | (op.bias & 3) << 4 | (op.scale & 3) << 6 | uint32_t(op.clamp != 0) << 8 | (op.outReg & 3) << 9 |
         wrap << 11;
}

// Bits 20 and up are flags the shader can test without decoding the fields below them. Fields that
// refer to an indirect stage are set only if that stage is below numIndStages.
uint32_t indirect_word(const TevStage& t, uint32_t numIndStages) {
  const uint32_t S = t.indTexStage, M = t.indMtxId;
  uint32_t w = (S & 3) | (t.indFormat & 3) << 2 | (t.indBiasSel & 7) << 4 | (t.wrapS & 7) << 13 | (t.wrapT & 7) << 16 |
               uint32_t(t.addPrev != 0) << 19;
  if (M != 0 || t.wrapS != 0 || t.wrapT != 0 || t.addPrev) w |= 1u << 20;
  if (M != 0 && S < numIndStages) {
    uint32_t kind = 0, mtx = 0;
    // Ids 1 to 3 pick a matrix directly; 5 to 7 and 9 to 11 also need a texture coordinate. Id 6
    // becomes kind 2 with matrix 1. Other ids keep kind 0.
    if (M >= 1 && M <= 3)
      kind = 1, mtx = M - 1;
    else if (M >= 5 && M <= 7 && t.texCoordId != 255)
      kind = 2, mtx = M - 5;
    else if (M >= 9 && M <= 11 && t.texCoordId != 255)
      kind = 3, mtx = M - 9;
    w |= kind << 9 | mtx << 11;
  }
  if (t.texCoordId != 255) w |= 1u << 22;
  if (M == 0 && !t.addPrev) w |= 1u << 23;
  if (t.texMapId != 255) w |= 1u << 24;
  if (S < numIndStages && t.indAlphaSel != 0) w |= 1u << 25 | ((t.indAlphaSel - 1) & 3) << 26;
  return w;
}

template <typename T>
void write_at(uint8_t* block, uint32_t offset, const T& v) {
  std::memcpy(block + offset, &v, sizeof v);
}

}  // namespace

gfx::Range build_uber_uniform(const ShaderConfig& c, const ShaderInfo& info) {
  const GXState& s = S();
  static uint8_t block[kUberUniformSize];
  // Several members below are written only under a condition, so without this clear they would
  // keep values from an earlier draw. The first 16 bytes are skipped because the two viewport
  // sizes always overwrite them.
  std::memset(block + 16, 0, sizeof block - 16);

  write_at(block, 0, std::array<float, 2>{s.renderViewport.width, s.renderViewport.height});
  write_at(block, 8, std::array<float, 2>{s.logicalViewport.width, s.logicalViewport.height});
  if (c.line_mode()) {
    const LineParams p = line_params(c.line_mode());
    write_at(block, uber_offset::line, std::array<float, 3>{p.width, p.aspect, p.offset});
    write_at(block, uber_offset::line + 12, p.mask);
  }
  write_at(block, uber_offset::proj, projection());
  write_at(block, uber_offset::depthRange, depth_range());
  write_at(block, uber_offset::zfreezePlane, vec(s.zFreezePlane));
  uint32_t at = uber_offset::postexMtx;
  matrices([&](const Mtx34& m) {
    write_at(block, at, m);
    at += sizeof m;
  });
  // Id 125 means no post matrix and leaves the slot zero. Other ids start at 64 in steps of three,
  // so 67 selects entry 1, and the modulo keeps the index below 20.
  for (uint32_t i = 0; i < 8; ++i)
    if (c.tcgs[i].postMtx != 125)
      write_at(block, uber_offset::tcgPost + 48 * i, s.ptTexMtxs[((c.tcgs[i].postMtx - 64) / 3) % 20]);
  for (uint32_t i = 0; i < 8; ++i) write_at(block, uber_offset::lights + 80 * i, light(i));
  for (uint32_t i = 0; i < 4; ++i) {
    write_at(block, uber_offset::tevRegs + 16 * i, vec(s.colorRegs[i]));
    write_at(block, uber_offset::kcolors + 16 * i, vec(s.kcolors[i]));
    write_at(block, uber_offset::chanAmb + 16 * i, vec(s.colorChannelState[i].ambColor));
    write_at(block, uber_offset::chanMat + 16 * i, vec(s.colorChannelState[i].matColor));
  }
  write_at(block, uber_offset::fog, fog_block());
  for (uint32_t i = 0; i < 8; ++i) write_at(block, uber_offset::texcoordScale + 16 * i, texcoord_scale(i));
  for (uint32_t i = 0; i < 3; ++i) write_at(block, uber_offset::indMtx + 32 * i, ind_mtx(i));
  for (uint32_t m = 0; m < 8; ++m)
    if (info.usedTexMaps & (1u << m)) write_at(block, uber_offset::texSizeBias + 16 * m, texture_size_bias(m));

  // Clamped flags per register: [0] the colour part, [1] the alpha part.
  bool clamped[2][4] = {};
  const uint32_t stages = std::min<uint32_t>(c.numTevStages, 16);
  uint32_t lastColorOut = 0, lastAlphaOut = 0;
  for (uint32_t i = 0; i < stages; ++i) {
    const TevStage& t = c.tevStages[i];
    Stage st{};
    st.x = (t.colorIn[0] & 15) | (t.colorIn[1] & 15) << 4 | (t.colorIn[2] & 15) << 8 | (t.colorIn[3] & 15) << 12 |
           (t.alphaIn[0] & 7) << 16 | (t.alphaIn[1] & 7) << 19 | (t.alphaIn[2] & 7) << 22 | (t.alphaIn[3] & 7) << 25;
    uint32_t colorWrap = 0;
    // Only the first three inputs get a wrap bit. Colour inputs 0 to 7 alternate between a
    // register's colour and alpha, so 3 is the alpha of register 1. The test must precede the
    // update of clamped below, since a stage reads what earlier stages wrote.
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t v = t.colorIn[k];
      if (v <= 7 && !clamped[v & 1][v / 2]) colorWrap |= 1u << k;
    }
    lastColorOut = t.colorOp.outReg & 3;
    clamped[0][lastColorOut] = t.colorOp.clamp != 0;
    uint32_t alphaWrap = 0;
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t v = t.alphaIn[k];
      if (v <= 3 && !clamped[1][v]) alphaWrap |= 1u << k;
    }
    lastAlphaOut = t.alphaOp.outReg & 3;
    clamped[1][lastAlphaOut] = t.alphaOp.clamp != 0;
    st.y = op_word(t.colorOp, colorWrap) | op_word(t.alphaOp, alphaWrap) << 16;
    // An id of 255 does not fit in four bits, so 15 marks a missing map or coordinate.
    st.z = (t.kcSel & 31) | (t.kaSel & 31) << 5 | (t.texMapId == 255 ? 15 : t.texMapId & 15) << 10 |
           (t.texCoordId == 255 ? 15 : t.texCoordId & 15) << 14 | (t.texSwap & 3) << 18 | (t.rasSwap & 3) << 20 |
           raster_source(t.channelId) << 22 | uint32_t(samples_texture(t)) << 25;
    st.w = indirect_word(t, c.numIndStages);
    write_at(block, uber_offset::stages + 16 * i, st);
  }

  for (uint32_t i = 0; i < 8; ++i) {
    const TcgConfig& g = c.tcgs[i];
    const bool bump = g.type >= 2 && g.type <= 9;
    Stage w{};
    w.x = (g.type == 0 ? 0 : g.type == 1 ? 1 : bump ? 2 : 3) | (bump ? (g.type - 2) << 4 : 0);
    w.y = g.src;
    // A matrix index supplied per vertex overrides the configured one. Otherwise 60 is the
    // identity and needs no lookup, and an id such as 33 becomes slot 11, stored as 0xB1.
    if (info.attrUse & (1u << (i + 1)))
      w.z = 2;
    else if (g.mtx == 60)
      w.z = 0;
    else
      w.z = 1 | (g.mtx / 3) << 4;
    w.w = uint32_t(g.normalize) | uint32_t(g.postMtx != 125) << 1 | (uint32_t(g.embossSrc) & 7) << 4;
    write_at(block, uber_offset::tcgs + 16 * i, w);
  }

  for (uint32_t a = 0; a <= GX_VA_TEX7; ++a) {
    const AttrConfig& ac = c.attrs[a];
    // The word of an absent attribute stays zero from the clear, so a type of 0 marks it as
    // absent.
    if (ac.type == 0) continue;
    const uint32_t word = (ac.type & 3) | (ac.count & 15) << 2 | (ac.compType & 7) << 6 |
                          uint32_t(ac.littleEndian != 0) << 9 | uint32_t(ac.nbt3 != 0) << 10 | (ac.frac & 31) << 11 |
                          uint32_t(ac.offset) << 16 | uint32_t(ac.arrayStride) << 24;
    write_at(block, uber_offset::attrs + 4 * a, word);
  }

  for (uint32_t ch = 0; ch < 4; ++ch) {
    const ColorChannelConfig& cc = c.colorChannels[ch];
    const uint32_t word = uint32_t(cc.lightingEnabled) | uint32_t(cc.materialSource == 1) << 1 |
                          uint32_t(cc.ambientSource == 1) << 2 | (cc.diffFn & 3) << 3 | (cc.attnFn & 3) << 5 |
                          uint32_t(s.colorChannelState[ch].lightMask & 0xFF) << 8;
    // The light mask in this word comes from the state, while its other fields come from the
    // configuration.
    write_at(block, uber_offset::chans + 4 * ch, word);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    const IndStage& is = c.indStages[i];
    const uint32_t word = (is.texCoord & 15) | (is.texMap & 15) << 4 | (is.scaleS & 15) << 8 | (is.scaleT & 15) << 12 |
                          uint32_t((info.usedIndStages >> i) & 1) << 16;
    write_at(block, uber_offset::indStages + 4 * i, word);
  }
  write_at(block, uber_offset::counts, Stage{stages, s.numTexGens, c.numIndStages, c.vertexSize});

  const auto& ac = c.alphaCompare;
  Stage flags{};
  flags.x = (ac[0] & 7) | (ac[2] & 3) << 3 | (ac[3] & 7) << 5 | (ac[1] & 0xFF) << 8 | (ac[4] & 0xFF) << 16;
  flags.y = (c.fogType & 15) | uint32_t(c.fog_range_adjust()) << 4;
  for (uint32_t t = 0; t < 4; ++t) {
    const auto& sw = c.tevSwapTable[t];
    // Four 2-bit selectors per table: the identity order 0, 1, 2, 3 packs to 0xE4.
    const uint32_t byte = (sw[0] & 3) | (sw[1] & 3) << 2 | (sw[2] & 3) << 4 | (sw[3] & 3) << 6;
    flags.z |= byte << (8 * t);
  }
  flags.w = uint32_t(info.usedIndStages != 0);
  if (stages) {
    // Names the registers the last stage wrote and whether they were left unclamped. Without
    // stages there is no last output, and these bits stay 0.
    flags.w |= uint32_t(!clamped[0][lastColorOut]) << 1 | uint32_t(!clamped[1][lastAlphaOut]) << 2 | lastColorOut << 3 |
               lastAlphaOut << 5;
  }
  flags.w |= uint32_t(c.attrs[GX_VA_NRM].type != 0) << 7;
  write_at(block, uber_offset::flags, flags);
  write_at(block, uber_offset::nbtCache, std::array<F4, 2>{vec(s.nbtCache[0]), vec(s.nbtCache[1])});
  return gfx::push_uniform(block, kUberUniformSize);
}

}  // namespace zezedo::gx
