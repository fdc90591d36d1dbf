#pragma once
// The layer's own calls for its host program: setters of the port's
// display settings (they drain the FIFO and then write the state), calls
// that keep their place among the GX commands (they write extension
// commands), and the readback calls.

#include <cstdint>

#include "zezedo/gx.hpp"

// EFB readback requests and their results, by key.
struct ZezedoReadbackPeekRequest {
  uint64_t key;
  uint32_t kind;  // 0 depth, 1 colour
  uint16_t x, y;
};

struct ZezedoReadbackCopySrc {
  uint64_t key;
  const void* dest;  // the EFB copy's destination pointer
};

struct ZezedoReadbackDest {
  uint64_t key;
  void* buffer;
  uint32_t size;
  bool filled;
};

enum ZezedoViewportPolicy : int32_t {
  ZEZEDO_VIEWPORT_FIT = 0,
  ZEZEDO_VIEWPORT_STRETCH = 1,
  ZEZEDO_VIEWPORT_NATIVE = 2,
};

extern "C" {

void ZezedoSetViewportPolicy(ZezedoViewportPolicy policy);
void ZezedoSetDisplayAspect(float aspect);
void ZezedoSetLetterboxFill(uint8_t mode);
void ZezedoSetColorCorrection(float value);
void ZezedoSetXfbScaleX(float value);
void ZezedoSetForcedAnisotropy(uint32_t value);
void ZezedoSetUberShaders(int32_t mode);
void ZezedoSetHudAnchoring(uint8_t on);
void ZezedoSetHudWindowSide(int32_t side);
void ZezedoSetHudWindowOpening(uint8_t on);
void ZezedoSetHudAimView(uint8_t on);
void ZezedoSetNoLetterbox(uint8_t on);
void ZezedoSetWidenedAspects(const float* values, uint32_t count);
void ZezedoGetRenderSize(uint32_t* width, uint32_t* height);
void ZezedoGXSync();
void ZezedoSetDrawsBlocking(uint8_t flag);

void GXSetViewportRender(float left, float top, float width, float height, float nearZ, float farZ);
void GXSetScissorRender(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void GXSetProjectionFull(const float m[16]);
void GX2SetPolygonOffset(float a, float b, float c, float d, float e);
void GXCreateFrameBuffer(uint32_t width, uint32_t height);
void GXRestoreFrameBuffer();
void GXClear(bool colour, bool alpha, bool depth, zezedo::gx::GXColor value, uint32_t depthValue);
void GXClearSubrect(bool colour, bool alpha, bool depth, zezedo::gx::GXColor value, uint32_t depthValue, uint32_t left,
                    uint32_t top, uint32_t width, uint32_t height);
void GXPushDebugGroup(const char* text);
void GXPopDebugGroup();
void GXInsertDebugMarker(const char* text);

uint64_t ZezedoReadbackCreateStream();
void ZezedoReadbackDestroyStream(uint64_t stream);
bool ZezedoReadbackCapturePeeks(uint64_t stream, const ZezedoReadbackPeekRequest* items, uint32_t count);
bool ZezedoReadbackCaptureCopies(uint64_t stream, const ZezedoReadbackCopySrc* items, uint32_t count);
bool ZezedoReadbackCaptureColor(uint64_t stream, uint64_t key, uint32_t* width, uint32_t* height);
bool ZezedoReadbackGet(uint64_t stream, ZezedoReadbackDest* dests, uint32_t count);
}
