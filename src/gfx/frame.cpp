// The life of a zezedo frame (opened by the first command after an end,
// closed by a presented copy), the work at every retrace, the window's
// events and the statistics line; and the J5_GFX_TEST picture drawn into
// each new frame when asked for.
#include "gfx/frame.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/bridge_internal.h"
#include "gfx/neighbours.h"
#include "input/hotkeys.h"
#include "input/neighbours.h"
#include "mods/textures/textures.h"
#include "gfx/startup.h"
#include "gfx/state.h"
#include "gfx/textures.h"
#include "platform/sdl/video.h"
#include "runtime/audio/audio.h"
#include "runtime/base/log.h"
#include "runtime/base/quit.h"
#include "runtime/base/timebase.h"
#include "runtime/hw/gfx_calls.h"
#include "runtime/hw/vi.h"
#include "runtime/settings/settings.h"
#include "session/session.h"
#include "session/startup_calls.h"
#include "zezedo/frame.hpp"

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

bool s_inFrame = false;
u64 s_beginTb = 0;
u64 s_lastPollTb = 0;
u64 s_lastEndTb = 0;

struct FrameLog {
  u64 last = 0, windowStart = 0, frames = 0, over = 0, maxInterval = 0, endSum = 0, endMax = 0, drawsSum = 0,
      drawsMax = 0;
  u32 vertMax = 0, idxMax = 0, uniMax = 0, storMax = 0;
};
FrameLog s_log;

struct Resizes {
  bool read = false;
  std::vector<Resize> items;
  u64 start = 0;
  bool started = false;
};
Resizes s_resizes;

f64 ms(u64 ticks) { return f64(ticks) * 1000.0 / f64(kTbHz); }

void frameLogStep(u64 t0, u64 t1, u32 draws) {
  static const u32 seconds = frameLogSeconds(getenv("J5_FRAME_LOG"));
  if (seconds == 0) return;
  FrameLog& l = s_log;
  const f64 rate = viRate();
  const u64 period = rate > 0 ? u64(f64(kTbHz) / rate) : 0;
  if (l.last != 0) {
    if (t1 - l.last > period + period / 2) ++l.over;
    l.maxInterval = std::max(l.maxInterval, t1 - l.last);
  }
  l.last = t1;
  if (l.windowStart == 0) l.windowStart = t1;
  ++l.frames;
  l.endSum += t1 - t0;
  l.endMax = std::max(l.endMax, t1 - t0);
  l.drawsSum += draws;
  l.drawsMax = std::max<u64>(l.drawsMax, draws);
  if (const ZezedoFrameStats* st = detail::startFlags().zezedoUp ? zezedo_get_stats() : nullptr) {
    l.vertMax = std::max(l.vertMax, st->vertexBytes);
    l.idxMax = std::max(l.idxMax, st->indexBytes);
    l.uniMax = std::max(l.uniMax, st->uniformBytes);
    l.storMax = std::max(l.storMax, st->storageBytes);
  }
  if (t1 - l.windowStart < u64(seconds) * kTbHz) return;
  const SyncStats sync = takeSyncStats();
  const f64 n = f64(l.frames);
  logf("frame",
       "%llu frames (%.1f fps), %llu over 1.5 periods, longest %.2f ms; end of frame avg %.2f max %.2f ms; %llu "
       "draws/frame (max %llu); largest frame: verts %u KiB, indices %u KiB, uniforms %u KiB, storage %u KiB; waits "
       "on Zezedo a frame: %.1f syncs %.2f ms, frame start %.2f ms",
       static_cast<unsigned long long>(l.frames), n * f64(kTbHz) / f64(t1 - l.windowStart),
       static_cast<unsigned long long>(l.over), ms(l.maxInterval), ms(l.endSum) / n, ms(l.endMax),
       static_cast<unsigned long long>(l.drawsSum / l.frames), static_cast<unsigned long long>(l.drawsMax),
       l.vertMax / 1024, l.idxMax / 1024, l.uniMax / 1024, l.storMax / 1024, f64(sync.syncs) / n, ms(sync.ticks) / n,
       ms(s_beginTb) / n);
  const u64 last = l.last;
  l = FrameLog{};
  l.last = last;
  l.windowStart = t1;
  s_beginTb = 0;
}

