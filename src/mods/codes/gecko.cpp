// Gecko codes: one pass of one code over its lines, with the base address,
// the pointer, the condition stack, the repeat and jump blocks and the Gecko
// registers. Every pass is bounded by its line and byte budgets, whatever
// its loops and jumps do.
#include <bit>
#include <cstring>

#include "mods/codes/codes_internal.h"
#include "runtime/base/log.h"

namespace rt::mods {

namespace {

u32 s_gr[16];

struct Block {
  u64 line = 0;
  u32 count = 0;
};

struct Gecko {
  Gecko(Code& c, const Pass& p, Budget& b, const std::vector<Pair>& lines) : code(c), pass(p), budget(b), ps(lines) {}

  Code& code;
  const Pass& pass;
  Budget& budget;
  const std::vector<Pair>& ps;
  u32 ba = 0x80000000, po = 0x80000000;
  u32 cond = 0;  // bit 0: the innermost level skips
  Block blocks[16];
  bool stop = false;  // its C0 block ran away: no more passes

  bool executing() const { return !(cond & 1); }
  void push(bool holds) { cond = cond << 1 | (holds ? 0u : 1u); }

  // gr and the base or pointer as the 4x and 8x types add them.
  u32 baseOf(u32 y) const { return y == 1 ? ba : y == 2 ? po : 0; }

  // Writes `count` items of `width` bytes; false when the pass ran out of
  // bytes (the code then ends for this pass).
  bool fill(u32 address, u32 value, u32 width, u64 count, u32 step) {
    if (!budget.takeBytes(count * width)) return false;
    for (u64 k = 0; k < count; ++k, address += step) writeWidth(address, value, width);
    return true;
  }

  // The 0x06 string: `n` bytes from the lines after line i.
  bool string(u64 i, u32 target, u32 n) {
    if (!budget.takeBytes(n)) return false;
    for (u64 j = 0; j < n; ++j) {
      u64 line = i + 1 + j / 8;
      if (line >= ps.size()) line = ps.size() - 1;
      const u32 word = (j % 8) < 4 ? ps[line].address : ps[line].value;
      write8(target + u32(j), word >> (24 - 8 * (j % 4)));
    }
    return true;
  }

  static u32 op(u32 t, u32 a, u32 b) {
    switch (t) {
      case 0:
        return a + b;
      case 1:
        return a * b;
      case 2:
        return a | b;
      case 3:
        return a & b;
      case 4:
        return a ^ b;
      case 5:
        return (b & 0x20) ? 0 : a << (b & 31);
      case 6:
        return (b & 0x20) ? 0 : a >> (b & 31);
      case 7:
        return std::rotl(a, int(b & 31));
      case 8: {
        const u32 s = (b & 63) > 31 ? 31 : (b & 63);
        return u32(i32(a) >> s);
      }
      case 9:
        return std::bit_cast<u32>(std::bit_cast<f32>(a) + std::bit_cast<f32>(b));
      case 10:
        return std::bit_cast<u32>(std::bit_cast<f32>(a) * std::bit_cast<f32>(b));
      default:
        return a;
    }
  }

  // Whether a return, goto or gosub with condition field X jumps.
  bool jumps(u32 x) const { return (x == 0 && executing()) || (x == 1 && !executing()) || x == 2; }

