// The register-copy record, GXInit and its defaults, the dirty-state flush,
// draw done and the FIFO-management calls. The FIFO of the command stream
// replaces the console's, so those calls are mostly empty.

#include <cstring>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/dolphin/gx/gx_data.hpp"

using namespace zezedo::gx::console;
namespace fifo = zezedo::gx::fifo;

namespace {

// The one record behind __gx. It is static, so the pointer stays valid for the rest of the run,
// and a second GXInit resets it in place.
GXData sGXData;
GXFifoObj sFifoObj;
// These two are kept so that the getters can return what was last set. Nothing is read through
// them here.
GXFifoObj* CPUFifo = nullptr;
GXFifoObj* GPFifo = nullptr;

// One limiter serves every call that checks a range, so a noisy caller uses up the allowance of
// the others. It affects the message alone, not the refusal.
zezedo::RepeatLimit sRangeSaid{8};

}  // namespace

// Null until GXInit runs. The setters use it without a check, so GXInit must come before them.
GXData* __gx = nullptr;

// NTSC 480 lines, interlaced, double-strike XFB.
GXRenderModeObj GXNtsc480IntDf = {
    0,
    640,
    480,
    480,
    40,
    0,
    640,
    480,
    1,
    0,
    0,
    {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}},
    {8, 8, 10, 12, 10, 8, 8},
};

namespace zezedo::gx::console {

// Valid values run from 0 to count - 1, so count must be at least 1. With count 8, a value of 7
// passes and 8 is refused, the message naming 0-7.
bool in_range(const char* call, const char* what, uint32_t value, uint32_t count) {
  if (value < count) return true;
  if (sRangeSaid.allow()) Log.error("{}: {} {} is outside 0-{}; nothing sent", call, what, value, count - 1);
  return false;
}

}  // namespace zezedo::gx::console

namespace {

// Copies a loaded texture's size and wrap bits into the scale words of one coordinate. The low ten
// bits of the image word serve S and the next ten serve T. Bits 18 and 19 of the S word survive,
// which keeps the flags set by GXEnableTexOffsets.
void set_su_regs(uint32_t map, uint32_t coord) {
  GXData& d = *__gx;
  if (map >= 8) return;
  uint32_t image = d.texImage0[map], mode = d.texMode0[map];
  set_field(d.suScaleS[coord], 0, 16, image & 0x3FF);
  set_field(d.suScaleS[coord], 16, 1, (mode & 3) == 1);
  set_field(d.suScaleT[coord], 0, 16, (image >> 10) & 0x3FF);
  set_field(d.suScaleT[coord], 16, 1, ((mode >> 2) & 3) == 1);
  bp(d.suScaleS[coord]);
  bp(d.suScaleT[coord]);
}

// The console describes four indirect stages, whatever the 3-bit count says.
uint32_t ind_stage_count() {
  uint32_t n = (__gx->genMode >> 16) & 7;
  // iref packs four six-bit pairs below its register number, so a fifth stage would read the
  // number 0x27 as a map and coordinate.
  return n < 4 ? n : 4;
}

// Recomputes the scales of the coordinates in use, leaving out those whose tcsManEnab bit marks
// them as set by hand. Indirect stages go first, so if a TEV stage uses the same coordinate, the
// TEV stage's texture decides the final scale.
void set_su_tex_regs() {
  GXData& d = *__gx;
  if (d.tcsManEnab == 0xFF) return;
  for (uint32_t i = 0; i < ind_stage_count(); ++i) {
    uint32_t map = (d.iref >> (6 * i)) & 7, coord = (d.iref >> (6 * i + 3)) & 7;
    if (!(d.tcsManEnab & (1u << coord))) set_su_regs(map, coord);
  }
  uint32_t last = (d.genMode >> 10) & 15;
  // The stored value is the number of the last stage and not a count, hence <=; 0 still means one
  // stage.
  for (uint32_t s = 0; s <= last; ++s) {
    uint32_t map = d.tevTexMap[s] & ~0x100u;
    if (map == 255) continue;
    // Two stages share each tref word. Stage 5 reads tref[2] from bit 15, and stage 4 reads the
    // same word from bit 3.
    uint32_t coord = (d.tref[s / 2] >> (s & 1 ? 15 : 3)) & 7;
    if (!(d.tcsManEnab & (1u << coord))) set_su_regs(map, coord);
  }
}

// Collects the maps that indirect stages sample, one bit each, and sends the word only if the set
// changed. The initial low byte is 0xFF, so the first update with no indirect stages still sends
// 0.
void update_bp_mask() {
  GXData& d = *__gx;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < ind_stage_count(); ++i) mask |= 1u << ((d.iref >> (6 * i)) & 7);
  if ((d.imask & 0xFF) == mask) return;
  set_field(d.imask, 0, 8, mask);
  bp(d.imask);
}

