// Per-retrace work and the test picture drawn into each new frame when
// J5_GFX_TEST asks for it.
#include <bit>

#include "gfx/bridge_internal.h"
#include "gfx/state.h"
#include "gfx/textures.h"
#include "runtime/base/log.h"
#include "session/startup_calls.h"

namespace rt::gfx {
namespace {

namespace fifo = zezedo::gx::fifo;

void cpWrite(u8 reg, u32 v) {
  fifo::write_u8(0x08);
  fifo::write_u8(reg);
  fifo::write_u32(v);
}

void xfWrite(u16 addr, std::initializer_list<u32> words) {
  fifo::write_u8(0x10);
  fifo::write_u32(u32(words.size() - 1) << 16 | addr);
  for (u32 w : words) fifo::write_u32(w);
}

void bpWrite(u8 reg, u32 v) {
  fifo::write_u8(0x61);
  fifo::write_u32(u32(reg) << 24 | (v & kBpMaskAll));
}

u32 f(float v) { return std::bit_cast<u32>(v); }

bool s_retraceNoted = false;

}  // namespace

void detail::emitTestPicture() {
  // Clear the whole frame to magenta: colour, alpha and depth.
  aur(zezedo::gx::GX_ZEZEDO_CLEAR_EFB);
  fifo::write_u8(0x0F);
  for (int i = 0; i < 4; ++i) fifo::write_u32(0);
  for (u8 c : {255, 0, 255, 255}) fifo::write_u8(c);
  fifo::write_u32(0x00FFFFFF);
  // Format 0: position XYZ as f32 and colour 0 as RGBA8, both direct.
  cpWrite(0x50, 0x00002200);
  cpWrite(0x60, 0);
  cpWrite(0x70, 0x40016009);
  for (u16 a : {0x1008, 0x1009, 0x100E, 0x1010}) xfWrite(a, {1});
  xfWrite(0x103F, {0});
  for (auto [reg, v] : {std::pair<u8, u32>{0x00, 0x000010},
                        {0xC0, 0x08FFFA},
                        {0xC1, 0x08FFD0},
                        {0x28, 0x00003F},
                        {0x41, 0x000018},
                        {0x40, 0x000000},
                        {0xF3, 0x3F0000}})
    bpWrite(reg, v);
  xfWrite(0x0000, {f(1), 0, 0, 0, 0, f(1), 0, 0, 0, 0, f(1), 0});
  cpWrite(0x30, 0);
  xfWrite(0x1018, {0});
  xfWrite(0x101A, {f(320), f(-240), f(16777215), f(660), f(580), f(16777215)});
  xfWrite(0x1020, {0x3B4CCCCD, f(-1), 0xBB888889, f(1), 0, f(-0.5f), 1});
  bpWrite(0x20, 0x154154);
  bpWrite(0x21, 0x3D3333);
  bpWrite(0x59, 0x0D5B56);
  // A green 440 x 280 quad in 640 x 480 coordinates.
  fifo::write_u8(0x80);
  fifo::write_u16(4);
  for (auto [x, y] : {std::pair<float, float>{100, 100}, {540, 100}, {540, 380}, {100, 380}}) {
    fifo::write_f32(x);
    fifo::write_f32(y);
    fifo::write_f32(0);
    for (u8 c : {0, 255, 0, 255}) fifo::write_u8(c);
  }
  fifo::finish_draw();
}

void vblank() {
  // Retraces count even while the bridge is off, so retrace-range rules
  // line up with the log's retrace numbers.
  countRetrace();
  if (!bridgeEnabled()) return;
  if (!s_retraceNoted) {
    s_retraceNoted = true;
    logf("gfx", "retraces are counted; scripted resizes, hotkeys and the window's event pump are not run yet");
  }
  input::poll();
}

u64 frames() { return frameCounter(); }

// Without zezedo's statistics record there is nothing to report.
std::string stats() { return ""; }

}  // namespace rt::gfx
