// The write-gather pipe, the CPU FIFO and the command processor. Everything
// runs inside the guest access that makes bytes readable: a linked burst or
// a CP register write executes every complete command before it returns.
#include "runtime/hw/gx_fifo.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/base/log.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/trace.h"
#include "runtime/hw/pe.h"
#include "runtime/hw/pi.h"
#include "zezedo/vertex_size.hpp"

namespace rt {

namespace {

constexpr u32 kLineMask = 0x03FFFFE0;
constexpr u32 kPiEndMask = 0x07FFFFE0;
constexpr u32 kWrapFlag = 0x20000000;
constexpr u32 kMaxChunks = 1'000'000;
constexpr u32 kRecentSize = 48;
// Widest vertex: nine matrix indices, float xyz, nine float normals, two
// RGBA8 colours, eight float st pairs.
constexpr u32 kMaxVertexSize = 9 + 12 + 36 + 4 + 4 + 8 * 8;
// The longest command there can be: a draw of 65535 of the widest vertices.
constexpr u64 kLongestCommand = 3 + u64(kMaxVertexSize) * 0xFFFF;

// CP register offsets.
enum CpReg : u32 {
  kStatus = 0x00,
  kCtrl = 0x02,
  kClear = 0x04,
  kBaseLo = 0x20,
  kBaseHi = 0x22,
  kEndLo = 0x24,
  kEndHi = 0x26,
  kHiLo = 0x28,
  kHiHi = 0x2A,
  kLoLo = 0x2C,
  kLoHi = 0x2E,
  kDistLo = 0x30,
  kDistHi = 0x32,
  kWpLo = 0x34,
  kWpHi = 0x36,
  kRpLo = 0x38,
  kRpHi = 0x3A,
  kBpLo = 0x3C,
  kBpHi = 0x3E,
};

// PI FIFO register offsets.
enum PiFifoReg : u32 { kPiBase = 0x0C, kPiEnd = 0x10, kPiWp = 0x14, kPiReset = 0x18 };

struct CpCtrl {
  u16 raw;
  bool readEnable() const { return raw & 0x01; }
  bool bpEnable() const { return raw & 0x02; }
  bool overflowIrq() const { return raw & 0x04; }
  bool underflowIrq() const { return raw & 0x08; }
  bool link() const { return raw & 0x10; }
  bool bpIrq() const { return raw & 0x20; }
};

struct RecentCmd {
  u32 length;
  bool fromDl;
  u8 first[12];
};

struct Limits {
  u32 lostBursts;
  u32 zeroVerts;
  u32 gpResets;
  u32 badPointers;
  u32 lastBadPointer = ~0u;  // pointers are line-aligned: never this
};

struct GxState {
  // Gather pipe: 32 bytes plus up to three carried over.
  u8 gp[64];
  u32 gpLen;
  // The producer's view of the CPU FIFO.
  u32 piBase, piEnd, piWp;
  // The consumer's view.
  u16 cpReg[64];
  u32 cpBase, cpEnd, cpWp, cpRp, cpBp, cpHi, cpLo;
  CpCtrl cpCr;
  u8 bpHit;
  u32 gpFifoSets;
  // Read but not yet executed: at most one incomplete command between runs.
  std::vector<u8> cmd;
  // Vertex-format shadows, for draw lengths only.
  u32 vcdLo, vcdHi;
  u32 vatA[8], vatB[8], vatC[8];
  bool running;
  // Vertex sizes per format, worked out again after a format load: an
  // incomplete draw asks for its length at every burst.
  u32 vertexSize[8];
  bool vertexSizeStale = true;
};

struct GxHost {
  GxSink sink = nullptr;
  GxSyncHook syncHook = nullptr;
  GxStats stats{};
  RecentCmd recent[kRecentSize]{};
  u32 recentPos = 0;
  bool log = false;
  int cmdLog = 0;
  Limits limits{};
};

GxState s_gx;
GxHost s_host;

u32 be16(const u8* p) { return u32(p[0]) << 8 | p[1]; }
u32 be24(const u8* p) { return u32(p[0]) << 16 | u32(p[1]) << 8 | p[2]; }
u32 be32(const u8* p) { return u32(p[0]) << 24 | be24(p + 1); }

std::string hexBytes(const u8* p, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02X ", p[i]);
    out += b;
  }
  return out;
}

u32 cpPair(u32 lowOffset) { return u32(s_gx.cpReg[lowOffset / 2]) | u32(s_gx.cpReg[lowOffset / 2 + 1]) << 16; }

bool fifoValid(const GxState& g) { return g.cpEnd != 0 && g.cpEnd > g.cpBase; }
bool fifoValid() { return fifoValid(s_gx); }

u32 rwDistance() {
  if (s_gx.cpWp >= s_gx.cpRp) return s_gx.cpWp - s_gx.cpRp;
  return s_gx.cpWp + s_gx.cpEnd - s_gx.cpRp - s_gx.cpBase + 32;
}

u16 cpStatus() {
  u32 dist = fifoValid() ? rwDistance() : 0;
  bool readIdle = s_gx.cpRp == s_gx.cpWp;
  u16 v = 0;
  if (fifoValid() && dist > s_gx.cpHi) v |= 0x01;
  if (dist < s_gx.cpLo) v |= 0x02;
  if (readIdle) v |= 0x04;
  if (!s_gx.cpCr.readEnable() || readIdle) v |= 0x08;
  if (s_gx.bpHit) v |= 0x10;
  return v;
}

void cpUpdateIrq() {
  CpCtrl cr = s_gx.cpCr;
  u32 dist = fifoValid() ? rwDistance() : 0;
  bool on;
  if (s_gx.bpHit && cr.bpIrq())
    on = true;
  else if (cr.overflowIrq() && fifoValid() && dist > s_gx.cpHi)
    on = true;
  else if (!cr.underflowIrq())
    on = false;
  else
    on = dist < s_gx.cpLo;
  piSetIrq(pi::kCp, on);
}

bool cmdLogOn() { return s_host.cmdLog >= 2 && s_gx.gpFifoSets >= 2; }

void record(const u8* p, u32 len, bool fromDl) {
  RecentCmd& r = s_host.recent[s_host.recentPos++ % kRecentSize];
  r.length = len;
  r.fromDl = fromDl;
  memset(r.first, 0, sizeof r.first);
  memcpy(r.first, p, std::min<u32>(len, sizeof r.first));
}

void reportUnknown(u8 op, bool fromDl) {
  logf("gx", "unknown FIFO opcode %02X (%s); last commands, oldest first:", op, fromDl ? "display list" : "FIFO");
  for (u32 i = 0; i < kRecentSize; ++i) {
    const RecentCmd& r = s_host.recent[(s_host.recentPos + i) % kRecentSize];
    if (!r.length) continue;
    logf("gx", "  %s len %5u: %s", r.fromDl ? "DL  " : "FIFO", r.length,
         hexBytes(r.first, std::min<u32>(r.length, sizeof r.first)).c_str());
  }
}

void execute(const u8* p, u32 len, bool fromDl);

void runDisplayList(u32 addr, u32 size) {
  if (size == 0) return;
  const u8* list = physPtr(addr, size);
  if (!list) {
    logf("gx", "display list outside memory: %08X size %X", addr, size);
    return;
  }
  for (u32 pos = 0; pos < size;) {
    u32 len = gxCommandLength(list + pos, size - pos);
    if (len == 0 || len > size - pos) break;
    execute(list + pos, len, true);
    pos += len;
  }
}

u32 vertexSize(u32 fmt) {
  if (s_gx.vertexSizeStale) {
    for (u32 n = 0; n < 8; ++n)
      s_gx.vertexSize[n] = gxVertexSize(s_gx.vcdLo, s_gx.vcdHi, s_gx.vatA[n], s_gx.vatB[n], s_gx.vatC[n]);
    s_gx.vertexSizeStale = false;
  }
  return s_gx.vertexSize[fmt];
}

void cpLoad(u32 reg, u32 value) {
  s_gx.vertexSizeStale = true;
  if (reg == 0x50)
    s_gx.vcdLo = value;
  else if (reg == 0x60)
    s_gx.vcdHi = value;
  else if (reg >= 0x70 && reg <= 0x77)
    s_gx.vatA[reg & 7] = value;
  else if (reg >= 0x80 && reg <= 0x87)
    s_gx.vatB[reg & 7] = value;
  else if (reg >= 0x90 && reg <= 0x97)
    s_gx.vatC[reg & 7] = value;
}

void bpLoad(u32 reg, u32 value, bool fromDl) {
  if (s_host.log && (reg == 0x45 || reg == 0x47 || reg == 0x48 || reg == 0x52))
    logf("gx", "BP %02X = %06X%s", reg, value, fromDl ? " (display list)" : "");
  // Token and draw-done interrupts are raised before the bridge sees the
  // command, so a guest waiting on them never runs ahead of the drawing.
  if (reg == 0x45 && (value & 2))
    peFinish();
  else if (reg == 0x47)
    peToken(u16(value), true);
  else if (reg == 0x48)
    peToken(u16(value), false);
}

void execute(const u8* p, u32 len, bool fromDl) {
  u8 op = p[0];
  GxStats& st = s_host.stats;
  if (op != 0 && cmdLogOn())
    logf("cmd", "%s%s(len %u)", fromDl ? "DL " : "", hexBytes(p, std::min<u32>(len, 16)).c_str(), len);
  bool forward = true;
  if (op >= 0x80 && op <= 0xBF) {
    ++st.draws;
    st.verts += be16(p + 1);
  } else {
    switch (op) {
      case 0x00:
      case 0x48:
        break;
      case 0x08:
        ++st.cp;
        cpLoad(p[1], be32(p + 2));
        break;
      case 0x10:
      case 0x20:
      case 0x28:
      case 0x30:
      case 0x38:
        ++st.xf;
        break;
      case 0x40: {
        ++st.dl;
        u32 addr = be32(p + 1), size = be32(p + 5);
        if (cmdLogOn()) logf("gx", "call display list %08X size %X", addr, size);
        // A list that calls a list: the nested call is dropped.
        if (!fromDl) runDisplayList(addr, size);
        forward = false;
        break;
      }
      case 0x61:
        ++st.bp;
        bpLoad(p[1], be24(p + 2), fromDl);
        break;
      default:
        if (++st.unknown <= 16) reportUnknown(op, fromDl);
        forward = false;
        break;
    }
  }
  record(p, len, fromDl);
  if (forward && s_host.sink) s_host.sink(p, len);
}

// A read or write pointer lies on one of the ring's lines; one that reaches
// the line after the last has already wrapped to the base.
bool inRing(const GxState& g, u32 p) { return p >= g.cpBase && p <= g.cpEnd; }
bool inRing(u32 p) { return inRing(s_gx, p); }

// The write and every later run meet the same pointer again: told once.
void reportOutsideRing(const char* which, u32 p) {
  if (p == s_host.limits.lastBadPointer || s_host.limits.badPointers >= 8) return;
  s_host.limits.lastBadPointer = p;
  ++s_host.limits.badPointers;
  logf("gx", "CP %s %08X outside the FIFO %08X-%08X: the command processor reads nothing until it is moved back",
       which, p, s_gx.cpBase, s_gx.cpEnd + 32);
}

// Checked when a pointer's high half is written, the pair then complete.
void checkWrittenPointer(const char* which, u32 p) {
  if (fifoValid() && !inRing(p)) reportOutsideRing(which, p);
}

// Appends what lies between the read and write pointers to the command
// buffer, up to the breakpoint. Pointers outside the ring would make every
// chunk re-read the same bytes, so nothing is read until they are moved.
void cpReadFifo() {
  if (!inRing(s_gx.cpRp) || !inRing(s_gx.cpWp)) {
    reportOutsideRing(inRing(s_gx.cpRp) ? "write pointer" : "read pointer",
                      inRing(s_gx.cpRp) ? s_gx.cpWp : s_gx.cpRp);
    return;
  }
  for (u32 chunk = 0; chunk < kMaxChunks && s_gx.cpRp != s_gx.cpWp; ++chunk) {
    bool bpOn = s_gx.cpCr.bpEnable();
    if (bpOn && s_gx.cpRp == s_gx.cpBp) {
      if (!s_gx.bpHit) {
        s_gx.bpHit = 1;
        cpUpdateIrq();
      }
      return;
    }
    u32 limit = s_gx.cpWp > s_gx.cpRp ? s_gx.cpWp : s_gx.cpEnd + 32;
    u32 stop = (bpOn && s_gx.cpRp < s_gx.cpBp && s_gx.cpBp < limit) ? s_gx.cpBp : limit;
    u32 len = stop - s_gx.cpRp;
    const u8* src = physPtr(s_gx.cpRp, len);
    if (!src) {
      logf("gx", "CP FIFO outside memory: rp %08X wp %08X", s_gx.cpRp, s_gx.cpWp);
      s_gx.cpRp = s_gx.cpWp;
      return;
    }
    s_gx.cmd.insert(s_gx.cmd.end(), src, src + len);
    s_gx.cpRp += len;
    if (s_gx.cpRp >= s_gx.cpEnd + 32) s_gx.cpRp = s_gx.cpBase;
  }
}

void cpExecuteBuffered() {
  size_t pos = 0;
  while (pos < s_gx.cmd.size()) {
    size_t left = s_gx.cmd.size() - pos;
    u32 len = gxCommandLength(s_gx.cmd.data() + pos, left);
    if (len == 0 || len > left) break;
    execute(s_gx.cmd.data() + pos, len, false);
    pos += len;
  }
  // A sink that moved the read pointer has emptied the buffer already.
  pos = std::min(pos, s_gx.cmd.size());
  s_gx.cmd.erase(s_gx.cmd.begin(), s_gx.cmd.begin() + ptrdiff_t(pos));
}

void cpRun() {
  if (!s_gx.cpCr.readEnable() || !fifoValid()) return;
  // A sink that touches CP registers must not start a second run over the
  // buffer the first one is walking.
  if (s_gx.running) return;
  s_gx.running = true;
  cpReadFifo();
  cpExecuteBuffered();
  s_gx.running = false;
  cpUpdateIrq();
}

void burst() {
  u32 line = s_gx.piWp & kLineMask;
  u8* dst = s_gx.piEnd ? physPtr(line, 32) : nullptr;
  if (!dst) {
    if (s_host.limits.lostBursts < 8) {
      ++s_host.limits.lostBursts;
      logf("gx", "gather pipe burst lost: no CPU FIFO (base %08X end %08X wp %08X)", s_gx.piBase, s_gx.piEnd,
           s_gx.piWp);
    }
    return;
  }
  memcpy(dst, s_gx.gp, 32);
  if (line < s_gx.piEnd)
    s_gx.piWp = (line + 32) | (s_gx.piWp & kWrapFlag);
  else
    s_gx.piWp = s_gx.piBase | ((s_gx.piWp & kWrapFlag) ^ kWrapFlag);
  if (!s_gx.cpCr.link()) return;
  s_gx.cpWp += 32;
  if (s_gx.cpWp >= s_gx.cpEnd + 32) s_gx.cpWp = s_gx.cpBase;
  cpRun();
  cpUpdateIrq();
}

void logCpWrite(u32 offset, u16 value) {
  if (!fifoLog() || offset == kStatus) return;
  std::string from;
  if (s_host.cmdLog >= 3 && (offset == kCtrl || offset == kBaseLo || offset == kBpLo)) from = "  from " + traceRing(10);
  logf("fifo", "CP %02X = %04X (rp %08X wp %08X pi wp %08X)%s", offset, value, s_gx.cpRp, s_gx.cpWp, s_gx.piWp,
       from.c_str());
}

void writeCtrl(u16 value) {
  if (s_host.log && value != s_gx.cpCr.raw)
    logf("gx", "CP_CR %04X (read %d, link %d)", value, value & 1, (value >> 4) & 1);
  s_gx.cpCr.raw = value;
  if (!s_gx.cpCr.bpEnable()) s_gx.bpHit = 0;
  cpUpdateIrq();
  cpRun();
}

}  // namespace

