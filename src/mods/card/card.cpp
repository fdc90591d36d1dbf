// The card's system area and the GCI form. Every field is big-endian. Of
// each directory and table there are two copies; the valid one with the
// newer update counter is current, and a write puts the new one into both.
#include "mods/card/card.h"

#include <algorithm>
#include <cstring>

namespace rt::card {

namespace {

// Header (block 0).
constexpr u32 kSerial = 0x000;
constexpr u32 kFormatTime = 0x00C;
constexpr u32 kDeviceId = 0x020;
constexpr u32 kSizeMbit = 0x022;
constexpr u32 kHeaderSum = 0x1FC;
// Directory (blocks 1 and 2): the checksum covers everything before it.
constexpr u32 kDirCounter = 0x1FFA;
constexpr u32 kDirSum = 0x1FFC;
// Allocation table (blocks 3 and 4): the checksum covers everything after it.
constexpr u32 kTableSum = 0x0000;
constexpr u32 kTableCounter = 0x0004;
constexpr u32 kTableFree = 0x0006;
constexpr u32 kTableLast = 0x0008;
constexpr u32 kTableSpan = kBlockBytes - 4;
// Directory entry.
constexpr u32 kEntryName = 0x08;
constexpr u32 kEntryNameBytes = 32;
constexpr u32 kEntryModTime = 0x28;
constexpr u32 kEntryFirst = 0x36;
constexpr u32 kEntryBlocks = 0x38;

constexpr u16 kLastLink = 0xFFFF;
constexpr u32 kFreeSlot = 0xFFFFFFFF;

u16 get16(const u8* p) { return u16(p[0] << 8 | p[1]); }
u32 get32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
void put16(u8* p, u32 v) {
  p[0] = u8(v >> 8);
  p[1] = u8(v);
}
void put64(u8* p, u64 v) {
  for (int i = 0; i < 8; ++i) p[i] = u8(v >> (56 - 8 * i));
}

// The checksum pair over `len` bytes of big-endian words; 0xFFFF is kept
// as 0.
struct Pair {
  u16 sum = 0;
  u16 inverse = 0;
};
Pair checksum(const u8* start, u32 len) {
  Pair p;
  for (u32 i = 0; i + 1 < len; i += 2) {
    const u16 w = get16(start + i);
    p.sum = u16(p.sum + w);
    p.inverse = u16(p.inverse + (w ^ 0xFFFF));
  }
  if (p.sum == 0xFFFF) p.sum = 0;
  if (p.inverse == 0xFFFF) p.inverse = 0;
  return p;
}

void setChecksum(const u8* start, u32 len, u8* out) {
  const Pair p = checksum(start, len);
  put16(out, p.sum);
  put16(out + 2, p.inverse);
}

bool checksumOk(const u8* start, u32 len, const u8* stored) {
  const Pair p = checksum(start, len);
  return get16(stored) == p.sum && get16(stored + 2) == p.inverse;
}

u32 blockCount(const Bytes& image) { return u32(image.size() / kBlockBytes); }
// Blocks the allocation table can describe.
u32 tableBlocks(const Bytes& image) { return std::min(blockCount(image), kMaxBlocks); }

const u8* block(const Bytes& image, u32 b) { return image.data() + size_t(b) * kBlockBytes; }
u8* block(Bytes& image, u32 b) { return image.data() + size_t(b) * kBlockBytes; }

bool headerOk(const Bytes& image) {
  if (blockCount(image) < kSystemBlocks) return false;
  const u8* h = image.data();
  return h[kDeviceId] == 0 && h[kDeviceId + 1] == 0 && checksumOk(h, kHeaderSum, h + kHeaderSum);
}

bool dirValid(const u8* d) { return checksumOk(d, kDirSum, d + kDirSum); }
bool tableValid(const u8* t) { return checksumOk(t + 4, kTableSpan, t + kTableSum); }

// The current one of two copies, or null when neither is valid. The second
// wins when its counter is ahead as a signed 16-bit difference, so a
// counter that wrapped still counts as newer.
const u8* current(const u8* first, const u8* second, bool (*valid)(const u8*), u32 counterAt) {
  const bool a = valid(first), b = valid(second);
  if (a && b) return i16(u16(get16(second + counterAt) - get16(first + counterAt))) > 0 ? second : first;
  if (a) return first;
  if (b) return second;
  return nullptr;
}

// The current directory and table; empty reason when both are there.
struct System {
  const u8* dir = nullptr;
  const u8* table = nullptr;
  const char* why = nullptr;
};
System systemArea(const Bytes& image) {
  System s;
  if (!headerOk(image)) {
    s.why = "the card is not formatted";
    return s;
  }
  s.dir = current(block(image, 1), block(image, 2), dirValid, kDirCounter);
  s.table = current(block(image, 3), block(image, 4), tableValid, kTableCounter);
  if (!s.dir || !s.table) s.why = "the card's directory is damaged";
  return s;
}

u16 link(const u8* table, u32 b) { return get16(table + 2 * b); }

}  // namespace

bool isFormatted(const Bytes& image) { return headerOk(image); }

void format(Bytes& image, u64 formatTime) {
  const u32 blocks = blockCount(image);
  if (blocks < kSystemBlocks) return;
  std::fill(image.begin(), image.end(), 0xFF);
  u8* h = image.data();
  // Two steps of the console's generator per byte, the second kept to 15
  // bits; nothing of a console is mixed in.
  u64 r = formatTime;
  for (u32 i = 0; i < 12; ++i) {
    r = (r * 1103515245 + 12345) >> 16;
    h[kSerial + i] = u8(r);
    r = ((r * 1103515245 + 12345) >> 16) & 0x7FFF;
  }
  put64(h + kFormatTime, formatTime);
  std::fill(h + 0x14, h + kSizeMbit, 0);  // SRAM bias, language, reserved, device ID
  put16(h + kSizeMbit, u32(image.size() >> 17));
  put16(h + 0x24, 0);  // encoding
  setChecksum(h, kHeaderSum, h + kHeaderSum);
  for (u32 k = 0; k < 2; ++k) {
    u8* d = block(image, 1 + k);
    put16(d + kDirCounter, k);
    setChecksum(d, kDirSum, d + kDirSum);
    u8* t = block(image, 3 + k);
    std::fill(t, t + kBlockBytes, 0);
    put16(t + kTableCounter, k);
    put16(t + kTableFree, tableBlocks(image) - kSystemBlocks);
    put16(t + kTableLast, kSystemBlocks - 1);
    setChecksum(t + 4, kTableSpan, t + kTableSum);
  }
}

FileInfo info(const u8* entry) {
  FileInfo f;
  f.gameCode.assign(reinterpret_cast<const char*>(entry), 4);
  f.makerCode.assign(reinterpret_cast<const char*>(entry + 4), 2);
  const char* name = reinterpret_cast<const char*>(entry + kEntryName);
  f.fileName.assign(name, strnlen(name, kEntryNameBytes));
  f.modTime = get32(entry + kEntryModTime);
  f.blocks = get16(entry + kEntryBlocks);
  return f;
}

bool validGci(const Bytes& gci, std::string& why) {
  if (gci.size() < kEntryBytes + kBlockBytes) {
    why = "not a GCI file (too small)";
    return false;
  }
  const u32 n = get16(gci.data() + kEntryBlocks);
  if (n == 0 || gci.size() < size_t(n) * kBlockBytes + kEntryBytes) {
    why = "not a GCI file (its size does not match its block count)";
    return false;
  }
  if (get32(gci.data()) == kFreeSlot) {
    why = "not a GCI file (empty directory entry)";
    return false;
  }
  return true;
}

bool listFiles(const Bytes& image, std::vector<Bytes>& files, std::string& why) {
  const System sys = systemArea(image);
  if (sys.why) {
    why = sys.why;
    return false;
  }
  const u32 blocks = tableBlocks(image);
  std::vector<bool> seen;
  for (u32 slot = 0; slot < kEntries; ++slot) {
    const u8* e = sys.dir + slot * kEntryBytes;
    const u32 n = get16(e + kEntryBlocks);
    if (get32(e) == kFreeSlot || n == 0) continue;
    // A file longer than the card, or whose chain comes back to a block it
    // passed, is damaged: left out rather than padded with repeats.
    if (n > blocks - kSystemBlocks) continue;
    Bytes gci(e, e + kEntryBytes);
    gci.reserve(kEntryBytes + size_t(n) * kBlockBytes);
    seen.assign(blocks, false);
    u32 b = get16(e + kEntryFirst), got = 0;
    while (got < n && b >= kSystemBlocks && b < blocks && !seen[b]) {
      seen[b] = true;
      gci.insert(gci.end(), block(image, b), block(image, b) + kBlockBytes);
      if (++got < n) b = link(sys.table, b);
    }
    if (got == n) files.push_back(std::move(gci));
  }
  return true;
}

bool putFile(Bytes& image, const Bytes& gci, std::string& why) {
  if (!validGci(gci, why)) return false;
  const System sys = systemArea(image);
  if (sys.why) {
    why = sys.why;
    return false;
  }
  const u32 blocks = tableBlocks(image);
  Bytes dir(sys.dir, sys.dir + kBlockBytes);
  Bytes table(sys.table, sys.table + kBlockBytes);
  u32 free = get16(table.data() + kTableFree);

  // Replace: every file of the same game ID and whole name field goes.
  int target = -1;
  for (u32 slot = 0; slot < kEntries; ++slot) {
    u8* e = dir.data() + slot * kEntryBytes;
    if (get32(e) == kFreeSlot) continue;
    if (memcmp(e, gci.data(), 6) != 0 || memcmp(e + kEntryName, gci.data() + kEntryName, kEntryNameBytes) != 0)
      continue;
    u32 b = get16(e + kEntryFirst);
    for (u32 i = 0, n = get16(e + kEntryBlocks); i < n && b >= kSystemBlocks && b < blocks; ++i) {
      // A link already free ends a broken chain; it is not counted twice.
      const u16 next = link(table.data(), b);
      if (next == 0) break;
      put16(table.data() + 2 * b, 0);
      ++free;
      b = next;
    }
    std::fill(e, e + kEntryBytes, 0xFF);
    if (target < 0) target = int(slot);
  }
  if (target < 0) {
    for (u32 slot = 0; slot < kEntries && target < 0; ++slot)
      if (get32(dir.data() + slot * kEntryBytes) == kFreeSlot) target = int(slot);
    if (target < 0) {
      why = "the memory card has no free directory entry";
      return false;
    }
  }
  const u32 n = get16(gci.data() + kEntryBlocks);
  if (free < n) {
    why = "not enough free blocks on the memory card (" + std::to_string(n) + " needed, " + std::to_string(free) +
          " free)";
    return false;
  }

  // From the block after the last one allocated, wrapping to the first data
  // block; each data block is looked at once, so none is taken twice.
  std::vector<u32> kept;
  u32 cand = get16(table.data() + kTableLast);
  for (u32 tries = 0; tries < blocks - kSystemBlocks && kept.size() < n; ++tries) {
    cand = cand + 1 > kSystemBlocks - 1 && cand + 1 < blocks ? cand + 1 : kSystemBlocks;
    if (link(table.data(), cand) == 0) kept.push_back(cand);
  }
  if (kept.size() < n) {
    why = "the memory card's allocation table is inconsistent";
    return false;
  }
  for (u32 i = 0; i < n; ++i) put16(table.data() + 2 * kept[i], i + 1 < n ? kept[i + 1] : kLastLink);
  put16(table.data() + kTableFree, std::min<u32>(free - n, 0xFFFF));
  put16(table.data() + kTableLast, kept.back());

  for (u32 i = 0; i < n; ++i) {
    const u8* from = gci.data() + kEntryBytes + size_t(i) * kBlockBytes;
    std::copy(from, from + kBlockBytes, block(image, kept[i]));
  }
  u8* e = dir.data() + target * kEntryBytes;
  std::copy(gci.data(), gci.data() + kEntryBytes, e);
  put16(e + kEntryFirst, kept[0]);
  put16(dir.data() + kDirCounter, get16(dir.data() + kDirCounter) + 1);
  setChecksum(dir.data(), kDirSum, dir.data() + kDirSum);
  put16(table.data() + kTableCounter, get16(table.data() + kTableCounter) + 1);
  setChecksum(table.data() + 4, kTableSpan, table.data() + kTableSum);
  for (u32 k = 0; k < 2; ++k) {
    std::copy(dir.begin(), dir.end(), block(image, 1 + k));
    std::copy(table.begin(), table.end(), block(image, 3 + k));
  }
  return true;
}

}  // namespace rt::card
