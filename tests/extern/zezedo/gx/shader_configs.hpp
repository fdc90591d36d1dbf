/*
 * Turns a stream of random numbers into one ShaderConfig by way of the global g_gxState. The final
 * entry point overwrites that whole record with picks, then settles the copying texture generators
 * by populating and analysing the state until nothing changes, and populates once more for the
 * result. populate_pipeline_config is handed no state, so both earlier steps must work on
 * g_gxState itself. Whatever a caller had set there is lost, and the last random state stays
 * behind.
 */
#pragma once
// Random valid shader configurations, built the way draws build them: a
// random GX state record, then populate_pipeline_config. The state is kept
// to what compiles: texture coordinates copied from or embossed on an
// earlier, non-emboss generator, and the console's valid selector values.

#include <random>

#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/shader/pipeline_config.hpp"
#include "zezedo/lib/gx/shader/shader_info.hpp"
#include "zezedo/lib/gx/state/gx.hpp"

namespace shadercfg {

using namespace zezedo::gx;

// The standard fixes mt19937's output, and plain modulo avoids library-specific distributions, so
// one seed gives the same picks everywhere. Adding, removing or reordering a pick changes every
// configuration after it.
struct Random {
  std::mt19937 rng;
  explicit Random(uint32_t seed) : rng(seed) {}
  // Gives 0 to n - 1; n must not be zero, as the modulo would then be undefined.
  uint32_t pick(uint32_t n) { return uint32_t(rng() % n); }
  template <size_t N>
  uint32_t of(const uint32_t (&v)[N]) {
    return v[pick(N)];
  }
  // True about once in n, so chance(1) always holds.
  bool chance(uint32_t n) { return pick(n) == 0; }
};

inline bool emboss(uint32_t type) { return type >= 2 && type <= 9; }

inline void random_state(Random& r, GXState& s, uint32_t& primitive) {
  s = GXState{};
  // Repeated entries in this and the later tables are weights: here 0 comes up twice in twelve.
  static constexpr uint32_t kFog[] = {0, 0, 2, 4, 5, 6, 7, 10, 12, 13, 14, 15};
  s.fog.type = r.of(kFog);
  s.fog.rangeEnabled = r.chance(4);
  s.zFreeze = r.chance(4);
  s.numTevStages = uint8_t(1 + r.pick(16));
  // Zero comes up about 60% of the time: half from the chance, a tenth from pick(5).
  s.numIndStages = uint8_t(r.chance(2) ? 0 : r.pick(5));
  s.numTexGens = uint8_t(r.pick(9));

  // Vertex format 0.
  s.vtxDesc = {};
  s.vtxDesc[GX_VA_PNMTXIDX] = r.pick(2);
  for (uint32_t a = GX_VA_TEX0MTXIDX; a <= GX_VA_TEX7MTXIDX; ++a) s.vtxDesc[a] = r.chance(6);
  s.vtxDesc[GX_VA_POS] = 1 + r.pick(3);
  s.vtxDesc[GX_VA_NRM] = r.pick(4);
  s.vtxDesc[GX_VA_CLR0] = r.pick(4);
  s.vtxDesc[GX_VA_CLR1] = r.chance(2) ? 0 : r.pick(4);
  for (uint32_t a = GX_VA_TEX0; a <= GX_VA_TEX7; ++a) s.vtxDesc[a] = r.chance(2) ? r.pick(4) : 0;
  auto& f = s.vtxFmts[0];
  f[GX_VA_POS] = {r.pick(2), r.pick(5), uint8_t(r.pick(9))};
  f[GX_VA_NRM] = {r.pick(3), r.of({1u, 3u, 4u}), uint8_t(r.of({6u, 14u, 0u}))};
  f[GX_VA_CLR0] = {1, r.pick(6), 0};
  f[GX_VA_CLR1] = {1, r.pick(6), 0};
  for (uint32_t a = GX_VA_TEX0; a <= GX_VA_TEX7; ++a) f[a] = {r.pick(2), r.pick(5), uint8_t(r.pick(16))};
  for (uint32_t a = 0; a < GX_VA_MAX_ATTR; ++a) {
    s.arrays[a].stride = uint8_t(4 + 4 * r.pick(8));
    s.arrays[a].littleEndian = r.chance(2);
  }

  for (uint32_t i = 0; i < 8; ++i) {
    TcgConfig& t = s.tcgs[i];
    // The chances nest: about 25% type 0, 15% type 10, 12% an emboss type from 2 to 9, and 48%
    // type 1.
    t.type = r.chance(4) ? 0 : r.chance(5) ? 10 : r.chance(5) ? 2 + r.pick(8) : 1;
    static constexpr uint32_t kSrc[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 19, 20, 12, 13, 14, 15, 16, 17, 18};
    t.src = r.of(kSrc);
    t.mtx = r.chance(3) ? 60 : 3 * r.pick(20);
    t.postMtx = r.chance(2) ? 125 : 64 + 3 * r.pick(20);
    t.normalize = r.chance(3);
    // Generator 0 has no earlier one, and pick(0) would divide by zero.
    t.embossSrc = uint8_t(i == 0 ? 0 : r.pick(i));
    // Copies and emboss read an earlier plain generator.
    const bool earlierPlain = i > 0 && !emboss(s.tcgs[t.embossSrc].type);
    // Generators are settled in ascending order, so the type tested for the source is already
    // final.
    if (emboss(t.type) && (!earlierPlain || t.embossSrc >= s.numTexGens)) t.type = 1;
    // Source 12 + n copies generator n. For generator 2, source 13 may stay if generator 1 is
    // active and not emboss, while 14 would copy itself and falls back to 1. Pointing strictly
    // backwards also rules out cycles.
    if (t.src >= 12 && t.src <= 18 &&
        (t.src - 12 >= i || emboss(s.tcgs[t.src - 12].type) || t.src - 12 >= s.numTexGens))
      t.src = 1;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    s.indStages[i] = {r.pick(8), r.pick(8), r.pick(9), r.pick(9)};
    s.colorChannelConfig[i] = {r.pick(2), r.pick(2), r.pick(3), r.pick(3), r.chance(2)};
  }
  for (auto& t : s.tevSwapTable) t = {r.pick(4), r.pick(4), r.pick(4), r.pick(4)};
  for (uint32_t i = 0; i < 16; ++i) {
    TevStage& t = s.tevStages[i];
    for (uint32_t& v : t.colorIn) v = r.pick(16);
    for (uint32_t& v : t.alphaIn) v = r.pick(8);
    static constexpr uint32_t kOps[] = {0, 0, 0, 1, 8, 9, 10, 11, 12, 13, 14, 15};
    for (TevOp* op : {&t.colorOp, &t.alphaOp}) {
      op->op = r.of(kOps);
      // Bias and scale vary only for operations below 8.
      op->bias = op->op >= 8 ? 0 : r.pick(3);
      op->scale = op->op >= 8 ? 0 : r.pick(4);
      op->clamp = r.chance(3) ? 0 : 1;
      op->outReg = r.pick(4);
    }
    // Colour selectors 8 to 11 and, in the next table, alpha selectors 8 to 15 are left out.
    static constexpr uint32_t kKc[] = {0,  1,  2,  3,  4,  5,  6,  7,  12, 13, 14, 15, 16, 17,
                                       18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    static constexpr uint32_t kKa[] = {0,  1,  2,  3,  4,  5,  6,  7,  16, 17, 18, 19,
                                       20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    t.kcSel = r.of(kKc);
    t.kaSel = r.of(kKa);
    t.texMapId = r.chance(3) ? 255 : r.pick(8);
    t.texCoordId = r.pick(8);
    static constexpr uint32_t kChannels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 255};
    t.channelId = r.of(kChannels);
    t.rasSwap = r.pick(4);
    t.texSwap = r.pick(4);
    t.indTexStage = r.pick(4);
    t.indFormat = r.pick(4);
    t.indBiasSel = r.pick(8);
    t.indAlphaSel = r.pick(4);
    static constexpr uint32_t kMtx[] = {0, 0, 0, 1, 2, 3, 5, 6, 7, 9, 10, 11};
    t.indMtxId = r.of(kMtx);
    t.wrapS = r.chance(2) ? 0 : r.pick(7);
    t.wrapT = r.chance(2) ? 0 : r.pick(7);
    t.addPrev = r.chance(4);
  }
  static constexpr uint32_t kCompare[] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7};
  static constexpr uint32_t kRef[] = {0, 255, 1, 128, 200};
  // Half the references come from the short table, so the ends 0 and 255 turn up far more often
  // than an even pick would give.
  s.alphaCompare = {r.of(kCompare), r.chance(2) ? r.of(kRef) : r.pick(256), r.pick(4), r.of(kCompare),
                    r.chance(2) ? r.of(kRef) : r.pick(256)};
  static constexpr uint32_t kPrims[] = {GX_TRIANGLES, GX_TRIANGLES, GX_QUADS, GX_LINES, GX_LINESTRIP, GX_POINTS};
  primitive = r.of(kPrims);
}

// A copy of a generator that nothing else uses has nothing to copy: such
// generators read the normal instead.
inline void drop_unused_copies(GXState& s, uint32_t primitive) {
  // A rewrite can change which coordinates count as used, so usage is worked out afresh after each
  // changing pass. It ends because a source only ever goes from a copy to 1, never back.
  for (bool changed = true; changed;) {
    changed = false;
    PipelineConfig p;
    populate_pipeline_config(p, primitive, 0);
    const ShaderInfo info = build_shader_info(p.shaderConfig);
    for (uint32_t i = 0; i < 8 && i < s.numTexGens; ++i) {
      TcgConfig& t = s.tcgs[i];
      // If generator 2 is used with source 13 but bit 1 of the mask is clear, its source becomes
      // 1.
      if ((info.usedTexCoords >> i & 1) && !emboss(t.type) && t.src >= 12 && t.src <= 18 &&
          !(info.usedTexCoords >> (t.src - 12) & 1)) {
        t.src = 1;
        changed = true;
      }
    }
  }
}

// A configuration as a draw of the random state builds it.
inline ShaderConfig random_config(Random& r) {
  uint32_t primitive = GX_TRIANGLES;
  random_state(r, g_gxState, primitive);
  drop_unused_copies(g_gxState, primitive);
  PipelineConfig p;
  // Populated again because the configurations built while dropping copies are local to that
  // function.
  populate_pipeline_config(p, primitive, 0);
  return p.shaderConfig;
}

}  // namespace shadercfg
