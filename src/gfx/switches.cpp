// The diagnostic switches: draws dropped by rule (J5_GX_SKIP), forced render
// states (J5_GX_OVERRIDE), no draw merging (J5_NO_MERGE) and the command dump
// of chosen frames (J5_GX_DUMP).
#include <algorithm>
#include <bit>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gfx/bridge_internal.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/memory.h"

namespace rt::gfx {
namespace detail {
namespace {

// Drops draws, forces register values, stops draw merging and writes the GX commands of chosen
// frames to a text file. Each switch keeps its state in a static struct; skipDraw, overrideBp and
// mergeBreak read their environment variable at first use and hold the result until resetSwitches.
// The dump takes its schedule from setDumpSchedule instead: dumpStep compares the current frame
// with it for each command, opens or closes the file, and hands the command to dumpCommand. The
// statics have no lock, so calls must not overlap across threads.
struct SkipRule {
  u64 from, to;
  u8 seconds;
  char kind;
  u32 value, value2;
};

struct Skip {
  bool parsed = false;
  std::vector<SkipRule> rules;
  // Zero point for rules counted in seconds: the first skipDraw call that finds a rule, not
  // program start.
  std::optional<u64> startTb;
  // Index of the rule logged last, so a rule that stays active is not logged again at each draw;
  // ~0 means none yet.
  u64 announced = ~0ull;
};

struct Overrides {
  bool read = false;
  std::optional<std::string> text;
};

struct Merge {
  bool read = false;
  bool allow = true;
};

// An indexed load seen during the dump, kept so that closeDump can print the same memory a second
// time.
struct DumpedLoad {
  u32 addr, words;
};

struct Dump {
  DumpSchedule schedule;
  size_t nextTime = 0;  // index into schedule.times of the time after the current one
  u64 time = 0;         // current dump time in ticks, 0 = none
  FILE* file = nullptr;
  // Frame whose header was written last; a new header goes out when the frame counter differs from
  // it.
  u64 last = ~0ull;
  std::vector<DumpedLoad> loads;
};

Skip s_skip;
Overrides s_override;
Merge s_merge;
Dump s_dump;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Decimal or hexadecimal digits at p; false when there are none.
bool number(const char*& p, int base, u64& out) {
  char* end = nullptr;
  // The first character is tested here because strtoull itself would skip spaces and accept a
  // sign. On failure p and out stay untouched.
  if (base == 10 ? !digit(*p) : !std::isxdigit(static_cast<unsigned char>(*p))) return false;
  out = std::strtoull(p, &end, base);
  p = end;
  return true;
}

// Reads rules of the form [s]from[-to]:kind[value], separated by semicolons.
// "s10-20:b4000;300:i5-7" gives one rule for seconds 10 to 20 that compares with 0x4000, and one
// for vblank 300 that covers draw indices 5 to 7. The first malformed rule ends the list, but the
// rules before it stay in force; null text gives an empty list.
std::vector<SkipRule> parseSkipRules(const char* text) {
  std::vector<SkipRule> rules;
  const char* p = text;
  while (p && *p) {
    SkipRule r{};
    if (*p == 's') {
      r.seconds = 1;
      ++p;
    }
    if (!number(p, 10, r.from)) break;
    // A single number is a range of one, and both ends are inclusive in skipDraw.
    r.to = r.from;
    if (*p == '-') {
      ++p;
      if (!number(p, 10, r.to)) break;
    }
    if (*p != ':') break;
    ++p;
    r.kind = *p;
    if (!r.kind) break;
    ++p;
    u64 v = 0;
    // Draw indices are decimal and may form a range; the other kinds take one hexadecimal value,
    // and '*' takes none.
    if (r.kind == 'i') {
      if (!number(p, 10, v)) break;
      r.value = r.value2 = u32(v);
      if (*p == '-') {
        ++p;
        if (!number(p, 10, v)) break;
        r.value2 = u32(v);
      }
    } else if (r.kind != '*') {
      if (!number(p, 16, v)) break;
      r.value = u32(v);
    }
    logf("gfx", "skip rule: vblanks %llu-%llu drop %c%X", (unsigned long long)r.from, (unsigned long long)r.to, r.kind,
         r.value);
    rules.push_back(r);
    if (*p == ';') ++p;
  }
  return rules;
}

}  // namespace

// Returns true when a rule whose time range covers this moment also matches the draw. Kinds b, t
// and z compare with BP registers in the shadow and v with its vcdLo, so the shadow must already
// hold the state this draw uses.
bool skipDraw(u8 opcode, u32 drawIndex) {
  if (!s_skip.parsed) {
    s_skip.parsed = true;
    s_skip.rules = parseSkipRules(std::getenv("J5_GX_SKIP"));
  }
  if (s_skip.rules.empty()) return false;
  if (!s_skip.startTb) s_skip.startTb = tbNow();
  const Shadow& s = shadow();
  for (size_t i = 0; i < s_skip.rules.size(); ++i) {
    const SkipRule& r = s_skip.rules[i];
    const u64 now = r.seconds ? (tbNow() - *s_skip.startTb) / kTbHz : retraceCounter();
    if (now < r.from || now > r.to) continue;
    if (i != s_skip.announced) {
      s_skip.announced = i;
      logf("gfx", "skip rule %zu active (vblank %llu, frame %llu)", i, (unsigned long long)retraceCounter(),
           (unsigned long long)frameCounter());
    }
    bool match = false;
    switch (r.kind) {
      case '*':
        match = true;
        break;
      case 'i':
        match = r.value <= drawIndex && drawIndex <= r.value2;
        break;
      case 'p':
        // The mask removes the low three bits, which hold the vertex format: opcodes 0x98 and 0x9A
        // both match p98.
        match = u32(opcode & 0xB8) == r.value;
        break;
      case 'b':
        match = (s.bp[0x41] & 0xFFFF) == r.value;
        break;
      case 't':
        match = (s.bp[0x94] & 0xFFFFFF) == r.value;
        break;
      case 'v':
        match = s.vcdLo == r.value;
        break;
      case 'z':
        match = (s.bp[0x40] & 0x1F) == r.value;
        break;
      default:
        break;
    }
    if (match) return true;
  }
  return false;
}

// True means the register write was already issued here through bpFull, false that nothing was
// sent. With the switch set, the four registers below take this path even if no word changes their
// value. The value must fit in 24 bits, because the register number is placed above it.
bool overrideBp(u32 reg, u32 value) {
  if (!s_override.read) {
    s_override.read = true;
    if (const char* t = std::getenv("J5_GX_OVERRIDE")) s_override.text = t;
  }
  if (!s_override.text) return false;
  if (reg != 0x00 && reg != 0x40 && reg != 0xF1 && reg != 0xF3) return false;
  const std::string& t = *s_override.text;
  // A plain substring search, so the words may be joined by any separator and stand in any order.
  auto has = [&](const char* word) { return t.find(word) != std::string::npos; };
  // Bits 14 and 15 are cleared unless both are set; a value with both set passes unchanged.
  if (reg == 0x00 && has("nocull") && (value & 0xC000) != 0xC000) value &= ~0xC000u;
  if (reg == 0x40 && has("zalways")) value |= 0xE;
  if (reg == 0xF1 && has("nofog")) value &= ~0xE00000u;
  // Keeps the low 16 bits and replaces bits 16 to 23: 0x1A2B3C becomes 0x3F2B3C.
  if (reg == 0xF3 && has("aalways")) value = (value & 0x00FFFF) | 0x3F0000;
  bpFull(reg << 24 | value);
  return true;
}

void mergeBreak() {
  if (!s_merge.read) {
    s_merge.read = true;
    s_merge.allow = !envFlag("J5_NO_MERGE");
  }
  // The breaker is itself a BP register write, so none is sent while a BP mask is armed.
  if (s_merge.allow || shadow().bpMask != kBpMaskAll) return;
  // A palette load aimed at TMEM 0x3FF: zezedo ignores the load but sees its
  // texture state change, so the next draw is never merged into this one.
  const u8 breaker[5] = {0x61, 0x65, 0x00, 0x03, 0xFF};
  fifo::write_data(breaker, 5);
}

namespace {

u32 be16(const u8* p) { return u32(p[0]) << 8 | p[1]; }
u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

void writeHeader(FILE* f, u64 frame) {
  const Shadow& s = shadow();
  std::fprintf(f, "=== presented frame %llu\nBP state:", (unsigned long long)frame);
  for (u32 r = 0; r < 256; ++r) std::fprintf(f, "%s%02X=%06X", (r & 15) == 0 ? "\n  " : " ", r, s.bp[r] & 0xFFFFFF);
  std::fprintf(f, "\nCP arrays:");
  for (int i = 0; i < 16; ++i) std::fprintf(f, " %d:%08X/%u", i, s.arrays[i].base, s.arrays[i].stride);
  std::fprintf(f, "\n");
}

void closeDump() {
  FILE* f = s_dump.file;
  for (const DumpedLoad& l : s_dump.loads) {
    // Prints the loaded addresses again as they read now, after the dumped frames, so a difference
    // from the LOAD_INDX line shows memory that changed after the load. An address physPtr cannot
    // map leaves the line without words.
    std::fprintf(f, "LATER %08X:", l.addr);
    if (const u8* p = physPtr(l.addr, 4 * l.words))
      for (u32 i = 0; i < l.words; ++i) std::fprintf(f, " %08X", be32(p + 4 * i));
    std::fprintf(f, "\n");
  }
  s_dump.loads.clear();
  std::fclose(f);
  s_dump.file = nullptr;
  // Ends the frame range; for a timed schedule, dumpStep sets the next one when its time comes.
  s_dump.schedule.frame = ~0ull;
  logf("gfx", "frames dumped to build/gx_frame_*.txt");
}

}  // namespace

void dumpStep(const u8* cmd, u32 len) {
  Dump& d = s_dump;
  // A due time waits while a file is still open, so two timed dumps never share one file.
  if (d.time != 0 && !d.file && tbNow() >= d.time) {
    d.time = d.nextTime < d.schedule.times.size() ? d.schedule.times[d.nextTime++] : 0;
    // The next frame is chosen because the current one is already under way: a time that falls due
    // in frame 100 dumps from 101, from its first command on.
    d.schedule.frame = frameCounter() + 1;
  }
  const u64 f = frameCounter();
  const u64 first = d.schedule.frame;
  // The subtraction follows the f >= first test so it cannot wrap, and it avoids first + count,
  // which could overflow for a large count.
  if (first != ~0ull && f >= first && f - first < d.schedule.count) {
    if (!d.file) {
      char name[64];
      std::snprintf(name, sizeof name, "build/gx_frame_%llu.txt", (unsigned long long)f);
      d.file = std::fopen(name, "w");
      if (!d.file) return;
    }
    if (f != d.last) {
      writeHeader(d.file, f);
      d.last = f;
    }
    dumpCommand(cmd, len);
  } else if (d.file) {
    closeDump();
  }
}

// Decodes one command into one line of text, taking array addresses and vertex layout from the
// shadow. Commands too short for their kind fall through to the plain OP line.
void dumpCommand(const u8* cmd, u32 len) {
  FILE* f = s_dump.file;
  if (!f) return;
  const Shadow& s = shadow();
  const u8 op = cmd[0];
  if ((op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38) && len >= 5) {
    const u32 k = (op - 0x20) >> 3;
    const u32 index = be16(cmd + 1);
    // The last two bytes pack the length minus one above a 12-bit destination: B0 24 means 12
    // words to 0x024.
    const u32 n = (cmd[3] >> 4) + 1;
    const u32 a = u32(cmd[3] & 0xF) << 8 | cmd[4];
    const CpArray& arr = s.arrays[12 + k];
    const u32 from = arr.base + index * (arr.stride ? arr.stride : 4);
    std::fprintf(f, "LOAD_INDX %c idx %u len %u dst %03X from %08X:", 'A' + int(k), index, n, a, from);
    if (const u8* p = physPtr(from, 4 * n))
      for (u32 i = 0; i < n; ++i) std::fprintf(f, " %08X", be32(p + 4 * i));
    std::fprintf(f, "\n");
    s_dump.loads.push_back({from, n});
  } else if (op == 0x08 && len >= 6) {
    std::fprintf(f, "CP %02X = %08X\n", cmd[1], be32(cmd + 2));
  } else if (op == 0x10 && len >= 5) {
    const u32 n = (len - 5) / 4;
    std::fprintf(f, "XF %04X x%u:", be16(cmd + 3), n);
    for (u32 i = 0; i < n && i < 16; ++i) {
      const u32 w = be32(cmd + 5 + 4 * i);
      std::fprintf(f, " %08X(%g)", w, double(std::bit_cast<f32>(w)));
    }
    std::fprintf(f, "\n");
  } else if (op == 0x61 && len >= 5) {
    std::fprintf(f, "BP %02X = %06X\n", cmd[1], u32(cmd[2]) << 16 | u32(cmd[3]) << 8 | cmd[4]);
  } else if (op >= 0x80 && op <= 0xBF && len >= 3) {
    const u32 fmt = op & 7;
    const u32 count = be16(cmd + 1);
    // The vertex size is derived from the command length, not from the vertex descriptor: 51 bytes
    // with 4 vertices give (51 - 3) / 4 = 12.
    const u32 vsize = count ? (len - 3) / count : 0;
    std::fprintf(f, "DRAW prim %02X fmt %u count %u vsize %u vcd %08X/%08X vat %08X %08X %08X:", op & 0xB8, fmt, count,
                 vsize, s.vcdLo, s.vcdHi, s.vatA[fmt], s.vatB[fmt], s.vatC[fmt]);
    const u32 shown = std::min<u32>(std::min<u32>(4 * vsize, 64), len - 3);
    for (u32 i = 0; i < shown; ++i) std::fprintf(f, " %02X", cmd[3 + i]);
    std::fprintf(f, "\n");
    // Bit 10 of vcdLo marks an indexed position and bit 9 then selects a 16-bit index over an
    // 8-bit one. Only then is there an array element to look up.
    if (count && vsize && (s.vcdLo & (1u << 10))) {
      const CpArray& pos = s.arrays[0];
      std::fprintf(f, "  POS array %08X stride %u:", pos.base, pos.stride);
      // Matrix-index bytes come first: the position one and eight texture ones.
      u32 skip = s.vcdLo & 1;
      for (int t = 0; t < 8; ++t) skip += s.vcdLo >> (1 + t) & 1;
      const bool wide = s.vcdLo & (1u << 9);
      const u32 elem = pos.stride ? std::min<u32>(pos.stride, 12) : 12;
      for (u32 v = 0; v < count && v < 6; ++v) {
        const u8* vert = cmd + 3 + v * vsize + skip;
        // Stops before an index that would lie beyond the command's end.
        if (vert + (wide ? 2 : 1) > cmd + len) break;
        const u32 idx = wide ? be16(vert) : vert[0];
        std::fprintf(f, " [%u]", idx);
        if (const u8* p = physPtr(pos.base + idx * pos.stride, elem))
          for (u32 b = 0; b < elem; ++b) std::fprintf(f, "%02X", p[b]);
      }
      std::fprintf(f, "\n");
    }
  } else {
    std::fprintf(f, "OP %02X len %u\n", op, len);
  }
}

// Returns the switches to their unread state, so the environment is consulted again at next use.
// An open dump is closed without its LATER lines, and its schedule is dropped.
void resetSwitches() {
  s_skip = Skip{};
  s_override = Overrides{};
  s_merge = Merge{};
  if (s_dump.file) std::fclose(s_dump.file);
  s_dump = Dump{};
}

}  // namespace detail

// Accepts a start frame or a list of times in seconds, each with an optional frame count: "120,3"
// is three frames from frame 120, and "t5;t12.5,2" is two frames after each time. Every time needs
// its own t.
DumpSchedule parseDumpSchedule(const std::string& text) {
  DumpSchedule out;
  const char* p = text.c_str();
  if (*p == 't') {
    while (*p == 't') {
      ++p;
      char* end = nullptr;
      const double seconds = std::strtod(p, &end);
      // A time no run reaches (negative, not a number, too large for the
      // tick count) ends the list.
      if (end == p || !(seconds >= 0 && seconds < 1e9)) break;
      p = end;
      // 0 ticks stands for "no dump time": a dump at the start waits one tick.
      out.times.push_back(std::max<u64>(1, u64(seconds * double(rt::kTbHz))));
      if (*p == ';' || *p == '+') ++p;
    }
  } else if (detail::digit(*p)) {
    out.frame = std::strtoull(p, const_cast<char**>(&p), 10);
  }
  if (*p == ',' && detail::digit(p[1])) out.count = std::strtoull(p + 1, nullptr, 10);
  return out;
}

void setDumpSchedule(const DumpSchedule& schedule) {
  detail::Dump& d = detail::s_dump;
  d.schedule = schedule;
  d.nextTime = 0;
  d.time = 0;
  if (!schedule.times.empty()) {
    // The first time becomes current at once, so nextTime already points at the second.
    d.time = schedule.times[0];
    d.nextTime = 1;
  }
}

}  // namespace rt::gfx
