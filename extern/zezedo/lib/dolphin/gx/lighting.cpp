// Light objects, their attenuation, and the colour channels.

#include <bit>
#include <cmath>
#include <numbers>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/dolphin/gx/gx_data.hpp"

using namespace zezedo::gx::console;
namespace fifo = zezedo::gx::fifo;

namespace {

zezedo::RepeatLimit sNoLightSaid{4};

}  // namespace

void GXInitLightAttn(GXLightObject* obj, float a0, float a1, float a2, float k0, float k1, float k2) {
  GXInitLightAttnA(obj, a0, a1, a2);
  GXInitLightAttnK(obj, k0, k1, k2);
}

void GXInitLightAttnA(GXLightObject* obj, float a0, float a1, float a2) {
  obj->a0 = a0;
  obj->a1 = a1;
  obj->a2 = a2;
}

void GXInitLightAttnK(GXLightObject* obj, float k0, float k1, float k2) {
  obj->k0 = k0;
  obj->k1 = k1;
  obj->k2 = k2;
}

// Each function is a quadratic in the cosine x of the angle to the spot's
// axis, 0 at the cutoff cosine cr. Sharp reaches 1 on the axis; ring 1 is 0
// there too and peaks halfway; ring 2 is 1 at the cutoff and falls inwards.
void GXInitLightSpot(GXLightObject* obj, float cutoff, uint32_t spotFn) {
  if (!(cutoff > 0.0f && cutoff <= 90.0f)) spotFn = 0;
  float cr = std::cos(cutoff * std::numbers::pi_v<float> / 180.0f);
  float d = (1.0f - cr) * (1.0f - cr);
  float a0 = 1, a1 = 0, a2 = 0;
  switch (spotFn) {
    case 1:
      a0 = -1000.0f * cr;
      a1 = 1000.0f;
      break;
    case 2:
      a0 = -cr / (1.0f - cr);
      a1 = 1.0f / (1.0f - cr);
      break;
    case 3:
      a0 = 0;
      a1 = -cr / (1.0f - cr);
      a2 = 1.0f / (1.0f - cr);
      break;
    case 4:
      a0 = cr * (cr - 2.0f) / d;
      a1 = 2.0f / d;
      a2 = -1.0f / d;
      break;
    case 5:
      a0 = -4.0f * cr / d;
      a1 = 4.0f * (cr + 1.0f) / d;
      a2 = -4.0f / d;
      break;
    case 6:
      a0 = 1.0f - 2.0f * cr * cr / d;
      a1 = 4.0f * cr / d;
      a2 = -2.0f / d;
      break;
    default:
      break;
  }
  GXInitLightAttnA(obj, a0, a1, a2);
}

// A reference distance or brightness of 0 has no falloff to fit: off.
void GXInitLightDistAttn(GXLightObject* obj, float r, float b, uint32_t distFn) {
  if (!(r > 0.0f) || !(b > 0.0f) || b >= 1.0f) distFn = 0;
  float k1 = 0, k2 = 0;
  switch (distFn) {
    case 1:
      k1 = (1.0f - b) / (r * b);
      break;
    case 2:
      k1 = 0.5f * (1.0f - b) / (r * b);
      k2 = 0.5f * (1.0f - b) / (r * r * b);
      break;
    case 3:
      k2 = (1.0f - b) / (r * r * b);
      break;
    default:
      break;
  }
  GXInitLightAttnK(obj, 1.0f, k1, k2);
}

void GXInitLightPos(GXLightObject* obj, float x, float y, float z) {
  obj->pos[0] = x;
  obj->pos[1] = y;
  obj->pos[2] = z;
}

void GXInitLightDir(GXLightObject* obj, float nx, float ny, float nz) {
  obj->dir[0] = -nx;
  obj->dir[1] = -ny;
  obj->dir[2] = -nz;
}

void GXInitSpecularDir(GXLightObject* obj, float nx, float ny, float nz) {
  GXInitLightPos(obj, -1048576.0f * nx, -1048576.0f * ny, -1048576.0f * nz);
  float h[3] = {-nx, -ny, 1.0f - nz};
  float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  for (int i = 0; i < 3; ++i) obj->dir[i] = length != 0.0f ? h[i] / length : 0.0f;
}

void GXInitSpecularDirHA(GXLightObject* obj, float nx, float ny, float nz, float hx, float hy, float hz) {
  GXInitLightPos(obj, -1048576.0f * nx, -1048576.0f * ny, -1048576.0f * nz);
  obj->dir[0] = hx;
  obj->dir[1] = hy;
  obj->dir[2] = hz;
}

void GXInitLightColor(GXLightObject* obj, GXColor color) { obj->color = color; }

// light is a one-bit mask; a wider one takes its highest light. No bit, or
// one past the eight lights, loads nothing.
void GXLoadLightObjImm(const GXLightObject* obj, uint32_t light) {
  uint32_t index = std::bit_width(light) - 1;
  if (light == 0 || index >= 8) {
    if (sNoLightSaid.allow()) Log.error("GXLoadLightObjImm: light mask 0x{:X} names no light; nothing loaded", light);
    return;
  }
  xf_header(0x600 + 16 * index, 16);
  for (int i = 0; i < 3; ++i) fifo::write_u32(0);
  fifo::write_u32(color_word(obj->color));
  const float rest[12] = {obj->a0,     obj->a1,     obj->a2,     obj->k0,     obj->k1,     obj->k2,
                          obj->pos[0], obj->pos[1], obj->pos[2], obj->dir[0], obj->dir[1], obj->dir[2]};
  for (float v : rest) fifo::write_f32(v);
}

namespace {

// Channels 0 and 2 are colour 0, 1 and 3 colour 1; 4 and 5 set both halves
// of a channel pair and so send twice.
void channel_color(uint32_t chan, GXColor color, uint32_t* copies, uint32_t reg0) {
  bool first = chan == 0 || chan == 2 || chan == 4;
  uint32_t word = color_word(color);
  copies[first ? 0 : 1] = word;
  uint32_t reg = reg0 + (first ? 0 : 1);
  xf(reg, word);
  if (chan == 4 || chan == 5) xf(reg, word);
}

}  // namespace

void GXSetChanAmbColor(uint32_t chan, GXColor color) { channel_color(chan, color, __gx->ambColors, 0x100A); }

void GXSetChanMatColor(uint32_t chan, GXColor color) { channel_color(chan, color, __gx->matColors, 0x100C); }

void GXSetNumChans(uint8_t n) {
  set_field(__gx->genMode, 4, 3, n & 7);
  xf(0x1009, n);
  __gx->dirtyState |= DirtyGenMode;
}

void GXSetChanCtrl(uint32_t chan, bool enable, uint32_t ambSource, uint32_t matSource, uint32_t lightMask,
                   uint32_t diffFn, uint32_t attnFn) {
  if (!in_range("GXSetChanCtrl", "channel", chan, 6)) return;
  uint32_t w = (matSource & 1) | uint32_t(enable) << 1 | (lightMask & 0xF) << 2 | (ambSource & 1) << 6;
  w |= (attnFn == 0 ? 0 : diffFn & 3) << 7;
  w |= uint32_t(attnFn != 2) << 9 | uint32_t(attnFn != 0) << 10;
  w |= ((lightMask >> 4) & 0xF) << 11;
  if (chan == 4 || chan == 5) {
    xf(0x100E + (chan - 4), w);
    xf(0x1010 + (chan - 4), w);
  } else {
    xf(0x100E + chan, w);
  }
}
