/*
 * Turns console and host texture bytes into texels the GPU takes, and gives GX formats their
 * printed names. convert_texture refuses oversized requests, then picks a path by format: block
 * decoding through decodeLevels, widening of linear host formats, or a pass-through that leaves
 * the data empty because the caller's bytes can be uploaded. Indexed textures become 16-bit
 * indices first and are then looked up in a converted palette. Console colour textures, direct or
 * through a palette, are also tested for hand-made mips. Calls share the decode tables, built
 * once, the message limiters and the device's capability flags.
 */
#include "zezedo/lib/gfx/decode/texture_convert.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/decode/device_caps.hpp"

namespace zezedo::gfx {
namespace {

constexpr Module Log{"zezedo::gfx"};

// Channel widening: the top bits repeat into the bottom ones, so 0 stays 0
// and all ones becomes 255.
constexpr uint8_t widen3(uint32_t v) { return uint8_t(v << 5 | v << 2 | v >> 1); }
// Multiplying by 17 repeats the nibble: 0xA becomes 0xAA.
constexpr uint8_t widen4(uint32_t v) { return uint8_t(v * 17); }
// 16 becomes 128 | 4 = 132.
constexpr uint8_t widen5(uint32_t v) { return uint8_t(v << 3 | v >> 2); }
constexpr uint8_t widen6(uint32_t v) { return uint8_t(v << 2 | v >> 4); }

// Console data is big-endian whatever the host is: bytes 0x12, 0x34 give 0x1234. Building the
// value from bytes also works at any alignment.
constexpr uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
constexpr uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
constexpr uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Field order is the byte order of an RGBA8 texel. packed copies the struct as four raw bytes, so
// it must stay at exactly four bytes in this order.
struct Rgba {
  uint8_t r, g, b, a;
};

inline void put(uint8_t* out, Rgba c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}
inline void put(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a) { put(out, Rgba{r, g, b, a}); }
// Written in the host's byte order, which convert_texture_palette relies on when it copies the
// index back out.
inline void putIndex(uint8_t* out, uint16_t index) { std::memcpy(out, &index, 2); }

// Red is not masked, so v must fit in 16 bits. 0xF800 gives pure red.
inline Rgba rgb565(uint32_t v) { return {widen5(v >> 11), widen6(v >> 5 & 0x3F), widen5(v & 0x1F), 255}; }

// The top bit chooses the layout. Set, the texel is opaque with 5 bits a channel; clear, it has 4
// bits a channel and 3 bits of alpha. 0x3F00 is the second kind: red 255 with alpha 3 widened to
// 109.
inline Rgba rgb5a3(uint32_t v) {
  if (v & 0x8000) return {widen5(v >> 10 & 0x1F), widen5(v >> 5 & 0x1F), widen5(v & 0x1F), 255};
  return {widen4(v >> 8 & 0xF), widen4(v >> 4 & 0xF), widen4(v & 0xF), widen3(v >> 12 & 0x7)};
}

// Alpha sits in the high byte and intensity in the low one: 0x80FF is white with alpha 128.
inline Rgba ia8(uint32_t v) {
  const uint8_t i = uint8_t(v);
  return {i, i, i, uint8_t(v >> 8)};
}

// The four colours of a compressed block. When c0 <= c1 the console's rule
// keeps the average's colour with alpha 0 for colour 3; the BC1 host format
// gives transparent black.
void blockPalette(uint32_t c0, uint32_t c1, bool consoleRule, Rgba out[4]) {
  out[0] = rgb565(c0);
  out[1] = rgb565(c1);
  const Rgba a = out[0], b = out[1];
  // The raw 16-bit values decide, not the widened colours. With red 255 against 0 the blends are
  // 1275 >> 3 = 159 and 765 >> 3 = 95; equal values take the other branch.
  if (c0 > c1) {
    // Eighths, as the console blends, not thirds.
    out[2] = {uint8_t((5 * a.r + 3 * b.r) >> 3), uint8_t((5 * a.g + 3 * b.g) >> 3), uint8_t((5 * a.b + 3 * b.b) >> 3),
              255};
    out[3] = {uint8_t((3 * a.r + 5 * b.r) >> 3), uint8_t((3 * a.g + 5 * b.g) >> 3), uint8_t((3 * a.b + 5 * b.b) >> 3),
              255};
  } else {
    out[2] = {uint8_t((a.r + b.r) >> 1), uint8_t((a.g + b.g) >> 1), uint8_t((a.b + b.b) >> 1), 255};
    out[3] = consoleRule ? Rgba{out[2].r, out[2].g, out[2].b, 0} : Rgba{0, 0, 0, 0};
  }
}

// Every value of the 8- and 16-bit texel formats, decoded once: a texel is
// one table read. RGBA8 texels are kept as their four bytes in memory order.
uint32_t packed(Rgba c) {
  uint32_t v;
  std::memcpy(&v, &c, 4);
  return v;
}

// About 790 KB in all, nearly all of it in the three 16-bit tables, which is too much to put on a
// stack.
struct Tables {
  uint64_t i4[256];  // two texels
  uint32_t i8[256], ia4[256];
  uint32_t ia8[65536], rgb565[65536], rgb5a3[65536];
};

// Built on the first call. Initialisation of a local static runs once even when several threads
// arrive together, and the tables are never freed, so the reference stays good until the process
// ends.
const Tables& tables() {
  static const Tables* t = [] {
    auto* x = new Tables;
    for (uint32_t v = 0; v < 256; ++v) {
      const uint8_t hi = widen4(v >> 4), lo = widen4(v & 0xF);
      // The high nibble is the left texel and has to land at the lower address. On a little-endian
      // host that is the low half of the 64-bit value; the branch below swaps the halves for a
      // big-endian one. 0xF0 gives a white texel, then a transparent black one.
      x->i4[v] = uint64_t(packed({lo, lo, lo, lo})) << 32 | packed({hi, hi, hi, hi});
      if constexpr (std::endian::native == std::endian::big)
        x->i4[v] = uint64_t(packed({hi, hi, hi, hi})) << 32 | packed({lo, lo, lo, lo});
      x->i8[v] = packed({uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v)});
      // Low nibble intensity, high nibble alpha: 0x8F is 255 with alpha 136.
      x->ia4[v] = packed({lo, lo, lo, hi});
    }
    for (uint32_t v = 0; v < 65536; ++v) {
      x->ia8[v] = packed(ia8(v));
      x->rgb565[v] = packed(rgb565(v));
      x->rgb5a3[v] = packed(rgb5a3(v));
    }
    return x;
  }();
  return *t;
}

// Block decoders: one block of input into rows `stride` bytes apart, of
// blockWidth texels each.
template <typename T>
inline void store(uint8_t* out, T v) {
  // A byte copy puts no alignment demand on the output and keeps the table entry's memory order.
  std::memcpy(out, &v, sizeof v);
}

// Like the other decoders, this type supplies what decodeLevels needs: the tiling as block width,
// height and bytes, the output bytes per texel, and a block function that reads exactly one block.
// Here a row is 4 bytes of two texels each, so each table read fills 8 output bytes.
struct I4 {
  static constexpr Tiling tiling{8, 8, 32};
  static constexpr uint32_t outBytes = 4;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables& t) {
    for (int y = 0; y < 8; ++y, out += stride)
      for (int i = 0; i < 4; ++i) store(out + 8 * i, t.i4[in[4 * y + i]]);
  }
};
// One byte per texel, its value repeated in all four channels, alpha included.
struct I8 {
  static constexpr Tiling tiling{8, 4, 32};
  static constexpr uint32_t outBytes = 4;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables& t) {
    for (int y = 0; y < 4; ++y, out += stride)
      for (int x = 0; x < 8; ++x) store(out + 4 * x, t.i8[in[8 * y + x]]);
  }
};
// One byte per texel, with intensity and alpha of 4 bits each split by the table.
struct IA4 {
  static constexpr Tiling tiling{8, 4, 32};
  static constexpr uint32_t outBytes = 4;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables& t) {
    for (int y = 0; y < 4; ++y, out += stride)
      for (int x = 0; x < 8; ++x) store(out + 4 * x, t.ia4[in[8 * y + x]]);
  }
};
// The 4x4 blocks of big-endian 16-bit texels, through a table.
inline void block16(const uint8_t* in, uint8_t* out, size_t stride, const uint32_t* table) {
  // A row is four texels of 2 bytes, hence the input step of 8.
  for (int y = 0; y < 4; ++y, out += stride, in += 8)
    for (int x = 0; x < 4; ++x) store(out + 4 * x, table[be16(in + 2 * x)]);
}
struct IA8 {
  static constexpr Tiling tiling{4, 4, 32};
  static constexpr uint32_t outBytes = 4;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables& t) { block16(in, out, stride, t.ia8); }
};
struct RGB565 {
  static constexpr Tiling tiling{4, 4, 32};
  static constexpr uint32_t outBytes = 4;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables& t) {
    block16(in, out, stride, t.rgb565);
  }
};
struct RGB5A3 {
  static constexpr Tiling tiling{4, 4, 32};
  static constexpr uint32_t outBytes = 4;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables& t) {
    block16(in, out, stride, t.rgb5a3);
  }
};
struct RGBA8 {
  // Alpha and red of all 16 texels first, then green and blue.
  static constexpr Tiling tiling{4, 4, 64};
  static constexpr uint32_t outBytes = 4;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables&) {
    // Stepping by 8 moves through both halves at once, as the second lies a fixed 32 bytes on. The
    // texel in row 1, column 1 takes alpha and red from bytes 10 and 11, green and blue from 42
    // and 43.
    for (int y = 0; y < 4; ++y, out += stride, in += 8)
      for (int x = 0; x < 4; ++x) put(out + 4 * x, in[2 * x + 1], in[32 + 2 * x], in[33 + 2 * x], in[2 * x]);
  }
};
// Gives indices, not colours: two output bytes per texel, as R16Sint needs, with the high nibble
// as the left texel. The palette is applied later, by convert_texture_palette or by whoever uses
// the indices.
struct C4 {
  static constexpr Tiling tiling{8, 8, 32};
  static constexpr uint32_t outBytes = 2;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables&) {
    for (int y = 0; y < 8; ++y, out += stride)
      for (int i = 0; i < 4; ++i) {
        putIndex(out + 4 * i, in[4 * y + i] >> 4);
        putIndex(out + 4 * i + 2, in[4 * y + i] & 0xF);
      }
  }
};
// An 8-bit index is widened to the same 16-bit output as the other indexed formats, so the palette
// lookup needs no format of its own.
struct C8 {
  static constexpr Tiling tiling{8, 4, 32};
  static constexpr uint32_t outBytes = 2;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables&) {
    for (int y = 0; y < 4; ++y, out += stride)
      for (int x = 0; x < 8; ++x) putIndex(out + 2 * x, in[8 * y + x]);
  }
};
// The top two bits of each 16-bit texel are not part of the index. Masking them keeps it at 16383
// or less, which is also positive in the signed output format.
struct C14X2 {
  static constexpr Tiling tiling{4, 4, 32};
  static constexpr uint32_t outBytes = 2;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables&) {
    for (int y = 0; y < 4; ++y, out += stride)
      for (int x = 0; x < 4; ++x) putIndex(out + 2 * x, uint16_t(be16(in + 8 * y + 2 * x) & 0x3FFF));
  }
};
struct CMPR {
  // Four 4x4 sub-blocks: top left, top right, bottom left, bottom right.
  static constexpr Tiling tiling{8, 8, 32};
  static constexpr uint32_t outBytes = 4;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables&) {
    for (int sub = 0; sub < 4; ++sub) {
      const uint8_t* s = in + 8 * sub;
      Rgba colors[4];
      blockPalette(be16(s), be16(s + 2), true, colors);
      // Bit 1 of sub selects the lower half and bit 0 the right half, where 16 is four texels of 4
      // bytes. Sub-block 3 starts four rows down and 16 bytes in.
      uint8_t* origin = out + (sub >> 1) * 4 * stride + (sub & 1) * 16;
      for (int y = 0; y < 4; ++y) {
        // One byte per row with the leftmost texel in the top two bits: 0x1B picks colours 0, 1,
        // 2, 3.
        const uint8_t bits = s[4 + y];
        for (int x = 0; x < 4; ++x) put(origin + y * stride + x * 4, colors[bits >> (6 - 2 * x) & 3]);
      }
    }
  }
};
struct BC1 {
  // Host BC1: little-endian colours and a 32-bit index word, 2 bits per
  // texel from the bottom.
  static constexpr Tiling tiling{4, 4, 8};
  static constexpr uint32_t outBytes = 4;
  static void block(const uint8_t* in, uint8_t* out, size_t stride, const Tables&) {
    Rgba colors[4];
    blockPalette(le16(in), le16(in + 2), false, colors);
    // The order is the reverse of the console's: the first texel is in the lowest bits, so a first
    // byte of 0xE4 picks colours 0, 1, 2, 3 for the top row.
    const uint32_t bits = le32(in + 4);
    for (int i = 0; i < 16; ++i) put(out + (i / 4) * stride + (i % 4) * 4, colors[bits >> (2 * i) & 3]);
  }
};