void gxInit() {
  gxReset();  // power-on
  s_host.log = envFlag("J5_GX_LOG");
  const char* level = getenv("J5_FIFO_LOG");
  if (level) s_host.cmdLog = atoi(level);
}

void gxReset() {
  s_gx.gpLen = 0;
  memset(s_gx.gp, 0, sizeof s_gx.gp);
  s_gx.piBase = s_gx.piEnd = s_gx.piWp = 0;
  memset(s_gx.cpReg, 0, sizeof s_gx.cpReg);
  s_gx.cpBase = s_gx.cpEnd = s_gx.cpWp = s_gx.cpRp = s_gx.cpBp = s_gx.cpHi = s_gx.cpLo = 0;
  s_gx.cpCr = {};
  s_gx.bpHit = 0;
  s_gx.gpFifoSets = 0;
  s_gx.cmd.clear();
  s_gx.vcdLo = s_gx.vcdHi = 0;
  memset(s_gx.vatA, 0, sizeof s_gx.vatA);
  memset(s_gx.vatB, 0, sizeof s_gx.vatB);
  memset(s_gx.vatC, 0, sizeof s_gx.vatC);
  s_gx.vertexSizeStale = true;
  cpUpdateIrq();
}

void gxSetSink(GxSink sink) { s_host.sink = sink; }
void gxSetSyncHook(GxSyncHook hook) { s_host.syncHook = hook; }
const GxStats* gxStats() { return &s_host.stats; }

