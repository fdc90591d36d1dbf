// Arrays by doubling size, palettes by content key into zezedo's 16 slots,
// texture maps with id and version, and the check of EFB copy destinations.
#include "gfx/textures.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "gfx/bridge_internal.h"
#include "gfx/neighbours.h"
#include "gfx/prompts.h"
#include "gfx/tex_dump.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/memory.h"
#include "zezedo/commands.hpp"

namespace rt::gfx {
namespace {

using zezedo::gx::fifo::write_u16;
using zezedo::gx::fifo::write_u32;
using zezedo::gx::fifo::write_u64;
using zezedo::gx::fifo::write_u8;

constexpr u32 kMemEnd = 0x2000000;
constexpr u64 kRehashTicks = 675000;  // 1/60 s of guest time
// Identities unused this many frames are forgotten (zezedo lets its cached
// texture of one go after as long); one seen again later takes a new id.
constexpr u64 kIdentityFrames = 600;

// A palette load as the command stream left it, with count in 16-bit entries. The hash is taken on
// first use by handOverPalette and kept with the record, so changed palette bytes count once a new
// load has replaced the record.
struct TlutLoad {
  u32 address, count;
  u64 hash;
  bool hashed;
};

struct TlutSlot {
  i32 tmem = -1, format = 0;
  u32 address = 0, count = 0, id = 0;
};

// An id of 0 marks an entry that has just been created, and a frame of ~0 one whose content is
// unhashed or must be hashed again. frame and time belong to the last hash, lastUse to the last
// lookup.
struct TexInfo {
  u32 id = 0, version = 0;
  u64 hash = 0;
  u64 frame = ~0ull;
  u64 time = 0;
  u64 lastUse = 0;  // frame
  bool hashed = false;
};

struct State {
  ArrayStats stats{};
  std::map<u32, TlutLoad> tlutLoads;
  std::unordered_map<u64, u32> tlutIds;
  u32 nextTlutId = 1;
  TlutSlot slots[16];
  u32 tlutNext = 0;
  std::unordered_map<u64, TexInfo> texInfo;
  u64 texInfoSweep = 0;  // frame of the next look for unused identities
  u32 nextTexId = 1;
  bool texHeld[8] = {};  // zezedo holds a texture for the map
  std::map<u32, CopyDest> copyDests;
  std::set<u32> dispDests;
  u32 copyLogs = 0;
  std::set<u32> pastMemory;  // textures already reported as running past memory
  bool saidArrayPastMemory = false;
  int texLog = -1;
};

State s;

u32 be16(const u8* p) { return u32(p[0]) << 8 | p[1]; }

u32 componentSize(u32 fmt) { return fmt <= 1 ? 1 : fmt <= 3 ? 2 : fmt == 4 ? 4 : 0; }

struct IndexEntry {
  u32 array, offset, size, count;
};

}  // namespace

u32 texelBits(u32 f) {
  if (f == 0 || f == 8 || f == 14) return 4;
  if (f == 1 || f == 2 || f == 9) return 8;
  if (f == 6) return 32;
  return 16;
}

u32 levelBytes(u32 f, u32 w, u32 h) { return texdump::byteSize(f, w, h); }

ArrayStats takeArrayStats() {
  const ArrayStats out = s.stats;
  s.stats = {};
  return out;
}

void noteCopyDest(u32 address, const CopyDest& dest) { s.copyDests[address] = dest; }
void noteDisplayDest(u32 address) { s.dispDests.insert(address); }
bool isCopyDest(u32 address) { return s.copyDests.count(address) != 0; }
bool forgetCopyDest(u32 address) { return s.copyDests.erase(address) != 0; }
std::optional<CopyDest> findCopyDest(u32 address) {
  auto it = s.copyDests.find(address);
  if (it == s.copyDests.end()) return std::nullopt;
  return it->second;
}

void forgetTextureContents() {
  for (TexMap& t : detail::mutableShadow().tex) t.dirty = true;
  // Both fields matter: with hashed still set, textureIdentity would wait out kRehashTicks before
  // looking again. The id and old hash stay, so unchanged bytes keep their version.
  for (auto& [key, info] : s.texInfo) info.frame = ~0ull, info.hashed = false;
}

void forgetHandedOver() {
  for (TlutSlot& slot : s.slots) slot = TlutSlot{};
  // A sent size of 0 makes sendArray hand the array over again. held stays as it is, so an array
  // that can't be mapped any more is still withdrawn.
  for (CpArray& a : detail::mutableShadow().arrays) a.sent = 0;
  forgetTextureContents();
}

std::vector<SavedTlut> savedTluts() {
  std::vector<SavedTlut> out;
  for (const auto& [tmem, load] : s.tlutLoads) out.push_back({tmem, load.address, load.count});
  return out;
}

void restoreTluts(const std::vector<SavedTlut>& loads) {
  s.tlutLoads.clear();
  for (const SavedTlut& t : loads) s.tlutLoads.emplace(t.tmem, TlutLoad{t.address, t.count, 0, false});
}

void detail::resetTextures() { s = State{}; }
void detail::resetTextureNotices() {
  s.saidArrayPastMemory = false;
  s.pastMemory.clear();
}

namespace {

void writeArray(u32 array, const u8* p, u32 size) {
  detail::aur(u16(zezedo::gx::GX_ZEZEDO_LOAD_ARRAYBASE + array));
  write_u64(reinterpret_cast<uintptr_t>(p));
  write_u32(size);
  write_u8(0);
}

// zezedo keeps an array until told otherwise: one it cannot be given goes
// as no array at all, or indexed draws would read the one before.
void withdrawArray(u32 array, CpArray& a) {
  if (!a.held) return;
  writeArray(array, nullptr, 0);
  a.held = false;
  if (a.base != 0 && !std::exchange(s.saidArrayPastMemory, true))
    logf("gfx", "array %u at %08X lies outside main memory: draws through it are dropped", array, a.base);
}

}  // namespace

// Hands an array over in sizes that double from 256, so growing indices cause few repeats: a first
// draw needing 1500 bytes sends 2048, and a later one needing 2000 sends nothing.
void detail::sendArray(u32 array, u32 needed) {
  CpArray& a = mutableShadow().arrays[array];
  if (a.base == 0) return withdrawArray(array, a);
  if (a.sent != 0 && needed <= a.sent) return;
  // 64 bits wide so that the doubling can't wrap to 0 and loop for ever when needed is above
  // 0x80000000.
  u64 size = a.sent ? a.sent : 256;
  while (size < needed) size *= 2;
  // Cut at the end of main memory, as physPtr is asked for the whole range; the size sent can then
  // be less than needed.
  size = std::min<u64>(size, kMemEnd - (a.base & (kMemEnd - 1)));
  const u8* p = physPtr(a.base, u32(size));
  if (!p) return withdrawArray(array, a);
  writeArray(array, p, u32(size));
  a.sent = u32(size);
  a.held = true;
  ++s.stats.sends;
  s.stats.bytes += size;
}

// Walks the vertex layout in stream order to find where the indices lie, then reads the highest
// one per array and asks sendArray for enough bytes to cover it. The command is an opcode byte, a
// 16-bit vertex count and the vertices.
void detail::sendDrawArrays(const u8* cmd, u32 len) {
  const Shadow& sh = shadow();
  const u32 f = cmd[0] & 7;
  const u32 vatA = sh.vatA[f], vatB = sh.vatB[f], vatC = sh.vatC[f];
  IndexEntry entries[21];
  u32 n = 0, off = 0;
  for (u32 b = 0; b < 9; ++b) off += sh.vcdLo >> b & 1;
  // Mode 0 is absent, 1 direct, 2 an 8-bit and 3 a 16-bit index. The calls must follow the vertex
  // order, since each moves off past its attribute.
  auto attribute = [&](u32 mode, u32 array, u32 direct, u32 indices) {
    if (mode == 1) off += direct;
    if (mode >= 2) {
      const u32 size = mode == 2 ? 1 : 2;
      entries[n++] = {array, off, size, indices};
      off += size * indices;
    }
  };
  // Position, normal and colours from table A; texture coordinates across A, B and C.
  attribute(sh.vcdLo >> 9 & 3, 0, componentSize(vatA >> 1 & 7) * (vatA & 1 ? 3 : 2), 1);
  const bool nine = vatA >> 9 & 1;
  // A normal with nine components has one index for all of them, or three when the top bit of
  // table A is set; direct data takes nine components either way.
  attribute(sh.vcdLo >> 11 & 3, 1, componentSize(vatA >> 10 & 7) * (nine ? 9 : 3), nine && (vatA >> 31) ? 3 : 1);
  // Direct colour bytes for RGB565, RGB8, RGBX8, RGBA4, RGBA6 and RGBA8; the last two format
  // numbers take none.
  static constexpr u32 kColourBytes[8] = {2, 3, 4, 2, 3, 4, 0, 0};
  attribute(sh.vcdLo >> 13 & 3, 2, kColourBytes[vatA >> 14 & 7], 1);
  attribute(sh.vcdLo >> 15 & 3, 3, kColourBytes[vatA >> 18 & 7], 1);
  // (count bit, format) of texture coordinate t, in the standard field layout.
  const u32 tc[8][2] = {
      {vatA >> 21 & 1, vatA >> 22 & 7}, {vatB & 1, vatB >> 1 & 7},        {vatB >> 9 & 1, vatB >> 10 & 7},
      {vatB >> 18 & 1, vatB >> 19 & 7}, {vatB >> 27 & 1, vatB >> 28 & 7}, {vatC >> 5 & 1, vatC >> 6 & 7},
      {vatC >> 14 & 1, vatC >> 15 & 7}, {vatC >> 23 & 1, vatC >> 24 & 7},
  };
  for (u32 t = 0; t < 8; ++t)
    attribute(sh.vcdHi >> (2 * t) & 3, 4 + t, componentSize(tc[t][1]) * (tc[t][0] ? 2 : 1), 1);
  const u32 vsize = off;
  const u32 count = len >= 3 ? be16(cmd + 1) : 0;
  for (u32 e = 0; e < n; ++e) {
    const IndexEntry& ie = entries[e];
    const CpArray& a = sh.arrays[ie.array];
    const u32 stride = a.stride ? a.stride : 16;
    // Already large enough for any index of this size.
    if (a.sent != 0 && u64(a.sent) >= u64(stride) * (ie.size == 1 ? 256 : 65536) + 16) continue;
    u32 g = 0;
    for (u32 v = 0; v < count; ++v)
      for (u32 k = 0; k < ie.count; ++k) {
        const u64 at = 3 + u64(v) * vsize + ie.offset + k * ie.size;
        if (at + ie.size > len) break;
        g = std::max(g, ie.size == 1 ? u32(cmd[at]) : be16(cmd + at));
      }
    // A highest index of 99 with stride 12 asks for 100 * 12 + 16 = 1216 bytes. With no vertices g
    // stays 0 and one element is still asked for.
    sendArray(ie.array, (g + 1) * stride + 16);
  }
}

// Register 0x64 must already hold the address, in 32-byte units. A value of 0x4000 means TMEM
// offset 0 and 16 * 16 = 256 entries. Loading the same offset again replaces the record and clears
// its hash, so the next use looks at the new bytes.
void detail::recordPaletteLoad(u32 value) {
  const u32 tmem = value & 0x3FF;
  s.tlutLoads[tmem] = TlutLoad{(shadow().bp[0x64] & 0x1FFFFF) * 32, ((value >> 10) & 0x7FF) * 16, 0, false};
}

TexIdentity textureIdentity(u32 address, u32 image0, bool mipmapped, u32 levels, const u8* data) {
  if (s.copyDests.count(address)) return {0, 0};
  const u32 f = image0 >> 20 & 0xF;
  u32 w = (image0 & 0x3FF) + 1, h = (image0 >> 10 & 0x3FF) + 1;
  u64 total = 0;
  for (u32 l = 0; l < levels; ++l) {
    total += levelBytes(f, w, h);
    w = std::max<u32>(1, w / 2);
    h = std::max<u32>(1, h / 2);
  }
  // The hash below reads total bytes from data, so the whole chain of levels must be mapped, not
  // just the base level.
  if (total > kMemEnd || !physPtr(address, u32(total))) return {0, 0};
  // The address's low five bits are always clear (32-byte units): the level
  // count fits there without touching any address bit.
  const u64 key = (u64(image0) << 1 | (mipmapped ? 1 : 0)) ^ (u64(address | ((levels - 1) & 31)) << 32);
  const u64 frame = frameCounter();
  // Sweeping once in 600 frames keeps lookups cheap, so an unused identity can last up to about
  // 1200. The sweep comes before the lookup below, which holds a reference into the map.
  if (frame >= s.texInfoSweep) {
    std::erase_if(s.texInfo, [frame](const auto& kv) {
      return frame > kv.second.lastUse && frame - kv.second.lastUse > kIdentityFrames;
    });
    s.texInfoSweep = frame + kIdentityFrames;
  }
  TexInfo& info = s.texInfo[key];
  if (info.id == 0) info.id = s.nextTexId++;
  info.lastUse = frame;
  const u64 now = tbNow();
  // At most one hash a frame, and none sooner than kRehashTicks after the last unless the content
  // was declared unknown. In between, the last version is returned.
  if (info.frame != frame && (!info.hashed || now - info.time >= kRehashTicks)) {
    info.time = now;
    info.hashed = true;
    const u64 hash = XXH3_64bits(data, total);
    // A new entry has hash 0, so its first hash normally raises version from 0 to 1. Equal bytes
    // leave the version alone.
    if (hash != info.hash) {
      info.hash = hash;
      ++info.version;
    }
    info.frame = frame;
  }
  return {info.id, info.version};
}

size_t textureIdentityCount() { return s.texInfo.size(); }

namespace {

struct Palette {
  const TlutLoad* load = nullptr;
  const u8* data = nullptr;
  u32 format = 0;
};

Palette paletteOf(u32 reg) {
  Palette p;
  auto it = s.tlutLoads.find(reg & 0x3FF);
  if (it == s.tlutLoads.end()) return p;
  p.load = &it->second;
  p.format = reg >> 10 & 3;
  p.data = physPtr(it->second.address, it->second.count * 2);
  return p;
}

// Palette into a slot; the slot used (0 without a palette).
u32 handOverPalette(u32 reg, u32& id) {
  id = 0;
  auto it = s.tlutLoads.find(reg & 0x3FF);
  if (it == s.tlutLoads.end()) return 0;
  TlutLoad& load = it->second;
  const u8* data = physPtr(load.address, load.count * 2);
  if (!data) return 0;
  const i32 tmem = i32(reg & 0x3FF), pf = i32(reg >> 10 & 3);
  if (!load.hashed) {
    load.hash = XXH3_64bits(data, size_t(load.count) * 2);
    load.hashed = true;
  }
  // Format and count are mixed in because the same bytes read another way are another palette. The
  // count needs at most 15 bits and so stays below the format at bit 60.
  const u64 key = load.hash ^ (u64(pf) << 60) ^ (u64(load.count) << 40);
  u32& known = s.tlutIds[key];
  if (known == 0) known = s.nextTlutId++;
  id = known;
  u32 slot = 16;
  for (u32 i = 0; i < 16; ++i)
    if (s.slots[i].tmem == tmem && s.slots[i].format == pf) {
      slot = i;
      break;
    }
  // Slots are taken in turn when none has this TMEM offset and format: counted from a fresh state,
  // the seventeenth such pair replaces slot 0.
  if (slot == 16) slot = s.tlutNext++ & 15;
  TlutSlot& sl = s.slots[slot];
  // The address is compared as well as the id, since the command carries a host pointer into that
  // memory.
  if (sl.tmem == tmem && sl.format == pf && sl.id == id && sl.address == load.address && sl.count == load.count)
    return slot;
  sl = TlutSlot{tmem, pf, load.address, load.count, id};
  detail::aur(zezedo::gx::GX_ZEZEDO_LOAD_TLUT);
  write_u8(u8(slot));
  write_u64(reinterpret_cast<uintptr_t>(data));
  write_u32(u32(pf));
  write_u16(u16(load.count));
  write_u32(id);
  write_u32(0);
  return slot;
}

// Decides whether memory that received an EFB copy still stands for that copy. A matching hash
// leaves it; changed memory is accepted if the texture has the copy's shape or the address is a
// display destination; otherwise the record goes and zezedo is told to evict its texture.
void checkCopyDest(u32 address, u32 w, u32 h, u32 bits, const u8* p) {
  auto it = s.copyDests.find(address);
  if (it == s.copyDests.end() || it->second.checkedFrame == frameCounter()) return;
  CopyDest& c = it->second;
  c.checkedFrame = frameCounter();
  const u8* mem = physPtr(address, c.bytes);
  if (!mem) return;
  const u64 hash = XXH3_64bits(mem, c.bytes);
  if (hash == c.hash) return;
  const bool keep = (w == c.width && h == c.height && bits == c.bits) || s.dispDests.count(address);
  if (s.copyLogs < 50) {
    ++s.copyLogs;
    logf("gfx", "texture at %08X (%ux%u, %u bits): memory changed since an EFB copy (%ux%u, %u bits) went there: %s",
         address, w, h, bits, c.width, c.height, c.bits, keep ? "still the copy" : "copy dropped");
  }
  if (keep) {
    c.hash = hash;
    return;
  }
  // With the record gone, textureIdentity can give the address an id and version like an ordinary
  // texture.
  s.copyDests.erase(it);
  detail::aur(zezedo::gx::GX_ZEZEDO_EVICT_COPY_TEXTURE);
  write_u64(reinterpret_cast<uintptr_t>(p));
}

struct TexCommand {
  u32 map;
  const u8* data;
  u32 w, h, format, slot;
  bool mipmapped;
  TexIdentity ident;
};

// Null data takes the map's texture away, and texHeld remembers whether there is one to take.
void writeTexture(const TexCommand& t) {
  detail::aur(zezedo::gx::GX_ZEZEDO_LOAD_TEXOBJ);
  write_u8(u8(t.map));
  write_u64(reinterpret_cast<uintptr_t>(t.data));
  write_u32(t.w);
  write_u32(t.h);
  write_u32(t.format);
  write_u32(t.slot);
  write_u8(t.mipmapped ? 1 : 0);
  write_u32(t.ident.id);
  write_u32(t.ident.version);
  s.texHeld[t.map] = t.data != nullptr;
}

bool texLog() {
  if (s.texLog < 0) s.texLog = envFlag("J5_TEX_LOG") ? 1 : 0;
  return s.texLog == 1;
}

}  // namespace

void detail::prepareTextures() {
  Shadow& sh = mutableShadow();
  const u64 frame = frameCounter();
  for (u32 j = 0; j < 8; ++j) {
    TexMap& m = sh.tex[j];
    // Maps 0 to 3 have registers from 0x80 and 4 to 7 from 0xA0, so map 5 has its base at 0xA1 and
    // its image size at 0xA9.
    const u32 r = j < 4 ? 0x80 + j : 0xA0 + (j - 4);
    const u32 image0 = sh.bp[r + 8], palReg = sh.bp[r + 24], mode1 = sh.bp[r + 4], mode0 = sh.bp[r];
    const u32 address = (sh.bp[r + 20] & 0x1FFFFF) * 32;
    const u32 f = image0 >> 20 & 0xF, w = (image0 & 0x3FF) + 1, h = (image0 >> 10 & 0x3FF) + 1;
    const bool indexed = f == 8 || f == 9 || f == 10;
    // An indexed map can't be skipped here: a palette load changes its look without touching the
    // map's own registers.
    if (!m.dirty && m.frame == frame && !indexed) continue;
    const bool mipmapped = (mode1 & 0xFF00) != 0 && ((mode0 >> 5 & 3) == 1 || (mode0 >> 5 & 3) == 2);
    // The upper four bits of the largest level of detail are whole levels: 0x40 in bits 8 to 15
    // gives 4 + 1 = 5 levels.
    const u32 levels = mipmapped ? (mode1 >> 12 & 0xF) + 1 : 1;
    const u32 baseBytes = levelBytes(f, w, h);
    // The whole base level must lie in memory, not just its first block.
    const u8* p = address ? physPtr(address, baseBytes) : nullptr;
    if (address && !p && s.pastMemory.size() < 64 && s.pastMemory.insert(address).second)
      logf("gfx", "texture map %u at %08X (%ux%u, format %u, %u bytes) runs past main memory: not drawn", j, address, w,
           h, f, baseBytes);
    u32 slot = 0, palId = 0;
    if (indexed && p) slot = handOverPalette(palReg, palId);
    if (!(m.dirty || m.frame != frame || m.paletteSlot != slot || m.paletteId != palId)) continue;
    m.dirty = false;
    m.frame = frame;
    m.paletteSlot = slot;
    m.paletteId = indexed ? palId : 0;
    if (!p) {
      // zezedo keeps a map's texture until told otherwise: none at all, or
      // the draw samples the one before.
      if (s.texHeld[j]) writeTexture({j, nullptr, w, h, f, slot, mipmapped, {0, 0}});
      continue;
    }
    const u32 bits = texelBits(f);
    // Has to come before the dump test and textureIdentity below, which both ask whether the
    // address is still a copy destination.
    checkCopyDest(address, w, h, bits, p);
    const Palette pal = indexed ? paletteOf(palReg) : Palette{};
    // The pack name's palette hash depends on the indices used: the line
    // leaves a placeholder for it.
    if (texLog())
      logf("tex", "map %u: %08X %ux%u fmt %u tlut %u mips %d mode0 %06X mode1 %06X: tex1_%ux%u%s_%016llx%s_%u", j,
           address, w, h, f, slot, mipmapped ? 1 : 0, mode0, mode1, w, h, mipmapped ? "_m" : "",
           (unsigned long long)XXH64(p, baseBytes, 0), indexed ? "_<tlut>" : "", f);
    buttonIconsNoteTexture(f, w, h, p, baseBytes);
    if ((f == 8 && w == 222 && h == 14) || (f == 9 && w == 224 && h == 12)) {
      if (pal.load) promptTextNoteTexture(f, w, h, p, baseBytes, pal.format, pal.data, pal.load->count);
    } else if (f == 14 && ((w == 330 && h == 14) || (w == 170 && h == 42))) {
      promptTextNoteTexture(f, w, h, p, baseBytes, 0, nullptr, 0);
    }
    if (texdump::directory() && !s.copyDests.count(address))
      texdump::dump(f, w, h, mipmapped, p, pal.format, pal.data, pal.load && pal.data ? pal.load->count : 0);
    writeTexture({j, p, w, h, f, slot, mipmapped, textureIdentity(address, image0, mipmapped, levels, p)});
  }
}

}  // namespace rt::gfx