void set_vcd() {
  const GXData& d = *__gx;
  cp(0x50, d.vcdLo);
  cp(0x60, d.vcdHi);
  // The XF unit needs matching counts beside the descriptor. One colour, plain normals and two
  // textures give 1 | 1 << 2 | 2 << 4 = 0x25.
  uint32_t colours = (((d.vcdLo >> 13) & 3) != 0) + (((d.vcdLo >> 15) & 3) != 0);
  uint32_t normals = d.hasBiNrms ? 2 : d.hasNrms ? 1 : 0;
  uint32_t textures = 0;
  for (int k = 0; k < 8; ++k) textures += ((d.vcdHi >> (2 * k)) & 3) != 0;
  xf(0x1008, colours | normals << 2 | textures << 4);
}

// Sends all three words of a marked format, even if a single attribute changed, and then clears
// the marks.
void set_vat() {
  GXData& d = *__gx;
  for (uint32_t f = 0; f < 8; ++f) {
    if (!(d.dirtyVAT & (1u << f))) continue;
    cp(uint8_t(0x70 + f), d.vatA[f]);
    cp(uint8_t(0x80 + f), d.vatB[f]);
    cp(uint8_t(0x90 + f), d.vatC[f]);
  }
  d.dirtyVAT = 0;
}

// Puts each register's number in the top byte of its copy, so later calls can edit the lower
// fields and send the word whole. It overwrites most words outright, so it must run before any
// setter. TEV stage 5, for instance, gets 0xCA for colour and 0xCB for alpha.
void register_numbers() {
  GXData& d = *__gx;
  d.genMode = 0;
  d.imask = 0x0F0000FF;
  d.lpSize = 0x22000000;
  for (uint32_t s = 0; s < 16; ++s) {
    d.tevColorEnv[s] = (0xC0 + 2 * s) << 24;
    d.tevAlphaEnv[s] = (0xC1 + 2 * s) << 24;
    d.tevTexMap[s] = 255;
    set_field(d.tref[s / 2], 24, 8, 0x28 + s / 2);
    set_field(d.tevKsel[s / 2], 24, 8, 0xF6 + s / 2);
  }
  d.iref = 0x27000000;
  for (uint32_t c = 0; c < 8; ++c) {
    d.suScaleS[c] = (0x30 + 2 * c) << 24;
    d.suScaleT[c] = (0x31 + 2 * c) << 24;
  }
  d.scissorTL = 0x20000000;
  d.scissorBR = 0x21000000;
  d.indTexScale[0] = 0x25000000;
  d.indTexScale[1] = 0x26000000;
  d.cmode0 = 0x41000000;
  d.cmode1 = 0x42000000;
  d.zmode = 0x40000000;
  d.peCtrl = 0x43000000;
  // The copy calls send this word as it stands, so it carries its number too.
  d.copyCtrl = 0x52000000;
  d.dirtyState = 0;
  d.dirtyVAT = 0;
}

