/* The demo's graphics library, written after the console's GX: commands go
   through the write-gather pipe into a CPU FIFO that the command processor
   reads; the register values are the hardware's. */
#pragma once
#include "os.h"

typedef float f32;
typedef f32 Mtx[3][4];
typedef f32 Mtx44[4][4];

typedef struct {
  u8 r, g, b, a;
} GXColor;

/* Vertex attributes, in the order a vertex carries them. */
enum {
  GX_VA_PNMTXIDX = 0,
  GX_VA_POS = 9,
  GX_VA_NRM = 10,
  GX_VA_CLR0 = 11,
  GX_VA_CLR1 = 12,
  GX_VA_TEX0 = 13,
};
enum { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };
enum { GX_POS_XY = 0, GX_POS_XYZ = 1, GX_NRM_XYZ = 0, GX_CLR_RGB = 0, GX_CLR_RGBA = 1, GX_TEX_S = 0, GX_TEX_ST = 1 };
enum { GX_U8 = 0, GX_S8 = 1, GX_U16 = 2, GX_S16 = 3, GX_F32 = 4 };
enum { GX_RGB565 = 0, GX_RGB8 = 1, GX_RGBX8 = 2, GX_RGBA4 = 3, GX_RGBA6 = 4, GX_RGBA8 = 5 };

enum {
  GX_QUADS = 0x80,
  GX_TRIANGLES = 0x90,
  GX_TRIANGLESTRIP = 0x98,
  GX_TRIANGLEFAN = 0xA0,
  GX_LINES = 0xA8,
};

/* Matrix slots: position matrices in rows of four words, the texture
   identity the library keeps loaded. */
enum { GX_PNMTX0 = 0, GX_PNMTX1 = 3, GX_IDENTITY = 60 };
enum { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };

/* TEV inputs and modes. */
enum {
  GX_CC_CPREV = 0,
  GX_CC_APREV = 1,
  GX_CC_C0 = 2,
  GX_CC_A0 = 3,
  GX_CC_TEXC = 8,
  GX_CC_TEXA = 9,
  GX_CC_RASC = 10,
  GX_CC_RASA = 11,
  GX_CC_ONE = 12,
  GX_CC_HALF = 13,
  GX_CC_KONST = 14,
  GX_CC_ZERO = 15,
};
enum { GX_CA_APREV = 0, GX_CA_A0 = 1, GX_CA_TEXA = 4, GX_CA_RASA = 5, GX_CA_KONST = 6, GX_CA_ZERO = 7 };
enum { GX_MODULATE, GX_DECAL, GX_BLEND, GX_REPLACE, GX_PASSCLR };
enum { GX_COLOR0A0 = 0, GX_COLOR_NULL = 7 };
enum { GX_TEXMAP_NULL = 0xFF, GX_TEXCOORD_NULL = 0xFF };

/* Blending, depth and alpha compare. */
enum { GX_BM_NONE = 0, GX_BM_BLEND = 1 };
enum {
  GX_BL_ZERO = 0,
  GX_BL_ONE = 1,
  GX_BL_SRCCLR = 2,
  GX_BL_INVSRCCLR = 3,
  GX_BL_SRCALPHA = 4,
  GX_BL_INVSRCALPHA = 5,
  GX_BL_DSTALPHA = 6,
  GX_BL_INVDSTALPHA = 7,
};
enum { GX_NEVER, GX_LESS, GX_EQUAL, GX_LEQUAL, GX_GREATER, GX_NEQUAL, GX_GEQUAL, GX_ALWAYS };

/* Texture formats (the copy formats are the same numbers). */
enum {
  GX_TF_I4 = 0,
  GX_TF_I8 = 1,
  GX_TF_IA4 = 2,
  GX_TF_IA8 = 3,
  GX_TF_RGB565 = 4,
  GX_TF_RGB5A3 = 5,
  GX_TF_RGBA8 = 6,
  GX_TF_C4 = 8,
  GX_TF_C8 = 9,
  GX_TF_CMPR = 14,
};
enum { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };
enum { GX_CLAMP = 0, GX_REPEAT = 1, GX_MIRROR = 2 };

