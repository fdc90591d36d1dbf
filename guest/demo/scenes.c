/* The demo's pictures: four scenes of a lit, textured, rotating cube with
   2-D panels of every texture format, blending and depth, and a cube
   covered by a picture drawn into the frame buffer and copied back out as
   a texture. Each frame is copied to one of two external frame buffers,
   which the video interface shows from the next retrace. */
#include "scenes.h"

#include "gx.h"

#define PI_F 3.14159265f
#define RTT_SIZE 128

static u8 s_fifo[256 * 1024] __attribute__((aligned(32)));
static u8 s_xfb[2][640 * 480 * 2] __attribute__((aligned(32)));
static u8 s_rtt[RTT_SIZE * RTT_SIZE * 2] __attribute__((aligned(32)));
static u8 s_texData[96 * 1024] __attribute__((aligned(32)));
static u32 s_texUsed;

enum { kChecker, kRamp, kRing, kGlass, kPhoto, kTiles, kWheel, kTextures };
static const char* const s_texNames[kTextures] = {"tex/checker.tex", "tex/ramp.tex",  "tex/ring.tex", "tex/glass.tex",
                                                  "tex/photo.tex",   "tex/tiles.tex", "tex/wheel.tex"};
static GXTexObj s_tex[kTextures];
static GXTexObj s_rttTex;
static u32 s_loaded;

/* sin and cos by a short series after folding into a quarter turn. */
static f32 sinF(f32 x) {
  while (x > PI_F) x -= 2 * PI_F;
  while (x < -PI_F) x += 2 * PI_F;
  if (x > PI_F / 2) x = PI_F - x;
  if (x < -PI_F / 2) x = -PI_F - x;
  f32 x2 = x * x;
  return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72))));
}
static f32 cosF(f32 x) { return sinF(x + PI_F / 2); }

/* The rotation about y then x, moved to (tx, ty, tz). */
static void modelView(Mtx m, f32 ay, f32 ax, f32 tx, f32 ty, f32 tz) {
  f32 sy = sinF(ay), cy = cosF(ay), sx = sinF(ax), cx = cosF(ax);
  m[0][0] = cy, m[0][1] = 0, m[0][2] = sy, m[0][3] = tx;
  m[1][0] = sx * sy, m[1][1] = cx, m[1][2] = -sx * cy, m[1][3] = ty;
  m[2][0] = -cx * sy, m[2][1] = sx, m[2][2] = cx * cy, m[2][3] = tz;
}

static void perspective(Mtx44 p, f32 cot, f32 aspect, f32 n, f32 f) {
  __fill(p, 0, sizeof(Mtx44));
  p[0][0] = cot / aspect;
  p[1][1] = cot;
  p[2][2] = -n / (f - n);
  p[2][3] = -(f * n) / (f - n);
  p[3][2] = -1;
}

static void ortho(Mtx44 p, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f) {
  __fill(p, 0, sizeof(Mtx44));
  p[0][0] = 2 / (r - l);
  p[0][3] = -(r + l) / (r - l);
  p[1][1] = 2 / (t - b);
  p[1][3] = -(t + b) / (t - b);
  p[2][2] = -1 / (f - n);
  p[2][3] = -f / (f - n);
  p[3][3] = 1;
}