// Halves and rounds down, 5 to 2, and stops at 1. A zero side stays zero, so empty textures stay
// empty at each level.
constexpr uint32_t nextLevel(uint32_t v) { return v > 1 ? v / 2 : v; }

// Texels of the whole chain: 8x4 with 3 levels is 32 + 8 + 2 = 42. A mips of 0 still counts level
// 0, so buffers sized by this hold one level even then.
uint64_t texelCount(uint32_t width, uint32_t height, uint32_t mips) {
  uint64_t total = uint64_t(width) * height;
  for (uint32_t level = 1; level < mips; ++level) {
    // The remaining levels all have the same size and are added in one step. Without this, a huge
    // level count from the caller would keep the loop running for billions of rounds.
    if (width <= 1 && height <= 1) return total + uint64_t(mips - level) * width * height;
    width = nextLevel(width);
    height = nextLevel(height);
    total += uint64_t(width) * height;
  }
  return total;
}

// Walks the blocks of every level, rows of blocks top to bottom, and keeps
// the texels that lie inside the level. Stops at the first block the input
// does not hold whole; returns whether it got through.
template <typename F>
bool decodeLevels(uint32_t width, uint32_t height, uint32_t mips, std::span<const uint8_t> in, uint8_t* out) {
  // Must be compile-time constants, as they set the size of the scratch tile below.
  constexpr Tiling t = F::tiling;
  constexpr uint32_t ob = F::outBytes;
  const Tables& tab = tables();
  uint8_t tile[t.blockWidth * t.blockHeight * ob];
  size_t pos = 0;
  for (uint32_t level = 0; level < mips; ++level) {
    // Rounds up, since the input holds whole blocks: a width of 10 with blocks 8 wide takes two
    // blocks, of which the second keeps 2 columns. The addition cannot wrap because outputFits has
    // limited the sides.
    const uint32_t blocksX = (width + t.blockWidth - 1) / t.blockWidth;
    const uint32_t blocksY = (height + t.blockHeight - 1) / t.blockHeight;
    // Output rows are as wide as the level itself, without the padding that the input blocks
    // carry.
    const size_t stride = size_t(width) * ob;
    for (uint32_t by = 0; by < blocksY; ++by) {
      const uint32_t rows = std::min(t.blockHeight, height - by * t.blockHeight);
      for (uint32_t bx = 0; bx < blocksX; ++bx) {
        // pos grows only after this test has passed, so it never exceeds the input size and the
        // subtraction cannot wrap.
        if (in.size() - pos < t.blockBytes) return false;
        const uint32_t x0 = bx * t.blockWidth;
        uint8_t* at = out + (size_t(by) * t.blockHeight * width + x0) * ob;
        const uint32_t columns = std::min(t.blockWidth, width - x0);
        if (rows == t.blockHeight && columns == t.blockWidth) {
          // Whole blocks go straight into the level.
          F::block(in.data() + pos, at, stride, tab);
        } else {
          // An edge block is decoded into the scratch tile and trimmed. Written directly, its
          // extra columns would spill into the next row, and its extra rows beyond the level.
          F::block(in.data() + pos, tile, t.blockWidth * ob, tab);
          for (uint32_t r = 0; r < rows; ++r) std::memcpy(at + r * stride, tile + r * t.blockWidth * ob, columns * ob);
        }
        pos += t.blockBytes;
      }
    }
    // Levels follow each other without gaps, which is the layout arb_mip_check walks.
    out += size_t(width) * height * ob;
    width = nextLevel(width);
    height = nextLevel(height);
  }
  return true;
}