bool fifoLog() {
  static const bool on = getenv("J5_FIFO_LOG") != nullptr;
  return on;
}

void gxFifoWrite(u32 value, int size) {
  // The register window passes 1, 2 or 4; anything else is held to 4 so the
  // pipe never runs past its buffer.
  u32 n = u32(std::clamp(size, 0, 4));
  if (n == 4) {
    u32 be = __builtin_bswap32(value);
    memcpy(s_gx.gp + s_gx.gpLen, &be, 4);
    s_gx.gpLen += 4;
  } else {
    for (u32 i = n; i-- > 0;) s_gx.gp[s_gx.gpLen++] = u8(value >> (8 * i));
  }
  s_host.stats.bytes += n;
  if (s_gx.gpLen < 32) return;
  burst();
  s_gx.gpLen -= 32;
  memmove(s_gx.gp, s_gx.gp + 32, s_gx.gpLen);
}

void gxFlushGatherPipe() {
  if (!s_gx.gpLen) return;
  memset(s_gx.gp + s_gx.gpLen, 0, 32 - s_gx.gpLen);
  s_gx.gpLen = 0;
  burst();
}

void gxResetGatherPipe() {
  if (!s_gx.gpLen) return;
  if (s_host.limits.gpResets < 16) {
    ++s_host.limits.gpResets;
    logf("gx", "gather pipe reset with %u bytes pending: %s", s_gx.gpLen,
         hexBytes(s_gx.gp, std::min<u32>(s_gx.gpLen, 32)).c_str());
  }
  s_gx.gpLen = 0;
}