  void branchBlock(const Pair& p, u64 i);
  bool line(u64 i, u64& next);
  void run();
};

// C0 and C2: place the block; run it (C0) or hook it (C2).
void Gecko::branchBlock(const Pair& p, u64 i) {
  const u64 n = p.value;
  if (!executing() || n == 0 || i + n >= ps.size()) return;
  const u32 slot = placeBlock(code, i, &ps[i + 1], n);
  if (!slot) return;
  const u32 h = p.address >> 24 & 0xFE;
  if (h == 0xC0) {
    if (pass.boot) return;
    std::string why = runBlock(slot);
    if (!why.empty()) {
      code.runnable = false;
      code.why = why;
      stop = true;
    }
    return;
  }
  const u32 target = ((p.address & 0x01000000) ? po : ba) + (p.address & 0x1FFFFFF);
  const u32 last = slot + u32(n * 8) - 4;
  const i32 back = i32(target + 4 - last), into = i32(slot - target);
  if (back < -0x2000000 || back > 0x1FFFFFF || into < -0x2000000 || into > 0x1FFFFFF) return;
  write32(last, 0x48000000 | (u32(back) & 0x3FFFFFC));
  write32(target, 0x48000000 | (u32(into) & 0x3FFFFFC));
}

// One line; false when the code ends here.
bool Gecko::line(u64 i, u64& next) {
  const auto [a, v] = ps[i];
  const u32 first = a >> 24, h = a < 0x40000000 ? first & 0xEE : first & 0xFE;
  const u32 target = ((a & 0xD0000000) == 0x10000000 ? po : ba) + (a & 0x1FFFFFF);
  const u32 t = (a >> 20) & 0xF, y = (a >> 16) & 0xF, z = (a >> 12) & 0xF, nr = a & 0xF, slot = v & 0xF;
  const bool exec = executing();
  next = i + 1;
  if (h == 0x06) next += (u64(v) + 7) / 8;
  if (h == 0x08) next += 1;
  if (h == 0xC0 || h == 0xC2) next += v;
  if (h > 0xE2) return false;
  switch (h) {
    case 0x00:
      return !exec || fill(target, v & 0xFF, 1, (v >> 16) + 1, 1);
    case 0x02:
      return !exec || fill(target, v & 0xFFFF, 2, (v >> 16) + 1, 2);
    case 0x04:
      if (exec) write32(target, v);
      return true;
    case 0x06:
      return !exec || string(i, target, v);
    case 0x08: {
      if (!exec || i + 1 >= ps.size()) return true;
      const auto [a2, step] = ps[i + 1];
      const u32 width = (a2 >> 28) == 0 ? 1 : (a2 >> 28) == 1 ? 2 : 4;
      const u64 count = ((a2 >> 16) & 0xFFF) + 1;
      if (!budget.takeBytes(count * width)) return false;
      u32 value = v, address = target;
      for (u64 k = 0; k < count; ++k, value += step, address += a2 & 0xFFFF) writeWidth(address, value, width);
      return true;
    }
    case 0x20:
    case 0x22:
    case 0x24:
    case 0x26:
    case 0x28:
    case 0x2A:
    case 0x2C:
    case 0x2E: {
      // Bit 0 closes the innermost if first, so the new one is judged at
      // the level around it.
      if (a & 1) cond >>= 1;
      bool holds = false;
      if (executing()) {
        u32 m, c;
        if (h < 0x28) {
          m = read32(target & ~1u);
          c = v;
        } else {
          m = read16(target & ~1u) & ~(v >> 16) & 0xFFFF;
          c = v & 0xFFFF;
        }
        const u32 test = (h & 0x06) >> 1;  // equal, not equal, greater, less
        holds = test == 0 ? m == c : test == 1 ? m != c : test == 2 ? m > c : m < c;
      }
      push(holds);
      return true;
    }
    case 0x40:
    case 0x48:
    case 0x42:
    case 0x4A:
    case 0x44:
    case 0x4C: {
      if (!exec) return true;
      const u32 address = v + baseOf(y) + (z == 1 ? s_gr[nr] : 0);
      u32& reg = (h & 0x08) ? po : ba;
      if (h == 0x40 || h == 0x48)
        reg = read32(address) + (t == 1 ? reg : 0);
      else if (h == 0x42 || h == 0x4A)
        reg = address + (t == 1 ? reg : 0);
      else
        write32(address, reg);
      return true;
    }
    case 0x60:
      if (exec) blocks[slot] = {i + 1, a & 0xFFFF};
      return true;
    case 0x62:
      if (exec && blocks[slot].count != 0) {
        --blocks[slot].count;
        next = blocks[slot].line;
      }
      return true;
    case 0x64:
      if (jumps(t)) next = blocks[slot].line;
      return true;
    case 0x66:
    case 0x68: {
      if (!jumps(t)) return true;
      const i64 to = i64(i) + 1 + i16(a & 0xFFFF);
      if (to < 0) return false;
      if (h == 0x68) blocks[slot].line = i + 1;
      next = u64(to);
      return true;
    }
    case 0x80:
      if (exec) s_gr[nr] = v + baseOf(y) + (t == 1 ? s_gr[nr] : 0);
      return true;
    case 0x82: {
      if (!exec) return true;
      const u32 address = v + baseOf(y);
      s_gr[nr] = readWidth(address, t == 0 ? 1 : t == 1 ? 2 : 4);
      return true;
    }
    case 0x84: {
      if (!exec) return true;
      const u32 width = t == 0 ? 1 : t == 1 ? 2 : 4;
      return fill(v + baseOf(y), s_gr[nr], width, ((a >> 4) & 0xFFF) + 1, width);
    }
    case 0x86:
    case 0x88: {
      if (!exec) return true;
      u32 lhs = s_gr[nr], rhs = h == 0x86 ? v : s_gr[v & 0xF];
      if (a & 0x10000) lhs = read32(lhs);
      if (a & 0x20000) rhs = read32(rhs);
      s_gr[nr] = op(t, lhs, rhs);
      return true;
    }
    case 0xC0:
    case 0xC2:
      branchBlock(ps[i], i);
      return !stop;
    case 0xC6: {
      if (!exec) return true;
      const u32 at = ((a & 0x01000000) ? po : ba) + (a & 0x1FFFFFF);
      const i32 d = i32(v - at);
      if (d >= -0x2000000 && d <= 0x1FFFFFF) write32(at, 0x48000000 | (u32(d) & 0x3FFFFFC));
      return true;
    }
    case 0xCE:
    case 0xDE: {
      const u32 reg = h == 0xCE ? ba : po;
      push(exec && (v & 0xFFFF0000) <= reg && reg < (v << 16));
      return true;
    }
    case 0xE0:
    case 0xE2:
      if (h == 0xE2) {
        const u32 pops = a & 0xFF;
        cond = (pops & 0xE0) ? 0 : cond >> (pops & 0x1F);
        if (t == 1 && !(cond & 2)) cond ^= 1;
      } else {
        cond = 0;
      }
      if (v >> 16) ba = v & 0xFFFF0000;
      if (v & 0xFFFF) po = v << 16;
      return true;
    default:
      return false;  // no such type: the code ends
  }
}

void Gecko::run() {
  u64 i = 0;
  while (i < ps.size() && budget.lines > 0) {
    --budget.lines;
    u64 next = i + 1;
    if (!line(i, next)) return;
    i = next;
  }
}

}  // namespace

u32* geckoRegisters() { return s_gr; }

bool runGecko(Code& code, const Pass& pass, Budget& budget) {
  Pairs p = pairs(code);
  if (!p.ok) return true;
  Gecko g(code, pass, budget, p.pairs);
  g.run();
  return !g.stop;
}

}  // namespace rt::mods
