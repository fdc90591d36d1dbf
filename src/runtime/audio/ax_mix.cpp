// Bus transfers and rings shared by the AX and MusyX emulations.
#include "runtime/audio/ax_mix.h"

#include <cstdio>
#include <cstring>

#include "runtime/base/log.h"
#include "runtime/hw/hw_calls.h"

namespace rt::ax {

// Stereo bytes are compared whole, 640 per entry, in slot order, so with two equal blocks
// (silence, for one) the lower slot wins, not the newer. The pointer returned leads into the ring
// and its samples change once take() hands that slot out again.
const i16* Rings::find(const u8* block, u32 frames) const {
  if (frames != kFrames || !block) return nullptr;
  for (const DiscreteBlock& e : blocks)
    if (e.addr && memcmp(e.stereo, block, sizeof e.stereo) == 0) return &e.frames[0][0];
  return nullptr;
}

// Slots go round in turn, so an entry lasts until the eighth take() after its own. Only the
// address is set here: `stereo` and `frames` keep the previous block until the caller fills them.
DiscreteBlock& Rings::take(u32 out) {
  DiscreteBlock& e = blocks[blockNext];
  blockNext = (blockNext + 1) & 7;
  e.addr = out;
  return e;
}

void rampSetup(Buses& b, u32 table) {
  const u8* p = guest(table, 54);
  for (u32 k = 0; k < 9; ++k) {
    i32* bus = b.bus(k);
    // A null table gives start and step 0, which clears the buses instead of leaving the last
    // frame in them.
    const i32 start = p ? i32(be32(p + 6 * k)) : 0;
    const i32 step = p ? i16(be16(p + 6 * k + 4)) : 0;
    // Unsigned arithmetic lets the ramp wrap without signed overflow. Start 1000 with step -3
    // gives 1000, 997, 994.
    for (u32 j = 0; j < kFrames; ++j) bus[j] = i32(u32(start) + u32(step) * j);
  }
  memset(b.auxBSide, 0, sizeof b.auxBSide);
  memset(b.auxBBack, 0, sizeof b.auxBBack);
}

void writeLRS(u32 addr, const Lrs& src, const char* label) {
  u8* p = guest(addr, 1920);
  if (!p) return;
  for (u32 c = 0; c < 3; ++c)
    for (u32 i = 0; i < kFrames; ++i) put32(p + 4 * (c * kFrames + i), u32(src[c][i]));
  watchHost(addr, 1920, label);
}

void readLRS(u32 addr, Lrs& dst, bool add) {
  const u8* p = guest(addr, 1920);
  if (!p) return;
  for (u32 c = 0; c < 3; ++c)
    for (u32 i = 0; i < kFrames; ++i) {
      const i32 x = i32(be32(p + 4 * (c * kFrames + i)));
      dst[c][i] = add ? wrapAdd(dst[c][i], x) : x;
    }
}

bool read160(u32 addr, i32 (&dst)[kFrames]) {
  const u8* p = guest(addr, 640);
  if (!p) return false;
  for (u32 i = 0; i < kFrames; ++i) dst[i] = i32(be32(p + 4 * i));
  return true;
}

void write160(u32 addr, const i32* src) {
  u8* p = guest(addr, 640);
  if (!p) return;
  for (u32 i = 0; i < kFrames; ++i) put32(p + 4 * i, u32(src[i]));
}

// The two halves stand alone: an unreadable `up` skips only the upload, an unreadable `ret` only
// the return. `out` is added to, so whoever owns it must clear it for each frame.
void rearExchange(Rings& rings, Buses& b, u32 up, u32 ret, RearSplit& out, const char* label) {
  if (u8* p = guest(up, 1280)) {
    for (u32 i = 0; i < kFrames; ++i) {
      put32(p + 4 * i, u32(b.auxB[0][i]));
      put32(p + 640 + 4 * i, u32(b.auxB[1][i]));
    }
    watchHost(up, 1280, label);
    // An address already in the ring reuses its slot, so a return finds the latest upload made
    // there, not a stale one.
    int chosen = -1;
    for (int k = 7; k >= 0 && chosen < 0; --k)
      if (rings.rear[k].addr == up) chosen = k;
    if (chosen < 0) chosen = int(rings.rearNext);
    // The turn moves on only when its own slot was written. With rearNext 3, an upload that lands
    // in slot 5 leaves it at 3.
    if (u32(chosen) == rings.rearNext) rings.rearNext = (rings.rearNext + 1) & 7;
    RearUpload& e = rings.rear[chosen];
    e.addr = up;
    memcpy(e.auxBL, b.auxB[0], sizeof e.auxBL);
    memcpy(e.auxBR, b.auxB[1], sizeof e.auxBR);
    memcpy(e.side, b.auxBSide, sizeof e.side);
    memcpy(e.back, b.auxBBack, sizeof e.back);
  }
  const u8* p = guest(ret, 1280);
  if (!p) return;
  const RearUpload* e = nullptr;
  for (int k = 7; k >= 0 && !e; --k)
    if (rings.rear[k].addr == ret) e = &rings.rear[k];
  for (u32 i = 0; i < kFrames; ++i) {
    const i32 xl = i32(be32(p + 4 * i));
    const i32 xr = i32(be32(p + 640 + 4 * i));
    b.main[0][i] = wrapAdd(b.main[0][i], xl);
    out.rear[0][i] = wrapAdd(out.rear[0][i], xl);
    // A sample the game left untouched keeps the voices' own side/back split.
    if (e && xl == e->auxBL[i]) {
      out.side[0][i] += e->side[0][i];
      out.back[0][i] += e->back[0][i];
    } else {
      // A changed sample has no known split and goes wholly to the side.
      out.side[0][i] += f32(xl);
    }
    // Right is subtracted from main but kept positive in `out.rear`. With xl = xr = 100, main gets
    // +100 and -100, the rear pair +100 each.
    b.main[1][i] = wrapSub(b.main[1][i], xr);
    out.rear[1][i] = wrapAdd(out.rear[1][i], xr);
    if (e && xr == e->auxBR[i]) {
      out.side[1][i] += e->side[1][i];
      out.back[1][i] += e->back[1][i];
    } else {
      out.side[1][i] += f32(xr);
    }
  }
}

void ListFaults::note(const char* tag, const char* prefix, Kind kind, u32 cmd, u32 pos) {
  ++count[kind];
  if (kind == kUnknown) {
    if (unknownTold < 8) {
      ++unknownTold;
      logf(tag, "%sunknown command %u at %08X", prefix, cmd, pos);
    }
    return;
  }
  if (told[kind]) return;
  told[kind] = true;
  if (kind == kUnreadable)
    logf(tag, "%scommand list position %08X is outside main memory: the list ends, answered as finished", prefix,
         pos);
  else
    logf(tag, "%scommand list stopped at its command limit (last command %u at %08X), answered as finished",
         prefix, cmd, pos);
}

std::string statsLine(u64& lists, u64& voices, ListFaults& faults) {
  char text[128];
  const int n = snprintf(text, sizeof text, "%llu lists, %llu voice frames", (unsigned long long)lists,
                         (unsigned long long)voices);
  // Appended at `n`, the length of the first part. With 20-digit counters the whole text is 115
  // characters, inside the 128.
  if (const u64 broken = faults.total())
    snprintf(text + n, sizeof text - n, ", %llu ended without their end command", (unsigned long long)broken);
  lists = voices = 0;
  // `told` and `unknownTold` stay as they are, so the log limits hold across calls.
  faults.count[0] = faults.count[1] = faults.count[2] = 0;
  return text;
}

void saveProtocol(state::Writer& w, const char (&tag)[5], u32 size, bool expect) {
  w.tag(tag);
  w.put(size);
  w.put<u8>(expect);
}

void loadProtocol(state::Reader& r, const char (&tag)[5], u32& size, bool& expect) {
  // The read order must match saveProtocol: tag, 32-bit size, one flag byte.
  if (!r.tag(tag) || r.remaining() < 4) {
    r.ok = false;
    size = 0;
    expect = false;
    return;
  }
  r.get(size);
  const u8 e = r.get<u8>();
  expect = r.ok && e != 0;
}

}  // namespace rt::ax