u32 gxPiRead(u32 offset) {
  switch (offset) {
    case kPiBase:
      return s_gx.piBase;
    case kPiEnd:
      return s_gx.piEnd;
    case kPiWp:
      return s_gx.piWp;
    default:
      return 0;
  }
}

void gxPiWrite(u32 offset, u32 value) {
  if (fifoLog()) logf("fifo", "PI %02X = %08X (gp pending %u)", offset, value, s_gx.gpLen);
  switch (offset) {
    case kPiBase:
      s_gx.piBase = value & kLineMask;
      break;
    case kPiEnd:
      s_gx.piEnd = value & kPiEndMask;
      break;
    case kPiWp:
      s_gx.piWp = value & (kLineMask | kWrapFlag);
      break;
    case kPiReset:
      if (value & 1) s_gx.piWp = s_gx.piBase;
      break;
    default:
      break;
  }
}

u16 gxCpRead(u32 offset) {
  if (s_host.syncHook) s_host.syncHook();
  offset &= 0x7E;
  switch (offset) {
    case kStatus:
      return cpStatus();
    case kCtrl:
      return s_gx.cpCr.raw;
    case kDistLo:
      return u16(rwDistance());
    case kDistHi:
      return u16(rwDistance() >> 16);
    case kWpLo:
      return u16(s_gx.cpWp);
    case kWpHi:
      return u16(s_gx.cpWp >> 16);
    case kRpLo:
      return u16(s_gx.cpRp);
    case kRpHi:
      return u16(s_gx.cpRp >> 16);
    default:
      return s_gx.cpReg[offset / 2];
  }
}