void toggleFullscreen() {
  sdl3::Window* w = zezedo_get_window();
  if (!w) return;
  const bool on = !(sdl3::GetWindowFlags(w) & sdl3::WINDOW_FULLSCREEN);
  sdl3::SetWindowFullscreen(w, on);
  settings::get().fullscreen = on;
  settings::save();
}

void scriptedResize() {
  Resizes& r = s_resizes;
  if (!r.read) {
    r.read = true;
    r.items = parseResizes(getenv("J5_RESIZE"));
  }
  if (r.items.empty()) return;
  const u64 now = tbNow();
  if (!r.started) {
    r.started = true;
    r.start = now;
  }
  if (now - r.start < r.items.front().due) return;
  const Resize item = r.items.front();
  r.items.erase(r.items.begin());
  if (sdl3::Window* w = zezedo_get_window()) {
    logf("gfx", "J5_RESIZE: window %dx%d", item.width, item.height);
    sdl3::SetWindowSize(w, item.width, item.height);
  }
}

}  // namespace

std::vector<Resize> parseResizes(const char* text) {
  std::vector<Resize> out;
  if (!text) return out;
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, ',');
    const std::string item(p, end ? size_t(end - p) : std::strlen(p));
    double seconds = 0;
    int w = 0, h = 0;
    if (std::sscanf(item.c_str(), "%lf:%dx%d", &seconds, &w, &h) == 3 && w >= 160 && h >= 120 && seconds >= 0 &&
        seconds < 1e9)
      out.push_back({u64(seconds * f64(kTbHz)), w, h});
    if (!end) break;
    p = end + 1;
  }
  return out;
}

bool togglesFullscreen(const sdl3::Event& e) {
  if (e.type != sdl3::EVENT_KEY_DOWN || e.key.repeat) return false;
  return e.key.key == sdl3::SDLK_F11 || (e.key.key == sdl3::SDLK_RETURN && (e.key.mod & sdl3::KMOD_ALT));
}

u32 frameLogSeconds(const char* text) {
  if (!text) return 0;
  const long v = strtol(text, nullptr, 10);
  return v >= 2 ? u32(v) : 10;
}

namespace {

// The picture leaves its own vertex format, matrices and modes in zezedo;
// the game's draws that follow expect the game's, which the shadow holds
// (registers the game never wrote keep the picture's).
void restoreAfterTestPicture() {
  const Shadow& s = shadow();
  for (u8 r : {0x50, 0x60, 0x70, 0x30})
    if (bitSet(s.cpValid, r)) cpWrite(r, s.cp[r]);
  auto xfBack = [&](u16 a, u16 n) {
    fifo::write_u8(0x10);
    fifo::write_u32(u32(n - 1) << 16 | a);
    for (u16 i = 0; i < n; ++i) fifo::write_u32(s.xfMem[a + i]);
  };
  for (u16 a : {0x1008, 0x1009, 0x100E, 0x1010, 0x103F, 0x1018}) xfBack(a, 1);
  xfBack(0x0000, 12);
  for (u8 r : {0x00, 0xC0, 0xC1, 0x28, 0x41, 0x40, 0xF3})
    if (bitSet(s.bpValid, r)) bpWrite(r, s.bp[r]);
  if (bitSet(s.bpValid, 0x20) && bitSet(s.bpValid, 0x21)) detail::sendScissor();
  detail::sendViewport();
  detail::sendProjection(false, 0, 0);
}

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
  restoreAfterTestPicture();
}

bool detail::frameOpen() { return s_inFrame; }

void detail::resetFrame() {
  s_inFrame = false;
  s_beginTb = 0;
  s_log = FrameLog{};
}

void detail::ensureFrame() {
  if (s_inFrame) return;
  // Without zezedo (the bridge's own tests) the frame is only the filter's.
  if (!startFlags().zezedoUp) {
    s_inFrame = true;
    frameOpened();
    return;
  }
  pollEvents();
  const u64 t0 = tbNow();
  s_inFrame = zezedo_begin_frame();
  s_beginTb += tbNow() - t0;
  if (!s_inFrame) return;
  frameOpened();
  if (startFlags().testClear) emitTestPicture();
}

