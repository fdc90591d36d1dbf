/* A still picture of GX features whose results are worked out by hand, for
   our program and Dolphin to draw alike: in the top half one light in four
   bands (specular attenuation with the diffuse function off and on, the
   light behind the surface, no attenuation), in the bottom half white
   orthographic fog with the range adjustment, centred a quarter in. */
#include "gx.h"
#include "os.h"

const u32 __copy_table[] = {0, 0, 0};
const u32 __clear_table[] = {0, 0};

static u8 s_fifo[64 * 1024] __attribute__((aligned(32)));
static u8 s_xfb[2][640 * 480 * 2] __attribute__((aligned(32)));
static const f32 s_nrm[2][3] __attribute__((aligned(32))) = {{0, 0, 1}, {0, 0, -1}};

static u32 fbits(f32 f) {
  union {
    f32 f;
    u32 u;
  } x;
  x.f = f;
  return x.u;
}

/* The channel's diffuse function (bits 7-8) and attenuation (bit 9 on,
   bit 10 spot rather than specular), the light's coefficients and
   direction, and the normal. */
struct Band {
  u32 chan;
  f32 cosAtt[3], distAtt[3], dir[3];
  u16 normal;
};
static const struct Band s_bands[4] = {
    {1u << 9, {0, 0, 1}, {8, 0, -7}, {0, 0.6f, 0.8f}, 0},
    {1u << 9 | 2u << 7, {0, 0, 1}, {2, 0, 3}, {0, 0.6f, 0.8f}, 0},
    {1u << 9, {0.5f, 0, 1}, {2, 0, -1}, {0, -0.6f, -0.8f}, 1},
    {1u << 10 | 2u << 7, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, 0},
};

/* A triangle covering the screen at depth one half, every vertex the same
   distance from the light at (1, -1, 2). */
static void cover(u16 normal) {
  GXBegin(GX_TRIANGLES, 0, 3);
  GXPosition3f32(-1, 1, 0), GXNormal1x16(normal);
  GXPosition3f32(3, 1, 0), GXNormal1x16(normal);
  GXPosition3f32(-1, -3, 0), GXNormal1x16(normal);
  GXEnd();
}

static void lightBands(void) {
  GXSetNumChans(1);
  GXColor white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
  GXSetChanMatColor(white);
  GXSetChanAmbColor(black);
  GXSetTevOrder(0, 0xFF, 0xFF, GX_COLOR0A0);
  GXSetTevOp(0, GX_PASSCLR);
  GXWriteBP(0xF1, 0); /* no fog */
  for (u32 k = 0; k < 4; ++k) {
    const struct Band* b = &s_bands[k];
    u32 light[13] = {0xFFFFFFFF,        fbits(b->cosAtt[0]),  fbits(b->cosAtt[1]),  fbits(b->cosAtt[2]),
                     fbits(b->distAtt[0]), fbits(b->distAtt[1]), fbits(b->distAtt[2]), fbits(1),
                     fbits(-1),         fbits(2),             fbits(b->dir[0]),     fbits(b->dir[1]),
                     fbits(b->dir[2])};
    GXWriteXF(0x603, 13, light);
    u32 ctrl = 2u | 1u << 2 | b->chan; /* lit by light 0, register colours */
    GXWriteXF(0x100E, 1, &ctrl);
    GXWriteXF(0x1010, 1, &ctrl);
    GXSetScissor(160 * k, 0, 160, 240);
    cover(b->normal);
  }
}

/* Black under white linear fog of a = 0.5, c = 0: a quarter at the
   centre, more with the distance from it. Factor n of the range table is
   (32 + 16 n) / 64: register i holds factor 2i in bits 12-23 and 2i + 1 in
   bits 0-11. */
static void rangeFog(void) {
  GXSetNumChans(0);
  GXSetTevOrder(0, 0xFF, 0xFF, GX_COLOR_NULL);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO);
  GXWriteBP(0xEE, 126u << 11);               /* a = 0.5 */
  GXWriteBP(0xF1, 1u << 20 | 2u << 21);      /* c = 0, orthographic, linear */
  GXWriteBP(0xF2, 0xFFFFFF);                 /* white */
  GXWriteBP(0xE8, 1u << 10 | (342 + 160));   /* on, centred at x = 160 */
  for (u32 i = 0; i < 5; ++i) GXWriteBP(0xE9 + i, (48 + 32 * i) | (32 + 32 * i) << 12);
  GXSetScissor(0, 240, 640, 240);
  cover(0);
  GXWriteBP(0xE8, 0);
  GXWriteBP(0xF1, 0);
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  GXInit(s_fifo, sizeof s_fifo);
  VIInitFrames();
  VISetNextFrameBuffer(s_xfb[0]);
  GXColor clear = {0, 0, 0, 255};
  GXSetCopyClear(clear, 0xFFFFFF);
  for (u32 frame = 0; frame < 12; ++frame) {
    /* x from -1 to 1 and y from 1 to -1 across the screen; z = 0 at depth
       one half. */
    Mtx44 p;
    __fill(p, 0, sizeof(Mtx44));
    p[0][0] = 1, p[1][1] = 1, p[2][2] = -0.5f, p[2][3] = -0.5f, p[3][3] = 1;
    GXSetProjection(p, GX_ORTHOGRAPHIC);
    Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(id, GX_PNMTX0);
    GXLoadNrmMtxImm(id, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetArray(GX_VA_NRM, s_nrm, 12);
    GXInvalidateVtxCache();
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetZMode(0, GX_ALWAYS, 0);
    lightBands();
    rangeFog();
    GXSetScissor(0, 0, 640, 480);
    GXCopyDisp(s_xfb[frame & 1], 1);
    GXDrawDone();
    VISetNextFrameBuffer(s_xfb[frame & 1]);
    VIWaitForFrame();
  }
  return 0;
}
