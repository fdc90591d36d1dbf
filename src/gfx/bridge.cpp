// The command filter: dispatch by opcode, the shadow registers and the order
// of a draw's steps.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "gfx/bridge_internal.h"
#include "gfx/neighbours.h"
#include "gfx/prompts.h"
#include "runtime/base/log.h"
#include "runtime/cpu/memory.h"

namespace rt::gfx {
namespace {

Shadow s_shadow;
FrameDraws s_frame;
u64 s_frameCount = 0;
u64 s_retraces = 0;
// Dropped indexed loads are told once each way.
bool s_saidUnset = false, s_saidPast = false;

u32 be16(const u8* p) { return u32(p[0]) << 8 | p[1]; }
u32 be24(const u8* p) { return u32(p[0]) << 16 | u32(p[1]) << 8 | p[2]; }
u32 be32(const u8* p) { return u32(p[0]) << 24 | be24(p + 1); }

// One bit for each of 256 registers: 0x65 is bit 37 of word 1.
void setBit(u64 set[4], u32 r) { set[r >> 6] |= u64(1) << (r & 63); }

void startShadow() {
  std::memset(&s_shadow, 0, sizeof s_shadow);
  // All zeros is not a valid start here: a zero mask would make the first register write store
  // nothing, and the textures must begin dirty.
  s_shadow.bpMask = kBpMaskAll;
  for (TexMap& t : s_shadow.tex) t = TexMap{true, ~0ull, ~0u, 0};
  s_frame = FrameDraws{};
}

// Puts the shadow into its start state during static initialisation; resetBridge does the same
// later on.
struct Start {
  Start() { startShadow(); }
} s_start;

void forward(const u8* cmd, u32 len) { detail::fifo::write_data(cmd, len); }

void cpLoad(const u8* cmd, u32 len) {
  // A command too short for its fields is passed on without touching the shadow; the other loads
  // do likewise.
  if (len < 6) return forward(cmd, len);
  Shadow& s = s_shadow;
  const u32 r = cmd[1];
  const u32 v = be32(cmd + 2);
  s.cp[r] = v;
  setBit(s.cpValid, r);
  if (r >= 0xB0 && r <= 0xBF) {
    s.arrays[r - 0xB0].stride = v & 0xFF;
  } else if (r >= 0xA0 && r <= 0xAF) {
    // zezedo gets arrays only as host pointers, never as guest bases.
    CpArray& a = s.arrays[r - 0xA0];
    // Keeps the low 26 bits, so 0x81234560 becomes 0x01234560. A new base clears the count of
    // bytes sent, since those belonged to the old one; writing the same base again keeps it.
    const u32 base = v & 0x3FFFFFF;
    if (base != a.base) {
      a.base = base;
      a.sent = 0;
    }
    return;
  } else if (r == 0x50) {
    s.vcdLo = v;
  } else if (r == 0x60) {
    s.vcdHi = v;
  } else if (r >= 0x70 && r <= 0x77) {
    s.vatA[r & 7] = v;
  } else if (r >= 0x80 && r <= 0x87) {
    s.vatB[r & 7] = v;
  } else if (r >= 0x90 && r <= 0x97) {
    s.vatC[r & 7] = v;
  } else if (r == 0x30) {
    s.cpMtxA = v;
  }
  forward(cmd, len);
}

// The address must be below kXfWords, which xfLoad checks for each word.
void storeXf(u32 addr, u32 word) {
  Shadow& s = s_shadow;
  s.xfMem[addr] = word;
  if (addr < 256) s.xfMtx[addr] = std::bit_cast<f32>(word);
  if (addr >= 0x101A && addr <= 0x101F) {
    s.xfVp[addr - 0x101A] = std::bit_cast<f32>(word);
    s.viewportWords |= u8(1u << (addr - 0x101A));
  } else if (addr >= 0x1020 && addr <= 0x1026) {
    s.xfProj[addr - 0x1020] = std::bit_cast<f32>(word);
    // One bit per word written. projection() answers Incomplete until all seven are set, so a
    // half-loaded matrix is never classified.
    s.projectionWords |= u8(1u << (addr - 0x1020));
  }
}

void noteBlock(u32 addr, u32 words) {
  // Keeps the longest load seen to start at this address; a shorter one later does not reduce it.
  if (addr < kXfWords) s_shadow.xfBlock[addr] = u16(std::max<u32>(s_shadow.xfBlock[addr], words));
}

void xfLoad(const u8* cmd, u32 len) {
  if (len < 5) return forward(cmd, len);
  const u32 a = be16(cmd + 3);
  // The word count comes from the command's length. Words beyond kXfWords are left out of the
  // shadow, but the whole command is still handed on.
  const u32 n = (len - 5) / 4;
  noteBlock(a, n);
  for (u32 i = 0; i < n; ++i)
    if (a + i < kXfWords) storeXf(a + i, be32(cmd + 5 + 4 * i));
  detail::xfLoadSent(cmd, len, a, n);
}

void indexedXfLoad(const u8* cmd, u32 len) {
  if (len < 5) return forward(cmd, len);
  // Opcodes 0x20, 0x28, 0x30 and 0x38 give 0 to 3 and so use arrays 12 to 15.
  const u32 k = (cmd[0] - 0x20) >> 3;
  const u32 index = be16(cmd + 1);
  // The high four bits hold the count less one and the low twelve the address: bytes B0 1E mean 12
  // words at 0x01E.
  const u32 n = (cmd[3] >> 4) + 1;
  const u32 a = u32(cmd[3] & 0xF) << 8 | cmd[4];
  const u32 array = 12 + k;
  const CpArray& arr = s_shadow.arrays[array];
  const u32 stride = arr.stride ? arr.stride : 4;
  // Bytes from the array's start to the end of this load: index 5 with stride 48 and 12 words
  // needs 240 + 48 = 288.
  const u32 needed = index * stride + 4 * n;
  const u8* src = physPtr(arr.base + index * stride, 4 * n);
  // arr is a reference, so the check below sees what this call leaves in sent.
  if (src) detail::sendArray(array, needed);
  // zezedo stops the program on a load that reaches past the bytes it was
  // given, so such a load goes no further than here and leaves the shadow
  // as zezedo has it.
  if (!src || arr.sent < needed) {
    const char* words = n == 1 ? "word" : "words";
    if (arr.base == 0) {
      if (!std::exchange(s_saidUnset, true))
        logf("gfx", "indexed XF load %u of array %u, which was never set (%u %s): dropped", index, array, n, words);
    } else if (!std::exchange(s_saidPast, true)) {
      logf("gfx", "indexed XF load %u of array %u (base %08X, stride %u, %u %s) lies outside main memory: dropped",
           index, array, arr.base, stride, n, words);
    }
    return;
  }
  for (u32 i = 0; i < n && a + i < kXfWords; ++i) {
    const u32 word = be32(src + 4 * i);
    s_shadow.xfMem[a + i] = word;
    if (k == 0 && a + i < 256) s_shadow.xfMtx[a + i] = std::bit_cast<f32>(word);
  }
  noteBlock(a, n);
  forward(cmd, len);
}

bool isMarker(u32 r, u32 v) {
  if (r != 0x7E) return false;
  // Dropping the lowest bit lets the opening and closing forms of a marker both match, such as
  // 0x5C5221 and 0x5C5220 from hle_OverlayDraw.
  const u32 m = v & 0xFFFFFE;
  return m == 0x5C5200 || m == 0x5C5210 || m == 0x5C5220 || m == 0x5C5230;
}

void bpWrite(const u8* cmd, u32 len) {
  if (len < 5) return forward(cmd, len);
  Shadow& s = s_shadow;
  const u32 r = cmd[1];
  const u32 v = be24(cmd + 2);
  // Markers leave before the shadow is touched, so they use up no pending write mask.
  if (isMarker(r, v)) return detail::markerWrite(v);
  if (r == 0xFE) {
    s.bpMask = v;
    return forward(cmd, len);
  }
  // Bits outside the mask keep their old value: 0x123456 with mask 0x0000FF and a write of
  // 0x0000AB becomes 0x1234AB. The mask holds for one write and is then reset to all bits.
  const u32 stored = (s.bp[r] & ~s.bpMask) | (v & s.bpMask & kBpMaskAll);
  s.bp[r] = stored;
  s.bpMask = kBpMaskAll;
  setBit(s.bpValid, r);
  const bool texReg = (r >= 0x80 && r <= 0x9B) || (r >= 0xA0 && r <= 0xBB);
  if (texReg) {
    // The low two bits choose the map within a bank, and the second bank holds maps 4 to 7: 0x95
    // marks map 1, 0xA6 map 6.
    s.tex[r >= 0xA0 ? (r & 3) + 4 : r & 3].dirty = true;
  } else if (r == 0x65) {
    detail::recordPaletteLoad(stored);
    return;
  } else if (r == 0x52) {
    return detail::copyExecute(stored, cmd, len);
  } else if (r == 0x59) {
    // The offset is folded into scissor, viewport and projection instead.
    return detail::boxOffsetWrite();
  } else if (r == 0x20 || r == 0x21) {
    return detail::sendScissor();
  }
  // Comes after the shadow update, so the shadow keeps the game's value even when the override
  // takes over the write.
  if (detail::overrideBp(r, stored)) return;
  forward(cmd, len);
  // Syncs only after forwarding, so that the write itself is already in the stream.
  if (r == 0x47 || r == 0x48 || (r == 0x45 && (stored & 2))) gpSync();
}

void draw(const u8* cmd, u32 len) {
  // Leaves before the counters, so draws dropped during the skip do not count towards the frame.
  if (cinematicSkip()) return;
  // The index is the number of draws before this one. Draws that skipDraw or classifyOverlay then
  // take are counted too, which keeps the numbering the same whether or not they are drawn.
  const u32 index = s_frame.draws++;
  s_frame.efbFresh = false;
  if (projection() == Projection::Perspective) ++s_frame.worldDraws;
  if (detail::skipDraw(cmd[0], index)) return;
  if (detail::classifyOverlay(cmd, len)) return;
  detail::seamBeforeDraw();
  // Screen mode, arrays and textures must be sent before the draw that uses them. The original
  // command is forwarded only if writeDraw did not write the draw itself.
  detail::sendScreenMode();
  detail::sendDrawArrays(cmd, len);
  detail::prepareTextures();
  detail::mergeBreak();
  if (!detail::writeDraw(cmd, len)) forward(cmd, len);
  detail::fifo::finish_draw();
  detail::tilingAfterDraw(cmd, len);
  detail::extendFullScreenQuad(cmd, len);
}

}  // namespace

const Shadow& shadow() { return s_shadow; }
const FrameDraws& frameDraws() { return s_frame; }
Shadow& detail::mutableShadow() { return s_shadow; }
detail::Windows& detail::windows() {
  static Windows w{};
  return w;
}
FrameDraws& detail::mutableFrameDraws() { return s_frame; }

Projection projection() {
  if (s_shadow.projectionWords != 0x7F) return Projection::Incomplete;
  // The last projection word is the type: nonzero means orthographic.
  return s_shadow.xfMem[0x1026] ? Projection::Orthographic : Projection::Perspective;
}

void resetBridge() {
  startShadow();
  detail::windows() = {};
  s_frameCount = 0;
  s_retraces = 0;
  resetNotices();
  detail::resetSwitches();
  detail::resetPrompts();
  detail::resetWidescreen();
  detail::resetTiling();
  detail::resetReadback();
  detail::resetFrame();
  detail::resetTextures();
  detail::resetCopies();
}

// Lets the once-only messages about dropped loads be logged again.
void resetNotices() {
  s_saidUnset = s_saidPast = false;
  detail::resetTextureNotices();
}

u64 frameCounter() { return s_frameCount; }
u64 retraceCounter() { return s_retraces; }
void countRetrace() { ++s_retraces; }

void detail::countFrameEnded() {
  // The EFB's picture outlives the frame: a re-copy right after is still one.
  s_frame = FrameDraws{0, 0, s_frame.efbFresh};
  ++s_frameCount;
  detail::copiesFrameEnded();
}

void onCommand(const u8* cmd, u32 len) {
  if (len == 0) return;
  // Runs before every command that is not empty, so each handler below can count on it.
  detail::ensureFrame();
  detail::dumpStep(cmd, len);
  const u8 op = cmd[0];
  // Draw opcodes carry the vertex format in their low bits, so they are matched as a range before
  // the switch.
  if (op >= 0x80 && op <= 0xBF) return draw(cmd, len);
  switch (op) {
    case 0x08:
      return cpLoad(cmd, len);
    case 0x10:
      return xfLoad(cmd, len);
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:
      return indexedXfLoad(cmd, len);
    case 0x40:
      return;  // the runtime runs display lists itself
    case 0x61:
      return bpWrite(cmd, len);
    default:
      return forward(cmd, len);
  }
}

}  // namespace rt::gfx
