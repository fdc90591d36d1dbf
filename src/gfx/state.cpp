// The "GFX " section in host order and the replay that rebuilds zezedo's
// state from the shadow, register by register, through the filter itself.
#include "gfx/state.h"

#include <cstring>
#include <memory>

#include "game/upper.h"
#include "gfx/bridge.h"
#include "gfx/bridge_internal.h"
#include "gfx/neighbours.h"
#include "gfx/textures.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/settings/settings.h"

namespace rt::gfx {
namespace {

bool s_enabled = false;
SyncStats s_sync{};

void replay(std::initializer_list<u8> head, const u8* tail = nullptr, u32 tailLen = 0) {
  u8 buf[5 + 4 * kXfWords];
  u32 n = 0;
  for (u8 b : head) buf[n++] = b;
  if (tailLen) std::memcpy(buf + n, tail, tailLen);
  onCommand(buf, n + tailLen);
}

// Registers the replay leaves out: interrupts, copies, palette loads, cache
// invalidation, markers and the mask (re-armed separately).
bool replayedBp(u32 r) {
  switch (r) {
    case 0x45:
    case 0x47:
    case 0x48:
    case 0x52:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0x7E:
    case 0xFE:
      return false;
    default:
      return true;
  }
}

}  // namespace

// Save states reach the bridge through their call table: the section, its
// replay after a load, and the wait before one.
[[maybe_unused]] const bool s_stateCalls =
    (state::g_sectionCalls.gfx = {bridgeSaveState, bridgeLoadState, bridgeAfterLoad},
     state::g_sectionCalls.gpuDrain = gpuDrain, true);

// The game hooks read the picture back for the radio screen and watch the
// crawl view's shade ring through their call table.
[[maybe_unused]] const bool s_gameCalls =
    (game::upper().readXfbToRam = readXfbToRam, game::upper().tallcomSnapshotWritten = tallcomSnapshotWritten,
     game::upper().shadeRingSeenAt = shadeRingSeenAt, true);

void setBridgeEnabled(bool on) { s_enabled = on; }
bool bridgeEnabled() { return s_enabled; }

SyncStats takeSyncStats() {
  const SyncStats out = s_sync;
  s_sync = {};
  return out;
}

void gpuDrain() {
  // Without the worker zezedo decodes at each publication; outside a frame
  // nothing is pending.
  if (detail::fifo::processing_mode() != detail::fifo::ProcessingMode::Threaded || !detail::frameOpen()) return;
  const u64 t0 = tbNow();
  detail::fifo::drain();
  ++s_sync.syncs;
  s_sync.ticks += tbNow() - t0;
}

void gpSync() { gpuDrain(); }

void bridgeSaveState(state::Writer& w) {
  const Shadow& s = shadow();
  w.tag("GFX ");
  w.bytes(s.bp, sizeof s.bp);
  w.bytes(s.bpValid, sizeof s.bpValid);
  w.put(s.bpMask);
  w.bytes(s.cp, sizeof s.cp);
  w.bytes(s.cpValid, sizeof s.cpValid);
  w.bytes(s.xfMem, sizeof s.xfMem);
  w.bytes(s.xfBlock, sizeof s.xfBlock);
  const std::vector<SavedTlut> loads = savedTluts();
  w.put<u64>(loads.size());
  for (const SavedTlut& t : loads) {
    w.put(t.tmem);
    w.put(t.address);
    w.put(t.count);
  }
  w.put(detail::windows().screenSpace);
  w.put(detail::windows().fill);
}

void bridgeLoadState(state::Reader& r) {
  // Staged: the live shadow changes only when the whole section was read.
  auto staged = std::make_unique<Shadow>(shadow());
  Shadow& s = *staged;
  r.tag("GFX ");
  r.bytes(s.bp, sizeof s.bp);
  r.bytes(s.bpValid, sizeof s.bpValid);
  r.get(s.bpMask);
  r.bytes(s.cp, sizeof s.cp);
  r.bytes(s.cpValid, sizeof s.cpValid);
  r.bytes(s.xfMem, sizeof s.xfMem);
  r.bytes(s.xfBlock, sizeof s.xfBlock);
  const u64 n = r.get<u64>();
  std::vector<SavedTlut> loads;
  // Compared by division: 12 × n could wrap for a damaged count.
  if (r.ok && n > r.remaining() / 12) r.ok = false;
  if (r.ok) {
    loads.resize(size_t(n));
    for (SavedTlut& t : loads) {
      r.get(t.tmem);
      r.get(t.address);
      r.get(t.count);
    }
  }
  detail::Windows win{};
  r.get(win.screenSpace);
  r.get(win.fill);
  if (!r.ok) {
    logf("state", "the graphics section is damaged or cut short: the bridge keeps its state");
    return;
  }
  Shadow& live = detail::mutableShadow();
  std::memcpy(live.bp, s.bp, sizeof s.bp);
  std::memcpy(live.bpValid, s.bpValid, sizeof s.bpValid);
  live.bpMask = s.bpMask;
  std::memcpy(live.cp, s.cp, sizeof s.cp);
  std::memcpy(live.cpValid, s.cpValid, sizeof s.cpValid);
  std::memcpy(live.xfMem, s.xfMem, sizeof s.xfMem);
  std::memcpy(live.xfBlock, s.xfBlock, sizeof s.xfBlock);
  restoreTluts(loads);
  detail::windows() = win;
}

void bridgeAfterLoad() {
  if (!s_enabled) return;
  Shadow& s = detail::mutableShadow();
  detail::dropRadioPicture();
  detail::clearBoxOffset();
  const u32 mask = s.bpMask;
  s.bpMask = kBpMaskAll;
  s.projectionWords = 0;
  s.viewportWords = 0;
  for (u32 r = 0; r < 256; ++r) {
    if (!bitSet(s.cpValid, r)) continue;
    const u32 v = s.cp[r];
    replay({0x08, u8(r), u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)});
  }
  // The shadow's own words are replayed: copy them first, the filter writes
  // the shadow as it goes.
  std::vector<u32> words(s.xfMem, s.xfMem + kXfWords);
  for (u32 a = 0; a < kXfWords; ++a) {
    const u32 m = s.xfBlock[a];
    if (m == 0) continue;
    const u32 n = std::min(m, kXfWords - a);
    std::vector<u8> tail(4 * n);
    for (u32 i = 0; i < n; ++i) {
      const u32 w = words[a + i];
      tail[4 * i] = u8(w >> 24), tail[4 * i + 1] = u8(w >> 16), tail[4 * i + 2] = u8(w >> 8), tail[4 * i + 3] = u8(w);
    }
    const u32 head = (n - 1) << 16 | a;
    replay({0x10, u8(head >> 24), u8(head >> 16), u8(head >> 8), u8(head)}, tail.data(), 4 * n);
  }
  const Shadow saved = s;
  for (u32 r = 0; r < 256; ++r) {
    if (!bitSet(saved.bpValid, r) || !replayedBp(r)) continue;
    const u32 v = saved.bp[r];
    replay({0x61, u8(r), u8(v >> 16), u8(v >> 8), u8(v)});
  }
  detail::sendScissor();
  detail::sendViewport();
  detail::sendProjection(false, 0, 0);
  if (mask != kBpMaskAll) {
    s.bpMask = mask;
    detail::fifo::write_u8(0x61);
    detail::fifo::write_u32(0xFE000000 | mask);
  }
  forgetHandedOver();
  // Off drops the tiles of before the load; the player's setting holds again.
  setMenuTiling(false);
  setMenuTiling(settings::get().tile_menus);
  detail::mutableFrameDraws().efbFresh = false;
  detail::copiesReplayed();
  logf("state", "renderer state replayed");
}

}  // namespace rt::gfx
