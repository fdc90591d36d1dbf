/*
 * Gives host code C-linkage calls to set up the graphics pipeline, together with the small structs
 * those calls take. GXInit comes first, because it creates the record that the setters edit. Some
 * calls send their register words at once, while others mark the record dirty and leave the
 * sending to GXFlush, GXSetDrawDone or GXDrawDone. Textures, palettes and lights go in two steps:
 * init calls fill an object the caller owns, and a load call takes that object with a slot or
 * light number.
 */
#pragma once
// The console's graphics library as host calls, with its names and
// arguments. The calls keep register copies in one record and append the
// matching loads to the command stream; they never touch the decoded GX
// state, which only the stream's processor writes.

#include <cstdint>

#include "zezedo/lib/dolphin/gx/frame_buffer.hpp"
#include "zezedo/lib/gx/draw/copies.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/gx/stream/readback.hpp"

namespace zezedo::gx {
// The alpha mode EFB colour peeks read with (the console's poke setting).
extern GXAlphaReadMode g_peekAlphaReadMode;
}  // namespace zezedo::gx

using GXColor = zezedo::gx::GXColor;
using GXRenderModeObj = zezedo::vi::GXRenderModeObj;

// Signed 16-bit components can hold negative values and values above 255, which the 8-bit GXColor
// cannot.
struct GXColorS10 {
  int16_t r, g, b, a;
};

using GXTexObj = zezedo::gx::GXTexObj_;
using GXTlutObj = zezedo::gx::GXTlutObj_;
using GXAttr = zezedo::gx::GXAttr;
// Host code names the attributes as the console library does.
using enum zezedo::gx::GXAttr;

// The console keeps its FIFO state here; this layer only hands out addresses.
struct GXFifoObj {
  // Opaque storage: the FIFO calls pass the object's address around and do not read or write these
  // bytes.
  uint8_t pad[128];
};

// The caller owns this object and fills it through the GXInitLight calls before handing it to
// GXLoadLightObjImm. It holds plain floats, so it does not match a packed register layout.
struct GXLightObject {
  GXColor color;
  float a0, a1, a2;
  float k0, k1, k2;
  float pos[3];
  float dir[3];
};

// One entry of the array GXSetVtxDescv walks. The array carries no length, so it has to end with
// an entry whose attr is GX_VA_NULL; that entry's type is not read.
struct GXVtxDescList {
  uint32_t attr;
  uint32_t type;
};

// One entry for GXSetVtxAttrFmtv, ended in the same way. The frac value is cut to five bits, so it
// ranges from 0 to 31, and it is ignored for normals and colours, which have no fraction field.
struct GXVtxAttrFmtList {
  uint32_t attr;
  uint32_t cnt;
  uint32_t type;
  uint8_t frac;
};

// Ends both list forms. An array that lacks it makes the walk run past its end.
constexpr uint32_t GX_VA_NULL = 0xFF;

// GXInit reads its default sizes, filter and field settings from this object. It is not const, so
// a change made before GXInit alters those defaults.
extern GXRenderModeObj GXNtsc480IntDf;