typedef struct {
  u32 mode0, mode1, image0, image3;
  u32 tlut; /* the SETTLUT word; 0 for direct formats */
  u16 width, height;
} GXTexObj;

/* Set-up: the FIFO (32-byte aligned) and every register the console's
   initialisation writes. */
void GXInit(void* fifo, u32 size);

/* Raw command words, for what the library has no call for. */
void GXWriteBP(u32 reg, u32 value);
void GXWriteCP(u32 reg, u32 value);
void GXWriteXF(u32 addr, u32 n, const u32* values);

void GXSetViewport(f32 x, f32 y, f32 w, f32 h, f32 nearZ, f32 farZ);
void GXSetScissor(u32 x, u32 y, u32 w, u32 h);
void GXSetProjection(const Mtx44 m, int type);
void GXLoadPosMtxImm(const Mtx m, u32 id);
void GXLoadNrmMtxImm(const Mtx m, u32 id);
void GXSetCurrentMtx(u32 id);

void GXClearVtxDesc(void);
void GXSetVtxDesc(u32 attr, u32 type);
void GXSetVtxAttrFmt(u32 fmt, u32 attr, u32 cnt, u32 type, u32 frac);
void GXSetArray(u32 attr, const void* base, u32 stride);
void GXInvalidateVtxCache(void);

void GXBegin(u32 prim, u32 fmt, u16 count);
void GXPosition3f32(f32 x, f32 y, f32 z);
void GXPosition1x16(u16 i);
void GXNormal1x16(u16 i);
void GXTexCoord1x16(u16 i);
void GXColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXTexCoord2f32(f32 s, f32 t);
static inline void GXEnd(void) {}

/* Lighting: one colour channel pair, light 0 as a point light far away. */
void GXSetNumChans(u32 n);
void GXSetChanCtrl(int lit, int vertexMaterial, int vertexAmbient, u32 lightMask);
void GXSetChanMatColor(GXColor c);
void GXSetChanAmbColor(GXColor c);
void GXLoadLight(u32 id, const f32 pos[3], GXColor c);

void GXSetNumTexGens(u32 n);
void GXSetTexCoordGen(u32 coord, u32 texMtx);
void GXSetNumTevStages(u32 n);
void GXSetTevOrder(u32 stage, u32 coord, u32 map, u32 chan);
void GXSetTevOp(u32 stage, int mode);
void GXSetTevColorIn(u32 stage, u32 a, u32 b, u32 c, u32 d);
void GXSetTevAlphaIn(u32 stage, u32 a, u32 b, u32 c, u32 d);
void GXSetTevColor(u32 reg, GXColor c);

void GXSetBlendMode(int mode, int src, int dst);
void GXSetZMode(int enable, int func, int update);
void GXSetAlphaCompare(int comp0, u8 ref0, int comp1, u8 ref1);
void GXSetColorUpdate(int on);

void GXInitTexObj(GXTexObj* t, const void* image, u16 w, u16 h, u32 fmt, u32 wrap, int linear);
void GXInitTexObjTlut(GXTexObj* t, u32 slot, u32 tlutFmt);
/* Bilinear, or the nearest texel (magnified and minified alike). */
void GXSetTexObjFilter(GXTexObj* t, int linear);
void GXLoadTlut(const void* palette, u32 entries, u32 slot);
void GXLoadTexObj(const GXTexObj* t, u32 map, u32 coord);
void GXInvalidateTexAll(void);
u32 GXTexSize(u16 w, u16 h, u32 fmt);

void GXSetCopyClear(GXColor c, u32 z);
void GXSetDispCopySrc(u16 x, u16 y, u16 w, u16 h);
void GXCopyDisp(void* xfb, int clear);
void GXSetTexCopySrc(u16 x, u16 y, u16 w, u16 h);
void GXCopyTex(void* dst, u32 fmt, int clear);

/* Pads the pipe so every command reaches the FIFO. */
void GXFlush(void);
/* Waits until the graphics processor has drawn everything sent. */
void GXDrawDone(void);
extern u32 __gx_finishes;

/* Video: the NTSC 640x480 set-up, the next frame buffer, the flip at the
   next retrace. */
void VISetNextFrameBuffer(void* xfb);
void VIInitFrames(void);
void VIWaitForFrame(void);
