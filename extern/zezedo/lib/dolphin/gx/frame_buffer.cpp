/*
 * Turns the frame-buffer copy calls into FIFO commands and does the console's sizing arithmetic on
 * the CPU. Copy source and format have to be in the stream before the write to register 0x52,
 * which each copy call sends last and then publishes. GXGetYScaleFactor searches for a scale by
 * calling GXGetNumXfbLines, so a change to the rounding there alters both results.
 */
#include "zezedo/lib/dolphin/gx/frame_buffer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "zezedo/fifo.hpp"
#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/dolphin/gx/gx_data.hpp"
#include "zezedo/lib/gx/stream/command_processor.hpp"

namespace {

namespace fifo = zezedo::gx::fifo;
using namespace zezedo::gx;

constexpr zezedo::Module Log{"zezedo::gx"};
// Each message has its own limit, so one cannot use up the other's single line per session.
zezedo::RepeatLimit sBadScale{1}, sBadHeight{1};

// The copy word GXCopyTex sends; the console's register copies keep the
// other bits of it.
uint32_t sCopyWord = 0;

void ext(uint16_t sub) {
  fifo::write_u8(GX_CMD_ZEZEDO);
  fifo::write_u16(sub);
}

// The BP load form all the console calls send (0x61).
using zezedo::gx::console::bp;

void four(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  for (uint32_t v : {a, b, c, d}) fifo::write_u32(v);
}

}  // namespace

extern "C" {

void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  ext(GX_ZEZEDO_TEX_COPY_SRC);
  four(left, top, width, height);
}

void GXSetTexCopyDst(uint16_t width, uint16_t height, uint32_t format, bool mipmap) {
  ext(GX_ZEZEDO_TEX_COPY_DST);
  fifo::write_u32(width);
  fifo::write_u32(height);
  fifo::write_u32(format);
  fifo::write_u8(mipmap ? 1 : 0);
}

void GXCopyTex(void* dest, bool clear) {
  ext(GX_ZEZEDO_TEX_COPY_TARGET);
  // A host pointer does not fit in a register word, so it goes ahead as its own 64-bit command.
  fifo::write_u64(uint64_t(reinterpret_cast<uintptr_t>(dest)));
  // Bit 14 set means a display copy, so it is cleared here; bit 11 asks for a clear after the
  // copy. The remaining bits carry over: a word of 0 with clear becomes 0x800.
  sCopyWord = (sCopyWord & ~(1u << 14) & ~(1u << 11)) | (clear ? 1u << 11 : 0);
  bp(0x52, sCopyWord);
  fifo::publish();
}

void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  ext(GX_ZEZEDO_DISP_COPY_SRC);
  four(left, top, width, height);
}

void GXCopyDisp(void*, bool clear) {
  // Builds its own word, 0x4800 with clear, and leaves sCopyWord alone so that the next texture
  // copy keeps its bits.
  bp(0x52, 1u << 14 | (clear ? 1u << 11 : 0));
  fifo::publish();
}

void GXSetCopyClear(GXColor c, uint32_t depth) {
  // The clear colour is split over two registers: alpha 0xFF and red 0x10 go out as 0xFF10, then
  // green and blue likewise. Depth keeps its low 24 bits.
  bp(0x4F, uint32_t(c.a) << 8 | c.r);
  bp(0x50, uint32_t(c.g) << 8 | c.b);
  bp(0x51, depth & 0xFFFFFF);
}

void GXSetDispCopyDst(uint16_t, uint16_t) {}
void GXSetDispCopyFrame2Field(uint32_t) {}
void GXSetCopyClamp(uint32_t) {}
void GXSetCopyFilter(bool, const uint8_t[12][2], bool, const uint8_t[7]) {}
void GXSetDispCopyGamma(uint32_t) {}
uint32_t GXSetDispCopyYScale(float) { return 0; }

uint16_t GXGetNumXfbLines(uint16_t efbHeight, float scale) {
  // A zero (or unusable) scale would divide by zero or overflow the step;
  // it counts as scale 1.
  double step = 256.0 / double(scale);
  if (!std::isfinite(step) || std::fabs(step) >= 2147483648.0) {
    if (sBadScale.allow()) Log.warn("GXGetNumXfbLines: scale {} is unusable, taken as 1", scale);
    step = 256;
  }
  uint32_t i = uint32_t(int32_t(std::trunc(step))) & 0x1FF;
  int64_t e = efbHeight;
  // The step counts 256ths of a source line per output line. At scale 1, 480 lines give 479 * 256
  // / 256 + 1 = 480. Scale 0.5 gives 512, which the 9-bit mask turns into 0, hence the guard
  // against dividing by zero.
  int64_t n = i == 0 ? 1 : (e - 1) * 256 / i + 1;
  if (i >= 129 && i <= 255) {
    // Shifting out the trailing zeros leaves the step's odd part. Step 192 has odd part 3, which
    // divides 480, so the count is 638 + 2 = 640 and not 639.
    uint32_t odd = i >> std::countr_zero(i);
    if (e % odd == 0) n = (e - 1) * 256 / i + 2;
  }
  return uint16_t(std::min<int64_t>(n, 1024));
}

float GXGetYScaleFactor(uint16_t efbHeight, uint16_t xfbHeight) {
  if (efbHeight == 0) {
    if (sBadHeight.allow()) Log.warn("GXGetYScaleFactor: EFB height 0, scale 1");
    return 1;
  }
  auto lines = [&](float s) { return std::min<uint32_t>(GXGetNumXfbLines(efbHeight, s), 1024); };
  float e = efbHeight;
  uint32_t x = xfbHeight;
  float t = float(xfbHeight);
  float s = t / e;
  // Bounded at one line: no count is ever below it.
  while (lines(s) > x && t > 1) {
    t -= 1;
    s = t / e;
  }
  // Counts stop at 1024; a taller XFB would never be reached.
  while (lines(s) < x && t < 65536) {
    t += 1;
    float next = t / e;
    // A candidate that reaches the target is not taken: on this path the result is the last scale
    // tried whose count is still below it.
    if (lines(next) >= x) break;
    s = next;
  }
  return s;
}

void GXAdjustForOverscan(const zezedo::vi::GXRenderModeObj* in, zezedo::vi::GXRenderModeObj* out, uint16_t hor,
                         uint16_t ver) {
  zezedo::vi::GXRenderModeObj m;
  // Working on a copy keeps the fields not adjusted below and lets in and out be the same object.
  std::memcpy(&m, in, sizeof m);
  m.fbWidth = uint16_t(m.fbWidth - 2 * hor);
  // The margin is given in XFB lines and scaled to the EFB: heights 240 and 480 with ver 16 remove
  // 240 * 16 * 2 / 480 = 16 lines.
  if (in->xfbHeight != 0) m.efbHeight = uint16_t(m.efbHeight - m.efbHeight * (ver & 0x7FFF) * 2 / in->xfbHeight);
  bool doubled = m.xFBmode == 1 || (m.viTVmode & 2) != 0;
  // With ver 16, an XFB height of 480 becomes 448 when doubled and 464 otherwise.
  m.xfbHeight = uint16_t(m.xfbHeight - (doubled ? 2 * ver : ver));
  // The origin moves by one margin while the size below loses two, which keeps the picture
  // centred.
  m.viXOrigin = uint16_t(m.viXOrigin + hor);
  m.viYOrigin = uint16_t(m.viYOrigin + ver);
  m.viWidth = uint16_t(m.viWidth - 2 * hor);
  m.viHeight = uint16_t(m.viHeight - 2 * ver);
  std::memcpy(out, &m, sizeof m);
}
}