void defaults(const GXRenderModeObj& rm) {
  GXData& d = *__gx;
  GXSetCopyClear({64, 64, 64, 255}, 0xFFFFFF);
  // Generator n reads texture coordinate n: for n = 2, src 6 gives row 640 + 128 * 2 = 896.
  // Matrices 60 and 125 are loaded with the identity further down.
  for (uint32_t n = 0; n < 8; ++n) GXSetTexCoordGen2(n, 1, 4 + n, 60, false, 125);
  GXSetNumTexGens(1);
  GXClearVtxDesc();
  GXInvalidateVtxCache();
  GXSetLineWidth(6, 0);
  GXSetPointSize(6, 0);
  for (uint32_t n = 0; n < 8; ++n) GXEnableTexOffsets(n, false, false);

  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, 0);
  GXLoadNrmMtxImm(identity, 0);
  GXSetCurrentMtx(0);
  GXLoadTexMtxImm(identity, 60, 0);
  GXLoadTexMtxImm(identity, 125, 0);

  // 16777215 is 2^24 - 1, the same number as the clear depth 0xFFFFFF above.
  d.zScale = 16777215.0f;
  d.zOffset = 0;
  GXSetViewport(0, 0, rm.fbWidth, rm.xfbHeight, 0, 1);
  GXSetCoPlanar(false);
  GXSetCullMode(2);
  GXSetClipMode(0);
  GXSetScissor(0, 0, rm.fbWidth, rm.efbHeight);
  GXSetScissorBoxOffset(0, 0);

  GXSetNumChans(0);
  for (uint32_t chan : {4u, 5u}) {
    GXSetChanCtrl(chan, false, 0, 1, 0, 0, 2);
    GXSetChanAmbColor(chan, {0, 0, 0, 0});
    GXSetChanMatColor(chan, {255, 255, 255, 255});
  }

  GXInvalidateTexAll();
  for (uint32_t s = 0; s < 8; ++s) GXSetTevOrder(s, s, s, 4);
  // 255 as the map is the value set_su_tex_regs skips.
  for (uint32_t s = 8; s < 16; ++s) GXSetTevOrder(s, 255, 255, 255);
  GXSetNumTevStages(1);
  GXSetTevOp(0, 3);
  GXSetAlphaCompare(7, 0, 0, 7, 0);
  GXSetZTexture(0, 0x11, 0);
  for (uint32_t s = 0; s < 16; ++s) {
    GXSetTevKColorSel(s, 6);
    GXSetTevKAlphaSel(s, 0);
    GXSetTevSwapMode(s, 0, 0);
  }
  // Table 0 passes the components straight through. The other three repeat one colour component
  // across r, g and b and keep alpha.
  GXSetTevSwapModeTable(0, 0, 1, 2, 3);
  GXSetTevSwapModeTable(1, 0, 0, 0, 3);
  GXSetTevSwapModeTable(2, 1, 1, 1, 3);
  GXSetTevSwapModeTable(3, 2, 2, 2, 3);
  for (uint32_t s = 0; s < 16; ++s) GXSetTevDirect(s);
  GXSetNumIndStages(0);
  for (uint32_t i = 0; i < 4; ++i) GXSetIndTexCoordScale(i, 0, 0);

  GXSetFog(0, 0, 1, 0.1f, 1, {0, 0, 0, 0});
  GXSetFogRangeAdj(false, 0, nullptr);
  GXSetBlendMode(0, 4, 5, 0);
  GXSetColorUpdate(true);
  GXSetAlphaUpdate(true);
  GXSetZMode(true, 3, true);
  GXSetZCompLoc(true);
  GXSetDither(true);
  GXSetDstAlpha(false, 0);
  GXSetPixelFmt(0, 0);
  GXSetFieldMask(true, true);
  // With the mode used by GXInit, viHeight is 480 and twice xfbHeight is 960, so half aspect is
  // off.
  GXSetFieldMode(rm.field_rendering != 0, rm.viHeight == 2 * rm.xfbHeight);

  GXSetDispCopySrc(0, 0, rm.fbWidth, rm.efbHeight);
  GXSetDispCopyDst(rm.fbWidth, rm.efbHeight);
  // The casts come before the division, which would otherwise drop the fraction; here 480 / 480
  // gives 1.
  GXSetDispCopyYScale(float(rm.xfbHeight) / float(rm.efbHeight));
  GXSetCopyFilter(rm.aa != 0, rm.sample_pattern, true, rm.vfilter);
  GXSetDispCopyGamma(0);
  GXPokeAlphaRead(1);
}

}  // namespace

