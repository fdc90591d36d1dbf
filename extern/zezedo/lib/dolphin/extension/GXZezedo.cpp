/*
 * Exposes the renderer's extensions as C functions, which take effect in one of two ways. Some
 * write a command into the FIFO, so it keeps its place among the draws around it. Others drain the
 * FIFO and then change renderer state directly, so the commands already worked off ran with the
 * old value. The readback calls and size queries pass straight through to their own modules.
 */
#include "zezedo/GXZezedo.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zezedo/fifo.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/dolphin/gx/gx_api.hpp"
#include "zezedo/lib/gfx/sink/readback_streams.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/gx/stream/command_processor.hpp"
#include "zezedo/lib/shell/window.hpp"

namespace {

namespace fifo = zezedo::gx::fifo;
using zezedo::gx::g_gxState;

constexpr zezedo::Module Log{"zezedo::gx"};

// Starts an extension command: one opcode byte, then a 16-bit sub-command. No length follows, so
// each caller must write exactly the fields, in the order and widths, that the stream's reader
// expects.
void ext(uint16_t sub) {
  fifo::write_u8(zezedo::gx::GX_CMD_ZEZEDO);
  fifo::write_u16(sub);
}

void write_string(const char* text) {
  // Null is sent like an empty string, as length 0. No terminator is sent in either case.
  size_t n = text ? std::strlen(text) : 0;
  if (n > 0xFFFF) {
    Log.warn("Debug marker size over u16 max, truncating");
    // The length field has 16 bits: a text of 70000 bytes is sent as its first 65535.
    n = 0xFFFF;
  }
  fifo::write_u16(uint16_t(n));
  fifo::write_data(text, uint32_t(n));
}

void write_clear(bool whole, bool colour, bool alpha, bool depth, zezedo::gx::GXColor c, uint32_t depthValue,
                 uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  ext(zezedo::gx::GX_ZEZEDO_CLEAR_EFB);
  // One bit per choice: a whole-surface clear of colour and depth without alpha is 1 + 4 + 8 = 13.
  fifo::write_u8(uint8_t((colour ? 1 : 0) | (alpha ? 2 : 0) | (depth ? 4 : 0) | (whole ? 8 : 0)));
  // The rectangle is written even for a whole clear, which keeps the payload at a fixed 25 bytes:
  // 1 flag byte, 16 for the rectangle, 4 for the colour and 4 for the depth.
  for (uint32_t v : {left, top, width, height}) fifo::write_u32(v);
  for (uint8_t b : {c.r, c.g, c.b, c.a}) fifo::write_u8(b);
  fifo::write_u32(depthValue);
}

}  // namespace