// Host formats are linear: every input unit becomes one RGBA8 texel.
template <uint32_t InBytes, typename Widen>
void widenLinear(std::span<const uint8_t> in, uint64_t units, uint8_t* out, Widen widen) {
  // Bounded by both the output and the input; an incomplete unit at the end of the input is not
  // read.
  const uint64_t n = std::min<uint64_t>(units, in.size() / InBytes);
  for (uint64_t i = 0; i < n; ++i) widen(in.data() + i * InBytes, out + i * 4);
}

std::vector<uint8_t> zeroed(uint64_t bytes) { return std::vector<uint8_t>(bytes, 0); }

// Sizes reach the decoders as 32-bit numbers from the command stream. Past
// what any GPU texture can hold they are refused, before size arithmetic can
// wrap or an allocation fail.
constexpr uint32_t kMaxDimension = 65536;
// Catches what the side limit lets through: 65536 by 65536 texels pass that one but would need 16
// GiB.
constexpr uint64_t kMaxOutputBytes = uint64_t{2} << 30;
// Levels a texture of kMaxDimension texels a side has down to 1x1.
constexpr uint32_t kMaxCheckedLevels = 17;

RepeatLimit s_tooLarge{16};

// Charges 4 bytes per texel for every format, the most a decoder writes, so indexed textures with
// 2 bytes are held to the same limit.
bool outputFits(const char* what, uint32_t width, uint32_t height, uint32_t mips) {
  // The sides are tested first: with both at 65536 or less, the 64-bit texel count and its product
  // with 4 cannot overflow, whatever the level count.
  if (width <= kMaxDimension && height <= kMaxDimension && texelCount(width, height, mips) * 4 <= kMaxOutputBytes)
    return true;
  if (s_tooLarge.allow())
    Log.error("{}: a {}x{} texture with {} levels is larger than any GPU texture; nothing converted", what, width,
              height, mips);
  return false;
}

