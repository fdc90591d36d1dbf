/* The demo's GX: command encoding, the FIFO and the console's register
   set-up. A DOL starts with every graphics register zero, so GXInit leaves
   nothing to chance: copy filter, swap tables, alpha compare, scissor and
   its offset, TEV defaults, texture coordinate generation, matrices. */
#include "gx.h"

#define GATHER_PIPE 0xCC008000
#define CP_BASE 0xCC000000
#define PE_CTRL 0xCC00100A
#define PI_FIFO 0xCC00300C
#define VI_BASE 0xCC002000
#define VI_DI0 0xCC002030
#define PE_FINISH_ENABLE 0x2
#define PI_PE_FINISH 0x400
#define PE_FINISH_STATUS 0x8

u32 __gx_finishes;

static struct {
  u32 vcdLo, vcdHi;
  u32 vat[8][3];
  int vtxDirty;
  u32 genMode;
  u32 numTexGens, numChans, numTev;
  u32 nrmPresent, clrCount, texCount;
  u32 tevKsel[8];
  u32 cmode0;
  u32 dispX, dispY, dispW, dispH;
  u32 texX, texY, texW, texH;
  u32 clearAR, clearGB, clearZ;
} s_gx;

static inline void wr8(u8 v) { *(volatile u8*)GATHER_PIPE = v; }
static inline void wr16(u16 v) { *(volatile u16*)GATHER_PIPE = v; }
static inline void wr32(u32 v) { *(volatile u32*)GATHER_PIPE = v; }
static inline void wrF(f32 f) {
  union {
    f32 f;
    u32 u;
  } x = {f};
  wr32(x.u);
}
static inline u32 phys(const void* p) { return (u32)p & 0x3FFFFFFF; }
static inline u32 fbits(f32 f) {
  union {
    f32 f;
    u32 u;
  } x = {f};
  return x.u;
}

void GXWriteBP(u32 reg, u32 value) {
  wr8(0x61);
  wr32(reg << 24 | (value & 0xFFFFFF));
}

void GXWriteCP(u32 reg, u32 value) {
  wr8(0x08);
  wr8((u8)reg);
  wr32(value);
}

void GXWriteXF(u32 addr, u32 n, const u32* values) {
  wr8(0x10);
  wr32((n - 1) << 16 | addr);
  for (u32 i = 0; i < n; ++i) wr32(values[i]);
}

static void xf1(u32 addr, u32 v) { GXWriteXF(addr, 1, &v); }

/* The CPU FIFO: the processor interface writes where the command
   processor reads, linked, so every flushed line is executed. */
static void initFifo(void* fifo, u32 size) {
  u32 base = phys(fifo), end = base + size - 4;
  REG32(PI_FIFO) = base;
  REG32(PI_FIFO + 4) = end;
  REG32(PI_FIFO + 8) = base;
  REG16(CP_BASE + 0x02) = 0;
  REG16(CP_BASE + 0x04) = 3; /* clear the watermark flags */
  REG16(CP_BASE + 0x20) = (u16)base;
  REG16(CP_BASE + 0x22) = (u16)(base >> 16);
  REG16(CP_BASE + 0x24) = (u16)end;
  REG16(CP_BASE + 0x26) = (u16)(end >> 16);
  u32 hi = size - 0x4000, lo = size / 2;
  REG16(CP_BASE + 0x28) = (u16)hi;
  REG16(CP_BASE + 0x2A) = (u16)(hi >> 16);
  REG16(CP_BASE + 0x2C) = (u16)lo;
  REG16(CP_BASE + 0x2E) = (u16)(lo >> 16);
  REG16(CP_BASE + 0x30) = 0;
  REG16(CP_BASE + 0x32) = 0;
  REG16(CP_BASE + 0x34) = (u16)base;
  REG16(CP_BASE + 0x36) = (u16)(base >> 16);
  REG16(CP_BASE + 0x38) = (u16)base;
  REG16(CP_BASE + 0x3A) = (u16)(base >> 16);
  REG16(CP_BASE + 0x02) = 0x11; /* read enable, linked to the CPU FIFO */
  /* The gather pipe's address and enable (HID2 bit 30). */
  u32 wpar = GATHER_PIPE & 0x0FFFFFFF, hid2;
  __asm__ volatile("mtspr 921,%0" ::"r"(wpar));
  __asm__ volatile("mfspr %0,920" : "=r"(hid2));
  hid2 |= 0x40000000;
  __asm__ volatile("mtspr 920,%0" ::"r"(hid2));
}