extern "C" {

void ZezedoSetViewportPolicy(ZezedoViewportPolicy policy) { zezedo::gx::set_viewport_policy(policy); }

void ZezedoSetDisplayAspect(float aspect) {
  fifo::drain();
  zezedo::window::set_frame_buffer_display_aspect(aspect);
}

void ZezedoSetLetterboxFill(uint8_t mode) {
  fifo::drain();
  g_gxState.letterboxFill = mode;
}

void ZezedoSetColorCorrection(float value) {
  fifo::drain();
  float v = value;
  // NaN has to go before the min below, whose comparison it would slip through. Infinity becomes 0
  // here and not the upper limit, while a finite 5 ends as 2.
  if (std::isnan(v) || std::isinf(v) || v < 0) v = 0;
  g_gxState.colorCorrection = std::min(v, 2.0f);
}

void ZezedoSetXfbScaleX(float value) {
  fifo::drain();
  // NaN fails the first comparison, so it gives 1 just as zero, negative and infinite values do.
  g_gxState.xfbScaleX = value > 0 && std::isfinite(value) ? value : 1;
}

void ZezedoSetForcedAnisotropy(uint32_t value) {
  fifo::drain();
  // Clamping comes before the narrowing to 16 bits: 65537 becomes 16, where a bare cast would give
  // 1. Zero becomes 1.
  zezedo::gfx::g_forcedAnisotropy = uint16_t(std::clamp<uint32_t>(value, 1, 16));
}

void ZezedoSetUberShaders(int32_t mode) {
  fifo::drain();
  zezedo::gx::g_uberMode = mode < 1 ? 0 : mode == 1 ? 1 : 2;
  // The mode is stored outside g_gxState, so the pipeline bit must be raised here for the change
  // to be noticed.
  g_gxState.dirty |= zezedo::gx::DirtyPipeline;
}

void ZezedoSetHudAnchoring(uint8_t on) {
  fifo::drain();
  g_gxState.hudAnchoring = on;
}

void ZezedoSetHudWindowSide(int32_t side) {
  fifo::drain();
  // Only the sign counts: -5 is stored as -1 and 7 as 1.
  g_gxState.hudWindowSide = side < 0 ? -1 : side > 0 ? 1 : 0;
}

void ZezedoSetHudWindowOpening(uint8_t on) {
  fifo::drain();
  g_gxState.hudWindowOpening = on;
}

void ZezedoSetHudAimView(uint8_t on) {
  fifo::drain();
  g_gxState.hudAimView = on;
}

void ZezedoSetNoLetterbox(uint8_t on) {
  fifo::drain();
  g_gxState.noLetterbox = on;
}

void ZezedoSetWidenedAspects(const float* values, uint32_t count) {
  fifo::drain();
  // At most eight values are kept; a count of 12 stores the first eight. With count 0 the pointer
  // is not read, and the list becomes empty.
  uint32_t n = std::min<uint32_t>(count, 8);
  for (uint32_t i = 0; i < n; ++i) g_gxState.widenedAspects[i] = values[i];
  g_gxState.widenedAspectCount = n;
}

void ZezedoGetRenderSize(uint32_t* width, uint32_t* height) {
  ZezedoWindowSize size = zezedo::window::get_window_size();
  // Either pointer may be null when the caller wants only one dimension. Both values come from the
  // same record.
  if (width) *width = size.fbWidth;
  if (height) *height = size.fbHeight;
}

void ZezedoGXSync() {
  GXFlush();
  // Publishing comes before the drain so that the drain covers what has been written up to this
  // call.
  fifo::publish();
  fifo::drain();
}

void ZezedoSetDrawsBlocking(uint8_t flag) {
  ext(zezedo::gx::GX_ZEZEDO_DRAWS_BLOCKING);
  // Sent through the stream without a drain, so the flag applies from this point in command order.
  fifo::write_u8(flag);
}

void GXSetViewportRender(float left, float top, float width, float height, float nearZ, float farZ) {
  ext(zezedo::gx::GX_ZEZEDO_VIEWPORT_RENDER);
  for (float v : {left, top, width, height, nearZ, farZ}) fifo::write_f32(v);
}

void GXSetScissorRender(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  ext(zezedo::gx::GX_ZEZEDO_SCISSOR_RENDER);
  for (uint32_t v : {left, top, width, height}) fifo::write_u32(v);
}

void GXSetProjectionFull(const float m[16]) {
  ext(zezedo::gx::GX_ZEZEDO_PROJECTION_FULL);
  // The sixteen values go out in array order, with no transposing.
  for (int i = 0; i < 16; ++i) fifo::write_f32(m[i]);
}

void GX2SetPolygonOffset(float a, float b, float c, float d, float e) {
  ext(zezedo::gx::GX_ZEZEDO_POLYGON_OFFSET);
  for (float v : {a, b, c, d, e}) fifo::write_f32(v);
}

void GXCreateFrameBuffer(uint32_t width, uint32_t height) {
  ext(zezedo::gx::GX_ZEZEDO_BEGIN_OFFSCREEN);
  fifo::write_u32(width);
  fifo::write_u32(height);
  // Published at once but not drained, so the switch is handed on without this function asking for
  // its completion.
  fifo::publish();
}

void GXRestoreFrameBuffer() {
  ext(zezedo::gx::GX_ZEZEDO_END_OFFSCREEN);
  fifo::publish();
}

void GXClear(bool colour, bool alpha, bool depth, zezedo::gx::GXColor value, uint32_t depthValue) {
  // With the whole bit set, the zero rectangle is only filler.
  write_clear(true, colour, alpha, depth, value, depthValue, 0, 0, 0, 0);
}

void GXClearSubrect(bool colour, bool alpha, bool depth, zezedo::gx::GXColor value, uint32_t depthValue, uint32_t left,
                    uint32_t top, uint32_t width, uint32_t height) {
  write_clear(false, colour, alpha, depth, value, depthValue, left, top, width, height);
}

void GXPushDebugGroup(const char* text) {
  ext(zezedo::gx::GX_ZEZEDO_PUSH_DEBUG_GROUP);
  write_string(text);
}

void GXPopDebugGroup() { ext(zezedo::gx::GX_ZEZEDO_POP_DEBUG_GROUP); }

void GXInsertDebugMarker(const char* text) {
  ext(zezedo::gx::GX_ZEZEDO_DEBUG_MARKER);
  write_string(text);
}

uint64_t ZezedoReadbackCreateStream() { return zezedo::gfx::readback::create_stream(); }
void ZezedoReadbackDestroyStream(uint64_t stream) { zezedo::gfx::readback::destroy_stream(stream); }
bool ZezedoReadbackCapturePeeks(uint64_t stream, const ZezedoReadbackPeekRequest* items, uint32_t count) {
  // The alpha read mode is sampled at the time of this call, so it must be set before the capture.
  return zezedo::gx::readback::capture_peeks(stream, items, count, zezedo::gx::g_peekAlphaReadMode);
}
bool ZezedoReadbackCaptureCopies(uint64_t stream, const ZezedoReadbackCopySrc* items, uint32_t count) {
  return zezedo::gx::readback::capture_copies(stream, items, count);
}
bool ZezedoReadbackCaptureColor(uint64_t stream, uint64_t key, uint32_t* width, uint32_t* height) {
  return zezedo::gfx::readback::capture_color(stream, key, width, height);
}
bool ZezedoReadbackGet(uint64_t stream, ZezedoReadbackDest* dests, uint32_t count) {
  return zezedo::gx::readback::get(stream, dests, count);
}
}
