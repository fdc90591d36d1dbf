// For programs and tests linked without the disc drive (qv_drive): an empty
// drive. Where qv_drive is linked it comes first and this file is never used.
#include "runtime/hw/hw_calls.h"

namespace rt {

bool discRead(u64, void*, u32) { return false; }
int discNumber() { return 0; }
std::string discPath(int) { return {}; }
bool discInsert(int) { return false; }
std::string discFileAt(u64) { return {}; }

}  // namespace rt