void gxCpWrite(u32 offset, u16 value) {
  offset &= 0x7E;
  logCpWrite(offset, value);
  s_gx.cpReg[offset / 2] = value;
  switch (offset) {
    case kCtrl:
      writeCtrl(value);
      break;
    case kClear:
      cpUpdateIrq();
      break;
    case kBaseLo:
    case kBaseHi:
      s_gx.cpBase = cpPair(kBaseLo) & kLineMask;
      if (offset == kBaseLo) ++s_gx.gpFifoSets;
      break;
    case kEndLo:
    case kEndHi:
      s_gx.cpEnd = cpPair(kEndLo) & kLineMask;
      break;
    case kHiLo:
    case kHiHi:
      s_gx.cpHi = u32(s_gx.cpReg[kHiLo / 2]) | (u32(s_gx.cpReg[kHiHi / 2]) & 0x3FF) << 16;
      break;
    case kLoLo:
    case kLoHi:
      s_gx.cpLo = u32(s_gx.cpReg[kLoLo / 2]) | (u32(s_gx.cpReg[kLoHi / 2]) & 0x3FF) << 16;
      break;
    case kWpLo:
    case kWpHi:
      s_gx.cpWp = cpPair(kWpLo) & kLineMask;
      if (offset == kWpHi) {
        checkWrittenPointer("write pointer", s_gx.cpWp);
        cpRun();
      }
      break;
    case kRpLo:
    case kRpHi:
      s_gx.cpRp = cpPair(kRpLo) & kLineMask;
      s_gx.cmd.clear();
      if (offset == kRpHi) checkWrittenPointer("read pointer", s_gx.cpRp);
      break;
    case kBpLo:
    case kBpHi:
      s_gx.cpBp = cpPair(kBpLo) & kLineMask;
      if (s_gx.bpHit && s_gx.cpBp != s_gx.cpRp) {
        s_gx.bpHit = 0;
        cpUpdateIrq();
      }
      if (offset == kBpHi) {
        // Outside the ring the breakpoint is never reached: worth a word
        // only while it is enabled.
        if (s_gx.cpCr.bpEnable()) checkWrittenPointer("breakpoint", s_gx.cpBp);
        cpRun();
      }
      break;
    default:
      break;
  }
}