OncePerValue s_unknownFormats;
OncePerValue s_unknownTlutFormats;
OncePerValue s_reservedTlutFormats;
RepeatLimit s_shortInput{16};
RepeatLimit s_shortPalette{16};
RepeatLimit s_notIndexed{16};

// The limiter is shared by all formats, so many short textures of one format can use up the
// messages for the others.
void reportShort(uint32_t format, uint32_t width, uint32_t height, uint32_t mips, uint64_t need, size_t have) {
  if (!s_shortInput.allow()) return;
  Log.error("convert_texture: a {}x{} {} texture with {} levels needs {} bytes, got {}; the rest reads as zero", width,
            height, GXTexFmt(format), mips, need, have);
}

// The mip check's 2x2 box reduction, edges clamped.
std::vector<uint8_t> reduce(const uint8_t* src, uint32_t w, uint32_t h, uint32_t nw, uint32_t nh) {
  std::vector<uint8_t> out(size_t(nw) * nh * 4);
  for (uint32_t y = 0; y < nh; ++y) {
    // The clamp handles sides of 1, where both rows are row 0 and it is averaged with itself. An
    // odd side loses its last line: 5 rows reduce to 2, made from rows 0 to 3.
    const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(y0 + 1, h - 1);
    for (uint32_t x = 0; x < nw; ++x) {
      const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(x0 + 1, w - 1);
      for (int c = 0; c < 4; ++c) {
        const uint32_t sum = src[(size_t(y0) * w + x0) * 4 + c] + src[(size_t(y0) * w + x1) * 4 + c] +
                             src[(size_t(y1) * w + x0) * 4 + c] + src[(size_t(y1) * w + x1) * 4 + c];
        // Adding 2 rounds to nearest: a sum of 6 gives 2, not 1.
        out[(size_t(y) * nw + x) * 4 + c] = uint8_t((sum + 2) >> 2);
      }
    }
  }
  return out;
}

// Whether the lower levels of an RGBA8 chain are hand-made pictures rather
// than reductions of level 0: each level is compared with the reduction of
// the reference before it, as a root mean square in percent of 256.
bool arb_mip_check(uint32_t width, uint32_t height, uint32_t mips, std::span<const uint8_t> data) {
  // Levels past 1x1 compare 1x1 pictures; a chain longer than a texture can
  // have is judged by the levels it can have.
  mips = std::min(mips, kMaxCheckedLevels);
  if (mips < 2 || width == 0 || height == 0) return false;
  // A chain that is not wholly present is not judged, which keeps the reads below inside data.
  if (texelCount(width, height, mips) * 4 > data.size()) return false;
  std::vector<uint8_t> reference(data.begin(), data.begin() + size_t(width) * height * 4);
  size_t start = size_t(width) * height * 4;
  uint32_t w = width, h = height;
  float total = 0;
  for (uint32_t level = 1; level < mips; ++level) {
    const uint32_t nw = nextLevel(w), nh = nextLevel(h);
    // Each reduction starts from the previous reduction, not from the stored level, so every level
    // is measured against what level 0 alone would give.
    reference = reduce(reference.data(), w, h, nw, nh);
    const size_t bytes = size_t(nw) * nh * 4;
    uint64_t squares = 0;
    for (size_t i = 0; i < bytes; ++i) {
      const int d = int(data[start + i]) - int(reference[i]);
      squares += uint64_t(d * d);
    }
    // Dividing by 2.56 turns the 0 to 255 scale into percent of 256: a level that differs by 64 in
    // every byte scores 25.
    const double score = std::sqrt(double(squares) / double(bytes)) / 2.56;
    total += float(score);
    start += bytes;
    w = nw;
    h = nh;
  }
  // The mean over the lower levels decides, so one odd level can be outweighed. Scores of 10 and
  // 30 average 20 and count as hand-made; 15 corresponds to a root mean square difference of 38.4.
  return total / float(mips - 1) > 15.0f;
}

