// For programs and tests linked without the host audio output (qv_audio):
// played blocks are noted and dropped. Where qv_audio is linked it comes
// first and this file is never used; a file of its own, so it goes alone.
#include "runtime/base/log.h"
#include "runtime/hw/hw_calls.h"
#include "runtime/standins/record.h"

namespace rt::audio {

void push(const u8*, u32 frames, u32 rate) {
  standin::record("audio::push");
  static bool told = false;
  if (told) return;
  told = true;
  logf("audio", "no host audio output: blocks of %u frames at %u Hz are dropped", frames, rate);
}

}  // namespace rt::audio
