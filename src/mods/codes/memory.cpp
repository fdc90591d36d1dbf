// Guest memory as the code engine reads and writes it: byte by byte, never
// a fault, and a store only where the byte changes, so a code that holds a
// value costs nothing once it holds.
#include "mods/codes/codes_internal.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/vm.h"

namespace rt::mods {

namespace {

u8* hostByte(u32 address, bool forWriting) {
  if (isMainMemory(address)) return g_base ? g_base + address : nullptr;
  if (address >= kVmBase && address < kMem1Cached) return vmPeek(address, forWriting);
  return nullptr;
}

}  // namespace

bool isMainMemory(u32 a) {
  return (a >= kMem1Cached && a - kMem1Cached < kMem1Size) || (a >= kMem1Uncached && a - kMem1Uncached < kMem1Size);
}

u32 read8(u32 address) {
  const u8* p = hostByte(address, false);
  return p ? *p : 0;
}
u32 read16(u32 address) { return read8(address) << 8 | read8(address + 1); }
u32 read32(u32 address) { return read16(address) << 16 | read16(address + 2); }

void write8(u32 address, u32 value) {
  // The page's changed bit is set only for a real store.
  const u8* now = hostByte(address, false);
  if (!now || *now == u8(value)) return;
  u8* p = hostByte(address, true);
  if (!p) return;
  *p = u8(value);
  // Reported at the cached address, where the detection keeps the code.
  const u32 folded = foldMirror(address);
  if (inCodeRanges(folded)) codepatch::touched(folded, 1);
}
void write16(u32 address, u32 value) {
  write8(address, value >> 8);
  write8(address + 1, value);
}
void write32(u32 address, u32 value) {
  write16(address, value >> 16);
  write16(address + 2, value);
}

u32 readWidth(u32 address, u32 bytes) {
  return bytes == 1 ? read8(address) : bytes == 2 ? read16(address) : read32(address);
}

void writeWidth(u32 address, u32 value, u32 bytes) {
  if (bytes == 1)
    write8(address, value);
  else if (bytes == 2)
    write16(address, value);
  else
    write32(address, value);
}

}  // namespace rt::mods