// Decodes into a buffer that starts as zeros, so whatever a short input does not reach stays
// transparent black, or index 0 for the indexed formats. The mip flag starts as false and is left
// to the caller, which knows whether the result is colour.
template <typename F>
ConvertedTexture decodeTiled(TextureFormat gpuFormat, uint32_t format, uint32_t width, uint32_t height, uint32_t mips,
                             std::span<const uint8_t> data) {
  ConvertedTexture result{gpuFormat, width, height, mips, zeroed(texelCount(width, height, mips) * F::outBytes), false};
  if (!decodeLevels<F>(width, height, mips, data, result.data.data()))
    reportShort(format, width, height, mips, gx_source_size(format, width, height, mips), data.size());
  return result;
}

// A host format the GPU takes as stored. Complete input goes up as the
// caller's bytes; a short buffer is copied and padded with zeros, so the
// upload never reads past it.
ConvertedTexture passThrough(TextureFormat gpuFormat, uint32_t format, uint32_t width, uint32_t height, uint32_t mips,
                             std::span<const uint8_t> data) {
  // Empty data with the format and size filled in tells the caller to upload its own bytes.
  ConvertedTexture result{gpuFormat, width, height, mips, {}, false};
  const uint64_t need = gx_source_size(format, width, height, mips);
  // Surplus input is accepted. It also means that the copy below always fits, as it runs only when
  // data is shorter than need.
  if (data.size() >= need) return result;
  reportShort(format, width, height, mips, need, data.size());
  result.data = zeroed(need);
  std::copy(data.begin(), data.end(), result.data.begin());
  return result;
}

// Widens the two linear formats on the CPU for devices without component swizzle. One-byte texels
// repeat their value in all four channels; two-byte texels put the first byte in the colours and
// the second in alpha.
ConvertedTexture widenHost(uint32_t format, uint32_t width, uint32_t height, uint32_t mips,
                           std::span<const uint8_t> data) {
  const uint64_t texels = texelCount(width, height, mips);
  ConvertedTexture result{TextureFormat::RGBA8Unorm, width, height, mips, zeroed(texels * 4), false};
  // With no levels nothing is read, as for the tiled formats.
  const uint64_t units = mips == 0 ? 0 : texels;
  uint8_t* out = result.data.data();
  uint32_t inBytes = 1;
  if (format == GX_TF_R8_PC) {
    widenLinear<1>(data, units, out, [](const uint8_t* v, uint8_t* o) { put(o, v[0], v[0], v[0], v[0]); });
  } else {
    inBytes = 2;
    widenLinear<2>(data, units, out, [](const uint8_t* v, uint8_t* o) { put(o, v[0], v[0], v[0], v[1]); });
  }
  // Counts whole units: 7 bytes for four 2-byte texels hold only three, so the input is reported
  // as short.
  if (data.size() / inBytes < units) reportShort(format, width, height, mips, units * inBytes, data.size());
  return result;
}

// Stands for a refused conversion. convert_texture_palette recognises it by its empty data.
ConvertedTexture emptyResult() { return ConvertedTexture{}; }

}  // namespace

