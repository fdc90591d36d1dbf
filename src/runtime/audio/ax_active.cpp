// Which microcode the game runs, in a file of its own: the host output asks
// it without needing the mixer, and its tests fake the blocks alone.
#include "runtime/audio/ax.h"
#include "runtime/cpu/tables.h"

namespace rt {

bool axDspActive() {
  static const bool active = gameSym("AXInit") != 0;
  return active;
}

}  // namespace rt
