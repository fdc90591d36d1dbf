/*
 * Pins down the default GXState as text and checks which parts of it shutdown resets. snapshot()
 * turns a record into one "name = value" line per field or group, with all() folding arrays whose
 * members agree into a single value, and the result is compared with one long literal. Both cases
 * work on the global g_gxState: the first needs it untouched since static initialisation, so the
 * second, which changes it, has to put it back. A new or changed default therefore means editing
 * the row and the literal together.
 */
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace zezedo::gx;

// A row per field or group: the value when all members agree, else the list.
template <typename T, typename F>
std::string all(const T& items, F field) {
  // Members are compared by their formatted text, so a difference the field function does not
  // print goes unnoticed. With texts "0", "0", "1" the set holds two entries and the result is
  // "mixed". An empty range leaves the set empty and also gives "mixed".
  std::set<std::string> seen;
  std::string first;
  for (const auto& i : items) {
    std::string v = fmt::format("{}", field(i));
    // An empty string means that no text has been taken yet. If a member did format as empty, a
    // later one could replace it here, but the set would then hold two entries and the result
    // would be "mixed" anyway.
    if (first.empty()) first = v;
    seen.insert(v);
  }
  return seen.size() == 1 ? first : "mixed";
}

std::string vec(const Vec4& v) { return fmt::format("({}, {}, {}, {})", v.x, v.y, v.z, v.w); }
// Folds a matrix into one word to keep the rows short. Negative zero counts as zero, while a NaN
// gives "nonzero" because it compares unequal to 0.
std::string mtx_zero(const Mtx34& m) {
  for (const auto& row : m)
    for (float f : row)
      if (f != 0) return "nonzero";
  return "0";
}