const char* texture_format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::Undefined:
      return "Undefined";
    case TextureFormat::R8Unorm:
      return "R8Unorm";
    case TextureFormat::RG8Unorm:
      return "RG8Unorm";
    case TextureFormat::RGBA8Unorm:
      return "RGBA8Unorm";
    case TextureFormat::R16Sint:
      return "R16Sint";
    case TextureFormat::BC1RGBAUnorm:
      return "BC1RGBAUnorm";
    case TextureFormat::BGRA8Unorm:
      return "BGRA8Unorm";
    case TextureFormat::BC3RGBAUnorm:
      return "BC3RGBAUnorm";
    case TextureFormat::BC5RGUnorm:
      return "BC5RGUnorm";
    case TextureFormat::BC7RGBAUnorm:
      return "BC7RGBAUnorm";
    case TextureFormat::ASTC4x4Unorm:
      return "ASTC4x4Unorm";
    case TextureFormat::ASTC4x4UnormSrgb:
      return "ASTC4x4UnormSrgb";
    case TextureFormat::ASTC5x4Unorm:
      return "ASTC5x4Unorm";
    case TextureFormat::ASTC5x4UnormSrgb:
      return "ASTC5x4UnormSrgb";
    case TextureFormat::ASTC5x5Unorm:
      return "ASTC5x5Unorm";
    case TextureFormat::ASTC5x5UnormSrgb:
      return "ASTC5x5UnormSrgb";
    case TextureFormat::ASTC6x5Unorm:
      return "ASTC6x5Unorm";
    case TextureFormat::ASTC6x5UnormSrgb:
      return "ASTC6x5UnormSrgb";
    case TextureFormat::ASTC6x6Unorm:
      return "ASTC6x6Unorm";
    case TextureFormat::ASTC6x6UnormSrgb:
      return "ASTC6x6UnormSrgb";
    case TextureFormat::ASTC8x5Unorm:
      return "ASTC8x5Unorm";
    case TextureFormat::ASTC8x5UnormSrgb:
      return "ASTC8x5UnormSrgb";
    case TextureFormat::ASTC8x6Unorm:
      return "ASTC8x6Unorm";
    case TextureFormat::ASTC8x6UnormSrgb:
      return "ASTC8x6UnormSrgb";
    case TextureFormat::ASTC8x8Unorm:
      return "ASTC8x8Unorm";
    case TextureFormat::ASTC8x8UnormSrgb:
      return "ASTC8x8UnormSrgb";
    case TextureFormat::ASTC10x5Unorm:
      return "ASTC10x5Unorm";
    case TextureFormat::ASTC10x5UnormSrgb:
      return "ASTC10x5UnormSrgb";
    case TextureFormat::ASTC10x6Unorm:
      return "ASTC10x6Unorm";
    case TextureFormat::ASTC10x6UnormSrgb:
      return "ASTC10x6UnormSrgb";
    case TextureFormat::ASTC10x8Unorm:
      return "ASTC10x8Unorm";
    case TextureFormat::ASTC10x8UnormSrgb:
      return "ASTC10x8UnormSrgb";
    case TextureFormat::ASTC10x10Unorm:
      return "ASTC10x10Unorm";
    case TextureFormat::ASTC10x10UnormSrgb:
      return "ASTC10x10UnormSrgb";
    case TextureFormat::ASTC12x10Unorm:
      return "ASTC12x10Unorm";
    case TextureFormat::ASTC12x10UnormSrgb:
      return "ASTC12x10UnormSrgb";
    case TextureFormat::ASTC12x12Unorm:
      return "ASTC12x12Unorm";
    case TextureFormat::ASTC12x12UnormSrgb:
      return "ASTC12x12UnormSrgb";
  }
  // Reached only by a number outside the enum, since the switch names each enumerator and has no
  // default.
  return "TextureFormat(?)";
}

// Takes each tiling from the decoder itself, so computed sizes and the decoders' walk cannot drift
// apart. Formats that cannot be converted give no value, which gx_source_size turns into 0.
std::optional<Tiling> gx_tiling(uint32_t format) {
  switch (format) {
    // The tiled formats as their decoders walk them.
    case GX_TF_I4: return I4::tiling;
    case GX_TF_I8: return I8::tiling;
    case GX_TF_IA4: return IA4::tiling;
    case GX_TF_IA8: return IA8::tiling;
    case GX_TF_RGB565: return RGB565::tiling;
    case GX_TF_RGB5A3: return RGB5A3::tiling;
    case GX_TF_RGBA8: return RGBA8::tiling;
    case GX_TF_CMPR: return CMPR::tiling;
    case GX_TF_C4: return C4::tiling;
    case GX_TF_C8: return C8::tiling;
    case GX_TF_C14X2: return C14X2::tiling;
    case GX_TF_BC1_PC: return BC1::tiling;
    // Linear host formats: one texel per unit.
    case GX_TF_R8_PC: return Tiling{1, 1, 1};
    case GX_TF_RG8_PC: return Tiling{1, 1, 2};
    case GX_TF_RGBA8_PC: return Tiling{1, 1, 4};
  }
  return std::nullopt;
}

// Counts whole blocks, as stored. A 10x10 I4 texture with 2 levels takes 4 blocks, then 1 block
// for 5x5: 5 * 32 = 160 bytes. Unlike texelCount, a mips of 0 gives 0.
uint64_t gx_source_size(uint32_t format, uint32_t width, uint32_t height, uint32_t mips) {
  const auto tiling = gx_tiling(format);
  if (!tiling || width == 0 || height == 0 || mips == 0) return 0;
  const auto [bw, bh, bytes] = *tiling;
  uint64_t total = 0;
  for (uint32_t level = 0; level < mips; ++level) {
    // Once both sides are 1 every further level is one block.
    if (width == 1 && height == 1) return total + uint64_t(mips - level) * bytes;
    // Sides are widened to 64 bits before the round-up, because this function has no size limit of
    // its own and a 32-bit sum could wrap.
    total += (uint64_t(width) + bw - 1) / bw * ((uint64_t(height) + bh - 1) / bh) * bytes;
    width = nextLevel(width);
    height = nextLevel(height);
  }
  return total;
}

// convert_texture asks this function for its host formats, so the format announced and the data
// produced agree. The result depends on the capability flags and can differ before and after the
// device sets them.
TextureFormat texture_format_for(uint32_t gxFormat) {
  switch (gxFormat) {
    case GX_TF_C4: case GX_TF_C8: case GX_TF_C14X2:
      return TextureFormat::R16Sint;
    case GX_TF_R8_PC:
      // A single channel is kept only if the device can spread it over the others by swizzle;
      // otherwise widenHost writes all four.
      return webgpu::g_textureComponentSwizzleSupported ? TextureFormat::R8Unorm : TextureFormat::RGBA8Unorm;
    case GX_TF_RG8_PC:
      return webgpu::g_textureComponentSwizzleSupported ? TextureFormat::RG8Unorm : TextureFormat::RGBA8Unorm;
    case GX_TF_BC1_PC:
      return webgpu::g_bcTexturesSupported ? TextureFormat::BC1RGBAUnorm : TextureFormat::RGBA8Unorm;
    default:
      // Unknown formats land here too, matching the transparent black RGBA8 texels that
      // convert_texture makes for them.
      return TextureFormat::RGBA8Unorm;
  }
}

