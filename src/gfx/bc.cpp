// BC1/BC3 decoding and BC7 mode-6 encoding.
#include "gfx/bc.h"

#include <cmath>

namespace rt::gfx::bc {
namespace {

u32 le16(const u8* p) { return u32(p[0]) | u32(p[1]) << 8; }

struct Rgb {
  f32 r, g, b;
};

// Red is in the top five bits, green in the middle six and blue in the low five, so 0xF800 gives
// 1, 0, 0.
Rgb expand565(u32 c) { return {f32(c >> 11 & 31) / 31.0f, f32(c >> 5 & 63) / 63.0f, f32(c & 31) / 31.0f}; }

u8 toByte(f32 v) { return u8(std::lround(v * 255.0f)); }

// One colour block into 16 RGBA8 pixels; `fourColours` forces the opaque
// four-colour mode (BC3).
void colourBlock(const u8* b, bool fourColours, u8 out[16][4]) {
  const u32 c0 = le16(b), c1 = le16(b + 2);
  const Rgb e0 = expand565(c0), e1 = expand565(c1);
  Rgb pal[4] = {e0, e1, {}, {}};
  bool transparent3 = false;
  // The order of the raw endpoints picks the mode. When c0 is not above c1, equality included, a
  // BC1 block has three colours and index 3 is transparent black. BC3 never takes that branch,
  // since its alpha is stored apart.
  if (fourColours || c0 > c1) {
    pal[2] = {(2 * e0.r + e1.r) / 3, (2 * e0.g + e1.g) / 3, (2 * e0.b + e1.b) / 3};
    pal[3] = {(e0.r + 2 * e1.r) / 3, (e0.g + 2 * e1.g) / 3, (e0.b + 2 * e1.b) / 3};
  } else {
    pal[2] = {(e0.r + e1.r) / 2, (e0.g + e1.g) / 2, (e0.b + e1.b) / 2};
    pal[3] = {0, 0, 0};
    transparent3 = true;
  }
  // Two bits per pixel in row order, with pixel 0 in the lowest bits.
  const u32 idx = u32(b[4]) | u32(b[5]) << 8 | u32(b[6]) << 16 | u32(b[7]) << 24;
  for (u32 i = 0; i < 16; ++i) {
    const u32 k = idx >> (2 * i) & 3;
    out[i][0] = toByte(pal[k].r);
    out[i][1] = toByte(pal[k].g);
    out[i][2] = toByte(pal[k].b);
    out[i][3] = transparent3 && k == 3 ? 0 : 255;
  }
}

void alphaBlock(const u8* b, u8 out[16][4]) {
  const u32 a0 = b[0], a1 = b[1];
  u32 pal[8] = {a0, a1};
  // With a0 above a1 there are six steps between them: 240 and 30 give 210 first and 60 last.
  // Otherwise there are four steps, and the last two entries are fixed at 0 and 255. Divisions
  // truncate.
  if (a0 > a1) {
    for (u32 i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (u32 i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    pal[6] = 0;
    pal[7] = 255;
  }
  // Sixteen 3-bit indices make 48 bits, too many for a u32.
  u64 bits = 0;
  for (u32 i = 0; i < 6; ++i) bits |= u64(b[2 + i]) << (8 * i);
  for (u32 i = 0; i < 16; ++i) out[i][3] = u8(pal[bits >> (3 * i) & 7]);
}

std::vector<u8> decode(const u8* blocks, u32 width, u32 height, bool bc3) {
  std::vector<u8> px(size_t(width) * height * 4, 0);
  // Rounded up to whole blocks: a width of 5 takes two blocks per row.
  const u32 bw = (width + 3) / 4, bh = (height + 3) / 4;
  const u32 stride = bc3 ? 16 : 8;
  for (u32 by = 0; by < bh; ++by)
    for (u32 bx = 0; bx < bw; ++bx) {
      const u8* b = blocks + (size_t(by) * bw + bx) * stride;
      u8 texel[16][4];
      // A BC3 block keeps its alpha in the first 8 bytes and its colours in the last 8. The alpha
      // must be decoded second, because colourBlock fills every alpha with 255.
      colourBlock(bc3 ? b + 8 : b, bc3, texel);
      if (bc3) alphaBlock(b, texel);
      for (u32 i = 0; i < 16; ++i) {
        const u32 x = bx * 4 + i % 4, y = by * 4 + i / 4;
        if (x >= width || y >= height) continue;
        u8* d = &px[(size_t(y) * width + x) * 4];
        for (u32 c = 0; c < 4; ++c) d[c] = texel[i][c];
      }
    }
  return px;
}

// Mode 6, least significant bit first.
struct Bits {
  Block b{};
  u32 at = 0;
  // Only sets bits, so it relies on the block starting as zeros and on each position being written
  // once. The fields in pack add up to exactly 128 bits: 7 + 56 + 2 + 3 + 60.
  void put(u32 value, u32 count) {
    for (u32 i = 0; i < count; ++i, ++at)
      if (value >> i & 1) b[at / 8] |= u8(1u << (at % 8));
  }
};

// Endpoints as 7-bit channels with their p-bits, and the sixteen indices.
Block pack(const std::array<u32, 4>& e0, u32 p0, const std::array<u32, 4>& e1, u32 p1, std::array<u32, 16> idx) {
  // The first index is stored in three bits, so it must be below 8. Swapping the endpoints with
  // their p-bits and mirroring the indices (12 becomes 3) gives the same pixels, because
  // kWeights[k] + kWeights[15 - k] is 64 for each k. The second call never swaps again.
  if (idx[0] >= 8) {
    for (u32& k : idx) k = 15 - k;
    return pack(e1, p1, e0, p0, idx);
  }
  Bits out;
  // Six zero bits and then a one mark mode 6.
  out.put(1u << 6, 7);
  for (u32 c = 0; c < 4; ++c) {
    out.put(e0[c], 7);
    out.put(e1[c], 7);
  }
  out.put(p0, 1);
  out.put(p1, 1);
  out.put(idx[0], 3);
  for (u32 i = 1; i < 16; ++i) out.put(idx[i], 4);
  return out.b;
}

}  // namespace

std::vector<u8> decodeBc1(const u8* blocks, u32 width, u32 height) { return decode(blocks, width, height, false); }
std::vector<u8> decodeBc3(const u8* blocks, u32 width, u32 height) { return decode(blocks, width, height, true); }

Block encodeWhiteAlpha(const std::array<u8, 16>& alpha) {
  std::array<u32, 16> idx{};
  for (u32 i = 0; i < 16; ++i) {
    u32 best = ~0u;
    for (u32 k = 0; k < 16; ++k) {
      const int v = int((kWeights[k] * 255 + 32) >> 6);
      const u32 err = u32(std::abs(v - int(alpha[i])));
      if (err < best) {
        best = err;
        idx[i] = k;
      }
    }
  }
  // An endpoint channel is its seven bits with the p-bit below them. Alpha therefore runs exactly
  // from 0 to 255, matching the search above, while colour runs from 254 to 255. An alpha of 128
  // takes index 8, which gives 135, over index 7, which gives 120.
  return pack({127, 127, 127, 0}, 0, {127, 127, 127, 127}, 1, idx);
}

Block encodeFullColour(const std::array<u8, 64>& rgba) {
  u32 a = 0, b = 1;
  // Starting below zero lets the first pair win even when all pixels are equal. The endpoints are
  // the two pixels farthest apart in RGBA.
  int far = -1;
  for (u32 i = 0; i < 16; ++i)
    for (u32 j = i + 1; j < 16; ++j) {
      int d = 0;
      for (u32 c = 0; c < 4; ++c) {
        const int x = int(rgba[i * 4 + c]) - int(rgba[j * 4 + c]);
        d += x * x;
      }
      if (d > far) {
        far = d;
        a = i;
        b = j;
      }
    }
  std::array<u32, 4> e0{}, e1{};
  for (u32 c = 0; c < 4; ++c) {
    // The dropped low bit comes back as the p-bit, 0 for e0 and 1 for e1: a channel of 201 becomes
    // 200 in the first and stays 201 in the second.
    e0[c] = rgba[a * 4 + c] >> 1;
    e1[c] = rgba[b * 4 + c] >> 1;
  }
  std::array<u32, 16> idx{};
  for (u32 i = 0; i < 16; ++i) {
    u64 best = ~u64(0);
    for (u32 k = 0; k < 16; ++k) {
      u64 err = 0;
      for (u32 c = 0; c < 4; ++c) {
        const u32 w = kWeights[k];
        // Interpolates the endpoints as they will be stored, p-bits included, so the error is
        // measured against the decoded pixel. Ties keep the lower index.
        const int v = int((2 * e0[c] * (64 - w) + (2 * e1[c] + 1) * w + 32) >> 6);
        const int d = v - int(rgba[i * 4 + c]);
        err += u64(d * d);
      }
      if (err < best) {
        best = err;
        idx[i] = k;
      }
    }
  }
  return pack(e0, 0, e1, 1, idx);
}

}  // namespace rt::gfx::bc