extern "C" {

// Vertex description, texture-coordinate generation, primitive size.
void GXSetVtxDesc(GXAttr attr, uint32_t type);
// The list must not be null. Attributes it does not name keep their earlier setting, so call
// GXClearVtxDesc first for a fresh description.
void GXSetVtxDescv(const GXVtxDescList* list);
// Leaves the position as the one enabled attribute. Vertex formats are kept separately and stay as
// they were.
void GXClearVtxDesc();
// Valid formats are 0-7. A call with another number is refused, and the accepted change reaches
// the stream at the next flush.
void GXSetVtxAttrFmt(uint32_t vtxfmt, GXAttr attr, uint32_t cnt, uint32_t type, uint8_t frac);
// Applies a whole list to one format, so the format is sent once at the next flush however many
// entries there are.
void GXSetVtxAttrFmtv(uint32_t vtxfmt, const GXVtxAttrFmtList* list);
// Sends at once, with the base address and size in one command and the stride in another.
// GX_VA_NBT shares the slot of the normals.
void GXSetArray(GXAttr attr, const void* data, uint32_t size, uint8_t stride, bool littleEndian);
void GXInvalidateVtxCache();
// Needs dst in 0-7. The generator words go out at once, with mtx and postMtx cut to six bits each:
// the default postMtx of 125 is sent as 61.
void GXSetTexCoordGen2(uint32_t dst, uint32_t func, uint32_t src, uint32_t mtx, bool normalize, uint32_t postMtx);
void GXSetNumTexGens(uint8_t n);
void GXSetLineWidth(uint8_t width, uint32_t texOffsets);
// Leaves the line width untouched, although both live in the same register word.
void GXSetPointSize(uint8_t size, uint32_t texOffsets);
// The two flags share a word with the texture scale of that coordinate, which later texture
// updates rewrite without disturbing them.
void GXEnableTexOffsets(uint32_t coord, bool line, bool point);

// Transform.
void GXSetProjection(const float m[4][4], uint32_t type);
void GXSetProjectionv(const float v[7]);
void GXLoadPosMtxImm(const float m[3][4], uint32_t id);
void GXLoadPosMtxIndx(uint16_t index, uint32_t id);
void GXLoadNrmMtxImm(const float m[3][4], uint32_t id);
void GXLoadNrmMtxIndx3x3(uint16_t index, uint32_t id);
// The row count is left open in the type, so the caller must supply as many rows as the matrix
// type calls for. GXInit passes three rows with type 0.
void GXLoadTexMtxImm(const float m[][4], uint32_t id, uint32_t type);
void GXSetCurrentMtx(uint32_t id);
// GXSetTexCoordGen2 calls this with dst + 1 once it has stored the new matrix index in the record.
void __GXSetMatrixIndex(uint32_t attr);
void GXSetViewportJitter(float left, float top, float width, float height, float nearz, float farz, uint32_t field);
void GXSetViewport(float left, float top, float width, float height, float nearz, float farz);
void GXSetZScaleOffset(float scale, float offset);
// Takes the matrix, projection and viewport as arguments, so a caller can project a point with
// values other than those currently set.
void GXProject(float x, float y, float z, const float mtx[3][4], const float projection[7], const float viewport[6],
               float* sx, float* sy, float* sz);

// Lighting and colour channels.
void GXInitLightAttn(GXLightObject* obj, float a0, float a1, float a2, float k0, float k1, float k2);
void GXInitLightAttnA(GXLightObject* obj, float a0, float a1, float a2);
void GXInitLightAttnK(GXLightObject* obj, float k0, float k1, float k2);
void GXInitLightSpot(GXLightObject* obj, float cutoff, uint32_t spotFn);
void GXInitLightDistAttn(GXLightObject* obj, float refDist, float refBrightness, uint32_t distFn);
void GXInitLightPos(GXLightObject* obj, float x, float y, float z);
void GXInitLightDir(GXLightObject* obj, float nx, float ny, float nz);
void GXInitSpecularDir(GXLightObject* obj, float nx, float ny, float nz);
void GXInitSpecularDirHA(GXLightObject* obj, float nx, float ny, float nz, float hx, float hy, float hz);
void GXInitLightColor(GXLightObject* obj, GXColor color);
void GXLoadLightObjImm(const GXLightObject* obj, uint32_t light);
void GXSetChanAmbColor(uint32_t chan, GXColor color);
void GXSetChanMatColor(uint32_t chan, GXColor color);
void GXSetNumChans(uint8_t n);
void GXSetChanCtrl(uint32_t chan, bool enable, uint32_t ambSource, uint32_t matSource, uint32_t lightMask,
                   uint32_t diffFn, uint32_t attnFn);

// Culling, clipping, scissor.
void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void GXSetScissorBoxOffset(int32_t x, int32_t y);
// Changes the record only, so the new mode waits for the next flush.
void GXSetCullMode(uint32_t mode);
// Sent at once, without a copy in the record.
void GXSetClipMode(uint32_t mode);
// Takes effect in stream order without a flush, unlike the other genMode setters here.
void GXSetCoPlanar(bool enable);

// Texture environment.
void GXSetTevColorIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void GXSetTevAlphaIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void GXSetTevColorOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg);
void GXSetTevAlphaOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg);
void GXSetTevOp(uint32_t stage, uint32_t mode);
void GXSetTevColor(uint32_t id, GXColor c);
void GXSetTevColorS10(uint32_t id, GXColorS10 c);
void GXSetTevKColor(uint32_t id, GXColor c);
void GXSetTevKColorSel(uint32_t stage, uint32_t sel);
void GXSetTevKAlphaSel(uint32_t stage, uint32_t sel);
void GXSetTevSwapMode(uint32_t stage, uint32_t rasSel, uint32_t texSel);
void GXSetTevSwapModeTable(uint32_t table, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
void GXSetAlphaCompare(uint32_t comp0, uint8_t ref0, uint32_t op, uint32_t comp1, uint8_t ref1);
void GXSetTevOrder(uint32_t stage, uint32_t coord, uint32_t map, uint32_t color);
void GXSetNumTevStages(uint8_t n);
void GXSetZTexture(uint32_t op, uint32_t fmt, uint32_t bias);

// Indirect texturing.
void GXSetNumIndStages(uint8_t n);
void GXSetIndTexOrder(uint32_t indStage, uint32_t texCoord, uint32_t texMap);
void GXSetIndTexCoordScale(uint32_t indStage, uint32_t scaleS, uint32_t scaleT);
void GXSetIndTexMtx(uint32_t mtxId, const float m[2][3], int8_t scaleExp);
void GXSetTevIndirect(uint32_t tevStage, uint32_t indStage, uint32_t format, uint32_t biasSel, uint32_t mtxSel,
                      uint32_t wrapS, uint32_t wrapT, bool addPrev, bool utcLod, uint32_t alphaSel);
void GXSetTevDirect(uint32_t tevStage);
void GXSetTevIndWarp(uint32_t tevStage, uint32_t indStage, bool signedOffset, bool replaceMode, uint32_t mtxSel);
void GXSetTevIndRepeat(uint32_t tevStage);
void GXSetTevIndBumpXYZ(uint32_t tevStage, uint32_t indStage, uint32_t mtxSel);
void GXSetTevIndBumpST(uint32_t tevStage, uint32_t indStage, uint32_t mtxSel);
void GXSetTevIndTile(uint32_t tevStage, uint32_t indStage, uint16_t tileSizeS, uint16_t tileSizeT,
                     uint16_t tileSpacingS, uint16_t tileSpacingT, uint32_t format, uint32_t mtxSel, uint32_t biasSel,
                     uint32_t alphaSel);

// Pixel operations.
void GXSetFog(uint32_t type, float startZ, float endZ, float nearZ, float farZ, GXColor color);
void GXSetFogColor(GXColor color);
void GXSetFogRangeAdj(bool enable, uint16_t center, const uint16_t* table);
void GXSetBlendMode(uint32_t type, uint32_t srcFactor, uint32_t dstFactor, uint32_t logicOp);
void GXSetColorUpdate(bool enable);
void GXSetAlphaUpdate(bool enable);
void GXSetDither(bool enable);
void GXSetDstAlpha(bool enable, uint8_t alpha);
void GXSetZMode(bool compare, uint32_t func, bool update);
void GXSetZCompLoc(bool beforeTex);
void GXSetPixelFmt(uint32_t pixelFmt, uint32_t zFmt);
void GXSetFieldMask(bool odd, bool even);
void GXSetFieldMode(bool fieldMode, bool halfAspect);
void GXPokeAlphaRead(uint32_t mode);

// Texture and palette objects.
void GXInitTexObj(GXTexObj* obj, const void* image, uint16_t width, uint16_t height, uint32_t format, uint32_t wrapS,
                  uint32_t wrapT, bool mipmap);
void GXInitTexObjCI(GXTexObj* obj, const void* image, uint16_t width, uint16_t height, uint32_t format, uint32_t wrapS,
                    uint32_t wrapT, bool mipmap, uint32_t tlut);
void GXInitTexObjLOD(GXTexObj* obj, uint32_t minFilt, uint32_t magFilt, float minLod, float maxLod, float lodBias,
                     bool biasClamp, bool edgeLod, uint32_t maxAniso);
void GXInitTexObjData(GXTexObj* obj, const void* image);
void GXInitTexObjWrapMode(GXTexObj* obj, uint32_t wrapS, uint32_t wrapT);
void GXInitTexObjTlut(GXTexObj* obj, uint32_t tlut);
void GXInitTexObjFilter(GXTexObj* obj, uint32_t minFilt, uint32_t magFilt);
void GXInitTexObjMinLOD(GXTexObj* obj, float lod);
void GXInitTexObjMaxLOD(GXTexObj* obj, float lod);
void GXInitTexObjLODBias(GXTexObj* obj, float bias);
void GXInitTexObjBiasClamp(GXTexObj* obj, bool enable);
void GXInitTexObjEdgeLOD(GXTexObj* obj, bool enable);
void GXInitTexObjMaxAniso(GXTexObj* obj, uint32_t aniso);
void GXInitTexObjUserData(GXTexObj* obj, void* userData);
void* GXGetTexObjUserData(const GXTexObj* obj);
uint32_t GXGetTexObjMinFilt(const GXTexObj* obj);
uint32_t GXGetTexObjMaxFilt(const GXTexObj* obj);
float GXGetTexObjMinLOD(const GXTexObj* obj);
float GXGetTexObjMaxLOD(const GXTexObj* obj);
float GXGetTexObjLODBias(const GXTexObj* obj);
bool GXGetTexObjBiasClamp(const GXTexObj* obj);
bool GXGetTexObjEdgeLOD(const GXTexObj* obj);
uint32_t GXGetTexObjMaxAniso(const GXTexObj* obj);
void GXGetTexObjLODAll(const GXTexObj* obj, uint32_t* minFilt, uint32_t* magFilt, float* minLod, float* maxLod,
                       float* lodBias, bool* biasClamp, bool* edgeLod, uint32_t* maxAniso);
void GXLoadTexObj(GXTexObj* obj, uint32_t map);
void GXInitTlutObj(GXTlutObj* obj, const void* data, uint32_t format, uint16_t count);
void GXInitTlutObjData(GXTlutObj* obj, const void* data);
void GXLoadTlut(const GXTlutObj* obj, uint32_t slot);
void __GXFlushTextureState();
void GXInitTexCacheRegion(void* region, bool is32bMipmap, uint32_t memEven, uint32_t sizeEven, uint32_t memOdd,
                          uint32_t sizeOdd);
void GXInvalidateTexAll();
void GXSetTexCoordScaleManually(uint32_t coord, bool enable, uint16_t ss, uint16_t ts);
void GXSetTexCoordCylWrap(uint32_t coord, bool s, bool t);
void GXSetTexCoordBias(uint32_t coord, bool s, bool t);
uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, bool mipmap, uint8_t maxLod);