// Empty data does not by itself mean failure: a pass-through has it too, but carries its format
// and size. Short input is reported and padded with zeros, not refused.
ConvertedTexture convert_texture(uint32_t format, uint32_t width, uint32_t height, uint32_t mips,
                                 std::span<const uint8_t> data) {
  constexpr auto RGBA8Unorm = TextureFormat::RGBA8Unorm;
  constexpr auto R16Sint = TextureFormat::R16Sint;
  if (!outputFits("convert_texture", width, height, mips)) return emptyResult();
  // Host formats the device takes as they are pass through.
  const TextureFormat host = texture_format_for(format);
  ConvertedTexture result;
  switch (format) {
    case GX_TF_I4:
      result = decodeTiled<I4>(RGBA8Unorm, format, width, height, mips, data);
      break;
    case GX_TF_I8:
      result = decodeTiled<I8>(RGBA8Unorm, format, width, height, mips, data);
      break;
    case GX_TF_IA4:
      result = decodeTiled<IA4>(RGBA8Unorm, format, width, height, mips, data);
      break;
    case GX_TF_IA8:
      result = decodeTiled<IA8>(RGBA8Unorm, format, width, height, mips, data);
      break;
    case GX_TF_RGB565:
      result = decodeTiled<RGB565>(RGBA8Unorm, format, width, height, mips, data);
      break;
    case GX_TF_RGB5A3:
      result = decodeTiled<RGB5A3>(RGBA8Unorm, format, width, height, mips, data);
      break;
    case GX_TF_RGBA8:
      result = decodeTiled<RGBA8>(RGBA8Unorm, format, width, height, mips, data);
      break;
    case GX_TF_CMPR:
      result = decodeTiled<CMPR>(RGBA8Unorm, format, width, height, mips, data);
      break;
    case GX_TF_C4:
      // Indexed formats return before the mip check, since averaging palette indices says nothing
      // about colours. convert_texture_palette runs the check after its lookup.
      return decodeTiled<C4>(R16Sint, format, width, height, mips, data);
    case GX_TF_C8:
      return decodeTiled<C8>(R16Sint, format, width, height, mips, data);
    case GX_TF_C14X2:
      return decodeTiled<C14X2>(R16Sint, format, width, height, mips, data);
    case GX_TF_RGBA8_PC:
      // Already in the layout of RGBA8Unorm, so this passes through on every device.
      return passThrough(RGBA8Unorm, format, width, height, mips, data);
    case GX_TF_BC1_PC:
      // Any other answer than RGBA8 means the device reads BC1 itself; otherwise the blocks are
      // decoded here.
      if (host != RGBA8Unorm) return passThrough(host, format, width, height, mips, data);
      return decodeTiled<BC1>(RGBA8Unorm, format, width, height, mips, data);
    case GX_TF_R8_PC:
    case GX_TF_RG8_PC:
      if (host != RGBA8Unorm) return passThrough(host, format, width, height, mips, data);
      return widenHost(format, width, height, mips, data);
    default:
      // Reserved and copy-only format numbers come from game register state:
      // they read as transparent black rather than stopping the program.
      if (s_unknownFormats.first(format))
        Log.warn("convert_texture: unknown texture format {}; it reads as transparent black", format);
      return ConvertedTexture{RGBA8Unorm, width, height, mips, zeroed(texelCount(width, height, mips) * 4), false};
  }
  // Reached by the console's direct colour formats alone; each other case has returned by now.
  if (mips >= 2) result.hasArbitraryMips = arb_mip_check(width, height, mips, result.data);
  return result;
}

// Takes the palette format as a GXTexFmt number from 3 to 5, not as a GXTlutFmt;
// tlut_texture_format translates. The result is a texture one row high with one texel per entry.
ConvertedTexture convert_tlut(uint32_t format, uint32_t entries, std::span<const uint8_t> data) {
  if (!outputFits("convert_tlut", entries, 1, 1)) return emptyResult();
  ConvertedTexture result{TextureFormat::RGBA8Unorm, entries, 1, 1, zeroed(uint64_t(entries) * 4), false};
  if (format < GX_TF_IA8 || format > GX_TF_RGB5A3) {
    if (s_unknownTlutFormats.first(format))
      Log.warn("convert_tlut: unsupported tlut format {}; its entries read as transparent black", format);
    return result;
  }
  // An entry is 2 bytes, so an odd byte at the end is ignored. The entries beyond stay zero from
  // the allocation.
  const uint32_t have = uint32_t(std::min<uint64_t>(entries, data.size() / 2));
  if (have < entries && s_shortPalette.allow())
    Log.error("convert_tlut: {} entries need {} bytes, got {}; the rest read as transparent black", entries,
              uint64_t(entries) * 2, data.size());
  for (uint32_t i = 0; i < have; ++i) {
    const uint32_t v = be16(data.data() + 2 * i);
    const Rgba c = format == GX_TF_IA8 ? ia8(v) : format == GX_TF_RGB565 ? rgb565(v) : rgb5a3(v);
    put(result.data.data() + 4 * size_t(i), c);
  }
  return result;
}

