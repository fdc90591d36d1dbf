// Decrypted Action Replay codes, with the meaning Dolphin gives them, and
// OnFrame patch lines.
#include <bit>

#include "mods/codes/codes_internal.h"

namespace rt::mods {

namespace {

// Action Replay's size field (0 byte, 1 halfword, 2 and 3 word) in bytes.
u32 bytesOf(u32 size) { return size == 0 ? 1 : size == 1 ? 2 : 4; }

// The memory side of a 16-bit compare: both bytes from main memory.
u32 readMain16(u32 address) {
  // Each byte is judged alone, so a halfword that straddles the end of main memory keeps its high
  // byte and takes 0 for the low one.
  const u32 hi = isMainMemory(address) ? read8(address) : 0;
  const u32 lo = isMainMemory(address + 1) ? read8(address + 1) : 0;
  return hi << 8 | lo;
}

void writeMain8(u32 address, u32 value) {
  if (isMainMemory(address)) write8(address, value);
}

// Compares memory `m` with the code's `c`: type 1 equal, 2 not equal, 3 and 4 signed less and
// greater, 5 and 6 the same unsigned, 7 any common bit. Size 3 compares as floats, where 5 and 6
// act like 3 and 4; type 7 stays a bit test.
bool holds(u32 t, u32 size, u32 m, u32 c) {
  if (size == 3 && t != 7) {
    const f32 fm = std::bit_cast<f32>(m), fc = std::bit_cast<f32>(c);
    if (t == 1) return fm == fc;
    if (t == 2) return fm != fc;
    return (t == 3 || t == 5) ? fm < fc : fm > fc;
  }
  const u32 bits = size == 0 ? 8 : size == 1 ? 16 : 32;
  // Shifts the sign bit up to bit 31 and back down: byte 0xFF becomes -1, so it is below 1 for
  // type 3 but above it for type 5.
  const i32 sm = bits == 32 ? i32(m) : i32(m << (32 - bits)) >> (32 - bits);
  const i32 sc = bits == 32 ? i32(c) : i32(c << (32 - bits)) >> (32 - bits);
  switch (t) {
    case 1:
      return m == c;
    case 2:
      return m != c;
    case 3:
      return sm < sc;
    case 4:
      return sm > sc;
    case 5:
      return m < c;
    case 6:
      return m > c;
    default:
      return (m & c) != 0;
  }
}

struct ActionReplay {
  Budget& budget;
  i64 skip = 0;  // lines to skip; -1 up to 00000000 40000000; -2 the rest
  bool fillNext = false, copyNext = false;
  u32 saved = 0;  // the zero code's value word that set one of the flags

  // The data line of a fill: `a` is the first value, `v` holds a signed value step, a count and a
  // signed address step in items. With halfwords, 01030002 writes three values, each 1 higher and
  // 4 bytes further on.
  void fillAndSlide(u32 a, u32 v) {
    const u32 count = (v >> 16) & 0xFF;
    if (count == 0) return;
    u32 address = 0x80000000 | (saved & 0x1FFFFFF), value = a;
    const u32 size = (saved >> 25) & 3;
    const i32 valueStep = i8(v >> 24);
    const i32 addressStep = i16(v & 0xFFFF) * i32(bytesOf(size));
    // Charged as a whole before the first write, so a fill over budget writes nothing.
    if (!budget.takeBytes(u64(count) * bytesOf(size))) return;
    for (u32 k = 0; k < count; ++k, value += u32(valueStep), address += u32(addressStep))
      writeWidth(address, value, bytesOf(size));
  }

  void copy(u32 a, u32 v) {
    const u32 n = v & 0x7FFF;
    if ((v >> 24) != 0 || n == 0 || !budget.takeBytes(n)) return;
    const u32 from = 0x80000000 | (a & 0x1FFFFFF), to = 0x80000000 | (saved & 0x1FFFFFF);
    // Runs upwards a byte at a time, so an overlapping target above the source reads bytes already
    // copied.
    for (u32 k = 0; k < n; ++k) writeMain8(to + k, isMainMemory(from + k) ? read8(from + k) : 0);
  }

