// The console's boot stage, done on the host: the executable's sections, the
// file table and the boot block go into guest memory, then the low-memory
// words the system libraries read. Every address and size comes from the
// disc, so each is checked against the memory before anything is written.
#include <cstring>

#include "mods/filemods/filemods.h"
#include "runtime/base/log.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/trace.h"
#include "session/drive.h"
#include "session/drive_internal.h"

namespace rt {

namespace {

constexpr uint32_t kMemTop = kMem1Cached + kGameMemory;  // 0x81800000
constexpr uint32_t kBi2Size = 0x2000;
// Exception vectors and the system's globals; nothing from the disc goes here
// but the header copy and the low-memory words.
constexpr uint32_t kLowMemEnd = 0x3100;
constexpr int kSections = 18;

// Offset into main memory of [addr, addr + size) at either mirror, when the
// whole range lies in the memory the game is told of.
bool physRange(uint32_t addr, uint32_t size, uint32_t& phys) {
  uint32_t base;
  if (addr >= kMem1Cached && addr < kMem1Cached + kGameMemory)
    base = kMem1Cached;
  else if (addr >= kMem1Uncached && addr < kMem1Uncached + kGameMemory)
    base = kMem1Uncached;
  else
    return false;
  phys = addr - base;
  return uint64_t(phys) + size <= kGameMemory;
}

void store32(uint32_t addr, uint32_t value) {
  if (g_watch) watchStore(addr, value, 4);
  u8* p = physPtr(addr, 4);
  p[0] = u8(value >> 24);
  p[1] = u8(value >> 16);
  p[2] = u8(value >> 8);
  p[3] = u8(value);
}

// Reads disc bytes straight into guest memory already checked to hold them.
bool readToGuest(uint64_t offset, uint32_t addr, uint32_t length) {
  u8* p = physPtr(addr, length);
  if (!p) return false;
  bool ok = discRead(offset, p, length);
  if (ok && g_watch) watchHost(addr, length, "boot");
  return ok;
}

}  // namespace

uint32_t bootDisc() {
  uint8_t h[0x440];
  if (!discRead(0, h, sizeof h)) fatal("cannot read the disc header");
  const std::string& id = gameId();
  if (memcmp(h, id.data(), 6) != 0)
    fatal("this is not Korvath: The Caldrith (USA): game ID %.6s", reinterpret_cast<const char*>(h));
  if (h[7] != gameRevision()) fatal("unsupported disc revision %u (rev %d is supported)", h[7], gameRevision());
  if (h[6] != s_discNow) fatal("this is disc %u of The Caldrith: the game starts from disc 1", h[6] + 1u);

  filemods::gameStarted();
  codepatch::setDiscFiles({discReadDolData, discReadFileData});
  codepatch::boot(logDiscIdentity(h));

  // Where the file table and the boot block go, worked out in 64 bits so a
  // huge maximum cannot wrap below low memory.
  const uint32_t fstMax = be32(h + 0x42C), fstSize = be32(h + 0x428), fstOffset = be32(h + 0x424);
  if (fstSize > fstMax)
    fatal("the disc's file table (%u bytes) is larger than its maximum (%u bytes)", fstSize, fstMax);
  const int64_t fstAt = (int64_t(kMemTop) - fstMax) & ~int64_t(31);
  const int64_t bi2At = (int64_t(kMemTop) - fstMax - kBi2Size) & ~int64_t(31);
  if (bi2At < int64_t(kMem1Cached) + kLowMemEnd)
    fatal("the disc's largest file table (%u bytes) leaves no room for it and the boot block in guest memory", fstMax);
  const uint32_t fstAddr = uint32_t(fstAt), bi2Addr = uint32_t(bi2At);

  uint8_t dol[256];
  const uint32_t dolOffset = be32(h + 0x420);
  if (!discRead(dolOffset, dol, sizeof dol)) fatal("cannot read the DOL header");

  // The copy the game reads must be as sound as the one the drive lists.
  std::vector<uint8_t> fst(fstSize);
  if (!discRead(fstOffset, fst.data(), fstSize)) fatal("cannot read the FST");
  std::string problem = fstProblem(fst);
  if (!problem.empty()) fatal("the disc's file table is damaged: %s", problem.c_str());

  // Every section is checked before the first is loaded, so a bad disc
  // leaves guest memory untouched.
  for (int i = 0; i < kSections; ++i) {
    uint32_t addr = be32(dol + 0x48 + i * 4), size = be32(dol + 0x90 + i * 4), phys = 0;
    if (size == 0) continue;
    if (!physRange(addr, size, phys) || phys < kLowMemEnd)
      fatal("DOL section %d (%u bytes at %08X) does not fit in guest memory", i, size, addr);
    if (phys + uint64_t(size) > bi2Addr - kMem1Cached)
      fatal("DOL section %d (%u bytes at %08X) overlaps the file table and boot block at %08X", i, size, addr, bi2Addr);
  }
  const uint32_t entry = be32(dol + 0xE0);
  uint32_t entryPhys = 0;
  if (!physRange(entry, 4, entryPhys)) fatal("the DOL entry %08X is outside guest memory", entry);

  for (int i = 0; i < kSections; ++i) {
    uint32_t fileAt = be32(dol + i * 4), addr = be32(dol + 0x48 + i * 4), size = be32(dol + 0x90 + i * 4);
    if (size == 0) continue;
    if (!readToGuest(uint64_t(dolOffset) + fileAt, addr, size)) fatal("cannot read DOL section %d", i);
  }

  if (fstSize != 0) memcpy(physPtr(fstAddr, fstSize), fst.data(), fstSize);
  if (g_watch) watchHost(fstAddr, fstSize, "boot");
  readToGuest(0x440, bi2Addr, kBi2Size);

  memcpy(physPtr(kMem1Cached, 32), h, 32);
  if (g_watch) watchHost(kMem1Cached, 32, "boot");

  store32(0x80000020, 0x0D15EA5E);
  store32(0x80000024, 1);
  store32(0x80000028, kGameMemory);
  store32(0x8000002C, 3);
  store32(0x80000030, 0);
  store32(0x80000034, bi2Addr);
  store32(0x80000038, fstAddr);
  store32(0x8000003C, fstMax);
  store32(0x800000CC, 0);
  store32(0x800000D0, 0x01000000);
  store32(0x800000EC, kMemTop);
  store32(0x800000F0, kGameMemory);
  store32(0x800000F4, bi2Addr);
  store32(0x800000F8, 162000000);
  store32(0x800000FC, 486000000);

  logf("boot", "DOL entry %08X, FST at %08X, arena high %08X", entry, fstAddr, bi2Addr);
  return entry;
}

}  // namespace rt
