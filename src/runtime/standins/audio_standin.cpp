// Until the host audio output lands: played blocks are noted and dropped.
// A file of its own, so the output replaces it alone.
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