void endFrame() {
  if (!s_inFrame) return;
  const bool zezedo = detail::startFlags().zezedoUp;
  menuDraw();
  touchDraw();
  const u64 t0 = tbNow();
  mods::textureFrame(false);
  if (zezedo) zezedo_end_frame();
  mods::textureFrame(true);
  if (zezedo) detail::dumpPresentedFrame();
  const u64 t1 = tbNow();
  const FrameDraws draws = frameDraws();
  frameLogStep(t0, t1, draws.draws);
  diagFramePresented(draws.draws, t1 - t0);
  detail::tilingFrameEnded(frameCounter());
  hudFrameEnd(draws.worldDraws > 19);
  s_inFrame = false;
  s_lastEndTb = tbNow();
  const bool first = frameCounter() == 0;
  detail::countFrameEnded();
  if (!first) {
    if (frameCounter() >= 180 && detail::msaaCheckRunning()) {
      detail::msaaCheckEnd();
      logf("gfx", "4x MSAA: the game's first pictures shown");
    }
  } else {
    if (!detail::msaaNote().empty()) toast(detail::msaaNote(), 8.0);
    if (detail::msaaCheckRunning()) detail::msaaCheckTestSwitch();
  }
}

void pollEvents() {
  s_lastPollTb = tbNow();
  touchScriptTick();
  if (!detail::startFlags().zezedoUp) return;
  const ZezedoEvent* e = zezedo_update();
  for (; e && e->type != ZEZEDO_EVENT_NONE; ++e) {
    if (e->type == ZEZEDO_EVENT_QUIT) {
      logf("gfx", "window closed");
      quitToDesktop();
    }
    if (e->type != ZEZEDO_EVENT_SDL) continue;
    menuEvent(&e->sdl);
    touchEvent(&e->sdl);
    audio::deviceEvent(&e->sdl);
    if (togglesFullscreen(e->sdl)) toggleFullscreen();
  }
}

namespace {

// While the menu is open, a pop-up shows or the touch controls are
// arranged over a game that presents nothing (a pause, a wait, a load), the
// last picture goes out again with them over it, once a retrace. Such a
// frame is no game frame: nothing counts it, and it never waits for the
// device: behind a device slower than the retraces, a wait for a frame slot
// here would stop the game's thread at every retrace, and the game's own
// frames would hardly come.
bool overlayHeld() { return input::menuOpen() || popupShowing() || touchEditing(); }

void presentMenuOver() {
  if (!detail::startFlags().zezedoUp || !overlayHeld()) return;
  if (tbNow() - s_lastEndTb < kTbHz / 20) return;
  if (!zezedo::gfx::frame_slot_free()) return;
  if (s_inFrame) {
    // The game has begun a frame it does not finish: what it drew so far
    // stays in the EFB for the frame that goes on after this one.
    menuDraw();
    touchDraw();
    zezedo_end_frame();
    s_inFrame = zezedo_begin_frame();
    return;
  }
  pollEvents();
  if (!overlayHeld() || !zezedo_begin_frame()) return;
  s_inFrame = true;
  menuDraw();
  touchDraw();
  zezedo_end_frame();
  s_inFrame = false;
}

}  // namespace

void vblank() {
  // Retraces count even while the bridge is off, so retrace-range rules
  // line up with the log's retrace numbers.
  countRetrace();
  if (!bridgeEnabled()) return;
  scriptedResize();
  hotkeys::tick();
  input::poll();
  if (tbNow() - s_lastPollTb > kTbHz / 10) pollEvents();
  presentMenuOver();
}

u64 frames() { return frameCounter(); }

std::string stats() {
  if (!detail::startFlags().zezedoUp) return "";
  const ZezedoFrameStats* st = zezedo_get_stats();
  if (!st) return "";
  const ArrayStats sends = takeArrayStats();
  char line[320];
  std::snprintf(line, sizeof line,
                "zezedo: %u draws (%u merged), pipelines %u queued %u created, %u skipped %u uber draws, %u KiB "
                "verts, %u KiB tex upload; arrays sent: %llu (%llu MiB)",
                st->draws, st->mergedDraws, st->queuedPipelines, st->createdPipelines, st->skippedDraws, st->uberDraws,
                st->vertexBytes / 1024, st->textureUploadBytes / 1024, static_cast<unsigned long long>(sends.sends),
                static_cast<unsigned long long>(sends.bytes >> 20));
  std::string out = line;
  if (mods::loadedTextureCount() != 0) out += "; " + mods::textureStats();
  return out;
}

}  // namespace rt::gfx