// The order, the names and the spacing of the rows are all part of the compared text, so moving or
// renaming one breaks the literal in the case below. A field without a row here is not checked by
// that comparison.
std::string snapshot(const GXState& s) {
  std::string o;
  auto row = [&](const char* name, const std::string& v) { o += fmt::format("{} = {}\n", name, v); };
  // Position and normal matrices are folded separately and joined with a slash, so a default entry
  // reads "0/0".
  row("pnMtx", all(s.pnMtx, [](const PnMtx& p) { return mtx_zero(p.pos) + "/" + mtx_zero(p.nrm); }));
  row("currentPnMtx", fmt::format("{}", s.currentPnMtx));
  // Arrays such as this one are printed whole, in brackets, by fmt/ranges.h.
  row("proj", fmt::format("{}", s.proj));
  row("projType", fmt::format("{}", s.projType));
  row("fog", fmt::format("type {} a {} b {} c {} color {} rangeK {} center {} enabled {} raw {} {} {}", s.fog.type,
                         s.fog.a, s.fog.b, s.fog.c, vec(s.fog.color), s.fog.rangeK, s.fog.rangeCenter,
                         s.fog.rangeEnabled, s.fog.raw0, s.fog.raw1, s.fog.raw2));
  row("cullMode", fmt::format("{}", s.cullMode));
  row("line/point",
      fmt::format("{} {} {} {} {}", s.lineWidth, s.pointSize, s.lineTexOffset, s.pointTexOffset, s.lineHalfAspect));
  row("blend", fmt::format("mode {} src {} dst {} op {}", s.blendMode, s.blendFacSrc, s.blendFacDst, s.blendOp));
  row("depthFunc", fmt::format("{}", s.depthFunc));
  row("clearColor", vec(s.clearColor));
  row("clearDepth", fmt::format("{:#x}", s.clearDepth));
  row("pixelFmt/zFmt/zCompLoc", fmt::format("{} {} {}", s.pixelFmt, s.zFmt, s.zCompLoc));
  row("dstAlpha", fmt::format("{}", s.dstAlpha));
  row("alphaCompare", fmt::format("{}", s.alphaCompare));
  row("colorRegs", all(s.colorRegs, vec));
  row("kcolors", all(s.kcolors, vec));
  row("colorChannelConfig", all(s.colorChannelConfig, [](const ColorChannelConfig& c) {
        return fmt::format("{} {} {} {} {}", c.materialSource, c.ambientSource, c.diffFn, c.attnFn, c.lightingEnabled);
      }));
  row("colorChannelState", all(s.colorChannelState, [](const ChannelState& c) {
        return vec(c.matColor) + " " + vec(c.ambColor) + fmt::format(" {}", c.lightMask);
      }));
  row("lights", all(s.lights, [](const Light& l) {
        return fmt::format("{} {} {} {} {}", l.pos, l.dir, vec(l.color), l.cosAtt, l.distAtt);
      }));
  // Placeholders are filled by position, not by name. A field added in the middle of the arguments
  // needs its placeholder at the same place, or the values after it shift under the wrong labels.
  // The nine values after "ind" run from indTexStage to addPrev.
  row("tevStages", all(s.tevStages, [](const TevStage& t) {
        return fmt::format(
            "in {} {} ops {}/{}/{}/{}/{} {}/{}/{}/{}/{} k {} {} tex {} {} ch {} swap {} {} ind {} {} {} {} {} {} {} {} "
            "{}",
            t.colorIn, t.alphaIn, t.colorOp.op, t.colorOp.bias, t.colorOp.scale, t.colorOp.outReg, t.colorOp.clamp,
            t.alphaOp.op, t.alphaOp.bias, t.alphaOp.scale, t.alphaOp.outReg, t.alphaOp.clamp, t.kcSel, t.kaSel,
            t.texCoordId, t.texMapId, t.channelId, t.rasSwap, t.texSwap, t.indTexStage, t.indFormat, t.indBiasSel,
            t.indAlphaSel, t.indMtxId, t.wrapS, t.wrapT, t.utcLod, t.addPrev);
      }));
  // The two pointers are printed only as null or not, since an address would differ from run to
  // run. "true" in this row therefore means that the pointer is null.
  row("textures", all(s.textures, [](const GXTexObj_& t) {
        return fmt::format("{:#x} {:#x} {:#x} {:#x} {} {} {} {} {:#x} {} {} {} {}", t.mode0, t.mode1, t.image0,
                           t.image3, t.userData == nullptr, t.data == nullptr, t.width, t.height, t.fmt, t.tlut, t.id,
                           t.version, t.flags);
      }));
  row("tluts", all(s.tluts, [](const GXTlutObj_& t) {
        return fmt::format("{} {} {} {} {} {} {} {}", t.fmtReg, t.loadReg, t.count, t.data == nullptr, t.fmt, t.id,
                           t.version, t.flags);
      }));
  row("texMtxs", all(s.texMtxs, mtx_zero));
  row("ptTexMtxs", all(s.ptTexMtxs, mtx_zero));
  row("tcgs", all(s.tcgs, [](const TcgConfig& t) {
        return fmt::format("{} {} {} {} {} {}", t.type, t.src, t.mtx, t.postMtx, t.normalize, t.embossSrc);
      }));
  row("texCoordScales", all(s.texCoordScales, [](const TexCoordScale& t) {
        return fmt::format("{} {} {} {} {} {} {} {}", t.scaleS, t.scaleT, t.biasS, t.biasT, t.cylWrapS, t.cylWrapT,
                           t.lineOffset, t.pointOffset);
      }));
  row("vtxDesc", all(s.vtxDesc, [](uint32_t v) { return v; }));
  // Folds twice, first the attributes within a format and then the formats. If the attributes of
  // one format differ, that format's text is already "mixed", so this row can tell that something
  // differs but not where.
  row("vtxFmts", all(s.vtxFmts, [](const auto& f) {
        return all(f, [](const VtxAttrFmt& a) { return fmt::format("{} {} {}", a.cnt, a.type, a.frac); });
      }));
  row("tevSwapTable", fmt::format("{}", s.tevSwapTable));
  row("indStages", all(s.indStages, [](const IndStage& i) {
        return fmt::format("{} {} {} {}", i.texCoord, i.texMap, i.scaleS, i.scaleT);
      }));
  row("indTexMtxs",
      all(s.indTexMtxs, [](const IndTexMtx& m) { return fmt::format("{} {} {}", m.m, m.scaleExp, m.rawScale); }));
  // The first value is true for a null array; the second "true" in the default row is
  // littleEndian.
  row("arrays", all(s.arrays, [](const ArrayState& a) {
        return fmt::format("{} {} {} {} {}", a.data == nullptr, a.size, a.stride, a.littleEndian, a.uploaded);
      }));
  row("projAdjust", fmt::format("{}", s.projAdjust));
  row("hud",
      fmt::format("{} {} {} {} {}", s.hudAnchoring, s.hudWindowSide, s.hudWindowOpening, s.hudAimView, s.noLetterbox));
  row("dispCopyCount", fmt::format("{}", s.dispCopyCount));
  row("scissor flags", fmt::format("{} {}", s.scissorChanged, s.scissorOverridden));
  row("2-D", fmt::format("{} {} {} {}", s.screenSpace2d, s.screenSpace2dKept, s.fillWindow, s.fillWindowValues));
  row("widened", fmt::format("{} {}", s.widenedAspects, s.widenedAspectCount));
  row("present", fmt::format("{} {} {}", s.letterboxFill, s.colorCorrection, s.xfbScaleX));
  row("zFreeze", fmt::format("{} {} {}", s.zFreeze, vec(s.zFreezePlane), s.zFreezeGeneration));
  row("nbt", fmt::format("{} {} {}", vec(s.nbtCache[0]), vec(s.nbtCache[1]), s.nbtGeneration));
  row("updates", fmt::format("{} {} {} {}", s.depthCompare, s.depthUpdate, s.colorUpdate, s.alphaUpdate));
  row("counts", fmt::format("{} {} {} {}", s.numChans, s.numIndStages, s.numTevStages, s.numTexGens));
  row("polygonOffset", fmt::format("{}", s.polygonOffset));
  row("viewportPolicy", fmt::format("{}", s.viewportPolicy));
  auto vp = [](const zezedo::webgpu::Viewport& v) {
    return fmt::format("({}, {}, {}, {}, {}, {})", v.left, v.top, v.width, v.height, v.znear, v.zfar);
  };
  auto rc = [](const zezedo::gfx::ClipRect& r) { return fmt::format("({}, {}, {}, {})", r.x, r.y, r.width, r.height); };
  row("logicalViewport", vp(s.logicalViewport));
  row("renderViewport", vp(s.renderViewport));
  row("logicalScissor", rc(s.logicalScissor));
  row("renderScissor", rc(s.renderScissor));
  row("texCopySrc", rc(s.texCopySrc));
  // The write position is added after the folded rectangles, because all() covers only the array
  // itself.
  row("recentCopySrcs", all(s.recentCopySrcs, rc) + fmt::format(" next {}", s.recentCopySrcNext));
  // The destination shows up twice: texCopyDstSet says whether one was set, and the last value is
  // true while the pointer is null. The default row thus ends in "false true" without
  // contradiction.
  row("texCopy", fmt::format("{} {} {} {} {}", s.texCopyFmt, s.texCopyWidth, s.texCopyHeight, s.texCopyDstSet,
                             s.texCopyDst == nullptr));
  row("dispCopySrc", rc(s.dispCopySrc));
  row("dispCopy", fmt::format("{} {} {} {}", s.dispCopyShown, s.dispCopyPicture, s.dispCopyFirstLine, s.dispCopyLines));
  row("drawsBlocking", fmt::format("{}", s.drawsBlocking));
  row("vtxSizeCache", fmt::format("{} fmt {}", s.vtxSizeCacheSize, s.vtxSizeCacheFmt));
  row("dirty", fmt::format("{:#x}", s.dirty));
  int bpSet = 0;
  // Counts the registers that are not zero instead of listing all 256. The default gives 1, and
  // that one is entry 0xFE, whose value the row prints as the mask.
  for (int i = 0; i < 256; ++i) bpSet += s.bpRegs[i] != 0;
  row("bpRegs", fmt::format("{} set, mask {:#x}", bpSet, s.bpRegs[0xFE]));
  // Valid bits are counted apart from the register values. By default no bit is set, even though
  // bpRegs[0xFE] already holds 0xffffff, so a preset value does not count as a write.
  row("valid", fmt::format("{} {} {}", s.bpValid.count(), s.cpValid.count(), s.xfValid.count()));
  // Each register file is folded to one value, so a single register with a nonzero default would
  // turn its half of the row into "mixed".
  row("cp/xf regs", all(s.cpRegs, [](uint32_t v) { return v; }) + " " + all(s.xfRegs, [](uint32_t v) { return v; }));
  return o;
}

