#pragma once
// The calls the display hand-over makes, so tests can count them.
#include "runtime/base/types.h"
#include "runtime/settings/settings.h"

namespace rt::gfx::menu {

struct DisplaySetters {
  void (*frameBufferScale)(float scale);
  void (*displayAspect)(float aspect);
  void (*uberShaders)(int32_t mode);
  void (*anisotropy)(uint32_t level);
  void (*colorCorrection)(float value);
  void (*letterboxFill)(uint8_t on);
  void (*hudAnchoring)(uint8_t on);
  void (*hudWindowSide)(int32_t side);
  void (*hudWindowOpening)(uint8_t on);
  void (*hudAimView)(uint8_t on);
  void (*noLetterbox)(uint8_t on);
  void (*widenedAspects)(const float* values, uint32_t count);
  // The window's size in pixels; false without a window.
  bool (*windowSize)(int* width, int* height);
  void (*fullscreen)(bool on);
  void (*viRate)(int rate);
};
// Null restores zezedo's own; either way the remembered values start over.
void setDisplaySetters(const DisplaySetters* setters);

// The aspect handed over for a setting and a window size in pixels.
float displayAspectFor(settings::Aspect aspect, int width, int height);
float appliedDisplayAspect();
// The letterbox fill for a setting and the last display copy's line count.
bool letterboxFillFor(settings::Aspect aspect, u32 xfbLines);

}  // namespace rt::gfx::menu