// Both enums list IA8, RGB565 and RGB5A3 in the same order, 3 apart: GX_TL_RGB565 is 1 and becomes
// 4, GX_TF_RGB565. Changing either numbering breaks the addition at the end.
uint32_t tlut_texture_format(GXTlutFmt format) {
  if (format > GX_TL_RGB5A3) {
    // The register field has one reserved value; it reads as the nearest
    // defined one.
    if (s_reservedTlutFormats.first(format))
      Log.warn("tlut_texture_format: unsupported tlut format {}; it reads as {}", format, GX_TL_RGB5A3);
    format = GX_TL_RGB5A3;
  }
  return format + 3;
}

ConvertedTexture convert_texture_palette(uint32_t format, uint32_t width, uint32_t height, uint32_t mips,
                                         std::span<const uint8_t> data, GXTlutFmt paletteFormat,
                                         uint16_t paletteEntries, std::span<const uint8_t> paletteData) {
  if (!is_color_index_format(format)) {
    if (s_notIndexed.allow()) Log.error("convert_texture_palette: {} is no colour-index format", GXTexFmt(format));
    return emptyResult();
  }
  const ConvertedTexture indices = convert_texture(format, width, height, mips, data);
  // Empty indices mean a refused size or a texture without texels; in both cases there is nothing
  // to look up.
  if (indices.data.empty()) return emptyResult();
  const ConvertedTexture palette = convert_tlut(tlut_texture_format(paletteFormat), paletteEntries, paletteData);
  // A palette with 0 entries also ends here, so it gives an empty result and not a blank texture.
  if (palette.data.empty()) return emptyResult();

  // Each index is 2 bytes. The count covers the whole mip chain, so one loop serves all levels.
  const size_t texels = indices.data.size() / 2;
  ConvertedTexture result{TextureFormat::RGBA8Unorm, width, height, mips, zeroed(texels * 4), false};
  for (size_t i = 0; i < texels; ++i) {
    uint16_t index;
    std::memcpy(&index, indices.data.data() + 2 * i, 2);
    // An index beyond the palette is skipped and its texel stays transparent black: index 20 with
    // 16 entries, for example. The test also keeps the read inside the palette.
    if (index < paletteEntries) std::memcpy(result.data.data() + 4 * i, palette.data.data() + 4 * size_t(index), 4);
  }
  // Judged on the looked-up colours, the step convert_texture left out for the indices.
  if (mips >= 2) result.hasArbitraryMips = arb_mip_check(width, height, mips, result.data);
  return result;
}

}  // namespace zezedo::gfx

std::string format_as(GXTexFmt format) {
  switch (format) {
    case GX_TF_I4:
      return "GX_TF_I4";
    case GX_TF_I8:
      return "GX_TF_I8";
    case GX_TF_IA4:
      return "GX_TF_IA4";
    case GX_TF_IA8:
      return "GX_TF_IA8";
    case GX_TF_RGB565:
      return "GX_TF_RGB565";
    case GX_TF_RGB5A3:
      return "GX_TF_RGB5A3";
    case GX_TF_RGBA8:
      return "GX_TF_RGBA8";
    case GX_TF_CMPR:
      return "GX_TF_CMPR";
    case GX_TF_Z8:
      return "GX_TF_Z8";
    case GX_TF_Z16:
      return "GX_TF_Z16";
    case GX_TF_Z24X8:
      return "GX_TF_Z24X8";
    case GX_CTF_R4:
      return "GX_CTF_R4";
    case GX_CTF_RA4:
      return "GX_CTF_RA4";
    case GX_CTF_RA8:
      return "GX_CTF_RA8";
    case GX_CTF_YUVA8:
      return "GX_CTF_YUVA8";
    case GX_CTF_A8:
      return "GX_CTF_A8";
    case GX_CTF_R8:
      return "GX_CTF_R8";
    case GX_CTF_G8:
      return "GX_CTF_G8";
    case GX_CTF_B8:
      return "GX_CTF_B8";
    case GX_CTF_RG8:
      return "GX_CTF_RG8";
    case GX_CTF_GB8:
      return "GX_CTF_GB8";
    case GX_CTF_Z4:
      return "GX_CTF_Z4";
    case GX_CTF_Z8M:
      return "GX_CTF_Z8M";
    case GX_CTF_Z8L:
      return "GX_CTF_Z8L";
    case GX_CTF_Z16L:
      return "GX_CTF_Z16L";
    case GX_TF_R8_PC:
      return "GX_TF_R8_PC";
    case GX_TF_RG8_PC:
      return "GX_TF_RG8_PC";
    case GX_TF_RGBA8_PC:
      return "GX_TF_RGBA8_PC";
    case GX_TF_BC1_PC:
      return "GX_TF_BC1_PC";
    // The console's own names for these are not what messages print.
    case GX_TF_C4:
    case GX_TF_C8:
    case GX_TF_C14X2:
      break;
  }
  // The cast to a plain integer is needed: formatting the enum itself would go through its
  // formatter back into this function without end.
  return fmt::format("GXTexFmt({})", uint32_t(format));
}

std::string format_as(GXTlutFmt format) {
  switch (format) {
    case GX_TL_IA8:
      return "GX_TL_IA8";
    case GX_TL_RGB565:
      return "GX_TL_RGB565";
    case GX_TL_RGB5A3:
      return "GX_TL_RGB5A3";
  }
  // The field's reserved value 3 prints as GXTlutFmt(3). The cast is needed for the same reason as
  // above.
  return fmt::format("GXTlutFmt({})", uint32_t(format));
}