static void identity(Mtx m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

static void writeGenMode(void) {
  u32 v = s_gx.numTexGens | s_gx.numChans << 4 | (s_gx.numTev - 1) << 10;
  GXWriteBP(0x00, v);
}

void GXInit(void* fifo, u32 size) {
  __fill(&s_gx, 0, sizeof s_gx);
  initFifo(fifo, size);
  /* Finishes are polled: enabled at the pixel engine, masked at the
     processor interface. */
  REG16(PE_CTRL) = PE_FINISH_ENABLE | PE_FINISH_STATUS | 0x4;
  REG32(PI_MASK) = REG32(PI_MASK) & ~PI_PE_FINISH;

  /* Command processor: matrix indices, no attributes, every format with
     byte dequantisation and the enhanced vertex cache, arrays cleared. */
  GXWriteCP(0x30, GX_PNMTX0 | GX_IDENTITY << 6 | GX_IDENTITY << 12 | GX_IDENTITY << 18 | (u32)GX_IDENTITY << 24);
  GXWriteCP(0x40, GX_IDENTITY | GX_IDENTITY << 6 | GX_IDENTITY << 12 | GX_IDENTITY << 18);
  for (u32 f = 0; f < 8; ++f) {
    s_gx.vat[f][0] = 1u << 30;
    s_gx.vat[f][1] = 1u << 31;
    s_gx.vat[f][2] = 0;
  }
  s_gx.vtxDirty = 1;
  for (u32 a = 0; a < 16; ++a) {
    GXWriteCP(0xA0 + a, 0);
    GXWriteCP(0xB0 + a, 0);
  }

  /* Transform unit: clipping on, one colour, matrices, lights off, the
     default viewport and an orthographic identity projection. */
  xf1(0x1005, 0);
  xf1(0x1008, 0);
  xf1(0x1009, 1);
  xf1(0x100A, 0x000000FF);
  xf1(0x100B, 0x000000FF);
  xf1(0x100C, 0xFFFFFFFF);
  xf1(0x100D, 0xFFFFFFFF);
  for (u32 c = 0; c < 4; ++c) xf1(0x100E + c, 0);
  xf1(0x1012, 0);
  GXSetCurrentMtx(GX_PNMTX0);
  xf1(0x1019, GX_IDENTITY | GX_IDENTITY << 6 | GX_IDENTITY << 12 | GX_IDENTITY << 18);
  Mtx id;
  identity(id);
  GXLoadPosMtxImm(id, GX_PNMTX0);
  GXLoadNrmMtxImm(id, GX_PNMTX0);
  GXLoadPosMtxImm(id, GX_IDENTITY);
  for (u32 i = 0; i < 8; ++i) {
    GXSetTexCoordGen(i, GX_IDENTITY);
    xf1(0x1050 + i, 61); /* the identity post-transform row */
  }
  GXSetViewport(0, 0, 640, 480, 0, 1);
  Mtx44 ortho = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);

  /* Rasteriser and setup: generation modes, sample pattern, indirect
     stages off, scissor and its offset, line and point width. */
  s_gx.numTexGens = 1;
  s_gx.numChans = 1;
  s_gx.numTev = 1;
  writeGenMode();
  for (u32 r = 0x01; r <= 0x04; ++r) GXWriteBP(r, 0x666666);
  for (u32 r = 0x06; r <= 0x0E; ++r) GXWriteBP(r, 0);
  GXWriteBP(0x0F, 0);
  for (u32 r = 0x10; r <= 0x1F; ++r) GXWriteBP(r, 0);
  GXWriteBP(0x22, 6 | 6 << 8);
  GXWriteBP(0x25, 0);
  GXWriteBP(0x26, 0);
  GXWriteBP(0x27, 0xFFFFFF);
  GXSetScissor(0, 0, 640, 480);
  GXWriteBP(0x59, (342 >> 1) | (342 >> 1) << 10);
  for (u32 c = 0; c < 8; ++c) {
    GXWriteBP(0x30 + 2 * c, 0);
    GXWriteBP(0x31 + 2 * c, 0);
  }

  /* TEV: every stage passes the rasterised colour, orders per stage,
     registers cleared, swap tables RGBA, RRRA, GGGA, BBBA, constant
     selections 1, alpha compare always, z texture and fog off. */
  for (u32 s = 0; s < 16; ++s) {
    GXSetTevOrder(s, s < 8 ? s : GX_TEXCOORD_NULL, s < 8 ? s : GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(s, GX_PASSCLR);
  }
  for (u32 r = 0; r < 4; ++r) {
    GXWriteBP(0xE0 + 2 * r, 0);
    GXWriteBP(0xE1 + 2 * r, 0);
    GXWriteBP(0xE0 + 2 * r, 1u << 23);
    GXWriteBP(0xE1 + 2 * r, 1u << 23);
  }
  static const u8 swaps[8] = {0 | 1 << 2, 2 | 3 << 2, 0 | 0 << 2, 0 | 3 << 2,
                              1 | 1 << 2, 1 | 3 << 2, 2 | 2 << 2, 2 | 3 << 2};
  for (u32 k = 0; k < 8; ++k) {
    s_gx.tevKsel[k] = swaps[k];
    GXWriteBP(0xF6 + k, swaps[k]);
  }
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_ALWAYS, 0);
  GXWriteBP(0xF4, 0);
  GXWriteBP(0xF5, 0);
  for (u32 r = 0xE8; r <= 0xF2; ++r) GXWriteBP(r, 0);

  /* Pixel engine: depth on, no blending, RGB8 with 24-bit depth compared
     before texturing, both fields, the copy defaults. */
  GXSetZMode(1, GX_LEQUAL, 1);
  s_gx.cmode0 = 0x18;
  GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  GXWriteBP(0x42, 0);
  GXWriteBP(0x43, 0x40);
  GXWriteBP(0x44, 3);
  GXWriteBP(0x68, 0);
  GXColor black = {0, 0, 0, 0xFF};
  GXSetCopyClear(black, 0xFFFFFF);
  GXSetDispCopySrc(0, 0, 640, 480);
  GXSetTexCopySrc(0, 0, 640, 480);
  GXWriteBP(0x4E, 0x100);
  /* Copy filter without deflicker: 21, 22, 21 over the centre lines. */
  GXWriteBP(0x53, 0x595000);
  GXWriteBP(0x54, 0x000015);

  /* Texture maps: clamped, point sampled, each in its own cache area. */
  for (u32 m = 0; m < 4; ++m) {
    GXWriteBP(0x80 + m, 0);
    GXWriteBP(0x84 + m, 0);
    GXWriteBP(0x8C + m, (m * 0x8000) >> 5 | 3 << 15 | 3 << 18);
    GXWriteBP(0x90 + m, (0x80000 + m * 0x8000) >> 5 | 3 << 15 | 3 << 18);
  }
  GXFlush();
}