/* The cube: indexed positions, normals and texture coordinates. */
static const f32 s_pos[8][3] __attribute__((aligned(32))) = {{-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
                                                             {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
static const f32 s_nrm[6][3]
    __attribute__((aligned(32))) = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
static const f32 s_uv[4][2] __attribute__((aligned(32))) = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
static const u8 s_faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {1, 5, 6, 2}, {4, 0, 3, 7}, {3, 2, 6, 7}, {4, 5, 1, 0}};

static int loadTexture(u32 k) {
  DVDFile f;
  if (!DVDOpen(s_texNames[k], &f)) return 0;
  u32 len = (f.length + 31) & ~31u;
  if (s_texUsed + len > sizeof s_texData) return 0;
  u8* at = s_texData + s_texUsed;
  if (DVDReadRaw(at, len, f.offset)) return 0;
  const u32* h = (const u32*)at;
  if (h[0] != 0x47585431) return 0; /* "GXT1" */
  u16 w = (u16)(h[1] >> 16), ht = (u16)h[1];
  u32 fmt = h[2], bytes = h[3], tlutFmt = h[4], entries = h[5];
  /* Sizes the header claims must fit the file and the format: an 8-bit
     palette has at most 256 colours. */
  if (w == 0 || ht == 0 || w > 1024 || ht > 1024 || entries > 256) return 0;
  if (32 + bytes + entries * 2 > f.length || bytes < GXTexSize(w, ht, fmt)) return 0;
  s_texUsed += len;
  __flush_range(at, len);
  GXInitTexObj(&s_tex[k], at + 32, w, ht, fmt, GX_REPEAT, 1);
  if (entries) {
    GXLoadTlut(at + 32 + ((bytes + 31) & ~31u), entries, k);
    GXInitTexObjTlut(&s_tex[k], k, tlutFmt);
  }
  return 1;
}

static void drawCube(const Mtx mv, u32 map) {
  GXLoadPosMtxImm(mv, GX_PNMTX0);
  GXLoadNrmMtxImm(mv, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
  GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
  GXSetVtxDesc(GX_VA_TEX0, GX_INDEX16);
  GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetArray(GX_VA_POS, s_pos, 12);
  GXSetArray(GX_VA_NRM, s_nrm, 12);
  GXSetArray(GX_VA_TEX0, s_uv, 8);
  GXInvalidateVtxCache();

  GXSetNumChans(1);
  GXSetChanCtrl(1, 0, 0, 1);
  GXColor white = {255, 255, 255, 255}, ambient = {40, 40, 48, 255};
  GXSetChanMatColor(white);
  GXSetChanAmbColor(ambient);
  const f32 light[3] = {-5000, 8000, 6000};
  GXLoadLight(0, light, white);
  GXSetNumTexGens(1);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, 0, 0, GX_COLOR0A0);
  GXSetTevOp(0, GX_MODULATE);
  GXLoadTexObj(map == ~0u ? &s_rttTex : &s_tex[map], 0, 0);

  GXBegin(GX_QUADS, 0, 24);
  for (u16 f = 0; f < 6; ++f)
    for (u16 v = 0; v < 4; ++v) {
      GXPosition1x16(s_faces[f][v]);
      GXNormal1x16(f);
      GXTexCoord1x16(v);
    }
  GXEnd();
}

/* Direct positions, colours and coordinates in format 1, unlit. */
static void directVertices(void) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(1, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetNumChans(1);
  GXSetChanCtrl(0, 1, 0, 0);
  GXSetNumTexGens(1);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, 0, 0, GX_COLOR0A0);
}

/* 2-D: orthographic pixels. */
static void begin2D(void) {
  Mtx44 p;
  ortho(p, 0, 480, 0, 640, 0, 1);
  GXSetProjection(p, GX_ORTHOGRAPHIC);
  Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(id, GX_PNMTX1);
  GXSetCurrentMtx(GX_PNMTX1);
  directVertices();
}

static void quad(f32 x, f32 y, f32 w, f32 h, f32 z, GXColor c) {
  GXBegin(GX_QUADS, 1, 4);
  GXPosition3f32(x, y, z), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(0, 0);
  GXPosition3f32(x + w, y, z), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(1, 0);
  GXPosition3f32(x + w, y + h, z), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(1, 1);
  GXPosition3f32(x, y + h, z), GXColor4u8(c.r, c.g, c.b, c.a), GXTexCoord2f32(0, 1);
  GXEnd();
}

/* One texel a pixel, each texel's own colour. */
static void panel(u32 map, f32 x, f32 y, f32 size, GXColor c) {
  GXTexObj nearest = s_tex[map];
  GXSetTexObjFilter(&nearest, 0);
  GXLoadTexObj(&nearest, 0, 0);
  GXSetTevOp(0, GX_MODULATE);
  quad(x, y, size, size, -0.1f, c);
}

/* The panels along the bottom: every format the disc carries, blended
   over the scene by their alpha. */
static void overlays(u32 frame) {
  begin2D();
  GXSetZMode(0, GX_ALWAYS, 0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  GXColor white = {255, 255, 255, 255};
  for (u32 k = 0; k < kTextures; ++k) panel(k, 24 + 86 * k, 392, 64, white);
  /* A bar that slides, untextured, half transparent. */
  GXSetTevOp(0, GX_PASSCLR);
  GXColor bar = {255, 220, 40, 128};
  quad(16 + (f32)(frame % 120) * 4, 24, 120, 20, -0.1f, bar);
  GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  GXSetZMode(1, GX_LEQUAL, 1);
}

/* Depth and blending: two translucent panes crossing the cube, drawn
   after it in the scene's depth. */
static void panes(f32 angle) {
  Mtx44 p;
  perspective(p, 1.7320508f, 4.0f / 3.0f, 1, 100);
  GXSetProjection(p, GX_PERSPECTIVE);
  Mtx m;
  modelView(m, angle * 0.5f, 0, 0, 0, -6);
  GXLoadPosMtxImm(m, GX_PNMTX1);
  GXSetCurrentMtx(GX_PNMTX1);
  directVertices();
  GXLoadTexObj(&s_tex[kGlass], 0, 0);
  GXSetTevOp(0, GX_MODULATE);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  GXSetZMode(1, GX_LEQUAL, 0);
  GXColor tint = {255, 255, 255, 255};
  GXBegin(GX_QUADS, 1, 8);
  for (int pane = 0; pane < 2; ++pane) {
    f32 z = pane ? 0.6f : -0.6f;
    GXPosition3f32(-2.2f, -1.4f, z), GXColor4u8(tint.r, tint.g, tint.b, 200), GXTexCoord2f32(0, 1);
    GXPosition3f32(2.2f, -1.4f, z), GXColor4u8(tint.r, tint.g, tint.b, 200), GXTexCoord2f32(1, 1);
    GXPosition3f32(2.2f, 1.4f, z), GXColor4u8(tint.r, tint.g, tint.b, 200), GXTexCoord2f32(1, 0);
    GXPosition3f32(-2.2f, 1.4f, z), GXColor4u8(tint.r, tint.g, tint.b, 200), GXTexCoord2f32(0, 0);
  }
  GXEnd();
  GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  GXSetZMode(1, GX_LEQUAL, 1);
}

/* The picture for the render-to-texture scene: a small spinning cube of
   tiles on a coloured ground, drawn in the top-left corner and copied out
   as RGB565 with a clear, so the frame itself starts clean. */
static void renderToTexture(f32 angle) {
  GXSetViewport(0, 0, RTT_SIZE, RTT_SIZE, 0, 1);
  GXSetScissor(0, 0, RTT_SIZE, RTT_SIZE);
  begin2D();
  GXSetTevOp(0, GX_PASSCLR);
  GXColor ground = {30, 120, 90, 255};
  /* 2-D in the small viewport: the ortho projection spans 640x480. */
  quad(0, 0, 640, 480, -0.9f, ground);
  Mtx44 p;
  perspective(p, 1.7320508f, 1.0f, 1, 100);
  GXSetProjection(p, GX_PERSPECTIVE);
  Mtx mv;
  modelView(mv, -angle * 2, angle, 0, 0, -4);
  drawCube(mv, kTiles);
  GXSetTexCopySrc(0, 0, RTT_SIZE, RTT_SIZE);
  GXCopyTex(s_rtt, GX_TF_RGB565, 1);
  GXSetViewport(0, 0, 640, 480, 0, 1);
  GXSetScissor(0, 0, 640, 480);
}

/* The frame's number in ten squares along the top-left edge, lowest bit
   first, white for one: pictures of the same frame can be found by their
   content whichever renderer drew them. */
static void frameCode(u32 frame) {
  begin2D();
  GXSetZMode(0, GX_ALWAYS, 0);
  GXSetTevOp(0, GX_PASSCLR);
  GXColor one = {255, 255, 255, 255}, zero = {0, 0, 0, 255};
  for (u32 bit = 0; bit < 10; ++bit) quad(8 + 12 * (f32)bit, 8, 8, 8, -0.1f, (frame >> bit) & 1 ? one : zero);
  GXSetZMode(1, GX_LEQUAL, 1);
}

int ScenesInit(void) {
  static u8 ready;
  if (!ready) {
    GXInit(s_fifo, sizeof s_fifo);
    VIInitFrames();
    /* The video interface shows the first frame buffer from the start, as
       an SDK program's video set-up does: the first picture is copied into
       a buffer it already knows. */
    VISetNextFrameBuffer(s_xfb[0]);
    ready = 1;
  }
  s_loaded = 0;
  s_texUsed = 0;
  for (u32 k = 0; k < kTextures; ++k) s_loaded += loadTexture(k);
  GXInitTexObj(&s_rttTex, s_rtt, RTT_SIZE, RTT_SIZE, GX_TF_RGB565, GX_CLAMP, 1);
  GXColor clear = {20, 24, 40, 255};
  GXSetCopyClear(clear, 0xFFFFFF);
  return (int)s_loaded;
}

void ScenesFrame(u32 frame, u32 scene, f32 stickX, f32 stickY) {
  f32 angle = (f32)frame * (2 * PI_F / 240);
  if (scene == kSceneRenderToTexture) renderToTexture(angle);

  Mtx44 p;
  perspective(p, 1.7320508f, 4.0f / 3.0f, 1, 100);
  GXSetProjection(p, GX_PERSPECTIVE);
  Mtx mv;
  modelView(mv, angle, angle * 0.6f, stickX * 2.5f, stickY * 1.8f, scene == kSceneMesh ? -5 : -6);
  drawCube(mv, scene == kSceneRenderToTexture ? ~0u : kChecker);
  if (scene == kSceneDepth) panes(angle);
  if (scene != kSceneMesh) overlays(frame);
  frameCode(frame);

  GXCopyDisp(s_xfb[frame & 1], 1);
  GXDrawDone();
  VISetNextFrameBuffer(s_xfb[frame & 1]);
}
