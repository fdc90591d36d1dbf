// BP 0x52: the copy described to zezedo before the game's command goes on.
#include "gfx/copies.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

#include "gfx/bridge_internal.h"
#include "gfx/startup.h"
#include "gfx/neighbours.h"
#include "gfx/textures.h"
#include "runtime/base/log.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/vi.h"

namespace rt::gfx {
namespace {

namespace gx = zezedo::gx;
using gx::fifo::write_u32;
using gx::fifo::write_u64;
using gx::fifo::write_u8;

struct CopyState {
  u64 recopies = 0, hiddenRuns = 0;
  bool topCopied = false;
  u32 lastPictureDest = 0, lastPictureFlips = 0;
  u32 hiddenRun = 0;
  u32 xfbLines = 0;
  u32 pictureStride = 0;  // of the last display copy placed in an XFB
  bool hasDisplayCopy = false;
  bool recopyLogged = false, hiddenLogged = false;
  int xfb = -1;  // J5_NO_XFB: 1 XFB emulation on, 0 off
  bool noXfbFrames = false;
};
CopyState s_copy;

// J5_COPY_LOG: copies counted by kind (destination, size, half, format).
std::map<std::tuple<u32, u32, u32, bool, u32>, u32> s_copyKinds;

bool copyLog() { return detail::startFlags().copyLog; }

void rect(u32 x, u32 y, u32 w, u32 h) {
  for (u32 v : {x, y, w, h}) write_u32(v);
}

struct Source {
  u32 x, y, w, h, dest;
};
Source source() {
  const Shadow& s = shadow();
  return {s.bp[0x49] & 0x3FF, s.bp[0x49] >> 10 & 0x3FF, (s.bp[0x4A] & 0x3FF) + 1, (s.bp[0x4A] >> 10 & 0x3FF) + 1,
          (s.bp[0x4B] & 0xFFFFFF) * 32};
}

void prepareCopy(u32 value) {
  const Source src = source();
  if (value & (1u << 14)) {
    noteDisplayDest(src.dest);
    detail::aur(gx::GX_ZEZEDO_DISP_COPY_SRC);
    rect(src.x, src.y, src.w, src.h);
    return;
  }
  const bool half = value >> 9 & 1;
  const u32 ow = half ? (src.w + 1) / 2 : src.w, oh = half ? (src.h + 1) / 2 : src.h;
  const u8* p = physPtr(src.dest, 32);
  const u32 fmt = copyFormat(value);
  if (copyLog()) {
    const u32 n = ++s_copyKinds[{src.dest, src.w, src.h, half, fmt}];
    if (n <= 3 || n % 1000 == 0)
      logf("gfx", "texture copy src %u,%u %ux%u%s -> %08X format %u%s (%u draws in the frame; copy %u of its kind)",
           src.x, src.y, src.w, src.h, half ? " half" : "", src.dest, fmt, value & (1u << 11) ? ", clear" : "",
           frameDraws().draws, n);
  }
  const CopyGeometry g = copyGeometry(fmt);
  const u32 size = g.blockBytes * ((ow + g.blockW - 1) / g.blockW) * ((oh + g.blockH - 1) / g.blockH);
  CopyDest d = findCopyDest(src.dest).value_or(CopyDest{0, 0, 0, 0, 0, ~0ull});
  d.width = ow, d.height = oh, d.bits = g.bits;
  d.bytes = std::max(d.bytes, size);
  const u8* mem = physPtr(src.dest, d.bytes);
  if (!mem) {
    d.bytes = size;
    mem = physPtr(src.dest, size);
  }
  d.hash = mem ? XXH3_64bits(mem, d.bytes) : 0;
  d.checkedFrame = frameCounter();
  noteCopyDest(src.dest, d);
  detail::aur(gx::GX_ZEZEDO_TEX_COPY_SRC);
  rect(src.x, src.y, src.w, src.h);
  detail::aur(gx::GX_ZEZEDO_TEX_COPY_DST);
  write_u32(ow);
  write_u32(oh);
  write_u32(fmt);
  write_u8(half ? 1 : 0);
  detail::aur(gx::GX_ZEZEDO_TEX_COPY_TARGET);
  write_u64(reinterpret_cast<uintptr_t>(p));
}

// Double buffering starts with a copy into the second XFB before the game
// hands it to the VI: while the VI has shown a single buffer, a whole
// picture of the shown one's size and stride outside it is that second XFB.
bool intoSecondXfb(const Source& src, u32 stride, u32 lines) {
  return viFrontBuffer() != 0 && viPreviousBuffer() == 0 && stride != 0 && stride == s_copy.pictureStride &&
         src.x == 0 && src.y == 0 && src.w * 2 == stride && src.h == lines;
}

void readSwitches() {
  if (s_copy.xfb >= 0) return;
  const char* v = std::getenv("J5_NO_XFB");
  s_copy.xfb = envFlag("J5_NO_XFB") ? 0 : 1;
  s_copy.noXfbFrames = v && std::string(v) == "2";
}

void forwardCopy(u32 value) {
  write_u8(0x61);
  write_u32(0x52000000 | (value & kBpMaskAll));
  gx::fifo::publish();
}

}  // namespace

u32 copyFormat(u32 value) {
  static constexpr u32 kDepth[13] = {48, 17, 22, 19, 22, 22, 22, 22, 17, 57, 58, 19, 60};
  static constexpr u32 kIntensity[7] = {0, 1, 2, 3, 1, 1, 38};
  static constexpr u32 kColour[13] = {32, 40, 34, 35, 4, 5, 6, 39, 40, 41, 42, 43, 44};
  const u32 c = (value >> 4 & 7) | (value & 8);
  if ((shadow().bp[0x43] & 7) == 3) return c >= 13 ? 22 : kDepth[c];
  if ((value >> 15 & 3) == 3) return c >= 7 ? 1 : kIntensity[c];
  return c >= 13 ? 6 : kColour[c];
}

CopyGeometry copyGeometry(u32 f) {
  if (f > 58) return {16, 4, 4, 32};
  switch (f) {
    case 1:
    case 2:
    case 9:
    case 17:
    case 34:
    case 39:
    case 40:
    case 41:
    case 42:
    case 57:
    case 58:
      return {8, 8, 4, 32};
    case 0:
    case 8:
    case 14:
    case 32:
    case 48:
      return {4, 8, 8, 32};
    case 6:
    case 22:
    case 38:
      return {32, 4, 4, 64};
    default:
      return {16, 4, 4, 32};
  }
}

u32 xfbLines() { return s_copy.xfbLines; }

CopyStats copyStats() { return {s_copy.recopies, s_copy.hiddenRuns, s_copy.xfbLines, s_copy.hasDisplayCopy}; }

void detail::resetCopies() {
  s_copy = CopyState{};
  s_copyKinds.clear();
}

void detail::copiesReplayed() {
  s_copy.hiddenRun = 0;
  s_copy.lastPictureFlips = 0;
  s_copy.lastPictureDest = 0;
}

void detail::copiesFrameEnded() {
  s_copy.topCopied = false;
  s_copy.hasDisplayCopy = false;
}

// A display copy is placed in the XFB the video interface shows and decided
// before the game's command goes on: a re-copy of the picture just shown (no
// draw since) is not shown again; a copy short of the XFB's last line is part
// of a picture still being assembled; copies into an XFB the VI does not show,
// with no flip since the last picture, are held back up to 120 in a row (or
// shown in a frame of 40,000 draws). A presented copy ends the frame, after
// the copy (before it with J5_NO_XFB set; J5_NO_XFB=2 also ends one at every
// texture copy). A display copy on no XFB line goes on as a texture copy.
void detail::copyExecute(u32 v, const u8* cmd, u32 len) {
  readSwitches();
  seamBeforeCopy();
  const Shadow& s = shadow();
  FrameDraws& fd = mutableFrameDraws();
  const Source src = source();
  const u32 stride = (s.bp[0x4D] & 0x3FF) * 32;
  const bool display = v & (1u << 14);
  const bool clearing = v & (1u << 11);
  bool placed = false, present = false, hidden = false;
  u8 shown = 0;
  u32 first = 0, lines = 0;
  if (display) {
    placed = viLocateCopy(src.dest, stride, first, lines);
    if (!placed && intoSecondXfb(src, stride, lines)) {
      placed = true;
      first = 0;
    }
    if (placed) s_copy.pictureStride = stride;
    if (placed && fd.efbFresh && fd.draws == 0) {
      ++s_copy.recopies;
      if (!s_copy.recopyLogged || copyLog()) {
        s_copy.recopyLogged = true;
        logf("gfx", "display copy to %08X of the picture just shown (nothing drawn since): not shown again", src.dest);
      }
      shown = 1;
    } else if (placed) {
      bool flipCheck = true;
      if (first + src.h < lines) {
        // A part of a picture still being assembled, unless the top was
        // copied before in this frame.
        if (first != 0) {
          flipCheck = false;
        } else if (!s_copy.topCopied) {
          s_copy.topCopied = true;
          flipCheck = false;
        }
      } else if (first == 0) {
        s_copy.topCopied = true;
      }
      if (flipCheck) {
        const u32 flips = viFlipCount();
        if (src.dest == s_copy.lastPictureDest && flips == s_copy.lastPictureFlips && src.dest != viFrontBuffer() &&
            s_copy.hiddenRun < 120) {
          if (fd.draws >= 40000) {
            present = true;
            s_copy.hiddenRun = 0;
          } else {
            if (s_copy.hiddenRun++ == 0) {
              ++s_copy.hiddenRuns;
              if (!s_copy.hiddenLogged || copyLog()) {
                s_copy.hiddenLogged = true;
                logf("gfx",
                     "pictures copied into an XFB the VI does not show (%08X, no flip since the last one): not "
                     "presented",
                     src.dest);
              }
            }
            hidden = true;
          }
        } else {
          present = true;
          s_copy.hiddenRun = 0;
        }
        s_copy.lastPictureDest = src.dest;
        s_copy.lastPictureFlips = flips;
      }
    }
  }
  if (display && copyLog())
    logf("gfx", "display copy src %u,%u %ux%u stride %u -> %08X: %s line %u of %u (%u draws in the frame)", src.x, src.y,
         src.w, src.h, stride, src.dest, placed ? "XFB" : "not in XFB", first, lines, fd.draws);
  if (!display && s_copy.noXfbFrames) {
    endFrame();
    ensureFrame();
  }
  if (display && !placed) {
    const u32 asTexture = v & ~(1u << 14);
    prepareCopy(asTexture);
    forwardCopy(asTexture);
    if (clearing) fd.efbFresh = false;
    return;
  }
  if (clearing || present || hidden) fd.efbFresh = !clearing;
  if (present && s_copy.xfb == 0) {
    endFrame();
    ensureFrame();
  }
  if (placed) {
    if (lines != s_copy.xfbLines) {
      s_copy.xfbLines = lines;
      applyLetterboxFill();
    }
    s_copy.hasDisplayCopy = true;
    aur(gx::GX_ZEZEDO_DISP_COPY_INFO);
    write_u32(src.dest - first * stride);
    write_u8(shown);
    aur(gx::GX_ZEZEDO_DISP_COPY_LINES);
    write_u32(first);
    write_u32(lines);
  }
  prepareCopy(v);
  fifo::write_data(cmd, len);
  gx::fifo::publish();
  if (present && s_copy.xfb == 1) endFrame();
}

}  // namespace rt::gfx