void GXSetViewport(f32 x, f32 y, f32 w, f32 h, f32 nearZ, f32 farZ) {
  const f32 zMax = 16777215.0f;
  u32 v[6] = {fbits(w * 0.5f),
              fbits(-h * 0.5f),
              fbits((farZ - nearZ) * zMax),
              fbits(x + w * 0.5f + 342.0f),
              fbits(y + h * 0.5f + 342.0f),
              fbits(farZ * zMax)};
  GXWriteXF(0x101A, 6, v);
}

void GXSetScissor(u32 x, u32 y, u32 w, u32 h) {
  GXWriteBP(0x20, (y + 342) | (x + 342) << 12);
  GXWriteBP(0x21, (y + h - 1 + 342) | (x + w - 1 + 342) << 12);
}

void GXSetProjection(const Mtx44 m, int type) {
  u32 v[7];
  v[0] = fbits(m[0][0]);
  v[2] = fbits(m[1][1]);
  v[4] = fbits(m[2][2]);
  v[5] = fbits(m[2][3]);
  if (type == GX_PERSPECTIVE) {
    v[1] = fbits(m[0][2]);
    v[3] = fbits(m[1][2]);
  } else {
    v[1] = fbits(m[0][3]);
    v[3] = fbits(m[1][3]);
  }
  v[6] = (u32)type;
  GXWriteXF(0x1020, 7, v);
}

void GXLoadPosMtxImm(const Mtx m, u32 id) {
  u32 v[12];
  for (int i = 0; i < 12; ++i) v[i] = fbits(m[i / 4][i % 4]);
  GXWriteXF(id * 4, 12, v);
}