// Initialisation, synchronisation, FIFO management.
GXFifoObj* GXInit(void* base, uint32_t size);
// Sends whatever the setters left marked. Calling it before GXInit is allowed and does nothing.
void GXFlush();
// Flushes, adds the draw-done marker and publishes the stream. Use GXDrawDone where the stream has
// to be drained before going on.
void GXSetDrawDone();
void GXDrawDone();
using GXDrawDoneCallback = void (*)();
// The result is whatever the FIFO layer returns when it takes the new callback.
GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback fn);
// The token is dropped, so GXReadDrawSync cannot be used to follow progress: it returns 0 whatever
// was set.
void GXSetDrawSync(uint16_t token);
void GXSetMisc(uint32_t token, uint32_t value);
uint16_t GXReadDrawSync();
void GXPixModeSync();
void GXTexModeSync();
void __GXSendFlushPrim();
// Sends the marked groups and clears the marks. It needs the record to exist, which GXFlush checks
// before calling it.
void __GXSetDirtyState();
// Every pointer is written without a null check. The answers are fixed: readIdle is true and the
// other four are false.
void GXGetGPStatus(bool* overHigh, bool* underLow, bool* readIdle, bool* cmdIdle, bool* breakpoint);
// Writes null through both pointers whatever FIFO is given, so callers must not use the results as
// stream positions.
void GXGetFifoPtrs(const GXFifoObj* fifo, void** read, void** write);
// The pointer is remembered for GXGetCPUFifo and does not redirect the command stream.
void GXSetCPUFifo(GXFifoObj* fifo);
GXFifoObj* GXGetCPUFifo();
void GXSetGPFifo(GXFifoObj* fifo);
GXFifoObj* GXGetGPFifo();
// Leaves the object, the buffer and the size unused.
void GXInitFifoBase(GXFifoObj* fifo, void* base, uint32_t size);
void GXInitFifoPtrs(GXFifoObj* fifo, void* read, void* write);
// Does nothing, so no breakpoint will ever be reported by GXGetGPStatus.
void GXEnableBreakPt(void* breakPt);
void GXDisableBreakPt();
void GXSaveCPUFifo(GXFifoObj* fifo);

}  // extern "C"
