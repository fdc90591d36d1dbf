// Until the sound microcode emulation lands there are no 8-channel blocks:
// 5.1 and 7.1 play the stereo on the front pair, the rest silent.
#include "runtime/audio/discrete.h"
#include "runtime/base/log.h"

namespace rt {
namespace {
const i16* none() {
  static bool told = false;
  if (!told) {
    told = true;
    logf("audio", "no 8-channel blocks without the microcode emulation: surround plays the stereo in front");
  }
  return nullptr;
}
}  // namespace

const i16* axDiscreteBlock(const u8*, u32) { return none(); }
const i16* musyxDiscreteBlock(const u8*, u32) { return none(); }

}  // namespace rt