void GXLoadNrmMtxImm(const Mtx m, u32 id) {
  u32 v[9];
  for (int i = 0; i < 9; ++i) v[i] = fbits(m[i / 3][i % 3]);
  GXWriteXF(0x400 + id * 3, 9, v);
}

void GXSetCurrentMtx(u32 id) {
  u32 v = id | GX_IDENTITY << 6 | GX_IDENTITY << 12 | GX_IDENTITY << 18 | (u32)GX_IDENTITY << 24;
  GXWriteCP(0x30, v);
  xf1(0x1018, v);
}

void GXClearVtxDesc(void) {
  s_gx.vcdLo = s_gx.vcdHi = 0;
  s_gx.vtxDirty = 1;
}

void GXSetVtxDesc(u32 attr, u32 type) {
  if (attr == GX_VA_PNMTXIDX)
    s_gx.vcdLo = (s_gx.vcdLo & ~1u) | (type ? 1 : 0);
  else if (attr >= GX_VA_POS && attr <= GX_VA_CLR1) {
    u32 shift = 9 + 2 * (attr - GX_VA_POS);
    s_gx.vcdLo = (s_gx.vcdLo & ~(3u << shift)) | type << shift;
  } else if (attr >= GX_VA_TEX0 && attr < GX_VA_TEX0 + 8) {
    u32 shift = 2 * (attr - GX_VA_TEX0);
    s_gx.vcdHi = (s_gx.vcdHi & ~(3u << shift)) | type << shift;
  }
  s_gx.vtxDirty = 1;
}

static void setField(u32* w, u32 shift, u32 bits, u32 v) {
  u32 mask = ((1u << bits) - 1) << shift;
  *w = (*w & ~mask) | ((v << shift) & mask);
}

void GXSetVtxAttrFmt(u32 fmt, u32 attr, u32 cnt, u32 type, u32 frac) {
  u32* a = s_gx.vat[fmt];
  switch (attr) {
    case GX_VA_POS:
      setField(&a[0], 0, 1, cnt), setField(&a[0], 1, 3, type), setField(&a[0], 4, 5, frac);
      break;
    case GX_VA_NRM:
      setField(&a[0], 9, 1, cnt), setField(&a[0], 10, 3, type);
      break;
    case GX_VA_CLR0:
      setField(&a[0], 13, 1, cnt), setField(&a[0], 14, 3, type);
      break;
    case GX_VA_CLR1:
      setField(&a[0], 17, 1, cnt), setField(&a[0], 18, 3, type);
      break;
    case GX_VA_TEX0:
      setField(&a[0], 21, 1, cnt), setField(&a[0], 22, 3, type), setField(&a[0], 25, 5, frac);
      break;
    default:
      break;
  }
  s_gx.vtxDirty = 1;
}

void GXSetArray(u32 attr, const void* base, u32 stride) {
  u32 slot = attr - GX_VA_POS;
  GXWriteCP(0xA0 + slot, phys(base));
  GXWriteCP(0xB0 + slot, stride);
}

void GXInvalidateVtxCache(void) { wr8(0x48); }

/* The console sends the vertex formats and the transform unit's counts
   only when a draw needs them. */
static void flushVertexState(void) {
  u32 lo = s_gx.vcdLo, hi = s_gx.vcdHi;
  u32 colors = ((lo >> 13) & 3 ? 1 : 0) + ((lo >> 15) & 3 ? 1 : 0);
  u32 normals = (lo >> 11) & 3 ? 1 : 0;
  u32 texs = 0;
  for (u32 t = 0; t < 8; ++t) texs += (hi >> (2 * t)) & 3 ? 1 : 0;
  GXWriteCP(0x50, lo);
  GXWriteCP(0x60, hi);
  for (u32 f = 0; f < 8; ++f) {
    GXWriteCP(0x70 + f, s_gx.vat[f][0]);
    GXWriteCP(0x80 + f, s_gx.vat[f][1]);
    GXWriteCP(0x90 + f, s_gx.vat[f][2]);
  }
  xf1(0x1008, colors | normals << 2 | texs << 4);
  s_gx.vtxDirty = 0;
}