u32 gxVertexSize(u32 vcdLo, u32 vcdHi, u32 a, u32 b, u32 c) {
  return zezedo::vertex::vertex_bytes(vcdLo, vcdHi, a, b, c);
}

u32 gxCommandLength(const u8* p, size_t avail) {
  u8 op = p[0];
  if (op >= 0x80 && op <= 0xBF) {
    if (avail < 3) return 0;
    u32 fmt = op & 7;
    u32 count = be16(p + 1);
    u32 vs = vertexSize(fmt);
    if (vs == 0 && count != 0) {
      if (s_host.limits.zeroVerts < 8) {
        ++s_host.limits.zeroVerts;
        logf("gx", "draw %02X with %u vertices of size 0: VCD %08X/%08X VAT %08X %08X %08X", op, count, s_gx.vcdLo,
             s_gx.vcdHi, s_gx.vatA[fmt], s_gx.vatB[fmt], s_gx.vatC[fmt]);
      }
      return 3;
    }
    return 3 + vs * count;
  }
  switch (op) {
    case 0x00:
    case 0x48:
      return 1;
    case 0x08:
      return 6;
    case 0x10:
      return avail < 5 ? 0 : 9 + 4 * be16(p + 1);
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:
    case 0x61:
      return 5;
    case 0x40:
      return 9;
    default:
      return 1;
  }
}