TEST(GXState, DefaultsSnapshot) {
  // Adjacent literals join into one string, so the long fog and tevStages rows continue over two
  // of them and carry "\n" only in the second. No row reads "mixed": an array whose members start
  // out different would fail here until the literal says so.
  const char* expected =
      "pnMtx = 0/0\n"
      "currentPnMtx = 0\n"
      "proj = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]\n"
      "projType = 0\n"
      "fog = type 0 a 0 b 0.5 c 0 color (0, 0, 0, 0) rangeK [0, 0, 0, 0, 0, 0, 0, 0, 0, 0] center 0 enabled false raw "
      "0 0 0\n"
      "cullMode = 2\n"
      "line/point = 0 0 0 0 false\n"
      "blend = mode 0 src 4 dst 5 op 0\n"
      "depthFunc = 3\n"
      "clearColor = (0, 0, 0, 1)\n"
      "clearDepth = 0xffffff\n"
      "pixelFmt/zFmt/zCompLoc = 0 0 false\n"
      "dstAlpha = 0\n"
      "alphaCompare = [7, 0, 0, 7, 0]\n"
      "colorRegs = (0, 0, 0, 0)\n"
      "kcolors = (0, 0, 0, 0)\n"
      "colorChannelConfig = 0 0 0 2 false\n"
      "colorChannelState = (0, 0, 0, 0) (0, 0, 0, 0) 0\n"
      "lights = [0, 0, 0, 0] [0, 0, 0, 0] (0, 0, 0, 0) [0, 0, 0, 0] [0, 0, 0, 0]\n"
      "tevStages = in [15, 15, 15, 15] [7, 7, 7, 7] ops 0/0/0/0/1 0/0/0/0/1 k 255 255 tex 255 255 ch 255 swap 0 0 "
      "ind 0 0 0 0 0 0 0 0 0\n"
      "textures = 0x0 0x0 0xffffffff 0x0 true true 0 0 0xffffffff 0 0 0 0\n"
      "tluts = 0 0 0 true 0 0 0 0\n"
      "texMtxs = 0\n"
      "ptTexMtxs = 0\n"
      "tcgs = 1 21 60 125 false 0\n"
      "texCoordScales = 0 0 false false false false false false\n"
      "vtxDesc = 0\n"
      "vtxFmts = 0 0 0\n"
      "tevSwapTable = [[0, 1, 2, 3], [0, 0, 0, 3], [1, 1, 1, 3], [2, 2, 2, 3]]\n"
      "indStages = 0 0 0 0\n"
      "indTexMtxs = [[0, 0], [0, 0], [0, 0]] 0 0\n"
      "arrays = true 0 0 true 0\n"
      "projAdjust = [1, 1, 1, 0, 0]\n"
      "hud = false 0 false false false\n"
      "dispCopyCount = 0\n"
      "scissor flags = false false\n"
      "2-D = false false false [0, 0]\n"
      "widened = [0, 0, 0, 0, 0, 0, 0, 0] 0\n"
      "present = 0 0 1\n"
      "zFreeze = false (0, 0, 0, 0) 0\n"
      "nbt = (0, 0, 0, 0) (0, 0, 0, 0) 0\n"
      "updates = true true true true\n"
      "counts = 0 0 0 0\n"
      "polygonOffset = [0, 0, 0, 0, 0]\n"
      "viewportPolicy = 0\n"
      "logicalViewport = (0, 0, 640, 480, 0, 1)\n"
      "renderViewport = (0, 0, 640, 480, 0, 1)\n"
      "logicalScissor = (0, 0, 640, 480)\n"
      "renderScissor = (0, 0, 640, 480)\n"
      "texCopySrc = (0, 0, 0, 0)\n"
      "recentCopySrcs = (0, 0, 0, 0) next 0\n"
      "texCopy = 0 0 0 false true\n"
      "dispCopySrc = (0, 0, 640, 480)\n"
      "dispCopy = false 0 0 0\n"
      "drawsBlocking = false\n"
      "vtxSizeCache = 0 fmt 8\n"
      "dirty = 0xf\n"
      "bpRegs = 1 set, mask 0xffffff\n"
      "valid = 0 0 0\n"
      "cp/xf regs = 0 0\n";
  // The global as static initialisation left it, and a fresh record alike.
  EXPECT_EQ(snapshot(g_gxState), expected);
  // Comparing a new record with the same text shows that the global starts with nothing beyond the
  // member defaults.
  EXPECT_EQ(snapshot(GXState{}), expected);
}