void GXBegin(u32 prim, u32 fmt, u16 count) {
  if (s_gx.vtxDirty) flushVertexState();
  wr8((u8)(prim | fmt));
  wr16(count);
}

void GXPosition3f32(f32 x, f32 y, f32 z) {
  wrF(x);
  wrF(y);
  wrF(z);
}
void GXPosition1x16(u16 i) { wr16(i); }
void GXNormal1x16(u16 i) { wr16(i); }
void GXTexCoord1x16(u16 i) { wr16(i); }
void GXColor4u8(u8 r, u8 g, u8 b, u8 a) { wr32((u32)r << 24 | (u32)g << 16 | (u32)b << 8 | a); }
void GXTexCoord2f32(f32 s, f32 t) {
  wrF(s);
  wrF(t);
}

void GXSetNumChans(u32 n) {
  s_gx.numChans = n;
  xf1(0x1009, n);
  writeGenMode();
}

/* Colour and alpha of channel 0 alike: diffuse clamped, no attenuation. */
void GXSetChanCtrl(int lit, int vertexMaterial, int vertexAmbient, u32 lightMask) {
  u32 v = (vertexMaterial ? 1 : 0) | (lit ? 2 : 0) | (lightMask & 0xF) << 2 | (vertexAmbient ? 0x40 : 0) |
          (lit ? 2u << 7 : 0) | (lightMask >> 4 & 0xF) << 11;
  xf1(0x100E, v);
  xf1(0x1010, v);
}

static u32 rgba(GXColor c) { return (u32)c.r << 24 | (u32)c.g << 16 | (u32)c.b << 8 | c.a; }
void GXSetChanMatColor(GXColor c) { xf1(0x100C, rgba(c)); }
void GXSetChanAmbColor(GXColor c) { xf1(0x100A, rgba(c)); }

void GXLoadLight(u32 id, const f32 pos[3], GXColor c) {
  u32 v[13] = {rgba(c), fbits(1), 0, 0, fbits(1), 0, 0, fbits(pos[0]), fbits(pos[1]), fbits(pos[2]), 0, 0, 0};
  GXWriteXF(0x603 + id * 16, 13, v);
}

void GXSetNumTexGens(u32 n) {
  s_gx.numTexGens = n;
  xf1(0x103F, n);
  writeGenMode();
}

/* Texture coordinate n from the vertex's coordinate n, two rows. */
void GXSetTexCoordGen(u32 coord, u32 texMtx) {
  xf1(0x1040 + coord, (5 + coord) << 7);
  (void)texMtx;
}

void GXSetNumTevStages(u32 n) {
  s_gx.numTev = n;
  writeGenMode();
}

static u32 s_tref[8];
void GXSetTevOrder(u32 stage, u32 coord, u32 map, u32 chan) {
  u32 enable = map != GX_TEXMAP_NULL;
  u32 v = (enable ? map & 7 : 7) | (coord == GX_TEXCOORD_NULL ? 7 : coord & 7) << 3 | enable << 6 | (chan & 7) << 7;
  u32* r = &s_tref[stage / 2];
  if (stage & 1)
    *r = (*r & 0xFFF) | v << 12;
  else
    *r = (*r & ~0xFFFu) | v;
  GXWriteBP(0x28 + stage / 2, *r);
}

static u32 s_tevColor[16], s_tevAlpha[16];
static void writeTev(u32 stage) {
  GXWriteBP(0xC0 + 2 * stage, s_tevColor[stage]);
  GXWriteBP(0xC1 + 2 * stage, s_tevAlpha[stage]);
}

/* Add, no bias, unit scale, clamped, into the previous-stage register. */
void GXSetTevColorIn(u32 stage, u32 a, u32 b, u32 c, u32 d) {
  s_tevColor[stage] = d | c << 4 | b << 8 | a << 12 | 1u << 19;
  writeTev(stage);
}
void GXSetTevAlphaIn(u32 stage, u32 a, u32 b, u32 c, u32 d) {
  s_tevAlpha[stage] = d << 4 | c << 7 | b << 10 | a << 13 | 1u << 19;
  writeTev(stage);
}