  // A normal line; false when the code ends.
  bool line(u32 a, u32 v) {
    // For example 0A001000 splits into sub 0, type 1, size 1: an equal test of the halfword at
    // 80001000 that skips one line when it fails.
    const u32 size = (a >> 25) & 3, type = (a >> 27) & 7, sub = a >> 30;
    const u32 address = 0x80000000 + (a & 0x1FFFFFF);
    if (type == 0) {
      switch (sub) {
        case 0:
          if (size == 0) {
            // The count sits above the value, less one: 00000312 writes byte 12 four times.
            const u64 n = u64(v >> 8) + 1;
            if (!budget.takeBytes(n)) return false;
            for (u64 k = 0; k < n; ++k) writeMain8(address + u32(k), v);
          } else if (size == 1) {
            const u64 n = u64(v >> 16) + 1;
            if (!budget.takeBytes(2 * n)) return false;
            for (u64 k = 0; k < n; ++k) write16(address + u32(2 * k), v);
          } else {
            write32(address, v);
          }
          break;
        case 1: {
          // The word at `address` is the pointer. The bits of `v` above the value are an offset in
          // items, so byte line value 00000405 writes 05 at p + 4; a word write has no room for
          // one.
          const u32 p = read32(address);
          if (size == 0)
            write8(p + (v >> 8), v);
          else if (size == 1)
            write16(p + (v >> 16) * 2, v);
          else
            write32(p, v);
          break;
        }
        case 2:
          // Size 3 adds `v` as a whole number to a float: 2 adds 2.0, not the float with bit
          // pattern 2.
          if (size == 3)
            write32(address, std::bit_cast<u32>(std::bit_cast<f32>(read32(address)) + f32(v)));
          else
            writeWidth(address, readWidth(address, bytesOf(size)) + v, bytesOf(size));
          break;
        default:
          break;
      }
      return true;
    }
    const u32 m = size == 0 ? read8(address) : size == 1 ? readMain16(address) : read32(address);
    const u32 c = size == 0 ? v & 0xFF : size == 1 ? v & 0xFFFF : v;
    // `sub` picks what a failed test skips: one line, two lines, up to the end marker, or the rest
    // of the code.
    if (!holds(type, size, m, c)) skip = sub == 0 ? 1 : sub == 1 ? 2 : sub == 2 ? -1 : -2;
    return true;
  }

  void run(const std::vector<Pair>& ps) {
    for (const auto [a, v] : ps) {
      if (skip > 0) {
        --skip;
        continue;
      }
      if (skip == -2) return;
      if (skip == -1) {
        // The marker itself is consumed here, and running resumes on the line after it.
        if (a == 0 && v == 0x40000000) skip = 0;
        continue;
      }
      // Must come before the zero-code test: a data line may start with a zero word, such as a
      // fill with value 0.
      if (fillNext) {
        fillNext = false;
        fillAndSlide(a, v);
        if (budget.overBytes) return;
        continue;
      }
      if (copyNext) {
        copyNext = false;
        copy(a, v);
        if (budget.overBytes) return;
        continue;
      }
      // Zero codes: 80000000 to 9FFFFFFF announce a data line, a copy when the size bits are 3 and
      // a fill otherwise; 40000000 to 5FFFFFFF do nothing here; the others, 0 included, end the
      // code.
      if (a == 0) {
        if (v >= 0x80000000 && v <= 0x9FFFFFFF) {
          saved = v;
          (((v >> 25) & 3) == 3 ? copyNext : fillNext) = true;
        } else if ((v >> 29) != 2) {
          return;
        }
        continue;
      }
      if (!line(a, v)) return;
    }
  }
};

}  // namespace

void runActionReplay(const Code& code, Budget& budget) {
  Pairs p = pairs(code);
  // One unreadable line stops the whole code, though the pairs before it were parsed.
  if (!p.ok) return;
  ActionReplay ar{budget};
  ar.run(p.pairs);
}

void runOnFrame(const Code& code) {
  for (const std::string& text : code.lines) {
    auto patch = parsePatch(text);
    if (!patch) continue;
    // Tested anew on each pass, just before the write, so earlier lines of the same patch can
    // change the outcome.
    if (patch->conditional && readWidth(patch->address, patch->size) != patch->compare) continue;
    writeWidth(patch->address, patch->value, patch->size);
  }
}

}  // namespace rt::mods
