// Decoding of the register window into blocks, the width rules, and the log
// of register traffic.
#include "runtime/hw/io.h"

#include <bitset>
#include <set>

#include "runtime/base/log.h"
#include "runtime/hw/gx_fifo.h"

namespace rt {

namespace {

constexpr u32 kWindowStart = 0xCC000000;
constexpr u32 kGatherPipe = 0xCC008000;

struct IoState {
  IoHandlers blocks[size_t(IoBlock::Count)];
  bool logAll = false;
  // First read and write of each 16-bit register in 0xCC000000-0xCC00FFFF:
  // one fixed bitmap, so polling loops cost a bit test.
  std::bitset<0x20000> seenIo;
  // Everything else (EFB, aliases): rare, so an ordered set will do.
  std::set<u32> seen;
};

IoState& io() {
  static IoState s;
  return s;
}

struct Target {
  const char* name;
  const IoHandlers* h;  // null: reads 0, writes dropped
  u32 offset;
};

// Bits 12-15 pick the block and the low 12 bits the offset. Block 6 is shared by several devices
// in 1 KB steps: 0xCC006404 gives DI + 1 with offset 4. Bits 16 and up are not checked, so higher
// addresses alias onto the same blocks.
Target decode(u32 ea) {
  if (ea < kWindowStart) return {"EFB", nullptr, 0};
  u32 block = (ea >> 12) & 0xF;
  u32 offset = ea & 0xFFF;
  if (block == 6) {
    block = u32(IoBlock::DI) + ((ea >> 10) & 3);
    offset = ea & 0x3FF;
  } else if (block > 6) {
    return {"unmapped", nullptr, 0};
  }
  const IoHandlers& h = io().blocks[block];
  if (!h.read) return {"unmapped", nullptr, 0};
  return {h.name, &h, offset};
}

void note(const char* name, u32 ea, bool write, u32 value) {
  IoState& s = io();
  if (s.logAll) {
    logf("io", "%s %s %08X = %08X", name, write ? "W" : "R", ea, value);
    return;
  }
  bool first;
  if ((ea >> 16) == (kWindowStart >> 16)) {
    // Four bits are set aside per register and two used: a write to 0xCC00500A takes 0x2805 * 4 +
    // 1 = 0xA015.
    size_t bit = size_t((ea >> 1) & 0x7FFF) * 4 + (write ? 1 : 0);
    first = !s.seenIo.test(bit);
    s.seenIo.set(bit);
  } else {
    first = s.seen.insert((ea & ~1u) | (write ? 1 : 0)).second;
  }
  if (first) logf("io", "first %s of %s reg %08X (%08X)", write ? "write" : "read", name, ea, value);
}

u32 mergeByte(u32 reg, u32 shift, u32 byte) { return (reg & ~(0xFFu << shift)) | ((byte & 0xFF) << shift); }

}  // namespace

// Registers are big-endian: the even byte is the high one, and a 32-bit read joins two registers,
// lower offset on top.
u32 read16dev(RegReader reader, u32 offset, u32 size) {
  if (size == 4) return (reader(offset) & 0xFFFF) << 16 | (reader(offset + 2) & 0xFFFF);
  u32 reg = reader(offset & ~1u) & 0xFFFF;
  if (size == 2) return reg;
  return (offset & 1) ? reg & 0xFF : reg >> 8;
}

u32 read32dev(RegReader reader, u32 offset, u32 size) {
  u32 reg = reader(offset & ~3u);
  if (size == 4) return reg;
  if (size == 2) return (offset & 2) ? reg & 0xFFFF : reg >> 16;
  return (reg >> (24 - 8 * (offset & 3))) & 0xFF;
}

void write16dev(RegWriter16 writer, RegReader reader, u32 offset, u32 value, u32 size) {
  if (size == 4) {
    // The lower offset goes first, so a handler that acts on the second register, as gxCpWrite
    // does at kWpHi, finds both halves stored.
    writer(offset, u16(value >> 16));
    writer(offset + 2, u16(value));
  } else if (size == 2) {
    writer(offset, u16(value));
  } else {
    u32 reg = offset & ~1u;
    // A byte store reads the register first, with any side effect of that read, and writes the
    // other byte back unchanged.
    writer(reg, u16(mergeByte(reader(reg), (offset & 1) ? 0 : 8, value)));
  }
}

void write32dev(RegWriter32 writer, RegReader reader, u32 offset, u32 value, u32 size) {
  if (size == 4) return writer(offset, value);
  u32 reg = offset & ~3u;
  u32 old = reader(reg);
  u32 merged;
  if (size == 2) {
    // With 0x11223344 in the register, storing 0xAABB gives 0xAABB3344 at offset 0 and 0x1122AABB
    // at offset 2.
    merged = (offset & 2) ? (old & 0xFFFF0000) | (value & 0xFFFF) : (old & 0xFFFF) | (value << 16);
  } else {
    merged = mergeByte(old, 24 - 8 * (offset & 3), value);
  }
  writer(reg, merged);
}

void ioRegister(IoBlock block, const IoHandlers& handlers) { io().blocks[size_t(block)] = handlers; }

void ioLogInit(bool logAll) {
  IoState& s = io();
  s.logAll = logAll;
  s.seenIo.reset();
  s.seen.clear();
}

u32 ioRead(u32 ea, u32 size) {
  Target t = decode(ea);
  u32 value = 0;
  // The presence of write16 marks a block as 16-bit for reads too.
  if (t.h) value = t.h->write16 ? read16dev(t.h->read, t.offset, size) : read32dev(t.h->read, t.offset, size);
  note(t.name, ea, false, value);
  return value;
}

void ioWrite(u32 ea, u32 value, u32 size) {
  // Unsigned wrap makes this one compare cover both ends. It must precede decode, which would call
  // block 8 unmapped and drop the store; pipe stores also skip the log.
  if (ea - kGatherPipe < 8) return gxFifoWrite(value, int(size));
  Target t = decode(ea);
  if (t.h) {
    if (t.h->write16)
      write16dev(t.h->write16, t.h->read, t.offset, value, size);
    else if (t.h->write32)
      write32dev(t.h->write32, t.h->read, t.offset, value, size);
  }
  note(t.name, ea, true, value);
}

}  // namespace rt