void GXSetTevOp(u32 stage, int mode) {
  switch (mode) {
    case GX_MODULATE:
      GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
      break;
    case GX_DECAL:
      GXSetTevColorIn(stage, GX_CC_RASC, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
      break;
    case GX_BLEND:
      GXSetTevColorIn(stage, GX_CC_RASC, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
      break;
    case GX_REPLACE:
      GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
      break;
    default:
      GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
      GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
      break;
  }
}

/* The colour registers: red and alpha, then blue and green, 11 bits
   signed each. */
void GXSetTevColor(u32 reg, GXColor c) {
  GXWriteBP(0xE0 + 2 * reg, c.r | (u32)c.a << 12);
  GXWriteBP(0xE1 + 2 * reg, c.b | (u32)c.g << 12);
}

void GXSetBlendMode(int mode, int src, int dst) {
  u32 v = s_gx.cmode0 & 0x18; /* keep the update bits */
  v |= (mode == GX_BM_BLEND ? 1 : 0) | (u32)dst << 5 | (u32)src << 8;
  s_gx.cmode0 = v;
  GXWriteBP(0x41, v);
}

void GXSetColorUpdate(int on) {
  s_gx.cmode0 = (s_gx.cmode0 & ~0x8u) | (on ? 0x8 : 0);
  GXWriteBP(0x41, s_gx.cmode0);
}

void GXSetZMode(int enable, int func, int update) {
  GXWriteBP(0x40, (enable ? 1 : 0) | (u32)func << 1 | (update ? 0x10 : 0));
}

/* The two comparisons joined by AND. */
void GXSetAlphaCompare(int comp0, u8 ref0, int comp1, u8 ref1) {
  GXWriteBP(0xF3, ref0 | (u32)ref1 << 8 | (u32)comp0 << 16 | (u32)comp1 << 19);
}

/* Texel blocks: width and height in texels, bytes per block. */
static void blockOf(u32 fmt, u32* bw, u32* bh, u32* bytes) {
  *bytes = 32;
  switch (fmt) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR:
      *bw = 8, *bh = 8;
      break;
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8:
      *bw = 8, *bh = 4;
      break;
    case GX_TF_RGBA8:
      *bw = 4, *bh = 4, *bytes = 64;
      break;
    default:
      *bw = 4, *bh = 4;
      break;
  }
}

u32 GXTexSize(u16 w, u16 h, u32 fmt) {
  u32 bw, bh, bytes;
  blockOf(fmt, &bw, &bh, &bytes);
  return ((w + bw - 1) / bw) * ((h + bh - 1) / bh) * bytes;
}

void GXInitTexObj(GXTexObj* t, const void* image, u16 w, u16 h, u32 fmt, u32 wrap, int linear) {
  t->width = w;
  t->height = h;
  t->image0 = (u32)(w - 1) | (u32)(h - 1) << 10 | fmt << 20;
  t->image3 = phys(image) >> 5;
  t->mode0 = wrap | wrap << 2;
  t->mode1 = 0;
  t->tlut = 0;
  GXSetTexObjFilter(t, linear);
}

void GXSetTexObjFilter(GXTexObj* t, int linear) { t->mode0 = (t->mode0 & ~0xF0u) | (linear ? 1u << 4 | 4u << 5 : 0); }

/* Palettes live in the upper half of the odd cache bank, 8 KiB apiece. */
static u32 tlutOffset(u32 slot) { return 0x200 + slot * 16; }

void GXInitTexObjTlut(GXTexObj* t, u32 slot, u32 tlutFmt) { t->tlut = tlutOffset(slot) | tlutFmt << 10; }

void GXLoadTlut(const void* palette, u32 entries, u32 slot) {
  __flush_range((void*)palette, entries * 2);
  GXWriteBP(0x64, phys(palette) >> 5);
  GXWriteBP(0x65, tlutOffset(slot) | ((entries + 15) / 16) << 10);
}

void GXLoadTexObj(const GXTexObj* t, u32 map, u32 coord) {
  GXWriteBP(0x80 + map, t->mode0);
  GXWriteBP(0x84 + map, t->mode1);
  GXWriteBP(0x88 + map, t->image0);
  GXWriteBP(0x94 + map, t->image3);
  if (t->tlut) GXWriteBP(0x98 + map, t->tlut);
  /* The setup unit scales normalised coordinates by the map's size. */
  GXWriteBP(0x30 + 2 * coord, t->width - 1u);
  GXWriteBP(0x31 + 2 * coord, t->height - 1u);
}

void GXSetCopyClear(GXColor c, u32 z) {
  GXWriteBP(0x4F, c.r | (u32)c.a << 8);
  GXWriteBP(0x50, c.b | (u32)c.g << 8);
  GXWriteBP(0x51, z & 0xFFFFFF);
}

void GXSetDispCopySrc(u16 x, u16 y, u16 w, u16 h) { s_gx.dispX = x, s_gx.dispY = y, s_gx.dispW = w, s_gx.dispH = h; }

void GXSetTexCopySrc(u16 x, u16 y, u16 w, u16 h) { s_gx.texX = x, s_gx.texY = y, s_gx.texW = w, s_gx.texH = h; }

static void copySource(u32 x, u32 y, u32 w, u32 h) {
  GXWriteBP(0x49, x | y << 10);
  GXWriteBP(0x4A, (w - 1) | (h - 1) << 10);
}

/* To the external frame buffer as YUYV, two bytes a pixel, clamped at
   both edges. */
void GXCopyDisp(void* xfb, int clear) {
  copySource(s_gx.dispX, s_gx.dispY, s_gx.dispW, s_gx.dispH);
  GXWriteBP(0x4B, phys(xfb) >> 5);
  GXWriteBP(0x4D, s_gx.dispW * 2 / 32);
  GXWriteBP(0x4E, 0x100);
  GXWriteBP(0x52, 3 | (clear ? 1u << 11 : 0) | 1u << 14);
}

/* To a texture in the given format; the format's low three bits and its
   high bit are stored swapped. */
void GXCopyTex(void* dst, u32 fmt, int clear) {
  u32 bw, bh, bytes;
  blockOf(fmt, &bw, &bh, &bytes);
  copySource(s_gx.texX, s_gx.texY, s_gx.texW, s_gx.texH);
  GXWriteBP(0x4B, phys(dst) >> 5);
  GXWriteBP(0x4D, (s_gx.texW + bw - 1) / bw * bytes / 32);
  u32 tp = (fmt & 7) << 1 | (fmt >> 3 & 1);
  GXWriteBP(0x52, 3 | tp << 3 | (clear ? 1u << 11 : 0));
}

void GXFlush(void) {
  for (int i = 0; i < 8; ++i) wr32(0);
}

void GXDrawDone(void) {
  GXWriteBP(0x45, 0x02);
  GXFlush();
  /* The finish shows as the processor interface's cause bit; the mask
     keeps it from interrupting. */
  while (!(REG32(PI_CAUSE) & PI_PE_FINISH)) {
  }
  REG16(PE_CTRL) = (REG16(PE_CTRL) & ~0x4u) | PE_FINISH_STATUS;
  ++__gx_finishes;
}

/* The retrace polled, so the scenes need no interrupts: display
   interrupt 0 at the first line, its status read and cleared. */
void VIInitFrames(void) {
  /* NTSC, interlaced: 240 active lines a field, the console's horizontal
     and vertical timing, 640 pixels a line, each field reading every
     other line of a 640x480 frame buffer. */
  REG16(VI_BASE + 0x02) = 0x0002; /* reset */
  REG16(VI_BASE + 0x00) = 240 << 4 | 6;
  REG32(VI_BASE + 0x04) = 0x476901AD;
  REG32(VI_BASE + 0x08) = 0x02EA5140;
  REG32(VI_BASE + 0x0C) = 0x00030018;
  REG32(VI_BASE + 0x10) = 0x00020019;
  REG32(VI_BASE + 0x14) = 0x410C410C;
  REG32(VI_BASE + 0x18) = 0x40ED40ED;
  REG16(VI_BASE + 0x48) = 40 << 8 | 80;
  REG16(VI_BASE + 0x4A) = 0x0100;
  REG16(VI_BASE + 0x02) = 0x0001; /* enable */
  REG16(VI_DI0) = 0x1000 | 1;
  REG16(VI_DI0 + 2) = 1;
}

void VIWaitForFrame(void) {
  while (!(REG16(VI_DI0) & 0x8000)) {
  }
  REG16(VI_DI0) = REG16(VI_DI0) & 0x7FFF;
}

void VISetNextFrameBuffer(void* xfb) {
  u32 top = phys(xfb), bottom = top + 640 * 2;
  REG32(0xCC00201C) = 1u << 28 | top >> 5;
  REG32(0xCC002024) = 1u << 28 | bottom >> 5;
}