TEST(GXState, ShutdownRestoresMapsAndPalettes) {
  // The record goes back to its start after the case, so the snapshot of the
  // global above holds whichever runs first.
  struct Restore {
    // A destructor does this so that the global is put back however the body ends. It is needed
    // even after shutdown(), which leaves numTevStages at 3 and would upset the "counts" row of
    // the snapshot.
    ~Restore() { g_gxState = GXState{}; }
  } restore;
  GXState& s = g_gxState;
  // This value and those below all differ from the defaults, so a reset that did nothing could not
  // pass.
  s.textures[3].fmt = 6;
  s.textures[3].image0 = 0x88001234;
  // Any non-null address will do, as the case only checks that the pointer is null afterwards.
  s.textures[3].data = &s;
  s.tluts[19].count = 256;
  s.tluts[19].id = 4;
  // Belongs to neither maps nor palettes and serves as the control: it must come through shutdown
  // unchanged.
  s.numTevStages = 3;
  zezedo::gx::shutdown();
  // Goes through all the maps, not just number 3, so a reset that disturbed an untouched entry
  // would be caught too. The start value of fmt and image0 is 0xFFFFFFFF, not 0, as in the
  // "textures" row.
  for (const auto& t : s.textures) {
    EXPECT_EQ(t.fmt, 0xFFFFFFFFu);
    EXPECT_EQ(t.image0, 0xFFFFFFFFu);
    EXPECT_EQ(t.data, nullptr);
  }
  // Palettes start from zero, so here a plain 0 is the restored state.
  for (const auto& t : s.tluts) {
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.id, 0u);
  }
  EXPECT_EQ(s.numTevStages, 3);  // the rest stays
}

}  // namespace
