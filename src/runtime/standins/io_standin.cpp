// Until the register window exists, register accesses are logged and read 0.
#include "runtime/hw/io.h"
#include "runtime/log.h"

namespace rt {

u32 ioRead(u32 ea, u32 size) {
  logf("io", "read%u %08X (no register window yet)", size * 8, ea);
  return 0;
}

void ioWrite(u32 ea, u32 value, u32 size) {
  logf("io", "write%u %08X = %08X (no register window yet)", size * 8, ea, value);
}

}  // namespace rt