GXFifoObj* GXInit(void* base, uint32_t size) {
  // The record must be zeroed and __gx pointed at it before register_numbers and the defaults run,
  // since both write through the pointer.
  std::memset(&sGXData, 0, sizeof sGXData);
  __gx = &sGXData;
  GXInitFifoBase(&sFifoObj, base, size);
  GXSetCPUFifo(&sFifoObj);
  GXSetGPFifo(&sFifoObj);
  register_numbers();

  GXData& d = *__gx;
  for (uint32_t f = 0; f < 8; ++f) {
    // set_vat leaves bit 30 of word A and bit 31 of word B alone, so these two bits last through
    // later format changes. Word B is sent now, while word A waits until its format is marked
    // dirty.
    d.vatA[f] |= 1u << 30;
    d.vatB[f] |= 1u << 31;
    cp(uint8_t(0x80 + f), d.vatB[f]);
  }
  xf(0x1000, 0x3F);
  xf(0x1012, 1);
  bp(0x5800000F);
  // What the defaults mark dirty is sent by the first flush or draw done.
  defaults(GXNtsc480IntDf);
  return &sFifoObj;
}

void __GXSetDirtyState() {
  GXData& d = *__gx;
  uint32_t dirty = d.dirtyState;
  // The texture scales and the mask are worked out from genMode and the stage references at this
  // point, so setters may run in any order before a flush.
  if (dirty & DirtySUTex) set_su_tex_regs();
  if (dirty & DirtyBPMask) update_bp_mask();
  if (dirty & DirtyGenMode) bp(d.genMode);
  if (dirty & DirtyVCD) set_vcd();
  if (dirty & DirtyVAT) set_vat();
  d.dirtyState = 0;
}

// The extension's sync flushes whether or not host code ever set up the
// record; without one nothing is marked.
void GXFlush() {
  if (__gx && __gx->dirtyState) __GXSetDirtyState();
}

void GXSetDrawDone() {
  GXFlush();
  // The flush comes first so that pending state lies ahead of the draw-done marker in the stream.
  bp(0x45000002);
  fifo::publish();
}

void GXDrawDone() {
  GXFlush();
  bp(0x45000002);
  fifo::drain();
}

GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback fn) { return fifo::set_draw_done_callback(fn); }

void GXSetDrawSync(uint16_t) {}
void GXSetMisc(uint32_t, uint32_t) {}
uint16_t GXReadDrawSync() { return 0; }
// Resends the current word unchanged, so the load itself is the point and no setting is altered.
void GXPixModeSync() { bp(__gx->peCtrl); }
void GXTexModeSync() { bp(0x63000000); }
void __GXSendFlushPrim() {}

void GXGetGPStatus(bool* overHigh, bool* underLow, bool* readIdle, bool* cmdIdle, bool* breakpoint) {
  *overHigh = *underLow = *cmdIdle = *breakpoint = false;
  *readIdle = true;
}

void GXGetFifoPtrs(const GXFifoObj*, void** read, void** write) {
  *read = nullptr;
  *write = nullptr;
}

void GXSetCPUFifo(GXFifoObj* fifo) { CPUFifo = fifo; }
GXFifoObj* GXGetCPUFifo() { return CPUFifo; }
void GXSetGPFifo(GXFifoObj* fifo) { GPFifo = fifo; }
GXFifoObj* GXGetGPFifo() { return GPFifo; }
void GXInitFifoBase(GXFifoObj*, void*, uint32_t) {}
void GXInitFifoPtrs(GXFifoObj*, void*, void*) {}
void GXEnableBreakPt(void*) {}
void GXDisableBreakPt() {}
void GXSaveCPUFifo(GXFifoObj*) {}
