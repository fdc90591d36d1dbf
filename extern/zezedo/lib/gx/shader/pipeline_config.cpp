/*
 * Turns the current GX state into a configuration record and derives a 64-bit key from the
 * record's raw bytes. populate_pipeline_config starts from zeroed bytes and defaults, then copies
 * in the stages, channels and compares that are in use, so leftover settings of inactive stages do
 * not produce a new key. The small helpers and alpha_test_may_fail serve that same aim. A record
 * loaded from storage needs normalize_pipeline_config before pipeline_key to match a freshly built
 * one.
 */
#include "zezedo/lib/gx/shader/pipeline_config.hpp"

#include <fmt/format.h>
#include <xxhash.h>

#include <cstring>
#include <string>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gx/state/attr_fmt.hpp"
#include "zezedo/vertex_size.hpp"

namespace zezedo::gx {

namespace {

constexpr Module Log{"zezedo::gx"};

std::string attr_type_name(uint32_t type) {
  static constexpr const char* kNames[] = {"GX_NONE", "GX_DIRECT", "GX_INDEX8", "GX_INDEX16"};
  if (type < std::size(kNames)) return kNames[type];
  return fmt::format("GXAttrType({})", type);
}

bool reads_konst_color(const TevStage& s) {
  for (uint32_t v : s.colorIn)
    if (v == 14) return true;
  return false;
}

bool reads_konst_alpha(const TevStage& s) {
  for (uint32_t v : s.alphaIn)
    if (v == 6) return true;
  return false;
}

// A selection never written reads as the register's reset value, 0.
void clear_unread_konst(TevStage& s) {
  // A selection that no input reads cannot change the result but would change the key: without
  // input 14, kcSel 12 and kcSel 0 must give the same bytes.
  if (!reads_konst_color(s) || s.kcSel > 31) s.kcSel = 0;
  if (!reads_konst_alpha(s) || s.kaSel > 31) s.kaSel = 0;
}

// Field by field into zeroed bytes, so the record's padding stays zero.
void copy_channel(ColorChannelConfig& out, const ColorChannelConfig& in) {
  out.materialSource = in.materialSource;
  out.ambientSource = in.ambientSource;
  out.diffFn = in.diffFn;
  out.attnFn = in.attnFn;
  out.lightingEnabled = in.lightingEnabled;
}

// Same padding rule as copy_channel: assigning the whole struct could carry the source's padding
// into the hashed bytes.
void copy_tcg(TcgConfig& out, const TcgConfig& in) {
  out.type = in.type;
  out.src = in.src;
  out.mtx = in.mtx;
  out.postMtx = in.postMtx;
  out.normalize = in.normalize;
  out.embossSrc = in.embossSrc;
}

}  // namespace

void default_shader_config(ShaderConfig& out) {
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  for (AttrConfig& a : out.attrs) a = AttrConfig{};
  for (auto& t : out.tevSwapTable) t = {0, 1, 2, 3};
  for (TevStage& s : out.tevStages) s = TevStage{};
  for (ColorChannelConfig& c : out.colorChannels) c.attnFn = 2;
  for (TcgConfig& t : out.tcgs) copy_tcg(t, TcgConfig{1, 21, 60, 125, false, 0});
  // Both compares pass whatever the alpha and are joined by "and", so the default test drops
  // nothing.
  out.alphaCompare = {7, 0, 0, 7, 0};
}

void populate_pipeline_config(PipelineConfig& out, uint32_t primitive, uint32_t format) {
  const GXState& s = g_gxState;
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  ShaderConfig& c = out.shaderConfig;
  default_shader_config(c);
  c.fogType = uint8_t(s.fog.type);
  if (s.fog.rangeEnabled) c.flags |= FogRangeAdjust;

  uint32_t offset = 0;
  for (uint32_t attr = GX_VA_PNMTXIDX; attr <= GX_VA_TEX7; ++attr) {
    const uint32_t type = s.vtxDesc[attr];
    if (type == 0) continue;
    if (type > 3) Log.fatal("populate_pipeline_config: Invalid vertex type {}", attr_type_name(type));
    const VtxAttrFmt& f = s.vtxFmts[format & 7][attr];
    AttrConfig& a = c.attrs[attr];
    a.type = uint8_t(type);
    a.count = comp_cnt_count(attr, f.cnt);
    a.compType = uint8_t(f.type);
    a.frac = f.frac;
    a.offset = uint8_t(offset);
    a.nbt3 = attr == GX_VA_NRM && f.cnt == GX_NRM_NBT3;
    // Direct data sits in the vertex itself, in the console's big-endian order; only indexed data
    // has an array with a stride and byte order of its own.
    if (type == 1) {
      a.arrayStride = 0;
      a.littleEndian = 0;
    } else {
      a.arrayStride = s.arrays[attr].stride;
      a.littleEndian = s.arrays[attr].littleEndian;
    }
    // Attributes are packed in the order of this loop: after a one-byte matrix index, a 12-byte
    // position has offset 1 and the next attribute 13.
    offset += vertex::attribute_bytes(attr, type, f.cnt, f.type, a.nbt3 != 0);
  }
  c.vertexSize = uint8_t(offset);

  const bool triangles = primitive != 0xA8 && primitive != 0xB0 && primitive != 0xB8;
  if (primitive == 0xA8)
    c.flags |= 1;
  else if (primitive == 0xB0)
    c.flags |= 2;
  else if (primitive == 0xB8)
    c.flags |= 3;
  else if (s.zFreeze)
    c.flags |= ZFreezeFlag;

  c.tevSwapTable = s.tevSwapTable;
  c.numTevStages = s.numTevStages;
  for (uint32_t i = 0; i < s.numTevStages && i < 16; ++i) {
    c.tevStages[i] = s.tevStages[i];
    clear_unread_konst(c.tevStages[i]);
  }
  c.numIndStages = s.numIndStages;
  for (uint32_t i = 0; i < s.numIndStages && i < 4; ++i) c.indStages[i] = s.indStages[i];

  for (uint32_t i = 0; i < 4; ++i) {
    // With lighting off only the material source is kept, so stale light settings do not split the
    // key.
    const ColorChannelConfig& in = s.colorChannelConfig[i];
    if (in.lightingEnabled)
      copy_channel(c.colorChannels[i], in);
    else
      copy_channel(c.colorChannels[i], ColorChannelConfig{in.materialSource, 0, 0, 2, false});
  }
  for (uint32_t i = 0; i < s.numTexGens && i < 8; ++i) copy_tcg(c.tcgs[i], s.tcgs[i]);
  // A test that cannot fail keeps the default: {6, 0, 0, 7, 128} passes every pixel and is stored
  // as {7, 0, 0, 7, 0}.
  if (alpha_test_may_fail(s.alphaCompare)) c.alphaCompare = s.alphaCompare;

  out.version = kPipelineConfigVersion;
  out.kind = kPipelineKindDraw;
  out.depthFunc = s.depthFunc;
  out.cullMode = triangles ? s.cullMode : 0;
  out.blendMode = s.blendMode;
  out.blendOp = s.blendOp;
  // Without EFB alpha, destination alpha reads as one.
  auto factor = [&](uint32_t f) -> uint32_t {
    // Factor 6, destination alpha, becomes 1 (one), and its inverse, 7, becomes 0 (zero).
    if (s.pixelFmt == 1) return f;
    return f == 6 ? 1 : f == 7 ? 0 : f;
  };
  out.blendFacSrc = factor(s.blendFacSrc);
  out.blendFacDst = factor(s.blendFacDst);
  out.alphaUpdate = s.pixelFmt == 1 && s.alphaUpdate;
  out.dstAlpha = out.alphaUpdate ? s.dstAlpha : kNoDstAlpha;
  // Cull mode 1 removes front faces, so the back-face offsets, entries 2 and 3, are the ones that
  // apply.
  const bool backFaces = out.cullMode == 1;
  out.depthBias = s.polygonOffset[backFaces ? 2 : 0];
  out.depthBiasSlope = s.polygonOffset[backFaces ? 3 : 1];
  out.depthBiasClamp = s.polygonOffset[4];
  out.depthCompare = s.depthCompare;
  out.depthUpdate = s.depthUpdate;
  // Early depth only changes the result where a written depth can outlive
  // its pixel.
  if (s.zCompLoc && s.depthCompare && s.depthUpdate && alpha_test_may_fail(out.shaderConfig.alphaCompare))
    out.shaderConfig.flags |= EarlyDepthFlag;
  out.colorUpdate = s.colorUpdate;
}

void normalize_pipeline_config(PipelineConfig& config) {
  ShaderConfig& c = config.shaderConfig;
  for (uint32_t i = 0; i < c.numTevStages && i < 16; ++i) clear_unread_konst(c.tevStages[i]);
}

bool alpha_test_may_fail(const std::array<uint32_t, 5>& ac) {
  // A compare is constant when its function or its reference leaves no choice.
  enum Result { Fail, Pass, Varies };
  auto compare = [](uint32_t fn, uint32_t ref) {
    // Alpha is 8 bits wide, so "less than 0" and "greater than 255" never hold, just as "at most
    // 255" and "at least 0" always do.
    if (fn == 0 || (fn == 1 && ref == 0) || (fn == 4 && ref >= 255)) return Fail;
    if (fn == 7 || (fn == 3 && ref >= 255) || (fn == 6 && ref == 0)) return Pass;
    return Varies;
  };
  const Result a = compare(ac[0], ac[1]), b = compare(ac[3], ac[4]);
  // Returns false only when constant compares settle the result as a pass. Each compare is judged
  // alone, so "less than 128 or at least 128" still answers true.
  switch (ac[2]) {
    case 0:  // and
      return !(a == Pass && b == Pass);
    case 1:  // or
      return !(a == Pass || b == Pass);
    case 2:  // xor
      return !((a == Pass && b == Fail) || (a == Fail && b == Pass));
    default:  // xnor
      return !(a != Varies && a == b);
  }
}

bool pipeline_config_valid(const PipelineConfig& config) {
  const ShaderConfig& c = config.shaderConfig;
  // The counts must fit the 16 TEV stages and 4 indirect stages of the record. Version and kind
  // are not looked at here.
  return c.alphaCompare[0] <= 7 && c.alphaCompare[3] <= 7 && c.alphaCompare[2] <= 3 && c.numTevStages <= 16 &&
         c.numIndStages <= 4;
}

uint64_t pipeline_key(const PipelineConfig& config, uint64_t layoutHash) {
  // Hashes every byte, padding and version included, so stray padding would split equal
  // configurations and a new version number changes the keys.
  const uint64_t seed = XXH3_64bits_withSeed(&config, sizeof config, 1);
  return XXH3_64bits_withSeed(&layoutHash, sizeof layoutHash, seed);
}

}  // namespace zezedo::gx
