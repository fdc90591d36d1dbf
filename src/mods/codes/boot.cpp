// The pass at boot (a file of its own, so a test of the start-up order can
// fake it).
#include "mods/codes/codes_internal.h"

namespace rt::mods {

void codesBoot() { codesPass(true); }

}  // namespace rt::mods