void gxFifoSaveState(state::Writer& w) {
  w.tag("GXFF");
  w.put(s_gx.piBase);
  w.put(s_gx.piEnd);
  w.put(s_gx.piWp);
  w.put(s_gx.cpReg);
  w.put(s_gx.cpBase);
  w.put(s_gx.cpEnd);
  w.put(s_gx.cpWp);
  w.put(s_gx.cpRp);
  w.put(s_gx.cpHi);
  w.put(s_gx.cpLo);
  w.put(s_gx.cpBp);
  w.put(s_gx.cpCr.raw);
  w.vec(s_gx.cmd);
  w.put(s_gx.vcdLo);
  w.put(s_gx.vcdHi);
  w.put(s_gx.vatA);
  w.put(s_gx.vatB);
  w.put(s_gx.vatC);
  w.put(s_gx.bpHit);
  w.put(s_gx.gp);
  w.put(s_gx.gpLen);
  w.put(s_gx.gpFifoSets);
}

namespace {

// The pending bytes are the tail of one incomplete command, so no honest
// section holds more than the FIFO or the longest command; a count beyond
// that, or beyond the section, is damage and allocates nothing.
void loadPending(state::Reader& r, GxState& g) {
  u64 n = r.get<u64>();
  if (!r.ok) return;
  u64 fifoSize = fifoValid(g) ? u64(g.cpEnd) + 32 - g.cpBase : 0;
  if (n > r.remaining() || n > std::max(fifoSize, kLongestCommand)) {
    logf("gx", "save state: %llu pending FIFO bytes is more than the section or the FIFO holds",
         static_cast<unsigned long long>(n));
    r.ok = false;
    return;
  }
  g.cmd.assign(r.cur, r.cur + n);
  r.cur += n;
}

}  // namespace

// Read into a copy: the live FIFO changes only when the whole section was
// read and holds together.
void gxFifoLoadState(state::Reader& r) {
  GxState g = s_gx;
  r.tag("GXFF");
  r.get(g.piBase);
  r.get(g.piEnd);
  r.get(g.piWp);
  r.get(g.cpReg);
  r.get(g.cpBase);
  r.get(g.cpEnd);
  r.get(g.cpWp);
  r.get(g.cpRp);
  r.get(g.cpHi);
  r.get(g.cpLo);
  r.get(g.cpBp);
  r.get(g.cpCr.raw);
  loadPending(r, g);
  r.get(g.vcdLo);
  r.get(g.vcdHi);
  r.get(g.vatA);
  r.get(g.vatB);
  r.get(g.vatC);
  r.get(g.bpHit);
  r.get(g.gp);
  r.get(g.gpLen);
  // At most 31 bytes ever wait in the pipe; more would overrun it.
  if (r.ok && g.gpLen >= 32) r.ok = false;
  r.get(g.gpFifoSets);
  if (r.ok && fifoValid(g) && (!inRing(g, g.cpRp) || !inRing(g, g.cpWp) || (g.cpCr.bpEnable() && !inRing(g, g.cpBp)))) {
    logf("gx", "save state: CP FIFO pointers outside the ring %08X-%08X (rp %08X wp %08X bp %08X)", g.cpBase,
         g.cpEnd + 32, g.cpRp, g.cpWp, g.cpBp);
    r.ok = false;
  }
  if (!r.ok) {
    logf("gx", "save state: the GX FIFO section is damaged or cut short: the FIFO keeps its state");
    return;
  }
  s_gx = std::move(g);
  s_gx.running = false;
  s_gx.vertexSizeStale = true;
  cpUpdateIrq();
}

}  // namespace rt
